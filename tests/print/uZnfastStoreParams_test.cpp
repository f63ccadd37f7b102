// The report runner's query parameters and local datasets on real PostgreSQL and MariaDB.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <pugixml.hpp>

#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "print/ReportRunnerSupport.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

class ZnfastParams : public test::ReportRunnerTest {
 protected:
  void Load(const std::string& xml) {
    test::WriteFile(Dir() + "/t.fr3", xml);
    run->frxReport->LoadFromFile(Dir() + "/t.fr3");
    ASSERT_TRUE(run->frxReport->Errors.empty()) << run->frxReport->ErrorsText();
  }
  TfrxQuery& Query(const std::string& name) {
    auto* q = dynamic_cast<TfrxQuery*>(run->frxReport->FindObject(name));
    EXPECT_NE(q, nullptr) << name;
    return *q;
  }
  // The texts of the prepared pages, item by item.
  std::vector<std::string> PreparedTexts() {
    run->frxReport->PreviewPages().SaveToFile(Dir() + "/p.fp3");
    pugi::xml_document doc;
    doc.load_file((Dir() + "/p.fp3").c_str());
    std::vector<std::string> r;
    for (auto page : doc.child("preparedreport").children("page"))
      for (auto item : page.children()) r.push_back(item.text().get());
    return r;
  }
};

