// A report-view session on the test database: the definition tables, a small sales table and
// the views of tests/fixtures/iview.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "evaluator/uEvalDBProvider.h"
#include "iview/uFennicQuery.h"
#include "provider/ProviderTestEnv.h"

namespace qrv::test {

// Reads in binary mode, so line ends reach the comparison unchanged. A file that cannot be opened
// gives an empty string.
inline std::string IviewFixture(const std::string& name) {
  std::ifstream in(std::string(QRV_FIXTURES) + "/iview/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the tests the protected state of the engine.
struct TestQuery : TFennicQuery {
  using TFennicQuery::TFennicQuery;
  using TFennicQuery::fQueryCaption;
  using TFennicQuery::NewValues;
  using TFennicQuery::OldValues;
  using TFennicQuery::PList;
  using TFennicQuery::RelationFields;
  using TFennicQuery::selTables;
  using TFennicQuery::TotCols;
  using TFennicQuery::validquerystr;
  using TFennicQuery::AbsCheck;
  using TFennicQuery::FilterExprn;
  using TFennicQuery::ValidRowFlag;
  using TFennicQuery::PrepareRows;
  using TFennicQuery::NextReportRow;
  using TFennicQuery::EvaluateFilter;
  using TFennicQuery::UpdatePageSkip;
  using TFennicQuery::InitCopyToTable;
  using TFennicQuery::GetCopyTable;
  using TFennicQuery::RunningTotals;
  using TFennicQuery::UpdateTotals;
};

// A grid output that writes down what the loop asks of it, with the level totals it sees.
struct Recorder {
  // Headings, footers and totals in call order, such as "first", "H0" or "GT=42"; data rows go to
  // rows instead, so their place between these calls is not recorded.
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> rows;
  // Registers the recording output just for the duration of SetStringGrid, then removes the entry.
  // The callbacks keep pointers to this recorder and to the view, so both must outlive the run.
  void Install(TestQuery& q, TStringGrid& grid) {
    q.ReplacedOutputs[TIviewOutput::Grid] = [this](TFennicQuery& view) {
      TFennicQuery* v = &view;
      TIviewOutputOps ops;
      ops.CopyNewValues = [this, v] { rows.push_back(v->NewValues); };
      ops.PrintFirstHeading = [this] { calls.push_back("first"); };
      ops.DisplayFooter = [this, v](int p) {
        // Levels count from 0 here but from 1 in the variable names: level 0 reads Tot1amount and
        // records "F0=" and its value.
        calls.push_back("F" + std::to_string(p) + "=" + v->parser->GetVarValue("Tot" + std::to_string(p + 1) + "amount"));
      };
      ops.DisplayHeader = [this](int p) { calls.push_back("H" + std::to_string(p)); };
      ops.DisplayGrandTotal = [this, v] { calls.push_back("GT=" + v->parser->GetVarValue("Totamount")); };
      return ops;
    };
    q.SetStringGrid(&grid);
    q.ReplacedOutputs.erase(TIviewOutput::Grid);
  }
};

// Gives each test its own database and session. Derived fixtures call this SetUp first and stop if
// it failed or skipped, because db and s may then be unset.
struct IviewTest : ::testing::Test {
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db = std::make_unique<PgTestDatabase>(server);
    s = OpenPgSession(*db);
    db->Exec("create table iviews (name varchar(50), caption varchar(250), props text, blobno numeric(3))");
    db->Exec("create table lviews (name varchar(50), caption varchar(250), props text, blobno numeric(3), "
             "username varchar(50), transid varchar(50))");
    db->Exec("create table sales (city varchar(20), amount numeric(12,2), saledate date)");
    // Grouped by city the amounts are North 30, South 5 and West 7, 42 in total; North alone has
    // two rows, which shows a group being summed.
    db->Exec("insert into sales values ('North', 10, '2024-01-05'), ('North', 20, '2024-03-01'), "
             "('South', 5, '2024-02-10'), ('West', 7, '2024-04-01')");
  }
  // Dollar quoting lets the definition hold single quotes, but it must not contain $x$, and name
  // and user must not contain a quote. Pass user just with lviews, since iviews has no username
  // column.
  void StoreView(const std::string& table, const std::string& name, const std::string& text,
                 const std::string& user = "") {
    db->Exec("insert into " + table + " (name, caption, props, blobno" + (user.empty() ? "" : ", username") +
             ") values ('" + name + "', '" + name + "', $x$" + text + "$x$, 1" +
             (user.empty() ? "" : ", '" + user + "'") + ")");
  }
  TGeneralFunctions& gf() { return s->gf(); }
  // A caller's evaluator on the session.
  TFennicEVAL& Parent() {
    // Built on first use and then shared by later calls in the same test. The provider comes first
    // because the evaluator takes a pointer to it.
    if (!parent) {
      parentProvider = std::make_unique<TDBEvalProvider>(s->dbm.get());
      parent = std::make_unique<TFennicEVAL>(parentProvider.get(), s->dbm.get());
    }
    return *parent;
  }
  // A query on the session with the definition text given (loaded by Open without a read).
  std::unique_ptr<TestQuery> Query(const std::string& text, const std::string& name = "sales") {
    // Stops after Open without executing, so a test can set state or call the row steps itself.
    auto q = std::make_unique<TestQuery>(s->qrv.get());
    q->xml.LoadXml(text);
    q->Open(name, "");
    return q;
  }

  // Members are destroyed in reverse order: evaluator, its provider, session, then database, so
  // each goes before what it points to.
  std::unique_ptr<PgTestDatabase> db;
  std::unique_ptr<ProviderSession> s;
  std::unique_ptr<TDBEvalProvider> parentProvider;
  std::unique_ptr<TFennicEVAL> parent;
};

}  // namespace qrv::test
