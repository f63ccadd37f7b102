// TXSMTP: the mail node, variable references and the SMTP send.
#include "mail/uXSMTP.h"

#include <unistd.h>

#include "actions/uMailFactory.h"
#include "database/uDBManager.h"
#include "evaluator/UFennicEVAL.h"
#include "mail/uSmtpClient.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uHttpTransport.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

// An absent child raises; a child without text is returned, so the caller tests for empty text
// itself.
XmlNode Required(XmlNode node, const char* name) {
  XmlNode child = ChildNode(node, name);
  if (!child) throw EXmlError(std::string("Node \"") + name + "\" not found");
  return child;
}

// The search goes on behind the inserted text, so a replacement holding `what` is not replaced
// again. `what` must not be empty: find would match at each position and the loop would not end.
std::string ReplaceAll(std::string s, const std::string& what, const std::string& with) {
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size())) {
    s.replace(p, what.size(), with);
  }
  return s;
}

}  // namespace

std::vector<std::string> BodyLines(XmlNode body) {
  std::vector<std::string> lines;
  for (XmlNode n = body.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      lines.push_back(NodeText(n));
    } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      lines.push_back(n.value());
    }
  }
  return lines;
}

TXSMTP::TXSMTP() = default;

// After a failed SMTP send the files made for the mail are still there, because ConnectSMTP
// deletes them once the send has returned without error; they go here.
TXSMTP::~TXSMTP() {
  MailMessage.reset();
  DeleteSentFiles();
}

TGeneralFunctions& TXSMTP::gf() const {
  if (Znpro == nullptr) throw EMailError("The mail object has no provider");
  return *Znpro->dbm->gf;
}

// Without a provider the text is dropped instead of raising through gf(): DeleteSentFiles may
// trace from the destructor, where an exception would end the program.
void TXSMTP::Msg(const std::string& text) const {
  if (Znpro) gf().DoDebug->Msg(text);
}

std::string TXSMTP::Var(const std::string& name) const {
  return Parser ? Parser->GetVarValue(name) : std::string();
}

IProcessLauncher& TXSMTP::launcher() {
  if (Launcher) return *Launcher;
  if (!ownLauncher_) ownLauncher_ = std::make_unique<TSpawnLauncher>();
  return *ownLauncher_;
}

IUserFeedback& TXSMTP::feedback() {
  if (Feedback) return *Feedback;
  if (!ownFeedback_) ownFeedback_ = std::make_unique<TServiceFeedback>();
  return *ownFeedback_;
}

std::string TXSMTP::SendMail(XmlNode xmls) {
  FileList.clear();
  dataFiles_.clear();
  sl.clear();
  std::string result;
  PrepareIviewHeadings();
  // The trailing delimiter is needed: the attachment recipes build their targets as PathName +
  // name.
  PathName = IncludeTrailingPathDelimiter(Trim(gf().StartPath));
  if (Parser) QrvAttPath = Var("QrvAttachmentPath");
  xn = xmls;
  // Set before the attachments are resolved, since NamedByData decides by it whether an entry must
  // stay inside PathName.
  listFromData_ = Attr(xn, kMailNodeValuesFrom) == "data";
  Compress = LowerCase(Trim(ChildText(xn, "ChkCompress"))) == "true";
  attachrenamelist = ChildNode(xn, "attachrenamelist") ? Trim(ChildText(xn, "attachrenamelist")) : "";
  if (LowerCase(Trim(NodeText(Required(xn, "msoutlook")))) == "true") {
    Msg("Sending mail through Outlook");
    IsEmailClient = true;
    if (GetClientMessageData()) {
      result = "The mail has been sent";
    } else {
      Msg(result);
    }
  } else {
    Msg("Sending mail through SMTP");
    IsEmailClient = false;
    ZantorMailClent(result);
    Msg(result);
  }
  return result;
}

// Without iview the headings the creator set stay. With it all three are overwritten, and an empty
// setting blanks its heading.
void TXSMTP::PrepareIviewHeadings() {
  if (iview == nullptr) return;
  std::string* heads[] = {&x__headtext1, &x__headtext2, &x__headtext3};
  const char* codes[] = {"b9", "b10", "b11"};
  for (int i = 0; i < 3; ++i) {
    *heads[i] = iview->Setting(codes[i]);
    if (!heads[i]->empty()) *heads[i] = iview->RePlaceCaption(*heads[i], "headercaption");
  }
  Heading1 = x__headtext1;
  Heading2 = x__headtext2;
  Heading3 = x__headtext3;
  StructCaption = iview->QueryCaption();
}

// GetMessageData reports an empty To address through `result` and other failures as exceptions.
// Turning the text into EMailError here gives the caller a raised error in both cases.
void TXSMTP::ZantorMailClent(std::string& result) {
  Msg("ZantorMailClent function strats");
  result.clear();
  MailMessage = std::make_unique<TMailMessage>();
  GetMessageData(result);
  MailMessage.reset();
  if (!result.empty()) throw EMailError(result);
  Msg("ZantorMailClent function ends");
}

