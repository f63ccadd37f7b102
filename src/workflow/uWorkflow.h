#pragma once
// The workflow designer's operations: workflow definitions in ZnWorkflow, their attachments to
// forms in ZnAttachWorkflow with conditions and options, the history and primary-table columns
// of a form, delegations between users, the user-identity fields, and the split of a
// designer's condition text into clause nodes.
//
// Values go into the statements as bound parameters. Table, schema, form and user-field names
// become part of statements and must be identifiers: any other name is refused with
// EDatabaseError naming it, before anything is written.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/uXDS.h"
#include "provider/uZnProvider.h"
#include "session/uXmlDoc.h"

namespace qrv {

class IUserFeedback;
class TGeneralFunctions;

// The notice mail settings written with a workflow definition.
struct TWorkflowMail {
  std::string mailcont, chkurl, chksub;
  bool chkmsoutlook = false;
  std::string chkattach;
  bool chkauth = false;
  std::string chkCC, chkBCC;
  bool ChkRem = false;
};

class TWorkflow {
 public:
  // feedback answers the questions of the history-table move; null means nobody can answer
  // (service mode), and the move then raises the question as EServiceMessage.
  explicit TWorkflow(TZnProvider* Qrv, IUserFeedback* feedback = nullptr);
  ~TWorkflow();
  TWorkflow(const TWorkflow&) = delete;
  TWorkflow& operator=(const TWorkflow&) = delete;

  void Init() {}

  // ---- Definitions ----------------------------------------------------------------------
  // Always "". The number is the value of name after "WK" (EConvertError when not a number).
  std::string SaveWorkflow(const std::string& name, const std::string& caption, const XmlDoc& WorkXML,
                           const TWorkflowMail& mail);
  std::vector<std::string> ListWorkflows();  // "<name>=<caption>", ordered by name
  // "WK" + the largest wno + 1 ("WK1" on an empty table).
  std::string GetId();
  // wkid of the form's attachment of subtype stype; "" when none.
  std::string GetId(const std::string& transid, const std::string& stype);
  bool CheckDuplicateCaption(const std::string& wkname, const std::string& wkid);
  bool CheckDuplicate(const std::string& WkCaption);  // compared lower-cased
  // The props document of the workflow; "<root></root>" when empty or missing.
  XmlDocPtr GetWorkflowprops(const std::string& wfname);
  // Refuses an attached workflow: "Workflow has been attached to a transaction. Cannot Remove."
  std::string Remove(const std::string& wkname, const std::string& wkid);
  // Removes the workflow and all its attachments.
  std::string Remove(const std::string& wkname, const std::string& wkid, const std::string& Version);

  // ---- Attachments ----------------------------------------------------------------------
  std::string GetWorkflowNames(const std::string& transid);  // "<name>~<caption>,..."
  std::vector<std::string> GetWorkflowConditions(const std::string& transid, const std::string& wfname);
  bool SaveAttach(const std::string& wkid, const std::string& transid, const std::string& wCondtion,
                  const std::string& wCondtionstr, const std::string& sCancel, const std::string& sEdit,
                  const std::string& sReapproval);
  // Stores the condition from its first "iif" on (empty without one), then makes the form's
  // tables. GetSchemaAndTables must have run for the form.
  void SaveAttachInfo(const std::string& Condtionstr, const std::string& wkid, const std::string& transid,
                      const std::string& Condtion, const std::string& sCancel, const std::string& sEdit,
                      const std::string& sReapproval);
  XmlDocPtr GetAttachDetails(const std::string& transid);
  XmlDocPtr GetAttachDetails(const std::string& transid, const std::string& wkid);
  void DeleteAttaches(const std::string& transid);
  void RemoveCondition(const std::string& wkid, const std::string& Wf_condition, const std::string& CONDTEXT);
  // Wschema (with "." when not empty) and WPtable of the form's definition.
  void GetSchemaAndTables(const std::string& transid);

