// Print definitions: a named definition (a ZnPrintDef row, evaluator variables named like its
// columns, or both) prints one form record, the records of an SQL's rows or a report view's
// rows through the report designer, or writes a report view as HTML.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "mail/uDefinitionParams.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/uPrintDocs.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

namespace {

// The definition's values in the order they are collected and registered. A script names the
// view ZnPrintIviewName, the key the run reads; ZnPrintVIewName is taken as its synonym.
const char* const kDefKeys[] = {"ZnPrintWhat",      "ZnPrintTransid", "ZnPrintFilterString", "ZnPrintFormNames",
                                "ZnPrintIVIewName", "ZnPrintParams",  "ZnPrintSQLText",      "ZnPrintSaveTo"};

// Only the values that steer the run are compared lower-cased; filters, SQL text and
// parameters keep their case.
bool IsSteeringKey(const std::string& key) {
  // The match ignores case, so both spellings, ZnPrintIVIewName and ZnPrintIviewName, count as the
  // same steering key.
  return IEquals(key, "ZnPrintWhat") || IEquals(key, "ZnPrintTransid") || IEquals(key, "ZnPrintIviewName");
}

// Picks the bundle's own evaluator when it has one and otherwise falls back to its validator's, so
// one of the two must be set.
TFennicEVAL& BundleParser(const printdocs::TDbObj& o) { return o.parser ? *o.parser : *o.val->Parser; }

// Items joined by ","; one holding a blank, a comma or a double quote is enclosed in double
// quotes with its double quotes doubled.
std::string CommaText(const std::vector<std::string>& items) {
  // For example, the items a.pdf and my file.pdf become a.pdf,"my file.pdf".
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ",";
    if (item.find_first_of(" ,\"") == std::string::npos) {
      out += item;
      continue;
    }
    out += "\"";
    for (char c : item) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += "\"";
  }
  return out;
}

}  // namespace

// Runs one definition from start to end: it opens the log row, collects the values, prints, then
// writes the status and returns the files made as comma text. FromZnPrint is set only for the run;
// while it is on, CreateFastReport adds each output to FileNames.
std::string TPrintDocs::ZnPrint(const std::string& ZnPrintDefName) {
  Trace("Executing ZnPrint...");
  std::string result, error;
  b_Failed = false;
  FromZnPrint = true;
  checkForZnPrintTables();
  FileNames = std::make_unique<std::vector<std::string>>();
  // Two datasets are needed: sxds stays on the current SQL row while dxds writes log rows between
  // the records.
  sxds = Qrv->dbm->GetXDS();
  sxds->Setbuffered(true);
  dxds = Qrv->dbm->GetXDS();
  DefName = ZnPrintDefName;
  // This id ties the log together: InsertPrintDetails stores it, the later updates find their row
  // by it, and exception rows carry it too. It must be set before the first log call.
  NowStringId = gf()->NowString();
  InsertPrintDetails();
  try {
    // Script variables are collected before the definition is opened, and GetPrintValue looks at
    // them first, so a script can override single columns of a stored definition or print without
    // one.
    LoadScriptVars();
    if (!ZnPrintDefName.empty()) {
      FromDef = true;
      OpenPrintDataCDS(ZnPrintDefName);
    }
    GetPrintDetails();
  } catch (const std::exception& e) {
    error = e.what();
    // An empty error means success below, so an exception without a text must be given one.
    if (error.empty()) error = "Unknown error";
  }
  FromZnPrint = false;
  // The status is written after success and failure alike, before the error is thrown on to the
  // caller.
  UpdatePrintStatus(error);
  if (error.empty()) result = CommaText(*FileNames);
  FileNames.reset();
  if (!error.empty()) {
    LogError("ZnPrint - ", error);
    Trace("Error in ZnPrint-" + error);
    throw std::runtime_error("Error in ZnPrint-" + error);
  }
  Trace("ZnPrint ends.");
  return result;
}

