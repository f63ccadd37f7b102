// The report-view mode of the mail definitions runner: parameters, selection tables, the grid
// lookup and the hand-over to the mail object. The report-view engine is a small stand-in
// registered by the test (the real one registers itself at program start).
#include "mail/MailTestSupport.h"
#include "mail/uSendEMail.h"
#include "platform/uStringGrid.h"
#include "session/uSessionTypes.h"

namespace qrv::test {
namespace {

// Gives fixed answers to the runner under test. The runner obtains the engine from the registered
// factory, has Run fill its grid, and later passes the engine's evaluator, columns and alignments
// to the mail object. The tests compare those pointers and lists with the engine's own, while ran
// and parentSeen record what the runner passed in.
class StandInEngine : public IMailReportEngine {
 public:
  explicit StandInEngine(MailSession& s) : eval_(s.evalProvider.get(), s.dbm.get()) { cols_.resize(3); }
  // Only "a3" has a value; it turns up later as the mail object's AssTStruct.
  std::string Setting(const std::string& code) override { return code == "a3" ? "ordr" : ""; }
  std::string RePlaceCaption(const std::string& text, const std::string&) override { return text; }
  std::string QueryCaption() override { return "Sales by region"; }
  TFennicEVAL& Evaluator() override { return eval_; }
  // Column 0 stays free and row 0 holds the column names, hence 4 columns and 3 rows for three
  // fields and two records. Cells takes the column first: Cells(2, 1) is "North".
  void Run(const std::string& name, TFennicEVAL* parent, TStringGrid& grid) override {
    ran = name;
    parentSeen = parent;
    grid.SetColCount(4);
    grid.SetRowCount(3);
    const char* rows[3][3] = {{"recordid", "region", "amount"}, {"11", "North", "1,200"}, {"12", "South", "800"}};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) grid.Cells(c + 1, r) = rows[r][c];
    }
  }
  // Adds one for the free column 0, so "amount" at index 2 gives 3. The match is exact, and an
  // unknown name gives -1.
  int GetColNo(const std::string& column) override {
    const auto names = ColNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == column) return static_cast<int>(i) + 1;
    }
    return -1;
  }
  const std::vector<TColData>* Cols() override { return &cols_; }
  int Pivot() override { return 0; }
  std::vector<std::string> ColNames() override { return {"recordid", "region", "amount"}; }
  // Runs parallel to ColNames, so both lists must keep the same length and order.
  std::vector<std::string> AlignmentList() override { return {"right", "left", "right"}; }

  std::string ran;
  TFennicEVAL* parentSeen = nullptr;

 private:
  TFennicEVAL eval_;
  std::vector<TColData> cols_;
};

struct IviewModeTest : MailTest {
  void SetUp() override {
    MailTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The caller owns the engine it gets; the fixture keeps only a plain pointer to the latest
    // one. That pointer is null until a runner asks for an engine, and is usable only while that
    // engine lives.
    RegisterMailReportEngine([this](TZnProvider&) {
      auto e = std::make_unique<StandInEngine>(*s);
      engine = e.get();
      return e;
    });
  }
  // The registered factory captures this fixture, so it must be gone before the fixture is.
  void TearDown() override {
    RegisterMailReportEngine(nullptr);
    RegisterGridToHtml(nullptr);
  }
  StandInEngine* engine = nullptr;
};

