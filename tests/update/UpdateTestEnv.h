// A schema update manager on a session of its own: the capturing driver for the engines
// without a server here, or a real PostgreSQL or MariaDB database.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/uUserFeedback.h"
#include "provider/ProviderTestEnv.h"
#include "update/uUpdateMgr.h"
#include "update/uUpdateMgrVerDetails.h"

namespace qrv::test {

struct UpdateSession {
  std::shared_ptr<TCaptureCatalogue> capture;
  std::unique_ptr<ProviderSession> s;
  TRecordingFeedback feedback;
  size_t mark = 0;  // statements captured before the part under test

  TGeneralFunctions& gf() { return s->gf(); }
  // The manager for the versions given (program 10.2.0.0).
  std::unique_ptr<TupdateMgr> Manager(const std::string& appverno, const std::string& fileverno) {
    gf().appverno = appverno;
    gf().fileverno = fileverno;
    auto m = TupdateMgr::create(s->qrv.get());
    m->pb = &feedback;
    // The capturing driver has no catalogue to check the made tables in.
    m->CheckMadeTables = capture == nullptr;
    return m;
  }
  // The statements captured since the last call.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (size_t i = mark; i < capture->Statements.size(); ++i) out.push_back(capture->Statements[i].sql);
    mark = capture->Statements.size();
    return out;
  }
  void ClearTrace() { s->trace.clear(); }
  std::vector<std::string> TraceFrom(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : s->trace)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};

// A session whose statements go to the capturing driver, its connection of type `dbtype`.
inline std::unique_ptr<UpdateSession> CaptureUpdateSession(const std::string& dbtype) {
  auto u = std::make_unique<UpdateSession>();
  u->capture = std::make_shared<TCaptureCatalogue>();
  u->s = OpenSession(dbtype, "db", u->capture);
  u->Sent();
  return u;
}

// Loads the platform tables of sql/postgres/platform_tables.sql into the database.
inline void LoadPlatformTables(const PgTestDatabase& db) {
  std::ifstream in(std::string(QRV_FIXTURES) + "/../../sql/postgres/platform_tables.sql");
  std::stringstream sql;
  sql << in.rdbuf();
  db.Exec(sql.str());
}

// An update session on a PostgreSQL test database.
inline std::unique_ptr<UpdateSession> PgUpdateSession(const PgTestDatabase& db) {
  auto u = std::make_unique<UpdateSession>();
  u->s = OpenSession("postgre", db.server().host + ":" + db.server().port + "/" + db.name());
  return u;
}

// The declared type of a column of a MariaDB table ("" when it has none).
inline std::string MyColumnType(const MyTestDatabase& db, const std::string& table, const std::string& column) {
  return db.Scalar("select column_type from information_schema.columns where table_schema = database() and "
                   "table_name = '" + table + "' and column_name = '" + column + "'");
}

// Keeps only the rows of the given steps, in their table order.
inline void KeepRows(TupdateMgr& m, const std::vector<std::string>& steps) {
  auto& tv = m.VerDetails().tv;
  std::erase_if(tv, [&](const std::unique_ptr<Tverupd>& row) {
    return std::find(steps.begin(), steps.end(), row->progname) == steps.end();
  });
}

// The steps that make the first platform tables.
inline const std::vector<std::string>& FirstTableSteps() {
  static const std::vector<std::string> steps = {"update32",  "update33",   "update731",          "update736",
                                                 "update741", "update7444", "CreateFormSizeTable"};
  return steps;
}

// The steps of versions 7.5 to 8.9 and the later ones of their kind (logs, report jobs).
inline const std::vector<std::string>& LaterTableSteps() {
  static const std::vector<std::string> steps = {
      "createuserprofiletables", "createznmessagetable", "updateznattachworkflow", "AlterPrintsTable",
      "createzncustomviews", "alterpdfimagetable", "createpdfimagetable", "createznscheduler",
      "CreatelViewTable", "upgradeTree", "upgradeRelation", "CreateErrorLogtable", "createfillgriddeftable",
      "alterconnectiontable", "createznschematable", "update7760", "adddelegatetable", "update7763",
      "alterznusertable", "updateforaddfields", "updatehistorytable", "createpopupsizes", "CreateMultiSelectTables", "adddelegatedtaskstable",
      "alterzntaskstable", "CreateReportingTo", "AlterAttachWorkflowTbl", "createappslevelcolumn", "createwfrolescolumn", "createusersequencetable",
      "altersequencetable", "languageupdate", "CreateSequence", "CreateAlterZnLanguageTable", "addactiveflag",
      "createznconstraints", "createznsites", "createcolumnimportstruct", "deletefromznschema",
      "createprintprmstable", "createtableforpromotion", "createtableforlog", "createpktsandlogtables",
      "alterzantorlogtable", "CreateAlterZantorLogTable", "CreateAlterZnAuditTable",
      "alterzantorlogtablefordbtime", "CreateTableForSQLPerfomance", "CreateTableForReportJobs"};
  return steps;
}

