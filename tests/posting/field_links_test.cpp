// The field links of a generation map on the import path, applied to a real target form and
// checked in the rows that the generated SQL writes.

#include <gtest/gtest.h>

#include "PostingTestSupport.h"
#include "posting/uRapidProvidelink.h"

namespace qrv {
namespace {

using test::ImportSession;

struct SourceRow {
  std::string grp, amt, ctl;  // ctl "-": no control value in that row
};

struct LinkCase {
  const char* name;
  std::string links;
  std::vector<SourceRow> rows;
  std::string targetRows;  // "row:grp:amt,..." of ltd
  std::string header;
};

class FieldLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    test::CreatePostingTables(*db_);
    test::StoreForm(*db_, "lt", test::ReadPostingFixture("lt.xml"));
    s_ = std::make_unique<ImportSession>(*db_);
  }
  // Posts one source record with these links and rows; the target's SQL is run.
  void Post(const std::string& links, const std::vector<SourceRow>& rows) {
    std::string xml = test::ReadPostingFixture("ls.xml");
    xml.replace(xml.find("LINKS"), 5, links);
    auto ls = s_->FormFromText("ls", xml);
    TRapidProvideLink link(ls.get(), s_->qrv.get());
    ASSERT_EQ(link.StoreDataList.size(), 1u);
    ls->ClearList();
    ls->SetFieldValue("hdr", 1, "H", "", 0, 0, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      ls->SetFieldValue("grp", r, rows[i].grp, "", 0, 0, 0);
      ls->SetFieldValue("amt", r, rows[i].amt, "", 0, 0, 0);
      if (rows[i].ctl != "-") ls->SetFieldValue("ctl", r, rows[i].ctl, "", 0, 0, 0);
    }
    ls->RapidSaveRow();
    link.SaveLinkTrans(ls->LastSavedRecordid);
    s_->Run(ls->QueryStrList);
  }
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<ImportSession> s_;
};

TEST_F(FieldLinksTest, LinkKinds) {
  const std::vector<LinkCase> cases = {
      {"a failing fixed-row control shifts the later fixed rows up; a row without a control "
       "value is skipped",
       R"(<grp type="field" trow="1" srow="1" control="ctl">grp</grp>)"
       R"(<grp type="field" trow="2" srow="2" control="ctl">grp</grp>)"
       R"(<grp type="field" trow="3" srow="3" control="ctl">grp</grp>)"
       R"(<grp type="field" trow="4" srow="4" control="ctl">grp</grp>)",
       {{"A", "10", "t"}, {"B", "20", "f"}, {"C", "30", "T"}, {"D", "40", "-"}},
       "1:A:0,2:C:0",
       ""},
      {"grouped rows A, B, A sum a numeric field into A and B in order of first appearance",
       R"(<grp type="field" group="grp">grp</grp><amt type="field" group="grp">amt</amt>)",
       {{"A", "10", "t"}, {"B", "20", "t"}, {"A", "30", "t"}},
       "1:A:40,2:B:20",
       ""},
      {"row-by-row links follow the accepted source rows",
       R"(<grp type="field" control="ctl">grp</grp><amt type="field" control="ctl">amt</amt>)"
       R"(<hdr trow="1">fixed</hdr>)",
       {{"A", "10", "t"}, {"B", "20", "f"}, {"C", "30", "t"}},
       "1:A:10,2:C:30",
       "fixed"},
      {"a literal with an id and a source record id go into a numeric field",
       R"(<amt trow="1" idvalue="7">x</amt><grp trow="1">sourcerecordid</grp>)",
       {{"A", "10", "t"}},
       "1:sourcerecordid:7",
       ""},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    db_->Exec("delete from lt; delete from ltd");
    Post(c.links, c.rows);
    std::string expected = c.targetRows;
    if (expected.find("sourcerecordid") != std::string::npos)
      expected.replace(expected.find("sourcerecordid"), 14, db_->Scalar("select lsid from ls order by lsid desc limit 1"));
    EXPECT_EQ(db_->Scalar("select string_agg(ltdrow || ':' || coalesce(grp, '') || ':' || amt, ',' "
                          "order by ltdrow) from ltd"),
              expected);
    EXPECT_EQ(db_->Scalar("select coalesce(hdr, '') from lt"), c.header);
    EXPECT_EQ(db_->Scalar("select mapname from lt"), "links");
  }
}

TEST_F(FieldLinksTest, AGroupSumThatIsNotFiniteFailsNamingTheFieldAndTheRow) {
  try {
    Post(R"(<grp type="field" group="grp">grp</grp><amt type="field" group="grp">amt</amt>)",
         {{"A", "1", "t"}, {"A", "1e308", "t"}, {"A", "1e308", "t"}});
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The field amt of row 3 holds Infinity, not a finite number");
  }
  EXPECT_EQ(db_->Scalar("select count(*) from ltd"), "0");
}

TEST_F(FieldLinksTest, UnknownTargetFieldFailsTheTarget) {
  try {
    Post(R"(<grp type="field">grp</grp><nofld>x</nofld>)", {{"A", "1", "t"}});
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid field nofld in link to lt");
  }
  EXPECT_EQ(db_->Scalar("select count(*) from lt"), "0");
}

