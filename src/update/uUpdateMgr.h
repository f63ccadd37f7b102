#pragma once
// TupdateMgr: the schema update manager of one project connection. A host creates it with
// the provider, reads updateavailable, runs execUpdate (every step of the version table from
// the project's version up to the program's), then CheckforPatches and
// ExecutePatchFilesList for the patch script files of that range. Recording the project's
// new version is the host's business.
//
// Failures. A step traces its statements' errors as its description says; besides, every
// failed statement, every refused table or column and every error that ends a step (a step
// not available in this program among them) is counted. execUpdate returns the count and
// ends with a trace line of it and of the steps concerned, written to the error log too when
// it is not 0. Statements are retried only after a lost connection (the provider's rule).

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uFormatSettings.h"
#include "session/uXmlDoc.h"
#include "update/uUpdateSteps.h"

namespace qrv {

class IUserFeedback;
class TGeneralFunctions;
class TConnection;
class TZnProvider;
class TUpdateMgrVerDetails;
class TXDS;
class TStructDef;

class EUpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Executes one patch script file, given its full path.
using TRunPatches = std::function<void(const std::string&)>;

class TupdateMgr {
 public:
  // Builds the version table and decides updateavailable. Refuses (EUpdateError) an engine
  // no step has statements for ("access", anything unknown), naming it. A version text that
  // is not digits and dots raises EConvertError.
  explicit TupdateMgr(TZnProvider* znpro);
  static std::unique_ptr<TupdateMgr> create(TZnProvider* znpro);
  virtual ~TupdateMgr();
  TupdateMgr(const TupdateMgr&) = delete;
  TupdateMgr& operator=(const TupdateMgr&) = delete;

  // ---- The run (uUpdateMgr.cpp; patches in uUpdatePatches.cpp) ------------------------------
  // The update run; the number of failures (see above).
  int execUpdate();
  // Deletes the cached definition files under <StartPath>Structures/<AppName>.
  void DeleteLocalStructs();
  // Collects the patch script files the update needs into PatchFiles; the missing ones are
  // shown in one message naming the folder (a service feedback's refusal to show it is
  // caught), written to the trace and the error log too, and give False.
  bool CheckforPatches();
  // Hands each collected file to RunPatches, in order; an error of the event ends it.
  void ExecutePatchFilesList();
  // The classic import's session and exception tables, made when missing (also a step;
  // uUpdReportTables.cpp).
  void CreateImportDetailsTables();
  // Makes the missing report-view tables, then refills them from every stored report view
  // through the report-view table writer (its label is pbtm; uUpdIViewTables.cpp).
  void CreateIViewTables();

  const std::vector<std::string>& PatchFiles() const { return patchFiles_; }
  const TUpdateMgrVerDetails& VerDetails() const { return *updVerDetails; }
  TUpdateMgrVerDetails& VerDetails() { return *updVerDetails; }
  // Of the last execUpdate: the failure count and the steps concerned, in order, once each.
  int FailureCount() const { return failures_; }
  const std::vector<std::string>& FailedSteps() const { return failedSteps_; }

  IUserFeedback* pb = nullptr;    // progress bar and message boxes; not owned; may stay unset
  IUserFeedback* pbtm = nullptr;  // progress label; not owned; may stay unset
  bool remoteOpen = false;
  bool updateavailable = false;
  // After the steps the tables they made are checked in the catalogue (PostgreSQL, MySQL and
  // MariaDB); a host whose connection has no catalogue to ask (statements captured as text)
  // switches it off.
  bool CheckMadeTables = true;
  TRunPatches RunPatches;
  // Replacements of the definition upgrade (upgradetstruct), the inbox definitions
  // (UpdateInbox) and the image-table conversion (ImageUpdate), for hosts and tests that must
  // leave stored definitions alone; raising means they failed. Unassigned, the steps run.
  std::function<void()> DefinitionUpgrade;
  std::function<void()> InboxUpgrade;
  std::function<void()> ImageUpgrade;

  // The PDF layout conversion's section operations: controls ordered by top (a stable bubble
  // sort that rebuilds exchanged controls with the attributes of their type), and the box
  // each control lies strictly inside recorded as its parent (uUpdPdfFormat.cpp).
  static XmlNode SortControlsByTop(XmlNode Section);
  static void SetBoxParents(XmlNode Section);
  static void SetParentsInBox(XmlNode Section, int BoxIndex);
  // The backup table's name: "pdfprops" + the short date without "/" cut to four characters
  // + "_" + the long time without ":" and blanks, in the session's format settings.
  // When a table of that name exists, updatepdfformat adds "_" and a counter.
  static std::string PdfBackupName(const FormatSettings& fs, TDateTime now);
  // The MySQL counter function nextval, created with `prefix` ("<database>.") in front: one
  // statement of lines each ended by CR LF (uAppTables.cpp).
  static std::string MySqlSequenceFunction(const std::string& prefix);