TEST_P(ZnfastParams, PlaceholdersTakeTheRecordsValuesInASafeForm) {
  Put("custid", 1, "1,250");
  Put("custname", 1, "O'Neil");
  Put("itemcode", 1, "A1");
  Put("itemcode", 2, "B'2");
  Put("qty", 1, "1,000");
  Put("qty", 2, "");
  struct Case {
    const char* sql;
    std::string expected;
  } cases[] = {
      {"select * from t where id = {custid}", "select * from t where id = 1250"},
      {"select * from t where id = { custid }", "select * from t where id = 1250"},
      {"select * from t where code in ({itemcode*})", "select * from t where code in ('A1','B''2')"},
      {"select * from t where qty in ({qty*})", "select * from t where qty in (1000,0)"},
      {"select * from t where name = '{custname}'", "select * from t where name = 'O''Neil'"},
      {"select * from t where name = '{custname*}' and id = {custid}",
       "select * from t where name = 'O''Neil' and id = 1250"},
      {"select * from t where id = {custid", "select * from t where id = {custid"},
      {"select * from t where id = {nosuch} and n = {custid}", "select * from t where id = {nosuch} and n = {custid}"},
      {"select 1", "select 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(run->ReplaceSQLPlaceholders(c.sql), c.expected) << c.sql;
  EXPECT_TRUE(Traced("custid = 1250"));
}

TEST_P(ZnfastParams, EmptyAndHostileValues) {
  struct Case {
    const char* field;
    const char* value;
    const char* sql;
    std::string expected;
  } cases[] = {
      {"custid", "", "id = {custid}", "id = 0"},
      {"custname", "x' or '1'='1", "name = '{custname}'", "name = 'x'' or ''1''=''1'"},
      {"custname", "a\\' or 1=1 -- ", "name = '{custname}'", ""},
  };
  for (const Case& c : cases) {
    store->ClearFieldList();
    Put(c.field, 1, c.value);
    std::string expected = c.expected;
    if (expected.empty())  // the backslash is an escape only in MariaDB's literals
      expected = db().engine == "postgre" ? "name = 'a\\'' or 1=1 -- '" : "name = 'a\\\\'' or 1=1 -- '";
    EXPECT_EQ(run->ReplaceSQLPlaceholders(c.sql), expected) << c.value;
  }
  // A grid without rows.
  store->ClearFieldList();
  EXPECT_EQ(run->ReplaceSQLPlaceholders("q in ({qty*}) and c in ({itemcode*})"), "q in (0) and c in ('')");
}

TEST_P(ZnfastParams, ANumericPlaceholderThatIsNoNumberBecomesZero) {
  // A numeric value the store holds but that does not read as a number.
  pFld f = store->structdef->GetField("custid");
  store->DirectSubmitValue(f, "1 or 1=1", "", 1, 0, 0, 0);
  EXPECT_EQ(run->ReplaceSQLPlaceholders("id = {custid}"), "id = 0");
}

// The record's values against the engine's own reading of the statement: a text outside
// quotes is refused (the text stays as received, which no engine runs), and a negative number
// after a minus starts no comment.
TEST_P(ZnfastParams, ARecordValueStaysOneSqlValueWhereverThePlaceholderStands) {
  db().Exec("create table inv (invno numeric(10), custname varchar(30))");
  db().Exec("insert into inv values (1, 'North'), (2, 'South')");
  Put("custname", 1, "0 or 1=1");
  const std::string outside = "select count(*) from inv where invno = {custname}";
  EXPECT_EQ(run->ReplaceSQLPlaceholders(outside), outside);
  Put("custid", 1, "-1");
  EXPECT_EQ(db().Scalar(run->ReplaceSQLPlaceholders("select count(*) from inv where 3 = 2-{custid}")), "2");
  Put("custname", 1, "x' or '1'='1");
  EXPECT_EQ(db().Scalar(run->ReplaceSQLPlaceholders(
                "select count(*) from inv -- the customer's rows\nwhere custname = '{custname}'")),
            "0");
}

const char* const kParamTemplate = R"(<report>
  <query kind="dbx" name="q1">
    <sql>select * from sordh where custid = {custid} and custname = :custname</sql>
    <param name="custname" datatype="string"/>
    <param name="custid" datatype="integer"/>
    <param name="orderdate" datatype="datetime"/>
    <param name="fixed" datatype="string" expression="'abc'"/>
  </query>
  <query kind="ado" name="q2">
    <sql>select {custid} as id</sql>
    <param name="custname" datatype="string"/>
    <param name="orderdate" datatype="datetime"/>
  </query>
</report>)";

TEST_P(ZnfastParams, ParametersTakeTheFieldsOfTheirNameAndExpressionsAreKept) {
  Load(kParamTemplate);
  Put("custid", 1, "7");
  Put("custname", 1, "Smith");
  Put("orderdate", 1, "25/12/2026 10:30:00");
  run->SetParamValues();
  TfrxQuery& q1 = Query("q1");
  EXPECT_EQ(q1.SQL, "select * from sordh where custid = 7 and custname = :custname");
  EXPECT_EQ(q1.ParamByName("custname")->DataType, TfrxParamType::ftWideString);
  EXPECT_EQ(q1.ParamByName("custname")->Value, "Smith");
  EXPECT_EQ(q1.ParamByName("custid")->DataType, TfrxParamType::ftInteger);
  EXPECT_EQ(q1.ParamByName("custid")->Value, "7");
  const TfrxParamItem& when = *q1.ParamByName("orderdate");
  ASSERT_TRUE(when.IsDateTime);
  EXPECT_EQ(DateTimeToStr(when.DateTime, FormatSettings{}), "25/12/2026 10:30:00");
  const TfrxParamItem& fixed = *q1.ParamByName("fixed");
  EXPECT_EQ(fixed.Expression, "'abc'");
  EXPECT_FALSE(fixed.HasValue);
  EXPECT_EQ(fixed.DataType, TfrxParamType::ftString);
  TfrxQuery& q2 = Query("q2");
  EXPECT_EQ(q2.SQL, "select 7 as id");
  EXPECT_EQ(q2.ParamByName("custname")->DataType, TfrxParamType::ftWideString);
  EXPECT_TRUE(q2.ParamByName("orderdate")->IsDateTime);
  EXPECT_EQ(run->dbquery, &q1);
  EXPECT_EQ(run->adoquery, &q2);
  EXPECT_TRUE(Traced("DBX Report SQL Text : select * from sordh where custid = {custid} and custname = :custname"));
  EXPECT_TRUE(Traced("custname : Smith"));
  EXPECT_TRUE(Traced("Assign Params Completed"));
}

TEST_P(ZnfastParams, ThreeRecordsEachGetTheirOwnValues) {
  db().Exec("create table cust (id numeric(10), name varchar(30), born " + db().timestamp + ")");
  db().Exec("insert into cust values (1, 'Ann', '2026-01-05 10:00:00'), (2, 'Bob', '2026-02-06 11:00:00'), "
            "(3, 'Cy', '2026-03-07 12:00:00')");
  Load(R"(<report>
    <query kind="dbx" name="q1">
      <sql>select name from cust where id = {custid} and name = :custname and born = :orderdate</sql>
      <param name="custname" datatype="string"/><param name="orderdate" datatype="datetime"/>
    </query>
    <page name="Page1"><band kind="masterdata" name="b1" dataset="q1"><memo name="m1">[q1."name"]</memo></band></page>
  </report>)");
  const char* records[][3] = {
      {"2", "Bob", "06/02/2026 11:00:00"}, {"1", "Ann", "05/01/2026 10:00:00"}, {"3", "Cy", "07/03/2026 12:00:00"}};
  bool clear = true;
  for (const auto& r : records) {
    store->ClearFieldList();
    Put("custid", 1, r[0]);
    Put("custname", 1, r[1]);
    Put("orderdate", 1, r[2]);
    run->SetParamValues();
    ASSERT_TRUE(run->frxReport->PrepareReport(clear)) << run->frxReport->ErrorsText();
    clear = false;
  }
  EXPECT_EQ(PreparedTexts(), (std::vector<std::string>{"Bob", "Ann", "Cy"}));
  EXPECT_EQ(run->frxReport->PreviewPages().Count(), 3);
  EXPECT_EQ(Query("q1").SQL, "select name from cust where id = 3 and name = :custname and born = :orderdate");
}

TEST_P(ZnfastParams, LocalModeReplacesTheQueriesByTheProgramsDatasets) {
  db().Exec("create table cust (id numeric(10), name varchar(30))");
  db().Exec("insert into cust values (1, 'Ann'), (2, 'Bob')");
  Load(R"(<report>
    <query kind="dbx" name="q1" username="Customers"><sql>select name from cust where id = {custid}</sql></query>
    <page name="Page1"><band kind="masterdata" name="b1" dataset="q1"><memo name="m1" dataset="q1">[Customers."name"]</memo></band></page>
  </report>)");
  Put("custid", 1, "2");
  run->SetParamValues();
  run->FrxObjects = run->frxReport->GetAllObjects();
  run->ExecuteQueryAndAssignDataSet();
  auto* q = run->frxReport->FindObject("q1");
  EXPECT_EQ(q, nullptr) << "the query component is freed";
  ASSERT_EQ(run->frxDBDataset.size(), 1u);
  TfrxDBDataset& rds = *run->frxDBDataset[0];
  EXPECT_EQ(rds.Name, "q1");
  EXPECT_EQ(rds.UserName, "Customers");
  EXPECT_EQ(run->frxReport->DataSets().Find("q1"), &rds);
  EXPECT_EQ(run->frxReport->EnabledDataSets().Find("Customers"), &rds);
  auto* band = dynamic_cast<TfrxBand*>(run->frxReport->FindObject("b1"));
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->DataSet, &rds);
  ASSERT_TRUE(run->frxReport->PrepareReport(true)) << run->frxReport->ErrorsText();
  EXPECT_EQ(PreparedTexts(), std::vector<std::string>{"Bob"});
}

