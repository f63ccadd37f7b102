/*
 * Turns a fixed table of versions and step names into the ordered records an update works through,
 * and decides from them whether a project needs updating. The constructor stores the provider and
 * traces a start line, but loads nothing. The records come from addRecord, which has to run before
 * CheckForUpdate, because that check searches the loaded records and sets updateavailable when one
 * qualifies. The list of step names is instead read straight from the table, so it doesn't depend
 * on what has been loaded.
 */
#include "update/uUpdateMgrVerDetails.h"

#include <algorithm>
#include <sstream>

#include "database/uDBManager.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {
namespace {

// Rows of one version, in their order, separated by blanks.
struct TVersionRows {
  const char* verno;
  const char* steps;
};

const TVersionRows kVersionTable[] = {
    {"3.2", "update32"},
    {"3.3", "update33"},
    {"7.1", "alignmentcorrection updateprintform"},
    {"7.3", "update731 update733 update736 createpageOrder upgradetstruct"},
    {"7.4", "update741"},
    {"7.4.3.0", "UpdatePorderOneTime"},
    {"7.4.3.6", "updateimgtable"},
    {"7.4.4.8", "update7444 CreateFormSizeTable"},
    {"7.5.0.0", "CreatelViewTable upgradeTree"},
    {"7.6.0.4", "upgradeRelation"},
    {"7.6.1.11", "upgradetstruct"},
    {"7.6.1.12", "createznscheduler"},
    {"7.6.1.14", "creategraphtable"},
    {"7.6.3.0", "createpdfimagetable"},
    {"7.6.3.4", "upgradetstruct"},
    {"7.6.4.1", "upgradetstruct"},
    {"7.6.4.2", "updatepdfformat"},
    {"7.6.4.3", "CreateErrorLogtable upgradetstruct"},
    {"7.6.4.4", "createzncustomviews"},
    {"7.6.6.0", "createfillgriddeftable"},
    {"7.7.1.0", "AlterPrintsTable alterconnectiontable"},
    {"7.7.2.0", "upgradetstruct createznschematable"},
    {"7.7.3.0", "alterpdfimagetable upgradetstruct UpdateInbox UpdateDependencies"},
    {"7.7.5.0", "Createznpagedetail Workflowrelated"},
    {"7.7.6.0", "update7760"},
    {"7.7.6.4", "update7763 updateforaddfields upgradetstruct adddelegatetable"},
    {"7.7.6.5", "upgradetstruct"},
    {"7.7.6.7", "updatehistorytable adddelegatedtaskstable alterzntaskstable upgradetstruct"},
    {"7.7.7.0", "upgradetstruct createpopupsizes"},
    {"7.7.7.1", "updatepdfflagtotstructsxml CreateMultiSelectTables CreateReportingTo"},
    {"7.7.8.0", "UpdPageType"},
    {"7.7.9.0", "alterznusertable"},
    {"7.7.9.2", "createusersequencetable"},
    {"7.7.9.3", "altersequencetable upgradetstruct"},
    {"7.7.9.5", "languageupdate"},
    {"7.7.9.6", "addactiveflag"},
    {"7.8", "upgradetstruct"},
    {"7.8.1.5", "createznconstraints"},
    {"7.8.1.8", "upgradetstruct"},
    {"8.0.0.0", "updateznattachworkflow"},
    {"8.1.0.1", "createznmessagetable"},
    {"8.1.1.0", "createuserprofiletables"},
    {"8.1.3.0", "createznsites"},
    {"8.2.3.0", "createcolumnimportstruct deletefromznschema"},
    {"8.2.4.0", "createtableforlog"},
    {"8.2.7.0", "createprintprmstable"},
    {"8.2.10.0", "createpktsandlogtables"},
    {"8.3.6.0", "upgradetstruct"},
    {"8.4.2.0", "createappslevelcolumn"},
    {"8.4.5.0", "createwfrolescolumn"},
    {"8.4.8.0", "upgradetstruct"},
    {"8.5.6.0", "createtablesforadxinmssql"},
    {"8.5.7.0", "createtablesforadxinoracle"},
    {"8.5.8.0", "createtableforpromotion"},
    {"8.5.13.0", "alterqrvexchangetable alteroutboundtable"},
    {"8.6.4.0", "createtablesforadxinmysql inouttoadxinout"},
    {"8.6.6.5", "alterzantorlogtable"},
    {"8.6.8.4", "AlterAttachWorkflowTbl"},
    {"8.9.0.3", "createstructtables updatestructtables"},
    {"8.9.0.4", "CreateSequence CreateAlterZantorLogTable CreateAlterZnAuditTable CreateAlterZnLanguageTable "
                "AlterQrvFldsTable"},
    {"8.9.0.5", "CreateAlterZnAuditTable"},
    {"8.9.0.6", "AlterStructTables alterzantorlogtablefordbtime CreateZnfastreportstables"},
    {"8.9.0.9", "alterhistorytable createdueactinzntasks AlterTableForSendRecvPKTS createimportdetailstables "
                "AlterZnfastlink AddColFinalApproveInDelTasks"},
    {"9.0.0.0", "alterznusers Addleftfields CreatePublishPropstable"},
    {"9.2.0.0", "AlterZnCustomviewsTable"},
    {"9.3.0.0", "createzntranscontroltable createqrv_versions"},
    {"9.4.0.0", "AlterZnlanguage Addleftfields CreateZnprintingTable CreateQrvCustomTypes"},
    {"9.5.0.0", "CreateandAlterTablesForMassUpdate AlterQrvExchangeTableForPrefix createznsites "
                "AddMacidInZnAuditTable"},
    {"9.6.0.0", "CreateZnfastreportstables AddStructureForDigitalSignature AlterZnPagesTableForVariravIruz "
                "AddTablesForDOTNetChanges AlterStructureForDigitalSignature AlterPublishPropsTable "
                "CreateTableForSQLPerfomance AddFieldsInZnScheduler AddFieldsInPublishPropsTableForCloud"},
    {"9.7.0.0", "AddFieldsInIviewSubtotals AddFieldsInIviewSQL AddFieldsInIviewParams AddFieldsInIviewButtons "
                "AddFieldsInIviewMain CreateTableIviewHyperlink CreateTableIviewHypParamValues "
                "AddFieldsInIviewColumns AddStructureForPerfIViewChanges AddFieldsInPublishPropsTable "
                "CreateTableForReportJobs CreateMySqlSequence AddDebugFldInZnusersTable AddFieldsInZnWorkflowTable"},
    {"9.8.0.0", "AddFieldsForTstructProps AlterConstraintsinZnAttachWorkflowTable UpdateStructTablesforZantor98 "
                "AddQrvCloudDevSettingsTable"},
    {"9.9.0.0", "AlterConnectionAndLogTable CreateTstructTables"},
    {"10.1.0.0", "CreateNodeRelatedTables"},
    {"10.2.0.0", "CreateTablesForSearchMode AddShortcutIntoZnPages AddFieldsForWorkflowMail AddPublishDBVersion "
                 "AddZantorMobileTableChanges"},
};

template <typename F>
void ForEachRow(F&& f) {
  for (const auto& rows : kVersionTable) {
    // Stream extraction skips any run of blanks, so a doubled or trailing blank yields no empty
    // step name.
    std::istringstream steps(rows.steps);
    for (std::string step; steps >> step;) f(rows.verno, step);
  }
}

}  // namespace

