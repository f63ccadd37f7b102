// The print-job queue on real PostgreSQL and MariaDB: queue rows, named jobs, report views,
// Word print forms and report-designer templates stored by the test; Word outputs read back
// with python-docx, report outputs with pdftotext.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "print/PdfTestUtil.h"
#include "print/uPrintDocs.h"
#include "print/uWordApp.h"
#include "provider/ProviderTestEnv.h"
#include "session/uCompress.h"
#include "support/ZipOfZeros.h"
#include "transaction/DbCallSaveSupport.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Collects the command's standard output until it ends. A non-zero exit status is recorded as a
// test failure together with the command and that output, but the text is still returned, so the
// caller's own comparison also runs and reports.
std::string Run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << command << "\n" << out;
  return out;
}

// Runs a python script with python-docx on the file.
std::string Python(const std::string& folder, const std::string& script, const std::string& file) {
  // Each call writes the same script file again. The stream is a temporary that closes at the end
  // of the statement, so the script is completely on disk before the interpreter starts.
  const std::string path = folder + "script.py";
  std::ofstream(path) << script;
  // Run reads only standard output, so standard error is joined to it; otherwise a Python
  // traceback would be missing from the failure message.
  return Run("PYENV_VERSION=system python3 '" + path + "' '" + file + "' 2>&1");
}

// A report-designer template showing `title` and the record's customer.
std::string ReportTemplate(const std::string& title) {
  // The title goes into the XML as it stands, so it must hold no markup characters. The single
  // query picks one invoice by its number, which is why a printed report can be recognised by both
  // its title and its customer.
  return "<report><query kind=\"dbx\" name=\"q1\" username=\"Cust\"><sql>select custname from sinvh where invno = "
         "'{invno}'</sql></query><page name=\"Page1\"><band kind=\"title\" name=\"t1\"><memo name=\"mt\">" +
         title +
         "</memo></band><band kind=\"masterdata\" name=\"b1\" dataset=\"q1\"><memo name=\"m1\" dataset=\"q1\" "
         "datafield=\"custname\">[Cust.\"custname\"]</memo></band></page></report>";
}

