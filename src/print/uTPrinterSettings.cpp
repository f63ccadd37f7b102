/*
 * Applies a job's paper size, tray, copy count and orientation to a printer, and runs the settings
 * dialog in which a person chooses them. A device mode is handled as a copy: read from the
 * printer, changed where its Fields bits allow, then written back whole. The tray steps look names
 * and codes up in two parallel bin lists that LoadPrinterBins refills, so the bins must be loaded
 * before a source is applied. The dialog state exists only while GetPrinterSettings runs its
 * callback; the click handlers work on it, and an accepted OK copies the boxes back into the
 * settings.
 */
#include "print/uTPrinterSettings.h"

#include <cmath>

#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"

namespace qrv {

namespace {

// Windows paper-size codes and their standard descriptions, in the dialog's order. Some
// envelopes are listed twice; a name is found by its first entry.
constexpr int kPaperCodes[] = {1,  5,  9,  24, 25, 26, 2,  3,  4,  6,  7,  8,  10, 11, 12, 13, 14,
                               15, 16, 17, 18, 19, 20, 21, 22, 23, 27, 28, 29, 30, 31, 21, 22, 23,
                               27, 28, 29, 31, 32, 30, 33, 34, 35, 36, 37, 38, 39, 40, 41};

// Entry i goes with entry i of kPaperCodes: "A4 Sheet" at index 2 has code 9. There are 49 codes
// and 52 names; the last three, the custom sizes, have no code and are handled by name in
// ApplyPaperSize. Insert a new size in both arrays at the same place, before the custom ones.
const char* const kPaperNames[] = {
    "Letter, 8 1/2- by 11-inches",
    "Legal, 8 1/2- by 14-inches",
    "A4 Sheet, 210- by 297-millimeters",
    "C Sheet, 17- by 22-inches",
    "D Sheet, 22- by 34-inches",
    "E Sheet, 34- by 44-inches",
    "Letter Small, 8 1/2- by 11-inches",
    "Tabloid, 11- by 17-inches",
    "Ledger, 17- by 11-inches",
    "Statement, 5 1/2- by 8 1/2-inches",
    "Executive, 7 1/4- by 10 1/2-inches",
    "A3 sheet, 297- by 420-millimeters",
    "A4 small sheet, 210- by 297-millimeters",
    "A5 sheet, 148- by 210-millimeters",
    "B4 sheet, 250- by 354-millimeters",
    "B5 sheet, 182- by 257-millimeter paper",
    "Folio, 8 1/2- by 13-inch paper",
    "Quarto, 215- by 275-millimeter paper",
    "10- by 14-inch sheet",
    "11- by 17-inch sheet",
    "Note, 8 1/2- by 11-inches",
    "#9 Envelope, 3 7/8- by 8 7/8-inches",
    "#10 Envelope, 4 1/8- by 9 1/2-inches",
    "#11 Envelope, 4 1/2- by 10 3/8-inches",
    "#12 Envelope, 4 3/4- by 11-inches",
    "#14 Envelope, 5- by 11 1/2-inches",
    "DL Envelope, 110- by 220-millimeters",
    "C5 Envelope, 162- by 229-millimeters",
    "C3 Envelope,  324- by 458-millimeters",
    "C4 Envelope,  229- by 324-millimeters",
    "C6 Envelope,  114- by 162-millimeters",
    "#11 Envelope, 4 1/2- by 10 3/8-inches",
    "#12 Envelope, 4 3/4- by 11-inches",
    "#14 Envelope, 5- by 11 1/2-inches",
    "DL Envelope, 110- by 220-millimeters",
    "C5 Envelope, 162- by 229-millimeters",
    "C3 Envelope,  324- by 458-millimeters",
    "C6 Envelope,  114- by 162-millimeters",
    "C65 Envelope, 114- by 229-millimeters",
    "C4 Envelope,  229- by 324-millimeters",
    "B4 Envelope,  250- by 353-millimeters",
    "B5 Envelope,  176- by 250-millimeters",
    "B6 Envelope,  176- by 125-millimeters",
    "Italy Envelope, 110- by 230-millimeters",
    "Monarch Envelope, 3 7/8- by 7 1/2-inches",
    "6 3/4 Envelope, 3 5/8- by 6 1/2-inches",
    "US Std Fanfold, 14 7/8- by 11-inches",
    "German Std Fanfold, 8 1/2- by 12-inches",
    "German Legal Fanfold, 8 1/2- by 13-inches",
    "Custom 80 Column",
    "Custom 132 Column",
    "Custom",
};

constexpr const char* kNoPrinters = "There are no printers installed on your computer.";
constexpr const char* kTractorFeed = "Tractor Feed";
constexpr std::size_t kBinNameChars = 24;  // characters of a bin-name entry

// The name as a bin-name entry holds it: up to the first NUL, at most 24 characters.
std::string BinEntryName(const std::string& name) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size() && name[i] != '\0';) {
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(name[i]);
    // The lead byte gives the length of the sequence; anything below 0xC0 is taken as one byte.
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    if (chars == kBinNameChars) break;
    // append stops at the end of the string, so a sequence cut short there is copied as far as it
    // goes, and the step past the end then ends the loop.
    out.append(name, i, len);
    i += len;
    ++chars;
  }
  return out;
}

