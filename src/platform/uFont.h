#pragma once
// A font as the print and view code names it: a face name ("Arial", "Tahoma"), a size in
// points, a colour and its styles.

#include <string>

#include "platform/uColors.h"

namespace qrv {

struct TFont {
  std::string Name = "Arial";
  double Size = 10;
  TColor Color = clBlack;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;

  bool operator==(const TFont&) const = default;
};

}  // namespace qrv
