// Saves through the transaction session whose generation maps write other forms' records, on
// every engine: deferred numbering switched on by the project's properties, and a map whose
// source is a popup grid.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DbCallTestSupport.h"
#include "EngineSessionSupport.h"
#include "FormBuilders.h"
#include "evaluator/uAppVars.h"
#include "provider/ProviderTestEnv.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"
#include "transaction/uDbCall.h"

namespace qrv {
namespace {

using test::Field;
using test::Form;
using test::Frame;

// The columns a generation map writes besides the mapped fields.
const char* const kMapColumns = "mapname varchar(30), sourceid numeric(16), cancel varchar(1), "
                                "cancelremarks varchar(100), username varchar(30), ";

// Fixture for tests that save through a TDbCall session; SessionOnEveryEngine supplies the engine,
// and a test returns at once when Ready() is false. Each test creates its tables and stores the
// target form before it builds the source session, whose map refers to that form by name.
class GenMapSession : public test::SessionOnEveryEngine {
 protected:
  void SetUp() override {
    SessionOnEveryEngine::SetUp();
    if (!Ready()) return;
    s_->gf().IsService = true;  // as a worker runs: no numbering cache files
    s_->gf().username = "alice";
    // The tests pass this same name to StartTransaction and Commit.
    s_->gf().connectionname = "proj";
  }
  // Submits the values of one field without a row number, so the position in the list decides the
  // row: item with i1, i2, i3 ends up in grid rows 1, 2 and 3. A header field gets a list of one.
  void Submit(TDbCall& call, const std::string& field, const std::vector<std::string>& values) {
    for (const std::string& v : values) call.SubmitValue(field, v, "", 0, 0, 0);
  }
};

// Both records draw a number of their own, docno from the sequence with prefix S and tno from the
// one with prefix T. Each number is followed through the value first inserted, its AutoGenData
// entry and the value left in the table.
TEST_P(GenMapSession, DeferredNumbersArePlaceholdersUntilTheSaveAlsoInTheMappedRecord) {
  if (!Ready()) return;
  Exec("create table srch (srchid numeric(16), docno varchar(20), code varchar(20))");
  Exec(std::string("create table tghh (tghhid numeric(16), ") + kMapColumns + "code varchar(20), tno varchar(20))");
  // The 5 is the next number to hand out and the 3 its width in digits, so this save yields S005
  // and leaves lastno at 6.
  Exec("insert into sequence values (1, 'S', 'src', 'docno', 'T', '', '', 5, 3)");
  Exec("insert into sequence values (2, 'T', 'tgh', 'tno', 'T', '', '', 8, 3)");
  // What each record held when it was first written.
  Exec("create table written (tbl varchar(10), v varchar(20))");
  // The triggers fire after insert only, so the table written keeps the value each row started
  // with; a later update to the final number leaves it alone.
  for (const char* t : {"srch", "tghh"}) {
    const std::string col = std::string(t) == "srch" ? "docno" : "tno";
    // PostgreSQL triggers call a function, so one is created per table; the other engines take the
    // insert as the trigger's body.
    if (Pg()) {
      Exec("create function seen_" + std::string(t) + "() returns trigger language plpgsql as $$ begin insert into "
           "written values ('" + t + "', new." + col + "); return new; end $$");
      Exec("create trigger w_" + std::string(t) + " after insert on " + t + " for each row execute function seen_" + t +
           "()");
    } else {
      Exec("create trigger w_" + std::string(t) + " after insert on " + t + " for each row insert into written values ('" +
           t + "', new." + col + ")");
    }
  }
  StoreForm("tgh", Form("tgh", Frame(1, "tghh", false) + Field("code") + Field("tno", "Character", "AutoGenerate")));
  // The property has to be stored before LoadAppVars reads it. The assertion on PostAutoGen ends
  // the test if numbering is not deferred, since the placeholder checks would then mean nothing.
  Exec("insert into znprops values ('app', 'app', '<root><props><postauto>t</postauto></props></root>', 1)");
  LoadAppVars(qrv(), *s_->dbm);
  ASSERT_TRUE(s_->gf().PostAutoGen);

  // In the map, a3 names the target form, and each element in a8 is a target field whose text is
  // the source field. tno is not mapped, so its number must come from the target form's own
  // AutoGenerate field.
  auto call = Session(Form("src", Frame(1, "srch", false) + Field("docno", "Character", "AutoGenerate") + Field("code") +
                                      "<mh cat=\"genmap\"><a1>mh</a1><a3>tgh</a3><a6>True</a6>"
                                      "<a8><code type=\"field\">code</code></a8></mh>"),
                      "src");
  s_->dbm->StartTransaction("proj");
  Submit(*call, "code", {"C1"});
  ASSERT_EQ(call->ValidateAndSave(), "");
  s_->dbm->Commit("proj");

  // Each record took a placeholder while it was written, and the real number after the save.
  TGeneralFunctions& g = s_->gf();
  std::string placeholders;
  // MemNo is the placeholder and Value the final number; if the two were equal, no placeholder
  // would have been used.
  for (const auto& e : g.AutoGenData) {
    EXPECT_EQ(e->MemNo.size(), 7u) << e->MemNo;
    EXPECT_NE(e->MemNo, e->Value);
    placeholders += e->Transid + "." + e->FieldName + "=" + e->Value + ";";
  }
  // The source's entry comes before the target's, and the checks by index below rely on that
  // order.
  EXPECT_EQ(placeholders, "src.docno=S005;tgh.tno=T008;");
  ASSERT_EQ(g.AutoGenData.size(), 2u);
  // Placeholders are numeric text and run consecutively across the two forms, although the final
  // numbers come from different sequences.
  EXPECT_EQ(std::stoi(g.AutoGenData[1]->MemNo), std::stoi(g.AutoGenData[0]->MemNo) + 1);
  EXPECT_EQ(Scalar("select v from written where tbl = 'srch'"), g.AutoGenData[0]->MemNo);
  EXPECT_EQ(Scalar("select v from written where tbl = 'tghh'"), g.AutoGenData[1]->MemNo);
  EXPECT_EQ(Scalar("select docno from srch"), "S005");
  EXPECT_EQ(Scalar("select code from tghh"), "C1");
  EXPECT_EQ(Scalar("select tno from tghh"), "T008");
  // Each sequence moved by exactly one, 5 to 6 and 8 to 9, so replacing the placeholders drew no
  // extra number.
  EXPECT_EQ(Scalar("select lastno from sequence where prefix = 'S'"), "6");
  EXPECT_EQ(Scalar("select lastno from sequence where prefix = 'T'"), "9");
}

// A map that copies the source's deferred number: after the save the copy holds the number drawn
// for the source, and a field calculated from the copy its value from that number; no second
// number is drawn.
TEST_P(GenMapSession, ACopiedDeferredNumberAndItsCalculatedFieldHoldTheDrawnNumber) {
  if (!Ready()) return;
  Exec("create table srch (srchid numeric(16), docno varchar(20), code varchar(20), flag varchar(1))");
  Exec(std::string("create table tgch (tgchid numeric(16), ") + kMapColumns +
       "code varchar(20), ref varchar(20), refc varchar(20), refn numeric(10), skipped varchar(20))");
  Exec("insert into sequence values (1, 'S', 'src', 'docno', 'T', '', '', 5, 3)");
  // ref names its dependant refc (the designer's a58 list).
  std::string ref = Field("ref");
  // The list goes in just before the field's closing tag. Each dependant's name is preceded by the
  // letter e, so erefc refers to refc.
  ref.insert(ref.find("</ref>"), "<a58>erefc,erefn</a58>");
  // The two calculated fields tell recalculation from text replacement. Swapping the placeholder
  // for S005 inside refc would also give R-S005, but refn holds GetLength(ref), which would stay 7
  // unless the expression is evaluated again on the final number.
  StoreForm("tgc", Form("tgc", Frame(1, "tgch", false) + Field("code") + ref + Field("skipped") +
                                   "<refc cat=\"field\"><a1>refc</a1><a2>refc</a2><a3>Character</a3><a4>20</a4>"
                                   "<a5>0</a5><a6>Calculate</a6><a13>{R-} + ref</a13><a9>True</a9><a12>True</a12>"
                                   "<a15>True</a15></refc>"
                                   "<refn cat=\"field\"><a1>refn</a1><a2>refn</a2><a3>Numeric</a3><a4>10</a4>"
                                   "<a5>0</a5><a6>Calculate</a6><a13>GetLength(ref)</a13><a9>True</a9><a12>True</a12>"
                                   "<a15>True</a15></refn>"));
  Exec("insert into znprops values ('app', 'app', '<root><props><postauto>t</postauto></props></root>', 1)");
  LoadAppVars(qrv(), *s_->dbm);
  ASSERT_TRUE(s_->gf().PostAutoGen);

  // A link whose row control fails writes nothing, and its copy of the number is not queued.
  auto call = Session(Form("src", Frame(1, "srch", false) + Field("docno", "Character", "AutoGenerate") + Field("code") +
                                      Field("flag") +
                                      "<mc cat=\"genmap\"><a1>mc</a1><a3>tgc</a3><a6>True</a6>"
                                      "<a8><code type=\"field\">code</code><ref type=\"field\">docno</ref>"
                                      "<skipped type=\"field\" trow=\"1\" control=\"flag\">docno</skipped></a8></mc>"),
                      "src");
  s_->dbm->StartTransaction("proj");
  Submit(*call, "code", {"C1"});
  Submit(*call, "flag", {"f"});
  ASSERT_EQ(call->ValidateAndSave(), "");
  s_->dbm->Commit("proj");

  EXPECT_EQ(Scalar("select docno from srch"), "S005");
  // Joining the four columns lets one query check the whole row; the engines differ in how they
  // concatenate text.
  const std::string target = Pg() ? Scalar("select code || ':' || ref || ':' || refc || ':' || refn from tgch")
                                  : Scalar("select concat(code, ':', ref, ':', refc, ':', refn) from tgch");
  // The placeholder has seven characters, the number four.
  EXPECT_EQ(target, "C1:S005:R-S005:4");
  EXPECT_EQ(Scalar("select count(*) from tgch where skipped is null"), "1");
  EXPECT_EQ(Scalar("select lastno from sequence where prefix = 'S'"), "6");
  std::string kinds;
  // The queue shows how each value is settled: auto for the number drawn, dep for the copy,
  // refresh for a calculated field. The copy stands before the refreshes, whose expressions read
  // it.
  for (const auto& e : s_->gf().AutoGenData)
    kinds += e->RType + ":" + e->Transid + "." + e->FieldName + "=" + e->Value + ";";
  EXPECT_EQ(kinds, "auto:src.docno=S005;dep:tgc.ref=S005;refresh:tgc.refc=R-S005;refresh:tgc.refn=4;");
}

// The copy of a deferred number in every row of a target grid: each row holds the drawn number,
// and the field calculated from the copy is computed from its own row.
TEST_P(GenMapSession, ACopiedDeferredNumberHoldsTheDrawnNumberInEveryRowOfATargetGrid) {
  if (!Ready()) return;
  Exec("create table srdh (srdhid numeric(16), docno varchar(20), code varchar(20))");
  Exec("create table srdl (srdlid numeric(16), srdhid numeric(16), srdlrow integer, item varchar(20))");
  Exec(std::string("create table tgdh (tgdhid numeric(16), ") + kMapColumns + "code varchar(20))");
  Exec("create table tgdl (tgdlid numeric(16), tgdhid numeric(16), tgdlrow integer, item varchar(20), "
       "ref varchar(20), refc varchar(30))");
  Exec("insert into sequence values (1, 'S', 'srd', 'docno', 'T', '', '', 5, 3)");
  std::string ref = Field("ref");
  ref.insert(ref.find("</ref>"), "<a58>erefc</a58>");
  // refc sits in the grid frame and includes item, which differs in each row, so a value computed
  // from the wrong row would show, for example S005/i1 in row 2.
  StoreForm("tgd", Form("tgd", Frame(1, "tgdh", false) + Field("code") + Frame(2, "tgdl", true) + Field("item") + ref +
                                   "<refc cat=\"field\"><a1>refc</a1><a2>refc</a2><a3>Character</a3><a4>30</a4>"
                                   "<a5>0</a5><a6>Calculate</a6><a13>ref + {/} + item</a13><a9>True</a9>"
                                   "<a12>True</a12><a15>True</a15></refc>"));
  Exec("insert into znprops values ('app', 'app', '<root><props><postauto>t</postauto></props></root>', 1)");
  LoadAppVars(qrv(), *s_->dbm);
  ASSERT_TRUE(s_->gf().PostAutoGen);

  // docno belongs to the header frame and ref to the target's grid, so one number has to reach all
  // three generated lines.
  auto call = Session(Form("srd", Frame(1, "srdh", false) + Field("docno", "Character", "AutoGenerate") +
                                      Field("code") + Frame(2, "srdl", true) + Field("item") +
                                      "<md cat=\"genmap\"><a1>md</a1><a3>tgd</a3><a6>True</a6><a8>"
                                      "<code type=\"field\">code</code><item type=\"field\">item</item>"
                                      "<ref type=\"field\">docno</ref></a8></md>"),
                      "srd");
  s_->dbm->StartTransaction("proj");
  Submit(*call, "code", {"C1"});
  Submit(*call, "item", {"i1", "i2", "i3"});
  ASSERT_EQ(call->ValidateAndSave(), "");
  s_->dbm->Commit("proj");

  EXPECT_EQ(Scalar("select docno from srdh"), "S005");
  const std::string rows = Pg() ? Scalar("select string_agg(item || ':' || ref || ':' || refc, ',' order by tgdlrow) "
                                         "from tgdl")
                                : Scalar("select group_concat(concat(item, ':', ref, ':', refc) order by tgdlrow "
                                         "separator ',') from tgdl");
  EXPECT_EQ(rows, "i1:S005:S005/i1,i2:S005:S005/i2,i3:S005:S005/i3");
  // Three rows hold the number, yet the sequence moved only from 5 to 6.
  EXPECT_EQ(Scalar("select lastno from sequence where prefix = 'S'"), "6");
}

// The popup table has no rate column, so the target's rate has to come from the grid row that the
// popup row belongs to. That link is made by value: sub3_lineno and sub3_code repeat the parent's
// lineno and code.
TEST_P(GenMapSession, APopupRowsTargetCarriesItsOwnParentRowsValues) {
  if (!Ready()) return;
  Exec("create table pfh (pfhid numeric(16), docno varchar(20))");
  Exec("create table pfl (pflid numeric(16), pfhid numeric(16), pflrow integer, lineno numeric(10), "
       "code varchar(20), rate numeric(10))");
  Exec("create table pfp (pfpid numeric(16), pfhid numeric(16), pfprow integer, sub3_lineno numeric(10), "
       "sub3_code varchar(20), part varchar(20))");
  Exec(std::string("create table tgph (tgphid numeric(16), ") + kMapColumns +
       "part varchar(20), rate numeric(10), code varchar(20))");
  StoreForm("tgp", Form("tgp", Frame(1, "tgph", false) + Field("part") + Field("rate", "Numeric") + Field("code")));

  // Frame 3 is a popup of dc2 keyed by LineNo and code; the key is spelled in a different case
  // from the field lineno. The map's a4 names dc3, so each popup row yields a target record.
  const std::string form =
      Form("pf", Frame(1, "pfh", false) + Field("docno") + Frame(2, "pfl", true) + Field("lineno", "Numeric") +
                     Field("code") + Field("rate", "Numeric") +
                     Frame(3, "pfp", true, "<a9 pop=\"t\"><a19>dc2</a19><a20>LineNo, code</a20></a9>") +
                     Field("sub3_lineno", "Numeric") + Field("sub3_code") + Field("part") +
                     "<mp cat=\"genmap\"><a1>mp</a1><a3>tgp</a3><a4>dc3</a4><a6>True</a6><a8>"
                     "<part type=\"field\" trow=\"1\">part</part><rate type=\"field\" trow=\"1\">rate</rate>"
                     "<code type=\"field\" trow=\"1\">code</code></a8></mp>");
  auto call = Session(form, "pf");
  s_->dbm->StartTransaction("proj");
  Submit(*call, "docno", {"D1"});
  Submit(*call, "lineno", {"1", "2", "3"});
  Submit(*call, "code", {"A", "B", "C"});
  Submit(*call, "rate", {"100", "200", "300"});
  // Popup rows 1 and 2 belong to line 2, row 3 to line 3.
  Submit(*call, "sub3_lineno", {"2", "2", "3"});
  Submit(*call, "sub3_code", {"B", "B", "C"});
  Submit(*call, "part", {"x", "y", "z"});
  ASSERT_EQ(call->ValidateAndSave(), "");
  s_->dbm->Commit("proj");

  EXPECT_EQ(Scalar("select count(*) from pfp"), "3");
  // Sorting by part makes the text independent of the order in which the target records were
  // created.
  const std::string rows = Pg() ? Scalar("select string_agg(part || ':' || rate || ':' || code, ',' order by part) "
                                         "from tgph")
                                : Scalar("select group_concat(concat(part, ':', rate, ':', code) order by part "
                                         "separator ',') from tgph");
  EXPECT_EQ(rows, "x:200:B,y:200:B,z:300:C");
}

// TEST_P only defines the test bodies; the suite has to be instantiated with its engines for them
// to run.
QRV_ON_EVERY_ENGINE(GenMapSession);

}  // namespace
}  // namespace qrv
