// The HTML job table on PostgreSQL and MariaDB, and its statements on MS SQL and Oracle.
#include <gtest/gtest.h>

#include <algorithm>

#include "database/uCaptureDriver.h"
#include "iview/uFennicQuery.h"
#include "provider/ProviderTestEnv.h"

namespace qrv::test {
namespace {

// Makes fQueryName public, so that a test can name the view without opening one.
struct JobQuery : TFennicQuery {
  using TFennicQuery::TFennicQuery;
  using TFennicQuery::fQueryName;
};

// Prepares a query as if its run had just ended: the document is already in HTML, one entry a
// line, and no view is loaded. SaveHtmlCodeInTable then has its name, job id, table and text from
// these fields alone.
std::unique_ptr<JobQuery> Job(TZnProvider* p, const std::string& name, const std::string& id,
                              const std::string& table, const std::vector<std::string>& html) {
  auto q = std::make_unique<JobQuery>(p);
  q->fQueryName = name;
  q->HtmlJobId = id;
  q->HtmlTableName = table;
  q->ToSaveHtmlInTable = true;
  q->HTML = html;
  return q;
}

// Counts the trace lines that contain the text, not its occurrences, so a line that has it twice
// counts once.
size_t Traced(const std::vector<std::string>& trace, const std::string& text) {
  return std::count_if(trace.begin(), trace.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class HtmlJobTable : public ProviderEngineTest {
 protected:
  // The condition is appended as it is, so it must begin with a blank. The count comes back as
  // text.
  std::string Rows(const std::string& where = "") {
    return Scalar("select count(*) from htmljobs" + where);
  }
  std::vector<std::string>& Trace() { return s_->trace; }
};

TEST_P(HtmlJobTable, StoresTheDocumentUnderItsJobId) {
  // On an engine that is not ready the test ends here and passes without having checked anything.
  if (!Ready()) return;
  Job(&qrv(), "sales", "7", "htmljobs", {"<html>", "<b>x</b>", "</html>"})->SaveHtmlCodeInTable();
  EXPECT_EQ(Traced(Trace(), "Error in SaveHtmlCodeInTable"), 0u);
  EXPECT_EQ(Rows(), "1");
  // Every line gets a line break, the last one too.
  EXPECT_EQ(Scalar("select htmlcode from htmljobs"), "<html>\r\n<b>x</b>\r\n</html>\r\n");
  EXPECT_EQ(Scalar("select iviewname from htmljobs"), "sales");

  // The same job again: a second row, and both hold the latest document.
  Job(&qrv(), "sales", "7", "htmljobs", {"second"})->SaveHtmlCodeInTable();
  // The update finds its rows by job id alone, so the second save also overwrites the document in
  // the first row.
  EXPECT_EQ(Rows(), "2");
  EXPECT_EQ(Rows(" where htmlcode = 'second\r\n'"), "2");
  // An empty document: a row without its code.
  Job(&qrv(), "sales", "8", "htmljobs", {})->SaveHtmlCodeInTable();
  EXPECT_EQ(Rows(" where jobid = 8 and htmlcode is null"), "1");
  EXPECT_EQ(Rows(" where jobid = 7"), "2");
  // The trace gathers over the whole test, so this covers all three saves.
  EXPECT_EQ(Traced(Trace(), "Error in SaveHtmlCodeInTable"), 0u);
}

// The name has nine characters, one more than the eight of the IviewName column in the create
// statements below. The failure ends up in the trace and the caller gets no exception, so the
// trace is the only sign that nothing was stored.
TEST_P(HtmlJobTable, ALongViewNameIsTracedAndNothingRaised) {
  if (!Ready()) return;
  auto q = Job(&qrv(), "ninechars", "9", "htmljobs", {"doc"});
  EXPECT_NO_THROW(q->SaveHtmlCodeInTable());
  EXPECT_EQ(Traced(Trace(), "Error in SaveHtmlCodeInTable : "), 1u);
  EXPECT_EQ(Rows(), "0");  // the table was made, the row refused
}

// The first call has a valid table name and the second a valid job id, so each value is refused on
// its own. As the first call would have created htmljobs, its absence at the end shows that the
// job id is checked before the table is made.
TEST_P(HtmlJobTable, AJobIdOrTableNameFromOutsideIsRefusedBeforeAnyWrite) {
  if (!Ready()) return;
  Job(&qrv(), "sales", "1 or 1=1", "htmljobs", {"doc"})->SaveHtmlCodeInTable();
  Job(&qrv(), "sales", "5", "t;x", {"doc"})->SaveHtmlCodeInTable();
  EXPECT_EQ(Traced(Trace(), "Error in SaveHtmlCodeInTable : the job id '1 or 1=1' is no plain number"), 1u);
  EXPECT_EQ(Traced(Trace(), "Error in SaveHtmlCodeInTable : the table name 't;x' is no identifier"), 1u);
  EXPECT_FALSE(qrv().TableFound("htmljobs"));
}

QRV_ON_EVERY_ENGINE(HtmlJobTable);

// Returns the statements that one save sends, recorded by the capture driver instead of a
// database. This checks the SQL of engines that the tests above do not run on.
std::vector<std::string> JobStatements(const std::string& engine) {
  auto catalogue = std::make_shared<TCaptureCatalogue>();
  auto s = OpenSession(engine, "capture/db", catalogue);
  // The probe with 'where 1=2' has to fail, as that is how the save learns that the table is
  // missing and must be created.
  catalogue->Fail("where 1=2", "no such table");
  catalogue->Answer("select htmlcode", TCaptureCatalogue::Row({"htmlcode"}, {std::string("")}));
  // Opening the session may send statements of its own; cleared here, they stay out of the
  // expected lists.
  catalogue->Statements.clear();
  Job(s->qrv.get(), "sales", "12", "HtmlJobs", {"<p>"})->SaveHtmlCodeInTable();
  std::vector<std::string> sql;
  for (const auto& st : catalogue->Statements) sql.push_back(st.sql);
  // Errors are traced and not raised, so without this check a failed save would only look like a
  // short list.
  for (const auto& line : s->trace) EXPECT_EQ(line.find("Error in SaveHtmlCodeInTable"), std::string::npos) << line;
  return sql;
}

TEST(HtmlJobTableText, MsSqlAndOracle) {
  // These three are the same on both engines and use the table name as given, while the probe and
  // the create statement put it in capitals. The order is part of the check: insert the row,
  // select the job's rows, then write the document.
  const std::vector<std::string> rest = {
      "insert into HtmlJobs (jobid,iviewname) values ($1,$2)",
      "select htmlcode from HtmlJobs where (JobId = $1) order by blobno",
      "update HtmlJobs set htmlcode = $1 where JobId = $2",
  };
  // The engines differ in the quoting of the table name and in the column types: brackets and
  // Varchar(MAX) here, a bare name with Varchar2 and NClob on Oracle.
  std::vector<std::string> ms = {
      "Select * from [HTMLJOBS] where 1=2",
      "Create Table [HTMLJOBS] (JobId Numeric(10), IviewName Varchar(8) , HtmlCode Varchar(MAX) , Blobno Numeric(2))"};
  ms.insert(ms.end(), rest.begin(), rest.end());
  EXPECT_EQ(JobStatements("ms sql"), ms);
  std::vector<std::string> ora = {
      "Select * from HTMLJOBS where 1=2",
      "Create Table HTMLJOBS(JobId Numeric(10), IviewName Varchar2(8) , HtmlCode NClob , Blobno Numeric(2))"};
  ora.insert(ora.end(), rest.begin(), rest.end());
  EXPECT_EQ(JobStatements("oracle"), ora);
}

}  // namespace
}  // namespace qrv::test