// Gives each test a fresh set of queue tables and one dispatcher wired to them. Tests fill the
// queue with the helpers, run BulkPrint, and then compare the status column, the trace, the error
// log and the files made. Word outputs are read only after the dispatcher is destroyed, because
// that is what ends its documents.
class PrintQueue : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    // This return leaves only SetUp, so each test repeats the check as its first step. Without it
    // a test would go on with no tables and a null evaluator.
    if (!Ready()) return;
    // The form definition is kept compressed in a binary column, while the view and print-form
    // definitions below are plain XML in text columns.
    Exec("create table tstructs (name varchar(30), caption varchar(50), props " + Blob() + ", blobno numeric(3))");
    Exec("create table iviews (name varchar(30), caption varchar(50), props " + Memo() + ", blobno numeric(3))");
    Exec("create table printprops (name varchar(30), caption varchar(50), props " + Memo() + ", blobno numeric(3))");
    Exec("create table prints (name varchar(50), template " + Blob() + ", blobno numeric(3))");
    Exec("create table zantorreports (caption varchar(50), design " + Blob() + ", blobno numeric(3))");
    Exec("create table znfastlink (transid varchar(5), caption varchar(50), output varchar(50), efont varchar(1), "
         "hasserverimage varchar(5))");
    Exec("create table sinvh (sinvhid numeric(16), invno varchar(20), refno varchar(20), custname varchar(30), "
         "amount numeric(10), note varchar(20), treeparentid numeric(16), sourceid numeric(16), cancel varchar(1), "
         "cancelremarks varchar(100))");
    Exec("create table sinvl (sinvlid numeric(16), sinvhid numeric(16), sinvlrow integer, qty numeric(10), "
         "price numeric(10))");
    // filepath holds absolute paths under the test's folder, as long as the machine's temporary
    // folder makes them: wider than the 100 characters of the project's own table.
    Exec("create table ZnPrinting (transid varchar(10), recordid numeric(15), printfilename varchar(250), "
         "filepath text, filename varchar(100), status varchar(100), source varchar(1), jobname text, "
         "jobid text, paramsnamevalue text, enddatetime " + Timestamp() + " null)");
    Exec("create table znprintjobs (jobname text, iviewname varchar(30), printfilename varchar(250))");
    Exec("insert into tstructs values ('sinv', 'Invoice', " + Bytes(test::CompressBlob(test::kInvoice)) + ", 1)");
    // The three invoices serve many expectations: INV1 and INV3 share a customer, so one condition
    // gives two rows in a known order, and INV2 has an apostrophe in its customer to exercise
    // quoting.
    Exec("insert into sinvh (sinvhid, invno, custname, amount) values (101, 'INV1', 'Acme', 10), "
         "(102, 'INV2', 'O''Brien', 20), (103, 'INV3', 'Acme', 30)");
    start = s_->folder.Path();
    s_->gf().IsService = true;
    TDocxWordOptions o;
    o.SpoolFolder = start + "spool";
    // The options are captured by value because the factory outlives SetUp, whose local variable
    // they are. The factory is kept in the fixture as well, since tests that build another
    // dispatcher must give it the same word processor.
    wordApp = [o] { return NewDocxWordApp(o); };
    pd->WordApp = wordApp;
    WordForm("invform", "inv.docx", "d.add_paragraph('Invoice ~invno for ~custname')");
    WordForm("jobform", "job.docx", "d.add_paragraph('Job ~invno ~stat')");
    // The evaluator keeps using this provider through a plain pointer, so the provider is created
    // first and must live longer.
    evalProvider = std::make_unique<TDBEvalProvider>(s_->dbm.get());
    eval = std::make_unique<TFennicEVAL>(evalProvider.get(), s_->dbm.get());
    pd->Qrv = &qrv();
    // The dispatcher only borrows the evaluator; the fixture owns it. Variables a test registers
    // on eval are therefore the ones the dispatcher's marker replacement sees.
    pd->parser = eval.get();
    // Records each reported failure as the record id, a colon and the message, for example
    // "7:Error-..." for record 7. Tests use an empty list as proof that nothing was reported.
    pd->OnAddExportJobsException = [this](const std::string& id, const std::string& msg) {
      events.push_back(id + ":" + msg);
    };
  }
  void TearDown() override { ProviderEngineTest::TearDown(); }
  // A Word print form `name` whose stored template (made with python-docx by `body`) is `file`.
  void WordForm(const std::string& name, const std::string& file, const std::string& body) {
    // The template is made as a real document on disk, read back as bytes and stored in the prints
    // table. The matching printprops row has the same name and gives the file name of the
    // template.
    const std::string made = start + "made-" + file;
    // The body runs between creating the document and saving it, so it must add its content to the
    // Python variable d.
    Python(start, "import sys, docx\nd = docx.Document()\n" + body + "\nd.save(sys.argv[1])\n", made);
    // Binary mode keeps the bytes of the document archive unchanged on their way into the
    // database.
    std::ifstream in(made, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Exec("insert into prints values ('" + name + "', " + Bytes(bytes) + ", 1)");
    Exec("insert into printprops values ('" + name + "', '" + name + "', '<root name=\"" + name +
         "\" doctype=\"M\" filename=\"" + file + "\"><props>autogrow=false,</props></root>', 1)");
  }
  // A report view whose print SQLs are `sqls` (each as one a2 text).
  void View(const std::string& name, const std::vector<std::string>& sqls) {
    // Builds one element per statement, s0, s1 and so on, in the order given. That order matters
    // to the tests where a later statement decides the outcome. Statements are not escaped for
    // XML, so they must not contain a less-than sign or an ampersand.
    std::string xml = "<root>";
    for (std::size_t i = 0; i < sqls.size(); ++i)
      xml += "<s" + std::to_string(i) + " cat=\"sql\"><a2>" + sqls[i] + "</a2><a4>ReportSQL</a4></s" +
             std::to_string(i) + ">";
    xml += "</root>";
    std::string quoted;
    // The XML is about to stand inside an SQL string literal, so each apostrophe is doubled: 'a'
    // in a statement becomes ''a'' here and is stored as 'a' again.
    for (char c : xml) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    Exec("insert into iviews values ('" + name + "', '" + name + "', '" + quoted + "', 1)");
  }
  // Ties a job name to the view that supplies its rows and to the print form that shows them. A
  // queue row carries only the job name, so without this row the job cannot be resolved and stays
  // waiting.
  void Job(const std::string& jobname, const std::string& view, const std::string& printfile) {
    Exec("insert into znprintjobs values ('" + jobname + "', '" + view + "', '" + printfile + "')");
  }
  // A named-job queue row.
  void QueueJob(const std::string& jobname, const std::string& jobid, const std::string& params,
                const std::string& transid = "") {
    // The recordid column is left out and so is null, which is what makes the row a named job. The
    // parameters are placed in the literal unchanged, so a caller must double apostrophes itself,
    // as in cust=O''Brien.
    Exec("insert into ZnPrinting (transid, printfilename, filepath, filename, status, source, jobname, jobid, "
         "paramsnamevalue) values ('" + transid + "', '', '', '', 'inqueue', '', '" + jobname + "', '" + jobid +
         "', '" + params + "')");
  }
  // A form-record queue row.
  void QueueRecord(int recordid, const std::string& printfile, const std::string& filepath, const std::string& filename,
                   const std::string& source, const std::string& status = "inqueue") {
    // Such a row has a record id and leaves the job columns null. The form is fixed to sinv, the
    // one form definition SetUp stores.
    Exec("insert into ZnPrinting (transid, recordid, printfilename, filepath, filename, status, source) values "
         "('sinv', " + std::to_string(recordid) + ", '" + printfile + "', '" + filepath + "', '" + filename + "', '" +
         status + "', '" + source + "')");
  }
  // A report needs both rows: the compressed template under its caption, and the link that offers
  // this caption to the form sinv with PDF output.
  void Report(const std::string& caption) {
    Exec("insert into zantorreports values ('" + caption + "', " +
         Bytes(test::CompressBlob(ReportTemplate("Title " + caption))) + ", 1)");
    Exec("insert into znfastlink values ('sinv', '" + caption + "', 'pdf', '', 'f')");
  }
  // The condition should match a single row, because just one value comes back.
  std::string Status(const std::string& where) const { return Scalar("select status from ZnPrinting where " + where); }
  // Page texts of a Word output as python-docx reads it, pages joined by "#".
  std::string Pages(const std::string& file) {
    // Returning a text instead of starting Python makes a comparison fail with the path that was
    // expected.
    if (!fs::exists(file)) return "missing " + file;
    // A new page starts at a paragraph marked to break before itself or at an explicit page break
    // inside a run. Pages without text are dropped, so two printed records read as "first#second"
    // even if a break leaves an empty page between them.
    static const char* script = R"PY(
import sys, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
pages = ['']
for p in d.element.body.iter(qn('w:p')):
    ppr = p.find(qn('w:pPr'))
    if ppr is not None and ppr.find(qn('w:pageBreakBefore')) is not None: pages.append('')
    for r in p.iter(qn('w:r')):
        for ch in r:
            if ch.tag == qn('w:t'): pages[-1] += ch.text or ''
            elif ch.tag == qn('w:br') and ch.get(qn('w:type')) == 'page': pages.append('')
print('#'.join(x for x in pages if x))
)PY";
    std::string out = Python(start, script, file);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Compares whole trace lines, so a line with a changing tail, such as a job name with more text
  // behind it, needs a prefix search instead.
  bool Traced(const std::string& line) const {
    return std::find(s_->trace.begin(), s_->trace.end(), line) != s_->trace.end();
  }

  // The test's own folder, used as a plain prefix: names are appended with no separator between.
  std::string start;
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> eval;
  // Declared after the evaluator it points to, so it is destroyed before it. Tests reset it early
  // to end the Word documents, or replace it to start a pass with fresh dispatcher state.
  std::unique_ptr<TPrintDocs> pd = std::make_unique<TPrintDocs>();
  TWordAppFactory wordApp;  // the word processor of every dispatcher here
  std::vector<std::string> events;
};

