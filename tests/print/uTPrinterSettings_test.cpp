/*
 * Exercises how printer settings held as text and numbers become fields of a printer's device
 * mode, and how they pass into a dialog and back. Printers are TRecordingPrinter objects whose
 * device mode is read after the call. The dialog needs no window: GetPrinterSettings hands it to
 * the OnShowDialog callback, which edits its controls and calls OkClick or CancelClick before
 * returning. Messages to the user are collected by a TRecordingFeedback, which the settings reach
 * through a plain pointer.
 */
#include "print/uTPrinterSettings.h"

#include <gtest/gtest.h>

#include "platform/uErrors.h"
#include "platform/uUserFeedback.h"

namespace qrv {
namespace {

// An empty bins argument leaves the bins TPrinterSetup starts with, so this helper cannot produce
// a printer whose bin list was emptied on purpose.
TPrinterSetup PrinterSetup(std::string name = "Epson", std::vector<TPrinterBin> bins = {}) {
  TPrinterSetup s;
  s.Name = std::move(name);
  if (!bins.empty()) s.Bins = std::move(bins);
  return s;
}

TEST(PrinterSettings, PaperSizeListsHoldEveryCodeAndNameInTheirOrder) {
  TPrinterSettings ps;
  ASSERT_EQ(ps.PaperSizeValues().size(), 49u);
  // There are three more names than values. Index 48 is the last position present in both lists,
  // so a position from PaperSizeIndex may be 49 to 51, "Custom" among them, and must not index the
  // values unchecked.
  ASSERT_EQ(ps.PaperSizeNames().size(), 52u);
  EXPECT_EQ(ps.PaperSizeNames().front(), "Letter, 8 1/2- by 11-inches");
  EXPECT_EQ(ps.PaperSizeNames()[48], "German Legal Fanfold, 8 1/2- by 13-inches");
  EXPECT_EQ(ps.PaperSizeValues()[48], "41");
  EXPECT_EQ(ps.PaperSizeNames()[51], "Custom");
  // The repeated envelopes are found by their first entry.
  EXPECT_EQ(ps.PaperSizeIndex("#11 ENVELOPE, 4 1/2- by 10 3/8-inches"), 23);
  EXPECT_EQ(ps.PaperSizeIndex("No such paper"), -1);
}

// One size text with the device mode expected from it. The paper width and length are in tenths of
// a millimetre, 254 to the inch, so 8.5 inches give 2159. userBits tells whether the width and
// length bits must be set in Fields.
struct SizeCase {
  const char* size;
  double width, length;  // custom inches
  int paperSize, paperWidth, paperLength;
  bool userBits;
};

// The two column sizes carry fixed dimensions and ignore the custom inches: 80 columns give 9 by
// 12 inches (2286 by 3048), 132 columns 14 by 12 (3556 by 3048). Listed sizes set just the paper
// code, and letter case does not matter in the match.
TEST(PrinterSettings, TheSizeBecomesTheDeviceModesPaper) {
  const SizeCase cases[] = {
      {"custom 80 column", 0, 0, 256, 2286, 3048, true},
      {"Custom 132 Column", 0, 0, 256, 3556, 3048, true},
      {"Custom", 8.5, 11, 256, 2159, 2794, true},
      {"CUSTOM", 1.25, 0.5, 256, 318, 127, true},  // 317.5 rounds to the even 318
      {"C4 Envelope,  229- by 324-millimeters", 0, 0, 30, 0, 0, false},
      {"legal, 8 1/2- by 14-inches", 0, 0, 5, 0, 0, false},
      {"Letter Small, 8 1/2- by 11-inches", 0, 0, 2, 0, 0, false},
      {"A4 paper", 0, 0, 9, 0, 0, false},  // not listed: left as it was
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    // Each case gets a new printer, so the unlisted size at the end meets the initial paper code 9
    // and not the 2 set by the case before it.
    TRecordingPrinter printer(PrinterSetup());
    TPrinterSettings ps;
    ps.Size = c.size;
    ps.CustomPaperWidth = c.width;
    ps.CustomPaperLength = c.length;
    ps.NoOfCopies = 2;
    ASSERT_TRUE(ps.SetPrinterSettings(&printer));
    const TDeviceMode& m = printer.DeviceMode();
    EXPECT_EQ(m.PaperSize, c.paperSize);
    EXPECT_EQ(m.PaperWidth, c.paperWidth);
    EXPECT_EQ(m.PaperLength, c.paperLength);
    EXPECT_EQ((m.Fields & TDeviceMode::DM_PAPERWIDTH) != 0, c.userBits);
    EXPECT_EQ((m.Fields & TDeviceMode::DM_PAPERLENGTH) != 0, c.userBits);
    EXPECT_EQ(m.Copies, 2);
    EXPECT_EQ(ps.DevName, "Epson");
  }
}

TEST(PrinterSettings, APrinterWithoutThePaperSizeBitKeepsItsPaper) {
  TPrinterSetup setup = PrinterSetup();
  // The printer's own Fields decide whether the paper may be changed. With this bit cleared the
  // size is skipped, custom dimensions included, yet the call still succeeds.
  setup.Mode.Fields &= ~TDeviceMode::DM_PAPERSIZE;
  setup.Mode.PaperSize = 9;
  TRecordingPrinter printer(setup);
  TPrinterSettings ps;
  ps.Size = "Custom 80 Column";
  ASSERT_TRUE(ps.SetPrinterSettings(&printer));
  EXPECT_EQ(printer.DeviceMode().PaperSize, 9);
  EXPECT_FALSE(printer.DeviceMode().Fields & TDeviceMode::DM_PAPERWIDTH);
}

TEST(PrinterSettings, TheSourceIsTheBinOfThatExactNameElseTheTractor) {
  // "Manual feed" stands second but has code 4, so a position mistaken for a code would fail here.
  // Unlike paper sizes, bin names are compared with their case, which is why "manual feed" falls
  // through to 8.
  const std::vector<TPrinterBin> bins = {{"Upper tray", 1}, {"Manual feed", 4}, {"Lower", 2}};
  struct Case {
    const char* source;
    int bin;
  } cases[] = {{"Manual feed", 4}, {"manual feed", 8}, {"Lower", 2}, {"", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TRecordingPrinter printer(PrinterSetup("Epson", bins));
    TPrinterSettings ps;
    ps.Source = c.source;
    ASSERT_TRUE(ps.SetPrinterSettings(&printer));
    EXPECT_EQ(printer.DeviceMode().DefaultSource, c.bin);
  }
  // Bins named otherwise: "Manual feed" selects the tractor.
  TRecordingPrinter other(PrinterSetup("Epson", {{"Tray 1", 1}, {"Tray 2", 2}}));
  // "Manual feed" has no built-in code in this path: the name counts only if the printer lists a
  // bin called so.
  TPrinterSettings ps;
  ps.Source = "Manual feed";
  ASSERT_TRUE(ps.SetPrinterSettings(&other));
  EXPECT_EQ(other.DeviceMode().DefaultSource, TDeviceMode::DMBIN_TRACTOR);
}

TEST(PrinterSettings, OrientationAndCopiesReachThePrinterAndTheSystemPrinter) {
  TRecordingPrinter system(PrinterSetup("System"));
  TRecordingPrinter printer(PrinterSetup("Epson"));
  TPrinterSettings ps;
  ps.SystemPrinter = &system;
  ps.NoOfCopies = 70000;  // the device mode keeps the low 16 bits
  ps.Orientation = "landscape";
  ASSERT_TRUE(ps.SetPrinterSettings(&printer));
  EXPECT_EQ(printer.DeviceMode().Orientation, TDeviceMode::DMORIENT_LANDSCAPE);
  // 70000 - 65536 = 4464 on the chosen printer, while the system printer's mode below shows the
  // full 70000.
  EXPECT_EQ(printer.DeviceMode().Copies, 70000 - 65536);
  EXPECT_EQ(system.DeviceMode().Orientation, TDeviceMode::DMORIENT_LANDSCAPE);
  EXPECT_EQ(system.DeviceMode().Copies, 70000);

  // Tried after landscape has been set, so the check proves that the earlier value is kept and not
  // replaced by a default.
  ps.Orientation = "sideways";  // neither: both stay
  ASSERT_TRUE(ps.SetPrinterSettings(&printer));
  EXPECT_EQ(printer.DeviceMode().Orientation, TDeviceMode::DMORIENT_LANDSCAPE);
  ps.Orientation = "PORTRAIT";
  ASSERT_TRUE(ps.SetPrinterSettings(&printer));
  EXPECT_EQ(printer.DeviceMode().Orientation, TDeviceMode::DMORIENT_PORTRAIT);
}

TEST(PrinterSettings, NoPrinterIsAMessageAndFalse) {
  TRecordingFeedback feedback;
  TPrinterSettings ps;
  ps.Feedback = &feedback;
  EXPECT_FALSE(ps.SetPrinterSettings(nullptr));
  EXPECT_EQ(feedback.Calls,
            std::vector<std::string>{"message: There are no printers installed on your computer."});
  // Unattended, nobody can read the message: it is raised.
  TPrinterSettings unattended;
  EXPECT_THROW(unattended.SetPrinterSettings(nullptr), EServiceMessage);
}

TEST(PrinterSettings, TheSystemPrintersPaperAndSource) {
  TRecordingPrinter system(PrinterSetup("System", {{"Auto sheet feeder", 7}, {"Manual feed", 4}}));
  TPrinterSettings ps;
  ps.SystemPrinter = &system;
  EXPECT_EQ(ps.GetPaperSize(), TDeviceMode::DMPAPER_A4);
  // The getters and setters in this test work on the SystemPrinter's device mode directly;
  // SetPrinterSettings is not involved.
  ps.SetPaperSize(5);
  EXPECT_EQ(ps.GetPaperSize(), 5);
  EXPECT_EQ(ps.GetPaperSource(), "Auto sheet feeder");
  ps.SetPaperSource("Manual feed");
  EXPECT_EQ(system.DeviceMode().DefaultSource, 4);
  EXPECT_EQ(ps.GetPaperSource(), "Manual feed");
  // An unknown name is not remembered. It is stored as the tractor's code, and reading back starts
  // from that code, so "Rear tray" is lost.
  ps.SetPaperSource("Rear tray");
  EXPECT_EQ(system.DeviceMode().DefaultSource, TDeviceMode::DMBIN_TRACTOR);
  EXPECT_EQ(ps.GetPaperSource(), "Tractor Feed");  // no bin has the tractor's code

  // With no field bits the paper size is neither readable nor writable: the getter gives -1, and
  // the 5 set earlier survives the attempt to write 9.
  TDeviceMode noBits = system.DeviceMode();
  noBits.Fields = 0;
  system.SetDeviceMode(noBits);
  EXPECT_EQ(ps.GetPaperSize(), -1);
  ps.SetPaperSize(9);
  EXPECT_EQ(system.DeviceMode().PaperSize, 5);

  TRecordingFeedback feedback;
  TPrinterSettings none;
  // Without a system printer the getters report through Feedback and return their fallbacks. Only
  // the first message is checked, so further calls may add their own.
  none.Feedback = &feedback;
  EXPECT_EQ(none.GetPaperSize(), -1);
  EXPECT_EQ(none.GetPaperSource(), "Tractor Feed");
  EXPECT_EQ(feedback.Calls.front(), "message: Unable to lock the printer.");
}

TEST(PrinterSettings, BinsAreReadAsTheirEntriesHoldThem) {
  // A bin name holds at most 24 characters, so the long one is cut after "twen". Both bins share
  // code 3 to show that a lookup by code returns the first match.
  TRecordingPrinter system(
      PrinterSetup("System", {{"A name of more than twenty-four characters", 3}, {"Two", 3}}));
  TPrinterSettings ps;
  ps.SystemPrinter = &system;
  EXPECT_EQ(ps.LoadPrinterBins("System", "LPT1:"),
            (std::vector<std::string>{"A name of more than twen", "Two"}));
  // The codes stand in the same order as the returned names, duplicates included.
  EXPECT_EQ(ps.FPrinterBinCodes, (std::vector<std::uint16_t>{3, 3}));
  EXPECT_EQ(ps.GetBinNameforBinCode(3), "A name of more than twen");
  EXPECT_TRUE(ps.DoesBinNameExist("Two"));
  EXPECT_FALSE(ps.DoesBinNameExist("two"));
  // An unknown name gives 0 and an unknown code gives an empty name; neither raises.
  EXPECT_EQ(ps.GetBinCodeforBinName("Nothing"), 0);
  EXPECT_EQ(ps.GetBinNameforBinCode(9), "");
  // A device name other than the system printer's yields no bins.
  EXPECT_TRUE(ps.LoadPrinterBins("Another", "").empty());
}

// ---- The dialog ------------------------------------------------------------------------------

TEST(PrinterSettingsDialog, ShowsTheSettingsAndOkStoresTheEditedOnes) {
  TPrinterSettings ps;
  ps.DialogCaption = "Page setup";
  ps.Size = "custom";
  ps.CustomPaperWidth = 8.5;
  ps.CustomPaperLength = 11;
  ps.Source = "manual feed";
  // The blanks and the lower case are deliberate: the landscape button must still come up
  // selected.
  ps.Orientation = " landscape ";
  ps.Left = 0.5f;
  ps.ShowPrinterDialog = true;
  TPrinterSettingsDialog shown;
  ps.OnShowDialog = [&](TPrinterSettings& s, TPrinterSettingsDialog& d) {
    // Copied before the edits below, so the expectations on shown describe what the dialog opened
    // with.
    shown = d;
    d.SizeCmbBox.Text = "A4 Sheet, 210- by 297-millimeters";
    // The test calls the click handler itself after changing the text; the handler is what
    // disables the width box for a size that is not custom.
    s.PaperSizeClick();
    EXPECT_FALSE(d.edtPaperWidth.Enabled);
    d.edtNoOfCopies.Text = "";
    d.edtTop.Text = "1.5";
    d.PortraitRB = true;
    d.LandScapeRB = false;
    d.chkShowPrinterDialog = false;
    s.OkClick();
  };
  EXPECT_TRUE(ps.GetPrinterSettings());
  EXPECT_EQ(shown.Caption, "Page setup");
  // The dialog shows the list's spelling, not the stored one: "custom" becomes "Custom", and
  // "manual feed" below becomes "Manual feed", which OK then stores.
  EXPECT_EQ(shown.SizeCmbBox.Text, "Custom");
  EXPECT_EQ(shown.SizeCmbBox.Items.size(), 52u);
  EXPECT_EQ(shown.edtPaperWidth.Text, "8.5");
  EXPECT_EQ(shown.edtPaperLength.Text, "11");
  EXPECT_TRUE(shown.edtPaperWidth.Enabled);
  EXPECT_EQ(shown.SourceCmbBox.Text, "Manual feed");
  EXPECT_TRUE(shown.LandScapeRB);
  EXPECT_EQ(shown.edtNoOfCopies.Text, "1");
  EXPECT_EQ(shown.edtLeft.Text, "0.5");
  EXPECT_TRUE(shown.chkShowPrinterDialog);

  EXPECT_EQ(ps.Size, "A4 Sheet, 210- by 297-millimeters");
  EXPECT_EQ(ps.Source, "Manual feed");
  EXPECT_EQ(ps.Orientation, "Portrait");
  // The copies box was blanked before OK, and the result is 1, not 0.
  EXPECT_EQ(ps.NoOfCopies, 1);
  EXPECT_FLOAT_EQ(ps.Top, 1.5f);
  EXPECT_FLOAT_EQ(ps.Left, 0.5f);
  // Choosing a listed size resets the custom dimensions, so the 8.5 by 11 from before is gone.
  EXPECT_EQ(ps.CustomPaperWidth, 0);
  EXPECT_EQ(ps.CustomPaperLength, 0);
  EXPECT_FALSE(ps.ShowPrinterDialog);
}

// Both limits are inclusive, as the last two cases show, and a blank width is refused like one out
// of range. Each refused case breaks one limit only, so the message and the focused control are
// unambiguous.
TEST(PrinterSettingsDialog, ACustomSizeMustFitThePaperLimits) {
  struct Case {
    const char* width;
    const char* length;
    const char* message;  // nullptr: accepted
    const char* focus;
  } cases[] = {
      {"", "11", "Value for width should be between 1 and 11.5", "edtPaperWidth"},
      {"11.6", "11", "Value for width should be between 1 and 11.5", "edtPaperWidth"},
      {"0.9", "11", "Value for width should be between 1 and 11.5", "edtPaperWidth"},
      {"8", "0.4", "Value for Length should be between 0.5 and 22", "edtPaperLength"},
      {"8", "22.1", "Value for Length should be between 0.5 and 22", "edtPaperLength"},
      {"11.5", "22", nullptr, ""},
      {"1", "0.5", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.length);
    TRecordingFeedback feedback;
    TPrinterSettings ps;
    ps.Feedback = &feedback;
    ps.Size = "Custom";
    ps.CustomPaperWidth = 4;
    bool closed = false;
    std::string focus;
    ps.OnShowDialog = [&](TPrinterSettings& s, TPrinterSettingsDialog& d) {
      d.edtPaperWidth.Text = c.width;
      d.edtPaperLength.Text = c.length;
      s.OkClick();
      // Read before CancelClick, so that it shows the effect of OK alone.
      closed = d.Closed;
      focus = d.FocusedControl;
      if (!closed) s.CancelClick();
    };
    const bool ok = ps.GetPrinterSettings();
    EXPECT_EQ(ok, c.message == nullptr);
    EXPECT_EQ(closed, c.message == nullptr);
    EXPECT_EQ(focus, c.focus);
    if (c.message) {
      EXPECT_EQ(feedback.Calls, std::vector<std::string>{std::string("message: ") + c.message});
      EXPECT_EQ(ps.Size, "Custom");  // nothing else taken
    } else {
      EXPECT_TRUE(feedback.Calls.empty());
      EXPECT_DOUBLE_EQ(ps.CustomPaperWidth, std::stod(c.width));
      EXPECT_DOUBLE_EQ(ps.CustomPaperLength, std::stod(c.length));
    }
  }
}

TEST(PrinterSettingsDialog, ABlankWidthClearsTheCustomWidthEvenWhenRefused) {
  TRecordingFeedback feedback;
  TPrinterSettings ps;
  ps.Feedback = &feedback;
  ps.Size = "Custom";
  ps.CustomPaperWidth = 4;
  ps.OnShowDialog = [](TPrinterSettings& s, TPrinterSettingsDialog& d) {
    // A single blank counts as empty. The handler then returns without cancelling, and
    // GetPrinterSettings still answers false because OK did not go through.
    d.edtPaperWidth.Text = " ";
    s.OkClick();
  };
  EXPECT_FALSE(ps.GetPrinterSettings());
  EXPECT_EQ(ps.CustomPaperWidth, 0);
}

// OK stores values one after another and does not roll back. Size and Top are taken before "abc"
// fails for Left, and the later Cancel does not restore them.
TEST(PrinterSettingsDialog, TextThatIsNoNumberRaisesAndKeepsWhatOkHadSet) {
  TPrinterSettings ps;
  ps.Size = "Letter, 8 1/2- by 11-inches";
  ps.OnShowDialog = [](TPrinterSettings& s, TPrinterSettingsDialog& d) {
    d.SizeCmbBox.Text = "Legal, 8 1/2- by 14-inches";
    d.edtTop.Text = "1";
    d.edtLeft.Text = "abc";
    EXPECT_THROW(s.OkClick(), EConvertError);
    EXPECT_FALSE(d.Closed);
    s.CancelClick();
  };
  EXPECT_FALSE(ps.GetPrinterSettings());
  EXPECT_EQ(ps.Size, "Legal, 8 1/2- by 14-inches");
  EXPECT_FLOAT_EQ(ps.Top, 1);
}

TEST(PrinterSettingsDialog, UnansweredOrCancelledTheSettingsStay) {
  TPrinterSettings ps;
  ps.Size = "Nothing listed";
  EXPECT_FALSE(ps.GetPrinterSettings());  // nobody answers
  // No dialog object remains once GetPrinterSettings has returned.
  EXPECT_EQ(ps.Dialog(), nullptr);
  std::string selected;
  ps.OnShowDialog = [&](TPrinterSettings& s, TPrinterSettingsDialog& d) {
    selected = d.SizeCmbBox.Text;
    d.SizeCmbBox.Text = "Custom";
    s.CancelClick();
  };
  EXPECT_FALSE(ps.GetPrinterSettings());
  EXPECT_EQ(selected, "Letter, 8 1/2- by 11-inches");  // an unlisted size shows the first
  // Showing the first list entry is display only; the stored size keeps its unlisted text after
  // Cancel.
  EXPECT_EQ(ps.Size, "Nothing listed");
}

}  // namespace
}  // namespace qrv
