// A handler that adds its words to a failure keeps a database failure's type: a statement on a
// connection whose server process was ended reaches the top as a lost connection through each
// function that holds a handler raising the evaluator's, the report engine's or the mail side's
// error, called as its callers call it. (RethrowAs itself is tested with the driver contract.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/uDriver.h"
#include "evaluator/UParse.h"
#include "evaluator/UParsePg.h"
#include "mail/MailTestSupport.h"
#include "mail/uMailMessage.h"
#include "mail/uMailView.h"
#include "mail/uSendEMail.h"
#include "print/uReportEngine.h"
#include "provider/uZnProvider.h"
#include "session/uSessionTypes.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// ---- Through each function that holds a handler ----------------------------------------------

// The statement that ends the server process of the connection running it.
const char* const kEndMyBackend = "select pg_terminate_backend(pg_backend_pid())";

// What the top of a call caught.
std::string Caught(const std::function<void()>& call) {
  try {
    call();
    return "no failure";
  } catch (const EDatabaseError& e) {
    return (e.LostConnection ? "EDatabaseError, LostConnection: " : "EDatabaseError: ") + std::string(e.what());
  } catch (const EEvalError& e) {
    return std::string("EEvalError: ") + e.what();
  } catch (const EMailError& e) {
    return std::string("EMailError: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
}

// A dynamic prefix's first use inserts its sequence row; a trigger ends the backend there.
std::string AutoNumberPrefix(const test::PgTestDatabase& db) {
  db.Exec("create table sequence (sequenceid numeric(16), prefix varchar(20), transtype varchar(20),"
          " fieldname varchar(20), activesequence char(1), description varchar(40), prefixfield varchar(40),"
          " lastno integer, noofdigits integer);"
          "create table invoice (invoiceid numeric(16), docno varchar(40));"
          "insert into invoice values (101, null);"
          "insert into sequence values (1, 'P', 'sales', 'docno', 'T', '', 'branch', 42, 5);"
          "create function qrv_test_end() returns trigger language plpgsql as $$ begin "
          "perform pg_terminate_backend(pg_backend_pid()); return new; end $$;"
          "create trigger qrv_test_end before insert on sequence for each row execute function qrv_test_end()");
  test::PgEval pg(db);
  TZnProvider zn(pg.dbm.get());
  TAutoGenRec r;
  r.Transid = "Sales";
  r.FieldName = "DocNo";
  r.Prefix = "Pune/";
  r.PrefixField = ":branch,100,4";
  r.TableName = "invoice";
  r.RecordId = 101;
  r.Active = true;
  return Caught([&] { pg.eval->AutoGenPost(&r, &zn); });
}

// A script line whose query ends the backend. Evaluate turns the line's failure into ErrorMsg: a
// script that breaks on an error raises an EEvalError of that text, any other goes on.
std::string ScriptLine(const test::PgTestDatabase& db, bool breakOnError) {
  test::PgEval pg(db);
  pg.eval->raiseonactionerr = breakOnError;
  const std::vector<std::string> lines = {std::string("x := firesql({q}, {") + kEndMyBackend + "})"};
  pg.eval->ExprSet = &lines;
  const std::string top = Caught([&] { pg.eval->EvalExprSet(0); });
  return top == "no failure" ? "no failure, ErrorMsg: " + pg.eval->ErrorMsg : top;
}

// A report whose query ends the backend: PrepareReport collects every failure as text.
std::string ReportQuery(const test::PgTestDatabase& db) {
  test::PgSession pg(db);
  TReportEngineOptions o;
  o.Session = pg.dbm->gf.get();
  o.SpoolFolder = pg.dir.File("spool");
  auto engine = NewReportEngine(o);
  TfrxDBComponents dbx;
  dbx.DefaultDatabase = pg.dbm->Connection;
  engine->DBXComponents = &dbx;
  engine->ADOComponents = &dbx;
  test::WriteFile(pg.dir.File("t.fr3"), std::string("<report><query kind=\"dbx\" name=\"q1\"><sql>") +
                                                kEndMyBackend +
                                                "</sql></query><page name=\"P\"><band kind=\"masterdata\" "
                                                "name=\"b\" dataset=\"q1\"/></page></report>");
  engine->LoadFromFile(pg.dir.File("t.fr3"));
  if (!engine->Errors.empty()) return "load: " + engine->ErrorsText();
  if (engine->PrepareReport(true)) return "prepared";
  return "PrepareReport false, Errors: " + engine->ErrorsText();
}

// A report view whose run ends the backend, as the view's query would on a lost connection.
class EndingView : public IMailReportEngine {
 public:
  explicit EndingView(test::MailSession& s) : s_(s), eval_(s.evalProvider.get(), s.dbm.get()) {}
  std::string Setting(const std::string&) override { return ""; }
  std::string RePlaceCaption(const std::string& text, const std::string&) override { return text; }
  std::string QueryCaption() override { return ""; }
  TFennicEVAL& Evaluator() override { return eval_; }
  void Run(const std::string&, TFennicEVAL*, TStringGrid&) override {
    auto x = TXDS::create("view", nullptr, s_.dbm->Connection, s_.dbm->gf.get());
    x->SetSqlText(kEndMyBackend);
    x->open();
  }
  int GetColNo(const std::string&) override { return -1; }
  const std::vector<TColData>* Cols() override { return &cols_; }
  int Pivot() override { return 0; }
  std::vector<std::string> ColNames() override { return {}; }
  std::vector<std::string> AlignmentList() override { return {}; }

 private:
  test::MailSession& s_;
  TFennicEVAL eval_;
  std::vector<TColData> cols_;
};

// A mail definition run as its callers run it (SendEMail), the backend ended at `where`.
enum class MailEnd { InItsQuery, WhileSending };

std::string Mail(const test::PgTestDatabase& db, const std::string& what, const std::string& sql, MailEnd where) {
  test::CreateMailTables(db);
  db.Exec("create table EmailDef (EMailDefName varchar(100), EMailWhat varchar(50), EMailTransid varchar(30), "
          "EMailFilterString varchar(200), EMailPrintFormNames varchar(200), EMailIVIewName varchar(50), "
          "EMailParams varchar(200), SQL_editor_EMailSQLText text, EMailTo varchar(200), EMailCC varchar(200), "
          "EMailBCC varchar(200), EMailSubject varchar(200), EMailAttachment varchar(200), "
          "EMailBodyText varchar(500), EMailMSOutLook varchar(10), EMailAttachRenameList varchar(200))");
  db.Exec("insert into EmailDef (EMailDefName, EMailWhat, SQL_editor_EMailSQLText, EMailTo, EMailSubject, "
          "EMailBodyText) values ('d', '" + what + "', '" + sql + "', 'to@example.test', 'S', 'Hello')");
  test::MailSession s(db);
  if (what == "form data") {
    // An order form of one frame; the definition's filter ends the backend as it finds the record.
    db.Exec("drop table tstructs");
    db.Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3), "
            "workflow varchar(5), username varchar(30), createdon varchar(40), createdby varchar(30), "
            "updatedon varchar(40), updatedby varchar(30), importedon varchar(40), importedby varchar(30))");
    db.Exec("create table ordrh (ordrhid numeric(16), custname varchar(20), createdon timestamp, "
            "createdby varchar(30), modifiedon timestamp, username varchar(30), siteno numeric(5), "
            "cancel varchar(1), cancelremarks varchar(100), mapname varchar(40), sourceid numeric(16))");
    XmlDoc form;
    form.LoadXml(R"(<root><ordr cat="tstruct"><a1>ordr</a1><a2>Order</a2></ordr>
      <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ordrh</a5><a6>False</a6></dc1>
      <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
      </root>)");
    s.provider->SetStructure("tstructs", "ordr", "Order", form, false);
    db.Exec("insert into ordrh (ordrhid, custname, sourceid, cancel) values (7, 'Ann', 0, 'F')");
    db.Exec("update EmailDef set EMailTransid = 'ordr', EMailFilterString = 'pg_terminate_backend(pg_backend_pid())'");
  }
  if (what == "iview") {
    db.Exec("update EmailDef set EMailIVIewName = 'SalesView'");
    RegisterMailReportEngine([&s](TZnProvider&) { return std::make_unique<EndingView>(s); });
  }
  TSendEMail mail(s.provider.get());
  mail.MainParser = s.parser.get();
  // The sender runs a query on the session's connection, which ends its backend.
  mail.OnSendMail = [&](XmlNode) -> std::string {
    if (where == MailEnd::InItsQuery) return "";
    auto x = TXDS::create("send", nullptr, s.dbm->Connection, s.dbm->gf.get());
    x->SetSqlText(kEndMyBackend);
    x->open();
    return "";
  };
  const std::string top = Caught([&] { mail.SendEMail("d"); });
  RegisterMailReportEngine(nullptr);
  return top;
}