TEST_P(PrintQueue, AnEmptyQueueIsARunAndARowWithoutRecordIdIsANamedJob) {
  if (!Ready()) return;
  // With nothing queued the run still succeeds and creates its output folder, which stays empty.
  EXPECT_TRUE(pd->BulkPrint());
  EXPECT_TRUE(fs::is_directory(start + "PrintJobs"));
  EXPECT_TRUE(fs::is_empty(start + "PrintJobs"));
  // A form and no record id: a named job, here one that is not defined, so the row waits.
  QueueJob("nosuchjob", "J0", "", "sinv");
  EXPECT_TRUE(pd->BulkPrint());
  EXPECT_TRUE(std::any_of(s_->trace.begin(), s_->trace.end(),
                          [](const std::string& l) { return l.rfind("Print Job Name :nosuchjob   ", 0) == 0; }));
  // An undefined job is no failure: the row keeps its waiting status and no error message is set,
  // so a later run can take it once the job exists.
  EXPECT_EQ(Status("jobid = 'J0'"), "inqueue");
  EXPECT_EQ(pd->ErrMsg, "");
  // The run must leave the caller's evaluator in place, since the fixture still owns and uses it.
  EXPECT_EQ(pd->parser, eval.get());
}

TEST_P(PrintQueue, FormRecordRowsPrintTheirRecordIntoWordAndEndCompleted) {
  if (!Ready()) return;
  QueueRecord(101, "invform", "", "inv101", "a");
  // Differs from the first row in two ways: the folder does not exist yet, and the status is
  // written in mixed case, which the queue must accept as waiting too.
  QueueRecord(102, "invform", start + "out/sub", "inv102", "a", "InQueue");
  EXPECT_TRUE(pd->BulkPrint());
  pd.reset();  // ends the Word bulk documents
  EXPECT_EQ(Pages(start + "PrintJobs/inv101.docx"), "Invoice INV1 for Acme");
  EXPECT_EQ(Pages(start + "out/sub/inv102.docx"), "Invoice INV2 for O'Brien");  // the folder was made
  // Completion sets the end time along with the status, so both are required for both rows.
  EXPECT_EQ(Scalar("select count(*) from ZnPrinting where status = 'Completed' and enddatetime is not null"), "2");
  EXPECT_TRUE(events.empty());
}

TEST_P(PrintQueue, AFormRecordPrintTakesOnlyTheFirstRowOfItsSql) {
  if (!Ready()) return;
  // The job id supplies the name of the output, here firstonly.docx, as no queue row is involved
  // in this direct call.
  pd->PrintJobId = "firstonly";
  pd->printstructs = true;
  // Matches INV1 and INV3. The same statement is printed twice, so the printstructs flag is the
  // difference that decides between one page and two.
  const std::string sql = "select 'a' as source, invno, custname from sinvh where custname = 'Acme' order by invno";
  pd->BulkPrinting(sql, "invform");
  EXPECT_EQ(pd->PrintJobException, "");
  pd->PrintJobId = "allrows";
  pd->printstructs = false;
  pd->BulkPrinting(sql, "invform");
  pd.reset();
  EXPECT_EQ(Pages(start + "PrintJobs/firstonly.docx"), "Invoice INV1 for Acme");
  EXPECT_EQ(Pages(start + "PrintJobs/allrows.docx"), "Invoice INV1 for Acme#Invoice INV3 for Acme");
}

