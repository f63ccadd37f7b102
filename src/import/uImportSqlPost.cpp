// The readers whose rows come from the database or the caller: the SQL post (with the removal
// of records whose source rows are gone), the report-view rows and the one-row post.
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "import/uImport.h"
#include "import/uImportText.h"
#include "platform/uFileLimits.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

TGeneralFunctions& Gf(TZnProvider* p) { return *p->dbm->gf; }

int IndexOfName(const TStrings& names, const std::string& name) {
  const std::string want = imp::Lower(name);
  for (size_t i = 0; i < names.size(); ++i)
    if (imp::Lower(names[i]) == want) return static_cast<int>(i);
  return -1;
}

}  // namespace

void TImport::SetTransType(const std::string& Value) {
  if (Value.empty() || Value == fTransType) return;
  fTransType = Value;
  InitDbCall();
}

std::unordered_set<std::string> TImport::ResultKeys() {
  std::unordered_set<std::string> keys;
  TClientDataSet* result = TempXDS ? TempXDS->CDS() : nullptr;
  if (result == nullptr || !result->Active()) return keys;
  TXField* column = result->FindField(pField);
  if (column == nullptr) return keys;
  // Compared as a case-blind whole value, as a located row would be.
  for (result->First(); !result->Eof(); result->Next()) keys.insert(LowerCase(column->AsString()));
  return keys;
}

void TImport::RemoveDeletedRows() {
  TGeneralFunctions& g = Gf(qrv);
  TStoreData* store = DbCall ? DbCall->StoreData.get() : nullptr;
  const double lastSaved = store != nullptr ? store->LastSavedRecordId : 0;
  std::unique_ptr<TXDS> q;
  bool failed = false;
  try {
    pFld fld = DbCall->Struct->GetField(pField);
    if (fld != nullptr) {
      const std::string field = fld->FieldName;
      const std::string table = imp::Lower(fld->Tablename);
      CheckSqlIdentifier(table, "table");
      CheckSqlIdentifier(field, "field");
      q = DbCall->Dbm->GetXDS();
      q->Setbuffered(true);
      q->CDS()->SetCommandText("select " + table + "id as tid," + field + " as pval from " + table +
                               " where sourceid = :sourceid and mapname = :mapname");
      q->CDS()->ParamByName("sourceid").SetAsFloat(PrimaryId);
      q->CDS()->ParamByName("mapname").SetAsString(SQLName);
      q->CDS()->Open();
      // The result's keys, read once when there is a record to look up.
      std::optional<std::unordered_set<std::string>> keys;
      for (q->CDS()->First(); !q->CDS()->Eof(); q->CDS()->Next()) {
        const double tid = q->CDS()->FieldByName("tid").AsFloat();
        const std::string pval = q->CDS()->FieldByName("pval").AsString();
        if (!keys) keys = ResultKeys();
        const bool found = keys->contains(LowerCase(pval));
        if (found && !CancelledTrans) continue;
        if (g.GenMapTrans && !g.IsService) qrv->InsertIntoTransCheck();
        DbCall->StoreData->SetRecid(tid);
        if (found)
          DbCall->CancelTransaction(tid, CancelRemarks);
        else
          DbCall->DeleteData(tid);
        DbCall->Clear();
      }
    }
  } catch (const std::exception& e) {
    LogLine(std::string("\\uImport\\RemoveDeletedRows - ") + e.what());
    failed = true;
  }
  ReleaseQuietly(q);
  if (DbCall && DbCall->StoreData) DbCall->StoreData->SetRecid(lastSaved);
  // A limit met within a delete's events fails what started the chain.
  if (failed) g.Work.PassLimit();
}

void TImport::ReadFromSqlResult(const TSqlResultPost& r, TValidate* mainValidate) {
  AsUserDefinedTask = true;
  actSqlpost = true;
  MainValidate = mainValidate;
  PrimaryId = r.PrimaryId;
  SQLName = r.SQLName;
  breakonerror = r.BreakOnError;
  isScheduled = r.IsScheduled;
  CSFList.clear();
  ReadFromSqlResult(r.SQLText, r.Target, r.GroupField, r.PrimaryField, "");
}

