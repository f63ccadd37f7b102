// The mail, message and show-message tasks, and variables as SQL literals.

#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uMailFactory.h"
#include "actions/uPrintFactory.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

// Every item of a separated list, empty ones included.
std::vector<std::string> Items(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t p; (p = s.find(sep, start)) != std::string::npos; start = p + 1) out.push_back(s.substr(start, p - start));
  out.push_back(s.substr(start));
  return out;
}

const char* const kNoMessageTable = "Message table not found.... cannot send message...";

// One number per send and message table, taken while no other send can take it: a
// transaction-level lock where the engine has one, else a lock on the rows read.
class TMessageWriter {
 public:
  TMessageWriter(TDBManager& dbm, TXDS& ds) : dbm_(dbm), ds_(ds) {}

  int64_t Number(const std::string& table) {
    const auto it = numbers_.find(table);
    if (it != numbers_.end()) return it->second;
    const std::string t = dbm_.DbType();
    if (t == "postgre") {
      ds_.SetSqlText("select pg_advisory_xact_lock(hashtext('qrv_msgno'), hashtext(lower(:t)))");
      ds_.parambyname("t").SetAsString(table);
      ds_.open();
      ds_.close();
    } else if (t == "oracle") {
      ds_.SetSqlText("lock table " + table + " in exclusive mode");
      ds_.execsql();
    }
    std::string sql = "select coalesce(max(msgno), 0) + 1 as n from " + table;
    if (t == "ms sql") sql += " with (tablockx, holdlock)";
    if (t == "mysql" || t == "mariadb") sql += " for update";
    ds_.SetSqlText(sql);
    ds_.open();
    const int64_t n = static_cast<int64_t>(ds_.Fields()[0].AsFloat());
    ds_.close();
    numbers_[table] = n;
    return n;
  }

 private:
  TDBManager& dbm_;
  TXDS& ds_;
  std::map<std::string, int64_t> numbers_;
};

}  // namespace

std::string TDoCoreAction::SendMail(XmlNode n) {
  std::string result;
  Trace("Sending mail");
  Trace("Params : ");
  Trace(NodeXml(n));
  errmsg.clear();
  std::unique_ptr<IMailComposer> smtp;
  std::unique_ptr<IPrintDocs> print;
  try {
    TGeneralFunctions& g = gf();
    qrv->SetMailVars(n);
    bool propsAsked = false;
    if (g.MailFrom.empty() && stype == "iviews") {
      smtp = CreateMailComposer();
      if (AssignIviewProps) {
        CoreParser = AssignIviewProps(smtp->Native());
        AssTStruct = smtp->MailAssTStruct();
        propsAsked = true;
      }
      g.MailFrom = VarValue("email");
    }
    if (g.MailHost.empty() || g.MailPort.empty() || g.MailFrom.empty())
      throw std::runtime_error("Authentication details for sending mail are not found");
    if (!smtp) smtp = CreateMailComposer();
    const bool viewLike = stype == "iviews" || stype == "listviews";
    if (stype == "tstructs" || viewLike) {
      print = CreatePrintDocs();
      print->Qrv = qrv;
      print->storedata = StoreData;
      print->ForZnScript = ForZnScript;
      if (stype == "tstructs") {
        print->Transid = sName;
      } else {
        print->CallFromIview = StoreData == nullptr;
        if (stype == "iviews" && AssignIviewProps && !propsAsked) CoreParser = AssignIviewProps(smtp->Native());
        print->Transid = stype == "listviews" ? transid : std::string();
      }
      print->parser = CoreParser;
      IPrintDocs* p = print.get();
      smtp->StructName = sName;
      smtp->StructType = stype == "tstructs" ? "tstruct" : "iview";
      if (viewLike) smtp->AssTStruct = AssTStruct;
      smtp->OnPrintPDFaws = [p](double r, const std::string& f, const std::string& fn) { return p->PDFPrint(r, f, fn); };
      smtp->OnFastReportPrint = [p](double r, const std::string& f, const std::string& fn, const std::string& sp) {
        return p->FastReportPrint(r, f, fn, sp);
      };
      if (stype == "tstructs")
        smtp->OnPrintDocForm = [p](bool m, const std::string& t, const std::string& f, const std::string& fn) {
          p->PrintDocForm(m, t, f, fn);
        };
      if (stype == "tstructs" || (stype == "iviews" && StoreData != nullptr))
        smtp->OnGetImagesForAttachment = [this](const std::string& a, const std::string& r) {
          return GetImagesForAttachment(a, r);
        };
    }
    // Any other kind of caller is wired as one without a form: provider, record and evaluator.
    smtp->Znpro = qrv;
    smtp->RecId = RecId;
    smtp->Parser = CoreParser;
    smtp->CurRowno = 0;
    result = smtp->SendMail(n);
    Trace("Mail sent");
    Trace("");
    mstatus = 1;
  } catch (const std::exception& e) {
    errmsg = e.what();
    mstatus = 2;
    Trace("Error while sending mail :" + errmsg);
    Trace("");
    smtp.reset();
    print.reset();
    throw;
  }
  return result;
}