TEST_P(PrintQueue, NamedJobsEndWithTheOutcomeOfTheirLastPrintSql) {
  if (!Ready()) return;
  // The job's rows show the queue row's status while they print.
  View("twosqls", {"select 'a' as source, invno from missing_table",
                   "select 'a' as source, invno, (select status from ZnPrinting where jobid = 'J1') as stat "
                   "from sinvh where custname = :cust order by invno"});
  // A statement must begin as a select; a common table expression is refused with its own message
  // although both databases could run it.
  View("cte", {"with x as (select 1 as n) select * from x"});
  View("none", {"select 'a' as source from sinvh where 1 = 2"});
  View("brace", {"select 'a' as source from sinvh where invno = '{name'"});
  View("list", {"select 'a' as source from sinvh where invno in (:codes"});
  // The mirror image of the first view: here the good statement comes first and the failing one
  // last, so the job must end as failed. In the first view the order is reversed and the job ends
  // as Completed.
  View("lastfails", {"select 'a' as source, invno from sinvh", "select * from missing_table"});
  struct Case {
    std::string job, view, status;
  };
  const Case cases[] = {{"J1", "twosqls", "Completed"},
                        {"J2", "cte", "Error-Invalid select statement"},
                        {"J3", "none", "Error-No Records Found"},
                        {"J4", "brace", "Error-Invalid SQL"},
                        {"J5", "list", "Error-Invalid SQL"},
                        {"J6", "lastfails", "Error-"}};
  for (const Case& c : cases) {
    Job("job" + c.job, c.view, "jobform");
    // The parameter fills :cust in the views that use it, which limits J1 to the invoices INV1 and
    // INV3.
    QueueJob("job" + c.job, c.job, "cust=Acme");
  }
  EXPECT_TRUE(pd->BulkPrint());
  for (const Case& c : cases) {
    const std::string status = Status("jobid = '" + c.job + "'");
    // The reason for J6 comes from the database and differs between the two engines, so only the
    // prefix can be compared.
    if (c.job == "J6")
      EXPECT_EQ(status.substr(0, 6), "Error-") << status;
    else
      EXPECT_EQ(status, c.status) << c.job;
    // A status is the 6 characters of "Error-" followed by at most 24 characters of the reason, 30
    // in all. "Invalid select statement" is exactly 24 long and fits whole.
    EXPECT_LE(status.size(), 30u);
  }
  // After several jobs the dispatcher's message is that of the last failing one, not a collection
  // of all of them.
  EXPECT_EQ(pd->ErrMsg, Status("jobid = 'J6'"));
  EXPECT_NE(s_->ErrorLog().find("\\uPrintDocs\\BulkPrinting (overload with 2 params) - No Records Found"),
            std::string::npos);
  EXPECT_TRUE(pd->CallFromIview);
  pd.reset();
  // The two pages carry the status selected while printing. InProgress proves that the row was
  // claimed in the database before its rows were read.
  EXPECT_EQ(Pages(start + "PrintJobs/J1.docx"), "Job INV1 InProgress#Job INV3 InProgress");
  EXPECT_FALSE(fs::exists(start + "PrintJobs/J4.docx"));
  EXPECT_TRUE(events.empty());  // named jobs fire no event
}

TEST_P(PrintQueue, ARunLimitedToOneJobLeavesTheOthers) {
  if (!Ready()) return;
  View("v", {"select 'a' as source, invno, 'x' as stat from sinvh where sinvhid = 101"});
  Job("daily", "v", "jobform");
  QueueJob("daily", "A1", "");
  QueueJob("daily", "A2", "");
  pd->ForZnService = true;
  // Restricts the pass to one job id; A1 has the same job name and is equally ready, so only the
  // id can keep it waiting.
  pd->ExJobId = "A2";
  EXPECT_TRUE(pd->BulkPrint());
  EXPECT_EQ(Status("jobid = 'A1'"), "inqueue");
  EXPECT_EQ(Status("jobid = 'A2'"), "Completed");
  EXPECT_TRUE(Traced("Status updated as Completed"));
  // Under a remote login the status writes are opened, not executed.
  s_->trace.clear();
  // The status must still reach the table in this mode. The trace line belongs to the executed
  // path only, so its absence shows that the other path was taken.
  s_->gf().RemoteLogin = true;
  pd->ExJobId = "A1";
  EXPECT_TRUE(pd->BulkPrint());
  EXPECT_EQ(Status("jobid = 'A1'"), "Completed");
  EXPECT_FALSE(Traced("Status updated as Completed"));
}

TEST_P(PrintQueue, MarkersBecomeLiteralsThatNeverChangeTheStatement) {
  if (!Ready()) return;
  struct Case {
    std::string value, list;
  };
  // An empty value becomes a single blank in quotes, which keeps the list valid SQL. A list that
  // is already quoted and a list of numbers stay as they are. Other text is split at its commas,
  // with each item quoted and its apostrophes doubled.
  const Case cases[] = {{"", "(' ')"},
                        {"'A','B'", "('A','B')"},
                        {"1,2.5", "(1,2.5)"},
                        {"Acme,O'Brien", "('Acme','O''Brien')"},
                        {"x') or ('1'='1", "('x'') or (''1''=''1')"}};
  // Both entry points must agree: the general replacement and the one for list markers alone give
  // the same list for the same value.
  for (const Case& c : cases) {
    eval->RegisterVar("codes", 'c', c.value);
    EXPECT_EQ(pd->ReplaceSQLVars("where a in (:codes)"), "where a in " + c.list) << c.value;
    EXPECT_EQ(pd->ReplaceListParams("in (:codes)"), "in " + c.list);
  }
  // Runs the replaced statement on the real engine, so the replacement is judged by the rows it
  // selects and not just by its text.
  auto count = [&](const std::string& sql) {
    auto ds = s_->dbm->GetXDS();
    ds->SetSqlText(pd->ReplaceSQLVars(sql));
    ds->open();
    return ds->fieldbyname("n").AsString();
  };
  eval->RegisterVar("codes", 'c', "Acme,O'Brien");
  // Two invoices of Acme and one of O'Brien give 3, which also shows that the doubled apostrophe
  // is read back as one.
  EXPECT_EQ(count("select count(*) as n from sinvh where custname in (:codes)"), "3");
  eval->RegisterVar("codes", 'c', "x') or ('1'='1");
  // The value has no comma, so it becomes one literal that equals no customer. Were its
  // apostrophes left single, the condition would hold for every row and the count would be 3.
  EXPECT_EQ(count("select count(*) as n from sinvh where custname in (:codes)"), "0");
  eval->RegisterVar("nm", 'c', "O'Brien");
  // The quotes stand in the statement around the marker, so the replacement supplies only the
  // inner text, with its apostrophe doubled.
  EXPECT_EQ(count("select count(*) as n from sinvh where custname = '{nm}'"), "1");
  eval->RegisterVar("nm", 'c', "x' or '1'='1");
  EXPECT_EQ(count("select count(*) as n from sinvh where custname = '{nm}'"), "0");
  eval->RegisterVar("amt", 'n', "20");
  // Blanks inside the braces are ignored, and the numeric value is used without quotes: amount =
  // 20 matches INV2 alone.
  EXPECT_EQ(count("select count(*) as n from sinvh where amount = { amt }"), "1");
  // A value filled into a brace marker is never read as a list marker.
  eval->RegisterVar("nm", 'c', "(:codes)");
  EXPECT_EQ(pd->ReplaceSQLVars("where a = '{nm}' and b in (:codes)"),
            "where a = '(:codes)' and b in ('x'') or (''1''=''1')");
  // A marker that is opened and never closed must raise an error; the ADD_FAILURE after the call
  // catches the case where it returns.
  for (const char* unclosed : {"where a = '{nm'", "where a in (:codes"}) {
    try {
      pd->ReplaceSQLVars(unclosed);
      ADD_FAILURE() << unclosed;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Invalid SQL");
    }
  }
}