void TPrintDocs::OpenPrintDataCDS(const std::string& name) {
  Trace("Fetching print data from table...");
  mxds = Qrv->dbm->GetXDS();
  mxds->Setbuffered(true);
  // The SQL text column is renamed to the key used in kDefKeys, so GetPrintValue and
  // RegisterDefVars can fetch every value by its key. The dataset stays open on its first row
  // because both read from it later.
  mxds->SetSqlText(
      "select ZnPrintWhat, ZnPrintTransid, ZnPrintFilterString, ZnPrintFormNames, ZnPrintIVIewName, ZnPrintParams, "
      "SQL_editor_ZnPrintSQLText as ZnPrintSQLText, ZnPrintSaveTo from ZnPrintDef where " +
      gf()->SQLLower + "(ZnPrintDefName) = :name");
  mxds->AssignParam(0, LowerCase(name), "c");
  mxds->open();
  if (mxds->eof()) throw std::runtime_error("Specified ZnPrintDefName " + name + " is not found");
  Trace("OpenPrintDataCDS ends.");
}

void TPrintDocs::LoadScriptVars() {
  Trace("Registering print data from variables.");
  if (!parser) return;
  for (const char* key : kDefKeys) {
    const bool view = IEquals(key, "ZnPrintIVIewName");
    const std::string name = view ? "ZnPrintIviewName" : key;
    std::string value = parser->GetVarValue(name);
    // An empty LastVarType after GetVarValue means the variable does not exist. The synonym is
    // tried only then, and its value is still stored under ZnPrintIviewName.
    if (view && parser->LastVarType.empty()) value = parser->GetVarValue("ZnPrintVIewName");
    // The test is on the type, not the value: a variable that exists but is empty is kept, and it
    // hides the definition's column.
    if (!parser->LastVarType.empty()) ScriptVars.push_back(name + "=" + value);
  }
}

std::string TPrintDocs::GetPrintValue(const std::string& key) {
  Trace("Getting value for " + key);
  std::string value;
  bool found = false;
  for (const std::string& line : ScriptVars) {
    // Only the first "=" separates name and value, so "ZnPrintFilterString=code=5" gives the
    // filter "code=5".
    const std::size_t eq = line.find('=');
    if (IEquals(line.substr(0, eq), key)) {
      value = eq == std::string::npos ? "" : line.substr(eq + 1);
      found = true;
      break;
    }
  }
  if (!found && FromDef && mxds) value = mxds->fieldbyname(key).AsString();
  // Lower-casing here lets GetPrintDetails compare kinds directly: "Form Data" in a definition
  // matches "form data".
  if (IsSteeringKey(key)) value = LowerCase(value);
  Trace(key + "=" + value);
  return value;
}

void TPrintDocs::GetPrintDetails() {
  Trace("Getting Print details.");
  const std::string kind = GetPrintValue("ZnPrintWhat");
  if (kind.empty()) throw std::runtime_error("ZnPrintWhat is not found in definition");
  if (kind == "form data") {
    PrintFormData();
  } else if (kind == "form data from sql") {
    PrintFromSQL("");
  } else if (kind == "form data from iview" || kind == "iview") {
    const std::string view = GetPrintValue("ZnPrintIviewName");
    if (!view.empty()) {
      if (kind == "iview") PrintIview(view);
      else PrintFromSQL(view);
    }
  }
  Trace("GetPrintDetails ends.");
}

// ---- One form record ----------------------------------------------------------------------------