std::string TDoCoreAction::SendMessage(XmlNode n) {
  Error_msg.clear();
  Trace("Executing Send Service");
  const std::string withdata = ChildText(n, "withdata");
  Trace("With Data " + withdata);
  std::unique_ptr<TXDS> ds;
  TGeneralFunctions& g = gf();
  TDBManager& dbm = *qrv->dbm;
  try {
    std::string form, recid;
    if (withdata == "True") {
      if (stype == "tstructs") {
        form = "t" + transid;
        recid = StoreData != nullptr ? FloatToStrPlain(StoreData->LastSavedRecordId, g.ShortDateFormat) : RecId;
        Trace("Record ID " + recid);
      } else if (stype == "iviews") {
        form = "t" + transid;
        recid = RecId;
      }
    }
    Trace("Record ID " + recid);
    const TDateTime now = dbm.GetServerDateTime();
    Trace("System Date " + g.ConvertToDBDateTime(dbm.DbType(), now));
    const std::string groups = ChildText(n, "groups"), users = ChildText(n, "users");
    Trace("Group " + groups);
    Trace("Users " + users);

    std::string text;
    XmlNode msg = ChildNode(n, "msg");
    if (FirstElement(msg)) {
      for (XmlNode c = FirstElement(msg); c; c = NextElement(c)) {
        for (XmlNode piece = c.first_child(); piece; piece = piece.next_sibling()) {
          std::string v = piece.type() == pugi::node_element ? NodeText(piece) : std::string(piece.value());
          if (v.find(':') != std::string::npos) v = GetParamValue(v);
          text += " " + v;
        }
      }
    } else {
      text = NodeText(msg);
    }
    Trace("Message : " + text);

    ds = dbm.GetXDS();
    auto write = std::make_unique<TXDS>("sendmsg", nullptr, dbm.Connection, &g);
    TMessageWriter numbers(dbm, *write);
    // Rows of one table for the receivers of one select, under the send's number.
    auto send = [&](const std::string& groupno, const std::vector<std::string>& receivers) {
      const std::string table = "msgs" + groupno;
      if (!IsSqlIdentifier(table) || !qrv->TableFound(table)) throw std::runtime_error(kNoMessageTable);
      InTransactionScope(dbm, g.connectionname, [&] {
        const int64_t no = numbers.Number(table);
        write->SetSqlText("insert into " + table +
                          "(msgtime,msg,msgfrom,msgto,sname,recordid,msgno) values (:mt,:msg,:mfrom,:mto,:sname,:rid,:no)");
        for (const std::string& to : receivers) {
          write->parambyname("mt").SetAsDateTime(now);
          write->parambyname("msg").SetAsString(text);
          write->parambyname("mfrom").SetAsString(g.username);
          write->parambyname("mto").SetAsString(to);
          write->parambyname("sname").SetAsString(form);
          if (recid.empty()) {
            write->parambyname("rid").Clear();
          } else {
            write->parambyname("rid").SetAsFloat(StrToFloat(recid, g.ShortDateFormat));
          }
          write->parambyname("no").SetAsInteger(no);
          write->execsql();
        }
      });
    };
    auto receiversOf = [&](const std::string& sql, const std::string& name, const std::string& value,
                           std::string& groupno) {
      ds->SetSqlText(sql);
      ds->parambyname(name).SetAsString(value);
      ds->open();
      std::vector<std::string> out;
      groupno = ds->eof() ? std::string() : Trim(ds->fieldbyname("groupno").AsString());
      for (; !ds->eof(); ds->next()) out.push_back(ds->fieldbyname("username").AsString());
      ds->close();
      return out;
    };
    if (!Trim(groups).empty()) {
      for (const std::string& group : Items(groups, ',')) {
        std::string groupno;
        const auto receivers =
            receiversOf("select username,groupno from znusers where usergroup = :gname", "gname", group, groupno);
        send(groupno, receivers);
      }
    }
    if (!users.empty()) {
      for (std::string user : Items(users, ',')) {
        if (!user.empty() && user[0] == ':') user = GetParamValue(user.substr(1));
        std::string groupno;
        auto receivers =
            receiversOf("select username,groupno  from znusers where username = :uname", "uname", user, groupno);
        if (receivers.size() > 1) receivers.resize(1);
        if (receivers.empty()) receivers.push_back("");
        send(groupno, receivers);
      }
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  ds.reset();
  if (Error_msg.empty()) return "Done";
  const std::string result = Error_msg;
  LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SendMessage - " + result);
  Error_msg.clear();
  return result;
}

// Each ":name" token (up to the next blank) becomes the variable's value; the values put in
// are not read again, so a value holding its own token cannot make the replacement repeat.
std::string TDoCoreAction::ReplaceTokens(const std::string& line) {
  std::string out;
  size_t i = 0;
  for (size_t colon; (colon = line.find(':', i)) != std::string::npos;) {
    out += line.substr(i, colon - i);
    size_t end = line.find(' ', colon);
    if (end == std::string::npos) end = line.size();
    out += VarValue(line.substr(colon + 1, end - colon - 1));
    i = end;
  }
  out += line.substr(i);
  return out;
}

std::string TDoCoreAction::showUserMessage(XmlNode node) {
  Error_msg.clear();
  std::string message;
  const std::string type = ChildText(node, "mtype");
  try {
    XmlNode list = node.first_child();
    int count = 0;
    for (XmlNode c = FirstElement(list); c; c = NextElement(c)) ++count;
    for (int i = 0; i < count; ++i) {
      std::string line = ChildText(list, "l" + std::to_string(i));
      if (line.find(':') != std::string::npos) line = ReplaceTokens(line);
      message += line + " ";
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  if (Error_msg.empty()) return type.empty() ? message : type + "`" + message;
  const std::string result = Error_msg;
  LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\showUserMessage - " + result);
  Error_msg.clear();
  return result;
}

std::string TDoCoreAction::OnShowMessage(const std::string& msg, const std::string& /*conresult*/) {
  Error_msg.clear();
  std::string result;
  try {
    result = msg.find(':') == std::string::npos ? msg : ReplaceTokens(msg) + " ";
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\showUserMessage - " + e.what());
    result = e.what();
  }
  createmsgnode(result);
  return result;
}

std::string TDoCoreAction::GetPValue(const std::string& pName) {
  if (CoreParser == nullptr) return "''";
  const std::string value = CoreParser->GetVarValue(pName);
  const std::string type = CoreParser->LastVarType;
  TGeneralFunctions& g = gf();
  const std::string dbtype = qrv->dbm->DbType();
  if (type.empty()) return "''";
  if (type == "c") return QuoteLiteral(dbtype, value);
  if (type == "d") {
    const std::string dt = g.ConvertToDBDateTime(dbtype, StrToDateTime(value, g.ShortDateFormat));
    std::string s = g.DbDateString;
    const size_t at = s.find(":value");
    if (at != std::string::npos) s.replace(at, 6, dt);
    return s;
  }
  // A value put into SQL text where a number stands must read as one.
  if (!IsNumericLiteral(value)) throw std::runtime_error("The value of " + pName + " is not a number: " + value);
  return value;
}

}  // namespace qrv
