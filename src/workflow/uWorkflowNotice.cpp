#include "workflow/uWorkflowNotice.h"

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

constexpr const char* kDefaultAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

TGeneralFunctions& GF(TZnProvider& p) { return *p.dbm->gf; }

std::vector<std::string> TextLines(const std::string& text) { return SplitLines(text); }

std::string JoinText(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& s : list) {
    if (s == item) return true;
  }
  return false;
}

void AddCreatorsToMailList(TWorkflowNotice& n, const TWorkflowNoticeSteps& steps) {
  if (steps.GetCreatedUsers) steps.GetCreatedUsers(n.Wtransid, n.Wrecordid, n.maillist);
  if (n.maillist.empty() || !steps.DelegationUsers) return;
  const std::string delegated = steps.DelegationUsers(n.maillist.front());
  for (const std::string& u : ItemsToFirstEmpty(delegated)) {
    if (!Holds(n.maillist, u)) n.maillist.push_back(u);
  }
}

void LoadMailAddresses(TZnProvider& provider, TWorkflowNotice& n) {
  n.getfrommail.clear();
  auto ds = provider.dbm->GetXDS();
  ds->Setbuffered(true);
  std::string markers;
  for (std::size_t i = 0; i < n.maillist.size(); ++i) markers += (i ? ", :u" : ":u") + std::to_string(i);
  ds->SetSqlText("select email, username from ZnUsers where username in (" + markers + ")");
  for (std::size_t i = 0; i < n.maillist.size(); ++i) ds->AssignParam(static_cast<int>(i), n.maillist[i], "c");
  ds->open();
  for (; !ds->eof(); ds->next()) {
    n.muserlist.push_back(ds->fieldbyname("username").AsString() + "=" + ds->fieldbyname("email").AsString());
  }
}

void ReadMailParams(TZnProvider& provider, TWorkflowNotice& n) {
  TGeneralFunctions& g = GF(provider);
  if (g.mailprops) {
    g.MailHost = ChildText(g.mailprops, "host");
    g.MailPort = ChildText(g.mailprops, "port");
    g.MailUserId = ChildText(g.mailprops, "userid");
    g.MailPassword = ChildText(g.mailprops, "password");
    if (!g.MailPassword.empty()) g.DoDebug->AddSecret(g.MailPassword);
  }
  g.DoDebug->Msg("Reading mail parameters");
  auto ds = provider.dbm->GetXDS();
  ds->SetSqlText("select email from ZnUsers where username = :u");
  ds->AssignParam(0, n.FUsername.empty() ? g.username : n.FUsername, "c");
  ds->open();
  g.MailFrom = ds->eof() ? "" : ds->fieldbyname("email").AsString();
  g.DoDebug->Msg("Mail from " + g.MailFrom);
}

std::string AddressOf(const TWorkflowNotice& n, const std::string& user) {
  const std::string key = LowerCase(user) + "=";
  for (const std::string& line : n.muserlist) {
    if (LowerCase(line.substr(0, key.size())) == key) return line.substr(key.size());
  }
  return "";
}

struct TButton {
  const char* action;
  const char* colour;
  const char* caption;
};

const TButton kButtons[] = {
    {"approve", "#339933", "<span >Approve</span></a>"},
    {"reject", "#e74c3c", "<span style=\"color: #ffffff;\">Reject</span></a>"},
    {"review", "#00558E", "<span style=\"color: #ffffff;\">Review</span></a>"},
    {"return", "#616161", "<span style=\"color: #ffffff;\">Return</span></a>"},
};

}  // namespace

namespace {
TSlot<TWorkflowMailSenderFactory> gWorkflowMailSenderSlot("workflow notice mail");
}  // namespace

TSlot<TWorkflowMailSenderFactory>& WorkflowMailSenderSlot() { return gWorkflowMailSenderSlot; }

void SetWorkflowMailSenderFactory(TWorkflowMailSenderFactory factory) { WorkflowMailSenderSlot().Set(std::move(factory)); }

std::string LinkAlphabet(XmlNode localProps) {
  const std::string a = LocalProp(localProps, "linkalphabet");
  return a.size() == 64 ? a : kDefaultAlphabet;
}

