#pragma once
// What a transaction session needs beside its own objects: the approval workflow runtime, which
// the subsystem above implements and registers a factory for at program start (without one a
// session has no workflow, which is what a form without a workflow needs), and the tree keeper
// of tree forms, which is TTreeObj of this layer (uTreeObj.h) unless a session is given another
// (TDbCall::TreeKeeperFactory).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uSlot.h"

namespace qrv {

class TDBManager;
class TFennicEVAL;
class TZnProvider;

// The approval state of the record the workflow last worked on (EnableToolbar, a decision or
// a save's update); a form without a workflow has no status and no actions and stays editable.
struct TWorkflowState {
  std::string AppStatus;  // the record's approval status text
  std::string StrStatus;
  int Wapplevel = 0;
  int EnblAppLevel = 0;
  bool AllowEdit = false;
  bool AllowCancel = false;
  bool EnabledTrans = true;           // the form stays editable
  bool ForDelegatingUser = false;     // the user acts for a user who delegated to them
  std::vector<std::string> WActList;  // the actions the user may take
};

// The approval workflow of one form.
class IWorkflowRuntime {
 public:
  virtual ~IWorkflowRuntime() = default;
  // Attaches the form; Active() tells afterwards whether a workflow is attached.
  virtual void SetTransid(const std::string& transid) = 0;
  virtual bool Active() const = 0;
  // The session's evaluator (borrowed) and the schema prefix of the form's tables.
  virtual void SetParser(TFennicEVAL* parser) = 0;
  virtual void SetSchema(const std::string& schema) = 0;

  // The evaluator's save function during a workflow step: it never saves, it asks for the
  // record to be saved again afterwards (ToBeSaved).
  virtual std::string SaveTrans() { return ""; }
  virtual bool ToBeSaved() const { return false; }

  // The hooks of the session's load, save, delete and cancel paths. The bodies here are what
  // a form without a workflow gets: nothing is shown, written or changed.
  // Whether the approval bar is shown to the user for the record.
  virtual bool EnableToolbar(const std::string& /*transid*/, const std::string& /*recordid*/,
                             const std::string& /*ptabname*/) {
    return false;
  }
  // The approval state the runtime's last step left (the bar above, a decision, a save's
  // update).
  virtual TWorkflowState State() const { return {}; }
  // After a save: the record's workflow state and next level.
  virtual bool UpdatePrimaryTable(const std::string& /*transid*/, const std::string& /*ptabname*/,
                                  const std::string& /*recordid*/) {
    return false;
  }
  // On saving an edited record: whether its workflow has to run again.
  virtual bool DoWorkflowProcess(const std::string& /*transid*/, const std::string& /*tblName*/,
                                 const std::string& /*recordid*/) {
    return false;
  }
  // Restarts the approval of an edited approved record.
  virtual bool ResetWorkFlowProcess(const std::string& /*ptabname*/, const std::string& /*transid*/,
                                    const std::string& /*recordid*/) {
    return false;
  }
  // Delete: the record's history and tasks go. Cancel: its open tasks become cancelled.
  virtual void DeleteWFData(const std::string& /*transid*/, const std::string& /*recordid*/) {}
  virtual void UpdateCancelInZnTasks(const std::string& /*transid*/, const std::string& /*recordid*/) {}
  // Reads the attachment options of the record's workflow.
  virtual void CheckOptionsAfterApproval(const std::string& /*transid*/, const std::string& /*wkid*/) {}

  // What a save reads of the record's workflow state after the hooks above: the record's
  // workflow (empty when none), whether an approved record may be approved again, its approval
  // status text ("Approved", "Rejected", ...) and whether notice mails follow the save.
  virtual std::string RecordWorkflowId() const { return ""; }
  virtual bool ReApprovalAllowed() const { return false; }
  virtual std::string ApprovalStatus() const { return ""; }
  virtual bool MailContentSet() const { return false; }

  // A decision taken on behalf of a user, as the unattended jobs take them: the acting user
  // and his comma-separated groups, then the decision on the record at level lno (elno: his
  // level on the approval bar). A decision that cannot be applied leaves its reason in
  // DecisionError. Without a workflow nothing is decided.
  virtual void SetActingUser(const std::string& /*user*/) {}
  virtual void SetActingGroups(const std::string& /*groups*/) {}
  virtual void SetAction(const std::string& /*Actname*/, const std::string& /*Ptabname*/,
                         const std::string& /*Transid*/, const std::string& /*Recordid*/,
                         const std::string& /*Comments*/, int /*lno*/, int /*elno*/, bool /*DlgUsr*/) {}
  virtual std::string DecisionError() const { return ""; }

  // Raised after the runtime has set the record's approval status.
  std::function<void()> WorkFlowAction;
};

// The tree tables of a tree form.
class ITreeKeeper {
 public:
  virtual ~ITreeKeeper() = default;
  // Adds node Treeid under Parent (0: top level) for the form record recid.
  virtual void TreeAdd(const std::string& Name, const std::string& gori, const std::string& transid,
                       const std::string& ptable, const std::string& pfield, double Parent,
                       double Treeid, double recid) = 0;
  virtual void TreeEdit(double Treeid, const std::string& newname) = 0;
  // Removes a node, found by Recordid when it is above 0.
  virtual void TreeDel(double Treeid, double Parent, double Recordid) = 0;
  // Moves node nm1 (id Treeid) to the place of its sibling nm2 under the parent named pname.
  virtual void SortN(const std::string& nm1, const std::string& nm2, double Treeid, double parent,
                     const std::string& pname, const std::string& treename) = 0;
  // Rebuilds the link table from the tree table.
  virtual std::string FixTreeLink() = 0;
  // The record id of a node; 0 without such a node.
  virtual double GetPRecordid(double treeid) = 0;
  virtual void UpdateParentid(double recid, double PRecordid, const std::string& PrimaryTable,
                              const std::string& tparent) = 0;
  // Parent pid already has a child named nm (any letter case).
  virtual bool duplicate(const std::string& nm, double pid) = 0;
  virtual bool isChildExists(double Treeid, double Recordid) = 0;
};

struct TTreeKeeperSettings {
  std::string TreeTable;  // tree + "tree"
  std::string TreeLink;   // tree + "treelink"
  TZnProvider* qrv = nullptr;
  TDBManager* DBM = nullptr;
};

using TWorkflowFactory = std::function<std::unique_ptr<IWorkflowRuntime>(TZnProvider* provider)>;
// A tree keeper other than TTreeObj for one session (TDbCall::TreeKeeperFactory).
using TTreeKeeperFactory = std::function<std::unique_ptr<ITreeKeeper>(const TTreeKeeperSettings& s)>;

// Filled by RegisterWorkflowRuntime, src/workflow/uWorkflowRuntime.cpp.
TSlot<TWorkflowFactory>& WorkflowRuntimeSlot();

// An empty factory empties the slot.
void RegisterWorkflowFactory(TWorkflowFactory factory);
// Null when the slot is empty.
std::unique_ptr<IWorkflowRuntime> NewWorkflowRuntime(TZnProvider* provider);

}  // namespace qrv