// Only the plain custom size matches; "Custom 80 Column" and "Custom 132 Column" have fixed
// measures and need no width or length from the boxes.
bool IsCustom(const std::string& size) { return UpperCase(Trim(size)) == "CUSTOM"; }

// A box's number; a blank box reads as `blank`. Raises EConvertError for other text.
double BoxNumber(const TDialogEdit& box, double blank) {
  if (Trim(box.Text).empty()) return blank;
  return StrToFloat(box.Text, FormatSettings{});
}

}  // namespace

// The name list must be filled before the dialog is built, since BuildDialog falls back to its
// first entry.
TPrinterSettings::TPrinterSettings() { FillPaperSizes(); }

TPrinterSettings::~TPrinterSettings() = default;

void TPrinterSettings::FillPaperSizes() {
  SlPaperSizeValue.clear();
  SlPaperSizeName.clear();
  for (int code : kPaperCodes) SlPaperSizeValue.push_back(std::to_string(code));
  for (const char* name : kPaperNames) SlPaperSizeName.emplace_back(name);
}

// Ignores case and gives the first match, so "#11 Envelope" yields index 23 and not its repeat at
// 31; both carry code 21. Callers must test for -1 before using the result as an index.
int TPrinterSettings::PaperSizeIndex(const std::string& name) const {
  for (std::size_t i = 0; i < SlPaperSizeName.size(); ++i)
    if (IEquals(SlPaperSizeName[i], name)) return static_cast<int>(i);
  return -1;
}

void TPrinterSettings::Message(const std::string& text) { ShowMessageTo(Feedback, text); }

// The stand-in printers hold their device mode in memory, so selecting the printer again
// and locking its device mode cannot fail; only a missing printer leaves nothing to lock.
bool TPrinterSettings::LockDeviceMode(IPrinter* printer, TDeviceMode& mode) {
  if (!printer) {
    Message("Unable to lock the printer.");
    return false;
  }
  mode = printer->DeviceMode();
  return true;
}

// ---- Bins ----------------------------------------------------------------------------------

std::vector<std::string> TPrinterSettings::LoadPrinterBins(const std::string& PrinterName,
                                                           const std::string&) {
  // Cleared before the search, so a name that matches no printer leaves both lists empty and not
  // holding another printer's bins.
  FPrinterBinNames.clear();
  FPrinterBinCodes.clear();
  IPrinter* printer = nullptr;
  // The printer last given to SetPrinterSettings is tried before the system printer. Its pointer
  // is kept and used again here by later calls, so that printer must still exist when they run.
  for (IPrinter* p : {binsPrinter_, SystemPrinter})
    if (p && p->DeviceName() == PrinterName) {
      printer = p;
      break;
    }
  if (printer)
    for (const TPrinterBin& bin : printer->Bins()) {
      // Both lists grow together, which keeps a bin's name and code at the same index for the
      // lookups below.
      FPrinterBinNames.push_back(BinEntryName(bin.Name));
      FPrinterBinCodes.push_back(bin.Code);
    }
  return FPrinterBinNames;
}

// Compares exactly, including case, with the names as shortened by BinEntryName.
bool TPrinterSettings::DoesBinNameExist(const std::string& BinName) const {
  for (const std::string& name : FPrinterBinNames)
    if (name == BinName) return true;
  return false;
}

