#pragma once
// The approval workflow of one transaction session: whether its form has workflows attached,
// the session's evaluator and user, and the work state of one record at a time.
//
// Remote mode is never switched on in this program: the remote branches of the operations
// are not reached and are not built.

#include <memory>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "database/uXDS.h"
#include "provider/uZnProvider.h"
#include "session/uPrintEvents.h"
#include "session/uXmlDoc.h"
#include "transaction/uDbCallHooks.h"
#include "workflow/uWorkflow.h"

namespace qrv {

class TFennicEVAL;
class TGeneralFunctions;

// The user-identity values of one candidate approver: lines "<field>=<value>".
struct TUserFldData {
  std::vector<std::string> FldData;
};

// A workflow definition whose level walk cannot go on (a mandatory level nobody can approve,
// more levels than a record's level column holds, a condition that cannot be evaluated); the
// text names the level, the count or the condition.
class EWorkflowLevelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most levels a workflow may have: a record's app_level holds three digits.
inline constexpr int kMaxWorkflowLevels = 999;

class TWorkflowRuntime : public IWorkflowRuntime {
 public:
  explicit TWorkflowRuntime(TZnProvider* Qrv);
  ~TWorkflowRuntime() override;
  TWorkflowRuntime(const TWorkflowRuntime&) = delete;
  TWorkflowRuntime& operator=(const TWorkflowRuntime&) = delete;

  // ---- Attaching a form (uWorkflowRuntime.cpp) ----------------------------------------------
  // Attaches the form: Active when it has attachments (never reset), the WF_ variables
  // registered, the user-identity list read.
  void SetTransid(const std::string& transid) override;
  bool Active() const override { return FActive; }
  void SetParser(TFennicEVAL* parser) override { Parser = parser; }
  void SetSchema(const std::string& schema) override { Schema = schema; }
  std::string SaveTrans() override;
  bool ToBeSaved() const override { return FToBeSaved; }

  // The multi-condition document of the form's first attachment; "<root></root>" when empty.
  XmlDocPtr GetConditionXML(const std::string& transid);
  // A new identity record from the children of tnode named by the identity list.
  void AddToUserFldList(XmlNode tnode);

  // ---- Task inbox and history (uWorkflowRuntime.cpp) ----------------------------------------
  // Record ids are the text of a number; any other text is refused with EDatabaseError, as
  // are a Schema and transid that do not make a table name.
  //
  // uname's open tasks of forms with a definition, "<root>" with one "row" per line (msg,
  // sname, rid, cap, fromwhom, towhom, delg): a task uname delegated gives one line per
  // delegate with delg "T". Errors are logged and raised again.
  XmlDocPtr GetUserPendingTasks(const std::string& uname);
  // The record's history, newest first: LevelNo, DateTime, Username, Status, Comments. Open;
  // the caller owns it.
  std::unique_ptr<TXDS> GetViewHistoryCDS(const std::string& transid, const std::string& recordid);
  // The history as "<root>" with one "row" per row; empty unless Active.
  XmlDocPtr SendHistory(const std::string& transid, const std::string& recordid);
  // Deletes the record's history unless a step approved it (then False, nothing deleted).
  bool DeleteTransaction(const std::string& transid, const std::string& recordid);
  // The display names of the users through the local query "unamesql", joined by ","; the
  // names themselves when there is no query or it gives no row.
  std::string GetUsersName(const std::vector<std::string>& users);

  // ---- Approvers of a level (uWorkflowApprovers.cpp) ----------------------------------------
  // The active users holding one of the comma list of roles today, by the built-in query or
  // the custom approver SQL of m_workflow (run as written; ":to_role" and "(:name)" get the
  // roles as literals, other parameters the evaluator's variables). With rebuildRoles WRoles
  // becomes the roles that have an approver.
  void GetRoleUsers(const std::string& roles, std::vector<std::string>& list, bool rebuildRoles);
  // Drops from list the users who delegated to the acting user (rebuildRoles), or empties it.
  void RemoveDelegatorApprovers(std::vector<std::string>& list, bool rebuildRoles);
  // Keeps the candidates that match user on the user-identity fields, and their identity
  // records; the evaluator's values of identity decide instead when one is set.
  void checkmatcriteria(std::vector<std::string>& list, const std::string& user,
                        const std::vector<std::string>& identity, const std::string& status);
  void checkmatchwithglobal(std::vector<std::string>& list, const std::string& user,
                            const std::vector<std::string>& identity, const std::string& status);
  void ClearUserFldData();
  std::string getreportingto(const std::string& user);
  // "ToUser": the users who delegated to user, through chains; otherwise those user delegated
  // to. Comma list, "" when none.
  std::string getdelegationusers(const std::string& user, const std::string& direction);