TEST_P(PrintQueue, JobParametersTakeTheTypeTheirValueReadsAs) {
  if (!Ready()) return;
  // Items are separated by a tilde and split at their first equals sign, so name=a=b gives the
  // value "a=b". The last item has no name and only leaves log lines.
  pd->LoadParamsfromNameValue("from=01/04/2023~qty=5~name=a=b~=lost");
  struct Case {
    std::string name, value, type;
  };
  for (const Case& c : {Case{"from", "01/04/2023", "d"}, Case{"qty", "5", "n"}, Case{"name", "a=b", "c"}}) {
    // The value has to be fetched before the type is checked, because LastVarType describes the
    // variable read last.
    EXPECT_EQ(eval->GetVarValue(c.name), c.value) << c.name;
    EXPECT_EQ(eval->LastVarType, c.type) << c.name;
  }
  const std::string log = s_->ErrorLog();
  std::size_t lines = 0;
  for (std::size_t at = log.find("\\uPrintDocs\\LoadParamsfromNameValue - "); at != std::string::npos;
       at = log.find("\\uPrintDocs\\LoadParamsfromNameValue - ", at + 1))
    ++lines;
  // The date adds no line of its own, the number 5 adds one and plain text adds two. The first of
  // the five lines does not belong to any item.
  EXPECT_EQ(lines, 1u + 2u + 2u);  // qty once, name and the nameless item twice
}

TEST_P(PrintQueue, ReportDesignerRowsFillTheirFileColumnsAndEndCompleted) {
  if (!Ready()) return;
  Report("inv");
  Report("stmt");
  QueueRecord(101, "inv.pdf", "", "out101.pdf", "f");
  // Its own file name stays and still identifies the row after a print of two files.
  QueueRecord(102, "inv.pdf,stmt.pdf", start + "rep", "keep.pdf", "f");
  QueueRecord(103, "inv.pdf", "", "", "f");  // no file name: the print form's
  EXPECT_TRUE(pd->BulkPrint());
  // The row had no folder, so the one used is written back, without a trailing slash. concat works
  // on both engines, whereas the || operator means a logical OR in MariaDB by default.
  EXPECT_EQ(Scalar("select concat(status, '|', filepath, '|', filename) from ZnPrinting where recordid = 101"),
            "Completed|" + start + "PDF|out101.pdf");
  EXPECT_NE(test::PdfText(start + "PDF/out101.pdf").find("Acme"), std::string::npos);
  EXPECT_EQ(Scalar("select concat(status, '|', filename) from ZnPrinting where recordid = 102"), "Completed|keep.pdf");
  EXPECT_EQ(Scalar("select concat(status, '|', filename) from ZnPrinting where recordid = 103"),
            "Completed|inv.pdf");
  EXPECT_NE(test::PdfText(start + "PDF/inv.pdf").find("Acme"), std::string::npos);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(pd->ErrMsg, "");
}

