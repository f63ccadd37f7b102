#pragma once
// The notice mail of a workflow step: one mail per user of the mail list, with one button per
// allowed action while approval goes on, the record's creators told once it is approved or
// rejected, and the outcome recorded in ZnWorkflowMail. The mail goes out through the mail
// sender that the mail layer registers (RegisterWorkflowMailSender).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uSlot.h"
#include "session/uPrintEvents.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TFennicEVAL;
class TZnProvider;

// What the notice reads and writes of the workflow's state (the runtime's fields).
struct TWorkflowNotice {
  std::vector<std::string> maillist;   // recipients (user names)
  std::vector<std::string> muserlist;  // "user=address" lines; grows, never emptied
  std::vector<std::string> mstlist, menlist, mcontlist;
  std::vector<std::string> WActList;  // allowed actions
  std::string getmailcont, Mmailsub, mattach, mailcc, mailbcc;
  std::string chkmsoutlook, chkauth, fromurl, geturl, getfrommail, applname;
  std::string WLevel, Wtransid, Wrecordid, Wwkid, AppStatus, FUsername;
  int Wapplevel = 0;
  TFennicEVAL* Parser = nullptr;
  // The owner's print handlers, handed to each notice mail for its attachments.
  TOnPrintPDF OnPrintPDF;
  TOnPrintDocForm OnPrintDocForm;
  TOnPrintPDFaws OnPrintPDFaws;
  TFormatNumber FormatNumber;
};

// What the notice needs of the other workflow steps.
struct TWorkflowNoticeSteps {
  // The record's status text.
  std::function<std::string(const std::string& transid, const std::string& recordid)> GetStatus;
  // Adds the record's creators to the list.
  std::function<void(const std::string& transid, const std::string& recordid, std::vector<std::string>& list)>
      GetCreatedUsers;
  // The users `user` delegates to today, comma-separated.
  std::function<std::string(const std::string& user)> DelegationUsers;
};

// One notice mail's sender, made per notice by the registered factory.
class IWorkflowMailSender {
 public:
  virtual ~IWorkflowMailSender() = default;
  // Sends the mail node; a failure raises with its message.
  virtual void Send(XmlNode node) = 0;
};

struct TWorkflowMailSetup {
  TZnProvider* provider = nullptr;
  TFennicEVAL* parser = nullptr;
  const std::vector<std::string>* mlstlst = nullptr;  // HTML before the text, read per send
  const std::vector<std::string>* mlenlst = nullptr;  // HTML after it
  std::string RecId, StructType, StructName;
  TOnPrintPDF OnPrintPDF;
  TOnPrintDocForm OnPrintDocForm;
  TOnPrintPDFaws OnPrintPDFaws;
  TFormatNumber FormatNumber;
};

using TWorkflowMailSenderFactory = std::function<std::unique_ptr<IWorkflowMailSender>(const TWorkflowMailSetup&)>;
// Filled by RegisterWorkflowMailSender(), src/mail/uWorkflowMailSender.cpp.
TSlot<TWorkflowMailSenderFactory>& WorkflowMailSenderSlot();
void SetWorkflowMailSenderFactory(TWorkflowMailSenderFactory factory);

// SendMailWorkflow: raises "Error : <message>" after recording a failed send. Nothing is sent
// or recorded for an empty mail list.
void SendMailWorkflow(TZnProvider& provider, TWorkflowNotice& n, const TWorkflowNoticeSteps& steps);

// Writes the ZnWorkflowMail row of one notice (Status 1 when the message is not blank).
void SaveWorkFlowMailStatus(TZnProvider& provider, TFennicEVAL* parser, const std::string& sTransid,
                            const std::string& sRecid, const std::string& usrname, const std::string& MailEMsg);

// The link parameter packed six bits per symbol, most significant first, without padding.
// Characters above 255 go as their UTF-8 bytes.
std::string EncodeLinkParam(const std::string& text, const std::string& alphabet);
// The local property "linkalphabet" (64 symbols), else A-Z a-z 0-9 + /.
std::string LinkAlphabet(XmlNode localProps);

// mstlist and menlist of one recipient's mail, with the action buttons.
void BuildActionButtonsHtml(TZnProvider& provider, TWorkflowNotice& n, const std::string& user);
// The first ":qrv_workflowstatus" (any case) of the text replaced by the status.
void InsertWorkflowStatus(TWorkflowNotice& n, const std::string& status);

}  // namespace qrv
