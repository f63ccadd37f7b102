/*
 * Adapts TXSMTP and TSendEMail to the action engine's IMailComposer and IMailDefRunner interfaces.
 * Both adapters copy their settings and handlers into the wrapped mailer right before a send, so a
 * value changed between two sends takes effect at the next one. RegisterMailSender hands the mail
 * factory one creating function for each adapter.
 */
#include "mail/uMailSender.h"

#include <memory>
#include <string>

#include "actions/uMailFactory.h"
#include "mail/uSendEMail.h"
#include "mail/uXSMTP.h"

namespace qrv {

namespace {

class TMailComposer final : public IMailComposer {
 public:
  std::string SendMail(XmlNode xmls) override {
    smtp_.Znpro = Znpro;
    smtp_.Parser = Parser;
    smtp_.StructName = StructName;
    smtp_.StructType = StructType;
    smtp_.RecId = RecId;
    smtp_.AssTStruct = AssTStruct;
    smtp_.CurRowno = CurRowno;
    smtp_.OnPrintDocForm = OnPrintDocForm;
    smtp_.OnPrintPDFaws = OnPrintPDFaws;
    smtp_.OnGetImagesForAttachment = OnGetImagesForAttachment;
    smtp_.OnFastReportPrint = OnFastReportPrint;
    return smtp_.SendMail(xmls);
  }
  TXSMTP* Native() override { return &smtp_; }
  // Reads the mailer's member, not the one copied in by SendMail: a run can replace it, as
  // AssignIviewProps does for a report-view mail.
  std::string MailAssTStruct() override { return smtp_.AssTStruct; }

 private:
  TXSMTP smtp_;
};

class TMailDefRunner final : public IMailDefRunner {
 public:
  explicit TMailDefRunner(TZnProvider* ZnPro) : mailer_(ZnPro) {}

  std::string SendEMail(const std::string& EMailDefName) override {
    mailer_.MainParser = MainParser;
    mailer_.ForZnScript = ForZnScript;
    mailer_.SchJobid = SchJobid;
    mailer_.ActionName = ActionName;
    mailer_.ScriptName = ScriptName;
    mailer_.OnSendMail = OnSendMail;
    mailer_.OnSetParser = OnSetParser;
    mailer_.OnReSetParser = OnReSetParser;
    mailer_.OnSetStoreData = OnSetStoreData;
    // Cleared first and wrapped only when a handler is set: a lambda around an empty std::function
    // would test as set and throw std::bad_function_call when called.
    mailer_.OnSetIviewProps = nullptr;
    if (OnSetIviewProps)
      mailer_.OnSetIviewProps = [this](void*, const std::string& ivname) { OnSetIviewProps(this, ivname); };
    return mailer_.SendEMail(EMailDefName);
  }
  TFennicEVAL* AssignIviewProps(TXSMTP& smtp) override { return mailer_.AssignIviewProps(smtp); }

 private:
  TSendEMail mailer_;
};

}  // namespace

void RegisterMailSender() {
  TMailFactory f;
  f.composer = []() -> std::unique_ptr<IMailComposer> { return std::make_unique<TMailComposer>(); };
  f.runner = [](TZnProvider* ZnPro) -> std::unique_ptr<IMailDefRunner> {
    return std::make_unique<TMailDefRunner>(ZnPro);
  };
  RegisterMailFactory(std::move(f));
}

}  // namespace qrv