  // ---- History rows (uWorkflowHistory.cpp) --------------------------------------------------
  // The server's time in the engine's layout; with Increment one second more per call since
  // the run state was reset, so the rows of one step keep their order.
  std::string getdatatime(bool Increment);
  void InsertHistoryRow(const std::string& comments, int level, int status);
  void InsertReturnHistoryRow(const std::string& comments, int level);
  // The acting user's row with its delegation wording, then the queued automatic rows.
  void WriteHistory(const std::string& comments);

  // Closes the record's open tasks and writes the task rows of the next approvers and their
  // delegates; deletes the record's delegated tasks when approval has ended or was rejected.
  void WriteTasks(const std::string& transid, const std::string& recordid, const std::string& ptabname,
                  bool MoveNext, bool TasksAtLevel);
  // The task rows written by the last WriteTasks go to these users (approvers and delegates).


  // ---- Levels and roles (uWorkflowLevels.cpp) -----------------------------------------------
  // The level walk from the level after (MoveNext) or at Wapplevel: the first level with
  // approvers, queuing automatic entries for the levels passed.
  // A mandatory level that names no role with an approver fails the walk with
  // EWorkflowLevelError naming the level.
  void Checkrole(const XmlDoc& definition, int applevel, const std::string& returnUser, bool MoveNext);
  // The first level after `level` at which usergroup holds a role; 0 when none.
  int GetAppLevelForUser(int level, const std::string& roles, const std::string& wkid, bool keepRoles,
                         const std::string& usergroup);
  int GetAppLevelForDelegatedUser(int level, const std::string& roles, const std::string& wkid, bool keepRoles,
                                  const std::string& usergroup);
  void RemoveUserRoles();
  static bool AllRolesIn(const std::string& A, const std::string& B);
  void AutoForwardRoles(const std::string& roles, const std::string& transid, const std::string& recordid, int level,
                        int status);
  std::string GetCustomRoles(const std::string& roles);
  void LoadIdentification(XmlNode level);

  // ---- Save path (uWorkflowSave.cpp) --------------------------------------------------------
  // After a save: chooses the record's workflow, places the saving user, walks the levels and
  // writes the record's columns, history and tasks. True without an active workflow.
  bool UpdatePrimaryTable(const std::string& transid, const std::string& Ptabname, const std::string& recordid) override;
  const XmlDoc& GetPropsXML(const std::string& transid, const std::string& recordid, const std::string& ptabname);
  // The definition's maxlevel; EWorkflowLevelError naming wkid past kMaxWorkflowLevels.
  int GetWorkMaxLevel(const std::string& wkid);
  // The record's stored level: 0 without a row, -1 when not under approval, -111 when its
  // workflow has no definition.
  int GetCurrentAppLevel(const std::string& transid, const std::string& Ptabname, const std::string& recordid);
  bool ValidWorkFlow(const std::string& transid);
  std::string GetWorkId(const std::string& caption);
  void ResetRunState();
  void ApplyLevelJump();
  void CheckOptionalLevel(const XmlDoc& definition, int level, bool MoveNext);
  void UpdateRecordStatus(const std::string& oldWkid, const std::string& ptabname, int oldLevel, int oldDesc);
  bool LoadWorkflow(const std::string& wkid);
  void LoadMailSettings(const std::string& wkid);
  std::string getTransName(const std::string& transid);
  // ---- Hooks of the session's save, delete and cancel paths (uWorkflowHooks.cpp) ------------
  void CheckOptionsAfterApproval(const std::string& transid, const std::string& wkid) override;
  bool DoWorkflowProcess(const std::string& transid, const std::string& tblName, const std::string& Recordid) override;
  bool ResetWorkFlowProcess(const std::string& pTabName, const std::string& Transid,
                            const std::string& Recordid) override;
  void DeleteWFData(const std::string& Transid, const std::string& Recid) override;
  void UpdateCancelInZnTasks(const std::string& Transid, const std::string& Recid) override;
  std::string RecordWorkflowId() const override { return Wwkid; }
  bool ReApprovalAllowed() const override { return AllowReApprove; }
  std::string ApprovalStatus() const override { return AppStatus; }
  bool MailContentSet() const override { return chkmailcont; }