std::string EncodeLinkParam(const std::string& text, const std::string& alphabet) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    acc = acc * 256 + c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[acc >> bits];
      acc &= (1u << bits) - 1;
    }
  }
  if (bits > 0) out += alphabet[acc << (6 - bits)];
  return out;
}

void InsertWorkflowStatus(TWorkflowNotice& n, const std::string& status) {
  const std::string text = JoinText(n.mcontlist);
  const std::size_t at = LowerCase(text).find(":qrv_workflowstatus");
  if (at == std::string::npos) return;
  n.mcontlist = TextLines(text.substr(0, at) + status + text.substr(at + 19));
}

void BuildActionButtonsHtml(TZnProvider& provider, TWorkflowNotice& n, const std::string& user) {
  TGeneralFunctions& g = GF(provider);
  g.DoDebug->Msg("Prepaing HTML Document");
  n.mstlist = {"<html>", "<head>", "<style>",
               "#a { display: none !important; width: 0; height: 0; overflow: hidden; border: 0; }", "</style>",
               "<div id=\"a\" style=\"display: none;\"></div>", "</head>", "<body>"};
  n.menlist = {"<br/>", "</body>", "<table cellspacing=\"0\" cellpadding=\"0\">", "<tr>"};
  if (g.schemaname.empty()) g.schemaname = n.applname;
  const std::string alphabet = LinkAlphabet(g.LocalProps);
  const std::string level = Trim(n.WLevel.size() > 5 ? n.WLevel.substr(5, 2) : "");
  for (const std::string& item : n.WActList) {
    const std::string action = LowerCase(item);
    const TButton* b = nullptr;
    for (const TButton& k : kButtons) {
      if (action == k.action) b = &k;
    }
    if (b == nullptr) continue;
    const std::string param = g.connectionname + "," + n.Wtransid + "," + n.Wrecordid + "," + n.Wwkid + "," +
                              std::to_string(n.Wapplevel) + "," + level + "," + action + "," + n.chkauth + "," + user;
    n.geturl = n.fromurl + "?enc=" + EncodeLinkParam(param, alphabet);
    n.menlist.push_back(std::string("<td align=\"center\" width=\"100\" height=\"28\" bgcolor=\"") + b->colour +
                        "\" style=\"border-radius: 5px; color: #ffffff;\">");
    n.menlist.push_back("<a href=\"" + n.geturl +
                        "\" style=\"font-size: 16px; text-decoration: none; width: 100%; display: inline-block; "
                        "color: #ffffff; padding: 3px;\">");
    n.menlist.push_back(b->caption);
    n.menlist.push_back("</td>");
    if (action != "return") {
      n.menlist.push_back("<td width=\"10\" height=\"28\">");
      n.menlist.push_back("</td>");
    }
  }
  n.menlist.insert(n.menlist.end(), {"</tr>", "</table>", "</html>"});
  g.DoDebug->Msg("Html for button " + JoinText(n.menlist));
}

void SaveWorkFlowMailStatus(TZnProvider& provider, TFennicEVAL* parser, const std::string& sTransid,
                            const std::string& sRecid, const std::string& usrname, const std::string& MailEMsg) {
  TGeneralFunctions& g = GF(provider);
  const FormatSettings& fs = g.ShortDateFormat;
  auto ds = provider.dbm->GetXDS();
  ds->AddOrEdit("ZnWorkflowMail", "sname = :sname and recordid = :recordid", {{sTransid, "c"}, {sRecid, "n"}});
  ds->Submit("SName", sTransid, "c");
  ds->Submit("Recordid", sRecid, "n");
  ds->Submit("UpdUserName", usrname, "c");
  ds->Submit("App_dateTime", DateTimeToStr(provider.dbm->GetServerDateTime(), fs), "d");
  ds->Submit("App_level", parser ? parser->GetVarValue("WF_AppLevel") : "", "n");
  ds->Submit("Status", Trim(MailEMsg).empty() ? "0" : "1", "n");
  ds->Submit("ErrMsg", MailEMsg, "c");
  ds->Post();
  ds->close();
}

