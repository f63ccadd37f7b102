// TMSWord: one document from a template (FillDoc and its steps), the print settings, the
// clean-up and the expression-set loader.

#include <memory>
#include <sstream>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UParse.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "print/uMSWord.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

std::string msword::FileNamePart(const std::string& path) {
  const std::size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

using msword::FileNamePart;

void TMSWord::StartFieldList() {
  flist.clear();
  totcols.clear();
  PageNo = 1;
  AddToList("pageno", 1, "c", "1", 0);
  TableStart = -1;
  ActiveTableStart = -1;
  TableNumber = 1;
  CanCreateGridInNewPage = false;
  GrownPages = -1;
}

bool TMSWord::IsService() const { return !dbm || dbm->gf->IsService; }

void TMSWord::ShowError(const std::string& message) {
  if (!IsService() && pnlProgress) pnlProgress->ShowMessage(message);
}

std::string TMSWord::StampedLine(const std::string& tag, const std::string& message) const {
  if (!dbm) return tag + message;
  const TGeneralFunctions& gf = *dbm->gf;
  return gf.LogHead() + tag + message;
}

std::string TMSWord::CellText(int row, int column) { return Trim(mytable->Cell(row, column)->Range()->Text()); }

void TMSWord::SetRangeText(IWordRange& range, const std::string& s) {
  range.SetText(s);
  range.Collapse(0);
}

void TMSWord::FillDoc(const std::string& DocName, bool PrintMode) {
  Filename.clear();
  ClearObjects = [this] { ClearObjs(); };
  Trace("Linking to MS Word");
  ShowProgress("Loading MS Word");
  wordapp = OpenWordApp();
  Trace("Word OLE object created");
  Doc = DocName;
  ChoosePrvFile();
  if (!Init(DocName)) return;
  ShowProgress("Filling values");
  Trace("Filling values");
  if (!(AutoGrow ? ReplaceFieldsAG() : ReplaceFields())) return;
  if (!EndPrint(PrintMode)) return;
  ShowProgress("Done");
  if (ClearObjects) ClearObjects();
  ClearFields();
}

void TMSWord::ChoosePrvFile() {
  const std::string start = dbm ? dbm->gf->StartPath : std::string();
  if (ForMail) {
    PrvFile = !SaveFile.empty() ? SaveFile : start + FileNamePart(Doc);
  } else if (!SaveFile.empty()) {
    PrvFile = SaveFile;
    Filename = PrvFile;
  } else {
    PrvFile = start + "Prv" + std::to_string(dbm ? dbm->gf->SesCount : 0) + FileNamePart(Doc);
  }
}

bool TMSWord::Init(const std::string& DocName) {
  PrintJobException.clear();
  ShowProgress("Initializing.");
  Trace("Initializing");
  bool ok = false;
  try {
    if (SD)
      FillFromStoreData();
    else
      FillFromGrid();
    wordapp->SetVisible(false);
    AutoQuit = true;
    wordapp->DocumentsOpen(DocName);
    wordapp->ActiveDocument()->ContentCopy();
    wordapp->ActiveDocument()->Close();
    wordapp->DocumentsAdd();
    DocRange = wordapp->ActiveDocument()->Range();
    DocRange->Collapse(1);
    DocRange->Paste();
    DocRange->Collapse(0);
    ReadPrintSettings();
    GridTables = "," + GridTables + ",";
    StartGridTablesNewPage = "," + StartGridTablesNewPage + ",";
    SelectRange = wordapp->ActiveDocument()->Range();
    TableCount = SelectRange->TablesCount();
    MaketableList();
    DeleteEmptyGridRows();
    StartFieldList();
    ok = true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) {
    Trace(StampedLine("\\uMSWord\\Init- ", PrintJobException));
    LogError((dbm ? dbm->gf->Qrv_logstr : std::string()) + "\\uMSWord\\Init - " + PrintJobException);
    if (ClearObjects) ClearObjects();
    ok = false;
  }
  Trace("Initializing over");
  return ok;
}

void TMSWord::ReadPrintSettings() {
  const std::string nocommas = VarValue("nocommas");
  NoCommas = nocommas.empty() ? std::string() : "," + nocommas + ",";
  PrintBD = LowerCase(VarValue("PrintBDTotal")) == "t";
  BDCaption = VarValue("bdcaption");
  CFCaption = VarValue("cfcaption");
  const std::string column = VarValue("TotalCaptionColumn");
  CapCol = column.empty() ? -1 : StrToInt(column);
}

bool TMSWord::ReplaceFields() {
  PrintJobException.clear();
  Trace(">>Replacing fields");
  bool ok = false;
  try {
    for (;;) {
      const bool found = SelectRange->FindExecute("~*>");
      if (!found) break;
      const std::string name = LowerCase(Trim(SelectRange->Text().substr(1)));
      if (IsGridField(name)) {
        mytable = SelectRange->TablesItem(1);
        InTable = true;
        FillFixedTable(name);
      } else {
        InTable = false;
        const std::string value = GetFieldValue(name);
        Trace(name + " = " + value);
        SetRangeText(*SelectRange, value);
      }
    }
    ok = true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) {
    Trace(StampedLine("\\uMSWord\\ReplaceFields- ", PrintJobException));
    LogError((dbm ? dbm->gf->Qrv_logstr : std::string()) + "\\uMSWord\\ReplaceFields - " + PrintJobException);
    if (ClearObjects) ClearObjects();
    ClearFields();
    ok = false;
  }
  return ok;
}

bool TMSWord::EndPrint(bool PrintMode) {
  PrintJobException.clear();
  HideProgress();
  bool ok = false;
  try {
    if (PrintMode) {
      if (ShowPrintDialog) {
        wordapp->ShowDialog(88);
        wordapp->SetVisible(false);
      } else {
        wordapp->ActiveDocument()->PrintOut(LFalse, LFalse, 0);
      }
    } else {
      // In service mode the document goes to SaveFile; without one it goes where PrvFile says
      // (for mail the start path + the template's name) instead of failing on an empty name.
      if (IsService()) {
        wordapp->ActiveDocument()->SaveAs(!SaveFile.empty() ? SaveFile : PrvFile);
      } else {
        wordapp->ActiveDocument()->SaveAs(PrvFile);
        if (PreviewReadOnly) wordapp->ActiveDocument()->Protect(2);
      }
      wordapp->ActiveDocument()->Close();
      if (!ForMail && Filename.empty() && !IsService()) {
        wordapp->DocumentsOpen(PrvFile, LFalse, LTrue);
        wordapp->SetVisible(true);
        AutoQuit = false;
      }
    }
    ok = true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) {
    const std::string line = StampedLine("\\uMSWord\\EndPrint- ", PrintJobException);
    Trace(line);
    LogError(line);
    if (ClearObjects) ClearObjects();
    ClearFields();
    ok = false;
  }
  return ok;
}

void TMSWord::ClearObjs() { ClearClipboardAndQuit("\\uMSWord\\ClearObjs - "); }

void TMSWord::ClearClipboardAndQuit(const char* tag) {
  Errstr.clear();
  try {
    if (wordapp) wordapp->ClearClipboard();
  } catch (const std::exception& e) {
    Errstr = e.what();
  }
  if (!Errstr.empty()) {
    if (dbm) {
      LogError(dbm->gf->Qrv_logstr + tag + Errstr);
      Errstr.clear();
    }
    Trace("Error while clearing clipboard");
  }
  QuitWord();
  HideProgress();
}

void TMSWord::DeleteEmptyGridRows() {
  if (!AutoGrow) return;
  int k = 0;
  for (const auto& entry : TableList) {
    if (entry->Doc != Doc) continue;
    if (entry->Grid) {
      mytable = SelectRange->TablesItem(k + 1);
      // From the last row up, so that a deletion moves no row still to be examined.
      for (int row = mytable->RowsCount(); row >= 1; --row) {
        if (!IsEmptyGridRow(*entry, row)) continue;
        mytable->RowsItem(row)->Delete();
        // A fresh analysis then describes the table without the row (a reused one already
        // does): the total row keeps its number only above the deleted row.
        if (TablesAnalysed) ForgetRow(*entry, row);
      }
    }
    ++k;
  }
}

void TMSWord::ForgetRow(TPrintTable& t, int row) {
  auto below = [row](int& n) {
    if (n > row) --n;
  };
  below(t.TotalRow);
  below(t.OTotalRow);
  below(t.SRow);
  if (t.ERow >= row) --t.ERow;
  if (t.OERow >= row) --t.OERow;
  --t.RowCount;
}

bool TMSWord::IsEmptyGridRow(const TPrintTable& entry, int row) {
  for (int c = entry.SCol; c <= entry.ECol; ++c)
    if (!CellText(row, c).empty()) return false;
  return true;
}

void TMSWord::LoadExprSet(const std::string& /*Transid*/, const std::string& DocName) {
  if (!dbm) throw std::runtime_error("The Word engine has no database manager");
  std::unique_ptr<TXDS> ds = dbm->GetXDS();
  ds->close();
  ds->SetSqlText("Select * from PRINTSEXPR where name = :t");
  ds->parambyname("t").SetAsString(DocName);
  ds->open();
  std::vector<std::string> loaded;
  if (!ds->isempty()) {
    loaded = SplitLines(ds->fieldbyname("props").AsString());
    ExprSetList = loaded;
  }
  // The block "{beforeprintdoc <name>}" once more at the end, unless the list holds its key.
  const std::string key = "{beforeprintdoc " + DocName + "}";
  bool held = false;
  for (const std::string& line : ExprSetList) held = held || IEquals(line, key);
  if (!held) {
    bool inBlock = false;
    std::vector<std::string> block;
    for (const std::string& raw : loaded) {
      std::string line = Trim(raw);
      if (!line.empty() && line[0] == '{') {
        line = LowerCase(line);
        inBlock = false;
      }
      if (line == key) inBlock = true;
      if (inBlock) block.push_back(line);
    }
    ExprSetList.insert(ExprSetList.end(), block.begin(), block.end());
  }
  ds->close();
}

}  // namespace qrv
