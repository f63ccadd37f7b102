// TPrintDocs: the print-job queue. Each pending row of ZnPrinting either prints one form record
// with its print file or runs a named job (a row of znprintjobs) whose report view's SQL picks
// the records; the row's outcome is written back into the queue.

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "actions/uQueueClaim.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "mail/uDefinitionParams.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/uMSWord.h"
#include "print/uPrintDocs.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "session/uXmlDoc.h"
#include "store/uStoreData.h"
#include "store/uStoreDataAccess.h"
#include "store/uValidate.h"

namespace qrv {

using printdocs::TDbObj;

struct TPrintDocs::TBundleServices {
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::vector<std::unique_ptr<TStoreDataAccess>> access;
};

namespace {

std::string WithSeparator(const std::string& folder) {
  return folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
}

}  // namespace

// ---- The run --------------------------------------------------------------------------------------

bool TPrintDocs::BulkPrint() {
  if (!Qrv || !Qrv->dbm) throw std::logic_error("The print dispatcher needs its provider");
  TGeneralFunctions& g = *gf();
  printstructs = false;
  // A form-record row makes its bundle's evaluator and store current; the caller's come back
  // at the end, also when the run stops on an error.
  struct Restore {
    TPrintDocs& pd;
    TFennicEVAL* parser;
    TStoreData* store;
    ~Restore() {
      pd.printstructs = false;
      pd.parser = parser;
      pd.storedata = store;
    }
  } restore{*this, parser, storedata};
  Trace(" ");
  Trace("\\\\UPrintDocs\\BulkPrint procedure starts");
  Trace(" ");
  const std::string jobsFolder = g.StartPath + "PrintJobs";
  if (!DirectoryExists(jobsFolder)) {
    Trace("Creating directory -" + jobsFolder);
    // Made as the start folder's own, never through a link planted at its name; a failure
    // leaves it to the prints that need it to name.
    try {
      MakeDataFolder(jobsFolder, TDataPlaces::Folders({g.StartPath}));
    } catch (const EPathError& e) {
      Trace(e.what());
    }
  }
  CallFromIview = false;

  std::unique_ptr<TXDS> queue = Qrv->dbm->GetXDS();
  queue->Setbuffered(true);
  const std::string pending =
      "(" + g.SQLLower + "(status) = 'inprogress' or " + g.SQLLower + "(status) = 'inqueue')";
  const bool oneJob = ForZnService && !ForZnScript;
  TQueueSpec spec{"print", "ZnPrinting", {"transid", "recordid", "filename", "jobname", "jobid"},
                  oneJob ? pending + " and jobid = $1" : pending,
                  oneJob ? std::vector<TDbParam>{TDbParam::Text(ExJobId)} : std::vector<TDbParam>{}};
  // A row of a run that ended may be half printed: it is not printed again.
  spec.unfinished = pending;
  TQueueClaim claim(*Qrv->dbm, spec, [this](const std::string& line) { LogError("BulkPrint - ", line); });
  std::unique_ptr<TXDS> jobs = Qrv->dbm->GetXDS();
  jobs->Setbuffered(true);
  while (const std::optional<TClaimedRow> next = claim.Next()) {
    queueRowWhere_ = claim.RowCondition(*next, queueRowValues_);
    rid = next->values.size() > 1 ? next->values[1].value_or("") : std::string();
    if (!claim.Begin(*queue, "select * from ZnPrinting where " + pending, *next,
                     [&](const std::string& leftBy) { FailQueueRow(leftBy, false); }))
      continue;
    const bool formRecord =
        !queue->fieldbyname("transid").AsString().empty() && !queue->fieldbyname("recordid").AsString().empty();
    // A row whose form or job cannot be loaded (a damaged definition) fails alone.
    claim.Run(
        *next,
        [&] {
          if (formRecord)
            PrintQueueRow(*queue);
          else
            PrintNamedJobRow(*queue, *jobs);
        },
        [&](const std::string& message) {
          queueRowNullName_ = false;
          printstructs = false;
          FailQueueRow(message, formRecord);
        });
  }
  queue.reset();
  jobs.reset();
  printstructs = false;
  FreeDbObjs();
  if (bundleServices_) bundleServices_->access.clear();
  return true;
}

void TPrintDocs::PrintQueueRow(TXDS& queue) {
  rid = queue.fieldbyname("recordid").AsString();
  const std::string filename = queue.fieldbyname("filename").AsString();
  const bool reportDesigner = LowerCase(Trim(queue.fieldbyname("source").AsString())) == "f";
  // A Word output is named after the row's file name: without one every such row would print
  // into the one file "<folder>/<extension>".
  if ((queue.fieldbyname("filename").IsNull() && !reportDesigner) ||
      (filename.empty() && LowerCase(Trim(queue.fieldbyname("source").AsString())) == "a")) {
    FailQueueRow("No file name to print to", true);
    return;
  }
  if (!PlacesFit(queue, filename, true)) return;
  LoadQueueRecord(queue);
  const std::string transid = queue.fieldbyname("transid").AsString();
  PrintJobId = Jobid = queueRowKey_ = filename;
  queueRowNullName_ = queue.fieldbyname("filename").IsNull();
  std::string status = queue.fieldbyname("status").AsString();
  PrintJobException.clear();
  printstructs = true;
  status = "InProgress";
  SetPrintJobStatus(transid, status);
  BulkPrinting(std::string("select * from ZnPrinting where transid = :transid and recordid = :recordid and ") +
                   (queueRowNullName_ ? "filename is null" : "filename = :filename") + " and status = :status",
               queue.fieldbyname("printfilename").AsString(),
               {{"transid", transid, "c"}, {"recordid", rid, "n"}, {"filename", PrintJobId, "c"},
                {"status", status, "c"}});
  EndQueueRow(transid, true);
  queueRowNullName_ = false;
}

bool TPrintDocs::PlacesFit(TXDS& queue, const std::string& name, bool fireEvent) {
  if (!name.empty() && !IsBareFileName(name)) {
    FailQueueRow(name + " is not a file name inside the output folder", fireEvent);
    return false;
  }
  try {
    SetSaveToFolder(queue);
  } catch (const std::exception& e) {
    FailQueueRow(e.what(), fireEvent);
    return false;
  }
  return true;
}

void TPrintDocs::FailQueueRow(const std::string& reason, bool fireEvent) {
  TGeneralFunctions& g = *gf();
  const std::string status = "Error-" + Utf8Prefix(reason, 24);
  ErrMsg = status;
  LogError("BulkPrint - ", reason);
  try {
    std::unique_ptr<TXDS> ds = Qrv->dbm->GetXDS();
    ds->SetSqlText("update ZnPrinting set status = :status, enddatetime = :enddatetime where " + queueRowWhere_);
    ds->AssignParam(0, status, "c");
    ds->AssignParam(1, DateTimeToStr(g.Now(), g.ShortDateFormat), "d");
    for (std::size_t i = 0; i < queueRowValues_.size(); ++i)
      ds->AssignParam(static_cast<int>(i + 2), queueRowValues_[i], "c");
    RunStatusWrite(*ds);
  } catch (const std::exception& e) {
    LogError("UpdateStatusForPrintJob(overload with 3 params) - ", e.what());
    Trace(std::string("   ") + e.what());
  }
  if (fireEvent && OnAddExportJobsException) OnAddExportJobsException(rid, status);
  Trace("   " + status);
}

void TPrintDocs::PrintNamedJobRow(TXDS& queue, TXDS& jobs) {
  CallFromIview = true;
  printstructs = false;
  const std::string jobname = queue.fieldbyname("jobname").AsString();
  TGeneralFunctions& g = *gf();
  Trace("");
  Trace("");
  Trace("Print Job Name :" + jobname + "   " + DateTimeToStr(g.Now(), g.ShortDateFormat));
  Trace("");
  Trace("");
  const std::string params = queue.fieldbyname("paramsnamevalue").AsString();
  std::string status = queue.fieldbyname("status").AsString();
  PrintJobId = Jobid = queue.fieldbyname("jobid").AsString();
  PrintJobException.clear();
  jobs.close();
  jobs.SetSqlText("select * from znprintjobs where jobname = :jobname");
  jobs.AssignParam(0, jobname, "c");
  jobs.open();
  // A job that is not defined leaves its row as it is, for a later run.
  if (jobs.eof()) return;
  // Its Word outputs are named after the job id.
  if (Trim(Jobid).empty()) {
    FailQueueRow("No file name to print to", false);
    return;
  }
  if (!PlacesFit(queue, Jobid, false)) return;
  status = "InProgress";
  if (!Trim(params).empty()) LoadParamsfromNameValue(params);
  UpdateStatusForPrintJob(jobname, "InProgress");
  BulkPrintDoc(jobs.fieldbyname("iviewname").AsString(), jobs.fieldbyname("printfilename").AsString());
  EndQueueRow(jobname, false);
}

void TPrintDocs::EndQueueRow(const std::string& name, bool fireEvent) {
  TGeneralFunctions& g = *gf();
  if (PrintJobException.empty()) {
    UpdateStatusForPrintJob(name, "Completed", g.Now());
    return;
  }
  const std::string status = "Error-" + Utf8Prefix(PrintJobException, 24);
  ErrMsg = status;
  UpdateStatusForPrintJob(name, status, g.Now());
  if (fireEvent && OnAddExportJobsException) OnAddExportJobsException(rid, status);
  Trace("   " + status);
}

void TPrintDocs::SetSaveToFolder(TXDS& queue) {
  savetofile.clear();
  TXField* column = queue.findfield("filepath");
  if (!column) return;
  const std::string folder = AllowedPrintFolder(column->AsString());
  if (folder.empty()) return;
  // Made only inside the print places, each folder below its place reached without a link.
  MakeDataFolder(folder, PrintPlaces());
  savetofile = WithSeparator(folder);
}

std::string TPrintDocs::AllowedPrintFolder(const std::string& filepath) {
  const std::string given = Trim(filepath);
  if (given.empty()) return {};
  // The row names any folder; it must lie under the start folder or a folder the local
  // property printfolders lists.
  std::string folder = given;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.front() != '/') folder = gf()->StartPath + folder;
  if (!IsPathAtOrInsideAny(PrintPlaces().List(), folder))
    throw EPathError(given + " is outside the start folder and the folders of printfolders");
  return folder;
}