void SendMailWorkflow(TZnProvider& provider, TWorkflowNotice& n, const TWorkflowNoticeSteps& steps) {
  TGeneralFunctions& g = GF(provider);
  const std::string status = LowerCase(n.AppStatus);
  if (status == "rejected" || status == "approved") {
    AddCreatorsToMailList(n, steps);
    n.WActList.clear();  // a finished record gets no buttons
  }
  if (n.maillist.empty()) return;
  g.DoDebug->Msg("SendMailWorkflow starts ");
  LoadMailAddresses(provider, n);

  TWorkflowMailSenderFactory factory = WorkflowMailSenderSlot().Get();
  if (!factory) throw std::runtime_error("Workflow notice mails are not available in this program");
  n.mstlist.clear();
  n.menlist.clear();
  TWorkflowMailSetup setup;
  setup.provider = &provider;
  setup.parser = n.Parser;
  setup.mlstlst = &n.mstlist;
  setup.mlenlst = &n.menlist;
  setup.RecId = n.Wrecordid;
  setup.StructType = "tstruct";
  setup.StructName = n.Wtransid;
  setup.OnPrintPDF = n.OnPrintPDF;
  setup.OnPrintDocForm = n.OnPrintDocForm;
  setup.OnPrintPDFaws = n.OnPrintPDFaws;
  setup.FormatNumber = n.FormatNumber;
  std::unique_ptr<IWorkflowMailSender> sender = factory(setup);

  XmlDoc doc;
  doc.LoadXml("<param></param>");
  XmlNode root = doc.Root();
  SetAttr(root, "task", "email");
  AddChild(root, "cc", n.mailcc);
  AddChild(root, "bcc", n.mailbcc);
  AddChild(root, "subject", n.Mmailsub);
  AddChild(root, "attach", n.mattach);
  AddChild(root, "edattach", n.mattach);
  XmlNode body = AddChild(root, "body");
  n.mcontlist = TextLines(n.getmailcont);
  const std::string recordStatus = steps.GetStatus ? steps.GetStatus(n.Wtransid, n.Wrecordid) : "";
  if (LowerCase(JoinText(n.mcontlist)).find(":qrv_workflowstatus") != std::string::npos) {
    InsertWorkflowStatus(n, recordStatus);
  } else {
    n.mcontlist.insert(n.mcontlist.begin(), {recordStatus, ""});
  }
  for (const std::string& line : n.mcontlist) AddChild(body, "IO", line);
  const std::string ms = LowerCase(n.chkmsoutlook);
  if (ms == "t") AddChild(root, "msoutlook", "True");
  if (ms == "f") AddChild(root, "msoutlook", "False");
  g.DoDebug->Msg("Calling SetMailVars");
  ReadMailParams(provider, n);
  g.DoDebug->Msg("SetMailVars completed");

  std::string failure;
  try {
    // A mail without a sender is refused by strict servers: the acting user's address, or the
    // mail settings' own sender (Qrv_FromMailId), must give one.
    const std::string fixedSender = n.Parser ? Trim(n.Parser->GetVarValue("Qrv_FromMailId")) : "";
    if (ms != "t" && Trim(g.MailFrom).empty() && fixedSender.empty()) {
      throw std::runtime_error("The user " + (n.FUsername.empty() ? g.username : n.FUsername) +
                               " has no e-mail address to send the notice from");
    }
    g.DoDebug->Msg("Calling SendMail");
    XmlNode mailto;
    for (const std::string& user : n.maillist) {
      BuildActionButtonsHtml(provider, n, user);
      if (!mailto) mailto = AddChild(root, "mailto");
      SetNodeText(mailto, AddressOf(n, user));
      sender->Send(root);
    }
    g.DoDebug->Msg("Mail sent");
  } catch (const std::exception& e) {
    failure = std::string("Error : ") + e.what();
  }
  sender.reset();
  SaveWorkFlowMailStatus(provider, n.Parser, n.Wtransid, n.Wrecordid, g.username, failure);
  if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace qrv
