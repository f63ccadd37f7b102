// Open tasks and the transaction-control gate on real PostgreSQL: access rows of roles, the
// commands written for the client, and the access letters of a record.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "actions/ActionTestEnv.h"
#include "actions/uTransSessionFactory.h"
#include "transaction/uDbCallSession.h"

namespace qrv {
namespace {

using test::CompressBlob;
using Strings = std::vector<std::string>;

// The fixture sets up access rows, form definitions and a page, so that tests can open them under
// different roles. The role clerk is granted the form so and the page pg1 but not the form po,
// which makes po the refused case. Tests choose roles with Roles, run a task, and then compare its
// returned text and the commands written for the client. Refused calls go through Refusal.
class OpenTest : public test::ActionPgTest {
 protected:
  void SetUp() override {
    ActionPgTest::SetUp();
    // Without a database the base SetUp has not finished, and the statements below would use a
    // null pointer.
    if (!db) return;
    db->Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props text, "
             "blobno numeric(3), actflag varchar(5), updatedon varchar(30))");
    db->Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3), "
             "workflow varchar(1), updatedon varchar(30), createdon varchar(30), importedon varchar(30), "
             "createdby varchar(30), importedby varchar(30), updatedby varchar(30))");
    db->Exec("create table znpages (name varchar(15), caption varchar(50), type varchar(1), visible varchar(1), "
             "img varchar(50), parent varchar(15), levelno numeric(3), ordno numeric(5), blobno numeric(3), "
             "props text, pagetype varchar(15))");
    Form("so", "<root><so cat=\"tstruct\"><a1>so</a1></so></root>");
    Form("po", "<root><po cat=\"tstruct\"><a1>po</a1></po></root>");
    // The page holds one form and one report view, so a test can see that only the form is listed
    // among the structures in the page.
    db->Exec("insert into znpages (name, caption, type, parent, levelno, ordno, blobno, pagetype, props) values "
             "('pg1', 'Page one', 'p', '', 0, 1, 1, 'tso', "
             "'<root><p1 cat=\"tstruct\" transid=\"so\"/><p2 cat=\"iview\" transid=\"x\"/></root>')");
    Grant("clerk", "so", "t", "");
    Grant("clerk", "pg1", "p", "");
  }
  // Stores a definition as the program reads it: compressed, then written as a PostgreSQL bytea
  // literal, '\x' followed by hex digits. The name and the caption are the same text. Nothing
  // replaces an existing row, so a test that redefines a form deletes the old row first.
  void Form(const std::string& name, const std::string& xml) {
    db->Exec("insert into tstructs (name, caption, props, blobno, workflow) values ('" + name + "', '" + name +
             "', '\\x" + Hex(CompressBlob(xml)) + "', 1, 'f')");
  }
  static std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The byte is taken as unsigned because a plain char may be negative, and c >> 4 would then
    // index before the digits. The byte 0xA7 gives digits[10] and digits[7], "a7".
    for (unsigned char c : bytes) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
  void Grant(const std::string& role, const std::string& sname, const std::string& stype, const std::string& props) {
    db->Exec("insert into znuseraccess (rname, sname, stype, props, blobno) values ('" + role + "', '" + sname +
             "', '" + stype + "', '" + props + "', 1)");
  }
  // inuserroles is the quoted list derived from userroles. It is emptied together with the change,
  // so that no list built for earlier roles stays behind.
  void Roles(const std::string& roles) {
    gf().userroles = roles;
    gf().inuserroles.clear();
  }
  // Returns the text of the exception, or an empty text when nothing was thrown, so comparing with
  // a message also proves that the call failed. Exceptions not derived from std::exception pass
  // through and fail the test.
  std::string Refusal(const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(OpenTest, FormsAreOpenedAfterTheAccessCheck) {
  Roles("nodefault");
  XmlNode so = Node("<p><name>so</name></p>");
  EXPECT_EQ(Refusal([&] { act->OpenTstructTask(so, "open"); }), "User does not have access to the structure...")
      << "a role containing \"default\" is a role like any other";
  Roles("clerk");
  act->CoreParser->RegisterVar("qty", 'n', "5");
  act->CoreParser->RegisterVar("note", 'c', "say \"hi\"");
  // The empty name makes the task fall back to the caption "so". The parameter name ":QTY" loses
  // its colon and becomes lower case, and the value is looked up as a variable with or without a
  // colon. PopUp is shortened to "pop".
  XmlNode node = Node(R"(<p><name></name><caption>so</caption><showin>PopUp</showin>
      <fieldvalues><f n=":QTY" v=":qty"/><f n="Note" v="note"/></fieldvalues></p>)");
  EXPECT_EQ(act->OpenTstructTask(node, "open"), "open,so,pop,");
  EXPECT_TRUE(act->Moved_To_Other_Page);
  EXPECT_NE(act->tmpxml, nullptr) << "the access document of the check is kept";
  // Names and values travel as two parallel lists joined by "###", so position ties a value to its
  // name. A double quote in a value is written as ^^dq for a form.
  EXPECT_EQ(Commands(), nlohmann::json::parse(R"([{"cmd":"opentstruct","cmdval":"so","showin":"pop",
      "pname":"qty###note","pvalue":"5###say ^^dqhi^^dq"}])"));

  // The form named by a variable; not visible: no container; no parameters: no pname.
  act->cmdnode = "{\"command\":[";
  act->CoreParser->RegisterVar("target", 'c', "so");
  EXPECT_EQ(act->OpenTstructTask(Node("<p><name>:target</name><showin>x</showin><visible>FALSE</visible>"
                                      "<fieldvalues/></p>"),
                                 "open"),
            "open,so,,");
  EXPECT_EQ(Commands(), nlohmann::json::parse(R"([{"cmd":"opentstruct","cmdval":"so","showin":""}])"));
  EXPECT_EQ(Refusal([&] { act->OpenTstructTask(Node("<p><name>po</name></p>"), "open"); }),
            "User does not have access to the structure...");
  // "default" opens po without a grant when it is an entry of its own in the list, also after a
  // blank. Inside "nodefault" it did not count.
  Roles("x, default");
  EXPECT_EQ(act->OpenTstructTask(Node("<p><name>po</name></p>"), "open"), "open,po,,");
}