TEST_F(IviewModeTest, TheViewGoesOutAsHtmlThroughTheMailObject) {
  // Writes just the caption and one cell, enough to show that both reach the HTML writer: "Sales
  // by region:North".
  RegisterGridToHtml([](const TGridHtmlJob& job) {
    WriteStringToFile(job.FileName, job.QueryCaption + ":" + job.Grid->Cells(2, 1));
  });
  const std::string to = UniqueAddress();
  s->parser->RegisterVar("EMailWhat", 'c', "IView");
  // Mixed case on purpose: the callback, the engine and the attachment name all get "salesview".
  s->parser->RegisterVar("EMailIviewName", 'c', "SalesView");
  s->parser->RegisterVar("EMailTo", 'c', to);
  s->parser->RegisterVar("EMailSubject", 'c', "Report");
  s->parser->RegisterVar("EMailAttachment", 'c', "IVIEW AS HTML");
  TSendEMail runner(s->provider.get());
  runner.MainParser = s->parser.get();
  std::vector<std::string> props;
  TSendEMail* told = nullptr;
  // The callback receives the runner as an untyped pointer. It has to fire before OnSendMail,
  // which uses the pointer stored here.
  runner.OnSetIviewProps = [&](void* r, const std::string& name) {
    told = static_cast<TSendEMail*>(r);
    props.push_back(name);
  };
  runner.OnSendMail = [&](XmlNode n) {
    auto m = s->Mail("iview", "salesview");
    // The runner fills the mail object before it is sent, and returns the evaluator that belongs
    // to the report.
    TFennicEVAL* p = told->AssignIviewProps(*m);
    EXPECT_EQ(p, &engine->Evaluator());
    m->CurRowno = 1;
    return m->SendMail(n);
  };
  EXPECT_EQ(runner.SendEMail(""), "");
  EXPECT_EQ(props, (std::vector<std::string>{"salesview"}));
  EXPECT_EQ(engine->ran, "salesview");
  EXPECT_EQ(engine->parentSeen, s->parser.get());
  auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].mail["attachments"].size(), 1u);
  EXPECT_EQ(got[0].mail["attachments"][0]["filename"], "salesview.htm");
  EXPECT_EQ(AttachmentBytes(got[0].mail["attachments"][0]), "Sales by region:North");
  // Joins three columns into one value, so a single query checks one line in total, one succeeded
  // and the status.
  EXPECT_EQ(db->Scalar("select TotalLines || '/' || SuccLines || '/' || Status from EmailDetails"), "1/1/Success");
}

TEST_F(IviewModeTest, AssignIviewPropsHandsOverTheResult) {
  s->parser->RegisterVar("EMailWhat", 'c', "iview");
  s->parser->RegisterVar("EMailIviewName", 'c', "salesview");
  TSendEMail runner(s->provider.get());
  runner.MainParser = s->parser.get();
  runner.x__headtext1 = "Head one";
  // Sends nothing; the test needs only the state that the run leaves in the runner.
  runner.OnSendMail = [](XmlNode) { return std::string(); };
  runner.SendEMail("");
  TXSMTP m;
  // AssignIviewProps still works after SendEMail has returned. The checks on Parser, cols, sg and
  // iview compare addresses: the mail object shares these with the runner and engine, so it must
  // not outlive them. Here m is declared later and is destroyed first.
  EXPECT_EQ(runner.AssignIviewProps(m), &engine->Evaluator());
  EXPECT_EQ(m.StructCaption, "Sales by region");
  EXPECT_EQ(m.cols, engine->Cols());
  EXPECT_EQ(m.pivot, 0);
  EXPECT_EQ(m.Heading1, "Head one");
  EXPECT_EQ(m.Parser, &engine->Evaluator());
  EXPECT_EQ(m.sg, runner.Grid());
  EXPECT_EQ(m.iview, engine);
  EXPECT_EQ(m.ColNames, (std::vector<std::string>{"recordid", "region", "amount"}));
  EXPECT_EQ(m.AlignList, (std::vector<std::string>{"right", "left", "right"}));
  EXPECT_EQ(m.AssTStruct, "ordr");
}

TEST_F(IviewModeTest, TheGridLookupFindsTheRowOfAValue) {
  s->parser->RegisterVar("EMailWhat", 'c', "iview");
  s->parser->RegisterVar("EMailIviewName", 'c', "salesview");
  TSendEMail runner(s->provider.get());
  runner.MainParser = s->parser.get();
  // The run fills the grid and sets OnGetCell on the engine's evaluator; the lookups below need
  // both.
  runner.SendEMail("");
  auto& cell = engine->Evaluator().OnGetCell;
  ASSERT_TRUE(cell);
  // The arguments are the wanted column, the column to search and the value. " North " is trimmed
  // and matches row 1, whose "1,200" comes back without its comma.
  EXPECT_EQ(cell("amount", "region", " North "), "1200");
  // The comparison respects case. A value or column that isn't found gives an empty string, not an
  // error.
  EXPECT_EQ(cell("amount", "region", "north"), "");
  EXPECT_EQ(cell("amount", "region", "East"), "");
  EXPECT_EQ(cell("nosuch", "region", "North"), "");
}

