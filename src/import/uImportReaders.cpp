// The classic readers of delimited files and worksheets: rows into transactions through a full
// transaction session, one transaction per group of consecutive rows.
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseLibrary.h"
#include "import/uImport.h"
#include "import/uImportText.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "transaction/uDbCall.h"

namespace qrv {

// Turns the bytes of an import file into UTF-8 lines whatever encoding they came in. A byte order
// mark decides first. Without one, the bytes are kept if they are valid UTF-8 and are converted
// from the ANSI code page otherwise, so plain ASCII passes unchanged.
TStrings imp::ReadTextLines(const TDataFile& file) {
  const std::string bytes = ReadDataFile(file);
  std::string text;
  auto utf16 = [&](bool little) {
    // Starts at 2 to step over the byte order mark. The i + 1 bound drops an odd last byte, which
    // is half a unit, rather than reading past the end.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      char32_t u = little ? (static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8))
                          : ((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]));
      // A high surrogate is joined with the unit after it only if that unit is a low surrogate.
      // For D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
      // keeps the low half from being appended again as a character of its own. An unpaired half
      // goes to AppendUtf8 as it stands.
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
        const size_t j = i + 2;
        char32_t lo = little ? (static_cast<unsigned char>(bytes[j]) | (static_cast<unsigned char>(bytes[j + 1]) << 8))
                             : ((static_cast<unsigned char>(bytes[j]) << 8) | static_cast<unsigned char>(bytes[j + 1]));
        if (lo >= 0xDC00 && lo < 0xE000) {
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      AppendUtf8(text, u);
    }
  };
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text = bytes.substr(3);
  else if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    utf16(true);
  else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    utf16(false);
  else
    text = IsValidUtf8(bytes) ? bytes : AnsiToUtf8(bytes);
  return SplitLines(text);
}