TEST_F(OpenTest, LoadingATransaction) {
  Roles("clerk");
  XmlNode node = Node("<p><name>so</name><showin>default</showin></p>");
  EXPECT_EQ(Refusal([&] { act->OpenTstructTask(node, "load"); }), "LoadDataInAction is not assigned");
  std::string asked;
  // The returned text decides how the task goes on. Something other than the form's name, here
  // "loaded", lets it continue to the record id and the load command.
  act->LoadDataInAction = [&](const std::string& form, XmlNode) {
    asked = form;
    return std::string("loaded");
  };
  // A record id of 0 is reported as a message, not thrown, and the result still carries
  // recordid=0. No command is written for it, which is why the list further down holds only the
  // load of 42.
  act->CoreParser->RegisterVar("recordid", 'n', "0");
  EXPECT_EQ(act->OpenTstructTask(node, "load"), "load,so,default,recordid=0");
  EXPECT_EQ(asked, "so");
  EXPECT_NE(Messages().find("Recordid not available to load the transaction.,"), std::string::npos);
  act->CoreParser->RegisterVar("recordid", 'n', "42");
  EXPECT_EQ(act->OpenTstructTask(node, "load"), "load,so,default,recordid=42");
  EXPECT_EQ(Commands(), nlohmann::json::parse(R"([{"cmd":"loadtstruct","cmdval":"so","showin":"default",
      "pname":"recordid","pvalue":"42"}])"));
  EXPECT_FALSE(act->Moved_To_Other_Page);
  // The load event answering the form itself: nothing more.
  act->LoadDataInAction = [](const std::string& form, XmlNode) { return form; };
  EXPECT_EQ(act->OpenTstructTask(node, "load"), "load,so,default,");
  EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(OpenTest, ReportViewsAndTheirEvents) {
  // This role has no grants at all, and the report views still open: the access check seen for
  // forms does not apply to them.
  Roles("nobody");
  act->CoreParser->RegisterVar("cust", 'c', "A\"1");
  // Unlike a form, a report view keeps the case of the parameter name (Cust) and leaves the double
  // quote in the value. The unknown variable none gives an empty value, but its place in the list
  // stays, so the value text ends with "###".
  EXPECT_EQ(act->OpenIviewTask(Node(R"(<p><name>sales</name><showin>POPUP</showin>
      <fieldvalues><f n=":Cust" v=":cust"/><f n="x" v="none"/></fieldvalues></p>)")),
            "sales,pop,");
  EXPECT_EQ(act->OpenIviewTask(Node("<p><name>v2</name><fieldvalues/></p>")), "v2,,");
  // Each pair reads variable=parameter and pairs are separated by "|". The quotes hold a pair with
  // a blank in its name together, so none=a b yields the name "a b" with an empty value. With an
  // empty parameter text, pname and pvalue are left out, whereas an empty fieldvalues node writes
  // them as empty texts.
  EXPECT_EQ(act->OnOpenIview("v3", "PopUp", "true", "cust=Cust | \"none=a b\""), "openiview,v3,PopUp,");
  EXPECT_EQ(act->OnOpenIview("v4", "", "false", ""), "openiview,v4,,");
  EXPECT_EQ(Commands(), nlohmann::json::parse(R"([
      {"cmd":"openiview","cmdval":"sales","showin":"pop","pname":"Cust###x","pvalue":"A\"1###"},
      {"cmd":"openiview","cmdval":"v2","showin":"","pname":"","pvalue":""},
      {"cmd":"openiview","cmdval":"v3","showin":"PopUp","pname":"Cust###a b","pvalue":"A\"1###"},
      {"cmd":"openiview","cmdval":"v4","showin":""}])"));

  Roles("x,default");
  // The event puts the name of the running action in front of its result, so the test has to set
  // it before the form events.
  act->act = "user defined task";
  EXPECT_EQ(act->OnOpenTstruct(":form", "popup", "False", "cust=Cust"), "user defined task,,pop,")
      << "an unknown variable gives no form; visible is compared unchanged";
  Roles("clerk");
  act->CoreParser->RegisterVar("form", 'c', "so");
  act->cmdnode = "{\"command\":[";
  // Colons are dropped on both sides of the pair. The part "x" has no "=" and gives an empty name
  // and an empty value, so both lists end with "###".
  EXPECT_EQ(act->OnOpenTstruct(":form", "p", "", ":cust=:Cust|x"), "user defined task,so,p,");
  EXPECT_EQ(Commands(), nlohmann::json::parse(R"([{"cmd":"opentstruct","cmdval":"so","showin":"p",
      "pname":"Cust###","pvalue":"A^^dq1###"}])"));
}