void TImport::ReadFromSqlResult(const std::string& sqltext, const std::string& transname,
                                const std::string& GroupField, const std::string& primaryfield, const std::string&) {
  TGeneralFunctions& g = Gf(qrv);
  // A post that a save, post, script or evaluation of this session started is nested in it.
  TWorkFrame frame(g.Work, TWorkKind::Post, transname, &fTransType);
  const bool hadTransaction = qrv->dbm->InTransaction();
  std::string kept;
  TraceLine("Importing");
  taskname = "sqlpost";
  fTransType = transname;
  InitDbCall();
  try {
    if (isScheduled) {
      // The running log's folder is made too: a scheduled post never fails for want of it.
      ReportFile = g.StartPath + "ZneLog/autolog.txt";
      OpenReportFile(true, true);
      WriteReportLine("");
      WriteReportLine("");
      WriteReportLine(DateTimeToStr(g.Now(), g.ShortDateFormat));
      WriteReportLine("Executing the action " + schActName + " from scheduler");
      WriteReportLine(std::string(56, '='));
    } else {
      // Named after the form: a name that would leave the start folder is refused.
      ReportFile = SafeJoinInside(g.StartPath, transname + "post_" + g.d_sessionid + ".txt");
      OpenReportFile(false, true);
    }
    pField = primaryfield;
    FileType = "excel";
    TempXDS = DbCall->Dbm->GetXDS();
    TempXDS->Setbuffered(true);
    TempXDS->CDS()->SetCommandText(sqltext);
    // The result is held whole while its rows are posted: it is read row by row up to the view's
    // row limit, and a longer one is refused before anything is posted or removed (a cut result
    // would make the records of the rows past it look deleted).
    const std::uint64_t maxRows = LocalViewLimits(g.LocalProps).MaxRows;
    TempXDS->MaxRows = maxRows;
    const auto refuseLonger = [&] {
      if (TempXDS->MoreRows())
        throw EFileLimit("The SQL post to " + transname + " reads more rows than the limit maxviewrows = " +
                         std::to_string(maxRows));
    };
    if (AsUserDefinedTask && MainValidate != nullptr) {
      MainValidate->DynamicSQL = TempXDS->CDS()->CommandText();
      MainValidate->QueryOpen(TempXDS.get(), 1);
      refuseLonger();
      // A statement run without reading its rows (one not beginning with "select") leaves no
      // result, and against none every record of the post would look deleted.
      if (!TempXDS->Active())
        throw std::runtime_error("The SQL post to " + transname +
                                 " read no rows: its statement was run, not read as a query");
      TStoreData* source = MainValidate->StoreData();
      if (source != nullptr && source->CancelledTrans) {
        CancelledTrans = true;
        CancelRemarks = source->CancelRemarks;
      }
      if (PrimaryId > 0 && !SQLName.empty()) RemoveDeletedRows();
      if (source != nullptr && (source->Deleted || source->CancelledTrans)) {
        ReleaseQuietly(TempXDS);
        CloseReportFile();
        return;
      }
    } else {
      TempXDS->CDS()->Open();
      refuseLonger();
    }
    LogImportDetails(transname, PrimaryId, TempXDS.get());
    TClientDataSet& rows = *TempXDS->CDS();
    if (!rows.IsEmpty()) {
      if (AsUserDefinedTask && DOSQLMapFields) {
        CSFList.clear();
        for (const TDbColumn& c : rows.FieldDefs()) CSFList.push_back(c.name + "=" + c.name);
        WriteReportLine("");
        WriteReportLine("Executing from SQLPost.");
        WriteReportLine(std::string(25, '='));
      }
      rows.First();
    } else {
      TraceLine("SQL defined in SQLPost function not fetched any record for posting");
    }
    const TEntryRules rules{",", false, true, false};
    const TEntryValue column = [&rows](const std::string&, const std::string& right, std::string& varName) {
      varName = right;
      return rows.FieldByName(right).AsString();
    };
    const bool link = AsUserDefinedTask && PrimaryId > 0 && !SQLName.empty();
    // Ends the current transaction; True when reading is to stop.
    auto flush = [&] {
      Progress();
      const bool saved = StoreTransaction(false, [&] {
        if (link) {
          DbCall->StoreData->SourceId = PrimaryId;
          DbCall->StoreData->MapName = SQLName;
        }
        Progress();
      });
      Progress();
      return !saved && (g.DoDebug->Active() || isScheduled) && breakonerror;
    };
    int lineInGroup = 1;
    imp::TGroupBreak groups;
    bool stopped = false;
    for (; !rows.IsEmpty() && !rows.Eof(); rows.Next()) {
      ++curLine;
      Progress();
      TraceLine("Reading row - " + std::to_string(rows.RecNo()));
      TraceLine("Reading GroupField - ");
      std::string value;
      if (!GroupField.empty()) {
        value = rows.FieldByName(GroupField).AsString();
        TraceLine("Groupfield = " + value);
      }
      sqlpostkeyfld = !pField.empty() ? pField : GroupField;
      if (groups.NewGroup(value)) {
        const bool stop = flush();
        lineInGroup = 1;
        curind = curLine - 1;
        if (stop) {
          stopped = true;
          break;
        }
      }
      for (const std::string& entry : CSFList) {
        std::string target, val;
        int rowNo = 1;
        SubmitEntry(entry, rules, lineInGroup, !GroupField.empty(), column, target, val, rowNo, nullptr);
      }
      if (GroupField.empty()) {
        curind = curLine - 1;
        if (flush()) {
          stopped = true;
          break;
        }
      }
      ++lineInGroup;
    }
    if (!stopped && !GroupField.empty() && groups.AnyRow()) flush();
    ReleaseQuietly(TempXDS);
    FinishReport(TSummaryKind::SqlResult, {}, isScheduled);
    CloseReportFile();
  } catch (const std::exception& e) {
    kept = e.what();
    if (kept.empty()) kept = "The SQL post failed";
    LogLine("\\uImport\\ReadFromSqlResult - " + kept);
    CloseReportFile();
    ReleaseQuietly(TempXDS);
    g.Work.PassLimit();
  }
  if (!kept.empty() && AsUserDefinedTask && hadTransaction && !fromADX)
    throw std::runtime_error(DbCall && !DbCall->ErrorStr.empty() ? DbCall->ErrorStr : kept);
  frame.Done();
}