// The steps that convert stored pages, definitions and data.
inline const std::vector<std::string>& DefinitionSteps() {
  static const std::vector<std::string> steps = {
      "UpdPageType", "Createznpagedetail", "updatepdfflagtotstructsxml", "Workflowrelated", "UpdateDependencies",
      "upgradetstruct", "alignmentcorrection", "updateprintform", "createpageOrder", "UpdatePorderOneTime",
      "update733", "UpdateInbox", "updateimgtable", "ImageUpdate", "updatepdfformat"};
  return steps;
}

// The steps of versions 8.9 to 10.2 that add columns to platform tables and make the tables
// of reports, publishing, import logs, locks, versions and printing.
inline const std::vector<std::string>& PlatformColumnSteps() {
  static const std::vector<std::string> steps = {
      "createdueactinzntasks", "AlterTableForSendRecvPKTS", "AlterZnfastlink", "AddColFinalApproveInDelTasks",
      "alterznusers", "Addleftfields", "AlterZnlanguage", "AlterQrvExchangeTableForPrefix", "AddMacidInZnAuditTable",
      "AddFieldsInZnScheduler", "CreateZnfastreportstables", "createimportdetailstables", "CreatePublishPropstable",
      "createzntranscontroltable", "createqrv_versions", "CreateZnprintingTable", "AddPublishDBVersion",
      "AddFieldsInPublishPropsTableForCloud", "AddFieldsInPublishPropsTable", "AddDebugFldInZnusersTable",
      "AddFieldsInZnWorkflowTable", "AlterConstraintsinZnAttachWorkflowTable", "AlterConnectionAndLogTable"};
  return steps;
}

// The steps of versions 8.9 to 9.7 on the report-view tables and the definition tables.
inline const std::vector<std::string>& DefinitionTableSteps() {
  static const std::vector<std::string> steps = {
      "AddFieldsInIviewSubtotals", "AddFieldsInIviewSQL", "AddFieldsInIviewParams", "AddFieldsInIviewButtons",
      "AddFieldsInIviewMain", "CreateTableIviewHyperlink", "CreateTableIviewHypParamValues", "AddFieldsInIviewColumns",
      "AlterStructTables", "alterhistorytable", "AlterZnCustomviewsTable", "CreateQrvCustomTypes",
      "CreateandAlterTablesForMassUpdate"};
  return steps;
}

// The steps on the structure tables and their refills.
inline const std::vector<std::string>& StructTableSteps() {
  static const std::vector<std::string> steps = {"createstructtables",       "updatestructtables",
                                                 "AlterQrvFldsTable",        "AddFieldsForTstructProps",
                                                 "UpdateStructTablesforZantor98", "CreateTstructTables"};
  return steps;
}

// The last steps: graph, search-mode, exchange, signature, web-client, procedure, counter
// function, cloud, mobile and home-page tables.
inline const std::vector<std::string>& LastSteps() {
  static const std::vector<std::string> steps = {
      "creategraphtable", "AlterPublishPropsTable", "CreateTablesForSearchMode", "AddShortcutIntoZnPages",
      "AddFieldsForWorkflowMail", "createtablesforadxinmssql", "createtablesforadxinoracle", "alterqrvexchangetable",
      "alteroutboundtable", "createtablesforadxinmysql", "inouttoadxinout", "AddStructureForDigitalSignature",
      "AlterZnPagesTableForVariravIruz", "AddTablesForDOTNetChanges", "AlterStructureForDigitalSignature",
      "AddStructureForPerfIViewChanges", "CreateMySqlSequence", "AddQrvCloudDevSettingsTable",
      "AddZantorMobileTableChanges", "CreateNodeRelatedTables"};
  return steps;
}

}  // namespace qrv::test
