// The runtime's notice mail: its fields handed to the notice (uWorkflowNotice) and what the
// notice leaves in them taken back, whether the notice went out or not.
#include "workflow/uWorkflowNotice.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {

namespace {

// The notice's work lists and texts back into the runtime when the notice ends.
struct TNoticeCopyBack {
  TWorkflowNotice& n;
  std::vector<std::string>& maillist;
  std::vector<std::string>& muserlist;
  std::vector<std::string>& mstlist;
  std::vector<std::string>& menlist;
  std::vector<std::string>& mcontlist;
  std::vector<std::string>& WActList;
  std::string& geturl;
  std::string& getfrommail;
  ~TNoticeCopyBack() {
    maillist = std::move(n.maillist);
    muserlist = std::move(n.muserlist);
    mstlist = std::move(n.mstlist);
    menlist = std::move(n.menlist);
    mcontlist = std::move(n.mcontlist);
    WActList = std::move(n.WActList);
    geturl = std::move(n.geturl);
    getfrommail = std::move(n.getfrommail);
  }
};

}  // namespace

void TWorkflowRuntime::SendMailWorkflow() {
  TWorkflowNotice n;
  n.maillist = maillist;
  n.muserlist = muserlist;
  n.mstlist = mstlist;
  n.menlist = menlist;
  n.mcontlist = mcontlist;
  n.WActList = WActList;
  n.getmailcont = getmailcont;
  n.Mmailsub = Mmailsub;
  n.mattach = mattach;
  n.mailcc = mailcc;
  n.mailbcc = mailbcc;
  n.chkmsoutlook = chkmsoutlook;
  n.chkauth = chkauth;
  n.fromurl = fromurl;
  n.geturl = geturl;
  n.getfrommail = getfrommail;
  n.applname = applname;
  n.WLevel = WLevel;
  n.Wtransid = Wtransid;
  n.Wrecordid = Wrecordid;
  n.Wwkid = Wwkid;
  n.AppStatus = AppStatus;
  n.FUsername = FUsername;
  n.Wapplevel = Wapplevel;
  n.Parser = Parser;
  n.OnPrintPDF = OnPrintPDF;
  n.OnPrintDocForm = OnPrintDocForm;
  n.OnPrintPDFaws = OnPrintPDFaws;
  n.FormatNumber = FormatNumber;

  TWorkflowNoticeSteps steps;
  // The status text may add an action of its own (a customer's "view comments").
  steps.GetStatus = [this, &n](const std::string& transid, const std::string& recordid) {
    WActList = n.WActList;
    const std::string status = GetStatus(transid, recordid);
    n.WActList = WActList;
    return status;
  };
  steps.GetCreatedUsers = [this](const std::string& transid, const std::string& recordid,
                                 std::vector<std::string>& list) { GetCreatedUsers(transid, recordid, list); };
  steps.DelegationUsers = [this](const std::string& user) {
    DelegatedUsers = getdelegationusers(user, "FromUser");
    return DelegatedUsers;
  };
  TNoticeCopyBack back{n, maillist, muserlist, mstlist, menlist, mcontlist, WActList, geturl, getfrommail};
  qrv::SendMailWorkflow(*Znpro, n, steps);
}

void TWorkflowRuntime::SaveWorkFlowMailStatus(const std::string& sTransid, const std::string& sRecid,
                                              const std::string& usrname, const std::string& MailEMsg) {
  qrv::SaveWorkFlowMailStatus(*Znpro, Parser, sTransid, sRecid, usrname, MailEMsg);
}

}  // namespace qrv