TDataPlaces TPrintDocs::PrintPlaces() {
  const TGeneralFunctions& g = *gf();
  return LocalPrintPlaces(g.LocalProps, g.StartPath);
}

// ---- Records of form-record rows ------------------------------------------------------------------

void TPrintDocs::LoadQueueRecord(TXDS& queue) {
  TDbObj* o = GetDbObj(Trim(queue.fieldbyname("transid").AsString()));
  o->sd->LoadTrans(queue.fieldbyname("recordid").AsFloat());
  o->parser->RegisterVar("recordid", 'n', Trim(queue.fieldbyname("recordid").AsString()));
  // The answer is not consulted: a record that fails its checks is printed all the same.
  o->val->FillAndValidate(false);
  parser = o->parser.get();
  storedata = o->sd.get();
}

TDbObj* TPrintDocs::GetDbObj(const std::string& formname) {
  for (const auto& o : DbObjs)
    if (o->name == formname) return Dbobj = o.get();
  if (!Qrv || !Qrv->dbm) throw std::logic_error("The print dispatcher needs its provider");
  if (!bundleServices_) bundleServices_ = std::make_shared<TBundleServices>();
  if (!bundleServices_->evalProvider) bundleServices_->evalProvider = std::make_unique<TDBEvalProvider>(Qrv->dbm);
  auto o = std::make_unique<TDbObj>();
  o->name = formname;
  o->sdef = std::make_unique<TStructDef>(Qrv, formname, "", "");
  o->sd = std::make_unique<TStoreData>(o->sdef.get(), formname, Qrv->dbm);
  o->val = std::make_unique<TValidate>(Qrv);
  o->parser = std::make_unique<TFennicEVAL>(bundleServices_->evalProvider.get(), Qrv->dbm);
  o->parser->WorkOnStoreData = true;
  auto access = std::make_unique<TStoreDataAccess>(o->sd.get());
  o->parser->SetStoreData(access.get());
  bundleServices_->access.push_back(std::move(access));
  RegisterStructVars(*o->sdef, *o->parser);
  TValidate& v = *o->val;
  v.sdef = o->sdef.get();
  v.SetParser(o->parser.get());  // lent: the bundle frees it
  v.SetStoreData(o->sd.get());
  BindEnterFieldProc(*o->sdef, v);
  DbObjs.push_back(std::move(o));
  return Dbobj = DbObjs.back().get();
}

