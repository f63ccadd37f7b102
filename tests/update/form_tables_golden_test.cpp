// The statements of the steps that read the stored forms and the user table (user fields,
// history tables, approval columns) per engine, as golden text.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;
using Lines = std::vector<std::string>;

// Runs single update steps against a capturing connection and compares the SQL they send with
// fixed text for each engine. A test opens a session for one database type, sets up answers and
// failures keyed by pieces of statement text, and hands the step names to SentBy, which builds the
// manager, runs it and filters the captured statements. The answers have to be in place before
// that call, because the steps read stored forms and column lists while they run. Nothing here
// reaches a database, so branches are chosen by the prepared answers alone.
std::unique_ptr<TupdateMgr> Manager(test::UpdateSession& u, const Lines& steps) {
  auto m = u.Manager("3.0", "3.0");
  test::KeepRows(*m, steps);
  return m;
}

// What the steps sent, table probes and definition reads left out.
Lines SentBy(test::UpdateSession& u, const Lines& steps, int* failures = nullptr) {
  auto m = Manager(u, steps);
  // Reads off whatever was sent while the manager was built, so the call after the run yields the
  // statements of the steps only.
  u.Sent();
  const int n = m->execUpdate();
  if (failures) *failures = n;
  Lines out;
  // Each rfind with position 0 is a starts-with test, and it is case-sensitive: a probe beginning
  // "Select * from " is dropped, while a step's own "select * from znusers" stays and has to
  // appear in the expected list.
  for (const auto& s : u.Sent())
    if (s.rfind("Select * from ", 0) != 0 && s.rfind("select name from tstructs", 0) != 0 &&
        s.rfind("select props from tstructs", 0) != 0)
      out.push_back(s);
  return out;
}

// One stored form: its name row and its definition.
void StoreForm(TCaptureCatalogue& c, const std::string& xml) {
  // The name comes back with a trailing blank, yet the expected statements say sordhistory and
  // sordh, so the blank must not reach a table name.
  c.Answer("select name from tstructs where blobno = 1", TCaptureCatalogue::Row({"name"}, {std::string("sord ")}));
  c.Answer("select props from tstructs", TCaptureCatalogue::Row({"props"}, {test::CompressBlob(xml)}, FieldKind::Blob));
}

// The header text is spliced into the form's own element after its a1, which is where tracking
// (a6) and schema (a24) are read. The single frame dc1 names sordh as its table and is no grid.
std::string Form(const std::string& header) {
  return "<root><sord cat=\"tstruct\"><a1>sord</a1>" + header +
         "</sord><dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>sordh</a5><a6>False</a6></dc1>"
         "<name cat=\"field\"><a1>name</a1><a2>Name</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6></name>"
         "</root>";
}

// Gives a result with column names and sizes but no rows, which is enough for steps that only ask
// which columns a table has and how wide they are. A caller can add rows afterwards.
TDbResult Columns(const std::vector<std::pair<std::string, int>>& columns) {
  TDbResult r;
  for (const auto& [name, size] : columns) r.columns.push_back({name, FieldKind::String, size});
  return r;
}