TEST_P(ZnfastParams, LocalModeGivesEachRecordOfOneLoadItsOwnValues) {
  db().Exec("create table cust (id numeric(10), name varchar(30))");
  db().Exec("insert into cust values (1, 'Ann'), (2, 'Bob'), (3, 'Cy')");
  Load(R"(<report>
    <query kind="dbx" name="q1"><sql>select name from cust where id = {custid} and name &lt;&gt; :custname</sql>
      <param name="custname" datatype="string"/></query>
    <page name="Page1"><band kind="masterdata" name="b1" dataset="q1"><memo name="m1">[q1."name"]</memo></band></page>
  </report>)");
  bool clear = true;
  for (const char* id : {"3", "1", "2"}) {
    store->ClearFieldList();
    Put("custid", 1, id);
    Put("custname", 1, "nobody");
    run->SetParamValues();
    run->FrxObjects = run->frxReport->GetAllObjects();
    run->ExecuteQueryAndAssignDataSet();
    ASSERT_TRUE(run->frxReport->PrepareReport(clear)) << run->frxReport->ErrorsText();
    clear = false;
  }
  EXPECT_EQ(PreparedTexts(), (std::vector<std::string>{"Cy", "Ann", "Bob"}));
  EXPECT_EQ(run->frxDBDataset.size(), 1u) << "made once for the load";
}