bool TPrinterSettings::DoesBinCodeExist(std::uint16_t BinCode) const {
  for (std::uint16_t code : FPrinterBinCodes)
    if (code == BinCode) return true;
  return false;
}

// When several bins share a code, the first one's name is returned; an unknown code gives an empty
// string.
std::string TPrinterSettings::GetBinNameforBinCode(std::uint16_t BinCode) const {
  for (std::size_t i = 0; i < FPrinterBinCodes.size() && i < FPrinterBinNames.size(); ++i)
    if (FPrinterBinCodes[i] == BinCode) return FPrinterBinNames[i];
  return "";
}

// Zero stands for an unknown name, so the callers here ask DoesBinNameExist first and keep the
// tractor source when it says no.
std::uint16_t TPrinterSettings::GetBinCodeforBinName(const std::string& BinName) const {
  for (std::size_t i = 0; i < FPrinterBinNames.size() && i < FPrinterBinCodes.size(); ++i)
    if (FPrinterBinNames[i] == BinName) return FPrinterBinCodes[i];
  return 0;
}

// ---- The system printer ----------------------------------------------------------------------

int TPrinterSettings::GetPaperSize() {
  TDeviceMode mode;
  if (!LockDeviceMode(SystemPrinter, mode)) return -1;
  return (mode.Fields & TDeviceMode::DM_PAPERSIZE) ? mode.PaperSize : -1;
}

void TPrinterSettings::SetPaperSize(int ps) {
  TDeviceMode mode;
  if (!LockDeviceMode(SystemPrinter, mode)) return;
  // A mode without the paper-size bit is left alone, and nothing is written back to the printer.
  if (!(mode.Fields & TDeviceMode::DM_PAPERSIZE)) return;
  mode.PaperSize = ps;
  SystemPrinter->SetDeviceMode(mode);
}

std::string TPrinterSettings::GetPaperSource() {
  TDeviceMode mode;
  if (!LockDeviceMode(SystemPrinter, mode)) return kTractorFeed;
  LoadPrinterBins(SystemPrinter->DeviceName(), "");
  // Bin codes are unsigned 16-bit values, so the mode's source is brought to that type before it
  // is compared with them.
  const auto source = static_cast<std::uint16_t>(mode.DefaultSource);
  if ((mode.Fields & TDeviceMode::DM_DEFAULTSOURCE) && DoesBinCodeExist(source))
    return GetBinNameforBinCode(source);
  return kTractorFeed;
}

void TPrinterSettings::SetPaperSource(const std::string& psource) {
  TDeviceMode mode;
  if (!LockDeviceMode(SystemPrinter, mode)) return;
  LoadPrinterBins(SystemPrinter->DeviceName(), "");
  if (!(mode.Fields & TDeviceMode::DM_DEFAULTSOURCE)) return;
  // The tractor source is set first and stays when the name is not among the system printer's
  // bins.
  mode.DefaultSource = TDeviceMode::DMBIN_TRACTOR;
  if (DoesBinNameExist(psource)) mode.DefaultSource = GetBinCodeforBinName(psource);
  SystemPrinter->SetDeviceMode(mode);
}

// ---- Applying the settings ---------------------------------------------------------------------

void TPrinterSettings::ApplyPaperSize(TDeviceMode& mode) const {
  if (!(mode.Fields & TDeviceMode::DM_PAPERSIZE)) return;
  const int index = PaperSizeIndex(Size);
  if (index < 0) return;
  constexpr std::uint32_t userBits =
      TDeviceMode::DM_PAPERSIZE | TDeviceMode::DM_PAPERLENGTH | TDeviceMode::DM_PAPERWIDTH;
  const std::string upper = UpperCase(Size);
  // A user-defined size needs the size code, width and length together, with all three field bits
  // set, as the bits tell the driver which members count.
  auto user = [&](int width, int length) {
    mode.Fields |= userBits;
    mode.PaperSize = TDeviceMode::DMPAPER_USER;
    mode.PaperWidth = width;
    mode.PaperLength = length;
  };
  // Inches to tenths of a millimetre, halves to the even neighbour.
  auto tenths = [](double inches) { return static_cast<int>(std::nearbyint(inches * 254)); };
  if (upper == "CUSTOM") {
    user(tenths(CustomPaperWidth), tenths(CustomPaperLength));
  } else if (upper == "CUSTOM 80 COLUMN") {
    // In tenths of a millimetre: 9 by 12 inches here, and 14 by 12 inches for the 132-column form.
    user(2286, 3048);
  } else if (upper == "CUSTOM 132 COLUMN") {
    user(3556, 3048);
  } else if (index < static_cast<int>(SlPaperSizeValue.size())) {
    mode.Fields |= TDeviceMode::DM_PAPERSIZE;
    // The name's index picks the code: "Letter Small" is at index 6, which holds code 2.
    mode.PaperSize = std::stoi(SlPaperSizeValue[index]);
  }
}