  // ---- Multi-condition attachment -------------------------------------------------------
  // Writes AttachXML into wf_condition of every attachment row of the form, adding the
  // form's row with an empty wkid when it has none. True.
  bool SaveMultiCondAttach(const std::string& transid, const XmlDoc& AttachXML);
  // SaveMultiCondAttach, then the form's tables. GetSchemaAndTables must have run.
  void SaveMultiCondAttachInfo(const std::string& transid, const XmlDoc& AttachXML);
  // The document of the form's row; "<root></root>" without a row or when it is empty.
  XmlDocPtr GetMultiCondAttachDetails(const std::string& transid);

  // ---- Forms ------------------------------------------------------------------------------
  // "<form>=<caption>" per form with workflow enabled that the user may reach; in service
  // mode followed by "$" and the form's GetWorkflowNames.
  std::vector<std::string> LoadTransactions();

  // ---- Tables ---------------------------------------------------------------------------
  // The history table of each form a workflow is attached to (znattachworkflow), made when
  // missing at the start of a run beside the program's other own tables (MakeOwnTables). A table
  // that cannot be made is reported by `report` and the others are still made; the failures'
  // texts, in order.
  static std::vector<std::string> MakeHistoryTables(TZnProvider& qrv, const std::function<void(const std::string&)>& report);
  // Creates the history table schname+tabname when missing (MakeOwnTable: refused inside a
  // caller's transaction on MySQL/MariaDB), then the primary table's columns. False when the
  // history table is still missing afterwards (its creation failed and is logged).
  bool createWorkTables(const std::string& schname, const std::string& tabname, const std::string& Ptabname);
  // Moves the history table tabname from oldschema to schname after the questions.
  bool createWorkTables(const std::string& oldschema, const std::string& schname, const std::string& tabname,
                        const std::string& ptabname);
  // Adds Wkid, App_level and App_desc unless the table is missing or already has wkid.
  void AlterPrimaryTable(const std::string& ptabname);

  // ---- User-identity fields, users, roles ----------------------------------------------
  void AddUserFields(const std::vector<std::string>& slfields, const std::vector<std::string>& sldatatype,
                     const std::vector<std::string>& slsize);
  void DeleteUserFields(const std::vector<std::string>& slfields);
  // "ReportingTo", the identity fields, "Custom" (see the definition of each).
  std::vector<std::string> GetUserIdentity();
  std::vector<std::string> LoadUsers();
  // Open dataset with one column rname; the caller owns it.
  std::unique_ptr<TXDS> GetRoles();

  // ---- Delegations ----------------------------------------------------------------------
  // Dates in the session's date format; an empty todt is open-ended. "" or the error text.
  std::string SaveDelegation(const std::string& fromuser, const std::string& touser, const std::string& fromdt,
                             const std::string& todt);
  std::string RemoveDelegation(const std::string& fromuser, const std::string& touser, const std::string& fromdt,
                               const std::string& todt);
  XmlDocPtr LoadDelegations();  // rows newest fromdate first

  // ---- Conditions -----------------------------------------------------------------------
  // Appends one "l<n>" element per clause of the designer's text to Wfcondtext.
  static void ExtractFldFromConditon(std::string exprstr, XmlNode Wfcondtext);

  TZnProvider* Znpro = nullptr;
  std::unique_ptr<TXDS> Workqry;
  std::unique_ptr<TXDS> uQry;
  std::string Wname, Wcaption;
  std::string Wschema;
  std::string WPtable;
  std::string SType;

 private:
  TGeneralFunctions& gf() const;
  std::string DbType() const;
  void Trace(const std::string& s) const;
  void Open(TXDS& q, const std::string& sql, const TBindValues& values = {});
  void Exec(TXDS& q, const std::string& sql, const TBindValues& values = {});
  void RecordUserFields(const std::vector<std::string>& slfields, const std::vector<std::string>& sldatatype,
                        const std::vector<std::string>& slsize);
  void CreateTempUserFields();
  bool Ask(const std::string& question);

  IUserFeedback* feedback_ = nullptr;
};

}  // namespace qrv
