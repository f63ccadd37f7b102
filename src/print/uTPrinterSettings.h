#pragma once
// TPrinterSettings: the page settings of a print form (paper size, custom size, paper
// source, copies, orientation, margins, whether to show the printer dialog), applied to a
// printer by editing its device mode, plus the current printer's paper size, paper source
// and bins.
//
// The system printer is the borrowed `SystemPrinter` (none: no printer is installed). The
// settings dialog is a model (`TPrinterSettingsDialog`) handed to `OnShowDialog`, which plays
// the user: it edits the controls and clicks Ok or Cancel. Without a handler the dialog
// closes unanswered, as an unattended run has nobody to answer it. Messages go to `Feedback`
// (none: the unattended form, which raises them).
//
// Single-threaded: an object belongs to the thread that made it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uCanvas.h"

namespace qrv {

class IUserFeedback;
class TZnProvider;

struct TDialogEdit {
  std::string Text;
  bool Enabled = true;
};

struct TDialogCombo {
  std::vector<std::string> Items;
  std::string Text;  // the selected item
};

// The controls of the settings dialog that carry values; the layout is fixed.
struct TPrinterSettingsDialog {
  std::string Caption;
  TDialogCombo SizeCmbBox, SourceCmbBox;
  TDialogEdit edtPaperWidth, edtPaperLength, edtNoOfCopies;
  TDialogEdit edtLeft, edtRight, edtTop, edtBottom;
  bool PortraitRB = true, LandScapeRB = false;
  bool chkShowPrinterDialog = false;
  std::string FocusedControl;  // the box a refused Ok put the focus in
  bool Closed = false;
};

class TPrinterSettings {
 public:
  // Fills the paper-size lists.
  TPrinterSettings();
  ~TPrinterSettings();
  TPrinterSettings(const TPrinterSettings&) = delete;
  TPrinterSettings& operator=(const TPrinterSettings&) = delete;

  // ---- The dialog ------------------------------------------------------------------------
  // Shows the dialog; True when it was closed with Ok.
  bool GetPrinterSettings();
  // The handlers of the shown dialog (OnShowDialog calls them).
  void PaperSizeClick();
  // Raises EConvertError for a box holding text that is no number; the fields set before
  // that box keep their new values and the dialog stays open.
  void OkClick();
  void CancelClick();

  // ---- The printer -----------------------------------------------------------------------
  // Applies Size, the custom size, Source, NoOfCopies and Orientation to Fprinter's device
  // mode (null: no printer installed, a message and False).
  bool SetPrinterSettings(IPrinter* Fprinter);
  // Of the system printer (none: "Unable to lock the printer." and the default result):
  // the paper-size code, or -1.
  int GetPaperSize();
  void SetPaperSize(int ps);
  // The name of the system printer's default bin, else "Tractor Feed".
  std::string GetPaperSource();
  // The bin named exactly psource, else the tractor bin.
  void SetPaperSource(const std::string& psource);

  // ---- Bins --------------------------------------------------------------------------------
  // Fills FPrinterBinNames and FPrinterBinCodes from the printer of that name (the system
  // printer, or the one SetPrinterSettings works on); returns the names. A printer of
  // another name has no bins here.
  std::vector<std::string> LoadPrinterBins(const std::string& PrinterName,
                                           const std::string& PrinterPort);
  bool DoesBinNameExist(const std::string& BinName) const;  // exact, case-sensitive
  bool DoesBinCodeExist(std::uint16_t BinCode) const;
  // Unknown code: ""; unknown name: 0.
  std::string GetBinNameforBinCode(std::uint16_t BinCode) const;
  std::uint16_t GetBinCodeforBinName(const std::string& BinName) const;

  // ---- Paper sizes ---------------------------------------------------------------------------
  // The position of the first name equal to `name` ignoring case, or -1.
  int PaperSizeIndex(const std::string& name) const;
  const std::vector<std::string>& PaperSizeValues() const { return SlPaperSizeValue; }
  const std::vector<std::string>& PaperSizeNames() const { return SlPaperSizeName; }

  // ---- Public fields -------------------------------------------------------------------------
  std::string Size;
  std::string Source;
  std::string Orientation;
  float Left = 0, Top = 0, Bottom = 0, Right = 0;  // inches, kept for the caller
  int NoOfCopies = 0;
  double CustomPaperWidth = 0, CustomPaperLength = 0;  // inches
  bool ShowPrinterDialog = false;
  std::string DevName;
  std::string DialogCaption;
  std::vector<std::string> FPrinterBinNames;
  std::vector<std::uint16_t> FPrinterBinCodes;
  // The engine provider of the caller, when it has one (the stand-in printers raise no
  // errors to log through it).
  TZnProvider* qrv = nullptr;

  IPrinter* SystemPrinter = nullptr;     // borrowed
  IUserFeedback* Feedback = nullptr;     // borrowed
  std::function<void(TPrinterSettings&, TPrinterSettingsDialog&)> OnShowDialog;
  // The shown dialog, between GetPrinterSettings' start and its end.
  TPrinterSettingsDialog* Dialog() { return dialog_.get(); }

 private:
  void FillPaperSizes();
  void BuildDialog();
  void Message(const std::string& text);
  // The device mode of `printer`, or false after "Unable to lock the printer.".
  bool LockDeviceMode(IPrinter* printer, TDeviceMode& mode);
  void ApplyPaperSize(TDeviceMode& mode) const;
  void ApplySource(TDeviceMode& mode) const;
  static void ApplyOrientation(const std::string& orientation, TDeviceMode& mode);

  std::vector<std::string> SlPaperSizeValue;
  std::vector<std::string> SlPaperSizeName;
  IPrinter* binsPrinter_ = nullptr;  // the printer LoadPrinterBins reads besides the system one
  bool OkClicked = false;
  std::unique_ptr<TPrinterSettingsDialog> dialog_;
};

}  // namespace qrv