// Looks Source up in the bin lists as they stand, so LoadPrinterBins must already have run for the
// printer that owns this mode.
void TPrinterSettings::ApplySource(TDeviceMode& mode) const {
  if (!(mode.Fields & TDeviceMode::DM_DEFAULTSOURCE)) return;
  mode.DefaultSource = TDeviceMode::DMBIN_TRACTOR;
  if (DoesBinNameExist(Source)) mode.DefaultSource = GetBinCodeforBinName(Source);
}

// Text other than the two words, in whatever case, leaves the orientation unchanged.
void TPrinterSettings::ApplyOrientation(const std::string& orientation, TDeviceMode& mode) {
  if (!(mode.Fields & TDeviceMode::DM_ORIENTATION)) return;
  const std::string upper = UpperCase(orientation);
  if (upper == "LANDSCAPE") mode.Orientation = TDeviceMode::DMORIENT_LANDSCAPE;
  else if (upper == "PORTRAIT") mode.Orientation = TDeviceMode::DMORIENT_PORTRAIT;
}

bool TPrinterSettings::SetPrinterSettings(IPrinter* Fprinter) {
  if (!Fprinter) {
    Message(kNoPrinters);
    return false;
  }
  TDeviceMode mode;
  if (!LockDeviceMode(Fprinter, mode)) return false;
  // Set before the bins are loaded, so that LoadPrinterBins finds this printer even when it is not
  // the system printer.
  binsPrinter_ = Fprinter;
  LoadPrinterBins(Fprinter->DeviceName(), "");
  ApplyPaperSize(mode);
  ApplySource(mode);
  // Unlike paper, source and orientation, the copy count is switched on here and does not depend
  // on the printer having set its bit.
  mode.Fields |= TDeviceMode::DM_COPIES;
  // Keeps the low 16 bits of the count: 70000 would become 4464.
  mode.Copies = static_cast<std::int16_t>(static_cast<std::uint16_t>(NoOfCopies));
  ApplyOrientation(Orientation, mode);
  // The copy count and orientation are also the system printer's.
  if (SystemPrinter && SystemPrinter != Fprinter) {
    TDeviceMode system = SystemPrinter->DeviceMode();
    system.Copies = NoOfCopies;
    // The orientation reaches the system printer only if both modes carry the orientation bit:
    // this printer's is tested here, the system's inside ApplyOrientation.
    if (mode.Fields & TDeviceMode::DM_ORIENTATION) ApplyOrientation(Orientation, system);
    SystemPrinter->SetDeviceMode(system);
  }
  // The changes above were made to a copy; this one write hands them to the printer together.
  Fprinter->SetDeviceMode(mode);
  DevName = Fprinter->DeviceName();
  return true;
}

// ---- The dialog -------------------------------------------------------------------------------