// The bulk pass prints every row of the claimed row's key: each of them passes the claimed
// row's folder check, in the plain queue and in the bulkprint script mode, and nothing is
// written or created outside the allowed folders.
TEST_P(PrintQueue, EveryRowOfTheKeyPassesTheFolderCheck) {
  if (!Ready()) return;
  Report("inv");
  // The process id and the engine name keep parallel runs from meeting in the same folder, which
  // lies beside the test's own.
  const std::string outside = start + "../rows-outside-" + std::to_string(::getpid()) + "-" + GetParam();
  for (const bool script : {false, true}) {
    SCOPED_TRACE(script ? "bulkprint script" : "queue");
    fs::remove_all(outside);
    // The second round needs its own waiting rows, as those of the first round have already been
    // given a final status.
    Exec("delete from ZnPrinting");
    // This row and the next share record, print form and file name and differ only in the folder.
    // The first is acceptable by itself, so a check of that one alone would let the second
    // through.
    QueueRecord(101, "inv.pdf", "", "same.pdf", "f");
    QueueRecord(101, "inv.pdf", outside + "/made/by/row", "same.pdf", "f");
    pd = std::make_unique<TPrintDocs>();
    pd->Qrv = &qrv();
    pd->parser = eval.get();
    pd->WordApp = wordApp;
    pd->ForZnScript = script;
    EXPECT_TRUE(pd->BulkPrint());
    EXPECT_NE(pd->ErrMsg.find("Error-"), std::string::npos) << pd->ErrMsg;
    EXPECT_NE(s_->ErrorLog().find("/made/by/row is outside the start folder and the folders of printfolders"),
              std::string::npos);
    pd.reset();
    // Looks at the topmost folder, so even an empty directory created on the way to the row's path
    // counts as a failure.
    EXPECT_FALSE(fs::exists(outside));
  }
}

TEST_P(PrintQueue, TwoPassesAtOnceMakeEachFileOnce) {
  if (!Ready()) return;
  for (int id = 1; id <= 20; ++id) {
    Exec("insert into sinvh (sinvhid, invno, custname, amount) values (" + std::to_string(200 + id) + ", 'N" +
         std::to_string(id) + "', 'Acme', 1)");
    QueueRecord(200 + id, "invform", "", "n" + std::to_string(id), "a");
  }
  // The second pass needs its own session, evaluator and dispatcher, so that the two passes share
  // nothing but the database and the output folder.
  auto s2 = test::OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
  s2->gf().IsService = true;
  // The same start folder makes both passes aim at the same files, so a row taken twice would
  // collide.
  s2->gf().StartPath = start;
  TDBEvalProvider ep2(s2->dbm.get());
  TFennicEVAL eval2(&ep2, s2->dbm.get());
  auto pd2 = std::make_unique<TPrintDocs>();
  pd2->Qrv = s2->qrv.get();
  pd2->parser = &eval2;
  pd2->WordApp = wordApp;
  // The thread uses locals of this test by reference and must therefore be joined before they go
  // out of scope.
  std::thread second([&] { pd2->BulkPrint(); });
  EXPECT_TRUE(pd->BulkPrint());
  // The trace of the second session may be read only after the join; before it, the thread could
  // still be appending lines.
  second.join();
  pd.reset();
  pd2.reset();
  const auto made = [](const std::vector<std::string>& trace) {
    return static_cast<int>(std::count(trace.begin(), trace.end(), "Status updated as Completed"));
  };
  // The sum over both traces is what shows that no row was printed twice. The table cannot show
  // this, since completing a row a second time leaves the same status.
  EXPECT_EQ(made(s_->trace) + made(s2->trace), 20);
  EXPECT_EQ(Scalar("select count(*) from ZnPrinting where status = 'Completed'"), "20");
  for (int id = 1; id <= 20; ++id)
    EXPECT_EQ(Pages(start + "PrintJobs/n" + std::to_string(id) + ".docx"), "Invoice N" + std::to_string(id) + " for Acme");
}

TEST_P(PrintQueue, RowsWithoutAFileNameFailOnceAndAreNotTakenAgain) {
  if (!Ready()) return;
  // The file name is empty here and null in the next row; both must give the same error.
  QueueRecord(101, "invform", "", "", "a");
  Exec("insert into ZnPrinting (transid, recordid, printfilename, filepath, filename, status, source) values "
       "('sinv', 102, 'invform', '', null, 'inqueue', 'a')");
  EXPECT_TRUE(pd->BulkPrint());
  EXPECT_EQ(Status("recordid = 101"), "Error-No file name to print to");
  EXPECT_EQ(Status("recordid = 102"), "Error-No file name to print to");
  // Failed rows get an end time as well, just as completed ones do.
  EXPECT_EQ(Scalar("select count(*) from ZnPrinting where enddatetime is not null"), "2");
  // This is the name that would arise from adding the extension to an empty file name.
  EXPECT_FALSE(fs::exists(start + "PrintJobs/.docx"));
  // Clearing the trace leaves only the second pass to count. Zero claim lines and zero status
  // lines mean that the failed rows were not touched.
  s_->trace.clear();
  EXPECT_TRUE(pd->BulkPrint());
  EXPECT_EQ(std::count(s_->trace.begin(), s_->trace.end(), "Update Znprinting table") +
                std::count_if(s_->trace.begin(), s_->trace.end(),
                              [](const std::string& l) { return l.rfind("Status updated as", 0) == 0; }),
            0);
}