// The trace call already goes through znpro, its dbm and that object's gf, so all three must exist
// before construction.
TUpdateMgrVerDetails::TUpdateMgrVerDetails(TZnProvider* znpro) : qrv(znpro) {
  gf().DoDebug->Msg("<< Intializing Updation Script to Update >>");
}

TGeneralFunctions& TUpdateMgrVerDetails::gf() const { return *qrv->dbm->gf; }

// Appends without looking for duplicates.
void TUpdateMgrVerDetails::AddRec(const std::string& vno, const std::string& progname, const std::string& sql) {
  tv.push_back(std::make_unique<Tverupd>(Tverupd{vno, progname, sql}));
  // v is a plain pointer to the newest record, which tv owns. Growing tv moves the owning pointers
  // but not the records, so v stays valid until its record is removed.
  v = tv.back().get();
}

// Adds to whatever tv already holds, so a second call would double every record. The sql text of
// these records stays empty; they carry a step name instead.
void TUpdateMgrVerDetails::addRecord() {
  ForEachRow([this](const char* verno, const std::string& step) { AddRec(verno, step, ""); });
}

void TUpdateMgrVerDetails::addpatchrecord(std::vector<std::string>& sl) {
  sl.push_back("10.1");
  sl.push_back("10.2");
}

// Only ever sets updateavailable to true; on every other path, an empty tv included, the flag
// keeps its earlier value.
void TUpdateMgrVerDetails::CheckForUpdate() {
  TGeneralFunctions& g = gf();
  g.DoDebug->Msg("Zantor  Version No = " + g.fileverno);
  g.DoDebug->Msg("Project Version No     = " + g.appverno);
  const double app = TGeneralFunctions::GetNumericVerNo(g.appverno);
  const double exe = TGeneralFunctions::GetNumericVerNo(g.exeverno);
  const double file = TGeneralFunctions::GetNumericVerNo(g.fileverno);
  // Equal versions stop here too, so a project already at exeverno is never offered an update,
  // whatever records exist.
  if (!(app < exe)) return;
  for (const auto& row : tv) {
    const double rv = TGeneralFunctions::GetNumericVerNo(row->verno);
    if (rv >= file && rv > app) {
      updateavailable = true;
      return;
    }
  }
}

std::vector<std::string> TUpdateMgrVerDetails::BuiltInStepNames() {
  std::vector<std::string> names;
  ForEachRow([&names](const char*, const std::string& step) {
    // Keeps the first occurrence, so the result follows table order: upgradetstruct is placed by
    // its 7.3 row, and its later rows add nothing.
    if (std::find(names.begin(), names.end(), step) == names.end()) names.push_back(step);
  });
  return names;
}

}  // namespace qrv