// ---- Job parameters ---------------------------------------------------------------------------------

void TPrintDocs::LoadParamsfromNameValue(const std::string& text) {
  if (!parser) throw std::logic_error("The print dispatcher needs its evaluator");
  const FormatSettings& fs = gf()->ShortDateFormat;
  std::string rest = text + "~";
  for (std::size_t tilde; (tilde = rest.find('~')) != std::string::npos; rest.erase(0, tilde + 1)) {
    const std::string item = rest.substr(0, tilde);
    const std::size_t eq = item.find('=');
    const std::string name = eq == std::string::npos ? std::string() : item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    char type = 'd';
    try {
      StrToDate(value, fs);
    } catch (const std::exception& e) {
      LogError("LoadParamsfromNameValue - ", e.what());
      type = 'n';
      try {
        StrToFloat(value, fs);
      } catch (const std::exception& e2) {
        LogError("LoadParamsfromNameValue - ", e2.what());
        type = 'c';
      }
    }
    parser->RegisterVar(name, type, value);
  }
}

// ---- Status writes ----------------------------------------------------------------------------------

void TPrintDocs::RunStatusWrite(TXDS& ds) {
  if (gf()->RemoteLogin)
    ds.open();
  else
    ds.execsql();
}

void TPrintDocs::SetPrintJobStatus(const std::string& transid, const std::string& status) {
  try {
    std::unique_ptr<TXDS> ds = Qrv->dbm->GetXDS();
    ds->SetSqlText(
        std::string("update ZnPrinting set status = :status where transid = :transid and recordid = :recordid and ") +
        (queueRowNullName_ ? "filename is null and :fname = ''" : "filename = :fname"));
    ds->AssignParam(0, status, "c");
    ds->AssignParam(1, transid, "c");
    ds->AssignParam(2, rid, "c");
    ds->AssignParam(3, PrintJobId, "c");
    RunStatusWrite(*ds);
  } catch (const std::exception& e) {
    Trace(std::string("   ") + e.what());
  }
}