// A target form with frames 1..111, one field each: grids in frames 11 (table lwa, field wa) and
// 111 (lwb, wb), the others header frames of table lw (fields hdr, h2, ...),
// so that a failed fixed row of one grid and a fixed row of the other spell the same digits
// (frame 11 row 111, frame 111 row 11).
std::string ManyFramesTarget() {
  const std::string field = "<a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9>"
                            "<a12>True</a12><a15>True</a15>";
  std::string x = R"(<root><lw cat="tstruct"><a1>lw</a1><a2>Many frames</a2><a25>False</a25></lw>)";
  for (int f = 1; f <= 111; ++f) {
    const std::string n = std::to_string(f);
    const bool grid = f == 11 || f == 111;
    const std::string table = f == 11 ? "lwa" : f == 111 ? "lwb" : "lw";
    x += "<dc" + n + " cat=\"dc\"><a1>dc" + n + "</a1><a2>F" + n + "</a2><a3>" + n + "</a3><a5>" + table +
         "</a5><a6>" + (grid ? "True" : "False") + "</a6>" + (grid ? "<a17>True</a17>" : "") + "</dc" + n + ">";
    const std::string own = f == 1 ? "hdr" : f == 11 ? "wa" : f == 111 ? "wb" : "h" + n;
    x += "<" + own + " cat=\"field\"><a1>" + own + "</a1><a2>" + own + "</a2>" + field + "</" + own + ">";
  }
  return x + "</root>";
}

TEST_F(FieldLinksTest, FailedFixedRowsMoveOnlyTheirOwnGrid) {
  db_->Exec("create table lw (lwid numeric(16), mapname varchar(30), sourceid numeric(16), "
            "cancel varchar(1), cancelremarks varchar(100), hdr varchar(20))");
  for (int f = 2; f <= 110; ++f)
    if (f != 11) db_->Exec("alter table lw add column h" + std::to_string(f) + " varchar(20)");
  db_->Exec("create table lwa (lwaid numeric(16), lwid numeric(16), lwarow integer, wa varchar(20))");
  db_->Exec("create table lwb (lwbid numeric(16), lwid numeric(16), lwbrow integer, wb varchar(20))");
  test::StoreForm(*db_, "lw", ManyFramesTarget());
  // Source rows s1..s12; the control of row 2 fails. "<wb>grp</wb>" writes s1..s12 into rows
  // 1..12 of frame 111 before the fixed rows come.
  const std::string rows = R"(<wb type="field">grp</wb>)";
  struct Case {
    const char* name;
    std::string links;
    std::string lwb;  // "row:value,..." of frame 111 from row 9 on; "-": not checked
  };
  const std::vector<Case> cases = {
      {"a failed row 111 of frame 11 leaves row 12 of frame 111 in place",
       rows + R"(<wa type="field" trow="111" srow="2" control="ctl">grp</wa>)"
              R"(<wb type="field" trow="12" srow="1" control="ctl">grp</wb>)",
       "9:s9,10:s10,11:s11,12:s1"},
      {"failed rows 5 and 3 of the same grid move a later fixed row up by two",
       rows + R"(<wb type="field" trow="5" srow="2" control="ctl">grp</wb>)"
              R"(<wb type="field" trow="3" srow="2" control="ctl">grp</wb>)"
              R"(<wb type="field" trow="12" srow="1" control="ctl">grp</wb>)",
       "9:s9,10:s1,11:s11,12:s12"},
      // The save's walk meets rows no field holds a cell in and must still end (it looped).
      {"a fixed row past the written rows leaves a gap, and the save ends",
       R"(<wb type="field" trow="12" srow="1" control="ctl">grp</wb>)",
       "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_->Exec("delete from lw; delete from lwa; delete from lwb");
    std::string xml = test::ReadPostingFixture("ls.xml");
    xml.replace(xml.find("LINKS"), 5, c.links);
    xml.replace(xml.find("<a3>lt</a3>"), 11, "<a3>lw</a3>");
    auto ls = s_->FormFromText("ls", xml);
    TRapidProvideLink link(ls.get(), s_->qrv.get());
    ls->ClearList();
    ls->SetFieldValue("hdr", 1, "H", "", 0, 0, 0);
    for (int r = 1; r <= 12; ++r) {
      ls->SetFieldValue("grp", r, "s" + std::to_string(r), "", 0, 0, 0);
      ls->SetFieldValue("ctl", r, r == 2 ? "f" : "t", "", 0, 0, 0);
    }
    ls->RapidSaveRow();
    link.SaveLinkTrans(ls->LastSavedRecordid);
    s_->Run(ls->QueryStrList);
    EXPECT_EQ(db_->Scalar("select count(*) from lw"), "1");
    EXPECT_EQ(db_->Scalar("select count(*) from lwa"), "0");
    if (c.lwb != "-")
      EXPECT_EQ(db_->Scalar("select coalesce(string_agg(lwbrow || ':' || wb, ',' order by lwbrow), '') "
                            "from lwb where lwbrow >= 9"),
                c.lwb);
  }
}

}  // namespace
}  // namespace qrv