  // ---- Decisions (uWorkflowDecision.cpp) ----------------------------------------------------
  // Applies one decision ("approve", "reject", "review", "return" or a status word) of
  // FUsername on the record, which the caller saw at level lno, the approval bar placing the
  // user at level elno. A decision that cannot be applied writes nothing and leaves the
  // reason in ErrString; the caller raises a non-empty ErrString and saves the record again
  // when ToBeSaved. Nothing without an active workflow.
  void SetAction(const std::string& Actname, const std::string& Ptabname, const std::string& Transid,
                 const std::string& Recordid, const std::string& Comments, int lno, int elno,
                 bool DlgUsr) override;
  void SetActingUser(const std::string& user) override { FUsername = user; }
  void SetActingGroups(const std::string& groups) override { FUsergroup = groups; }
  std::string DecisionError() const override { return ErrString; }
  // The record's app_level, app_desc and wfroles after a decision, written only while the row
  // holds the state the decision read; false (ErrString says why) when another decision
  // changed it meanwhile.
  bool UpdatePrimaryTable(const std::string& TblName);
  // The level the decision acts on, or -111 when it is refused (ErrString says why).
  int ApplyDecision(const std::string& Actname, const std::string& Ptabname, int lno);
  int GetNextLevel(const std::string& Actname, const std::string& Ptabname, int lno);
  // The user holds a pending role, or somebody delegated to him (DelegatedRoles then holds
  // the delegators' groups).
  bool RolesFound();
  // Whether the level is mandatory; WRoles becomes its roles (empty when not mandatory).
  bool Checkmandatory(int level);
  // The level a decision on a record at `level` acts on, with the roles pending in WRoles:
  // the next level, or this one while the pending roles are the rest of its own.
  int DecidedLevel(const XmlDoc& definition, int level) const;
  // FUsername may decide the level: he, a user who delegated his work to him, or the user
  // whose task on the record was handed over to him holds the record's open task, or is an
  // approver of the level (of its pending roles while roles are pending) as the approver
  // lookup finds them.
  bool MayDecide(int level);
  // One of users holds an open task on the record.
  bool HoldsOpenTask(const std::vector<std::string>& users);
  static int GetStatusCode(const std::string& word);
  // Why a decision at the level comes too late: its latest history step; "" without one.
  std::string GetLevelStatus(const std::string& transid, const std::string& recordid, int level);

  // ---- Delegated tasks (uWorkflowDelegated.cpp) ---------------------------------------------
  // Moves the record's task from FromWhom to ToWhom and records the hand-over; "" or the
  // error text (logged). Finalapp "t" makes the receiver's decision final: the record's open
  // tasks close, but for those of pending roles that FromWhom's groups (the roles the
  // receiver takes over) do not carry; otherwise only FromWhom's task closes.
  std::string UpdateDelegatedTasks(const std::string& sname, const std::string& transcap, const std::string& FromWhom,
                                   const std::string& ToWhom, const std::string& recordid, bool Returned,
                                   const std::string& Finalapp);
  // FUsername holds the record's task as a delegate (sets DlgTaskFinalApprove, DlgFromUserGroup).
  bool IsDelegated(const std::string& transid, const std::string& recordid);
  // Ends the record's delegations after a final decision of FUsername, the delegate, and
  // closes his own open task of the record.
  void CloseDelegation(const std::string& transid, const std::string& recordid);
  // The user a delegate stands in for on the record, or user himself.
  std::string GetUserOfDelegatedTask(const std::string& user, const std::string& recordid);
  // Users who handed the record's task over are replaced by their delegates.
  void ReplaceByDelegates(std::vector<std::string>& users, const std::string& recordid);

  // ---- Returns (uWorkflowReturn.cpp) --------------------------------------------------------
  // Finds who receives a returned record (slUser) and the level it returns to; a return that
  // finds nobody leaves the refusal in ErrString.
  void ProcessWorkFlowReturn(int level);
  void checkRoleForReturn(const XmlDoc& definition, const std::string& returnUser, const std::string& currentUser,
                          const std::string& recordid, std::vector<std::string>& receivers);
  // Adds the users of the record's earliest history rows at its start level.
  void GetCreatedUsers(const std::string& transid, const std::string& recordid, std::vector<std::string>& list);
  bool IsUserExist(const std::string& user);