void TPrintDocs::UpdateStatusForPrintJob(const std::string& jobname, const std::string& status) {
  Trace("Update Znprinting table");
  try {
    std::unique_ptr<TXDS> ds = Qrv->dbm->GetXDS();
    ds->SetSqlText("update ZnPrinting set status = :status where jobname = :jobname and jobid = :jobid");
    ds->AssignParam(0, status, "c");
    ds->AssignParam(1, jobname, "c");
    ds->AssignParam(2, Jobid, "c");
    RunStatusWrite(*ds);
  } catch (const std::exception& e) {
    LogError("UpdateStatusForPrintJob - ", e.what());
    Trace(std::string("   ") + e.what());
  }
}

void TPrintDocs::UpdateStatusForPrintJob(const std::string& name, const std::string& status, double endtime) {
  PrintJobException.clear();
  try {
    TGeneralFunctions& g = *gf();
    std::unique_ptr<TXDS> ds = Qrv->dbm->GetXDS();
    // The dataset converts a date for its engine: the end time is handed over as the session
    // writes dates.
    const std::string end = DateTimeToStr(endtime, g.ShortDateFormat);
    if (printstructs) {
      ds->SetSqlText(std::string("update ZnPrinting set status = :status, enddatetime = :enddatetime  where transid = "
                                 ":transid and recordid = :recordid and ") +
                     (queueRowNullName_ && queueRowKey_.empty() ? "filename is null and :fname = ''"
                                                                : "filename = :fname"));
      ds->AssignParam(0, status, "c");
      ds->AssignParam(1, end, "d");
      ds->AssignParam(2, name, "c");
      ds->AssignParam(3, rid, "n");
      ds->AssignParam(4, queueRowKey_, "c");
    } else {
      ds->SetSqlText(
          "update ZnPrinting set status = :status, enddatetime = :enddatetime where jobname = :jobname and jobid = "
          ":jobid");
      ds->AssignParam(0, status, "c");
      ds->AssignParam(1, end, "d");
      ds->AssignParam(2, name, "c");
      ds->AssignParam(3, Jobid, "c");
    }
    Trace(ds->SqlText());
    if (g.RemoteLogin) {
      ds->open();
    } else {
      ds->execsql();
      Trace("Status updated as " + status);
    }
  } catch (const std::exception& e) {
    PrintJobException = e.what();
    LogError("UpdateStatusForPrintJob(overload with 3 params) - ", e.what());
    Trace(std::string("   ") + e.what());
  }
}