void TPrintDocs::PrintFormData() {
  try {
    CurLine = 1;
    v_Transid = GetPrintValue("ZnPrintTransid");
    Transid = v_Transid;
    const std::string filter = GetPrintValue("ZnPrintFilterString");
    Dbobj = GetDbObj(v_Transid);
    TFennicEVAL& p = BundleParser(*Dbobj);
    if (FromDef) RegisterDefVars(p);
    // The filter is resolved with the caller's evaluator, because parser is switched to the
    // record's own only in LoadPrintRecord.
    v_Recordid = GetRecordIdForFilter(filter);
    LoadPrintRecord(v_Recordid);
    // Script values are registered again after the load, so that they stand over the definition's
    // values when the form names and save-to are read next.
    RegisterScriptVars(p);
    v_FormName = p.GetVarValue("ZnPrintFormNames");
    v_FileName = p.GetVarValue("ZnPrintSaveTo");
    // UpdatePrintDetails reads through parser, which by now is the record's evaluator holding the
    // definition and script values.
    UpdatePrintDetails();
    // The save-to is split: its folder travels as spath, which ReportOutputFile takes as the
    // output folder while FromZnPrint is set.
    FastReportPrint(v_Recordid, v_FormName, ExtractFileName(v_FileName), ExtractFilePath(v_FileName));
    SuccLine = 1;
  } catch (const std::exception& e) {
    // The failure gets its own exception row here; the rethrow lets ZnPrint put it in the run's
    // status as well.
    InsertPrintException(e.what());
    throw;
  }
}

double TPrintDocs::GetRecordIdForFilter(const std::string& filter) {
  Trace("Getting recordid for filterstring " + filter);
  if (filter.empty() || !parser) return 0;
  return RecordIdForFilter(*sxds, Dbobj->sdef->PrimaryTable, filter, *parser);
}

void TPrintDocs::BindParamsFromVars(TXDS& ds) {
  Trace("Assigning params");
  // The qualified name is required: inside the class, the plain name finds this one-argument
  // member instead of the free function.
  if (parser) qrv::BindParamsFromVars(ds, *parser);
}

void TPrintDocs::LoadPrintRecord(double recordid) {
  printdocs::TDbObj& o = *Dbobj;
  const std::string id = FloatToStr(recordid, gf()->ShortDateFormat);
  Trace("Loading and validating data for tstruct = " + o.sd->TransType() + ", recordid " + id);
  o.sd->LoadTrans(recordid);
  TFennicEVAL& p = BundleParser(o);
  // Both variables are registered before the fill below, so they are in place when it runs.
  p.RegisterVar("ChildDoc", 'c', o.sd->ChildDoc);
  p.RegisterVar("recordid", 'n', id);
  // The answer is not consulted: a record failing its checks is printed with what the fill
  // computed.
  o.val->FillAndValidate(false);
  // From here on the print works on this record: CreateFastReport hands both pointers to the
  // runner. They point into the bundle and do not own it, so the bundle must outlive their use.
  parser = &p;
  storedata = o.sd.get();
}

// ---- Records of SQL rows --------------------------------------------------------------------------

void TPrintDocs::PrintFromSQL(const std::string& view) {
  Trace("Printing from sql");
  std::string sql;
  if (!view.empty()) {
    sql = GetIviewSQL(view);
    if (Trim(sql).empty()) throw std::runtime_error("Invalid iview name " + view);
  } else {
    sql = GetPrintValue("ZnPrintSQLText");
    if (Trim(sql).empty()) throw std::runtime_error("ZnPrintSQLText is empty.");
  }
  // The parameters must be in the evaluator before the SQL's parameters are bound from it below.
  RegisterPrintParams();
  sql = ReplaceSQLVars(sql);
  sxds->close();
  sxds->Setbuffered(true);
  sxds->SetSqlText(sql);
  BindParamsFromVars(*sxds);
  sxds->open();
  if (sxds->eof()) throw std::runtime_error("No data found in sql resultset");
  SuccLine = 0;
  CurLine = 0;
  // A failing row does not stop the loop; the last error is thrown once all rows are done. With
  // three rows of which the second fails, CurLine ends at 3, SuccLine at 2, one exception row has
  // Lineno 2, and ZnPrint throws instead of returning the file list.
  std::string lastError;
  for (; !sxds->eof(); sxds->next()) {
    ++CurLine;
    try {
      PrintSQLRow(*sxds);
      ++SuccLine;
    } catch (const std::exception& e) {
      lastError = e.what();
      if (lastError.empty()) lastError = "Unknown error";
      InsertPrintException(lastError);
    }
  }
  if (!lastError.empty()) throw std::runtime_error(lastError);
}