// The two reads come first, then the added columns, and the row updates last, since they fill
// fldtype, fldwidth and fldordno, which do not exist before the alters.
TEST(FormTablesGolden, UserFieldRowsAreDerivedBeforeTheListRuns) {
  // Widths come from znusers and numbers from the order of the name list: email is 100 wide and
  // gets 1, gone has no user column and uses up no number, and o'name matches O'NAME regardless of
  // case and gets 2, its quote doubled in the literal.
  const Lines updates = {
      "update zntempuserfields set fldtype = 'C', fldwidth=100, fldordno=1 where fldname = 'email'",
      "update zntempuserfields set fldtype = 'C', fldwidth=30, fldordno=2 where fldname = 'o''name'"};
  struct Case {
    const char* dbtype;
    bool present;
    Lines sent;
  } cases[] = {
      {"oracle", false,
       {"create table zntempuserfields (fldname varchar2(50),fldtype varchar2(1),fldwidth numeric(5,0),fldordno "
        "numeric(5,0))",
        "alter table znusers add workflow varchar2(1)", "update znusers set workflow = build",
        "alter table tstructs add workflow varchar2(1)"}},
      {"mysql", false,
       {"create table zntempuserfields (fldname varchar(50), fldtype varchar(1), fldwidth numeric(5,0), fldordno "
        "numeric(5,0))",
        "alter table znusers add workflow varchar(1)", "update znusers set workflow = build",
        "alter table tstructs add workflow varchar(1)"}},
      {"oracle", true,
       {"select * from znusers", "select fldname from zntempuserfields",
        "alter table zntempuserfields add fldtype varchar2(1)", "alter table zntempuserfields add fldwidth numeric(5,0)",
        "alter table zntempuserfields add fldordno numeric(5,0)", "alter table znusers add workflow varchar2(1)",
        "update znusers set workflow = build", "alter table tstructs add workflow varchar2(1)", updates[0],
        updates[1]}},
      {"ms sql", true,
       {"select * from znusers", "select fldname from zntempuserfields",
        "alter table zntempuserfields add fldtype varchar(1)", "alter table zntempuserfields add fldwidth numeric(5,0)",
        "alter table zntempuserfields add fldordno numeric(5,0)", "alter table znusers add workflow varchar(1)",
        "update znusers set workflow = build", "alter table tstructs add workflow varchar(1)", updates[0],
        updates[1]}},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    // Stands for an absent table. The expected list then opens with the create, which already
    // holds all four columns, and has no reads and no row updates.
    if (!c.present) u->capture->Fail("ZNTEMPUSERFIELDS", "no such table");
    // The user table lists its columns in the opposite order to the name rows below, so numbering
    // by user column would give o'name 1 instead of 2.
    u->capture->Answer("select * from znusers", Columns({{"O'NAME", 30}, {"email", 100}}));
    TDbResult names = Columns({{"fldname", 50}});
    for (const char* n : {"email", "gone", "o'name"}) names.rows.push_back({std::string(n)});
    u->capture->Answer("select fldname from zntempuserfields", names);
    u->ClearTrace();
    EXPECT_EQ(SentBy(*u, {"updateforaddfields"}), c.sent) << c.dbtype << c.present;
    EXPECT_EQ(u->TraceFrom("Executing upgradeForAddFields").size(), 1u);
  }
  // a failed derivation traces its message alone and runs nothing
  auto u = CaptureUpdateSession("oracle");
  u->capture->Fail("select fldname from zntempuserfields", "ORA-00904: invalid identifier");
  u->ClearTrace();
  int failures = 0;
  EXPECT_EQ(SentBy(*u, {"updateforaddfields"}, &failures), (Lines{"select * from znusers", "select fldname from zntempuserfields"}));
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(u->TraceFrom("ORA-00904").size(), 1u);
}

// The expected order protects the data: copy the old table, drop it, create the new layout, read
// the copy record by record, and drop the copy only at the end.
TEST(FormTablesGolden, ATrackedFormsHistoryIsCopiedRebuiltAndConvertedPerEngine) {
  struct Case {
    const char* dbtype;
    const char* copy;
    const char* create;
  } cases[] = {
      {"oracle", "create table temp__sordhistory as select * from sordhistory",
       "create table sordhistory (recordid number(15),modno number(3),transdeleted varchar2(1),changedvalue "
       "Nclob,blobno number(3))"},
      {"ms sql", "select * into temp__sordhistory from sordhistory",
       "create table sordhistory (recordid numeric(15), modno numeric(3), transdeleted varchar(1), changedvalue "
       "varchar(MAX), blobno numeric(3))"},
      {"mysql", "create table temp__sordhistory as select * from sordhistory",
       "create table sordhistory (recordid numeric(15), modno numeric(3), transdeleted varchar(1), changedvalue "
       "longtext, blobno numeric(3))"},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    StoreForm(*u->capture, Form("<a6 track=\"t\" ausers=\"t\"/>"));
    // The id is of a floating-point kind but must appear as plain 7 in the where clause of the
    // per-record read.
    u->capture->Answer("select Distinct recordid", TCaptureCatalogue::Row({"recordid"}, {std::string("7")}, FieldKind::Float));
    Lines ddl;
    // Keeps the statements that shape tables and the reads from the copy; any other statement, an
    // insert for example, is not compared here. The prefixes are case-sensitive, so "Drop" and
    // "create" must be spelt as the steps send them.
    for (const auto& s : SentBy(*u, {"updatehistorytable"}))
      if (s.rfind("create", 0) == 0 || s.rfind("Drop", 0) == 0 || s.rfind("select * into", 0) == 0 ||
          s.rfind("select Distinct", 0) == 0 || s.rfind("select * from temp__", 0) == 0)
        ddl.push_back(s);
    EXPECT_EQ(ddl, (Lines{c.copy, "Drop table sordhistory", c.create, "select Distinct recordid from temp__sordhistory",
                          "select * from temp__sordhistory where recordid = 7 order by recordid,username asc, "
                          "modifieddate desc",
                          "Drop table temp__sordhistory"}))
        << c.dbtype;
  }
  // the history in its new layout already, a form without tracking: nothing but probes
  for (const char* header : {"<a6 track=\"t\" ausers=\"t\"/>", "<a6 track=\"f\" ausers=\"t\"/>"}) {
    auto u = CaptureUpdateSession("oracle");
    StoreForm(*u->capture, Form(header));
    // A changedvalue column marks the new layout, and it has to be recognised in capitals too, or
    // a converted table would be converted again.
    u->capture->Answer("select * from sordhistory where 1=2", Columns({{"RECORDID", 15}, {"CHANGEDVALUE", 0}}));
    for (const auto& s : SentBy(*u, {"updatehistorytable"}))
      EXPECT_EQ(s.rfind("select * from sordhistory where 1=2", 0), 0u) << header << ": " << s;
  }
}