// ---- Print SQLs ---------------------------------------------------------------------------------------

void TPrintDocs::BulkPrintDoc(const std::string& iviewname, const std::string& printfilename) {
  Trace(" ");
  Trace("\\\\uPrintDocs\\BulkPrintDoc procedure starts. Printfilename =" + printfilename);
  XmlDocPtr view = Qrv->GetStructure("iviews", iviewname, "", "");
  for (XmlNode n = FirstElement(view->Root()); n; n = NextElement(n)) {
    if (Attr(n, "cat") != "sql" || LowerCase(ChildText(n, "a4")) != "reportsql") continue;
    BulkPrinting(SqlNodeText(n, "\r\n"), printfilename);
  }
  Trace(" ");
  Trace("BulkPrintDoc procedure ends");
}

void TPrintDocs::BulkPrinting(const std::string& sql, const std::string& printfilename,
                              const std::vector<TSqlValue>& values) {
  PrintJobException.clear();
  oldTransid.clear();
  Trace("\\UPrintdocs\\BulkPrinting procedure starts");
  TMSWord* const entryWord = pjmsword;
  std::unique_ptr<TXDS> ds;
  const bool isSelect = LowerCase(Trim(sql).substr(0, 6)) == "select";
  if (!isSelect) {
    PrintJobException = "Invalid select statement.";
  } else {
    try {
      Trace("Executing bulkprinting.");
      const auto started = std::chrono::steady_clock::now();
      if (!parser) throw std::logic_error("The print dispatcher needs its evaluator");
      ds = Qrv->dbm->GetXDS();
      ds->Setbuffered(true);
      ds->SetSqlText(ReplaceSQLVars(sql));
      const std::vector<std::string> names = ds->GetParamNames();
      for (std::size_t i = 0; i < names.size(); ++i) {
        const TSqlValue* given = nullptr;
        for (const TSqlValue& v : values)
          if (IEquals(v.Name, names[i])) given = &v;
        if (given) {
          ds->AssignParam(static_cast<int>(i), given->Value, given->Type);
        } else {
          const std::string value = parser->GetVarValue(names[i]);
          ds->AssignParam(static_cast<int>(i), value, parser->LastVarType);
        }
      }
      ds->open();
      if (ds->eof()) {
        PrintJobException = "No Records Found";
      } else {
        PJBlkPrinting = true;
        for (ds->first(); !ds->eof(); ds->next()) {
          const std::string source = LowerCase(Trim(ds->fieldbyname("source").AsString()));
          if (source == "a") {
            for (const TXField& f : ds->Fields()) {
              const std::string kind = TGeneralFunctions::GetDataType(f.DataType());
              const char letter = kind.empty() ? '\0' : LowerChar(kind[0]);
              if (letter == 'd' || letter == 'n' || letter == 'c') parser->RegisterVar(f.FieldName(), letter, f.AsString());
            }
            GetBulkPrint(printfilename);
            pjmsword->DoBulkPrint();
            PrintJobException = pjmsword->PrintJobException;
            if (printstructs) break;
          } else if (source == "f") {
            PrintFastReportRow(*ds, printfilename);
          }
        }
      }
      ds.reset();
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
      Trace("Time elapsed = " + std::to_string(ms));
    } catch (const std::exception& e) {
      PrintJobException = e.what();
    }
  }
  ds.reset();
  PJBlkPrinting = false;
  pjmsword = entryWord;
  if (!PrintJobException.empty()) {
    LogError("BulkPrinting (overload with 2 params) - ", PrintJobException);
    Trace("   " + PrintJobException);
  }
  if (isSelect) Trace("Bulkprinting procedure ends. Printfile Name = " + printfilename);
}

