// The relational copy of report-view definitions on real PostgreSQL and MariaDB servers.
#include "iview/uIViewTables.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "iview/IviewTablesTestEnv.h"
#include "platform/uUserFeedback.h"

namespace qrv {
namespace {

using test::ViewBuilder;

class IViewTablesTest : public test::IviewEngineTest {
 protected:
  // The definition's rows written through a copier of its own.
  void Write(ViewBuilder& v) {
    // The copier lives only for this call and its ErrorMsg goes with it. A row failure that is
    // merely logged therefore shows up in the caller as a missing or wrong row, not here.
    TIViewTables t(&qrv());
    t.enode = v.doc.Root();
    t.InsertIntoIViewTables();
  }
  std::string Count(const std::string& table, const std::string& name) {
    // The name goes through Lit because some tests use names holding a quote or a backslash. The
    // table name is joined in as it is, so it has to be a plain constant.
    return Scalar("select count(*) from " + table + " where INAME = " + Lit(name));
  }
};
QRV_ON_EVERY_ENGINE(IViewTablesTest);

struct CopyCase {
  const char* name;
  std::function<void(ViewBuilder&)> edit;
  // query, first value ("<null>": an empty text, which a new row stores as null)
  std::vector<std::pair<std::string, std::string>> expect;
};

TEST_P(IViewTablesTest, CopyOfOneDefinition) {
  if (!Ready()) return;
  const std::vector<CopyCase> cases = {
      {"numbering",
       [](ViewBuilder& v) {
         // One counter runs through both kinds of column: qc gets 1, c1 gets 2 and c2 gets 3.
         // QUERY_NAME is filled for the querycol and stays null for the other kind.
         v.Column("qc", "querycol");
         v.Column("c1", "column");
         v.Column("c2", "column");
       },
       {{"select count(*) from IVIEWCOLS", "3"},
        {"select ordno from IVIEWCOLS where F_NAME = 'qc'", "1"},
        {"select ordno from IVIEWCOLS where F_NAME = 'c1'", "2"},
        {"select ordno from IVIEWCOLS where F_NAME = 'c2'", "3"},
        {"select QUERY_NAME from IVIEWCOLS where F_NAME = 'qc'", "Task1"},
        {"select QUERY_NAME from IVIEWCOLS where F_NAME = 'c1'", "<null>"},
        {"select Colcat from IVIEWCOLS where F_NAME = 'c2'", "column"},
        {"select DATATYPE from IVIEWCOLS where F_NAME = 'qc'", "N"},
        {"select DATATYPE from IVIEWCOLS where F_NAME = 'c1'", "C"},
        {"select COLUMN_WIDTH from IVIEWCOLS where F_NAME = 'c1'", "80"},
        {"select APPLY_COMMA from IVIEWCOLS where F_NAME = 'c1'", "T"},
        {"select ICAPTION from IVIEWCOLS where F_NAME = 'c1'", "Sales"}}},
      {"gap without a17",
       [](ViewBuilder& v) {
         v.Column("qc", "querycol");
         // A column without a17 gets no row but still uses up its number. The counter goes qc 1,
         // c1 2, c2 3, so two rows remain and c2 keeps 3.
         ViewBuilder::Drop(v.Column("c1", "column"), "a17");
         v.Column("c2", "column");
       },
       {{"select count(*) from IVIEWCOLS", "2"}, {"select ordno from IVIEWCOLS where F_NAME = 'c2'", "3"}}},
      {"flags",
       [](ViewBuilder& v) {
         // Only the word true counts as set, in whatever letter case: TRUE and True give T, while
         // yes, 1 and an empty text give F.
         ViewBuilder::Set(v.view, "a11", "TRUE");
         ViewBuilder::Set(v.view, "a57", "True");
         ViewBuilder::Set(v.view, "a5", "yes");
         ViewBuilder::Set(v.view, "a10", "1");
         ViewBuilder::Set(v.view, "a18", "");
       },
       {{"select GRAND_TOTAL from IVIEWMAIN", "T"},
        {"select DISPLAY_PARAMS from IVIEWMAIN", "T"},
        {"select PRINTPAGE_TOTAL from IVIEWMAIN", "F"},
        {"select ROW_SEPERATOR from IVIEWMAIN", "F"},
        {"select LINE_SPACE from IVIEWMAIN", "F"},
        {"select ROW_HEIGHT from IVIEWMAIN", "18"},
        {"select CAPTION from IVIEWMAIN", "Sales"}}},
      {"parrange blank", [](ViewBuilder& v) { SetAttr(v.view, "parrange", "  "); },
       {{"select parrange from IVIEWMAIN", "1"}}},
      {"parrange padded", [](ViewBuilder& v) { SetAttr(v.view, "parrange", " 3 "); },
       {{"select parrange from IVIEWMAIN", "3"}}},
      {"optional main codes absent",
       [](ViewBuilder& v) {
         // Leaving out an optional code gives null, which keeps "not stated" apart from a stated
         // F. Two columns fall back to a value instead: DETAILS_IN_FOOTER to F and an empty
         // parrange to 1.
         for (const char* c : {"b35", "b36", "b37", "b38", "b39"}) ViewBuilder::Drop(v.view, c);
         SetAttr(v.view, "parrange", "");
       },
       {{"select DETAILS_IN_FOOTER from IVIEWMAIN", "F"},
        {"select HEADER_ALIGN from IVIEWMAIN", "<null>"},
        {"select FOOTER_ALIGN from IVIEWMAIN", "<null>"},
        {"select ViewType from IVIEWMAIN", "<null>"},
        {"select Caching_Type from IVIEWMAIN", "<null>"},
        {"select SH_GRAPH from IVIEWMAIN", "<null>"},
        {"select FITTOPAGE from IVIEWMAIN", "<null>"},
        {"select parrange from IVIEWMAIN", "1"}}},
      {"optional main codes present",
       [](ViewBuilder& v) {
         ViewBuilder::Set(v.view, "a65", "true");
         ViewBuilder::Set(v.view, "a66", "no");
         ViewBuilder::Set(v.view, "a51", "25");
       },
       {{"select SH_GRAPH from IVIEWMAIN", "T"},
        {"select FITTOPAGE from IVIEWMAIN", "F"},
        {"select HEADER_ALIGN from IVIEWMAIN", "Center"},
        {"select ViewType from IVIEWMAIN", "Classic"},
        {"select OPEN_FORM from IVIEWMAIN", "25"},
        {"select Page_Size from IVIEWMAIN", "25"}}},
      {"no a51",
       [](ViewBuilder& v) {
         // Without a51 the main row is not written, yet the copy carries on and the column row
         // still arrives. UpdateLogsAFailingMainRowTwiceAndGoesOn uses the same gap to make a main
         // row fail.
         ViewBuilder::Drop(v.view, "a51");
         v.Column("qc", "querycol");
       },
       {{"select count(*) from IVIEWMAIN", "0"}, {"select count(*) from IVIEWCOLS", "1"}}},
      {"two params with one a0",
       [](ViewBuilder& v) {
         // Both nodes carry the name pdate and the later one replaces the earlier, so one row is
         // left with the caption Second. The counter has already passed the first node, which is
         // why ordno is 2 although there is a single row.
         ViewBuilder::Set(v.Param("pdate", "1"), "a2", "First");
         XmlNode p = v.Param("pdate", "2");
         ViewBuilder::Set(p, "a2", "Second");
         ViewBuilder::Set(p, "a4", "Date/Time");
       },
       {{"select count(*) from IVIEWPARAMS", "1"},
        {"select PCAPTION from IVIEWPARAMS", "Second"},
        {"select PORD from IVIEWPARAMS", "2"},
        {"select ordno from IVIEWPARAMS", "2"},
        {"select DTYPE from IVIEWPARAMS", "D"},
        {"select SAVE_VALUE from IVIEWPARAMS", "T"},
        {"select BLOBNO from IVIEWPARAMS", "1"},
        {"select clrcache from IVIEWPARAMS", "F"},
        {"select PARAM_WIDTH from IVIEWPARAMS", "100"}}},
      {"pick-list columns and dependencies",
       [](ViewBuilder& v) {
         XmlNode p = v.Param("cust", "1");
         // Each l element adds its ci, a ~, its cn and a closing @#. The two elements give
         // 1~Code@#2~Name@#, with the separator kept after the last item too.
         XmlNode a16 = AddChild(p, "a16");
         XmlNode l1 = AddChild(a16, "l");
         SetAttr(l1, "ci", "1");
         SetAttr(l1, "cn", "Code");
         XmlNode l2 = AddChild(a16, "l");
         SetAttr(l2, "ci", "2");
         SetAttr(l2, "cn", "Name");
         SetNodeText(AddChild(ChildNode(p, "a15"), "s"), "p2,p3");
         SetAttr(ChildNode(p, "a6"), "sugg", "True");
         ViewBuilder::Set(p, "a67", "120");
       },
       {{"select Picklist_cols from IVIEWPARAMS", "1~Code@#2~Name@#"},
        {"select DEPS from IVIEWPARAMS", "p2,p3"},
        {"select SUGGESTIVE from IVIEWPARAMS", "T"},
        {"select PARAM_WIDTH from IVIEWPARAMS", "120"}}},
      {"cat compared exactly",
       [](ViewBuilder& v) {
         // The three cat values differ from the accepted ones in letter case alone, which is
         // enough for the nodes to be passed over without a row.
         v.Column("c1", "Column");
         v.Add("row1", "Sql", "sql");
         v.Add("st", "SUBTOTALS", "subtotals");
       },
       {{"select count(*) from IVIEWCOLS", "0"},
        {"select count(*) from IVIEWSQL", "0"},
        {"select count(*) from IVIEWSUBTOTALS", "0"}}},
      {"cell fonts joined",
       [](ViewBuilder& v) {
         // An s element is stored as its text, ~, its textstyle and @#, one after the other in
         // document order. A column without a22 gets null, not an empty text.
         XmlNode a22 = AddChild(v.Column("c1", "column"), "a22");
         XmlNode s1 = AddChild(a22, "s", "x>0");
         SetAttr(s1, "textstyle", "bold");
         XmlNode s2 = AddChild(a22, "s", "x<0");
         SetAttr(s2, "textstyle", "red");
         v.Column("c2", "column");
       },
       {{"select SET_CELLFONT from IVIEWCOLS where F_NAME = 'c1'", "x>0~bold@#x<0~red@#"},
        {"select SET_CELLFONT from IVIEWCOLS where F_NAME = 'c2'", "<null>"}}},
      {"sql lines and text",
       [](ViewBuilder& v) {
         // The lines l0 and l1 each end with a carriage return and line feed in the stored text,
         // the last one included. An a2 holding plain text, as in e1, is stored with no line end
         // added.
         XmlNode s = v.Add("row1", "sql", "sql");
         ViewBuilder::Set(s, "a1", "Task1");
         XmlNode a2 = ChildNode(s, "a2");
         AddChild(a2, "l0", "select a");
         AddChild(a2, "l1", "from t");
         XmlNode e = v.Add("e1", "expr", "sql");
         ViewBuilder::Set(e, "a1", "Task2");
         ViewBuilder::Set(e, "a2", "x + 1");
       },
       {{"select SCRIPTTEXT from IVIEWSQL where SNAME = 'row1'", "select a\r\nfrom t\r\n"},
        {"select SCRIPTTEXT from IVIEWSQL where SNAME = 'e1'", "x + 1"},
        {"select ORDNO from IVIEWSQL where SNAME = 'e1'", "2"},
        {"select CAT from IVIEWSQL where SNAME = 'e1'", "expr"},
        {"select TYPE from IVIEWSQL where SNAME = 'row1'", "ReportSQL"}}},
      {"subtotals",
       [](ViewBuilder& v) {
         XmlNode st = v.Add("custst", "subtotals", "subtotals");
         ViewBuilder::Set(st, "a1", "cust");
         SetAttr(ChildNode(st, "a5"), "fcolor", "clRed");
         SetAttr(st, "totalontop", "true");
       },
       {{"select KEY_COLUMN from IVIEWSUBTOTALS", "cust"},
        {"select HEADER_COLOR from IVIEWSUBTOTALS", "<null>"},
        {"select FOOTER_COLOR from IVIEWSUBTOTALS", "clRed"},
        {"select Total_Ontop from IVIEWSUBTOTALS", "T"},
        {"select SUBTOTAL_ORDER from IVIEWSUBTOTALS", "1"}}},
      {"buttons and panel",
       [](ViewBuilder& v) {
         XmlNode b = AddChild(v.comps, "btnPrint");
         SetAttr(b, "caption", "Print");
         SetAttr(b, "cat", "btn");
         SetAttr(b, "tlhw", "1,2,3,4");
         // A child of comps is stored as a button even with no attributes at all, so lbl1 gets row
         // 2. The panel height is read from comps itself and goes to IVIEWCOMPS.
         AddChild(v.comps, "lbl1");
         SetAttr(v.comps, "pnlheight", "40");
       },
       {{"select count(*) from IVIEWBUTTONS", "2"},
        {"select CAPTION from IVIEWBUTTONS where BUTTON_NAME = 'btnPrint'", "Print"},
        {"select TLHW from IVIEWBUTTONS where BUTTON_NAME = 'btnPrint'", "1,2,3,4"},
        {"select ordno from IVIEWBUTTONS where BUTTON_NAME = 'lbl1'", "2"},
        {"select LocalNum from IVIEWCOMPS", "9"},
        {"select pnl_height from IVIEWCOMPS", "40"}}},
      {"hyperlinks",
       [](ViewBuilder& v) {
         XmlNode links = AddChild(v.doc.Root(), "hyperlinks");
         SetAttr(links, "cat", "hyperlinks");
         XmlNode h = AddChild(links, "hcust");
         SetAttr(h, "sname", "cust");
         SetAttr(h, "pop", "True");
         // Builds pa with n=a and v=:a, then pb with n=b and v=:b. A child of a link becomes a row
         // of IVIEWHYPPARVAL, so hcust yields two.
         for (const char* f : {"a", "b"}) {
           XmlNode p = AddChild(h, std::string("p") + f);
           SetAttr(p, "n", f);
           SetAttr(p, "v", std::string(":") + f);
         }
         // A link with neither attributes nor children still gets its row: the missing flag is
         // stored as F, the missing sname as null.
         AddChild(links, "hbare");
       },
       {{"select count(*) from IVIEWHYPLINK", "2"},
        {"select POPUP from IVIEWHYPLINK where HYPNAME = 'hcust'", "T"},
        {"select LOADNAME from IVIEWHYPLINK where HYPNAME = 'hbare'", "F"},
        {"select SNAME from IVIEWHYPLINK where HYPNAME = 'hbare'", "<null>"},
        {"select ordno from IVIEWHYPLINK where HYPNAME = 'hbare'", "2"},
        {"select count(*) from IVIEWHYPPARVAL", "2"},
        {"select PARVALUE from IVIEWHYPPARVAL where FIELD = 'b'", ":b"}}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database and their queries name no INAME, so rows left by the previous
    // case would change the counts and the first values.
    for (const char* t : {"IVIEWMAIN", "IVIEWCOLS", "IVIEWSUBTOTALS", "IVIEWBUTTONS", "IVIEWCOMPS", "IVIEWPARAMS",
                          "IVIEWSQL", "IVIEWHYPLINK", "IVIEWHYPPARVAL"}) {
      Exec(std::string("delete from ") + t);
    }
    ViewBuilder v("sales", "Sales");
    c.edit(v);
    Write(v);
    for (const auto& [query, value] : c.expect) EXPECT_EQ(Scalar(query), value) << query;
  }
}

// The first name, pasted between quotes, would turn a condition into INAME = 'x' or '1'='1', which
// is true for every row. The view called other is the witness: its rows have to survive the
// rewrites and deletions done under both names.
TEST_P(IViewTablesTest, HostileNamesStayInTheirOwnRows) {
  if (!Ready()) return;
  ViewBuilder other("other", "Other");
  other.Column("qc", "querycol");
  Write(other);
  // The backslash matters because MariaDB by default reads it as an escape inside a string
  // literal, while PostgreSQL by default takes it literally.
  for (const std::string name : {std::string("x' or '1'='1"), std::string("back\\slash")}) {
    SCOPED_TRACE(name);
    ViewBuilder v(name, "Hostile");
    v.Column("qc", "querycol");
    v.Param("p", "1");
    Write(v);
    // The changed caption tells a replaced row from an old one that stayed: both leave a count of
    // 1, but only the replaced row reads again.
    ViewBuilder::Set(ChildNode(v.doc.Root(), "qc"), "a3", "again");
    Write(v);  // rewritten: the old rows were found and replaced
    EXPECT_EQ(Count("IVIEWMAIN", name), "1");
    EXPECT_EQ(Count("IVIEWCOLS", name), "1");
    EXPECT_EQ(Scalar("select F_CAPTION from IVIEWCOLS where INAME = " + Lit(name)), "again");
    EXPECT_EQ(Count("IVIEWCOMPS", name), "1");
    TIViewTables t(&qrv());
    // Deletion needs iname alone; no definition node is set. It clears the main, column and
    // parameter rows but leaves the IVIEWCOMPS row in place.
    t.iname = name;
    t.DeleteRecordsInIviewTables();
    for (const char* table : {"IVIEWMAIN", "IVIEWCOLS", "IVIEWPARAMS"}) EXPECT_EQ(Count(table, name), "0") << table;
    EXPECT_EQ(Count("IVIEWCOMPS", name), "1");
  }
  EXPECT_EQ(Count("IVIEWMAIN", "other"), "1");
  EXPECT_EQ(Count("IVIEWCOLS", "other"), "1");
}

// Main and column rows are written before the comps step and parameter rows after it. The
// exception stops the sequence there, and the rows already written are not taken back.
TEST_P(IViewTablesTest, NoCompsRaisesAndLaterWritersDoNotRun) {
  if (!Ready()) return;
  ViewBuilder v("nocomps", "No comps");
  v.doc.Root().remove_child(v.comps);
  v.Column("qc", "querycol");
  v.Param("p", "1");
  TIViewTables t(&qrv());
  t.enode = v.doc.Root();
  EXPECT_THROW(t.InsertIntoIViewTables(), EIviewError);
  EXPECT_EQ(Count("IVIEWMAIN", "nocomps"), "1");
  EXPECT_EQ(Count("IVIEWCOLS", "nocomps"), "1");
  EXPECT_EQ(Count("IVIEWCOMPS", "nocomps"), "0");
  EXPECT_EQ(Count("IVIEWPARAMS", "nocomps"), "0");
}

TEST_P(IViewTablesTest, UpdateWithNoViewsLeavesAnEmptyErrorFile) {
  if (!Ready()) return;
  {
    TIViewTables t(&qrv());
    t.UpdateIViewTables();
    EXPECT_EQ(t.ErrorFileName(), "iviewtbl.txt");
    EXPECT_EQ(t.ErrorMsg, "");
  }
  ASSERT_TRUE(std::filesystem::exists("iviewtbl.txt"));
  EXPECT_EQ(ReadFile("iviewtbl.txt"), "");
}

TEST_P(IViewTablesTest, UpdateLogsAFailingMainRowTwiceAndGoesOn) {
  if (!Ready()) return;
  ViewBuilder bad("abad", "Bad");
  ViewBuilder::Drop(bad.view, "a51");
  bad.Column("qc", "querycol");
  qrv().SetStructure("iviews", "abad", "Bad", bad.doc, false);
  ViewBuilder quoted("x' or '1'='1", "Quoted");
  quoted.Column("qc", "querycol");
  qrv().SetStructure("iviews", "x' or '1'='1", "Quoted", quoted.doc, false);
  ViewBuilder good("zgood", "Good");
  good.Column("qc", "querycol");
  qrv().SetStructure("iviews", "zgood", "Good", good.doc, false);
  // The stale row shows that the old main row goes even when its replacement cannot be written:
  // abad ends with no main row instead of an outdated one.
  Exec("insert into IVIEWMAIN (INAME, CAPTION) values ('abad', 'stale')");

  TRecordingFeedback label;
  std::string message;
  {
    TIViewTables t(&qrv());
    t.pnlBtm = &label;
    t.UpdateIViewTables();
    message = t.ErrorMsg;
  }
  EXPECT_EQ(Count("IVIEWMAIN", "abad"), "0");
  EXPECT_EQ(Count("IVIEWCOLS", "abad"), "1");
  EXPECT_EQ(Count("IVIEWMAIN", "zgood"), "1");
  EXPECT_EQ(Count("IVIEWMAIN", "x' or '1'='1"), "1");
  EXPECT_EQ(Scalar("select count(*) from IVIEWMAIN"), "2");
  const std::string log = ReadFile("iviewtbl.txt");
  ASSERT_FALSE(message.empty());
  // The whole log is the same message on two lines, so the other two views logged nothing.
  EXPECT_EQ(log, message + "\n" + message + "\n");
  EXPECT_NE(std::find(label.Calls.begin(), label.Calls.end(), "label: Storing Values to zgood(IView) tables"),
            label.Calls.end());
}

// PostgreSQL refuses further statements in a transaction after one has failed, until it is rolled
// back. The failed parameter row of a1 must not leave the connection in that state, or b2's main
// row would be lost as well.
TEST_P(IViewTablesTest, AFailedRowOfOneViewDoesNotSpoilTheNextMainRow) {
  if (!Ready()) return;
  ViewBuilder first("a1", "First");
  ViewBuilder::Set(first.Param("p", "1"), "a5", "many");  // its write fails in the database
  qrv().SetStructure("iviews", "a1", "First", first.doc, false);
  ViewBuilder second("b2", "Second");
  qrv().SetStructure("iviews", "b2", "Second", second.doc, false);
  TIViewTables t(&qrv());
  t.UpdateIViewTables();
  EXPECT_EQ(Count("IVIEWPARAMS", "a1"), "0");
  EXPECT_EQ(Count("IVIEWMAIN", "a1"), "1");
  EXPECT_EQ(Count("IVIEWMAIN", "b2"), "1");
  // A failed parameter row leaves ErrorMsg empty at the end of an update, whereas the failed main
  // row in the test above is still reported there.
  EXPECT_EQ(t.ErrorMsg, "");
}

TEST_P(IViewTablesTest, AHeldErrorFileMovesToTheNextName) {
  if (!Ready()) return;
  const int fd = ::open("iviewtbl.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "kept\n", 5), 5);
  // A flock lock belongs to the open file description, so a second open of the same file conflicts
  // with it even inside this process. LOCK_NB makes a failure show at once instead of blocking the
  // test.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  {
    // Both copiers are alive together: the locked file pushes the first to iviewtbl1.txt, and the
    // first in turn pushes the second to iviewtbl2.txt.
    TIViewTables first(&qrv());
    EXPECT_EQ(first.ErrorFileName(), "iviewtbl1.txt");
    EXPECT_FALSE(first.ErrorMsg.empty());
    TIViewTables second(&qrv());
    EXPECT_EQ(second.ErrorFileName(), "iviewtbl2.txt");
    ViewBuilder v("v", "V");
    second.enode = v.doc.Root();
    second.InsertIntoIViewTables();
    EXPECT_EQ(second.ErrorMsg, "");
  }
  ::close(fd);
  // The text is unchanged, so neither copier wrote to or emptied the file it could not lock. The
  // check stands before the next copier, which takes this very file.
  EXPECT_EQ(ReadFile("iviewtbl.txt"), "kept\n");
  TIViewTables again(&qrv());
  EXPECT_EQ(again.ErrorFileName(), "iviewtbl.txt");
}

TEST_P(IViewTablesTest, ARowFailureIsLoggedAndTheNextRowWritten) {
  if (!Ready()) return;
  ViewBuilder v("sales", "Sales");
  ViewBuilder::Set(v.Column("c1", "column"), "a17", "wide");  // not a number
  v.Column("c2", "column");
  ViewBuilder::Set(v.view, "a4", "none");  // the main row fails in the database
  std::string message;
  {
    TIViewTables t(&qrv());
    t.enode = v.doc.Root();
    t.InsertIntoIViewTables();
    message = t.ErrorMsg;
  }
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(Count("IVIEWMAIN", "sales"), "0");
  EXPECT_EQ(Count("IVIEWCOLS", "sales"), "1");
  // c1 fails but has used number 1, so the surviving c2 keeps 2.
  EXPECT_EQ(Scalar("select ordno from IVIEWCOLS"), "2");
  const std::string log = ReadFile("iviewtbl.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  // Two failed rows give two log lines, and ErrorMsg equals the first of them rather than the
  // last.
  EXPECT_EQ(log.substr(0, message.size() + 1), message + "\n");
}

}  // namespace
}  // namespace qrv