TEST_F(OpenTest, PagesAndTheirParameters) {
  Roles("nodefault");
  EXPECT_EQ(Refusal([&] { act->OpenPageTask(Node("<p><name>pg1</name></p>"), "loadpage"); }),
            "Open/Load Page action failed since user does not have access to the page...");
  // Without a page name the task ends with an empty result before the access check, so even this
  // role without grants is not refused.
  EXPECT_EQ(act->OpenPageTask(Node("<p><name></name></p>"), "loadpage"), "");
  Roles("clerk");
  // The action's container decides where the page opens. The showin of the node is passed over, as
  // "pop" in the command shows. Page parameters are joined with commas, their names in lower case,
  // and the double quote is kept.
  act->Container = "pop";
  act->CoreParser->RegisterVar("a", 'c', "1\"");
  act->CoreParser->RegisterVar("b", 'c', "2");
  EXPECT_EQ(act->OpenPageTask(Node(R"(<p><name>pg1</name><showin>ignored</showin>
      <fieldvalues><f n="A" v=":a"/><f n=":B" v="b"/></fieldvalues></p>)"), "openpage"),
            "pg1");
  EXPECT_TRUE(act->Moved_To_Other_Page);
  EXPECT_EQ(TraceCount("Structures in Page : so,"), 1);
  EXPECT_EQ(Commands(), nlohmann::json::parse(R"([{"cmd":"openpage","cmdval":"pg1","showin":"pop",
      "pname":"a,b","pvalue":"1\",2"}])"));

  // Through the dispatcher, with the page prefixes.
  LoadText(R"(<a localnum="1"><d op="5" task="page load"><p><name>pg1</name></p></d></a>)");
  EXPECT_EQ(act->Execute(), "pageload,pg1");
  LoadText(R"(<a localnum="1"><d op="5" task="open iview"><p><name>v</name></p></d></a>)");
  EXPECT_EQ(act->Execute(), "openiview,v,,");
}

TEST_F(OpenTest, RolesBecomeQuotedLiterals) {
  // An apostrophe is doubled, since the result goes into SQL as literals. An empty entry ends the
  // list: in "o'neil,,later" the role later is not reached. No roles give an empty text, not a
  // pair of quotes.
  struct Case {
    const char* roles;
    const char* quoted;
  } cases[] = {{"a,b", "'a','b'"}, {"", ""}, {"o'neil,,later", "'o''neil'"}, {"one", "'one'"}};
  for (const Case& c : cases) {
    gf().userroles = c.roles;
    act->BuildInUserRoles();
    EXPECT_EQ(gf().inuserroles, c.quoted) << c.roles;
  }
}

// ---- Transaction control ------------------------------------------------------------------------

class ControlTest : public OpenTest {};

TEST_F(ControlTest, TheAccessLetterOfTheRoles) {
  // The default role is answered with an empty letter, which differs from "d", the letter of a
  // role that has a grant but no condition that applies.
  Roles("default");
  EXPECT_EQ(act->GetTransAccess("so"), "");
  Roles("stranger");
  EXPECT_EQ(Refusal([&] { act->GetTransAccess("so"); }), "User does not have access to this structure...");

  Roles("clerk");
  EXPECT_EQ(act->GetTransAccess("so"), "d") << "a role without tc";
  // Three conditions with different letters on two fields. With qty 50 and branch north all three
  // are true and the result is v. With branch south the first still holds and gives e.
  db->Exec("update znuseraccess set props = '<a><tc><c1 f=\"qty\" d=\"n\" op=\"gt\" a=\"e\">10</c1>"
           "<c2 f=\"branch\" d=\"c\" op=\"eq\" a=\"v\">north</c2><c3 f=\"qty\" d=\"n\" op=\"lt\" a=\"x\">100</c3>"
           "</tc></a>' where sname = 'so'");
  TFennicEVAL& p = *act->CoreParser;
  p.RegisterVar("qty", 'n', "50");
  p.RegisterVar("branch", 'c', "north");
  EXPECT_EQ(act->GetTransAccess("so"), "v");
  EXPECT_EQ(act->TransAccess, "v");
  EXPECT_EQ(gf().inuserroles, "'clerk'");
  p.RegisterVar("branch", 'c', "south");
  EXPECT_EQ(act->GetTransAccess("so"), "e");
  // At 5 the first two conditions fail. The third, qty < 100, is true, but its letter x does not
  // change the result, which stays "d".
  p.RegisterVar("qty", 'n', "5");
  EXPECT_EQ(act->GetTransAccess("so"), "d") << "no condition holds";
}

TEST_F(ControlTest, NoAccessStopsAtOnce) {
  XmlDoc doc;
  // The slots t1 and t2 belong to the roles in order. With qty 7 the first slot already gives n,
  // so the second must not be evaluated. The trace count of 1 proves that it was not.
  doc.LoadXml(R"(<root><t1><a><tc><c f="qty" d="n" op="ge" a="n">5</c></tc></a></t1>
      <t2><b><tc><c f="qty" d="n" op="ge" a="v">1</c><c f="qty" d="n" op="isempty" a="v"/></tc></b></t2></root>)");
  act->CoreParser->RegisterVar("qty", 'n', "7");
  EXPECT_EQ(act->GetTransControlString("t", "", &doc), "n");
  EXPECT_EQ(TraceCount("Executing GetTransControl"), 1);
  // The letters in the second argument match the expressions by position. Only qty > 1 holds for
  // 7, so its letter e is the result. No expressions give "d", and a null document gives an empty
  // text.
  EXPECT_EQ(act->GetTransControl({"iif(qty > 1, {T}, {F})", "iif(qty > 100, {T}, {F})"}, "ev"), "e");
  EXPECT_EQ(act->GetTransControl({}, ""), "d");
  EXPECT_EQ(act->GetTransControlString("t", "", nullptr), "");
}

