// Number format codes as a spreadsheet cell shows a number with them.
//
//   TNumberFormat fmt("#,##0.00;[Red](#,##0.00)");
//   fmt.Show(-1234.5, false);   // "(1,234.50)"
//
// Numbers are shown from their 15 significant decimal digits; "General" as a standard-width
// column shows it. An empty code, one longer than the 255 characters a workbook's format holds,
// or one the spreadsheet refuses (elapsed time after another date or time part, as in HH[M]),
// shows as General; a code is parsed in time linear in its length. Date serials count days from 1899-12-30 (date1904: from 1904-01-01) and keep
// the spreadsheet's 29 February 1900.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qrv {

class TNumberFormat {
 public:
  explicit TNumberFormat(std::string_view code);

  std::string Show(double value, bool date1904) const;
  // A text cell through the format's text section (the fourth, or one holding @); unchanged
  // when the format has none.
  std::string ShowText(std::string_view text) const;
  // ShowText gives every text back as it stands (no text section, or one that is only @).
  bool ShowsTextUnchanged() const;
  // The bytes ShowText gives for a text of `textBytes` bytes.
  std::uint64_t ShownTextBytes(std::uint64_t textBytes) const;
  // The memory the parsed format takes.
  std::uint64_t HeldBytes() const;
  // The first section formats dates or times.
  bool IsDate() const;

 private:
  struct Parsed;
  std::shared_ptr<const Parsed> parsed_;
};

// A number as a cell with this number format code shows it.
std::string FormatCellNumber(double value, std::string_view formatCode, bool date1904 = false);

// The code of format id `id`: the ids that follow the system's short date give shortDateFormat
// (22: with " hh:mm"), then the codes the workbook defines, then the built-in codes; an id
// without a code gives "General".
std::string ResolveFormatCode(int id, const std::map<int, std::string>& workbookFormats,
                              const std::string& shortDateFormat);

// "2024-03-15", "2024-03-15T13:45:00(.fff)", "2024-03-15 13:45:00" or "13:45:00" as a serial.
std::optional<double> SerialFromIso(std::string_view text, bool date1904);

}  // namespace qrv