void TXSMTP::ReadNodeValues() {
  mailto = Trim(NodeText(Required(xn, "mailto")));
  cc = Trim(NodeText(Required(xn, "cc")));
  subject = Trim(NodeText(Required(xn, "subject")));
  if (XmlNode b = ChildNode(xn, "bcc")) bcc = Trim(NodeText(b));
  // edAttach wins over attach when the node has both; with neither the list is emptied, so nothing
  // stays from an earlier mail.
  if (XmlNode a = ChildNode(xn, "edAttach")) {
    attach = Trim(NodeText(a));
  } else if (XmlNode a2 = ChildNode(xn, "attach")) {
    attach = Trim(NodeText(a2));
  } else {
    attach.clear();
  }
}

// The address fields count only when ":" is their first character, the other fields wherever it
// stands. A subject such as "Re: order" therefore takes the AssignData path.
bool TXSMTP::HasReferences() const {
  return (!mailto.empty() && mailto[0] == ':') || (!cc.empty() && cc[0] == ':') ||
         (!bcc.empty() && bcc[0] == ':') || subject.find(':') != std::string::npos ||
         attach.find(':') != std::string::npos || body.find(':') != std::string::npos;
}

void TXSMTP::GetMessageData(std::string& result) {
  Msg("GetMessageData function starts");
  result.clear();
  if (Trim(NodeText(Required(xn, "mailto"))).empty()) {
    result = "To address can't be empty";
    Msg(result);
    return;
  }
  if (XmlNode b = ChildNode(xn, "body")) {
    sl = BodyLines(b);
    body = ListText(sl);
  }
  MailMessage->BodyLines = sl;
  ClearMessageParts();
  ReadNodeValues();
  // Must run before SubmitAttachments: it lower-cases `attach`, keeps the given spelling, and
  // fills the catalogue and DelimFiles that the resolution reads.
  if (Parser && !Trim(attach).empty()) LoadAttachmentList(CurRowno);
  const bool references = HasReferences();
  // With Send_Mail "smtp" the files already in FileList go with the mail; DoAttachments adds every
  // file of FileList when the mail is sent, so adding them here as well would send each twice.
  if (!references) {
    int row = CurRowno;
    if (StructType == "tstruct") {
      row = 0;
    } else if (!attach.empty()) {
      // One pass, for the first entry.
      const std::string first = Trim(TGeneralFunctions::GetNthString(attach, 1, ';'));
      // The first entry alone picks the row for the whole list: the current row when it is in the
      // catalogue or begins with "*", else row 1.
      row = (IsFileInList(first) || (!first.empty() && first[0] == '*')) ? CurRowno : 1;
    }
    // Fills FileList before ConnectSMTP runs, which hands the files to the message and sends it.
    SubmitAttachments(row, false);
    AssignMailMessage();
    ConnectSMTP();
  } else if (StructType == "tstruct") {
    SubmitAttachments(0, false);
    AssignData(0);
  } else {
    SubmitAttachments(CurRowno, false);
    AssignData(CurRowno);
    ClearMessageParts();
  }
  Msg("GetMessageData function ends");
}

void TXSMTP::AssignMailMessage() {
  Msg("Assigning data to MailMessage");
  // Provisional: ConnectSMTP sets From again and prefers the variable Qrv_FromMailId.
  MailMessage->From = gf().MailFrom;
  MailMessage->To = mailto;
  MailMessage->Cc = cc;
  MailMessage->Bcc = bcc;
  MailMessage->Subject = subject;
  MailMessage->BodyLines = sl;
  if (!fromworkflow) SetPlainBody(sl);
}

void TXSMTP::AssignData(int) {
  Msg("AssignData function strats");
  // An address list is substituted only when it begins with ":", the same test as in
  // HasReferences; "sales;:extra" stays as written.
  auto fill = [this](const std::string& v, bool trim) {
    if (v.empty() || v[0] != ':') return v;
    return trim ? Trim(SubstituteVariables(v)) : SubstituteVariables(v);
  };
  MailMessage->To = fill(mailto, true);
  MailMessage->Cc = fill(cc, false);
  MailMessage->Bcc = fill(bcc, false);
  MailMessage->Subject = subject.find(':') != std::string::npos ? SubstituteVariables(subject) : subject;
  sbody.clear();
  // A workflow notice is HTML: the values put into it are text, so they are escaped, while
  // the definition's own lines keep their markup.
  for (const std::string& line : sl) {
    sbody.push_back(line.find(':') != std::string::npos ? SubstituteVariables(line, fromworkflow) : line);
  }
  if (fromworkflow) {
    MailMessage->BodyLines = {NoticeHtml()};
    MailMessage->Html = true;
  } else {
    SetPlainBody(sbody);
  }
  ConnectSMTP();
  Msg("AssignData function ends");
}

// The line ends are replaced before mlstlst and mlenlst are added, so those two keep their own.
// Values were escaped by then, so one holding "<html>" cannot switch the replacement off. The test
// is case-sensitive.
std::string TXSMTP::NoticeHtml() const {
  std::string text = ListText(sbody);
  if (text.find("<html>") == std::string::npos) text = ReplaceAll(text, "\r\n", "<br>");
  return (mlstlst ? ListText(*mlstlst) : "") + text + (mlenlst ? ListText(*mlenlst) : "");
}