void TPrinterSettings::BuildDialog() {
  dialog_ = std::make_unique<TPrinterSettingsDialog>();
  TPrinterSettingsDialog& d = *dialog_;
  const FormatSettings fs;
  d.Caption = DialogCaption;
  d.SizeCmbBox.Items = SlPaperSizeName;
  const int size = PaperSizeIndex(Size);
  // An unknown size shows the first entry, Letter.
  d.SizeCmbBox.Text = SlPaperSizeName[size < 0 ? 0 : size];
  if (IsCustom(Size)) {
    d.edtPaperWidth.Text = FloatToStr(CustomPaperWidth, fs);
    d.edtPaperLength.Text = FloatToStr(CustomPaperLength, fs);
  }
  d.SourceCmbBox.Items = {"Auto sheet feeder", "Manual feed"};
  // Every source other than "Manual feed" is shown as the automatic feeder, and OK then stores the
  // text shown.
  d.SourceCmbBox.Text = d.SourceCmbBox.Items[UpperCase(Source) == "MANUAL FEED" ? 1 : 0];
  d.edtNoOfCopies.Text = NoOfCopies > 0 ? std::to_string(NoOfCopies) : "1";
  d.LandScapeRB = UpperCase(Trim(Orientation)) == "LANDSCAPE";
  d.PortraitRB = !d.LandScapeRB;
  d.edtLeft.Text = FloatToStr(Left, fs);
  d.edtRight.Text = FloatToStr(Right, fs);
  d.edtTop.Text = FloatToStr(Top, fs);
  d.edtBottom.Text = FloatToStr(Bottom, fs);
  d.chkShowPrinterDialog = ShowPrinterDialog;
}

// Blocks for as long as OnShowDialog runs; the handler is expected to call PaperSizeClick, OkClick
// or CancelClick on this object. Without a handler, the result is false and the settings stay as
// they were.
bool TPrinterSettings::GetPrinterSettings() {
  BuildDialog();
  OkClicked = false;
  // Brings the width and length boxes into line with the initial size before the dialog is seen.
  PaperSizeClick();
  if (OnShowDialog) OnShowDialog(*this, *dialog_);
  dialog_.reset();
  return OkClicked;
}

void TPrinterSettings::PaperSizeClick() {
  if (!dialog_) return;
  const bool custom = IsCustom(dialog_->SizeCmbBox.Text);
  dialog_->edtPaperWidth.Enabled = custom;
  dialog_->edtPaperLength.Enabled = custom;
}

// The custom measures are checked before the other settings are taken over. A refused value shows
// a message, names the box to focus and leaves Closed unset, so the dialog can go on.
void TPrinterSettings::OkClick() {
  if (!dialog_) return;
  TPrinterSettingsDialog& d = *dialog_;
  const bool custom = IsCustom(d.SizeCmbBox.Text);
  if (custom) {
    if (Trim(d.edtPaperWidth.Text).empty()) CustomPaperWidth = 0;
    const double width = BoxNumber(d.edtPaperWidth, 0);
    // Both limits are allowed. A blank box reads as 0 and is therefore refused.
    if (width < 1 || width > 11.5) {
      Message("Value for width should be between 1 and 11.5");
      d.FocusedControl = "edtPaperWidth";
      return;
    }
    if (Trim(d.edtPaperLength.Text).empty()) CustomPaperLength = 0;
    const double length = BoxNumber(d.edtPaperLength, 0);
    if (length < 0.5 || length > 22) {
      Message("Value for Length should be between 0.5 and 22");
      d.FocusedControl = "edtPaperLength";
      return;
    }
  }
  Size = d.SizeCmbBox.Text;
  Source = d.SourceCmbBox.Text;
  Orientation = d.LandScapeRB ? "Landscape" : "Portrait";
  Top = static_cast<float>(BoxNumber(d.edtTop, 0));
  Left = static_cast<float>(BoxNumber(d.edtLeft, 0));
  Right = static_cast<float>(BoxNumber(d.edtRight, 0));
  Bottom = static_cast<float>(BoxNumber(d.edtBottom, 0));
  NoOfCopies = Trim(d.edtNoOfCopies.Text).empty() ? 1 : StrToInt(d.edtNoOfCopies.Text);
  // A size other than the custom one resets both measures to 0, whatever the disabled boxes still
  // hold.
  CustomPaperWidth = custom ? BoxNumber(d.edtPaperWidth, 0) : 0;
  CustomPaperLength = custom ? BoxNumber(d.edtPaperLength, 0) : 0;
  ShowPrinterDialog = d.chkShowPrinterDialog;
  // Closed and OkClicked come last, so a box whose text cannot be converted raises before the
  // dialog counts as accepted.
  d.Closed = true;
  OkClicked = true;
}

// OkClicked is not touched: GetPrinterSettings cleared it beforehand, so cancelling returns false.
void TPrinterSettings::CancelClick() {
  if (dialog_) dialog_->Closed = true;
}

}  // namespace qrv
