/*
 * Connects the workflow's notice mails to TXSMTP. Each factory call copies one TWorkflowMailSetup
 * into a sender's own TXSMTP, and Send hands the notice node to SendMail there.
 */
#include "mail/uWorkflowMailSender.h"

#include "mail/uXSMTP.h"
#include "workflow/uWorkflowNotice.h"

namespace qrv {

namespace {

class TSmtpNoticeSender : public IWorkflowMailSender {
 public:
  explicit TSmtpNoticeSender(const TWorkflowMailSetup& s) {
    mail_.Znpro = s.provider;
    mail_.Parser = s.parser;
    // Makes AssignData escape the values it puts in and wrap the body between mlstlst and mlenlst
    // as HTML.
    mail_.fromworkflow = true;
    mail_.mlstlst = s.mlstlst;
    mail_.mlenlst = s.mlenlst;
    mail_.RecId = s.RecId;
    mail_.StructType = s.StructType;
    mail_.StructName = s.StructName;
    mail_.OnPrintPDF = s.OnPrintPDF;
    mail_.OnPrintDocForm = s.OnPrintDocForm;
    mail_.OnPrintPDFaws = s.OnPrintPDFaws;
    mail_.FormatNumber = s.FormatNumber;
  }
  void Send(XmlNode node) override { mail_.SendMail(node); }

 private:
  TXSMTP mail_;
};

}  // namespace

void RegisterWorkflowMailSender() {
  SetWorkflowMailSenderFactory(
      [](const TWorkflowMailSetup& s) -> std::unique_ptr<IWorkflowMailSender> {
        return std::make_unique<TSmtpNoticeSender>(s);
      });
}

}  // namespace qrv