void TImport::ReadFromIviewRows(const std::string& transname, const std::string& groupfield,
                                const std::string& primaryfield, const std::string& mapstring) {
  TGeneralFunctions& g = Gf(qrv);
  TWorkFrame frame(g.Work, TWorkKind::Post, transname, &fTransType);
  try {
    TraceLine("Importing");
    fTransType = transname;
    InitDbCall();
    ReportFile = SafeJoinInside(g.StartPath, transname + "post.txt");
    OpenReportFile(false, true);
    pField = primaryfield;
    FileType = "excel";
    GetMapList(mapstring);
    if (CSFList.empty()) throw std::runtime_error("Source/Target mapping not defined");

    TStrings names, values;
    const TEntryRules rules{",", false, true, false};
    const TEntryValue column = [&names, &values](const std::string&, const std::string& right, std::string& varName) {
      const int i = IndexOfName(names, right);
      if (i < 0 || static_cast<size_t>(i) >= values.size())
        throw std::runtime_error("'" + right + "' not found in structure");
      varName = right;
      return values[static_cast<size_t>(i)];
    };
    // Ends the current transaction; True when reading is to stop.
    auto flush = [&](bool groupChange) {
      Progress();
      const bool saved = StoreTransaction(false, [&] {
        if (AsUserDefinedTask && PrimaryId > 0 && (groupChange || !SQLName.empty())) {
          DbCall->StoreData->SourceId = PrimaryId;
          if (!groupChange) DbCall->StoreData->MapName = SQLName;
        }
        Progress();
      });
      Progress();
      return !saved && g.DoDebug->Active();
    };
    int k = 1, lineInGroup = 1;
    imp::TGroupBreak groups;
    bool stopped = false;
    if (GetIViewRow) GetIViewRow(k, names, values);
    while (!names.empty()) {
      ++curLine;
      Progress();
      TraceLine("Reading row - " + std::to_string(k));
      TraceLine("Reading GroupField - ");
      std::string value;
      if (!groupfield.empty()) {
        const int i = IndexOfName(names, groupfield);
        value = i >= 0 && static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)] : std::string();
        TraceLine("Groupfield = " + value);
      }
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
        std::string target, val;
        int rowNo = 1;
        SubmitEntry(entry, rules, lineInGroup, !groupfield.empty(), column, target, val, rowNo, nullptr);
      }
      if (groupfield.empty()) {
        curind = curLine - 1;
        if (flush(false)) {
          stopped = true;
          break;
        }
      }
      ++lineInGroup;
      ++k;
      names.clear();
      values.clear();
      GetIViewRow(k, names, values);
    }
    if (!stopped && !groupfield.empty() && groups.AnyRow()) flush(false);
    FinishReport(TSummaryKind::IView, {"", "Executing PostFromIView.", std::string(24, '=')}, isScheduled);
    CloseReportFile();
  } catch (const std::exception& e) {
    const std::string message = e.what();
    LogLine("\\uImport\\ReadFromIviewRows - " + message);
    CloseReportFile();
    g.Work.PassLimit();
    if (!g.IsService && Feedback != nullptr) Feedback->ShowMessage(message);
  }
  frame.Done();
}

std::string TImport::PostRowDataFromIview(const std::string& primaryfield) {
  TWorkFrame frame(Gf(qrv).Work, TWorkKind::Post, fTransType, &fTransType);
  std::string result;
  try {
    TraceLine("Posting");
    ++curLine;
    pField = primaryfield;
    const TEntryRules rules{",", false, true, true};
    TFennicEVAL* parser = MainParser;
    const TEntryValue variable = [parser](const std::string&, const std::string& right, std::string& varName) {
      varName = right;
      return parser != nullptr ? parser->GetVarValue(right) : std::string();
    };
    for (const std::string& entry : CSFList) {
      std::string target, val;
      int rowNo = 1;
      SubmitEntry(entry, rules, 1, true, variable, target, val, rowNo, nullptr);
    }
    StoreTransaction(false, [this] { Progress(); });
    result = DbCall->ErrorStr;
    Progress();
  } catch (const std::exception& e) {
    result = e.what();
    // A row that failed before its save leaves nothing for the next one.
    if (DbCall) DbCall->Clear();
    Gf(qrv).Work.PassLimit();
  }
  frame.Done();
  return result;
}

}  // namespace qrv