namespace {

TGeneralFunctions& Gf(TZnProvider* p) { return *p->dbm->gf; }

bool Blank(const std::string& s) { return imp::Trim(s).empty(); }

// Accepts a whole number with blanks around it and nothing else: " 7 " gives 7, while "12abc"
// throws because stoi used 2 of its 5 characters. A number too large for int ends in the same
// message, since out_of_range is caught as well.
int ToInt(const std::string& text) {
  const std::string t = imp::Trim(text);
  size_t used = 0;
  int n = 0;
  try {
    n = std::stoi(t, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The empty test is needed on its own: for empty text both used and the size are 0, so the
  // length comparison alone would let it through as 0.
  if (t.empty() || used != t.size()) throw std::runtime_error("'" + t + "' is not a valid integer value");
  return n;
}

// Non-breaking spaces of worksheet cells become plain spaces.
std::string PlainSpaces(std::string s) {
  // Each match is two bytes and is replaced by one space, so the text shrinks with every pass and
  // the search comes to an end.
  for (size_t p; (p = s.find("\xC2\xA0")) != std::string::npos;) s.replace(p, 2, " ");
  return s;
}

// The evaluator variable of a worksheet value: "col_" and the column's place from 0, as the
// worksheet task numbers the columns of its map.
std::string SheetVariable(const TWorksheetQuery& sheet, const std::string& column) {
  return "col_" + std::to_string(sheet.FindField(column));
}

}  // namespace

void TImport::TraceLine(const std::string& line) const { Gf(qrv).DoDebug->Msg(line); }

void TImport::LogLine(const std::string& line) const { Gf(qrv).DoDebug->Log(Gf(qrv).Qrv_logstr + line); }

bool TImport::ServiceOrRemote() const { return remoteUse || Gf(qrv).IsService; }

// Asks whether to go on after validation found errors. A service or remote run has nobody to
// answer, so there the question becomes an exception. Without a Feedback object, Confirm asks
// instead.
bool TImport::ImportOtherRecords() {
  if (ServiceOrRemote()) throw std::runtime_error("Error in one or more records");
  const char* question = "Error in one or more records. Do you want to import other records?";
  return Feedback != nullptr ? Feedback->AskYesNo(question) : Confirm(question);
}

void TImport::Progress() {
  if (Feedback != nullptr) Feedback->SetProgress(curLine);
}

// Handles one entry of CSFList for the current row: splits it into target and source, gets the
// value by evaluating an expression or through the reader's callback, submits it to the session
// and registers it as a parser variable. With a refusal pointer, an exception from SubmitValue
// comes back as False plus its text; with null it propagates. Errors from the map entry, the
// expression or the callback propagate in both cases.
bool TImport::SubmitEntry(const std::string& entry, const TEntryRules& rules, int lineInGroup, bool grouped,
                          const TEntryValue& value, std::string& target, std::string& valueOut, int& rowNo,
                          std::string* refusal) {
  std::string left, right;
  // An entry that does not split is taken as a bare target with an empty source. The callback then
  // gets an empty right side, which suits a worksheet whose columns are named like the targets.
  if (!SplitMapEntry(entry, left, right)) {
    left = imp::Trim(entry);
    right.clear();
  }
  const char sep = rules.itemSeparator.empty() ? ',' : rules.itemSeparator[0];
  target = TGeneralFunctions::GetNthString(left, 1, sep);
  std::string typeLetter = "c";
  rowNo = 1;
  // A source that begins with '+' is an expression. The sign is cut off before evaluation, so
  // "+col_0" is evaluated as "col_0".
  const bool expression = !right.empty() && right[0] == '+';
  pFld fld = DbCall->Struct->GetField(target);
  if (fld != nullptr) {
    // A grid field takes the line's place within its group as its row, so the third line of a
    // group reports row 3. Other fields stay on row 1.
    rowNo = fld->AsGrid ? lineInGroup : 1;
    if (!fld->DataType.empty()) typeLetter = fld->DataType;
    // Takes the spelling of the structure in place of that of the map, for the submit, the trace
    // and the caller's report.
    if (rules.ownName) target = fld->FieldName;
  } else if (!expression) {
    const std::string message = target + " not found in structure";
    // An unknown target stops the run under strict rules, or where no user can see a message.
    // Otherwise the user is told and the entry is still submitted, which leaves the decision to
    // SubmitValue. A target filled by an expression skips this check.
    if (rules.strictTarget || ServiceOrRemote()) throw std::runtime_error(message);
    ShowMessageTo(Feedback, message);
  }
  if (!grouped) {
    const std::string item = TGeneralFunctions::GetNthString(left, 2, sep);
    // Without grouping, the row comes from the second item on the left side: "qty,2" with a comma
    // separator gives row 2, and a missing item gives row 1. An item that is not a number throws.
    rowNo = item.empty() ? 1 : ToInt(item);
  }
  std::string varName;
  if (expression) {
    TFennicEVAL& p = *DbCall->Parser;
    if (!p.Evaluate(right.substr(1))) throw std::runtime_error(p.ErrorMsg);
    valueOut = p.Value;
  } else {
    valueOut = value(target, right, varName);
  }
  TraceLine(rules.plainTrace ? target + "=" + valueOut
                         : target + "[row " + std::to_string(rowNo) + "]=" + valueOut);
  if (refusal == nullptr) {
    DbCall->SubmitValue(target, valueOut, "", 0, 0, 0);
  } else {
    try {
      DbCall->SubmitValue(target, valueOut, "", 0, 0, 0);
    } catch (const std::exception& e) {
      *refusal = e.what();
      // The readers use the refusal text itself as the mark that a transaction is to be dropped,
      // so it must not be empty. An exception without a message would otherwise be taken for no
      // refusal.
      if (refusal->empty()) *refusal = "The value was refused";
      return false;
    }
  }
  // Reached only after the value was accepted, so a refused value neither marks its field here nor
  // becomes a parser variable.
  if (DbCall->StoreData) DbCall->StoreData->NoAutoGen(target);
  // Registering the source column lets a later entry of the same row use it in an expression.
  // Order in CSFList therefore matters: "+col_2" sees this row's value only if an earlier entry
  // has read column 2. Expressions leave varName empty and register nothing.
  if (!varName.empty()) DbCall->Parser->RegisterVar(varName, typeLetter[0], valueOut);
  return true;
}

// Ends one transaction for all the readers: looks for a stored record by the primary field, runs
// the optional hook, then validates or saves. The hook runs after the lookup, so it sees the
// session with the stored record already loaded.
bool TImport::StoreTransaction(bool validate, const std::function<void()>& beforeStore) {
  statupd = false;
  if (!pField.empty()) FindAndLoad();
  // Copied before the save because Save may itself set statupd back to False.
  const bool updating = statupd;
  if (beforeStore) beforeStore();
  const bool stored = validate ? Validate() : Save();
  // A stored record that was found counts as updated, not as imported.
  if (stored && updating) {
    // Validate and Save count each success in sucLine, so an update is moved over from there. The
    // sum of sucLine and updLine stays the number of successes.
    --sucLine;
    ++updLine;
  }
  return stored;
}

// Turns the transaction into an update when a stored record has the same primary field value. The
// record's id is looked up, the record is loaded, and the file's values are submitted again on
// top, so fields absent from the file keep their stored content. With no such field or no match,
// the session stays as it was and statupd stays False.
void TImport::FindAndLoad() {
  TStoreData& store = *DbCall->StoreData;
  const int idx = store.GetFieldIndex(pField, 1);
  if (idx < 0) return;
  const TFieldRec& cell = *store.FieldList[static_cast<size_t>(idx)];
  const std::string value = cell.Value;
  const std::string type = imp::Lower(cell.DataType);
  // An empty date cannot be converted for the comparison, so the record is treated as new.
  if (value.empty() && type == "d") return;
  const std::string table = imp::Lower(cell.TableName);
  // The table and field names become part of the SQL text, where parameters cannot stand for them,
  // so both are checked as identifiers first. The value itself is bound.
  CheckSqlIdentifier(table, "table");
  CheckSqlIdentifier(pField, "field");
  TGeneralFunctions& g = Gf(qrv);
  // Releases QTemp on every way out, including the early return on no match and an exception from
  // the query or the load.
  struct TRelease {
    std::unique_ptr<TXDS>& q;
    ~TRelease() { ReleaseQuietly(q); }
  } release{QTemp};
  QTemp = DbCall->Dbm->GetXDS();
  // For table "cust" and field "code" this reads "Select custid from", the company prefix and
  // "cust where code=:v". The key column is the table name followed by "id".
  QTemp->SetSqlText("Select " + table + "id from " + store.CompanyName() + table + " where " + pField + "=:v");
  if (type == "d")
    QTemp->parambyname("v").SetAsDateTime(StrToDateTime(value, g.ShortDateFormat));
  else
    QTemp->parambyname("v").SetAsString(value);
  QTemp->open();
  if (QTemp->eof()) return;
  const double recid = QTemp->Fields()[0].AsFloat();
  // The file's cells are moved out before LoadData fills the store, and kept owns them until they
  // are submitted again. Loading first would mix them with the stored ones.
  std::vector<std::unique_ptr<TFieldRec>> kept = std::move(store.FieldList);
  store.FieldList.clear();
  store.ClearDataRows();
  DbCall->LoadData(recid);
  for (const auto& c : kept) {
    DbCall->SubmitValue(c->FieldName, c->Value, "", 0, 0, 0);
    // The parent row is put back by hand after each submit, because SubmitValue is not given it
    // here.
    DbCall->StoreData->SetParentRowNo(c->FieldName, c->RowNo, c->ParentRowNo);
  }
  statupd = true;
}

void TImport::ReadFromCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                          const std::string& primaryfield, const std::string& hline) {
  ReadFromCSV(TEvalLibrary::OpenToRead(Filename), transname, GroupField, primaryfield, hline);
}

// Imports a delimited file: optional validation pass, then a second pass that submits each line
// and saves at each group change, or after each line when GroupField is empty. With fromADX set
// there is no validation pass and no report file; results go to pktslist and reportstr instead.
void TImport::ReadFromCSV(const TDataFile& file, const std::string& transname, const std::string& GroupField,
                          const std::string& primaryfield, const std::string& hline) {
  TGeneralFunctions& g = Gf(qrv);
  // Read once: the validation pass and the import see the same lines.
  const TStrings lines = imp::ReadTextLines(file);
  if (!fromADX) {
    if (ValidateBeforeImpFlag) {
      ValidateFromCSV(lines, transname, GroupField, primaryfield, hline);
      if (Feedback != nullptr) Feedback->SetProgress(1);
    }
    // The count was left by the validation pass. It must be read before the counters are cleared
    // for the import just below.
    if (errLine > 0) {
      if (!ImportOtherRecords()) {
        ErrinRec = true;
        return;
      }
    }
  }
  curLine = sucLine = errLine = updLine = curind = 0;
  nowstrID.clear();
  std::string skipMarker;
  TraceLine("Importing");
  fTransType = transname;
  InitDbCall();
  FromCsv = true;
  // Closes the report on every exit, exceptions included. FinishReport has already closed it in a
  // normal run, and closing again does nothing.
  struct TClose {
    TImport& self;
    ~TClose() {
      if (!self.fromADX) self.CloseReportFile();
    }
  } closer{*this};
  // Emptying the table has to wait for InitDbCall, since the table name comes from the session's
  // store.
  if (InitTable) {
    const std::string table = DbCall->StoreData->PrimaryTableName();
    CheckSqlIdentifier(table, "table");
    qrv->ExecSQL("delete from " + table, "", "", false);
  }
  int lineInGroup = 1;
  bool headingSeen = false;
  if (!fromADX) OpenReportFile();
  imp::TGroupBreak groups;
  pField = primaryfield;
  FileType = texttype ? "excel" : "";
  int skipped = 0;
  LogImportDetails(transname, PrimaryId, TempXDS.get());
  size_t next = 0;
  // This header line is dropped before the loop, so it is not part of curLine.
  if (chkhdrrow && next < lines.size()) ++next;
  if (Feedback != nullptr) Feedback->SetLabel("Please wait, Importing data....");

  // The file's own separator also divides the items on the left side of a map entry.
  const TEntryRules rules{seperator, true, false, false};
  // The source of an entry is a column reference, which MapColumnNo turns into a number. The same
  // number names the variable, so column 3 is known to later expressions as "col_3".
  const TEntryValue column = [this](const std::string&, const std::string& right, std::string& varName) {
    const int n = MapColumnNo(right);
    varName = "col_" + std::to_string(n);
    return LineColumn(n);
  };
  // Ends the current transaction; True when reading is to stop.
  auto flush = [&](bool stopRule) {
    // A transaction with a refused value is discarded rather than saved. It was counted and
    // reported at the refusal, so nothing is added here, and the mark is cleared for the next one.
    if (!skipMarker.empty()) {
      skipMarker.clear();
      DbCall->Clear();
      return false;
    }
    const bool saved = StoreTransaction(false);
    // A failed save ends the reading only if validation was switched on, debugging is active and
    // fromADX is off. In other runs the import goes on with the next transaction.
    return stopRule && !fromADX && !saved && g.DoDebug->Active() && ValidateBeforeImpFlag;
  };
  bool stopped = false;
  for (; next < lines.size(); ++next) {
    Progress();
    OneLine = lines[next];
    if (showmsg) showmsg("Importing line " + std::to_string(curLine));
    if (Blank(OneLine)) continue;
    TraceLine(OneLine);
    // Drops the first line that is not blank, without counting it. This comes on top of chkhdrrow:
    // with both set, two lines are left out.
    if (hline == "hline" && !headingSeen) {
      headingSeen = true;
      continue;
    }
    if (!chkhdrrow) {
      ++skipped;
      if (skipped <= SkipLines) {
        // The first skipped line is the heading of pktslist, so it gets the title of the status
        // column that later results are appended under.
        if (skipped == 1 && !pktslist.empty()) pktslist[static_cast<size_t>(curind)] += seperator + "Status";
        // Skipped lines do count in curLine, which keeps curLine - 1 equal to the place in
        // pktslist. With SkipLines 1, curind is 1 after the skip and so already names the first
        // data line.
        ++curLine;
        curind = skipped;
        continue;
      }
    }
    ++curLine;
    if (Feedback != nullptr) Feedback->SetStatus("Record No " + std::to_string(curLine) + " is Being Imported...!");
    const std::string value = GroupField.empty() ? std::string() : GetFieldValueFromLine(GroupField);
    if (groups.NewGroup(value)) {
      // The change shows only when the first line of the next group has been read. The finished
      // group must be stored before this line's values are submitted, and before curind moves on,
      // because Save reports under the old curind.
      const bool stop = flush(true);
      lineInGroup = 1;
      curind = curLine - 1;
      if (stop) {
        stopped = true;
        break;
      }
    }
    for (const std::string& entry : CSFList) {
      std::string target, val, refusal;
      int rowNo = 1;
      if (!SubmitEntry(entry, rules, lineInGroup, !GroupField.empty(), column, target, val, rowNo, &refusal)) {
        ++errLine;
        // Only the rest of this line's entries is left out. Later lines of the group are still
        // submitted, but the mark makes flush discard the whole group.
        skipMarker = refusal;
        // A group is named by its first line, where the group change left curind.
        if (GroupField.empty()) curind = curLine - 1;
        WriteFieldErrorReport(target, val, refusal, rowNo, curind);
        break;
      }
    }
    if (GroupField.empty()) {
      curind = curLine - 1;
      if (flush(true)) {
        stopped = true;
        break;
      }
    }
    ++lineInGroup;
  }
  // No further line announces the end of the last group, so it is stored here. A file without data
  // rows stores nothing.
  if (!stopped && !GroupField.empty() && groups.AnyRow()) flush(false);
  if (fromADX) {
    MakeReportStr();
  } else {
    FinishReport(TSummaryKind::CsvFile);
    UpdateImportDataDetails();
  }
}

// Runs the same lines through the session with Validate in place of Save. It leaves its result in
// errLine, which ReadFromCSV reads to decide whether to import. Skipped lines are not counted in
// curLine here, unlike in the import.
void TImport::ValidateFromCSV(const TStrings& lines, const std::string& transname,
                              const std::string& GroupField, const std::string& primaryfield, const std::string& hline) {
  TGeneralFunctions& g = Gf(qrv);
  curLine = sucLine = errLine = updLine = 0;
  std::string skipMarker;
  TraceLine("Validating data");
  fTransType = transname;
  InitDbCall();
  struct TClose {
    TImport& self;
    ~TClose() { self.CloseReportFile(); }
  } closer{*this};
  int lineInGroup = 1;
  bool headingSeen = false;
  OpenReportFile();
  imp::TGroupBreak groups;
  pField = primaryfield;
  FileType = texttype ? "excel" : "";
  int skipped = 0;
  if (Feedback != nullptr) Feedback->SetLabel("Please wait, Validating data....");
  const TEntryRules rules{seperator, false, false, false};
  const TEntryValue column = [this](const std::string&, const std::string& right, std::string& varName) {
    const int n = MapColumnNo(right);
    varName = "col_" + std::to_string(n);
    return LineColumn(n);
  };
  // A grouped transaction is validated even after a refused value; a single line is not.
  auto flush = [&](bool grouped) {
    // For a single line with a refused value, the error is already in errLine, so the session is
    // only cleared.
    if (!grouped && !skipMarker.empty()) {
      skipMarker.clear();
      DbCall->Clear();
      return false;
    }
    skipMarker.clear();
    return !StoreTransaction(true) && g.DoDebug->Active();
  };
  bool stopped = false;
  // The header line that the import drops is no record to validate either: as data it would
  // fail its fields, and the import would never run.
  for (size_t i = chkhdrrow && !lines.empty() ? 1 : 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    Progress();
    OneLine = line;
    if (Blank(OneLine)) continue;
    TraceLine(OneLine);
    if (hline == "hline" && !headingSeen) {
      headingSeen = true;
      continue;
    }
    if (!chkhdrrow) {
      ++skipped;
      if (skipped <= SkipLines) continue;
    }
    ++curLine;
    const std::string value = GroupField.empty() ? std::string() : GetFieldValueFromLine(GroupField);
    grpField = value;
    if (groups.NewGroup(value)) {
      const bool stop = flush(true);
      lineInGroup = 1;
      curind = curLine - 1;
      if (stop) {
        stopped = true;
        break;
      }
    }
    for (const std::string& entry : CSFList) {
      std::string target, val, refusal;
      int rowNo = 1;
      if (!SubmitEntry(entry, rules, lineInGroup, !GroupField.empty(), column, target, val, rowNo, &refusal)) {
        ++errLine;
        skipMarker = refusal;
        break;
      }
    }
    if (GroupField.empty()) {
      curind = curLine - 1;
      if (flush(false)) {
        stopped = true;
        break;
      }
    }
    ++lineInGroup;
  }
  if (!stopped && !GroupField.empty() && groups.AnyRow()) flush(true);
  FinishReport(TSummaryKind::Validation);
}

// Imports a worksheet row by row, with the same grouping as the file reader. No refusal pointer is
// passed to SubmitEntry, so a refused value ends the import with an exception, while a refused
// save is only counted and reported.
void TImport::ReadFromExcel(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                            const std::string& primaryfield, const std::string& hline, TWorksheetQuery& adoqry) {
  if (ValidateBeforeImpFlag) {
    ValidateFromExcel(Filename, transname, GroupField, primaryfield, hline, adoqry);
    if (Feedback != nullptr) Feedback->SetProgress(1);
  }
  if (errLine > 0 && !ImportOtherRecords()) return;
  curLine = sucLine = errLine = updLine = curind = 0;
  nowstrID.clear();
  TraceLine("Importing");
  fTransType = transname;
  InitDbCall();
  struct TClose {
    TImport& self;
    ~TClose() { self.CloseReportFile(); }
  } closer{*this};
  OpenReportFile();
  pField = primaryfield;
  FileType = "excel";
  LogImportDetails(transname, PrimaryId, TempXDS.get());
  const TEntryRules rules{",", false, false, false};
  const TEntryValue cell = [this, &adoqry](const std::string& target, const std::string& right, std::string& varName) {
    // With MapInFile the target name is also the name of the worksheet column; otherwise the right
    // side of the entry names it.
    const std::string column = MapInFile ? target : right;
    std::string v = PlainSpaces(adoqry.FieldByName(column));
    varName = SheetVariable(adoqry, column);
    return v;
  };
  auto column = [&adoqry](const std::string& name) { return adoqry.FieldByName(name); };
  auto flush = [&] {
    // curLine counts transactions here, not rows: six rows in two groups give 2. It must rise
    // before the store, because Save reports its errors under this number.
    ++curLine;
    StoreTransaction(false);
  };
  int lineInGroup = 1;
  imp::TGroupBreak groups;
  for (adoqry.First(); !adoqry.Eof(); adoqry.Next()) {
    Progress();
    const std::string value = GroupField.empty() ? std::string() : GetFieldValueFromDataSet(GroupField, column);
    if (groups.NewGroup(value)) {
      flush();
      lineInGroup = 1;
      // After the flush curLine is the number of finished transactions, which is also the place
      // from 0 of the one now starting.
      curind = curLine;
    }
    for (const std::string& entry : CSFList) {
      std::string target, val;
      int rowNo = 1;
      SubmitEntry(entry, rules, lineInGroup, !GroupField.empty(), cell, target, val, rowNo, nullptr);
    }
    if (GroupField.empty()) {
      curind = curLine;
      flush();
    }
    ++lineInGroup;
  }
  // Stores the last group, which no change of value has ended.
  if (!GroupField.empty() && groups.AnyRow()) flush();
  FinishReport(TSummaryKind::Transactions);
  UpdateImportDataDetails();
}

// Validates the worksheet with the reader's own loop but counts rows in curLine, where the import
// counts transactions. The caller reads errLine afterwards.
void TImport::ValidateFromExcel(const std::string&, const std::string& transname, const std::string& GroupField,
                                const std::string& primaryfield, const std::string&, TWorksheetQuery& adoqry) {
  TGeneralFunctions& g = Gf(qrv);
  curLine = sucLine = errLine = updLine = 0;
  TraceLine("Validating data");
  fTransType = transname;
  InitDbCall();
  struct TClose {
    TImport& self;
    ~TClose() { self.CloseReportFile(); }
  } closer{*this};
  try {
    OpenReportFile();
  } catch (const std::exception& e) {
    TraceLine(std::string("Error in file access ") + e.what());
    throw;
  }
  pField = primaryfield;
  FileType = "excel";
  if (Feedback != nullptr) Feedback->SetLabel("Please wait, Validating data....");
  const TEntryRules rules{",", false, false, false};
  const TEntryValue cell = [this, &adoqry](const std::string& target, const std::string& right, std::string& varName) {
    const std::string column = MapInFile ? target : right;
    std::string v = adoqry.FieldByName(column);
    varName = SheetVariable(adoqry, column);
    return v;
  };
  auto column = [&adoqry](const std::string& name) { return adoqry.FieldByName(name); };
  // True stops the reading: a failed validation does so only while debugging is active. Otherwise
  // all groups are checked, so one run can report several errors.
  auto flush = [&] { return !StoreTransaction(true) && g.DoDebug->Active(); };
  int lineInGroup = 1;
  imp::TGroupBreak groups;
  bool stopped = false;
  for (adoqry.First(); !adoqry.Eof(); adoqry.Next()) {
    Progress();
    ++curLine;
    const std::string value = GroupField.empty() ? std::string() : GetFieldValueFromDataSet(GroupField, column);
    if (groups.NewGroup(value)) {
      const bool stop = flush();
      lineInGroup = 1;
      if (stop) {
        stopped = true;
        break;
      }
    }
    for (const std::string& entry : CSFList) {
      std::string target, val;
      int rowNo = 1;
      SubmitEntry(entry, rules, lineInGroup, !GroupField.empty(), cell, target, val, rowNo, nullptr);
    }
    if (GroupField.empty() && flush()) {
      stopped = true;
      break;
    }
    ++lineInGroup;
  }
  if (!stopped && !GroupField.empty() && groups.AnyRow()) flush();
  FinishReport(TSummaryKind::Validation);
}

}  // namespace qrv