  // ---- Approval bar (uWorkflowBar.cpp) ------------------------------------------------------
  // Whether the record is under approval and the bar shown; leaves WActList, StrStatus,
  // Wapplevel and EnblAppLevel (the lno and elno of SetAction) and EnabledTrans.
  bool EnableToolbar(const std::string& transid, const std::string& recordid, const std::string& ptabname) override;
  // AppStatus, StrStatus, the levels, the attach options, EnabledTrans and WActList as they are.
  TWorkflowState State() const override;
  // The entries of the latest level, then " Pending with " up to three users.
  std::string GetStatus(const std::string& transid, const std::string& recordid);
  void GetActList(int sAppLevel);
  bool CheckUserActions(const XmlDoc& definition);
  void SetDelegatedActions();
  bool IsCustomerUser();
  bool CheckTransEnabled(const std::string& transid, const std::string& recordid);

  // The approvers found for the next level.
  const std::vector<std::string>& Approvers() const { return slUser; }

  // ---- Run state of one save or decision (uWorkflowSave.cpp resets it) ----------------------
  // An automatic history entry queued by the level walk.
  struct TAutoEntry {
    int level = 0;
    std::string comments;
    int status = 0;
  };
  std::vector<TAutoEntry> AutoEntries;
  std::string WRoles, RemovedRoles;
  int LastAppLevel = 0, LastNo = 0;
  TDateTime LastDateTime = 0;
  bool bMndtry = false, ChkDelegateUser = false, ApprovedByDelegatedUser = false, CustomList = false;
  bool DelegatedTask = false;
  int Wdays = 0, Whrs = 0, WAct = 4, maxlevel = 0, AutoforwardedLevel = -1, LastAppInt = 0;
  bool OrphanEntry = false, MoveNextLevel = false, CalledCheckRole = false, AutoForwarded = false;
  bool LevelSkipped = false;
  // The notice-mail settings of the loaded workflow.
  std::string getfrommail, Mmailsub, chkauth, mailcc, mailbcc, chkRem, fromurl;

  // ---- Notice mail (uWorkflowMail.cpp) ------------------------------------------------------
  // The notice of a workflow step to each user of maillist (the record's creators too, and no
  // buttons, once it is approved or rejected), recorded in ZnWorkflowMail; raises
  // "Error : <message>" after recording a failed send. Nothing for an empty list. The owner
  // calls it after a step.
  void SendMailWorkflow();
  // The ZnWorkflowMail row of one notice (Status 1 when MailEMsg is not blank).
  void SaveWorkFlowMailStatus(const std::string& sTransid, const std::string& sRecid, const std::string& usrname,
                              const std::string& MailEMsg);
  // The owner's print handlers, handed to every notice mail.
  TOnPrintPDF OnPrintPDF;
  TOnPrintDocForm OnPrintDocForm;
  TOnPrintPDFaws OnPrintPDFaws;
  TFormatNumber FormatNumber;
  // The last action link built.
  const std::string& LastLink() const { return geturl; }

  // ---- Public state ----------------------------------------------------------------------
  TZnProvider* Znpro = nullptr;
  bool FActive = false;
  bool AllowCancel = false, AllowEdit = false, AllowReApprove = false;
  std::string Wtransid, Wrecordid, WLevel, Wwkid, WAppDesc, QrvWF;
  int Wapplevel = 0, WappInt = 0, PriorAppLevel = 0, EnblAppLevel = 0;
  std::vector<std::string> WActList, identifylist;
  XmlDocPtr wfXML;
  TFennicEVAL* Parser = nullptr;  // borrowed
  std::string StrStatus, AppStatus, Schema, Ftransid, FUsername, FUsergroup;
  std::string DelegatedUsers, DelegatedRoles;
  bool EnabledTrans = true;
  bool FToBeSaved = false;
  std::string TransFullCap, ErrString;
  int StAppLevel = 0;
  bool ProcessForDelegatedUser = false;
  int ActAppLevel = 0;
  bool bRolesFound = false;
  std::string WFReturnUser;
  bool DlgTaskFinalApprove = true;
  std::string DlgFromUserGroup;
  bool chkmailcont = false;
  std::vector<std::string> maillist;
  std::string chkmsoutlook, applname;