 private:
  // ---- The step runner and its helpers (uUpdateMgr.cpp) -------------------------------------
  enum class TTrace { B1, B2, B3 };
  using TStep = void (TupdateMgr::*)();

  TGeneralFunctions& gf() const;
  TConnection& connection() const;
  void StepProgress();
  void TraceVersions();
  void RunRow(const std::string& verno, const std::string& progname, const std::string& sql);
  void RunUpdateStep(const std::string& progname);
  // Counts one failure of the running step.
  void CountFailure();
  void CountFailure(const std::string& step);
  // Counts the failure of a statement, unless on MySQL/MariaDB it failed only because what it
  // makes (a table, column or key name) is there already or what it drops is gone (what the
  // guarded forms of PostgreSQL leave out). Every step counts its statements' errors through
  // it, so a step run again on a project it updated counts nothing. A duplicate entry is "there
  // already" only for a statement that inserts a fixed row (fixedRow); anywhere else it is a key
  // that cannot be built over the rows, or a copy that loses rows, and counts.
  // True when it counted.
  bool CountFailureOf(const std::exception& e, bool fixedRow = false);
  // The tables the run's statements make, as RunGuarded and the steps that run their
  // statements otherwise tell them (a make that failed because the table is there already
  // included); after the steps each is checked in the catalogue (PostgreSQL, MySQL/MariaDB) to
  // be a base table with every column its statements gave, otherwise a failure of its step
  // naming the table. The first statement of the run that makes a table gives its columns.
  void NoteStatement(const std::string& sql);
  void VerifyMadeTables();
  // Runs one statement in its own error guard; false when it failed (traced by variant).
  bool RunGuarded(const std::string& sql, TTrace variant, bool fixedRow = false);
  void RunList(const std::vector<std::string>& list, TTrace variant);
  // The provider's table and column makers, which report a refusal in ErrorStr; it counts.
  void CreateTableCounted(const std::string& table, const std::string& columns);
  void CreateFieldCounted(const std::string& table, const std::string& column, const std::string& type,
                          int width, int dec);
  TUpdEngine Engine() const;  // the effective engine
  // The connection engine; a type the update has no statements for fails the step, naming it.
  TUpdEngine ConnEngine() const;
  // The steps' statements for engine e, run by pattern B with the trace variant given.
  void RunOps(const std::vector<TUpdOp>& ops, TUpdEngine e, TTrace variant);
  void RunOps(const std::vector<TUpdOp>& ops, TTrace variant) { RunOps(ops, Engine(), variant); }
  // "<ProjectName>.<table>"; PostgreSQL finds the project's tables on its search path.
  std::string Qualified(const std::string& table, TUpdEngine e) const;
  // On PostgreSQL and MySQL/MariaDB, whether the project lacks a table that no step makes but
  // other parts of the platform keep (the numbering table sequence, the packet table znpkt):
  // its statements are then left out, as the guarded forms leave out what is there already.
  bool Lacks(const std::string& table);
  // The statements that widen zantorlog.structname (on PostgreSQL made first where missing;
  // uUpdLogTables.cpp).
  std::vector<TUpdOp> WidenStructname();
  // A buffered dataset on sql, opened; a failure raises.
  std::unique_ptr<TXDS> OpenQuery(const std::string& sql);

