// The proleptic Gregorian calendar as day numbers counted from 1970-01-01 (day 0, a Thursday).
//
//   int64_t n = DaysFromCivil(2024, 3, 15);   // 19797
//   TCivilDate d = CivilFromDays(n);          // {2024, 3, 15, weekday 5}
//
// Exact for every year an int64_t day count can hold, negative years included.
#pragma once

#include <cstdint>

namespace qrv {

struct TCivilDate {
  int64_t Year = 1970;
  unsigned Month = 1;    // 1..12
  unsigned Day = 1;      // 1..31
  unsigned Weekday = 4;  // 0 = Sunday
};

int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
TCivilDate CivilFromDays(int64_t days);

}  // namespace qrv
