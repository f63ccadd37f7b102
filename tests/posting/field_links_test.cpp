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

TEST_F(FieldLinksTest, UnknownTargetFieldFailsTheTarget) {
  try {
    Post(R"(<grp type="field">grp</grp><nofld>x</nofld>)", {{"A", "1", "t"}});
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid field nofld in link to lt");
  }
  EXPECT_EQ(db_->Scalar("select count(*) from lt"), "0");
}

}  // namespace
}  // namespace qrv
