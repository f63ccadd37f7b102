/*
 * Moves report templates and produced files between the database and work files, and fills a
 * loaded template's queries from the current record. SetParamValues writes the record's values
 * into the queries themselves, while local-dataset mode replaces the queries with datasets the
 * program opens and binds to the report's objects. Both paths start each record from the SQL as
 * loaded, kept by KeptSql. The engine's LoadCount ties the kept texts and datasets to one load,
 * and a changed count makes them be built anew. The provider, the engine, the record store and
 * FrxObjects must be set before the steps that use them.
 */
#include "print/uZnfastStore.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSchemaChange.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UParse.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uOwnTables.h"
#include "provider/uZnProvider.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
  // above 127 can be.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// A work file of the run, in a folder of its places; one that cannot be removed is left.
void RemoveFile(const std::string& path, const TDataPlaces& places) {
  // GetReportTemplateFile cleans up both names even when it failed before making them, so an empty
  // path has to be accepted.
  if (path.empty()) return;
  try {
    RemoveDataFile(path, places);
  } catch (const EPathError&) {
  }
}

// A work-file stem from a report name: the name stays readable, a separator cannot lead
// the file out of its folder.
std::string FileStem(const std::string& name) {
  // "Sales/May" becomes "Sales_May", and an empty name becomes "report".
  std::string r = name;
  for (char& c : r)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return r.empty() ? "report" : r;
}

}  // namespace

std::string ZnfastdocsDDL(const std::string& dbtype) { return OwnTableDDL(Lower(Trim(dbtype)), "znfastdocs"); }

TZnfastStore::TZnfastStore(TZnProvider* znpro) : Znpro1(znpro) {}
TZnfastStore::~TZnfastStore() = default;

// Everything here reaches the session through the provider's database manager, so Znpro1 and its
// dbm must be set before the first trace or query.
TGeneralFunctions& TZnfastStore::gf() const { return *Znpro1->dbm->gf; }
void TZnfastStore::Trace(const std::string& line) const {
  if (gf().DoDebug && gf().DoDebug->Msg) gf().DoDebug->Msg(line);
}

// ---- Templates ----------------------------------------------------------------------------

std::string TZnfastStore::GetReportTemplateFile(const std::string& where) {
  std::string sfile, tfile;
  try {
    const std::string folder = JoinPath(fastpath, "frxtemp");
    MakeDataFolder(folder, Places);
    // Unique names, made new inside the run's places, so runs of other threads and processes
    // never share a work file; the engine reads the template back there as a data file.
    tfile = MakeUniqueDataFileIn(folder, FileStem(Reportname) + "-", ".fr3", Places).path;
    sfile = MakeUniqueDataFileIn(folder, FileStem(Reportname) + "-", ".RFDB", Places).path;
    ReadFastReport(where, sfile, tfile);
    // After a successful read the compressed copy has done its work; the template file stays, and
    // the caller has to remove it.
    RemoveFile(sfile, Places);
    return tfile;
  } catch (const std::exception& e) {
    Trace(std::string("Error : ") + e.what());
    RemoveFile(sfile, Places);
    RemoveFile(tfile, Places);  // the caller never learns its name
    throw;
  }
}