// A row whose form does not load (its stored definition damaged) fails alone, at its failed
// status with its message: the sound row after it prints, the pass returns, and the next pass
// does not meet the bad row again.
TEST_P(PrintQueue, ARowWhoseFormDoesNotLoadFailsAloneAndThePassGoesOn) {
  if (!Ready()) return;
  Exec("insert into tstructs values ('sbad', 'Damaged', " + Bytes("\x01\x02 not a stored definition") + ", 1)");
  // The damaged row is queued ahead of the sound one, so a pass that stopped at the failure would
  // leave record 101 waiting.
  Exec("insert into ZnPrinting (transid, recordid, printfilename, filepath, filename, status, source) values "
       "('sbad', 7, 'invform', '', 'bad7', 'inqueue', 'a')");
  QueueRecord(101, "invform", "", "inv101", "a");
  EXPECT_TRUE(pd->BulkPrint());
  pd.reset();
  EXPECT_EQ(Status("recordid = 101"), "Completed");
  EXPECT_EQ(Pages(start + "PrintJobs/inv101.docx"), "Invoice INV1 for Acme");
  const std::string status = Status("recordid = 7");
  EXPECT_EQ(status.rfind("Error-", 0), 0u) << status;
  // "Error-" alone has 6 characters, so a longer status proves that a reason follows it.
  EXPECT_GT(status.size(), 6u) << "no message";
  EXPECT_EQ(Scalar("select count(*) from ZnPrinting where enddatetime is not null and recordid = 7"), "1");
  EXPECT_EQ(events, (std::vector<std::string>{"7:" + status}));
  pd = std::make_unique<TPrintDocs>();
  pd->Qrv = &qrv();
  pd->parser = eval.get();
  pd->WordApp = wordApp;
  s_->trace.clear();
  EXPECT_TRUE(pd->BulkPrint());
  // Checks the trace as well as the status: a second attempt would fail with the same message and
  // leave the row looking unchanged.
  EXPECT_FALSE(Traced("Loading data. Recordid : 7"));
  EXPECT_EQ(Status("recordid = 7"), status);
}

// A row whose print form is not there, or whose template is no Word document, fails saying
// which; the rows after it print.
TEST_P(PrintQueue, ARowWithoutItsFormOrWithADamagedTemplateSaysWhich) {
  if (!Ready()) return;
  Exec("insert into prints values ('badform', " + Bytes("plain text, no archive") + ", 1)");
  Exec("insert into printprops values ('badform', 'badform', '<root name=\"badform\" doctype=\"M\" "
       "filename=\"bad.docx\"><props>autogrow=false,</props></root>', 1)");
  fs::create_directories(start + "Docs");
  // The same unusable content is put in the Docs folder under the template's file name, which is
  // the path the logged error reports.
  std::ofstream(start + "Docs/bad.docx") << "plain text, no archive";
  QueueRecord(101, "noform", "", "none101", "a");
  QueueRecord(102, "badform", "", "bad102", "a");
  QueueRecord(103, "invform", "", "inv103", "a");
  EXPECT_TRUE(pd->BulkPrint());
  pd.reset();
  // The status keeps the first 24 characters of the reason; the error log has it whole.
  EXPECT_EQ(Status("recordid = 101"), "Error-Print Document Not Found");
  EXPECT_EQ(Status("recordid = 102"), "Error-Not a Word document: the");
  EXPECT_NE(s_->ErrorLog().find("Not a Word document: the file " + start + "Docs/bad.docx cannot be opened"),
            std::string::npos)
      << s_->ErrorLog();
  EXPECT_EQ(Status("recordid = 103"), "Completed");
}

TEST_P(PrintQueue, NamesAndFoldersFromARowStayInsideTheirFolders) {
  if (!Ready()) return;
  const std::string outside = start + "../outside-" + std::to_string(::getpid()) + "-" + GetParam();
  fs::remove_all(outside);
  // A file left behind by an earlier run would make the checks for absent files below fail.
  for (const char* f : {"../name.docx", "../../name.docx", "../up.pdf", "../J1.docx"}) fs::remove(start + f);
  // A folder of the start folder that is a link out of it: the row's folder is never made there.
  const std::string linked = outside + "-linked";
  fs::remove_all(linked);
  fs::create_directories(linked);
  fs::create_directory_symlink(linked, start + "linkout");
  View("v", {"select 'a' as source, invno, 'x' as stat from sinvh where sinvhid = 101"});
  Job("daily", "v", "jobform");
  struct Case {
    std::string what, filepath, filename, source, jobid, status;
  };
  // The expected texts are reasons cut to 24 characters. "../up.pdf is not a file name" loses its
  // last word but keeps the blank before it. The folder messages begin with the path, so only the
  // start of the path is left.
  const std::vector<Case> cases = {
      {"a record's file name", "", "../../name", "a", "", "Error-../../name is not a file"},
      {"a report's file name", "", "../up.pdf", "f", "", "Error-../up.pdf is not a file "},
      {"a job's id", "", "", "", "../J1", "Error-../J1 is not a file name"},
      {"a folder outside", outside, "ok1", "a", "", "Error-" + outside.substr(0, 24)},
      {"a folder through a link out", start + "linkout/sub", "ok4", "a", "",
       "Error-" + (start + "linkout/sub").substr(0, 24)},
  };
  // Record ids are handed out in case order, skipping the job case, and the loop after the run
  // counts the same way to find each row. The linked-folder case gets 104, which has no invoice,
  // and its status still names the folder.
  int rec = 101;
  for (const Case& c : cases) {
    if (c.jobid.empty()) {
      QueueRecord(rec++, c.source == "f" ? "inv.pdf" : "invform", c.filepath, c.filename, c.source);
    } else {
      QueueJob("daily", c.jobid, "");
    }
  }
  Report("inv");
  EXPECT_TRUE(pd->BulkPrint());
  rec = 101;
  for (const Case& c : cases) {
    const std::string where = c.jobid.empty() ? "recordid = " + std::to_string(rec++) : "jobid = '" + c.jobid + "'";
    EXPECT_EQ(Status(where), c.status) << c.what;
  }
  pd.reset();
  EXPECT_FALSE(fs::exists(start + "../name.docx"));
  EXPECT_FALSE(fs::exists(start + "../../name.docx"));
  EXPECT_FALSE(fs::exists(start + "PDF/../up.pdf"));
  EXPECT_FALSE(fs::exists(start + "../J1.docx"));
  // The folder was removed at the start, so its presence now would mean that the pass created it
  // for a refused row.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_NE(s_->ErrorLog().find(outside + " is outside the start folder"), std::string::npos);
  // Checked at the target of the link, because a directory made through the link would appear
  // there.
  EXPECT_FALSE(fs::exists(linked + "/sub"));
  EXPECT_NE(s_->ErrorLog().find(start + "linkout/sub is outside the start folder"), std::string::npos);
  fs::remove_all(linked);

  // A folder the local properties allow.
  const auto printTo = [&](const std::string& listed, const std::string& name) {
    // Each call replaces the whole list of allowed folders, and LocalProps is then taken from the
    // newly loaded document.
    s_->gf().ZnProps.LoadXml("<root><printfolders>" + listed + "</printfolders></root>");
    s_->gf().LocalProps = s_->gf().ZnProps.Root();
    QueueRecord(101, "invform", outside + "/sub", name, "a");
    // A new dispatcher per call starts with no state from the pass before, and resetting it below
    // ends the document before its pages are read.
    pd = std::make_unique<TPrintDocs>();
    pd->Qrv = &qrv();
    pd->parser = eval.get();
    pd->WordApp = wordApp;
    EXPECT_TRUE(pd->BulkPrint());
    pd.reset();
    // Looks the row up by file name because several rows of this test have the record id 101.
    EXPECT_EQ(Status("filename = '" + name + "'"), "Completed");
  };
  // The list is separated by semicolons. Its first folder does not exist and must not hide the
  // second, and a subfolder of a listed folder is accepted and created.
  printTo("/nonexistent-x;" + outside, "ok2");
  EXPECT_EQ(Pages(outside + "/sub/ok2.docx"), "Invoice INV1 for Acme");

  // A "\\" of the listed folder reads as "/", as in the import's folder list.
  std::string backslashed = outside;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  printTo(backslashed, "ok3");
  EXPECT_TRUE(fs::exists(outside + "/sub/ok3.docx"));
  fs::remove_all(outside);
}

