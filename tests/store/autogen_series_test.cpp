// What steers a document number, on each engine: a prefix value that a record brings is a plain
// prefix of its row's series (or refused when it reads as a spec), a spec comes only from a value
// the form computes and reaches no other form's own series, and a series at its end fails naming
// itself instead of wrapping.

#include <gtest/gtest.h>

#include <set>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

using test::StoreSession;

// The invoice form with a prefix field that the form computes.
const char* const kSpecXml = R"(<root>
  <invoice cat="tstruct"><a1>invoice</a1><a2>Invoice</a2></invoice>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>invh</a5><a6>False</a6></dc1>
  <docno cat="field"><a1>docno</a1><a2>Doc No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>AutoGenerate</a6><a12>True</a12></docno>
  <branch cat="field"><a1>branch</a1><a2>Branch</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12></branch>
  <docspec cat="field"><a1>docspec</a1><a2>Spec</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>calculate</a6><a13>{:B,3,4}</a13></docspec>
</root>)";

struct Series : ::testing::TestWithParam<std::string> {
  void SetUp() override {
    if (!db.Open(GetParam())) {
      if (test::ServersRequired()) FAIL() << GetParam() << " test server not set";
      GTEST_SKIP() << "no " << GetParam() << " test server (run scripts/test.sh)";
    }
    test::CreateSequenceTables(db);
  }
  void Row(const std::string& tt, const std::string& fn, const std::string& prefix, const std::string& active,
           const std::string& lastno, int digits, const std::string& prefixfield = "",
           const std::string& description = "test") {
    db.Exec("insert into sequence values (1, '" + prefix + "', '" + tt + "', '" + fn + "', '" + active + "', '" +
            description + "', '" + prefixfield + "', " + lastno + ", " + std::to_string(digits) + ")");
  }
  // One record's number in a transaction of its own: the number, or "refused: <message>".
  static std::string Draw(StoreSession& s) {
    s.Begin();
    try {
      std::string n = s.store->GetLastNo("docno", false);
      s.Commit();
      return n;
    } catch (const std::exception& e) {
      s.RollBack();
      return std::string("refused: ") + e.what();
    }
  }
  test::EngineDb db;
};

// One job whose records bring these prefix values: only the plain one is numbered, each
// number once, and the other form's series stays as it was.
TEST_P(Series, PrefixValuesARecordBrings) {
  Row("invoice", "docno", "X", "T", "1", 5, "branch");
  Row("othr", "refno", "R", "T", "7", 5);
  struct Case {
    const char* value;
    const char* number;  // empty: refused naming the prefix field
  };
  const Case cases[] = {
      {"INV", "INV00001"}, {":INV", ""}, {":INV,1,5", ""}, {":R,1,5,othr,refno", ""}, {"INV", "INV00002"},
  };
  auto s = db.Session();
  std::set<std::string> given;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    s->store->SubmitValue("branch", 1, c.value, "", 0, 0, 0);
    const std::string got = Draw(*s);
    if (*c.number) {
      EXPECT_EQ(got, c.number);
      EXPECT_TRUE(given.insert(got).second) << got << " given twice";
    } else {
      EXPECT_EQ(got.rfind("refused: ", 0), 0u) << got;
      EXPECT_NE(got.find("prefix field branch"), std::string::npos) << got;
    }
  }
  EXPECT_EQ(db.Scalar("select lastno from sequence where transtype = 'othr'"), "7");
  EXPECT_EQ(db.Scalar("select count(*) from sequence"), "2");
}

// A spec the form computes makes and numbers its own series, may share one that specs made, but
// never draws from another form's own series.
TEST_P(Series, SpecsTheFormComputes) {
  Row("invoice", "docno", "X", "T", "1", 5, "docspec");
  Row("othr", "refno", "R", "T", "7", 5);
  Row("shared", "docno", "S", "F", "20", 3, "", "~dynamic prefix");
  struct Case {
    const char* spec;
    const char* result;  // a number, or a part of the refusal
  };
  const Case cases[] = {
      {":B,3,4", "B0003"},
      {":B,3,4", "B0004"},
      {":S,1,5,shared,docno", "S020"},
      {":R,1,5,othr,refno", "\"R\" of othr.refno, which is no dynamic-prefix sequence"},
  };
  auto s = db.Session("invoice", kSpecXml);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    s->store->SubmitValue("docspec", 1, c.spec, "", 0, 0, 0);
    const std::string got = Draw(*s);
    EXPECT_NE(got.find(c.result), std::string::npos) << got;
  }
  EXPECT_EQ(db.Scalar("select lastno from sequence where transtype = 'othr'"), "7");
  EXPECT_EQ(db.Scalar("select lastno from sequence where transtype = 'shared'"), "21");
}

// A series at the top of a 64-bit integer gives its last two numbers, then fails naming itself;
// one whose next number the column cannot hold fails the same way.
TEST_P(Series, SeriesAtItsEnd) {
  db.Exec(GetParam() == "postgre" ? "alter table sequence alter column lastno type numeric(20)"
                                  : "alter table sequence modify lastno decimal(20)");
  Row("invoice", "docno", "INV", "T", "9223372036854775806", 5);
  auto s = db.Session();
  EXPECT_EQ(Draw(*s), "INV9223372036854775806");
  EXPECT_EQ(Draw(*s), "INV9223372036854775807");
  const std::string third = Draw(*s);
  EXPECT_NE(third.find("refused: The sequence \"INV\" of invoice.docno has come to its end"), std::string::npos)
      << third;
  EXPECT_EQ(db.Scalar("select lastno from sequence"), "9223372036854775808");

  db.Exec("delete from sequence");
  db.Exec(GetParam() == "postgre" ? "alter table sequence alter column lastno type numeric(3)"
                                  : "alter table sequence modify lastno decimal(3)");
  Row("invoice", "docno", "INV", "T", "999", 5);
  const std::string wide = Draw(*s);
  EXPECT_NE(wide.find("refused: The sequence \"INV\" of invoice.docno cannot advance to 1000"), std::string::npos)
      << wide;
  EXPECT_EQ(db.Scalar("select lastno from sequence"), "999");
}

INSTANTIATE_TEST_SUITE_P(Engines, Series, ::testing::Values("postgre", "mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