void TXSMTP::SetPlainBody(const std::vector<std::string>& lines) {
  MailMessage->BodyLines = lines;
  MailMessage->Html = false;
}

// A name runs from ":" to the next space, line feed or the end, so punctuation and ";" belong to
// it. With name = "Ann", "Dear :name , hello" becomes "Dear Ann , hello": the space that ends the
// name is kept. An inserted value is not searched for further references.
std::string TXSMTP::SubstituteVariables(const std::string& text, bool html) const {
  std::string result;
  std::size_t pos = 0;
  for (std::size_t colon = text.find(':', pos); colon != std::string::npos; colon = text.find(':', pos)) {
    std::size_t end = text.find_first_of(" \n", colon + 1);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(colon + 1, end - colon - 1);
    std::string value = Parser ? Parser->GetVarValue(name) : std::string();
    // LastVarType, read right after the lookup, tells an unknown name from a variable whose value
    // is empty. For an unknown name the ":" is kept and the search goes on just behind it, so
    // "10:30" survives when there is no variable "30".
    if (Parser == nullptr || Parser->LastVarType.empty()) {
      result += text.substr(pos, colon + 1 - pos);
      pos = colon + 1;
      continue;
    }
    if (Parser->LastVarType == "n" && FormatNumber) value = FormatNumber(name, value);
    result += text.substr(pos, colon - pos) + (html ? XmlEscaped(value) : value);
    pos = end;
  }
  return result + text.substr(pos);
}

bool TXSMTP::ConnectSMTP() {
  TGeneralFunctions& g = gf();
  const std::string t = LowerCase(Var("transparent_mailauth"));
  Msg("ConnectSMTP function strats");
  Msg("transparent_mailauth:" + t);
  std::string from = Trim(Var("Qrv_FromMailId"));
  if (from.empty()) from = g.MailFrom;
  // Has to come before BuildMimeMessage, which composes the text from the message's attachments.
  DoAttachments();

  TSmtpConnection c;
  c.Host = g.MailHost;
  c.Port = g.MailPort.empty() ? 25 : StrToInt(g.MailPort);
  c.UserId = g.MailUserId;
  c.Password = g.MailPassword;
  // The secrets are registered before the host and user are traced below.
  if (!c.Password.empty()) g.DoDebug->AddSecret(c.Password);
  for (const std::string& secret : UrlSecrets(c.Host)) g.DoDebug->AddSecret(secret);
  // Logs in only with both a user and a password, and not when transparent_mailauth is "true".
  c.LogIn = !(c.UserId.empty() || c.Password.empty() || t == "true");
  // A log-in without TLS only where the settings say so: the mail properties' allowplainlogin
  // or the local property smtpallowplainlogin.
  c.AllowPlainLogIn = LowerCase(Trim(ChildTextI(g.mailprops, "allowplainlogin"))) == "true" ||
                      LowerCase(Trim(LocalProp(g.LocalProps, "smtpallowplainlogin"))) == "true";
  c.CaFile = LocalProp(g.LocalProps, "smtpcafile");
  Msg("Connecting to SMTP");
  Msg("Host=" + LoggedUrl(c.Host) + " port=" + std::to_string(c.Port) + " user=" + c.UserId);

  MailMessage->From = from;
  MailMessage->AnsiCodePage = LocalMailCharset(g.LocalProps);
  MailMessage->DataNamed = dataFiles_;
  MailMessage->DataPlace = PathName;
  Msg("  About to send mail");
  std::string error;
  const std::string text = BuildMimeMessage(*MailMessage);
  try {
    std::vector<std::string> fields;
    // `fields` is filled along with the recipients, so an error can name the field a refused
    // mailbox came from.
    const std::vector<std::string> recipients = EnvelopeRecipients(*MailMessage, &fields);
    SendSmtpMessage(c, EnvelopeMailbox(from, "From"), recipients, text, fields);
    // Reached only when SendSmtpMessage returned without raising; emptying FileList keeps these
    // files out of a later send.
    DeleteSentFiles();
    FileList.clear();
    Msg("  After send mail");
  } catch (const EMailError& e) {
    error = e.what();
  }
  if (!error.empty()) throw EMailError(error);
  Msg("ConnectSMTP function ends");
  return true;
}

void TXSMTP::ClearMessageParts() {
  if (MailMessage) MailMessage->Attachments.clear();
}

void TXSMTP::DeleteSentFiles() {
  // Each removed as a file of its own name (a link there as the link), never an own file or
  // a folder; one that cannot be removed stays.
  for (const std::string& f : DelFileList) {
    // The try stands inside the loop, so one refused file skips neither the files after it nor the
    // removal of the archive folders.
    try {
      RemoveDataFile(f, TDataPlaces::AnyPlace());
    } catch (const EPathError& e) {
      Msg(std::string("  ") + e.what());
    }
  }
  RemoveZipFolders();
}

}  // namespace qrv