  // ---- The steps, each group in the file named ----------------------------------------------
  // Steps: the first platform tables (uUpdPlatformTables.cpp).
  void update32();
  void update33();
  void update731();
  void update736();
  void update741();
  void update7444();
  void CreateFormSizeTable();
  // Steps: pages, workflow and definition upgrades (uUpdPageSteps.cpp).
  void UpdPageType();
  void Createznpagedetail();
  void updatepdfflagtotstructsxml();
  void Workflowrelated();
  void UpdateDependencies();
  void upgradetstruct();
  void SetPageType(XmlDoc& page);
  void WritePageDetail(const std::string& page, XmlDoc& doc);
  // Steps: definition attributes and page order (uUpdDefinitionAttrs.cpp).
  void alignmentcorrection();
  void updateprintform();
  void createpageOrder();
  void UpdatePorderOneTime();
  // Steps: inbox definitions (uUpdInbox.cpp).
  void update733();
  void UpdateInbox();
  // Steps: image table (uUpdImages.cpp).
  void updateimgtable(bool Recount);
  void updateimgtableStep() { updateimgtable(true); }
  void ImageUpdate();
  // Step: PDF layout conversion (uUpdPdfFormat.cpp).
  void updatepdfformat();
  // The text as a literal of the connection's engine (uUpdPageSteps.cpp).
  std::string Quote(const std::string& value) const;
  // Steps: profiles, messages, prints, images and schedules (uUpdProfileTables.cpp).
  void createuserprofiletables();
  void createznmessagetable();
  void updateznattachworkflow();
  void AlterPrintsTable();
  void createzncustomviews();
  void alterpdfimagetable();
  void createpdfimagetable();
  void createznscheduler();
  // Steps: tables of versions 7.5 and 7.6 (uUpdTables75.cpp).
  void CreatelViewTable();
  void upgradeTree();
  void upgradeRelation();
  void CreateErrorLogtable();
  void createfillgriddeftable();
  // Steps: tables of version 7.7 (uUpdTables77.cpp).
  void alterconnectiontable();
  void createznschematable();
  void update7760();
  void adddelegatetable();
  void update7763();
  void alterznusertable();
  // Steps: user fields, history tables and small tables of 7.7 (uUpdHistoryTables.cpp).
  void updateforaddfields();
  void updatehistorytable();
  void ConvertHistoryRecord(const std::string& recordid, const std::string& historytable, const std::string& basename);
  void createpopupsizes();
  void CreateMultiSelectTables();
  // Steps: workflow tasks, delegation and approval columns (uUpdWorkflowColumns.cpp).
  void adddelegatedtaskstable();
  void alterzntaskstable();
  void CreateReportingTo();
  void AlterAttachWorkflowTbl();
  void createappslevelcolumn();
  void createwfrolescolumn();
  struct TFormColumn {
    const char* probe;  // the name looked up in the primary table
    const char* name;   // the name created
    const char* type;
    int width;
  };
  // Creates, in the primary table of every stored form, each column it lacks.
  void AddFormColumns(const std::vector<TFormColumn>& columns);
  // The names of the stored forms, in table order.
  std::vector<std::string> FormNames();
  // Loads the definition of the form into sdef.
  void LoadDefinition(const std::string& name);
  // Adds, from entries "name,type letter,width,decimals", the columns the table lacks; true
  // when it asked for at least one, false when the table is missing or has them all
  // (uUpdColumnAdditions.cpp).
  bool AddMissingColumns(const std::string& table, const std::vector<std::string>& columns);
  // Steps: column additions to platform tables (uUpdColumnAdditions.cpp).
  void createdueactinzntasks();
  void AlterTableForSendRecvPKTS();
  void AlterZnfastlink();
  void AddColFinalApproveInDelTasks();
  void alterznusers();
  void Addleftfields();
  void AlterZnlanguage();
  void AlterQrvExchangeTableForPrefix();
  void AddMacidInZnAuditTable();
  void AddFieldsInZnScheduler();
  // Steps: report, publishing, import-log, lock, version and print tables (uUpdReportTables.cpp).
  void CreateZnfastreportstables();
  void createimportdetailstables() { CreateImportDetailsTables(); }
  void CreatePublishPropstable();
  void createzntranscontroltable();
  void createqrv_versions();
  void CreateZnprintingTable();
  void AddPublishDBVersion();
  // Steps: definition tables, history tables and custom views (uUpdDefinitionTables.cpp).
  void AlterStructTables();
  void alterhistorytable();
  void AlterZnCustomviewsTable();
  // The custom-view conversion's parts: the statements that give zncustomviews its new key;
  // the copy, the columns, the emptying and the key (false when it did not get through, on
  // PostgreSQL then nothing changed); the old rows an earlier run left after its copy; and each
  // list view's document stored again from the copy (true when every custom view of the copy
  // was stored; one without cond fails alone, reported once per run).
  std::vector<std::string> CustomViewsRekey();
  // CustomViewsRekey into `rekey`; a failure to make it is traced and counted, and false.
  bool CountedCustomViewsRekey(std::vector<std::string>& rekey);
  bool StartCustomViewsConversion(bool staleCopy);
  bool RemoveUncopiedCustomViews();
  bool ConvertCustomViews();
  void CreateQrvCustomTypes();
  void CreateandAlterTablesForMassUpdate();
  // Steps: report-view tables (uUpdIViewTables.cpp).
  void AddFieldsInIviewSubtotals();
  void AddFieldsInIviewSQL();
  void AddFieldsInIviewParams();
  void AddFieldsInIviewButtons();
  void AddFieldsInIviewMain();
  void CreateTableIviewHyperlink();
  void CreateTableIviewHypParamValues();
  void AddFieldsInIviewColumns();
  // The columns the report-view table writer fills that no step makes, where missing.
  void AddWriterColumns(const std::string& table);
  // Steps: publishing, user, workflow and connection-log columns (uUpdPublishColumns.cpp).
  void AddFieldsInPublishPropsTableForCloud();
  void AddFieldsInPublishPropsTable();
  void AddDebugFldInZnusersTable();
  void AddFieldsInZnWorkflowTable();
  void AlterConstraintsinZnAttachWorkflowTable();
  void AlterConnectionAndLogTable();
  // Steps: numbering sequences, connection numbers and language tables (uUpdSequences.cpp).
  void createusersequencetable();
  void altersequencetable();
  void languageupdate();
  void CreateSequence();
  void CreateAlterZnLanguageTable();
  // Steps: user flags, constraint messages, sites, print parameters and change log
  // (uUpdUserFlags.cpp).
  void addactiveflag();
  void createznconstraints();
  void createznsites();
  void createcolumnimportstruct();
  void deletefromznschema();
  void createprintprmstable();
  void createtableforpromotion();
  // Steps: service log, login audit, packet and report-job tables (uUpdLogTables.cpp).
  void createtableforlog();
  void createpktsandlogtables();
  void alterzantorlogtable();
  void CreateAlterZantorLogTable();
  void CreateAlterZnAuditTable();
  void alterzantorlogtablefordbtime();
  void CreateTableForSQLPerfomance();
  void CreateTableForReportJobs();
  // Steps: structure tables (uUpdStructTables.cpp).
  void createstructtables();
  void updatestructtables();
  void AlterQrvFldsTable();
  void AddFieldsForTstructProps();
  void UpdateStructTablesforZantor98();
  void CreateTstructTables();
  // Rewrites the structure tables from every stored form; each failed form counts.
  void RefillStructTables();
  // Steps: graph settings, publishing upload type, search mode, page shortcut, workflow mail
  // (uUpdSearchTables.cpp).
  void creategraphtable();
  void AlterPublishPropsTable();
  void CreateTablesForSearchMode();
  void AddShortcutIntoZnPages();
  void AddFieldsForWorkflowMail();
  // Steps: data exchange tables (uUpdExchangeTables.cpp).
  void createtablesforadxinmssql();
  void createtablesforadxinoracle();
  void alterqrvexchangetable();
  void alteroutboundtable();
  void createtablesforadxinmysql();
  void inouttoadxinout();
  // Creates the exchange tables that are missing when the effective engine is `engine`;
  // each table's start line is traced on every engine.
  void CreateExchangeTablesOf(TUpdEngine engine);
  // Steps: digital signature, intelligent-view link and web-client tables
  // (uUpdSignatureTables.cpp).
  void AddStructureForDigitalSignature();
  void AlterZnPagesTableForVariravIruz();
  void AddTablesForDOTNetChanges();
  void AlterStructureForDigitalSignature();
  // Whether PostgreSQL's catalogue holds a constraint of that name (lower-cased).
  bool PgConstraintFound(const std::string& name);
  bool MyConstraintFound(const std::string& name);  // MySQL/MariaDB: in the project database
  // Step: report-view procedures (MS SQL and Oracle only) (uUpdIViewProcedures.cpp).
  void AddStructureForPerfIViewChanges();
  // Step: the MySQL counter table and its function nextval (uAppTables.cpp).
  void CreateMySqlSequence();
  // Steps: cloud settings, mobile and home-page tables (uUpdHomePageTables.cpp).
  void AddQrvCloudDevSettingsTable();
  void AddZantorMobileTableChanges();
  void CreateNodeRelatedTables();
  void CreateNodeRelatedTablesForOracle();
  void CreateNodeRelatedTablesForMySql();
  void CreateNodeRelatedTablesForMsSql();
  void CreateNodeRelatedTablesForPostgre();
  // The home-page tables with their responsibility tables (MS SQL, MySQL, PostgreSQL).
  void CreateNodeRelatedTablesFor(TUpdEngine e);

  std::unique_ptr<TUpdateMgrVerDetails> updVerDetails;
  std::unique_ptr<TStructDef> sdef;  // the form definition a form-wide step is working on
  bool structureUpgraded = false;
  TZnProvider* qrv;
  bool structtablescreated = false;
  bool structtablescreatedforqrv98 = false;
  std::vector<std::string> patchlist;
  std::vector<std::string> patchFiles_;
  int progress_ = 0;
  int failures_ = 0;
  std::vector<std::string> failedSteps_;
  struct TMadeTable {
    std::string name, step;  // as the statement wrote it; the step that made it
    std::vector<std::string> columns;
  };
  std::map<std::string, TMadeTable> madeTables_;  // by lower-cased name
  std::string runningStep_;
};

}  // namespace qrv