// The column read asks for key 0 to learn the columns, and only missing ones are added: WKID and
// APP_LEVEL are in the answer, so three of the five approval columns remain.
TEST(FormTablesGolden, ApprovalColumnsGoIntoThePrimaryTable) {
  struct Case {
    const char* dbtype;
    const char* header;
    bool constraintsPresent;
    Lines sent;
  } cases[] = {
      {"oracle", "", true,
       {"select * from sordh where sordhid=0", "Alter table SORDH add App_desc  NUMERIC(1,0)",
        "Alter table SORDH add app_slevel  NUMERIC(3,0)", "Alter table SORDH add cancelremarks  VARCHAR2(150)"}},
      {"ms sql", "", false,
       {"select * from sordh where sordhid=0", "Alter table [SORDH] add [App_desc]  NUMERIC(1,0)",
        "Alter table [SORDH] add [app_slevel]  NUMERIC(3,0)", "Alter table [SORDH] add [cancelremarks] NVARCHAR(150)",
        "Create Table [ZNCONSTRAINTS] (constraint_name varchar(30), msg varchar(200))"}},
      // a schema form: schema.table, the key the bare table's
      {"oracle", "<a24>sales</a24>", false,
       {"select * from sales.sordh where sordhid=0", "Alter table SALES.SORDH add App_desc  NUMERIC(1,0)",
        "Alter table SALES.SORDH add app_slevel  NUMERIC(3,0)",
        "Alter table SALES.SORDH add cancelremarks  VARCHAR2(150)",
        "Create Table ZNCONSTRAINTS(constraint_name varchar2(30), msg varchar2(200))"}},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    StoreForm(*u->capture, Form(c.header));
    // The piece "sordhid=0" occurs in the plain and in the schema-qualified read, so one answer
    // serves every case.
    u->capture->Answer("sordhid=0", Columns({{"SORDHID", 16}, {"WKID", 15}, {"APP_LEVEL", 3}}));
    if (!c.constraintsPresent) {
      // SQL Server gets the name in brackets and Oracle gets it bare, so only one of the two
      // pieces can match in a given case. Both start with "from", which keeps them from hitting
      // the create that follows.
      u->capture->Fail("from [ZNCONSTRAINTS]", "Invalid object name", false, 1);
      u->capture->Fail("from ZNCONSTRAINTS ", "ORA-00942: table or view does not exist", false, 1);
    }
    EXPECT_EQ(SentBy(*u, {"createappslevelcolumn"}), c.sent) << c.dbtype << c.header;
  }
  auto u = CaptureUpdateSession("oracle");
  StoreForm(*u->capture, Form(""));
  // With wfroles in the answer the step stops after its read; the second session below has no
  // answer prepared, so the column counts as missing and is added with width 250.
  u->capture->Answer("sordhid=0", Columns({{"SORDHID", 16}, {"wfroles", 250}}));
  EXPECT_EQ(SentBy(*u, {"createwfrolescolumn"}), Lines{"select * from sordh where sordhid=0"});
  auto v = CaptureUpdateSession("oracle");
  StoreForm(*v->capture, Form(""));
  EXPECT_EQ(SentBy(*v, {"createwfrolescolumn"}),
            (Lines{"select * from sordh where sordhid=0", "Alter table SORDH add wfroles  VARCHAR2(250)"}));
}

}  // namespace
}  // namespace qrv
