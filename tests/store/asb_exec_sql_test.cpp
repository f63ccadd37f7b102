// The design-time checker of development forms' SQL and expression fields, against the design
// views of sql/postgres/design_views.sql on a real PostgreSQL database.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "StoreTestSupport.h"
#include "evaluator/UFennicEVAL.h"
#include "provider/uZnProvider.h"
#include "session/uCompress.h"
#include "store/uASBExecSQL.h"
#include "store/uValidate.h"

namespace qrv {
namespace {

// The path is built from the fixtures directory set at compile time. A file that cannot be opened
// gives an empty text here instead of an error, so a wrong path only shows where SetUp uses the
// design relations.
std::string DesignViewsSql() {
  std::ifstream in(std::string(QRV_FIXTURES) + "/../../sql/postgres/design_views.sql");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A definition with two fields, stored as the provider reads form definitions.
const char* const kDesignedForm = R"(<root>
  <frm cat="tstruct"><a1>frm</a1></frm>
  <dc1 cat="dc"><a1>dc1</a1></dc1>
  <a cat="field"><a1>a</a1><a3>Character</a3></a>
  <b cat="field"><a1>b</a1><a3>Numeric</a3></b>
  <c cat="field"><a1>c</a1><a3>Character</a3><a13>{x}</a13></c>
</root>)";

// Every test gets its own database, session, provider and validator. The form "ord" exists only as
// rows in the design relations, while "frm" exists only as a stored definition, so a test picks
// the source of field names by the form it names.
class CheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    db_->Exec(DesignViewsSql());
    db_->Exec("create table t (code varchar(10), name varchar(30), amt numeric(10))");
    db_->Exec("insert into t values ('k1', 'one', 5)");
    db_->Exec("create table log (x integer)");
    // A select that writes: each run that is kept leaves a row 1 in log, which makes a missing
    // rollback visible even though the checked text is a plain query.
    db_->Exec("create function f_ins() returns integer language sql as 'insert into log values (1); select 1'");
    // The third column is the field's position, which the checks compare with fldordno. With
    // fldordno 2, custname at 1 may be used as a parameter and later at 9 may not; with -1 later
    // is accepted too.
    db_->Exec("insert into qrv_design_fields values ('ord', 'custname', 1, 'c', ''), ('ord', 'amount', 2, 'n', ''), "
              "('ord', 'odate', 3, 'd', ''), ('ord', 'later', 9, 'c', '')");
    // fg1 names no frame, so its totals are looked up among the columns of its SQL; fg2 names dc2,
    // and a name that fails there is reported against the frame.
    db_->Exec("insert into qrv_design_fillgrids values ('ord', 'fg1', 'select code, amt from t', '', 'code,x$amt,y$'), "
              "('ord', 'fg2', 'select code from t', 'dc2', 'qty,q$item,i$')");
    db_->Exec("create table znprops (name varchar(30), caption varchar(50), props text, blobno numeric(3))");
    db_->Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3))");
    // The definition is compressed binary, so it travels as hex inside the statement and decode
    // turns it back into bytes for the bytea column.
    db_->Exec("insert into tstructs values ('frm', 'frm', decode('" + test::Hex(TCompress::CompressString(kDesignedForm)) +
              "', 'hex'), 1)");
    s_ = std::make_unique<test::StoreSession>(*db_);
    s_->dbm->gf->AppVars = std::vector<std::string>{};
    qrv_ = std::make_unique<TZnProvider>(s_->dbm.get());
    NewValidator();
  }
  // Needs the session and the provider to exist already. Calling it again gives a validator on
  // which no earlier case has registered design values, so a savenormalized or fldordno of one
  // case cannot decide the next.
  void NewValidator() {
    v_ = std::make_unique<TValidate>(qrv_.get());
    v_->sdef = s_->sdef.get();
    v_->SetStoreData(s_->store.get());
  }
  // The view-mode check of a development form's SQL field with these design values.
  std::string CheckView(const std::vector<std::pair<std::string, std::string>>& values) {
    v_->isonline = true;
    v_->Parser->RegisterVar("stransid", 'c', "ord");
    // This default is registered before the values of the case, so a case that brings its own
    // fldordno replaces it.
    v_->Parser->RegisterVar("fldordno", 'c', "-1");
    for (const auto& [name, value] : values) v_->Parser->RegisterVar(name, 'c', value);
    v_->ErrorStr.clear();
    // The last argument is only a placeholder: in this mode the text under test comes from the
    // registered sql_editor_ variables, chosen by modeofentry.
    const bool ok = v_->ValidateSQLEditorField("ord", "sql_editor_x", "x");
    // The result and the message must agree: success leaves ErrorStr empty and a refusal always
    // explains itself.
    EXPECT_EQ(ok, v_->ErrorStr.empty()) << v_->ErrorStr;
    return v_->ErrorStr;
  }
  // Counts through the test database object and not through the session whose transactions are
  // being tested.
  std::string Count(const std::string& table) { return db_->Scalar("select count(*) from " + table); }

  // Members are destroyed in reverse order, so the validator and the provider go before the
  // session they point into, and the session goes before its database. Keep this order when adding
  // members.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::StoreSession> s_;
  std::unique_ptr<TZnProvider> qrv_;
  std::unique_ptr<TValidate> v_;
};