  // The identity list and the identity records (read by the approver lookups).
  const std::vector<std::string>& UserIdentity() const { return slUserId; }
  const std::vector<std::unique_ptr<TUserFldData>>& UserFldData() const { return FldData; }

 private:
  // ---- Helpers, each in the file of the section it serves -----------------------------------
  // (gf to PrepareCustom, the identity and variable helpers: uWorkflowApprovers.cpp)
  std::unique_ptr<TXDS> WorkQry, Work1, Work2, dWork, wmxds;
  std::vector<std::unique_ptr<TUserFldData>> FldData;
  TUserFldData* dRec = nullptr;
  std::unique_ptr<TWorkflow> workobj;
  std::vector<std::string> slUserId, slUser;
  bool bCreatedUser = false;
  std::vector<std::string> mstlist, menlist, mcontlist, muserlist;
  std::string mattach, getmailcont, geturl;
  XmlNode unode;
  std::string loadedWkid_;
  bool loadedOk_ = false;  // wfXML holds a definition text
  int returnLevel_ = 0;    // app_level of the row ReturnTarget found
  // The record's app_level, app_desc (their texts, "" for null) and wfroles as the decision read them.
  struct TReadState {
    std::string level, desc, roles;
  } readState_;
  // wfXML holds wkid's definition, loaded now when it does not.
  bool UseDefinition(const std::string& wkid);
  // The user's groups in force on the server's date.
  std::vector<std::string> GroupsOnServerDate(const std::string& user, const std::string& label);
  static std::string HistoryWord(const std::string& status);
  // The latest history row a return may go back to, at or below alevel.
  bool ReturnTarget(int alevel, std::string& user);
  void RegisterReturnVars(int level);
  static std::vector<std::string> LevelActions(XmlNode level);
  // The level element whose actions apply at `level` with the roles pending in WRoles.
  XmlNode ActionLevel(const XmlDoc& definition, int level) const;
  void ApplyCreatorRules(const std::string& transid, const std::string& recordid);
  std::string PendingPart(const std::string& transid, const std::string& recordid);
  // The identity columns of a task row for user: the last identity match, his znusers row,
  // or the evaluator's values.
  std::vector<std::pair<std::string, std::string>> ReceiverIdentity(const std::string& user);
  std::string GetCreatedUser(const std::string& transid, const std::string& recordid);
  void ExecBound(const std::string& sql, const std::vector<std::pair<std::string, TBindValue>>& values);  // the workflow whose definition wfXML holds

  std::string HistoryTable(const std::string& transid) const;
  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;
  // The evaluator's value and type letter of a variable ("", "c" without one).
  std::pair<std::string, std::string> Variable(const std::string& name) const;
  // Every parameter of q, in order, from the evaluator's variables (and `fixed`, by name).
  void BindFromVariables(TXDS& q, const std::vector<std::pair<std::string, TBindValue>>& fixed = {});
  void AddFldRecord(std::vector<std::string> lines);
  void SetVar(const std::string& name, char type, const std::string& value);
  void RegisterLevelVars();
  // Reads a level element into the level fields; its roles.
  std::string ReadLevel(XmlNode level);
  // One level of the walk; true when the walk goes on with the next level.
  bool CheckroleLevel(const XmlDoc& definition, int applevel, const std::string& returnUser, bool MoveNext);
  static constexpr int kMaxNestedWalks = 256;
  int walkDepth_ = 0;  // Checkrole calls open on this runtime (ApplyLevelJump nests them)
  bool inDelegatedLookup_ = false;  // GetAppLevelForDelegatedUser is running
  bool HasIdentity(const std::string& item) const;
  bool CustomLookup() const;
  void PrepareCustom(TXDS& q, const std::string& inlist);
  std::string PrimaryTable(const std::string& ptabname) const;
  void LogError(const std::string& routine, const std::string& message) const;
};

// The trimmed record id; EDatabaseError unless it reads as a number.
std::string CheckedRecordId(const std::string& recordid);

// Makes every transaction session get a TWorkflowRuntime (program start).
void RegisterWorkflowRuntime();

}  // namespace qrv