TEST(ErrorsKeepTheirType, ALostConnectionThroughEachFunctionThatHoldsAHandler) {
  QRV_REQUIRE_PG(server);
  const std::string lost = "EDatabaseError, LostConnection: ";
  // The mail runner's own words stay in front of the cause.
  const std::string lostMail = lost + "Error in SendEMail-server closed the connection unexpectedly";
  struct Case {
    const char* function;
    std::function<std::string(const test::PgTestDatabase&)> run;
    std::string top;  // what the top caught, or how it begins
  } cases[] = {
      {"TEVAL::AutoGenPost -> GetPrefixFieldValue (sequence row insert)", AutoNumberPrefix, lost},
      {"TSendEMail::SendEMail 'general' -> GetMailDetails -> SendMailGeneral -> SendMail",
       [](const auto& db) { return Mail(db, "general", "", MailEnd::WhileSending); }, lostMail},
      {"TSendEMail::SendEMail 'form data' -> GetMailDetails -> SendMailFormData (the record's filter)",
       [](const auto& db) { return Mail(db, "form data", "", MailEnd::InItsQuery); }, lostMail},
      {"TSendEMail::SendEMail 'form data from sql' -> GetMailDetails (the rows' query)",
       [](const auto& db) { return Mail(db, "form data from sql", kEndMyBackend, MailEnd::InItsQuery); }, lostMail},
      {"TSendEMail::SendEMail 'form data from sql' -> SendMailFromSql's row -> SendMail",
       [](const auto& db) {
         return Mail(db, "form data from sql", "select ''to@example.test'' as emailto", MailEnd::WhileSending);
       },
       lostMail},
      {"TSendEMail::SendEMail 'iview' -> GetMailDetails -> SendMailFromIview (the view's run)",
       [](const auto& db) { return Mail(db, "iview", "", MailEnd::InItsQuery); }, lostMail},
      // The evaluator reports a line's failure as text (Evaluate answers false with ErrorMsg): a
      // script that breaks on an error raises its own error with that text, any other goes on.
      {"TEVAL::EvalExprSet, breaking on an error (a line running a query)",
       [](const auto& db) { return ScriptLine(db, true); }, "EEvalError: "},
      {"TEVAL::EvalExprSet, going on after an error (a line running a query)",
       [](const auto& db) { return ScriptLine(db, false); }, "no failure, ErrorMsg: "},
      // Preparing a report never raises: the query's failure is its text in Errors.
      {"IReportEngine::PrepareReport -> RunQuery (dataset open)", ReportQuery, "PrepareReport false, Errors: q1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    test::PgTestDatabase db(server);
    const std::string top = c.run(db);
    EXPECT_EQ(top.substr(0, c.top.size()), c.top) << top;
    if (c.top.rfind(lost, 0) != 0) {
      EXPECT_NE(top.find("server closed the connection unexpectedly"), std::string::npos) << top;
    }
  }
}

}  // namespace
}  // namespace qrv