TEST_F(IviewModeTest, ParametersAndSelectionTables) {
  TSendEMail runner(s->provider.get());
  TFennicEVAL report(s->evalProvider.get(), s->dbm.get());
  s->gf().selectTable.clear();
  // Each entry is name(type)=value and ends with a tilde. Bars make a value a list, which goes
  // into a table; a single value becomes a variable, and a blank type counts as "c".
  runner.iviewparams = "code(n)=10|20|30~city( )=Pune~since(d)=01/02/2026~";
  runner.RegisterIviewParams(report);
  // The session's number is part of the table name, which keeps the selections of different
  // sessions apart.
  const std::string table = "codeselection" + std::to_string(s->gf().SesCount);
  EXPECT_EQ(s->gf().selectTable, table + ",");
  EXPECT_EQ(db->Scalar("select string_agg(selection::text, ',' order by selection) from " + table), "10,20,30");
  EXPECT_EQ(db->Scalar("select data_type || ':' || numeric_precision from information_schema.columns "
                       "where table_name = '" + table + "'"),
            "numeric:16");
  EXPECT_EQ(db->Scalar("select count(*) from information_schema.table_constraints where table_name = '" + table +
                       "' and constraint_type = 'PRIMARY KEY'"),
            "1");
  // Called only for its effect on LastVarType, which describes the latest lookup.
  report.GetVarValue("code");
  EXPECT_EQ(report.LastVarType, "");  // no variable for a list
  EXPECT_EQ(report.GetVarValue("city"), "Pune");
  EXPECT_EQ(report.LastVarType, "c");
  EXPECT_EQ(report.GetVarValue("since"), "01/02/2026");
  EXPECT_EQ(report.LastVarType, "d");

  // Made again (the table exists): the rows still go in, the values bound.
  runner.CreateSelectionTable("code", "N", "40|");
  // The three earlier rows stay and 40 joins them; the bar at the end adds no empty row.
  EXPECT_EQ(db->Scalar("select count(*) from " + table), "4");
  // Only the bar splits the list. Quotes and brackets belong to the values, so two rows come back
  // unchanged.
  runner.CreateSelectionTable("name", "c", "O'Brien|x') or ('1'='1");
  EXPECT_EQ(db->Scalar("select string_agg(selection, ';' order by selection) from nameselection" +
                       std::to_string(s->gf().SesCount)),
            "O'Brien;x') or ('1'='1");
}

// Built on MailTest rather than IviewModeTest, whose SetUp would register an engine.
TEST_F(MailTest, WithoutAReportViewEngineTheModeIsNotAvailable) {
  RegisterMailReportEngine(nullptr);
  s->parser->RegisterVar("EMailWhat", 'c', "iview");
  s->parser->RegisterVar("EMailIviewName", 'c', "salesview");
  TSendEMail runner(s->provider.get());
  runner.MainParser = s->parser.get();
  try {
    runner.SendEMail("");
    // Reached only if nothing was raised; the catch block then compares the exact message, which a
    // plain check for a throw would not.
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_STREQ(e.what(), "Error in SendEMail-Report-view mails are not available in this program");
  }
  // There is still no engine here, yet the error is about the name, so the name is checked before
  // the engine is looked for.
  s->parser->RegisterVar("EMailIviewName", 'c', "");
  TSendEMail second(s->provider.get());  // a runner keeps the definition values it has seen
  second.MainParser = s->parser.get();
  try {
    second.SendEMail("");
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_STREQ(e.what(), "Error in SendEMail-Iview name is not found in definition");
  }
}

}  // namespace
}  // namespace qrv::test
