// Print definitions on real PostgreSQL and MariaDB: definitions from ZnPrintDef rows and from
// script variables, records picked by a filter, by SQL rows or by a report view's rows, printed
// by the report designer into PDF files read back with pdftotext; the run log tables.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uPaths.h"
#include "print/PdfTestUtil.h"
#include "print/ReportTemplateFixture.h"
#include "print/uPrintDocs.h"
#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Makes an SQL literal, with the outer quotes included and inner ones doubled: it's becomes
// 'it''s'. Callers must not add quotes of their own.
std::string Q(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Holds the form, records, templates and evaluator that the definitions print from. Definitions
// come from AddDef rows or from Var, Run executes one, and the PDF and the log tables show what
// happened.
class ZnPrintTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    s_->gf().IsService = true;
    Exec("create table tstructs (name varchar(30), caption varchar(50), props " + Blob() +
         ", blobno numeric(3), workflow varchar(5), username varchar(30), createdon varchar(40), "
         "createdby varchar(30), updatedon varchar(40), updatedby varchar(30), importedon varchar(40), "
         "importedby varchar(30))");
    Exec("create table sinvh (sinvhid numeric(16), custid numeric(10), outname varchar(40), createdon " +
         Timestamp() + " null, createdby varchar(30), modifiedon " + Timestamp() +
         " null, username varchar(30), siteno numeric(5), cancel varchar(1), cancelremarks varchar(100), "
         "mapname varchar(40), sourceid numeric(16))");
    // The names abc and ABC differ only in case, which shows whether a filter keeps its case.
    // Records 1 and 3 belong to customer 1, and record 2 to customer 2.
    Exec("insert into sinvh (sinvhid, custid, outname, createdby, sourceid, cancel) values "
         "(1, 1, 'abc', 'bob', 0, 'F'), (2, 2, 'ABC', 'bob', 0, 'F'), (3, 1, 'third', 'bob', 0, 'F')");
    Exec("create table zantorreports (caption varchar(50), design " + Blob() + ", blobno numeric(3))");
    Exec("create table znfastlink (transid varchar(5), caption varchar(50), output varchar(50), efont varchar(1), "
         "hasserverimage varchar(5))");
    Exec("create table zorders (custid numeric(10), item varchar(30))");
    // The item tells which customer was printed: apples in a PDF means record 1 or 3, plums means
    // record 2.
    Exec("insert into zorders values (1, 'apples'), (2, 'plums')");
    Exec("create table iviews (name varchar(50), caption varchar(250), props " + Memo() + ", blobno numeric(3))");
    AddTemplate("inv", test::InvoiceTemplate("Title inv"));
    // This template is found like any other but reads a table that does not exist, so it fails
    // while printing and not while being looked up.
    AddTemplate("bad", test::InvoiceTemplate("Bad", "missing_table"));
    XmlDoc form;
    form.LoadXml(test::kInvoiceForm);
    qrv().SetStructure("tstructs", "sinv", "Invoice", form, false);
    start = s_->folder.Path();
    evalProvider = std::make_unique<TDBEvalProvider>(s_->dbm.get());
    eval = std::make_unique<TFennicEVAL>(evalProvider.get(), s_->dbm.get());
  }
  // A template needs both rows: the compressed design, and the link that ties it to the form sinv
  // and sets its output type, here pdf. The caption is put into the SQL as it is, so it must not
  // hold a quote.
  void AddTemplate(const std::string& caption, const std::string& xml) const {
    Exec("insert into zantorreports values ('" + caption + "', " + Bytes(test::CompressBlob(xml)) + ", 1)");
    Exec("insert into znfastlink values ('sinv', '" + caption + "', 'pdf', '', 'f')");
  }
  // Not part of SetUp, because a run must also work when this table does not exist. Call it before
  // AddDef.
  void CreateDefTable() const {
    Exec("create table ZnPrintDef (ZnPrintDefName varchar(100), ZnPrintWhat varchar(30), ZnPrintTransid varchar(10), "
         "ZnPrintFilterString varchar(200), ZnPrintFormNames varchar(200), ZnPrintIVIewName varchar(50), "
         "ZnPrintParams varchar(200), SQL_editor_ZnPrintSQLText " + Memo() + ", ZnPrintSaveTo varchar(500))");
  }
  // The insert names no columns, so its values must follow the column order of CreateDefTable. The
  // parameters here stand in another order: view and params come last in the call, but before sql
  // and saveto in the row.
  void AddDef(const std::string& name, const std::string& what, const std::string& transid, const std::string& filter,
              const std::string& forms, const std::string& sql, const std::string& saveto,
              const std::string& params = "", const std::string& view = "") const {
    Exec("insert into ZnPrintDef values (" + Q(name) + ", " + Q(what) + ", " + Q(transid) + ", " + Q(filter) + ", " +
         Q(forms) + ", " + Q(view) + ", " + Q(params) + ", " + Q(sql) + ", " + Q(saveto) + ")");
  }
  // The variable stays in eval for the rest of the test, so it also overrides the definitions of
  // later runs until it is set again.
  void Var(const std::string& name, const std::string& value) { eval->RegisterVar(name, 'c', value); }
  // One dispatcher per call, as the action engine makes it.
  std::string Run(const std::string& def) {
    // The print object is new for each call, but the evaluator is shared, so script variables
    // carry over from one run to the next.
    TPrintDocs pd;
    pd.Qrv = &qrv();
    pd.parser = eval.get();
    pd.ActionName = "printact";
    return pd.ZnPrint(def);
  }
  // Returns the message of the raised error. A run that succeeds gives "no error", so a comparison
  // with an expected message fails with a readable text.
  std::string Fails(const std::string& def) {
    try {
      Run(def);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
  // A missing file gives false without starting the PDF reader. A false result alone therefore
  // does not prove that the file was printed; pair it with a check that is expected to be true.
  bool Shows(const std::string& file, const std::string& text) const {
    return fs::exists(file) && test::PdfText(file).find(text) != std::string::npos;
  }
  // The run log: lines tried / printed / status of each run, in order.
  std::string RunLog() const {
    // Each run is shown as tried/printed/status and runs are parted by a bar, for example
    // 1/1/Success|3/2/Fail. Sorting by id is what puts them in run order.
    return Scalar("select " + Agg(Join("/", {"totallines", "succlines", "status"}), "|", "id") + " from ZnPrintDetails");
  }

  std::string start;
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> eval;
};

TEST_P(ZnPrintTest, ScriptVariablesAloneRunAndTheFilterKeepsItsCase) {
  if (!Ready()) return;
  // No ZnPrintDef table at all: the script's variables are the whole definition.
  Var("ZnPrintWhat", "Form Data");
  // Stored as sinv; the kind above is in mixed case too, and both must still be recognised.
  Var("ZnPrintTransid", "SINV");
  // MariaDB compares text without regard to case unless told.
  const std::string filter = Pg() ? "outname = 'ABC'" : "binary outname = 'ABC'";
  Var("ZnPrintFilterString", filter);
  Var("ZnPrintFormNames", "inv");
  Var("ZnPrintSaveTo", start + "out/one.pdf");
  EXPECT_EQ(Run(""), start + "out/one.pdf");
  EXPECT_TRUE(Shows(start + "out/one.pdf", "plums"));  // record 2, customer 2
  EXPECT_FALSE(Shows(start + "out/one.pdf", "apples"));
  EXPECT_EQ(RunLog(), "1/1/Success");
  // No definition name: the empty text is stored as null, which the join leaves out.
  EXPECT_EQ(Scalar("select " + Join("|", {"znprintdefname", "act_script_name", "znprintfilterstring",
                                          "znprintformnames"}) + " from ZnPrintDetails"),
            "printact|" + filter + "|inv");
  // The exceptions table exists even after a run without errors, and is empty.
  EXPECT_EQ(Scalar("select count(*) from ZnPrintExceptionDetails"), "0");
}

TEST_P(ZnPrintTest, AFilterMatchingNothingGivesRecordIdZero) {
  if (!Ready()) return;
  TPrintDocs pd;
  pd.Qrv = &qrv();
  pd.parser = eval.get();
  // GetRecordIdForFilter is called without ZnPrint around it, so the dataset and the form's
  // database object it works with are set by hand.
  pd.sxds = s_->dbm->GetXDS();
  pd.Dbobj = pd.GetDbObj("sinv");
  EXPECT_EQ(pd.GetRecordIdForFilter("outname = 'zzz'"), 0);
  // An empty filter picks no record, rather than the first one.
  EXPECT_EQ(pd.GetRecordIdForFilter(""), 0);
  Var("who", "third");
  // The filter may name script variables: :who is bound to third, the name of record 3.
  EXPECT_EQ(pd.GetRecordIdForFilter("outname = :who"), 3);
}

TEST_P(ZnPrintTest, AScriptVariableOverridesTheDefinitionRow) {
  if (!Ready()) return;
  CreateDefTable();
  // The name is stored in mixed case and asked for below as monthend and MONTHEND, so the lookup
  // must ignore case.
  AddDef("MonthEnd", "form data", "sinv", "sinvhid = 1", "bad", "", start + "def/row.pdf");
  // The row alone: its template fails, and the failure is the run's.
  EXPECT_NE(Fails("monthend").find("Error in ZnPrint-"), std::string::npos);
  // The failure is logged with its line, record and form. No where clause is needed, as one row is
  // all there is.
  EXPECT_EQ(Scalar("select concat(Lineno, '|', Recordid, '|', FormNames) from ZnPrintExceptionDetails"), "1|1|bad");
  // Replaces just the form name; the filter and the output still come from the row, which is why
  // the same definition now succeeds.
  Var("ZnPrintFormNames", "inv");
  EXPECT_EQ(Run("MONTHEND"), start + "def/row.pdf");
  EXPECT_TRUE(Shows(start + "def/row.pdf", "apples"));
  EXPECT_EQ(Fails("nosuch"), "Error in ZnPrint-Specified ZnPrintDefName nosuch is not found");
  // The error log names the place in the code before the message, unlike the raised text checked
  // above.
  EXPECT_NE(s_->ErrorLog().find("\\uPrintDocs\\ZnPrint - Specified ZnPrintDefName nosuch is not found"),
            std::string::npos);
}

TEST_P(ZnPrintTest, KindsThatPrintNothingOrEndTheRun) {
  if (!Ready()) return;
  CreateDefTable();
  struct Case {
    const char* what;
    const char* sql;
    const char* view;
    const char* outcome;  // the result, or the raised message
  } const cases[] = {
      {"something else", "", "", ""},
      {"", "", "", "Error in ZnPrint-ZnPrintWhat is not found in definition"},
      {"form data from sql", "  ", "", "Error in ZnPrint-ZnPrintSQLText is empty."},
      {"form data from sql", "select 'sinv' as znprinttransid, sinvhid as recordid from sinvh where sinvhid = 99", "",
       "Error in ZnPrint-No data found in sql resultset"},
      {"Form Data From IView", "", "nosuch", "Error in ZnPrint-Invalid iview name nosuch"},
      {"form data from iview", "", "", ""},  // no view named: nothing is printed
  };
  int n = 0;
  for (const Case& c : cases) {
    // The names run from d1 to d6, and each case has its own definition row.
    const std::string name = "d" + std::to_string(++n);
    AddDef(name, c.what, "", "", "inv", c.sql, "", "", c.view);
    std::string outcome;
    try {
      outcome = Run(name);
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.outcome) << c.what;
  }
  // Failed runs leave a log row too, so six runs give six statuses. The status holds the bare
  // message, without the "Error in ZnPrint-" that the raised error has in front.
  EXPECT_EQ(Scalar("select " + Agg("status", "|", "id") + " from ZnPrintDetails"),
            "Success|ZnPrintWhat is not found in definition|ZnPrintSQLText is empty.|No data found in sql resultset|"
            "Invalid iview name nosuch|Success");
}

TEST_P(ZnPrintTest, ThreeSqlRowsTheSecondFailing) {
  if (!Ready()) return;
  CreateDefTable();
  // Each row names its own templates and output; row 2's template reads a missing table.
  AddDef("rows", "form data from sql", "", "", "",
         "select 'sinv' as znprinttransid, sinvhid as recordid, case when sinvhid = 2 then 'bad' else 'inv' end "
         "as znprintformnames, concat(" + Q(start + "rows/r") + ", sinvhid, '.pdf') as znprintsaveto from sinvh "
         "order by sinvhid",
         "");
  // The error of row 2 is raised only after row 3 has been printed, as the files checked below
  // show.
  const std::string message = Fails("rows");
  EXPECT_EQ(message.rfind("Error in ZnPrint-", 0), 0u) << message;
  EXPECT_NE(message.find("missing_table"), std::string::npos) << message;
  EXPECT_TRUE(Shows(start + "rows/r1.pdf", "apples"));
  EXPECT_FALSE(fs::exists(start + "rows/r2.pdf"));
  EXPECT_TRUE(Shows(start + "rows/r3.pdf", "apples"));
  EXPECT_EQ(Scalar("select concat(count(*), '|', max(Lineno), '|', max(Recordid), '|', max(Transid), '|', "
                   "max(FormNames), '|', max(FileName)) from ZnPrintExceptionDetails"),
            "1|2|2|sinv|bad|" + start + "rows/r2.pdf");
  // Three lines were tried and two printed.
  EXPECT_EQ(Scalar("select concat(totallines, '/', succlines) from ZnPrintDetails"), "3/2");
  // The prefix "Error in ZnPrint-" is 17 characters long; what follows it must be the stored
  // status.
  EXPECT_EQ(Scalar("select status from ZnPrintDetails"), message.substr(17));
  // The values of the last line in hand stay in the run's row.
  EXPECT_EQ(Scalar("select znprintsaveto from ZnPrintDetails"), start + "rows/r3.pdf");
}

TEST_P(ZnPrintTest, ParametersAreRegisteredWithTheirTypesAndBound) {
  if (!Ready()) return;
  CreateDefTable();
  // The SQL uses the parameters themselves: qty is 5, so :qty - 3 is 2, and note is ABC. Only
  // record 2 fits both, which prints plums. A parameter without a type in brackets, such as note,
  // becomes text.
  AddDef("params", "form data from sql", "", "", "inv",
         "select 'sinv' as znprinttransid, sinvhid as recordid from sinvh where sinvhid = :qty - 3 and outname = :note",
         start + "p/out.pdf", "from(d)=01/04/2023~qty(n)=5~note=ABC");
  EXPECT_EQ(Run("params"), start + "p/out.pdf");
  EXPECT_TRUE(Shows(start + "p/out.pdf", "plums"));
  struct Want {
    const char* name;
    const char* value;
    const char* type;
  } const wants[] = {{"from", "01/04/2023", "d"}, {"qty", "5", "n"}, {"note", "ABC", "c"}};
  // The parameters were registered in the script's evaluator and are still there after the run.
  for (const Want& w : wants) {
    EXPECT_EQ(eval->GetVarValue(w.name), w.value) << w.name;
    EXPECT_EQ(eval->LastVarType, w.type) << w.name;
  }
}

TEST_P(ZnPrintTest, AReportViewsRowsPickTheRecordsAndAScriptNamesTheView) {
  if (!Ready()) return;
  // The view returns records 1 and 3, the two of customer 1. Its columns znprinttransid and
  // recordid tell the run what to print.
  Exec("insert into iviews (name, caption, props, blobno) values ('byview', 'By view', " +
       Q("<root><byview cat=\"iview\"><a0>byview</a0><a2>By view</a2></byview><q1 cat=\"sql\"><a1>q1</a1>"
         "<a2>select 'sinv' as znprinttransid, sinvhid as recordid, concat('v', sinvhid) as outlabel from sinvh "
         "where custid = 1 order by sinvhid</a2><a4>ReportSQL</a4></q1></root>") +
       ", 1)");
  Var("ZnPrintWhat", "form data from iview");
  Var("ZnPrintVIewName", "ByView");  // the synonym a script may use
  Var("ZnPrintFormNames", "inv");
  Var("ZnPrintSaveTo", start + "v/out.pdf");
  // Each record's output: a script value overrides the row's, so all go to one name.
  EXPECT_EQ(Run(""), start + "v/out.pdf," + start + "v/out.pdf");
  EXPECT_TRUE(Shows(start + "v/out.pdf", "apples"));
  EXPECT_EQ(RunLog(), "2/2/Success");
}

TEST_P(ZnPrintTest, TheLogTablesAreMadeOnceAndABrokenLogNeverStopsTheRun) {
  if (!Ready()) return;
  Var("ZnPrintWhat", "none of the four");
  EXPECT_EQ(Run(""), "");
  EXPECT_EQ(Run(""), "");
  // The second run finds the tables of the first and adds its row to them. Nothing was tried, so
  // both counts are 0.
  EXPECT_EQ(RunLog(), "0/0/Success|0/0/Success");
  EXPECT_EQ(s_->TraceCount(" Error in checkForZnPrintTables"), 0);

  Exec("drop table ZnPrintDetails");
  Exec("drop table ZnPrintExceptionDetails");
  // The check looks only for the table's name, so it leaves this one alone, and the later insert
  // and update fail.
  Exec("create table ZnPrintDetails (other varchar(5))");  // found, but no column fits
  Exec("create table ZnPrintExceptionDetails (other varchar(5))");
  Var("ZnPrintWhat", "form data");
  Var("ZnPrintTransid", "sinv");
  Var("ZnPrintFilterString", "sinvhid = 3");
  Var("ZnPrintFormNames", "inv");
  Var("ZnPrintSaveTo", start + "b/out.pdf");
  EXPECT_EQ(Run(""), start + "b/out.pdf");
  EXPECT_TRUE(Shows(start + "b/out.pdf", "apples"));
  // The counts cover just the one run made with the broken tables, so each failed log step is
  // traced exactly once.
  for (const char* traced : {"Error in updating printdetails: ", "Error in updating status: "})
    EXPECT_EQ(s_->TraceCount(traced), 1) << traced;
  Var("ZnPrintFormNames", "bad");
  // Storing the exception fails as well, but that is only traced; the caller still gets the
  // print's own error.
  EXPECT_EQ(Fails("").rfind("Error in ZnPrint-", 0), 0u);
  EXPECT_EQ(s_->TraceCount("Error in storing print details: "), 1);
}

// Every kind's save-to is held to the print places (the start folder and printfolders): a
// folder outside them, reached through ".." or through a link out of the start folder, or a
// link on the way inside it, is refused before anything is made; an unknown report makes no
// folder; a link or FIFO planted at a docx or xlsx output's name is refused and stays, and the
// file it names is never removed or written.
TEST_P(ZnPrintTest, EveryKindsSaveToIsHeldToThePrintPlaces) {
  if (!Ready()) return;
  // Added by hand because AddTemplate fixes the output type to pdf, and these two must produce
  // docx and xlsx.
  Exec("insert into zantorreports values ('invd', " + Bytes(test::CompressBlob(test::InvoiceTemplate("Title d"))) +
       ", 1)");
  Exec("insert into znfastlink values ('sinv', 'invd', 'docx', '', 'f')");
  Exec("insert into zantorreports values ('invx', " + Bytes(test::CompressBlob(test::InvoiceTemplate("Title x"))) +
       ", 1)");
  Exec("insert into znfastlink values ('sinv', 'invx', 'xlsx', '', 'f')");
  // One view serves two kinds: its columns pick the record for "form data from iview", and its
  // visible column gives "iview" something to write as HTML.
  Exec("insert into iviews (name, caption, props, blobno) values ('oneview', 'One', " +
       Q("<root><oneview cat=\"iview\"><a0>oneview</a0><a2>One</a2><a51>-1</a51><a32>1</a32></oneview>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>select 'sinv' as znprinttransid, sinvhid as recordid from sinvh where "
         "sinvhid = 1</a2><a4>ReportSQL</a4></q1><recordid cat=\"querycol\"><a1>q1</a1><a2>recordid</a2>"
         "<a3>Record</a3><a4>n</a4><a17>60</a17><a5>0</a5></recordid></root>") +
       ", 1)");
  const test::TempFolder outside;
  const std::string out = outside.Path();
  // Marker files: their content and the folder's list of names are compared at the end to show
  // that nothing out there was changed or added.
  WriteStringToFile(out + "aim.docx", "OUTSIDE");
  WriteStringToFile(out + "aim.xlsx", "OUTSIDE");
  fs::create_directories(start + "real");
  fs::create_symlink(out, start + "away");               // a link out of the start folder
  fs::create_symlink(start + "real", start + "inlink");  // a link to a folder inside it
  fs::create_directories(start + "planted");
  WriteStringToFile(start + "planted/inner.docx", "INSIDE");
  fs::create_symlink(start + "planted/inner.docx", start + "planted/r.docx");
  // Opening a FIFO for writing waits for a reader, and there is none here, so the run has to
  // refuse it by its type before opening it.
  ASSERT_EQ(::mkfifo((start + "planted/r.xlsx").c_str(), 0600), 0);
  // The start path ends in a slash, so parent_path only removes that slash and filename gives the
  // folder's own name. For /tmp/abc/ the result is /tmp/abc/../abc-escape/, a folder beside the
  // start folder.
  const std::string escape = start + "../" + fs::path(start).parent_path().filename().string() + "-escape/";

  const std::string kinds[] = {"form data", "form data from sql", "form data from iview", "iview"};
  struct Case {
    std::string forms, saveTo, refusal;
    bool view;  // the view written as HTML takes no report: the case is one of its too
  } const cases[] = {
      {"inv", out + "made/r.pdf", "is outside the start folder and the folders of printfolders", true},
      {"inv", escape + "r.pdf", "is outside the start folder and the folders of printfolders", true},
      {"inv", start + "away/made/r.pdf", "is outside the start folder and the folders of printfolders", true},
      {"inv", start + "inlink/made/r.pdf", "is a symbolic link", true},
      {"nosuch", start + "unknown/r.pdf", "Printform Not Found.", false},
      {"invd", start + "planted/r.docx", "is a symbolic link", true},
      {"invx", start + "planted/r.xlsx", "is a FIFO", true},
  };
  for (const std::string& kind : kinds) {
    for (const Case& c : cases) {
      // The case with the unknown report is left out for the view, which uses no report. That
      // makes 7 cases for three kinds and 6 for the view, 27 runs in all.
      if (kind == "iview" && !c.view) continue;
      const std::string what = kind + " to " + c.saveTo;
      // Every variable is set on each pass, whichever kind reads it, because the evaluator keeps
      // the values of the pass before.
      Var("ZnPrintWhat", kind);
      Var("ZnPrintTransid", "sinv");
      Var("ZnPrintFilterString", "sinvhid = 1");
      Var("ZnPrintSQLText", "select 'sinv' as znprinttransid, sinvhid as recordid from sinvh where sinvhid = 1");
      Var("ZnPrintVIewName", "oneview");
      Var("ZnPrintIviewName", "oneview");  // the name the view written as HTML is read under
      Var("ZnPrintFormNames", c.forms);
      Var("ZnPrintSaveTo", c.saveTo);
      const std::string message = Fails("");
      EXPECT_EQ(message.rfind("Error in ZnPrint-", 0), 0u) << what << ": " << message;
      // The reason is checked too, so a run that fails for some other cause does not count as a
      // refusal.
      EXPECT_NE(message.find(c.refusal), std::string::npos) << what << ": " << message;
    }
  }
  EXPECT_FALSE(fs::exists(out + "made")) << "made outside";
  EXPECT_FALSE(fs::exists(escape)) << "made through ..";
  // Looks in the real folder behind the link, where a folder made through inlink would appear.
  EXPECT_FALSE(fs::exists(start + "real/made")) << "made through a link";
  EXPECT_FALSE(fs::exists(start + "unknown")) << "made for an unknown report";
  EXPECT_EQ(ReadFileToString(out + "aim.docx"), "OUTSIDE");
  EXPECT_EQ(ReadFileToString(start + "planted/inner.docx"), "INSIDE");
  // is_symlink looks at the link itself and not at its target, so this fails if the link was
  // replaced by an ordinary file.
  EXPECT_TRUE(fs::is_symlink(start + "planted/r.docx"));
  EXPECT_TRUE(fs::is_fifo(start + "planted/r.xlsx"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
  // The order of a directory listing is not specified, so the names are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"aim.docx", "aim.xlsx"}));
  std::error_code ignored;
  // The folder would lie beside the start folder, not in it, so it is removed here in case a
  // failed check left one. The error code keeps a cleanup problem from throwing.
  fs::remove_all(escape, ignored);
}

QRV_ON_EVERY_ENGINE(ZnPrintTest);

}  // namespace
}  // namespace qrv