// A stored form definition of 1.5 MB whose length says 1.5 GiB is refused before it is
// inflated: loading it raises an error a caller catches, naming the form and the limit, and the
// queue's row never prints; nothing runs out of memory.
TEST_P(PrintQueue, AFormDefinitionPastItsLimitFailsAsAnError) {
  if (!Ready()) return;
  Exec("delete from tstructs where name = 'sinv'");
  // The four leading bytes give the length in little-endian order: 0x60000000 is 1610612736, the
  // same as 3 shifted left by 29. The explicit length of 4 is needed because the literal begins
  // with zero bytes and would otherwise be read as empty.
  Exec("insert into tstructs values ('sinv', 'Invoice', " +
       Bytes(std::string("\x00\x00\x00\x60", 4) + test::DeflatedZeros(3ull << 29)) + ", 1)");
  try {
    pd->GetDbObj("sinv");
    ADD_FAILURE() << "no error";
  } catch (const ECompressError& e) {
    EXPECT_STREQ(e.what(), "The definition 'sinv' of tstructs cannot be read: The compressed data says it holds "
                           "1610612736 bytes, more than the limit of 67108864 bytes");
  }
  QueueRecord(101, "invform", "", "inv101", "a");
  // The pass may either return or raise an ordinary exception. The handler for bad_alloc has to
  // come first, as std::exception is its base class and would take it too.
  std::string outcome = "returned";
  try {
    pd->BulkPrint();
  } catch (const std::bad_alloc&) {
    outcome = "out of memory";
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  EXPECT_NE(outcome, "out of memory");
  EXPECT_NE(Status("recordid = 101"), "Completed") << outcome;
  EXPECT_FALSE(fs::exists(start + "PrintJobs/inv101.docx"));
}

TEST_P(PrintQueue, TheActionRunsTheQueueThroughTheRegisteredDispatcher) {
  if (!Ready()) return;
  RegisterPrintDocs();
  View("v", {"select 'a' as source, invno, custname as stat from sinvh where custname = :cust order by invno"});
  Job("daily", "v", "jobform");
  // The doubled apostrophe is for the SQL literal in QueueJob; the stored parameter is
  // cust=O'Brien.
  QueueJob("daily", "S1", "cust=O''Brien");
  QueueJob("daily", "S2", "cust=nobody");
  TDoCoreAction act(&qrv());
  act.ForZnService = true;
  act.jobid = "S1";
  // The return value is empty after a success and also after the failure further down, so the
  // outcome has to be read from errmsg.
  EXPECT_EQ(act.BulkPrinting(), "");
  EXPECT_EQ(act.errmsg, "");
  EXPECT_EQ(Status("jobid = 'S1'"), "Completed");
  EXPECT_EQ(Status("jobid = 'S2'"), "inqueue");
  EXPECT_EQ(Pages(start + "PrintJobs/S1.docx"), "Job INV2 O'Brien");  // the dispatcher was freed
  act.jobid = "S2";
  EXPECT_EQ(act.BulkPrinting(), "");
  EXPECT_EQ(act.errmsg, "Error-No Records Found");
  EXPECT_EQ(Status("jobid = 'S2'"), "Error-No Records Found");
  // The factory is registered globally, so an empty one is put back to keep later tests from
  // getting this dispatcher.
  RegisterPrintFactory({});
}

QRV_ON_EVERY_ENGINE(PrintQueue);

}  // namespace
}  // namespace qrv