void TZnfastStore::ReadFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile) {
  TDBManager& dbm = *Znpro1->dbm;
  std::string error;
  // Declared outside the try block so that the close after the catch is reached on success and on
  // failure.
  auto x = dbm.GetXDS();
  try {
    x->Setbuffered(true);
    x->SetCDSName("ZnFastRun_ReadFastReport_" + (storedata ? storedata->TransType() : Structname) + "_" +
                  Reportname);
    // Whrstr is pasted in as it stands, here and in the blob reads, so it must be a complete
    // condition. A row with blobno above 1 marks a template stored in several parts.
    x->SetSqlText("Select caption from ZantorReports where " + Whrstr + " and blobno>1 ");
    x->open();
    const int count = x->RecordCount();
    x->close();
    Trace("Blob count for the report :" + std::to_string(count) + "\n");
    auto readParts = [&] { dbm.ReadBlob("design", "zantorreports", Whrstr, tfile); };
    if (count > 0) {
      Trace("Reading Blob by spliting\n");
      readParts();
    } else {
      dbm.ReadBlob("design", "zantorreports", Whrstr, sfile, true);
      Trace("Reading Blob without split\n");
      // The size limit is passed in so that a small stored blob cannot inflate without bound on
      // disk.
      TCompress::DecompressFile(sfile, tfile, kMaxReportTemplateBytes);
      frxReport->EngineOptions.SilentMode = true;
      // Old messages must go first, because any text in the list after the load is taken as a sign
      // that this template is bad.
      frxReport->Errors.clear();
      frxReport->LoadFromFile(tfile, false);
      const std::string text = frxReport->ErrorsText();
      // The trial load shows whether the inflated file is a usable template. If the engine reports
      // errors, the file is dropped and the blob is read again the way split templates are.
      if (!Trim(text).empty()) {
        frxReport->Errors.clear();
        Trace("Error while Loading the report from DB.\n" + text + "\n");
        RemoveFile(tfile, Places);
        readParts();
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
    Trace("Error : " + error);
  }
  x->close();
  // The failure is raised again after the close as a plain runtime_error: the message survives,
  // the original exception type does not.
  if (!error.empty()) throw std::runtime_error(error);
}

void TZnfastStore::WriteFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile) {
  try {
    // A leftover work file under this name is removed before the compressed form is written.
    RemoveFile(tfile, Places);
    TCompress::CompressFile(sfile, tfile);
    Znpro1->dbm->WriteBlob("design", "zantorreports", Whrstr, tfile, true);
    RemoveFile(tfile, Places);
  } catch (const std::exception&) {
    // The compressed file is removed on failure as well, and the bare throw keeps the original
    // exception type. The source file sfile is left in place.
    RemoveFile(tfile, Places);
    throw;
  }
}

// ---- Output settings ----------------------------------------------------------------------

void TZnfastStore::GetOutputFormat() {
  Output_Format.clear();
  Embeddedfont.clear();
  if (Structname.empty()) return;
  auto x = Znpro1->dbm->GetXDS();
  x->Setbuffered(true);
  x->SetCDSName("ZnFastRun_GetOutputFormat_" + Structname + "_" + Reportname);
  Errorstr.clear();
  // SQLLower supplies the database's lower-casing function, so the columns are compared in lower
  // case with values lower-cased below.
  const std::string L = gf().SQLLower;
  auto open = [&] {
    x->SetSqlText("Select TRANSID,CAPTION,OUTPUT,EFONT From Znfastlink where " + L + "(transid) =:transid and " + L +
                  "(caption) =:caption");
    x->parambyname("transid").SetAsString(Lower(Trim(Structname)));
    x->parambyname("caption").SetAsString(Lower(Trim(Reportname)));
    x->open();
  };
  try {
    open();
  } catch (const std::exception& e) {
    Errorstr = e.what();
  }
  // A failed first query is treated as a possible sign of missing columns. Each absent one is
  // created and the query runs once more; a second failure goes to the caller.
  if (!Errorstr.empty()) {
    Trace("Error in GetOutputFormat :" + Errorstr);
    x->close();
    if (!Znpro1->FieldFound("OUTPUT", "Znfastlink")) {
      Znpro1->CreateField("Znfastlink", "OUTPUT", "C", 50, 0);
      Trace("Output field created in Znfastlink");
    }
    if (!Znpro1->FieldFound("EFONT", "Znfastlink")) {
      Znpro1->CreateField("Znfastlink", "EFONT", "C", 1, 0);
      Trace("EFONT field created in Znfastlink");
    }
    open();
  }
  // If several rows match, the last one read sets both values; with no row they stay empty as
  // cleared above.
  for (x->first(); !x->eof(); x->next()) {
    Output_Format = x->fieldbyname("output").AsString();
    Embeddedfont = x->fieldbyname("efont").AsString();
  }
  x->close();
}

bool TZnfastStore::IsReportHasFileServerImage() {
  // Without the column no report can have been marked, so it is created and the answer is false.
  // This check is outside the try block, so its errors reach the caller.
  if (!Znpro1->FieldFound("hasserverimage", "Znfastlink")) {
    Znpro1->CreateField("Znfastlink", "hasserverimage", "C", 5, 0);
    Trace("HasServerImage field created in Znfastlink");
    return false;
  }
  bool result = false;
  try {
    auto x = Znpro1->dbm->GetXDS();
    x->Setbuffered(true);
    x->SetCDSName("ZnFastRun_IsReportHasFileServerImage_" + Structname + "_" + Reportname);
    x->SetSqlText("Select hasserverimage from Znfastlink where Caption=:caption and transid =:transid");
    x->parambyname("caption").SetAsString(Lower(Reportname));
    x->parambyname("transid").SetAsString(Lower(Structname));
    x->open();
    x->first();
    if (!x->eof()) {
      const std::string v = Lower(x->fieldbyname("hasserverimage").AsString());
      result = v == "t" || v == "true";
    }
    x->close();
  } catch (const std::exception& e) {
    // A failed query is traced and counts as "no server image", so it does not stop the run.
    Trace(e.what());
  }
  return result;
}

// ---- Saved outputs ------------------------------------------------------------------------

void TZnfastStore::SaveFastReportInToDB(const std::string& transid, const std::string& recordid,
                                        const std::string& /*format*/, const std::string& folder,
                                        const std::string& filename) {
  // The stored name must be a bare name inside the output folder.
  if (!IsBareFileName(filename) || !FileExists(JoinPath(folder, filename)))
    throw std::runtime_error("Fastreport (" + filename + ") file does not exist.");
  const std::string path = JoinPath(folder, filename);
  const std::string tag = gf().Qrv_logstr + "\\uZnFastRun\\SaveFastReportInToDB - ";
  if (!Znpro1->TableFound("znfastdocs")) {
    const std::string ddl = ZnfastdocsDDL(Znpro1->dbm->DbType());
    try {
      // A database type without a creation statement yields an empty text, and the table is then
      // not created here.
      if (!ddl.empty()) MakeOwnTable(*Znpro1->dbm, "znfastdocs", ddl);
    } catch (const std::exception& e) {
      gf().DoDebug->Log(tag + e.what());
      Trace("Firing SQL " + ddl + ". Error : " + e.what());
    }
  }
  try {
    // The key's values are bound, never written into the condition.
    const std::string where = "transid = :transid and recordid = :recordid and frfilename = :frfilename";
    // The values stand in the order in which the condition names them. The same condition and key
    // serve the row and the blob, so change them together.
    const TBindValues key = {{transid}, {recordid}, {filename}};
    TDBManager& dbm = *Znpro1->dbm;
    auto x = dbm.GetXDS();
    x->ClearEdit();
    x->Submit("transid", transid, "c");
    x->Submit("recordid", recordid, "c");
    x->Submit("frfilename", filename, "c");
    x->Submit("createdon", DateTimeToStr(dbm.GetServerDateTime(), gf().ShortDateFormat), "d");
    x->Submit("createdby", gf().username, "c");
    // The row has to exist before WriteBlob, which finds it by the same key to store the file.
    x->AddOrEdit("znfastdocs", where, key);
    x->close();
    dbm.WriteBlob("frreport", "znfastdocs", where, path, true, key);
  } catch (const std::exception& e) {
    gf().DoDebug->Log(tag + e.what());
    Trace(std::string("Updating SaveFastReportInToDB. Error : ") + e.what());
  }
}

// ---- Query parameters ---------------------------------------------------------------------

std::string TZnfastStore::KeptSql(TfrxQuery& q) {
  // The kept texts are looked up by query address. After another load those addresses may belong
  // to new components, so the whole list is dropped.
  if (loadedSqlOf_ != frxReport->LoadCount()) {
    loadedSql_.clear();
    loadedSqlOf_ = frxReport->LoadCount();
  }
  for (const auto& k : loadedSql_)
    if (k.Query == &q) return k.Sql;
  // The first call for a query must come before its SQL is changed. Were "id = 7" kept instead of
  // "id = {recid}", the second record would have no placeholder left to fill.
  loadedSql_.push_back({&q, q.SQL});
  return q.SQL;
}

void TZnfastStore::SetParamValues() {
  Trace("Assign Params Values to the Report Sql");
  for (int i = 0; i < frxReport->ComponentCount(); ++i) {
    auto* q = dynamic_cast<TfrxQuery*>(frxReport->Component(i));
    if (!q) continue;
    const bool dbx = q->Type() == TfrxObjectType::DBXQuery;
    (dbx ? dbquery : adoquery) = q;
    // Each record fills the text as loaded, not the previous record's.
    q->SQL = KeptSql(*q);
    Trace(std::string(dbx ? "DBX" : "ADO") + " Report SQL Text : " + q->SQL);
    q->SQL = ReplaceSQLPlaceholders(Trim(q->SQL));
    FillParams(q->Params, dbx);
    // Closing the query makes the next open run with the new text and parameters rather than keep
    // the previous record's rows.
    q->Close();
  }
  Trace("Assign Params Completed");
}

void TZnfastStore::FillParams(std::vector<TfrxParamItem>& params, bool dbx) {
  const FormatSettings& fs = gf().ShortDateFormat;
  for (auto& p : params) {
    // A parameter with its own expression is left alone; the others take the value of the field
    // bearing their name, from row 1.
    if (!Trim(p.Expression).empty()) continue;
    const std::string value = storedata->GetFieldValue(p.Name, 1);
    auto setValue = [&] {
      TDateTime dt = 0;
      // An empty or unparsable date falls through to SetText, so the parameter still receives the
      // record's value.
      if (p.DataType == TfrxParamType::ftDateTime && !Trim(value).empty() && TryStrToDateTime(Trim(value), fs, dt))
        p.SetDateTime(dt);
      else
        p.SetText(value);
    };
    if (dbx) {
      setValue();
      if (p.DataType == TfrxParamType::ftString) p.DataType = TfrxParamType::ftWideString;
    } else if (p.DataType == TfrxParamType::ftString) {
      // The type stays changed for later records, which then take the last branch; since the type
      // is not ftDateTime, they also end in SetText.
      p.DataType = TfrxParamType::ftWideString;
      p.SetText(value);
    } else {
      setValue();
    }
    Trace(p.Name + " : " + value);
  }
}

std::string TZnfastStore::ReplaceSQLPlaceholders(const std::string& sql) {
  const std::string received = sql;
  try {
    const std::string dbtype = Znpro1->dbm->DbType();
    auto number = [&](const std::string& v) {
      // "1,250.50" becomes 1250.50, while an empty or non-numeric text becomes 0, so a numeric
      // field cannot bring other SQL into the statement.
      const std::string n = Trim(gf().RemoveCommas(v));
      if (n.empty()) return std::string("0");
      return IsNumericLiteral(n) ? n : std::string("0");
    };
    const std::size_t firstOpen = sql.find('{');
    if (firstOpen == std::string::npos) return sql;
    // A "}" ahead of the first "{" returns the text unchanged. With no "}" at all, find gives
    // npos, which is not smaller, and the walk below decides.
    if (sql.find('}') < firstOpen) return received;
    // The evaluator's walk places every value: a text inside the template's quotes is escaped
    // there, anywhere else only a number or a list of literals stands; what it refuses leaves
    // the text as received, as every other failure does.
    return TEVAL::ReplaceBraces(dbtype, sql, [&](const std::string& marker, bool) {
      std::string name = Trim(marker);
      // The marker "item*" asks for all rows of the field "item"; without the star, row 1 is used.
      const bool list = !name.empty() && name.back() == '*';
      if (list) name = Trim(name.substr(0, name.size() - 1));
      pFld fld = storedata->structdef->GetField(name);
      // The throw is caught at the end of this method, so one unknown name leaves the whole
      // statement unfilled, not just its own marker.
      if (!fld) throw std::runtime_error("No field " + name);
      const bool numeric = Lower(fld->DataType) == "n";
      std::string value;
      const auto& frames = storedata->structdef->frames;
      // FrameNo counts from 1 and the vector from 0, hence the range test before the index. A
      // starred field outside a grid frame is treated as a single value.
      const bool grid = list && fld->FrameNo >= 1 && fld->FrameNo <= static_cast<int>(frames.size()) &&
                        frames[fld->FrameNo - 1]->AsGrid;
      if (grid) {
        const int rows = storedata->GetRowCount(fld->FrameNo);
        for (int r = 1; r <= rows; ++r) {
          const std::string v = storedata->GetFieldValue(name, r);
          // Rows A and B of a text field give 'A','B'; rows "1,000" and "" of a numeric field give
          // 1000,0.
          value += (r > 1 ? "," : "") + (numeric ? number(v) : QuoteLiteral(dbtype, v));
        }
        // A grid without rows still needs one element, since an empty list such as in () is a
        // syntax error in many databases.
        if (value.empty()) value = numeric ? "0" : "''";
      } else {
        value = storedata->GetFieldValue(name, 1);
        if (numeric) value = number(value);
      }
      Trace(name + " = " + value);
      return value;
    });
  } catch (const std::exception&) {
    return received;
  }
}

// ---- Local-dataset mode -------------------------------------------------------------------

void TZnfastStore::ExecuteQueryAndAssignDataSet() {
  Trace("ExecuteQueryAndAssignDataSet Starts");
  // With the same load and datasets already made, the template's queries have been freed, so the
  // datasets are refilled rather than built again.
  if (localOf_ == frxReport->LoadCount() && (!localQueries_.empty() || !localArchives_.empty())) {
    // The same template for the next record: its queries are datasets now.
    RefreshLocalDataSets();
    Trace("ExecuteQueryAndAssignDataSet ends");
    return;
  }
  localOf_ = frxReport->LoadCount();
  localQueries_.clear();
  localArchives_.clear();
  bool seen = false;
  std::vector<TfrxComponent*> comps;
  // The loop below frees components, which would shift the engine's own list, so it walks a copy
  // of the pointers.
  for (int i = 0; i < frxReport->ComponentCount(); ++i) comps.push_back(frxReport->Component(i));
  for (auto it = comps.rbegin(); it != comps.rend(); ++it) {
    auto* q = dynamic_cast<TfrxQuery*>(*it);
    if (!q) continue;
    seen = true;
    // ADO queries stay in the report and are merely remembered, but they still count as seen, so
    // no archives are loaded for such a template.
    if (q->Type() == TfrxObjectType::ADOQuery) {
      adoquery = q;
      continue;
    }
    dbquery = q;
    frXDS.push_back(Znpro1->dbm->GetXDS());
    TXDS& xds = *frXDS.back();
    xds.Setbuffered(true);
    xds.close();
    // The query's current text is used without filling placeholders here, so for the first record
    // SetParamValues must have run before this.
    xds.SetSqlText(q->SQL);
    CopyQueryParams(q->Params, xds);
    // Text and parameters are copied because the query is freed below. The dataset pointer stays
    // good when frXDS grows, since the vector holds unique_ptrs and the dataset itself does not
    // move.
    localQueries_.push_back({&xds, KeptSql(*q), q->Params});
    frxDBDataset.push_back(std::make_unique<TfrxDBDataset>());
    TfrxDBDataset& rds = *frxDBDataset.back();
    BindClientDataSet(rds, xds);
    xds.open();
    // Taking over the query's name lets AssignQueryDataSet find the objects that referred to the
    // query.
    rds.Name = q->Name;
    rds.UserName = q->UserName;
    // The copy of the objects must not keep the freed query.
    FrxObjects.erase(std::remove(FrxObjects.begin(), FrxObjects.end(), q), FrxObjects.end());
    frxReport->FreeComponent(q);
    dbquery = nullptr;
    frxReport->DataSets().Add(&rds);
    frxReport->EnabledDataSets().Add(&rds);
    AssignQueryDataSet(rds.Name, rds.Name);
  }
  if (!seen) {
    LoadLocalDataSets();
    for (auto& rds : frxDBDataset) {
      frxReport->DataSets().Add(rds.get());
      frxReport->EnabledDataSets().Add(rds.get());
      AssignBandDataSet(rds->Name);
    }
  }
  Trace("ExecuteQueryAndAssignDataSet ends");
}

void TZnfastStore::CopyQueryParams(const std::vector<TfrxParamItem>& source, TXDS& target) {
  // Parameters are matched by position, not by name, and the shorter of the two lists sets how
  // many are copied.
  const auto names = target.GetParamNames();
  for (size_t i = 0; i < source.size() && i < names.size(); ++i)
    target.parambyname(names[i]).SetAsString(source[i].AsText(gf().ShortDateFormat));
}

void TZnfastStore::RefreshLocalDataSets() {
  for (auto& lq : localQueries_) {
    lq.Xds->close();
    // Filling starts from the SQL as loaded, because a text already filled for the last record has
    // lost its placeholders. The dataset is closed first and opened again once text and parameters
    // are in place.
    lq.Xds->SetSqlText(ReplaceSQLPlaceholders(Trim(lq.Sql)));
    FillParams(lq.Params, true);
    CopyQueryParams(lq.Params, *lq.Xds);
    lq.Xds->open();
  }
  for (TXDS* cds : localArchives_) FilterArchive(*cds);
}

void TZnfastStore::FilterArchive(TXDS& cds) {
  const std::string unique = storedata->structdef->LDSUniqueFld;
  std::string value;
  // A quote in the value is doubled so that it cannot end the filter's literal: O'Neil is written
  // as 'O''Neil'.
  for (char c : storedata->GetFieldValue(unique, 1)) value += c == '\'' ? std::string("''") : std::string(1, c);
  cds.CDS()->SetFilter(unique + "='" + value + "'");
  cds.CDS()->SetFiltered(true);
}

// The report dataset reads the client dataset directly: the program's datasets need no
// provider between them.
void TZnfastStore::BindClientDataSet(TfrxDBDataset& reportDataSet, TXDS& clientDataSet) {
  reportDataSet.DataSet = &clientDataSet;
}

namespace {
bool Holds(const IReportEngine& report, const TfrxComponent* c) {
  // Pointers are compared without being followed, so asking about an object the report no longer
  // holds is allowed.
  const auto all = report.GetAllObjects();
  return std::find(all.begin(), all.end(), c) != all.end();
}
std::string DataSetNameOf(const TfrxComponent& c) {
  // A linked dataset's name wins over the stored name, which serves while no link is set.
  if (const auto* b = dynamic_cast<const TfrxBand*>(&c)) return b->DataSet ? b->DataSet->Name : b->DataSetName;
  if (const auto* v = dynamic_cast<const TfrxView*>(&c)) return v->DataSet ? v->DataSet->Name : v->DataSetName;
  return "";
}
void SetDataSet(TfrxComponent& c, TfrxDataSet* ds) {
  if (auto* b = dynamic_cast<TfrxBand*>(&c)) {
    b->DataSet = ds;
    // Passing null removes the link but keeps the stored name.
    if (ds) b->DataSetName = ds->Name;
  } else if (auto* v = dynamic_cast<TfrxView*>(&c)) {
    v->DataSet = ds;
    if (ds) v->DataSetName = ds->Name;
  }
}
}  // namespace

void TZnfastStore::AssignQueryDataSet(const std::string& /*queryName*/, const std::string& dataSetName) {
  for (auto* o : FrxObjects) {
    if (!o->CarriesDataSet()) continue;
    const std::string name = DataSetNameOf(*o);
    if (name.empty() || Lower(name) != Lower(dataSetName)) continue;
    // The object is looked up again by name in the report, so an entry with no counterpart there
    // is passed over.
    if (TfrxComponent* target = frxReport->FindObject(o->Name)) SetDataSet(*target, frxReport->DataSets().Find(dataSetName));
  }
}

void TZnfastStore::AssignBandDataSet(const std::string& dataSetName) {
  for (auto* o : FrxObjects) {
    if (o->Type() != TfrxObjectType::MasterData && o->Type() != TfrxObjectType::DetailData) continue;
    // In this mode a band finds its dataset through its own name: a band "Items___dup2" takes the
    // dataset "items".
    if (!Holds(*frxReport, o) || Lower(StripDupSuffix(o->Name)) != Lower(dataSetName)) continue;
    auto* band = static_cast<TfrxBand*>(o);
    SetDataSet(*band, frxReport->DataSets().Find(dataSetName));
    for (auto* child : band->Objects) AssignObjectDataSet(*child, band->DataSet);
  }
}

void TZnfastStore::AssignObjectDataSet(TfrxComponent& object, TfrxDataSet* dataSet) {
  if (!dynamic_cast<TfrxView*>(&object) || !Holds(*frxReport, &object)) return;
  SetDataSet(object, dataSet);
  // The link is set first, then a memo gets its text; with a null dataset the text stays as it
  // was.
  if (dataSet) BindMemoToField(*dataSet, object);
}

void TZnfastStore::BindMemoToField(TfrxDataSet& dataSet, TfrxComponent& object) {
  if (object.Type() != TfrxObjectType::Memo) return;
  // The memo's name must be a field name. Without a record store, or with another name, the memo
  // keeps its text.
  pFld fld = storedata ? storedata->structdef->GetField(object.Name) : nullptr;
  if (!fld) return;
  std::string quoted;
  for (char c : fld->FieldName) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  auto& memo = static_cast<TfrxView&>(object);
  // A memo "qty" on the dataset "sales" gets the text [sales."qty"]; quotes inside the field name
  // were doubled above to keep the expression whole.
  memo.Text = "[" + dataSet.Name + ".\"" + quoted + "\"]";
  memo.DataField = fld->FieldName;
}

std::string TZnfastStore::StripDupSuffix(const std::string& name) {
  // The search runs on a lower-case copy of equal length, so the position found also fits the
  // original, whose case is kept.
  const size_t p = Lower(name).find("___dup");
  return p == std::string::npos ? name : name.substr(0, p);
}

void TZnfastStore::LoadLocalDataSets() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_wday counts from 0 for Sunday, matching kDays, so on a Tuesday the files come from the
  // "Tue" folder whatever the locale.
  const std::string folder = JoinPath(gf().LDSArchivePath, kDays[local.tm_wday]) + "/";
  for (const auto& frame : storedata->structdef->frames) {
    const std::string file = folder + storedata->TransType() + "_" + frame->TableName + ".LDS";
    // A frame without an archive file gets no dataset, and the loop goes on with the next frame.
    if (!FileExists(file)) continue;
    archives_.push_back(Znpro1->dbm->GetXDS());
    TXDS& cds = *archives_.back();
    cds.Setbuffered(true);
    cds.SetCDSName(frame->TableName);
    frxDBDataset.push_back(std::make_unique<TfrxDBDataset>());
    TfrxDBDataset& rds = *frxDBDataset.back();
    rds.Name = frame->TableName;
    rds.UserName = frame->TableName;
    BindClientDataSet(rds, cds);
    cds.CDS()->LoadFromFile(file);
    FilterArchive(cds);
    // archives_ owns the dataset; this plain pointer lets RefreshLocalDataSets filter the loaded
    // rows again for the next record without reading the file anew.
    localArchives_.push_back(&cds);
  }
}

}  // namespace qrv