void TPrintDocs::PrintSQLRow(TXDS& row) {
  // The SQL has to deliver the columns ZnPrintTransid and recordid, since each row names its own
  // form and record.
  v_Transid = row.fieldbyname("ZnPrintTransid").AsString();
  v_Recordid = row.fieldbyname("recordid").AsFloat();
  Transid = v_Transid;
  Dbobj = GetDbObj(v_Transid);
  TFennicEVAL& p = BundleParser(*Dbobj);
  // Values are registered from the general to the specific: definition, then row columns, then the
  // loaded record, with the script's values last.
  if (FromDef) RegisterDefVars(p);
  RegisterRowVars(p, row);
  LoadPrintRecord(v_Recordid);
  RegisterScriptVars(p);
  v_FileName = p.GetVarValue("ZnPrintSaveTo");
  v_FilePath = ExtractFilePath(v_FileName);
  v_FormName = p.GetVarValue("ZnPrintFormNames");
  // Every row updates the same ZnPrintDetails row, as the run's id does not change, so the log
  // keeps the values of the last row that got this far.
  UpdatePrintDetails();
  FastReportPrint(v_Recordid, v_FormName, ExtractFileName(v_FileName), v_FilePath);
}

std::string TPrintDocs::GetIviewSQL(const std::string& view) {
  Trace(" ");
  Trace("Getting sql from iview " + view);
  const std::string sql = ViewReportSql(*Qrv, view, "\r\n");
  Trace(" ");
  Trace("GetIviewSQL ends");
  return sql;
}

// ---- A report view as HTML ---------------------------------------------------------------------------

void TPrintDocs::PrintIview(const std::string& view) {
  try {
    CurLine = 1;
    // No record is loaded for a view, so there is no bundle to supply an evaluator and the
    // caller's is the only one. The check sits inside the try so that this failure is logged too.
    if (!parser) throw std::logic_error("The print definition needs the caller's evaluator");
    if (FromDef) RegisterDefVars(*parser);
    RegisterPrintParams();
    RegisterScriptVars(*parser);
    v_iviewName = view;
    v_FileName = parser->GetVarValue("ZnPrintSaveTo");
    // No form takes part here; this fixed text fills the FormNames column if an exception row is
    // written.
    v_FormName = "Iview as html";
    UpdatePrintDetails();
    // An empty save-to is allowed: the view's caption then names the file. The callee adds the
    // file to FileNames itself.
    PrintIviewAsHtml(view, parser, v_FileName);
    SuccLine = 1;
  } catch (const std::exception& e) {
    InsertPrintException(e.what());
    throw;
  }
}

// ---- Variables -------------------------------------------------------------------------------------

void TPrintDocs::RegisterDefVars(TFennicEVAL& p) {
  // Does nothing when no definition row is open, as in a run steered by script variables alone.
  if (!mxds || mxds->eof()) return;
  for (const char* key : kDefKeys) p.RegisterVar(key, 'c', mxds->fieldbyname(key).AsString());
}

void TPrintDocs::RegisterScriptVars(TFennicEVAL& p) {
  for (const std::string& line : ScriptVars) {
    // The split matches the one in GetPrintValue, but the values keep their case here, steering
    // keys included.
    const std::size_t eq = line.find('=');
    p.RegisterVar(line.substr(0, eq), 'c', eq == std::string::npos ? "" : line.substr(eq + 1));
  }
}

void TPrintDocs::RegisterRowVars(TFennicEVAL& p, TXDS& row) { RegisterRowColumns(p, row); }

void TPrintDocs::RegisterPrintParams() {
  const std::string params = GetPrintValue("ZnPrintParams");
  // The parameters go into whichever evaluator is current, so callers run this before a record
  // load switches parser.
  if (!params.empty() && parser) RegisterTypedParams(params, *parser);
}

}  // namespace qrv