TEST_F(CheckerTest, ViewModeMessages) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    std::string message;  // "" passes; a message ending in "*" is a prefix
  };
  // Several cases differ in one point only. "select amt, name from t" gets past the column types
  // because savenormalized moves the character rule to the second column, whereas "select amt from
  // t" without it fails on the first. A normalized query with a single column gets the same
  // message as one whose second column has the wrong type.
  const std::vector<Case> cases = {
      {"unknown brace name", {{"modeofentry", "accept"}, {"sql_editor_detail", "select code from t where code = {x}"}},
       "Invalid FieldName x"},
      {"fields of the form", {{"modeofentry", "accept"}, {"sql_editor_detail",
        "select code from t where code = {custname} and amt = {amount} and amt in (:amount)"}}, ""},
      {"unterminated brace", {{"modeofentry", "accept"}, {"sql_editor_detail", "select code from t where {custname"}},
       "Invalid SQL"},
      {"the database's message", {{"modeofentry", "accept"}, {"sql_editor_detail", "select nosuch from t"}},
       "*nosuch*"},
      {"blank selection", {{"modeofentry", "select from sql"}, {"sql_editor_test", "  "}}, "SQL should not be blank"},
      {"dynamic filter needed", {{"modeofentry", "select from sql"}, {"combobox_sql", "F"}, {"sql_editor_test",
        "select name from t"}}, "If Combo Box is unchecked,you need to provide dynamicfilter in SQL."},
      {"dynamic filter given", {{"modeofentry", "select from sql"}, {"combobox_sql", "f"}, {"sql_editor_test",
        "select name from t where 1=1 {dynamicfilter}"}}, ""},
      {"first column a number", {{"modeofentry", "select from sql"}, {"sql_editor_test", "select amt from t"}},
       "Datatype of first field should be character"},
      {"normalized without source", {{"modeofentry", "select from sql"}, {"savenormalized", "T"},
        {"sql_editor_test", "select amt, name from t"}}, "Source Table/Source Field should not be empty for normalized query"},
      {"normalized with one column", {{"modeofentry", "select from sql"}, {"savenormalized", "t"}, {"sourcetable", "t"},
        {"sourcefield", "code"}, {"sql_editor_test", "select code from t"}}, "Datatype of second field should be character"},
      {"normalized passes", {{"modeofentry", "select from sql"}, {"savenormalized", "t"}, {"sourcetable", "t"},
        {"sourcefield", "code"}, {"sql_editor_test", "select amt, code from t"}}, ""},
      {"select from form second column", {{"modeofentry", "select from form"}, {"sql_editor_sqltextform",
        "select code, amt from t"}}, "Datatype of  second field should be character"},
      {"select from form filter", {{"modeofentry", "select from form"}, {"sql_editor_sqltextform",
        "select code, name from t where {viewfilter}"}}, "Viewfilter/Dynamicfilter will work only for From SQL Result query"},
      {"unknown mode", {{"modeofentry", "Bogus"}}, "Not a Valid Input Parameter - SourceFrom"},
      {"fill grid SQL", {{"modeofentry", ""}, {"sql_editor_sql", "select code from t where code = :later"}}, ""},
      {"a later field as parameter", {{"modeofentry", "accept"}, {"fldordno", "2"},
        {"sql_editor_detail", "select code from t where code = :later"}}, "Invalid FieldName later"},
      {"an earlier field as parameter", {{"modeofentry", "accept"}, {"fldordno", "2"},
        {"sql_editor_detail", "select code from t where code = :custname"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewValidator();
    const std::string got = CheckView(c.values);
    // A leading star asks for a match anywhere in the message, since the database words it:
    // "*nosuch*" has 8 characters, so substr(1, 6) leaves "nosuch". The empty test comes first
    // because front() needs at least one character.
    if (!c.message.empty() && c.message.front() == '*')
      EXPECT_NE(got.find(c.message.substr(1, c.message.size() - 2)), std::string::npos) << got;
    else
      EXPECT_EQ(got, c.message);
  }
}

TEST_F(CheckerTest, OnlyTheStatementBeforeTheSemicolonIsTried) {
  EXPECT_EQ(CheckView({{"modeofentry", "accept"}, {"sql_editor_detail", "select * from t; delete from t"}}), "");
  // The row from SetUp is still there, so the delete after the semicolon did not run.
  EXPECT_EQ(Count("t"), "1");
  TASBExecSQL c(qrv_.get());
  c.isonline = true;
  c.transid = "ord";
  // On this engine the ordering clause stays inside the wrapped query, unlike on SQL Server, where
  // it is cut.
  EXPECT_EQ(c.CheckSQL("select * from t order by code; delete from t", "", ""),
            "select * from ( select * from t order by code ) a where 1=2");
}

TEST_F(CheckerTest, ATrialRunNeverKeepsWhatItChanged) {
  TASBExecSQL c(qrv_.get());
  c.ForResaveComp = true;
  // Without a transaction of the caller.
  EXPECT_TRUE(c.ValidateSQL("select f_ins()"));
  EXPECT_EQ(Count("log"), "0");
  // Inside one: the caller's own change stays, also after a check that fails.
  s_->Begin();
  // Taken from the session's own manager, so its inserts belong to the transaction that Begin
  // opened.
  auto x = s_->dbm->GetXDS();
  x->ExecuteDirect("insert into log values (7)");
  EXPECT_TRUE(c.ValidateSQL("select f_ins()"));
  // PostgreSQL refuses further statements in a transaction after an error until it is rolled back
  // to a savepoint. The insert of 8 below can therefore only succeed if the failed trial undid
  // itself that far.
  EXPECT_THROW(c.ValidateSQL("select nosuch from t"), std::exception);
  EXPECT_TRUE(s_->dbm->InTransaction());
  x->ExecuteDirect("insert into log values (8)");
  s_->Commit();
  // A kept trial would show up as an extra 1 in front, as in "1,7,8".
  EXPECT_EQ(db_->Scalar("select string_agg(x::text, ',' order by x) from log"), "7,8");
  // The wrapped form through the validator leaves nothing either.
  EXPECT_EQ(CheckView({{"modeofentry", "accept"}, {"sql_editor_detail", "select f_ins() as v"}}), "");
  EXPECT_EQ(Count("log"), "2");
}

TEST_F(CheckerTest, ValuesGoInAsLiteralsOrFail) {
  TASBExecSQL c(qrv_.get());
  c.ForResaveComp = true;
  c.Parser().RegisterVar("who", 'c', "O'Brien");
  c.Parser().RegisterVar("amt", 'n', "5");
  c.Parser().RegisterVar("none", 'c', "");
  c.Parser().RegisterVar("nnone", 'n', "");
  // Traced by type: the quote in O'Brien is doubled, the number 5 stands bare, an empty character
  // value becomes '' and an empty numeric one becomes 0, so the statement stays well formed
  // without a value.
  EXPECT_EQ(c.CheckSQL("select code from t where name = {who*} and amt = {amt} and code in (:none) and amt in (:nnone)",
                       "", "foriviewdef"),
            "select * from ( select code from t where name = 'O''Brien' and amt = 5 and code in ('') and amt in (0) ) a "
            "where 1=2");
  // Type 't' goes in without quotes, so its content has to be a number or a quoted list; this text
  // is neither and is refused before any statement is built from it.
  c.Parser().RegisterVar("list", 't', "1 or 1=1");
  try {
    c.CheckSQL("select code from t where amt in (:list)", "", "foriviewdef");
    // Without this line the test would pass silently if nothing were thrown.
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "The value of list is not a number or a quoted list and cannot stand unquoted in SQL");
  }
}

TEST_F(CheckerTest, FooterTotalsAndFillGridValues) {
  struct Case {
    std::string kind, fg, text, message;
  };
  // "Total :tot_zz" appears twice on purpose: the fill grid alone decides whether the SQL's
  // columns or the frame's fields are searched.
  const std::vector<Case> cases = {
      {"fgfootstr", "fg1", "Total :tot_amt", ""},
      {"fgfootstr", "fg1", "Total :tot_code", "Non numeric fields cannot be used for totaling."},
      {"fgfootstr", "fg1", "Total :tot_zz", "Column name zz not found in the sql"},
      {"fgfootstr", "fg1", "Total :amt", "Variable name should start with ':tot_'"},
      {"fgfootstr", "fg2", "Total :tot_zz", "Field name zz not found in dc2"},
      {"fgval", "fg1", "amt + 1", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    TASBExecSQL c(qrv_.get());
    c.isonline = true;
    c.transid = "ord";
    c.fgname = k.fg;
    c.cmfrom = k.kind;
    c.expression = k.text;
    try {
      c.ValidateExpression(k.text);
      // Reached only when nothing was thrown, so it fails for a case that expects a message. The
      // return value plays no part; errors arrive as exceptions.
      EXPECT_EQ("", k.message);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), k.message);
    }
  }
}