TEST_P(ZnfastParams, LocalModeWithoutQueriesLoadsTodaysArchiveFilteredToTheRecord) {
  db().Exec("create table sordh (custname varchar(30), custid numeric(10))");
  db().Exec("insert into sordh values ('Ann', 1), ('O''Neil', 2), ('Cy', 3)");
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  dbm->gf->LDSArchivePath = Dir() + "/lds/";
  std::filesystem::create_directories(Dir() + "/lds/" + kDays[local.tm_wday]);
  std::filesystem::create_directories(Dir() + "/lds/" + kDays[(local.tm_wday + 1) % 7]);
  {
    auto x = dbm->GetXDS();
    x->Setbuffered(true);
    x->SetSqlText("select custname, custid from sordh order by custid");
    x->open();
    x->CDS()->SaveToFile(Dir() + "/lds/" + kDays[local.tm_wday] + "/sord_sordh.LDS");
  }
  store->structdef->LDSUniqueFld = "custname";
  Put("custname", 1, "O'Neil");
  Load(R"(<report><page name="Page1">
    <band kind="masterdata" name="sordh___DUP2"><memo name="custname">?</memo><memo name="label">Name:</memo></band>
  </page></report>)");
  run->SetParamValues();
  run->FrxObjects = run->frxReport->GetAllObjects();
  run->ExecuteQueryAndAssignDataSet();
  ASSERT_EQ(run->frxDBDataset.size(), 1u);
  EXPECT_EQ(run->frxDBDataset[0]->Name, "sordh");
  auto* memo = dynamic_cast<TfrxView*>(run->frxReport->FindObject("custname"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Text, "[sordh.\"custname\"]");
  EXPECT_EQ(memo->DataField, "custname");
  EXPECT_EQ(dynamic_cast<TfrxView*>(run->frxReport->FindObject("label"))->Text, "Name:");
  ASSERT_TRUE(run->frxReport->PrepareReport(true)) << run->frxReport->ErrorsText();
  EXPECT_EQ(PreparedTexts(), (std::vector<std::string>{"O'Neil", "Name:"}));
  // The next record of the same load.
  store->ClearFieldList();
  Put("custname", 1, "Cy");
  run->SetParamValues();
  run->FrxObjects = run->frxReport->GetAllObjects();
  run->ExecuteQueryAndAssignDataSet();
  EXPECT_EQ(run->frxDBDataset.size(), 1u);
  ASSERT_TRUE(run->frxReport->PrepareReport(false)) << run->frxReport->ErrorsText();
  EXPECT_EQ(PreparedTexts(), (std::vector<std::string>{"O'Neil", "Name:", "Cy", "Name:"}));
}

TEST_P(ZnfastParams, LocalModeWithoutTodaysArchiveGetsNoDatasets) {
  dbm->gf->LDSArchivePath = Dir() + "/lds/";
  store->structdef->LDSUniqueFld = "custname";
  Load(R"(<report><page name="Page1"><band kind="masterdata" name="sordh"><memo name="custname"/></band></page></report>)");
  run->FrxObjects = run->frxReport->GetAllObjects();
  run->ExecuteQueryAndAssignDataSet();
  EXPECT_TRUE(run->frxDBDataset.empty());
  EXPECT_EQ(run->frxReport->DataSets().Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ZnfastParams, ::testing::Values("postgre", "mariadb"), test::EngineName);

TEST(ZnfastStripDup, TheNameUpToTheFirstDupMark) {
  EXPECT_EQ(test::ZnfastProbe::StripDupSuffix("sordh___Dup3"), "sordh");
  EXPECT_EQ(test::ZnfastProbe::StripDupSuffix("sordh"), "sordh");
  EXPECT_EQ(test::ZnfastProbe::StripDupSuffix("a___dupb___dup"), "a");
}

}  // namespace
}  // namespace qrv