TEST_F(ControlTest, ConditionsAsExpressions) {
  // The bound is written by type: a number stands bare, a date goes through ctod, text goes in
  // braces, and a bound with a colon becomes the bare variable name. "le", "ge" and "btw" are
  // built from a comparison and an equality joined with "|". The operators "in" and "zz" give an
  // empty text, as there is no expression for them.
  struct Case {
    const char *type, *op, *lo, *hi, *expr;
  } cases[] = {
      {"n", "btw", "10", "20", "iif (((f > 10) | (f = 10)) & ((f < 20) | (f = 20)), {T} , {F})"},
      {"n", "btw", ":lo", ":hi", "iif (((f > lo) | (f = lo)) & ((f < hi) | (f = hi)), {T} , {F})"},
      {"n", "gt", "5", "", "iif (f > 5 , {T} , {F})"},
      {"n", "lt", "5", "", "iif (f < 5 , {T} , {F})"},
      {"n", "le", "2.5", "", "iif ((f < 2.5) | (f = 2.5), {T} , {F})"},
      {"n", "gt", "-1", "", "iif (f > (0-1) , {T} , {F})"},  // a leading "-" would be an operator
      {"d", "gt", "01/01/2024", "", "iif (f > ctod({01/01/2024}) , {T} , {F})"},
      {"d", "lt", "01/01/2024", "", "iif (f < ctod({01/01/2024}) , {T} , {F})"},
      {"c", "le", "m", "", "iif ((f < {m}) | (f = {m}), {T} , {F})"},
      {"c", "ge", ":v", "", "iif ((f > v) | (f = v), {T} , {F})"},
      {"c", "ne", "m", "", "iif (f # {m} , {T} , {F})"},
      {"c", "eq", "m", "", "iif (f = {m} , {T} , {F})"},
      {"c", "isempty", "", "", "isemptyvalue (f , {c})"},
      {"c", "in", "A,B", "", ""},
      {"c", "zz", "A", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(act->ConvertToExprg("f", c.type, c.op, c.lo, c.hi), c.expr) << c.op;
  // The between expression holds inside its bounds.
  act->CoreParser->RegisterVar("f", 'n', "15");
  EXPECT_EQ(act->GetTransControl({act->ConvertToExprg("f", "n", "btw", "10", "20")}, "v"), "v");
}

// A numeric field compares with a number bound as a number: 7 is below 100 and outside 10..20.
TEST_F(ControlTest, NumericBoundsCompareAsNumbers) {
  act->CoreParser->RegisterVar("qty", 'n', "7");
  // Compared as text, "7" is greater than "100" and differs from "7.0", so "ge 100" and "ne 7.0"
  // would both give the wrong answer. These values separate a numeric comparison from a textual
  // one.
  struct Case {
    const char *op, *lo, *hi;
    bool holds;
  } cases[] = {
      {"ge", "100", "", false}, {"le", "100", "", true}, {"lt", "100", "", true}, {"gt", "100", "", false},
      {"eq", "7", "", true},    {"ne", "7.0", "", false}, {"btw", "10", "20", false}, {"btw", "5", "10", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(act->GetTransControl({act->ConvertToExprg("qty", "n", c.op, c.lo, c.hi)}, "v"), c.holds ? "v" : "d")
        << c.op << " " << c.lo;
}

// Every operator with a value below, on and above each bound, in both forms: the expression
// holds exactly when the SQL filter (true for the records the condition does not cover) is false.
TEST_F(ControlTest, EveryOperatorHoldsExactlyOnItsBoundsInBothForms) {
  // holds tells whether the value meets the condition. For btw 10 to 20 the value 20 holds, since
  // both ends belong to the range: the expression gives v, and the filter not(20 between 10 and
  // 20) is false, so the row is covered.
  struct Case {
    const char *type, *op, *lo, *hi, *value;
    bool holds;
  } cases[] = {
      {"n", "lt", "10", "", "9", true},        {"n", "lt", "10", "", "10", false},      {"n", "lt", "10", "", "11", false},
      {"n", "le", "10", "", "9", true},        {"n", "le", "10", "", "10", true},       {"n", "le", "10", "", "11", false},
      {"n", "eq", "10", "", "9", false},       {"n", "eq", "10", "", "10", true},       {"n", "eq", "10", "", "11", false},
      {"n", "ne", "10", "", "9", true},        {"n", "ne", "10", "", "10", false},      {"n", "ne", "10", "", "11", true},
      {"n", "ge", "10", "", "9", false},       {"n", "ge", "10", "", "10", true},       {"n", "ge", "10", "", "11", true},
      {"n", "gt", "10", "", "9", false},       {"n", "gt", "10", "", "10", false},      {"n", "gt", "10", "", "11", true},
      {"n", "btw", "10", "20", "9", false},    {"n", "btw", "10", "20", "10", true},    {"n", "btw", "10", "20", "15", true},
      {"n", "btw", "10", "20", "20", true},    {"n", "btw", "10", "20", "21", false},   {"n", "btw", "10", "20", "30", false},
      {"n", "btw", "10", "20", "-5", false},   {"n", "btw", "10", "10", "10", true},    {"n", "btw", "10", "10", "11", false},
      {"c", "btw", "b", "m", "a", false},      {"c", "btw", "b", "m", "b", true},       {"c", "btw", "b", "m", "g", true},
      {"c", "btw", "b", "m", "m", true},       {"c", "btw", "b", "m", "n", false},      {"c", "btw", "b", "m", "z", false},
      {"c", "lt", "m", "", "l", true},         {"c", "lt", "m", "", "m", false},        {"c", "le", "m", "", "m", true},
      {"c", "le", "m", "", "n", false},        {"c", "ge", "m", "", "l", false},        {"c", "ge", "m", "", "m", true},
      {"c", "eq", "m", "", "m", true},         {"c", "ne", "m", "", "m", false},        {"c", "ne", "m", "", "n", true},
      // a character, a numeric and a date field below, on and above the bound of every operator
      {"c", "lt", "m", "", "n", false},        {"c", "le", "m", "", "l", true},         {"c", "eq", "m", "", "l", false},
      {"c", "eq", "m", "", "n", false},        {"c", "ne", "m", "", "l", true},         {"c", "ge", "m", "", "n", true},
      {"c", "gt", "m", "", "l", false},        {"c", "gt", "m", "", "m", false},        {"c", "gt", "m", "", "z", true},
      {"n", "gt", "2.5", "", "2.4", false},    {"n", "gt", "2.5", "", "2.5", false},    {"n", "gt", "2.5", "", "2.6", true},
      {"n", "lt", "2.5", "", "2.4", true},     {"n", "lt", "2.5", "", "2.5", false},    {"n", "lt", "2.5", "", "2.6", false},
      {"d", "lt", "15/03/2024", "", "14/03/2024", true},  {"d", "lt", "15/03/2024", "", "15/03/2024", false},
      {"d", "lt", "15/03/2024", "", "16/03/2024", false}, {"d", "le", "15/03/2024", "", "14/03/2024", true},
      {"d", "le", "15/03/2024", "", "15/03/2024", true},  {"d", "le", "15/03/2024", "", "16/03/2024", false},
      {"d", "eq", "15/03/2024", "", "14/03/2024", false}, {"d", "eq", "15/03/2024", "", "15/03/2024", true},
      {"d", "eq", "15/03/2024", "", "16/03/2024", false}, {"d", "ne", "15/03/2024", "", "14/03/2024", true},
      {"d", "ne", "15/03/2024", "", "15/03/2024", false}, {"d", "ne", "15/03/2024", "", "16/03/2024", true},
      {"d", "ge", "15/03/2024", "", "14/03/2024", false}, {"d", "ge", "15/03/2024", "", "15/03/2024", true},
      {"d", "ge", "15/03/2024", "", "16/03/2024", true},  {"d", "gt", "15/03/2024", "", "14/03/2024", false},
      {"d", "gt", "15/03/2024", "", "15/03/2024", false}, {"d", "gt", "15/03/2024", "", "16/03/2024", true},
      // across a month and a year, where the text of a date orders otherwise
      {"d", "gt", "15/03/2024", "", "01/04/2024", true},  {"d", "lt", "15/03/2024", "", "20/02/2025", false},
      {"d", "btw", "01/03/2024", "31/03/2024", "29/02/2024", false},
      {"d", "btw", "01/03/2024", "31/03/2024", "01/03/2024", true},
      {"d", "btw", "01/03/2024", "31/03/2024", "15/03/2024", true},
      {"d", "btw", "01/03/2024", "31/03/2024", "31/03/2024", true},
      {"d", "btw", "01/03/2024", "31/03/2024", "01/04/2024", false},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.type) + " " + c.op + " " + c.lo + "," + c.hi + " with " + c.value;
    act->CoreParser->RegisterVar("f", c.type[0], c.value);
    // One expression with the single letter v turns the result into a yes or no: v when the
    // condition holds, "d" when it does not.
    EXPECT_EQ(act->GetTransControl({act->ConvertToExprg("f", c.type, c.op, c.lo, c.hi)}, "v"), c.holds ? "v" : "d")
        << what << ": " << act->ConvertToExprg("f", c.type, c.op, c.lo, c.hi);
    std::string sql = act->ConvertToCondStr("f", c.type, c.op, c.lo, c.hi);
    const std::string value = c.type[0] == 'n' ? std::string(c.value) : "'" + std::string(c.value) + "'";
    // The value takes the place of a column, so it needs the type a column would have. The cast
    // keeps 9 and 10 from comparing as text, and collate "C" makes text compare by bytes whatever
    // the database's collation is.
    const std::string field = c.type[0] == 'n'   ? "(" + value + ")::numeric"
                              : c.type[0] == 'd' ? "to_date(" + value + ",'dd/mm/yyyy')"
                                                 : "(" + value + ")::text collate \"C\"";
    // The marker is five characters long and may occur several times, as in the test for empty
    // text. The loop ends because the inserted expression contains no marker.
    for (size_t at; (at = sql.find("$$f$$")) != std::string::npos;) sql.replace(at, 5, field);
    // The filter keeps the records a condition leaves alone, so true means outside. A null result
    // would fall into the else branch and count as covered.
    EXPECT_EQ(db->Scalar("select case when " + sql + " then 'outside' else 'covered' end"),
              c.holds ? "covered" : "outside")
        << what << ": " << sql;
  }
  // The empty test: an empty value holds, any other does not; its SQL form asks for null.
  for (const auto& [value, holds] : std::vector<std::pair<std::string, bool>>{{"", true}, {"x", false}}) {
    act->CoreParser->RegisterVar("f", 'c', value);
    EXPECT_EQ(act->GetTransControl({act->ConvertToExprg("f", "c", "isempty", "", "")}, "v"), holds ? "v" : "d")
        << "isempty with '" << value << "'";
  }
}

// The SQL form compares as the expression form does: text by its bytes (collate "C" on
// PostgreSQL), an empty text, number or date as the evaluator reads it.
TEST_F(ControlTest, ConditionsAsSqlFilters) {
  // Builds the SQL for a text as the evaluator reads it: null, blanks only and the word null in
  // any case become the empty text, and other text stays unchanged, including its outer blanks. A
  // variable bound such as :who gets the same wrapping, so both sides of the comparison follow one
  // rule.
  const auto text = [](const std::string& x) {
    return "(case when trim(coalesce(" + x + ", '')) = '' or lower(trim(" + x + ")) = 'null' then '' else " + x +
           " end) collate \"C\"";
  };
  // An absent number counts as 0 and an absent date as 01/01/1900. Without the coalesce the
  // comparison would be null, and not(null) drops the row from the result whether or not the
  // condition covers it.
  const std::string f = text("$$f$$"), n = "coalesce($$f$$, 0)",
                    d = "coalesce($$f$$, to_date('01/01/1900','dd/mm/yyyy'))";
  struct Case {
    const char *type, *op, *lo, *hi;
    std::string sql;
  } cases[] = {
      {"c", "in", "A,B", "", "not(" + f + " in ('A','B'))"},
      {"n", "notin", "1,2", "", "not(" + n + " not in (1,2))"},
      {"c", "eq", "O'Brien", "", "not(" + f + " = 'O''Brien')"},
      {"c", "eq", "NULL", "", "not(" + f + " = '')"},
      {"d", "le", "01/02/2024", "", "not(" + d + " <= to_date('01/02/2024','dd/mm/yyyy'))"},
      {"d", "btw", "01/02/2024", "03/04/2024", "not(" + d + " between to_date('01/02/2024','dd/mm/yyyy') and "
                                               "to_date('03/04/2024','dd/mm/yyyy'))"},
      {"c", "btw", "a", "m", "not(" + f + " between 'a' and 'm')"},
      {"n", "btw", "1", "9", "not(" + n + " between 1 and 9)"},
      {"n", "ne", "3", "", "not(" + n + " != 3)"},
      {"c", "isempty", "", "", "not(trim(coalesce($$f$$, '')) = '' or lower(trim($$f$$)) = 'null')"},
      {"n", "isempty", "", "", "not(" + n + " is null)"},
      {"d", "isempty", "", "", "not($$f$$ is null)"},
      {"c", "eq", ":who", "", "not(" + f + " = " + text(":who") + ")"},
      {"c", "zz", "1", "", ""},
  };
  // The field is passed with blanks around it and still has to give the marker $$f$$ without them.
  // The marker stands for the column until the form's definition supplies its name.
  for (const Case& c : cases) EXPECT_EQ(act->ConvertToCondStr(" f ", c.type, c.op, c.lo, c.hi), c.sql) << c.op;
  // On MySQL/MariaDB text compares as binary strings and dates read with str_to_date.
  gf().dbase = "mariadb";
  // The cast to binary makes the comparison go by bytes, so that case and trailing blanks count as
  // they do with collate "C" on PostgreSQL.
  EXPECT_EQ(act->ConvertToCondStr("f", "c", "lt", "m", ""),
            "not(cast(convert((case when trim(coalesce($$f$$, '')) = '' or lower(trim($$f$$)) = 'null' then '' else "
            "$$f$$ end) using utf8mb4) as binary) < 'm')");
  EXPECT_EQ(act->ConvertToCondStr("f", "d", "eq", "01/02/2024", ""),
            "not(coalesce($$f$$, str_to_date('01/01/1900','%d/%m/%Y')) = str_to_date('01/02/2024','%d/%m/%Y'))");
  gf().dbase = "postgre";
}

TEST_F(ControlTest, TheFilterNamesTheFormsColumnsAndPutsInValuesAsLiterals) {
  RegisterDbCallSessions();
  // The definition spreads the fields over two tables: branch and qty belong to soh, maxqty to
  // sod. The filter therefore has to find the table of each field and cannot put one name before
  // all columns.
  const std::string def = R"(<root><so cat="tstruct"><a1>so</a1><a2>Sales</a2></so>
      <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>soh</a5><a6>False</a6></dc1>
      <branch cat="field"><a1>branch</a1><a2>Branch</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12></branch>
      <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12></qty>
      <dc2 cat="dc"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>sod</a5><a6>True</a6></dc2>
      <maxqty cat="field"><a1>maxqty</a1><a2>Max</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12></maxqty>
      </root>)";
  db->Exec("create table soh (sohid numeric(16), branch varchar(10), qty numeric(10))");
  db->Exec("create table sod (sodid numeric(16), sohid numeric(16), maxqty numeric(10))");
  // The fixture has already stored a bare definition named so, without fields. It is removed so
  // that the full one is the only row under that name.
  db->Exec("delete from tstructs where name = 'so'");
  Form("so", def);
  XmlDoc doc;
  // Only conditions with the letter n become part of the filter, so the third one, with v, is
  // missing from the expected text. The bound :maxqty is a field of the form and turns into its
  // column, while :who is an unknown variable and is put in as the empty literal.
  doc.LoadXml(R"(<root><t1><a><tc>
      <c f="branch" d="c" op="eq" a="n">:who</c>
      <c f="qty" d="n" op="btw" a="n">:maxqty,:maxqty</c>
      <c f="qty" d="n" op="gt" a="v">1</c>
      </tc></a></t1></root>)");
  const std::string sql = act->GetTransControlString("s", "so", &doc);
  EXPECT_EQ(sql,
            "not((case when trim(coalesce(soh.branch, '')) = '' or lower(trim(soh.branch)) = 'null' then '' else "
            "soh.branch end) collate \"C\" = (case when trim(coalesce('', '')) = '' or lower(trim('')) = 'null' then '' "
            "else '' end) collate \"C\") and not(coalesce(soh.qty, 0) between coalesce(sod.maxqty, 0) and "
            "coalesce(sod.maxqty, 0))")
      << sql;
  // A variable bound of a number field must hold a number.
  doc.LoadXml(R"(<root><t1><a><tc><c f="qty" d="n" op="eq" a="n">:cap</c></tc></a></t1></root>)");
  // An unknown variable is acceptable as a text bound, where it reads as empty, but a numeric
  // field has no such reading: the empty value is refused by name before a filter is returned.
  EXPECT_EQ(Refusal([&] { act->GetTransControlString("s", "so", &doc); }), "The value of cap is not a number: \"\"");
  // Takes back the registration made at the start, which is not tied to this fixture and would
  // otherwise reach the tests that run later.
  RegisterTransSessionFactory(nullptr);
}

// ---- One rule for both forms ----------------------------------------------------------------------

// A table of rows with mixed-case, trailing-blank, blank, empty and null values of a text, a number
// and a date column, on PostgreSQL and on MariaDB with the database's own collation
// (utf8mb4_general_ci, which ignores case and trailing blanks): for every operator and bound the
// rows the SQL filter keeps are exactly those for which the expression does not hold.
class ControlRuleTest : public ControlTest {
 protected:
  struct Row {
    int id;
    const char *t, *n, *d;  // nullptr = null
  };
  // The rows are chosen so that a different reading shows up as a different id: m, M and "m "
  // separate bytes from collation, blanks, "NULL" and null are the ways to be empty, and the two
  // bytes of an accented letter sort after all ASCII letters. Insert relies on id 1 standing
  // first, since it writes no comma before that row.
  static constexpr Row kRows[] = {
      {1, "m", "10", "15/03/2024"},  {2, "M", "9", "14/03/2024"},    {3, "m ", "11", "16/03/2024"},
      {4, "Z", "0", nullptr},        {5, "a", nullptr, "01/01/1900"}, {6, "", "-1", "15/03/2025"},
      {7, nullptr, "10.5", "01/04/2024"}, {8, "  ", "20", "29/02/2024"}, {9, "NULL", nullptr, nullptr},
      {10, "\xC3\xA9", "100", "31/03/2024"}, {11, "E", "2", "01/03/2024"}, {12, "n", "7", "15/03/2024"},
  };
  struct Cond {
    const char *field, *type, *op, *lo, *hi;
  };
  // Values are put between quotes as they stand, so a text in kRows must not contain an
  // apostrophe. Dates are converted with an explicit format because the two engines do not read
  // dd/mm/yyyy alike by default.
  static std::string Literal(const char* v, const std::string& type, bool mariadb) {
    if (v == nullptr) return "null";
    if (type == "n") return v;
    if (type == "d") return mariadb ? std::string("str_to_date('") + v + "','%d/%m/%Y')" : std::string("to_date('") + v + "','dd/mm/yyyy')";
    return std::string("'") + v + "'";
  }
  static std::string Insert(bool mariadb) {
    std::string sql = "insert into ctl (id, t, n, d) values ";
    for (const Row& r : kRows)
      sql += (r.id == 1 ? "(" : ", (") + std::to_string(r.id) + ", " + Literal(r.t, "c", mariadb) + ", " +
             Literal(r.n, "n", mariadb) + ", " + Literal(r.d, "d", mariadb) + ")";
    return sql;
  }
  // The ids of the rows for which the expression form does not hold.
  std::string Uncovered(const Cond& c) {
    // Registers each row's values as variables and evaluates the condition with the letter n. A
    // result other than n means the condition does not hold, so the id is listed. A null is
    // registered as an empty text, which is why the SQL form has to treat null and empty the same
    // way.
    std::string out;
    TFennicEVAL& p = *act->CoreParser;
    for (const Row& r : kRows) {
      p.RegisterVar("t", 'c', r.t ? r.t : "");
      p.RegisterVar("n", 'n', r.n ? r.n : "");
      p.RegisterVar("d", 'd', r.d ? r.d : "");
      if (act->GetTransControl({act->ConvertToExprg(c.field, c.type, c.op, c.lo, c.hi)}, "n") != "n")
        out += (out.empty() ? "" : ",") + std::to_string(r.id);
    }
    return out;
  }
  std::string Filter(const Cond& c, const std::string& engine) {
    // The engine name selects the SQL dialect during the conversion only. It is set back at once
    // because the action itself goes on working with PostgreSQL.
    gf().dbase = engine;
    std::string sql = act->ConvertToCondStr(c.field, c.type, c.op, c.lo, c.hi);
    gf().dbase = "postgre";
    const std::string marker = std::string("$$") + c.field + "$$";
    for (size_t at; (at = sql.find(marker)) != std::string::npos;) sql.replace(at, marker.size(), c.field);
    return sql;
  }
};

TEST_F(ControlRuleTest, BothFormsAgreeRowForRowOnBothEngines) {
  QRV_REQUIRE_MARIADB(my);
  test::MyTestDatabase maria(my);
  db->Exec("create table ctl (id int, t varchar(20), n numeric(10,2), d date)");
  db->Exec(Insert(false));
  maria.Exec("create table ctl (id int, t varchar(20), n numeric(10,2), d date)");
  maria.Exec(Insert(true));
  // Checks the ground the comparison stands on: under this collation m, M and "m " are all equal
  // to "M ", which gives 3. With a stricter collation, a filter lacking the binary cast could pass
  // unnoticed.
  ASSERT_EQ(maria.Scalar("select count(*) from ctl where t = 'M '"), "3") << "the database's collation ignores case and trailing blanks";
  std::vector<Cond> conds;
  // Six operators over fifteen bounds give 90 conditions, and the between and empty tests below
  // add ten more. The bounds include values equal to a row, values between rows, empty texts and a
  // date without leading zeros.
  for (const char* op : {"lt", "le", "eq", "ne", "ge", "gt"}) {
    for (const char* v : {"m", "M", "m ", "", "  ", "null", "n", "\xC3\xA9"}) conds.push_back({"t", "c", op, v, ""});
    for (const char* v : {"10", "0", "-1", "10.5"}) conds.push_back({"n", "n", op, v, ""});
    for (const char* v : {"15/03/2024", "01/01/1900", "1/4/2024"}) conds.push_back({"d", "d", op, v, ""});
  }
  // By bytes, upper case sorts before lower case, so M to m is a real range that takes in "Z" and
  // "a". A comparison that ignores case would see both ends as the same letter.
  conds.push_back({"t", "c", "btw", "M", "m"});
  conds.push_back({"t", "c", "btw", "", "m"});
  conds.push_back({"t", "c", "btw", "a", "m "});
  conds.push_back({"n", "n", "btw", "0", "10"});
  conds.push_back({"n", "n", "btw", "-1", "-1"});
  conds.push_back({"d", "d", "btw", "01/03/2024", "31/03/2024"});
  conds.push_back({"d", "d", "btw", "01/01/1900", "14/03/2024"});
  for (const char* f : {"t", "n", "d"}) conds.push_back({f, f == std::string("t") ? "c" : f == std::string("n") ? "n" : "d", "isempty", "", ""});
  for (const Cond& c : conds) {
    const std::string what = std::string(c.field) + " " + c.op + " '" + c.lo + "','" + c.hi + "'";
    // The expression form supplies the expected ids and both engines are measured against it. An
    // error shared by all three would go unseen here, which is why fixed lists follow after the
    // loop.
    const std::string expected = Uncovered(c);
    const std::string pg = Filter(c, "postgre"), mdb = Filter(c, "mariadb");
    // string_agg over no rows is null, so the coalesce turns a filter that keeps nothing into the
    // empty text that Uncovered returns in that case.
    EXPECT_EQ(db->Scalar("select coalesce(string_agg(id::text, ',' order by id), '') from ctl where " + pg), expected)
        << what << " on PostgreSQL: " << pg;
    EXPECT_EQ(maria.Scalar("select coalesce(group_concat(id order by id separator ','), '') from ctl where " + mdb),
              expected)
        << what << " on MariaDB: " << mdb;
  }
  // Spot checks of the rule itself: "eq m" covers the row "m" only; "lt m" covers "M" and "Z".
  EXPECT_EQ(Uncovered({"t", "c", "eq", "m", ""}), "2,3,4,5,6,7,8,9,10,11,12");
  EXPECT_EQ(Uncovered({"t", "c", "ge", "", ""}), "") << "every text is at least the empty text";
  EXPECT_EQ(Uncovered({"t", "c", "isempty", "", ""}), "1,2,3,4,5,10,11,12") << "blanks, \"NULL\" and null are empty";
  // Rows 5 and 9 have no number and count as 0, together with row 4, which holds 0. These three
  // are covered and the other nine are kept.
  EXPECT_EQ(Uncovered({"n", "n", "eq", "0", ""}), "1,2,3,6,7,8,10,11,12") << "an empty number is 0";

  // in and notin have no expression form: the SQL form follows the same rule on both engines.
  struct InCase {
    // The list stands in lo, and its entries are separated by commas. "M ," has the entries "M "
    // and empty text: the blank counts, so row 2 with "M" is kept, while the empty entry covers
    // rows 6 to 9. In the date list, 01/01/1900 also covers the null dates of rows 4 and 9.
    Cond c;
    const char* kept;  // the ids the filter keeps
  } lists[] = {
      {{"t", "c", "in", "m,Z", ""}, "2,3,5,6,7,8,9,10,11,12"},
      {{"t", "c", "notin", "m,Z", ""}, "1,4"},
      {{"t", "c", "in", "M ,", ""}, "1,2,3,4,5,10,11,12"},
      {{"n", "n", "in", "10,0", ""}, "2,3,6,7,8,10,11,12"},
      {{"d", "d", "in", "15/03/2024,01/01/1900", ""}, "2,3,6,7,8,10,11"},
  };
  for (const InCase& l : lists) {
    const std::string what = std::string(l.c.field) + " " + l.c.op + " " + l.c.lo;
    EXPECT_EQ(db->Scalar("select coalesce(string_agg(id::text, ',' order by id), '') from ctl where " + Filter(l.c, "postgre")),
              l.kept)
        << what << " on PostgreSQL";
    EXPECT_EQ(maria.Scalar("select coalesce(group_concat(id order by id separator ','), '') from ctl where " +
                           Filter(l.c, "mariadb")),
              l.kept)
        << what << " on MariaDB";
  }
}

// A bound of a numeric field that is no number, an empty one included, and a date bound that is no
// date fail the condition in both forms, naming the role, the field and the bound; nothing of it
// reaches SQL.
TEST_F(ControlRuleTest, ABoundThatIsNoNumberFailsNamingTheRoleTheFieldAndTheBound) {
  // The order of the roles matters: slot t1 is reported under clerk and t2 under sales.
  Roles("clerk,sales");
  // A between bound is split at the comma, so "1,10 or 1=1" fails on its second part and a lone
  // "1" on an empty upper bound. The entries of an "in" list are checked one by one. A date needs
  // more than the right shape: 31/02/2024 is refused because that day does not exist.
  struct Case {
    const char *slot, *type, *op, *value, *error;
  } cases[] = {
      {"t1", "n", "gt", "10 or 1=1", "The transaction control of the role clerk fails: the bound \"10 or 1=1\" of the numeric field qty is not a number"},
      {"t2", "n", "eq", "", "The transaction control of the role sales fails: the bound \"\" of the numeric field qty is not a number"},
      {"t1", "n", "btw", "1,10 or 1=1", "The transaction control of the role clerk fails: the bound \"10 or 1=1\" of the numeric field qty is not a number"},
      {"t1", "n", "btw", "1", "The transaction control of the role clerk fails: the bound \"\" of the numeric field qty is not a number"},
      {"t1", "n", "in", "1,2) or (1=1", "The transaction control of the role clerk fails: the bound \"2) or (1=1\" of the numeric field qty is not a number"},
      {"t1", "d", "lt", "1/1/2024' or '1'='1", "The transaction control of the role clerk fails: the bound \"1/1/2024' or '1'='1\" of the date field qty is not a date (dd/mm/yyyy)"},
      {"t1", "d", "eq", "31/02/2024", "The transaction control of the role clerk fails: the bound \"31/02/2024\" of the date field qty is not a date (dd/mm/yyyy)"},
      // One number rule for both forms: the expression form reads neither a plus sign nor an exponent.
      {"t1", "n", "lt", "+5", "The transaction control of the role clerk fails: the bound \"+5\" of the numeric field qty is not a number"},
      {"t1", "n", "eq", "1e3", "The transaction control of the role clerk fails: the bound \"1e3\" of the numeric field qty is not a number"},
  };
  for (const Case& c : cases) {
    // The access letter "v" gives the condition only its expression form: the bounds are
    // checked before either form is made, so it fails alike.
    for (const char* access : {"n", "v"}) {
      XmlDoc doc;
      doc.LoadXml(std::string("<root><") + c.slot + "><a><tc><c f=\"qty\" d=\"" + c.type + "\" op=\"" + c.op +
                  "\" a=\"" + access + "\">" + c.value + "</c></tc></a></" + c.slot + "></root>");
      // Kind "t" asks for the access letter and kind "s" for the SQL filter. Both have to end with
      // the same message, also for a condition with the letter v, which adds nothing to the
      // filter.
      for (const char* kind : {"t", "s"}) {
        EXPECT_EQ(Refusal([&] { act->GetTransControlString(kind, "", &doc); }), c.error)
            << c.op << " " << c.value << " kind " << kind << " access " << access;
      }
    }
  }
}

}  // namespace
}  // namespace qrv