// ---- Variable markers -----------------------------------------------------------------------------------

std::string TPrintDocs::ReplaceSQLVars(const std::string& sql) {
  if (sql.empty()) return sql;
  TSqlMarkerFill fill = ListMarkerFill();
  fill.valueOf = [this](const std::string& name) { return parser->GetVarValue(name); };
  return FillVariableMarkers(sql, *parser, fill);
}

std::string TPrintDocs::ReplaceListParams(const std::string& sql) {
  return FillVariableMarkers(sql, *parser, ListMarkerFill());
}

TSqlMarkerFill TPrintDocs::ListMarkerFill() {
  if (!parser) throw std::logic_error("The print dispatcher needs its evaluator");
  TSqlMarkerFill fill;
  fill.listReach = 20001;
  fill.trace = [this](const std::string& line) { Trace(line); };
  fill.listOf = [this](const std::string& name) {
    return "(" + SqlListLiteral(Qrv->dbm->DbType(), parser->GetVarValue(name)) + ")";
  };
  return fill;
}

// ---- Report-designer rows ------------------------------------------------------------------------------

void TPrintDocs::PrintFastReportRow(TXDS& row, const std::string& printfilename) {
  double recid = 0;
  try {
    Transid = row.fieldbyname("transid").AsString();
    recid = row.fieldbyname("recordid").AsFloat();
    const std::string filename = row.fieldbyname("filename").AsString();
    const std::string filepath = row.fieldbyname("filepath").AsString();
    // Every row the pass prints passes the claimed row's folder check before anything is made.
    AllowedPrintFolder(filepath);
    std::string savepath = filepath;
    if (LowerCase(Trim(ExtractFileExt(printfilename))) == ".pdf" && savepath.empty())
      savepath = gf()->StartPath + "PDF";
    if (!filename.empty() && !IsBareFileName(filename))
      throw std::runtime_error(filename + " is not a file name inside the output folder");
    // A row without a name of its own is named after its (first) print form.
    const std::string name = filename.empty() ? Trim(TGeneralFunctions::GetNthString(printfilename, 1)) : filename;
    const std::string files = FastReportPrint(recid, printfilename, name, filepath);
    PrintJobId = files;
    const std::string lower = gf()->SQLLower;
    UpdatePrintJobFile(savepath, files,
                       lower + "(transid) = :ctransid and recordid = :crecordid and " + lower +
                           "(printfilename) = :cprintfile and " + lower + "(status) = :cstatus",
                       {{"ctransid", LowerCase(Transid), "c"},
                        {"crecordid", FloatToStr(recid, gf()->ShortDateFormat), "n"},
                        {"cprintfile", LowerCase(printfilename), "c"},
                        {"cstatus", "inprogress", "c"}},
                       filepath, filename);
    // The row keeps its own file name; an empty one became the produced list.
    if (printstructs && filename.empty()) queueRowKey_ = files;
  } catch (const std::exception& e) {
    PrintJobException = e.what();
    if (OnAddExportJobsException) OnAddExportJobsException(FloatToStr(recid, gf()->ShortDateFormat), e.what());
  }
}

void TPrintDocs::UpdatePrintJobFile(const std::string& savepath, const std::string& files,
                                    const std::string& condition, const std::vector<TSqlValue>& conditionValues,
                                    const std::string& filepath, const std::string& filename) {
  if (!filepath.empty() && !filename.empty()) return;
  std::string set;
  std::vector<TSqlValue> values;
  if (filepath.empty()) {
    set = "filepath = :filepath";
    values.push_back({"filepath", savepath, "c"});
  }
  if (filename.empty()) {
    set += std::string(set.empty() ? "" : ", ") + "filename = :filename";
    values.push_back({"filename", files, "c"});
  }
  values.insert(values.end(), conditionValues.begin(), conditionValues.end());
  std::unique_ptr<TXDS> ds = Qrv->dbm->GetXDS();
  ds->SetSqlText("update ZnPrinting set " + set + " where " + condition);
  for (std::size_t i = 0; i < values.size(); ++i) ds->AssignParam(static_cast<int>(i), values[i].Value, values[i].Type);
  ds->execsql();
}

}  // namespace qrv
