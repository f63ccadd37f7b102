// TXSMTP: sending through the desktop mail client.
#include "evaluator/UFennicEVAL.h"
#include "mail/uXSMTP.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

bool TXSMTP::GetClientMessageData() {
  Msg("GetClientMessageData function strats");
  if (Trim(NodeText(ChildNode(xn, "mailto"))).empty()) {
    if (!ChildNode(xn, "mailto")) throw EXmlError("Node \"mailto\" not found");
    rStr = "To address can't be empty";
    Msg(rStr);
    return false;
  }
  if (XmlNode b = ChildNode(xn, "body")) {
    sl = BodyLines(b);
    body = ListText(sl);
    sbody = sl;
  }
  ReadNodeValues();
  if (Parser && !Trim(attach).empty()) LoadAttachmentList(CurRowno);
  int row = StructType == "tstruct" ? 0 : CurRowno;
  if (!HasReferences()) {
    if (StructType != "tstruct" && !attach.empty()) {
      const std::string first = Trim(TGeneralFunctions::GetNthString(attach, 1, ';'));
      row = (IsFileInList(first) || (!first.empty() && first[0] == '*')) ? CurRowno : 1;
    }
    std::string ignored;
    AddClientAttachments(ignored, row);
  } else {
    std::string ignored;
    AddClientAttachments(ignored, row);
    AssignClientData(row);
  }
  const bool result = SendMailByClient();
  Msg("GetClientMessageData function ends");
  return result;
}

void TXSMTP::AssignClientData(int) {
  Msg("AssignClientData function strats");
  if (!mailto.empty() && mailto[0] == ':') {
    mailto = Trim(SubstituteVariables(mailto));
    if (mailto.empty()) return;
  }
  if (!cc.empty() && cc[0] == ':') cc = SubstituteVariables(cc);
  if (!bcc.empty() && bcc[0] == ':') bcc = SubstituteVariables(bcc);
  if (subject.find(':') != std::string::npos) subject = SubstituteVariables(subject);
  sbody.clear();
  for (const std::string& line : sl) {
    sbody.push_back(line.find(':') != std::string::npos ? SubstituteVariables(line) : line);
  }
}

void TXSMTP::AddClientAttachments(std::string& result, int row) {
  result.clear();
  SubmitAttachments(row, true);
}

bool TXSMTP::SendMailByClient() {
  Msg("Sending mail through outlook");
  std::unique_ptr<IDesktopMailClient> client;
  try {
    client = OpenMailClient ? OpenMailClient(gf()) : OpenDesktopMailClient(gf());
  } catch (const EMailClientMissing& e) {
    if (Znpro) gf().DoDebug->Log(gf().Qrv_logstr + "\\uXSMTP\\SendMailByClient - " + e.what());
    feedback().ShowMessage("MS Outlook not installed...");
    return false;
  }
  AppWasRunning = true;
  auto done = [this] {
    FileList.clear();
    sl.clear();
    AMailItem.reset();
  };
  try {
    AMailItem = client->CreateItem();
    AMailItem->DataNamed = dataFiles_;
    AMailItem->DataPlace = PathName;
    AMailItem->To = mailto;
    AMailItem->Subject = subject;
    if (fromworkflow) {
      AMailItem->HTMLBody = NoticeHtml();
    } else {
      AMailItem->Body = ListText(sbody);
    }
    AMailItem->Cc = cc;
    AMailItem->Bcc = bcc;
    DoAttachments();
    AMailItem->Send();
    DeleteSentFiles();
  } catch (...) {
    done();
    throw;
  }
  done();
  return true;
}

}  // namespace qrv