TEST_F(CheckerTest, RegistrationStopsAtTheFirstUnknownType) {
  // f3 has the type that is not registered. f4 follows it with a type that SetUp also uses, so its
  // absence shows that the loop stops at f3 and does not just skip it.
  db_->Exec("insert into qrv_design_fields values ('reg', 'f1', 1, 'c', ''), ('reg', 'f2', 2, 'n', ''), "
            "('reg', 'f3', 3, 'i', ''), ('reg', 'f4', 4, 'd', '')");
  TASBExecSQL c(qrv_.get());
  // The name is given in capitals while the rows hold "reg", so the lookup must not depend on
  // case.
  c.RegisterVariable("REG");
  EXPECT_EQ(c.Parser().GetVarValue("f1"), "1");
  EXPECT_EQ(c.Parser().GetVarValue("f2"), "197509");
  EXPECT_LT(c.Parser().VarIndexOf("f3"), 0);
  EXPECT_LT(c.Parser().VarIndexOf("f4"), 0);
}

TEST_F(CheckerTest, DefinitionAndReportViewModes) {
  // Offline, the text to check is the third argument itself, and field names come from the stored
  // definition of "frm".
  v_->isonline = false;
  v_->Parser->RegisterVar("x", 'c', "k1");
  EXPECT_TRUE(v_->ValidateSQLEditorField("frm", "sql_editor_x", "select code from t where code = {a} and amt = {b}"));
  EXPECT_FALSE(v_->ValidateSQLEditorField("frm", "sql_editor_x", "select code from t where code = {zz}"));
  EXPECT_EQ(v_->ErrorStr, "Invalid FieldName zz");
  // With an empty form name the parameters come from this list instead, each as name=type, so
  // pcode is a character and pamt a number.
  v_->ivParamList = {"pcode=c,pamt=n"};
  EXPECT_TRUE(v_->ValidateSQLEditorField("", "sql_editor_x", "select code from t where code = :pcode and amt = :pamt"));
  EXPECT_FALSE(v_->ValidateSQLEditorField("", "sql_editor_x", "select code from t where code = :other"));
  EXPECT_EQ(v_->ErrorStr, "Invalid FieldName other");
  // An unknown name in braces passes in an expression, though the same thing is refused in SQL
  // above; the stray bracket below is what fails.
  EXPECT_TRUE(v_->ValidateExpEditorField("frm", "exp_editor_x", "a + {z}"));
  EXPECT_FALSE(v_->ValidateExpEditorField("frm", "exp_editor_x", "a)"));
  EXPECT_EQ(v_->ErrorStr, "Invalid Expression");
}

}  // namespace
}  // namespace qrv
