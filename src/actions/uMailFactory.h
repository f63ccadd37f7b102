#pragma once
// How the action engine reaches the mail side, which lives in a higher layer: the program
// fills the slots at start, and the mail task creates one mail composer per mail, the
// mail-definition callback one definition runner per call, through it. Each is freed when
// its call ends.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/uSlot.h"
#include "session/uPrintEvents.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TFennicEVAL;
class TStoreData;
class TXSMTP;
class TZnProvider;

using TOnMailImages = std::function<std::string(const std::string& AttachedImgs, const std::string& RefferedImgs)>;
using TOnMailFastReport = std::function<std::string(double Recordid, const std::string& FormName,
                                                    const std::string& FileName, const std::string& spath)>;

// The attribute a mail node's element carries, with the value "data", when its attachment
// list comes from data rather than from a definition's text (the rows of the mail-job queue,
// a column of a mail definition's SQL row): its plain file entries are then bare names inside
// the mail's start folder.
inline constexpr const char* kMailNodeValuesFrom = "valuesfrom";

// One mail: composed from a mail node and sent by SMTP or through the desktop mail client.
class IMailComposer {
 public:
  virtual ~IMailComposer() = default;

  // ---- Set by the caller before SendMail (borrowed objects stay the caller's) ---------------
  TZnProvider* Znpro = nullptr;
  TFennicEVAL* Parser = nullptr;
  std::string StructName, StructType, RecId, AssTStruct;
  int CurRowno = 0;
  TOnPrintDocForm OnPrintDocForm;
  TOnPrintPDFaws OnPrintPDFaws;
  TOnMailImages OnGetImagesForAttachment;
  TOnMailFastReport OnFastReportPrint;

  // "The mail has been sent" after a send through the desktop client, else ""; raises with the
  // failure's text.
  virtual std::string SendMail(XmlNode xmls) = 0;
  // The composer object itself, for a host that sets report-view properties on it (the host
  // event AssignIviewProps); MailAssTStruct reads the form that host gave it.
  virtual TXSMTP* Native() = 0;
  virtual std::string MailAssTStruct() = 0;
};

class IMailDefRunner;
using TOnRunnerSendMail = std::function<std::string(XmlNode n)>;
using TOnRunnerSetParser = std::function<void(TFennicEVAL* tp)>;
using TOnRunnerReSetParser = std::function<void()>;
using TOnRunnerSetStoreData = std::function<void(TStoreData* sData, double sRecid)>;
// `runner` is the runner that fires the event; valid while its SendEMail runs.
using TOnRunnerSetIviewProps = std::function<void(IMailDefRunner* runner, const std::string& ivname)>;

// One run of a stored mail definition: composes its mails and hands each to OnSendMail.
class IMailDefRunner {
 public:
  virtual ~IMailDefRunner() = default;

  // ---- Set by the caller before SendEMail ----------------------------------------------------
  TFennicEVAL* MainParser = nullptr;
  bool ForZnScript = false;
  std::string SchJobid, ActionName, ScriptName;
  TOnRunnerSendMail OnSendMail;
  TOnRunnerSetParser OnSetParser;
  TOnRunnerReSetParser OnReSetParser;
  TOnRunnerSetStoreData OnSetStoreData;
  TOnRunnerSetIviewProps OnSetIviewProps;

  // "" when every mail went out; raises with the failure's text.
  virtual std::string SendEMail(const std::string& EMailDefName) = 0;
  // Gives a composer the report view's properties; returns the evaluator its output uses.
  virtual TFennicEVAL* AssignIviewProps(TXSMTP& smtp) = 0;
};

struct TMailFactory {
  std::function<std::unique_ptr<IMailComposer>()> composer;
  std::function<std::unique_ptr<IMailDefRunner>(TZnProvider* ZnPro)> runner;
};

// Both filled by RegisterMailSender, src/mail/uMailSender.cpp.
inline TSlot<std::function<std::unique_ptr<IMailComposer>()>> gMailComposerSlot("mail composer");
inline TSlot<std::function<std::unique_ptr<IMailComposer>()>>& MailComposerSlot() { return gMailComposerSlot; }
inline TSlot<std::function<std::unique_ptr<IMailDefRunner>(TZnProvider* ZnPro)>> gMailDefRunnerSlot("mail-definition runner");
inline TSlot<std::function<std::unique_ptr<IMailDefRunner>(TZnProvider* ZnPro)>>& MailDefRunnerSlot() { return gMailDefRunnerSlot; }

// Fills both slots; an empty member empties its slot.
inline void RegisterMailFactory(TMailFactory factory) {
  MailComposerSlot().Set(std::move(factory.composer));
  MailDefRunnerSlot().Set(std::move(factory.runner));
}

// A new composer; raises when the slot is empty.
inline std::unique_ptr<IMailComposer> CreateMailComposer() {
  auto f = MailComposerSlot().Get();
  if (!f) throw std::logic_error("No mail sender is registered");
  return f();
}

// A new definition runner on the provider (borrowed); raises when the slot is empty.
inline std::unique_ptr<IMailDefRunner> CreateMailDefRunner(TZnProvider* ZnPro) {
  auto f = MailDefRunnerSlot().Get();
  if (!f) throw std::logic_error("No mail sender is registered");
  return f(ZnPro);
}

}  // namespace qrv
