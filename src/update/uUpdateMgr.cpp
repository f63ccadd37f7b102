/*
 * Runs the schema update of a project: the constructor refuses unsupported engines and loads the
 * version rows, and execUpdate takes the rows that are due, running each row's named step and then
 * its SQL. Steps send their statements through RunGuarded, which counts errors instead of raising
 * them and notes which tables were made or dropped. At the end these notes are compared with the
 * database catalogue where the engine and settings allow it. The name of the running step, the
 * failure count and the noted tables are shared by all steps, so they are reset at the start of a
 * run and runningStep_ has to be set before a step begins.
 */
#include "update/uUpdateMgr.h"

#include <algorithm>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgrVerDetails.h"

namespace qrv {

namespace {

// Step names compared exactly; every other name is compared ignoring case.
bool ComparedExactly(const std::string& name) {
  // For these two names a different spelling matches nothing, whereas UPDATE32 still runs
  // update32.
  return name == "UpdatePorderOneTime" || name == "updateimgtable";
}

}  // namespace

TupdateMgr::TupdateMgr(TZnProvider* znpro) : qrv(znpro) {
  gf().DoDebug->Msg("<< Intializing Updation Script to Update >>");
  // Every step writes for one of the engines it has statements for; any other would get
  // another engine's syntax, so it is refused before anything runs.
  if (LowerConnectionUpdEngine(connection()) == TUpdEngine::None || Engine() == TUpdEngine::None) {
    const std::string name = gf().RemoteLogin ? gf().remotedbType : connection().DbType;
    // Thrown out of the constructor, so the destructor does not run and no closing line is traced
    // for a refused update.
    throw EUpdateError("The schema update has no statements for the database type \"" + name + "\"");
  }
  updVerDetails = std::make_unique<TUpdateMgrVerDetails>(qrv);
  remoteOpen = false;
  // The rows have to be added before the check, and updateavailable can be copied only after it.
  updVerDetails->addRecord();
  updVerDetails->CheckForUpdate();
  updateavailable = updVerDetails->updateavailable;
  TUpdateMgrVerDetails::addpatchrecord(patchlist);
}

std::unique_ptr<TupdateMgr> TupdateMgr::create(TZnProvider* znpro) {
  return std::make_unique<TupdateMgr>(znpro);
}

TupdateMgr::~TupdateMgr() {
  // Released before the closing trace line, so anything its destruction traces still stands inside
  // the block.
  updVerDetails.reset();
  gf().DoDebug->Msg("<< End Updation >>");
}

TGeneralFunctions& TupdateMgr::gf() const { return *qrv->dbm->gf; }

// The one way to the connection in this class: a missing connection becomes a clear error instead
// of a null dereference.
TConnection& TupdateMgr::connection() const {
  if (!qrv->dbm->Connection) throw EUpdateError("The schema update needs an open connection");
  return *qrv->dbm->Connection;
}

TUpdEngine TupdateMgr::Engine() const { return EffectiveUpdEngine(gf(), connection()); }

// Looks at the connection alone and raises on an unsupported type, while Engine also takes the
// session settings into account and can return None.
TUpdEngine TupdateMgr::ConnEngine() const {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  if (e == TUpdEngine::None)
    throw EUpdateError("The schema update has no statements for the database type \"" + connection().DbType + "\"");
  return e;
}

void TupdateMgr::RunOps(const std::vector<TUpdOp>& ops, TUpdEngine e, TTrace variant) {
  RunList(UpdOpList(ops, e), variant);
}

// PostgreSQL gets the bare table name; elsewhere the project name goes in front, so project demo
// and table zntasks give demo.zntasks.
std::string TupdateMgr::Qualified(const std::string& table, TUpdEngine e) const {
  return e == TUpdEngine::Postgre ? table : connection().ProjectName + "." + table;
}

// Reads all names before returning, so the query is finished when the caller starts altering
// tables or loading definitions.
std::vector<std::string> TupdateMgr::FormNames() {
  auto hx = OpenQuery("select name from tstructs where blobno = 1");
  std::vector<std::string> names;
  for (hx->first(); !hx->eof(); hx->next()) names.push_back(hx->fieldbyname("name").AsString());
  return names;
}

void TupdateMgr::LoadDefinition(const std::string& name) {
  // The old definition is released first. If loading the new one throws, sdef is empty and cannot
  // be mistaken for the form asked for.
  sdef.reset();
  sdef = std::make_unique<TStructDef>(qrv, name, "", "");
}

// Returns an open, buffered data set owned by the caller; an error in opening it goes through to
// the caller.
std::unique_ptr<TXDS> TupdateMgr::OpenQuery(const std::string& sql) {
  auto ds = qrv->dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText(sql);
  ds->open();
  return ds;
}

void TupdateMgr::StepProgress() {
  // The progress bar is optional, and the counter moves only while one is attached.
  if (pb) pb->SetProgress(++progress_);
}

void TupdateMgr::TraceVersions() {
  gf().DoDebug->Msg("Zantor  Version No = " + gf().fileverno);
  gf().DoDebug->Msg("Project Version No     = " + gf().appverno);
}

// Returns the number of failures, which is also 0 when nothing was due. Errors of single rows do
// not leave this method, but an error before the loop, such as an unreadable version number, may.
int TupdateMgr::execUpdate() {
  StepProgress();
  structureUpgraded = false;
  // Counters and notes of an earlier run are dropped, so the summary and the table check speak
  // only of this one.
  failures_ = 0;
  failedSteps_.clear();
  madeTables_.clear();
  TraceVersions();
  const double app = TGeneralFunctions::GetNumericVerNo(gf().appverno);
  const double exe = TGeneralFunctions::GetNumericVerNo(gf().exeverno);
  const double file = TGeneralFunctions::GetNumericVerNo(gf().fileverno);
  // Nothing runs unless the program's version is above the project's; equal versions end here as
  // well.
  if (!(exe > app)) return 0;
  for (size_t i = 0; i < updVerDetails->tv.size(); ++i) {
    // The row is copied, so it stays the same even if a step changes the list.
    const Tverupd row = *updVerDetails->tv[i];
    // A row that carries only SQL has no step name, so its version number stands for it in the
    // summary.
    runningStep_ = row.progname.empty() ? row.verno : row.progname;
    try {
      const double v = TGeneralFunctions::GetNumericVerNo(row.verno);
      // A row is due when it is at or above both versions: with 90 for the file and 97 for the
      // project, a row at 95 is skipped and one at 97 runs.
      if (v < file || v < app) continue;
      RunRow(row.verno, row.progname, row.sql);
    } catch (...) {
      // The run goes on with the next row; the error only counts.
      CountFailure();
    }
  }
  // Comes after all rows, because a later step may drop or create a table that an earlier one
  // handled.
  if (CheckMadeTables) VerifyMadeTables();
  // Cleared only now, since the table check sets it to attribute its own failures.
  runningStep_.clear();
  std::string summary = "Update run ended with " + std::to_string(failures_) + " failure(s)";
  if (!failedSteps_.empty()) {
    summary += " in ";
    // Three failures in two steps read "Update run ended with 3 failure(s) in update32, update33";
    // the number counts failures, the list names each step once.
    for (size_t i = 0; i < failedSteps_.size(); ++i) summary += (i ? ", " : "") + failedSteps_[i];
  }
  gf().DoDebug->Msg(summary);
  if (failures_ > 0) gf().DoDebug->Log(gf().Qrv_logstr + "\\uUpdateMgr\\execUpdate - " + summary);
  return failures_;
}

// Runs the step before the row's SQL, so the SQL can rely on what the step made. If the step
// throws, the SQL is not sent; the exception reaches execUpdate, which counts it and takes the
// next row.
void TupdateMgr::RunRow(const std::string& verno, const std::string& progname, const std::string& sql) {
  gf().DoDebug->Msg(">> Updating version " + verno);
  StepProgress();
  if (!progname.empty()) {
    if (pbtm) pbtm->SetLabel("Executing " + progname);
    RunUpdateStep(progname);
  }
  if (sql.empty()) return;
  // An error in the row's SQL is traced and counted here. This path makes no note of the
  // statement, so a table made by it is not among those VerifyMadeTables looks at.
  try {
    qrv->ExecSQL(sql, "", "", true);
    gf().DoDebug->Msg("Firing SQL :- " + sql + " - <<OK>>");
  } catch (const std::exception& e) {
    gf().DoDebug->Msg("Firing SQL :- " + sql + " - <<error>> : " + e.what());
    CountFailure();
  }
}

// Finds the step by name in two tables: kNames holds the known names, kBuilt the functions behind
// them. A name in neither does nothing, without an error. A new step has to be entered in both, as
// a name known only to kNames raises an error and one only in kBuilt is never reached.
void TupdateMgr::RunUpdateStep(const std::string& progname) {
  static const std::vector<std::pair<const char*, TStep>> kBuilt = {
      {"update32", &TupdateMgr::update32},
      {"update33", &TupdateMgr::update33},
      {"update731", &TupdateMgr::update731},
      {"update736", &TupdateMgr::update736},
      {"update741", &TupdateMgr::update741},
      {"update7444", &TupdateMgr::update7444},
      {"CreateFormSizeTable", &TupdateMgr::CreateFormSizeTable},
      {"UpdPageType", &TupdateMgr::UpdPageType},
      {"Createznpagedetail", &TupdateMgr::Createznpagedetail},
      {"updatepdfflagtotstructsxml", &TupdateMgr::updatepdfflagtotstructsxml},
      {"Workflowrelated", &TupdateMgr::Workflowrelated},
      {"UpdateDependencies", &TupdateMgr::UpdateDependencies},
      {"updateforaddfields", &TupdateMgr::updateforaddfields},
      {"updatehistorytable", &TupdateMgr::updatehistorytable},
      {"createappslevelcolumn", &TupdateMgr::createappslevelcolumn},
      {"createwfrolescolumn", &TupdateMgr::createwfrolescolumn},
      {"upgradetstruct", &TupdateMgr::upgradetstruct},
      {"alignmentcorrection", &TupdateMgr::alignmentcorrection},
      {"updateprintform", &TupdateMgr::updateprintform},
      {"createpageOrder", &TupdateMgr::createpageOrder},
      {"UpdatePorderOneTime", &TupdateMgr::UpdatePorderOneTime},
      {"update733", &TupdateMgr::update733},
      {"UpdateInbox", &TupdateMgr::UpdateInbox},
      {"updateimgtable", &TupdateMgr::updateimgtableStep},
      {"ImageUpdate", &TupdateMgr::ImageUpdate},
      {"updatepdfformat", &TupdateMgr::updatepdfformat},
      {"createuserprofiletables", &TupdateMgr::createuserprofiletables},
      {"createznmessagetable", &TupdateMgr::createznmessagetable},
      {"updateznattachworkflow", &TupdateMgr::updateznattachworkflow},
      {"AlterPrintsTable", &TupdateMgr::AlterPrintsTable},
      {"createzncustomviews", &TupdateMgr::createzncustomviews},
      {"alterpdfimagetable", &TupdateMgr::alterpdfimagetable},
      {"createpdfimagetable", &TupdateMgr::createpdfimagetable},
      {"createznscheduler", &TupdateMgr::createznscheduler},
      {"CreatelViewTable", &TupdateMgr::CreatelViewTable},
      {"upgradeTree", &TupdateMgr::upgradeTree},
      {"upgradeRelation", &TupdateMgr::upgradeRelation},
      {"CreateErrorLogtable", &TupdateMgr::CreateErrorLogtable},
      {"createfillgriddeftable", &TupdateMgr::createfillgriddeftable},
      {"alterconnectiontable", &TupdateMgr::alterconnectiontable},
      {"createznschematable", &TupdateMgr::createznschematable},
      {"update7760", &TupdateMgr::update7760},
      {"adddelegatetable", &TupdateMgr::adddelegatetable},
      {"update7763", &TupdateMgr::update7763},
      {"alterznusertable", &TupdateMgr::alterznusertable},
      {"createpopupsizes", &TupdateMgr::createpopupsizes},
      {"CreateMultiSelectTables", &TupdateMgr::CreateMultiSelectTables},
      {"adddelegatedtaskstable", &TupdateMgr::adddelegatedtaskstable},
      {"alterzntaskstable", &TupdateMgr::alterzntaskstable},
      {"CreateReportingTo", &TupdateMgr::CreateReportingTo},
      {"AlterAttachWorkflowTbl", &TupdateMgr::AlterAttachWorkflowTbl},
      {"createusersequencetable", &TupdateMgr::createusersequencetable},
      {"altersequencetable", &TupdateMgr::altersequencetable},
      {"languageupdate", &TupdateMgr::languageupdate},
      {"CreateSequence", &TupdateMgr::CreateSequence},
      {"CreateAlterZnLanguageTable", &TupdateMgr::CreateAlterZnLanguageTable},
      {"addactiveflag", &TupdateMgr::addactiveflag},
      {"createznconstraints", &TupdateMgr::createznconstraints},
      {"createznsites", &TupdateMgr::createznsites},
      {"createcolumnimportstruct", &TupdateMgr::createcolumnimportstruct},
      {"deletefromznschema", &TupdateMgr::deletefromznschema},
      {"createprintprmstable", &TupdateMgr::createprintprmstable},
      {"createtableforpromotion", &TupdateMgr::createtableforpromotion},
      {"createtableforlog", &TupdateMgr::createtableforlog},
      {"createpktsandlogtables", &TupdateMgr::createpktsandlogtables},
      {"alterzantorlogtable", &TupdateMgr::alterzantorlogtable},
      {"CreateAlterZantorLogTable", &TupdateMgr::CreateAlterZantorLogTable},
      {"CreateAlterZnAuditTable", &TupdateMgr::CreateAlterZnAuditTable},
      {"alterzantorlogtablefordbtime", &TupdateMgr::alterzantorlogtablefordbtime},
      {"CreateTableForSQLPerfomance", &TupdateMgr::CreateTableForSQLPerfomance},
      {"CreateTableForReportJobs", &TupdateMgr::CreateTableForReportJobs},
      {"AlterStructTables", &TupdateMgr::AlterStructTables},
      {"alterhistorytable", &TupdateMgr::alterhistorytable},
      {"AlterZnCustomviewsTable", &TupdateMgr::AlterZnCustomviewsTable},
      {"CreateQrvCustomTypes", &TupdateMgr::CreateQrvCustomTypes},
      {"CreateandAlterTablesForMassUpdate", &TupdateMgr::CreateandAlterTablesForMassUpdate},
      {"AddFieldsInIviewSubtotals", &TupdateMgr::AddFieldsInIviewSubtotals},
      {"AddFieldsInIviewSQL", &TupdateMgr::AddFieldsInIviewSQL},
      {"AddFieldsInIviewParams", &TupdateMgr::AddFieldsInIviewParams},
      {"AddFieldsInIviewButtons", &TupdateMgr::AddFieldsInIviewButtons},
      {"AddFieldsInIviewMain", &TupdateMgr::AddFieldsInIviewMain},
      {"CreateTableIviewHyperlink", &TupdateMgr::CreateTableIviewHyperlink},
      {"CreateTableIviewHypParamValues", &TupdateMgr::CreateTableIviewHypParamValues},
      {"AddFieldsInIviewColumns", &TupdateMgr::AddFieldsInIviewColumns},
      {"createdueactinzntasks", &TupdateMgr::createdueactinzntasks},
      {"AlterTableForSendRecvPKTS", &TupdateMgr::AlterTableForSendRecvPKTS},
      {"AlterZnfastlink", &TupdateMgr::AlterZnfastlink},
      {"AddColFinalApproveInDelTasks", &TupdateMgr::AddColFinalApproveInDelTasks},
      {"alterznusers", &TupdateMgr::alterznusers},
      {"Addleftfields", &TupdateMgr::Addleftfields},
      {"AlterZnlanguage", &TupdateMgr::AlterZnlanguage},
      {"AlterQrvExchangeTableForPrefix", &TupdateMgr::AlterQrvExchangeTableForPrefix},
      {"AddMacidInZnAuditTable", &TupdateMgr::AddMacidInZnAuditTable},
      {"AddFieldsInZnScheduler", &TupdateMgr::AddFieldsInZnScheduler},
      {"CreateZnfastreportstables", &TupdateMgr::CreateZnfastreportstables},
      {"createimportdetailstables", &TupdateMgr::createimportdetailstables},
      {"CreatePublishPropstable", &TupdateMgr::CreatePublishPropstable},
      {"createzntranscontroltable", &TupdateMgr::createzntranscontroltable},
      {"createqrv_versions", &TupdateMgr::createqrv_versions},
      {"CreateZnprintingTable", &TupdateMgr::CreateZnprintingTable},
      {"AddPublishDBVersion", &TupdateMgr::AddPublishDBVersion},
      {"AddFieldsInPublishPropsTableForCloud", &TupdateMgr::AddFieldsInPublishPropsTableForCloud},
      {"AddFieldsInPublishPropsTable", &TupdateMgr::AddFieldsInPublishPropsTable},
      {"AddDebugFldInZnusersTable", &TupdateMgr::AddDebugFldInZnusersTable},
      {"AddFieldsInZnWorkflowTable", &TupdateMgr::AddFieldsInZnWorkflowTable},
      {"AlterConstraintsinZnAttachWorkflowTable", &TupdateMgr::AlterConstraintsinZnAttachWorkflowTable},
      {"AlterConnectionAndLogTable", &TupdateMgr::AlterConnectionAndLogTable},
      {"createstructtables", &TupdateMgr::createstructtables},
      {"updatestructtables", &TupdateMgr::updatestructtables},
      {"AlterQrvFldsTable", &TupdateMgr::AlterQrvFldsTable},
      {"AddFieldsForTstructProps", &TupdateMgr::AddFieldsForTstructProps},
      {"UpdateStructTablesforZantor98", &TupdateMgr::UpdateStructTablesforZantor98},
      {"CreateTstructTables", &TupdateMgr::CreateTstructTables},
      {"creategraphtable", &TupdateMgr::creategraphtable},
      {"AlterPublishPropsTable", &TupdateMgr::AlterPublishPropsTable},
      {"CreateTablesForSearchMode", &TupdateMgr::CreateTablesForSearchMode},
      {"AddShortcutIntoZnPages", &TupdateMgr::AddShortcutIntoZnPages},
      {"AddFieldsForWorkflowMail", &TupdateMgr::AddFieldsForWorkflowMail},
      {"createtablesforadxinmssql", &TupdateMgr::createtablesforadxinmssql},
      {"createtablesforadxinoracle", &TupdateMgr::createtablesforadxinoracle},
      {"alterqrvexchangetable", &TupdateMgr::alterqrvexchangetable},
      {"alteroutboundtable", &TupdateMgr::alteroutboundtable},
      {"createtablesforadxinmysql", &TupdateMgr::createtablesforadxinmysql},
      {"inouttoadxinout", &TupdateMgr::inouttoadxinout},
      {"AddStructureForDigitalSignature", &TupdateMgr::AddStructureForDigitalSignature},
      {"AlterZnPagesTableForVariravIruz", &TupdateMgr::AlterZnPagesTableForVariravIruz},
      {"AddTablesForDOTNetChanges", &TupdateMgr::AddTablesForDOTNetChanges},
      {"AlterStructureForDigitalSignature", &TupdateMgr::AlterStructureForDigitalSignature},
      {"AddStructureForPerfIViewChanges", &TupdateMgr::AddStructureForPerfIViewChanges},
      {"CreateMySqlSequence", &TupdateMgr::CreateMySqlSequence},
      {"AddQrvCloudDevSettingsTable", &TupdateMgr::AddQrvCloudDevSettingsTable},
      {"AddZantorMobileTableChanges", &TupdateMgr::AddZantorMobileTableChanges},
      {"CreateNodeRelatedTables", &TupdateMgr::CreateNodeRelatedTables},
  };
  static const std::vector<std::string> kNames = TUpdateMgrVerDetails::BuiltInStepNames();
  const std::string lowered = LowerCase(progname);
  for (const std::string& name : kNames) {
    // Skips entries that do not match. There is no break after a match, so a name that stood twice
    // in kNames would run its step twice.
    if (ComparedExactly(name) ? name != progname : LowerCase(name) != lowered) continue;
    TStep step = nullptr;
    // This comparison heeds case for every name, so the spelling in kBuilt has to equal the one in
    // kNames; only the name from the version row may differ in case.
    for (const auto& [built, fn] : kBuilt)
      if (name == built) step = fn;
    if (!step) throw EUpdateError("The update step " + name + " is not available in this program");
    (this->*step)();
  }
}

// Probes for the table only on PostgreSQL and MySQL. For other engines the answer is false even if
// the table does not exist, so false does not prove that it does.
bool TupdateMgr::Lacks(const std::string& table) {
  const TUpdEngine e = Engine();
  return (e == TUpdEngine::Postgre || e == TUpdEngine::MySql) && !qrv->TableFound(table);
}

void TupdateMgr::CountFailure() { CountFailure(runningStep_); }

void TupdateMgr::CountFailure(const std::string& step) {
  // Every failure counts, but a step enters the list once, and an empty step name counts without
  // being listed.
  ++failures_;
  if (!step.empty() && std::find(failedSteps_.begin(), failedSteps_.end(), step) == failedSteps_.end())
    failedSteps_.push_back(step);
}

namespace {

// MySQL and MariaDB have no guarded forms for most of what the steps make: a statement that
// fails because what it makes is there already (or what it drops is gone) has left the
// project as the step wants it, as PostgreSQL's "if not exists" and "where not exists" forms
// do. These are the engine's numbers for that: table, column, key name, primary key, key on
// write, foreign key name there already; a column to drop not there; and, for a statement that
// inserts a fixed row only, a row whose key is there already. The same duplicate-entry numbers
// are what a key added over equal rows or a copy into a keyed table fails with.
bool AlreadyAsWanted(unsigned code, bool fixedRow) {
  switch (code) {
    case 1050: case 1060: case 1061: case 1068: case 1022: case 1826: case 1091: return true;
    case 1062: case 1586: return fixedRow;
    default: return false;
  }
}

// Any other exception gives 0, which AlreadyAsWanted does not accept, so it counts as a failure.
unsigned NativeCodeOf(const std::exception& e) {
  if (const auto* p = dynamic_cast<const EProviderError*>(&e)) return p->NativeCode;
  if (const auto* d = dynamic_cast<const EDatabaseError*>(&e)) return d->NativeCode;
  return 0;
}

}  // namespace

// Sends one statement without letting its error out. True means that it ran; false covers both a
// real failure and a MySQL error that only says the work was done before, so a caller cannot tell
// these apart by the result.
bool TupdateMgr::RunGuarded(const std::string& sql, TTrace variant, bool fixedRow) {
  try {
    qrv->ExecSQL(sql, "", "", false);
    if (variant == TTrace::B2) gf().DoDebug->Msg("Firing SQL " + sql + " <OK>");
    // Noted only after ExecSQL has returned, so a statement that failed outright leaves
    // madeTables_ unchanged.
    NoteStatement(sql);
    return true;
  } catch (const std::exception& e) {
    if (variant == TTrace::B1)
      gf().DoDebug->Msg(e.what());
    else
      gf().DoDebug->Msg("Firing SQL " + sql + " <error> " + e.what());
    // What is there already is what the statement makes only once the catalogue says so.
    if (!CountFailureOf(e, fixedRow)) NoteStatement(sql);
    return false;
  }
}

// Returns whether the error was counted. On MySQL a create table that ends with 1050 gives false,
// and RunGuarded then notes the table so that the final check still covers it; the same statement
// failing with another number gives true. On other engines every error counts.
bool TupdateMgr::CountFailureOf(const std::exception& e, bool fixedRow) {
  if (LowerConnectionUpdEngine(connection()) == TUpdEngine::MySql && AlreadyAsWanted(NativeCodeOf(e), fixedRow))
    return false;
  CountFailure();
  return true;
}

void TupdateMgr::NoteStatement(const std::string& sql) {
  // The effect is read from the statement text, so steps need not announce the tables they touch.
  const TUpdTableEffect effect = UpdTableEffectOf(sql);
  switch (effect.kind) {
    case TUpdTableEffect::Kind::None:
      return;
    case TUpdTableEffect::Kind::Make:
      // The first statement of the run that makes the table gives its columns; a later one of
      // another step finds it made and adds none (its columns come by the steps' additions).
      madeTables_.try_emplace(effect.table, TMadeTable{effect.table, runningStep_, effect.columns});
      return;
    case TUpdTableEffect::Kind::Drop:
      // A table dropped on purpose must not be reported as missing at the end. A later create
      // enters it again, with the columns and step of that statement.
      madeTables_.erase(effect.table);
      return;
    case TUpdTableEffect::Kind::DropColumn: {
      auto found = madeTables_.find(effect.table);
      // Columns dropped from a table this run did not make are of no concern to the check.
      if (found == madeTables_.end()) return;
      auto& cols = found->second.columns;
      // Takes the column out of the expected list: id, name, kind without kind leaves id, name,
      // and the check no longer asks for kind. The front element requires that a column drop names
      // at least one column.
      cols.erase(std::remove(cols.begin(), cols.end(), effect.columns.front()), cols.end());
      return;
    }
  }
}

// Compares the noted tables with information_schema and counts a failure for each table that is
// missing, is no base table or lacks a column. Other engines return at once with nothing checked.
void TupdateMgr::VerifyMadeTables() {
  const TUpdEngine e = LowerConnectionUpdEngine(connection());
  if (e != TUpdEngine::Postgre && e != TUpdEngine::MySql) return;
  // Limits the search to the schema or database the connection works in, so a table of the same
  // name elsewhere does not count.
  const std::string schema = e == TUpdEngine::Postgre ? "current_schema()" : "database()";
  for (const auto& [key, t] : madeTables_) {
    // Set to the step that made the table, so CountFailure blames that step and not the last one
    // of the run.
    runningStep_ = t.step;
    try {
      auto q = qrv->dbm->GetXDS();
      q->Setbuffered(true);
      q->SetSqlText("select table_type from information_schema.tables where table_schema = " + schema +
                    " and lower(table_name) = :t");
      // The key is compared with lower(table_name), so the keys of madeTables_ have to be in lower
      // case.
      q->AssignParam(0, key, "c");
      q->open();
      std::string problem;
      // No row means no table or view of that name.
      if (q->eof()) {
        problem = "is missing";
      } else if (UpperCase(q->Fields()[0].AsString()) != "BASE TABLE") {
        // A view of the same name would answer queries like a table, so the type is checked too;
        // VIEW gives "stands as a view, not a base table".
        problem = "stands as a " + LowerCase(q->Fields()[0].AsString()) + ", not a base table";
      } else {
        // The same data set is used again for the columns, so it is closed before it gets new text
        // and its parameter is set anew.
        q->close();
        q->SetSqlText("select lower(column_name) from information_schema.columns where table_schema = " + schema +
                      " and lower(table_name) = :t");
        q->AssignParam(0, key, "c");
        q->open();
        std::vector<std::string> have;
        for (q->first(); !q->eof(); q->next()) have.push_back(q->Fields()[0].AsString());
        std::string missing;
        // Only absent columns matter; additional ones in the database are fine. If id, name and
        // kind are expected and id and name are found, the problem reads "lacks the column(s)
        // kind".
        for (const std::string& c : t.columns)
          if (std::find(have.begin(), have.end(), c) == have.end()) missing += (missing.empty() ? "" : ", ") + c;
        if (!missing.empty()) problem = "lacks the column(s) " + missing;
      }
      if (problem.empty()) continue;
      const std::string m = "The platform table " + t.name + " of the step " + t.step + " " + problem;
      gf().DoDebug->Msg(m);
      gf().DoDebug->LogQuietly(gf().Qrv_logstr, "uUpdateMgr", "execUpdate", m);
      CountFailure();
    } catch (const std::exception& ex) {
      // A table that cannot be checked counts as a failure, and the remaining tables are still
      // looked at.
      gf().DoDebug->Msg("The platform table " + t.name + " cannot be checked: " + ex.what());
      CountFailure();
    }
  }
}

// The results are ignored on purpose: each statement stands alone, and RunGuarded has already
// counted what failed.
void TupdateMgr::RunList(const std::vector<std::string>& list, TTrace variant) {
  for (const auto& sql : list) RunGuarded(sql, variant);
}

void TupdateMgr::CreateTableCounted(const std::string& table, const std::string& columns) {
  // Takes the outcome from ErrorStr right after the call, which turns an error reported there into
  // a counted failure of the running step. No note for the table check is made here.
  qrv->CreateTable(table, columns);
  if (!qrv->ErrorStr.empty()) CountFailure();
}

void TupdateMgr::CreateFieldCounted(const std::string& table, const std::string& column, const std::string& type,
                                    int width, int dec) {
  qrv->CreateField(table, column, type, width, dec);
  // Same treatment as for tables: a column that could not be added counts, and the caller goes on
  // with the next one.
  if (!qrv->ErrorStr.empty()) CountFailure();
}

// Empties the local definition cache of the application. It is best effort: a missing or
// unreadable folder ends it quietly, and no failure is counted.
void TupdateMgr::DeleteLocalStructs() {
  // The application name is one folder below Structures; anything else would reach files
  // outside the definition cache.
  if (!gf().AppName.empty() && !IsBareFileName(gf().AppName)) {
    gf().DoDebug->Msg("The application name " + gf().AppName + " is no folder name; no cache files deleted");
    return;
  }
  // An application named demo gives Structures/demo below the start path; with an empty name the
  // files directly in Structures are meant.
  const std::string dir = gf().StartPath + "Structures/" + gf().AppName;
  if (!ProbePath(dir, true).IsFolder()) return;
  std::vector<TFolderEntry> entries;
  try {
    // The entries are collected before anything is deleted, so the removals do not disturb the
    // listing.
    entries = ListFolder(dir);
  } catch (const EPathError&) {
    return;
  }
  // The cache's files go, a link as the link itself; folders, and links to folders, stay.
  for (const TFolderEntry& entry : entries) {
    // Counts each entry, including those that are then left in place.
    StepProgress();
    const std::string path = JoinPath(dir, entry.name);
    if (entry.probe.kind == TPathKind::kFolder ||
        (entry.probe.kind == TPathKind::kLink && ProbePath(path, true).IsFolder()))
      continue;
    try {
      // A file that cannot be removed stays, and the loop goes on to the next one.
      RemoveOwnFile(path);
    } catch (const EPathError&) {
    }
  }
}

}  // namespace qrv
