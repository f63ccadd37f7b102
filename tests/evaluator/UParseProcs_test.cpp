// dostoredproc, savesqlresult, exportsql, setdeps, verifytree and domrp on PostgreSQL.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "UParsePg.h"
#include "platform/uOwnFiles.h"
#include "support/HangGuard.h"
#include "support/InChild.h"

namespace qrv {
namespace {

using test::PgEval;
namespace fs = std::filesystem;

TEST(DoStoredProc, InputsFromVariablesAndLiteralsOutputsAsVariables) {
  test::RunInChild([&] {
    QRV_REQUIRE_PG(server);
    test::PgTestDatabase db(server);
    // The three inputs come before the two inout parameters, matching the order of the argument
    // lists in the call. All are text, also the one fed from the numeric variable b.
    db.Exec("create procedure p(a text, l text, b text, inout o1 text, inout o2 text) language plpgsql as $$ "
            "begin o1 := a || '|' || l; o2 := b; end $$");
    PgEval pg(db);
    TEVAL& e = *pg.eval;
    e.RegisterVar("a", 'c', "A");
    e.RegisterVar("b", 'n', "7");
    // The quoted 'x,y' is one literal although it contains a comma, while a and b are looked up as
    // variables. So o1 becomes "A" + "|" + "x,y" and o2 the text of b, "7". The value is "false"
    // even though the call worked, so only the outputs and the log tell success from failure.
    EXPECT_EQ(pg.Eval("dostoredproc({p}, {a,'x,y',b}, {o1,o2})"), "false");
    EXPECT_EQ(e.GetVarValue("o1"), "A|x,y");
    EXPECT_EQ(e.LastVarType, "c");
    EXPECT_EQ(e.GetVarValue("o2"), "7");
    // A failing procedure is logged; the result stays "false" and nothing is registered.
    EXPECT_EQ(pg.Eval("dostoredproc({nosuchproc}, {a}, {o3})"), "false");
    // An index of -1 means the name is absent from the list, which an empty value alone would not
    // prove.
    EXPECT_EQ(e.VarIndexOf("o3"), -1);
    EXPECT_NE(pg.ErrorLog().find("\\uParse\\doStoredProc - "), std::string::npos);
  });
}

TEST(SaveSqlResult, WritesTheRowsOrRaisesItsError) {
  test::RunInChild([&] {
    QRV_REQUIRE_PG(server);
    test::PgTestDatabase db(server);
    db.Exec("create table items (code text, qty int); insert into items values ('A', 1), ('B', 2)");
    PgEval pg(db);
    const std::string file = pg.dir.File("out.txt");
    pg.eval->RegisterVar("minqty", 'n', "0");
    // The :minqty placeholder takes its value from the registered variable, and 0 lets both rows
    // through. The quotes around the bar are not part of the delimiter: the rows read "A|1", not
    // "A'|'1".
    EXPECT_EQ(pg.Eval("savesqlresult({select code, qty from items where qty > :minqty order by code}, {" +
                      file + "}, {'|'})"),
              "");
    EXPECT_EQ(ReadFileToString(file), "A|1\r\nB|2\r\n");
    // A blank delimiter falls back to a comma. The same target is used again to show that a second
    // call replaces the content instead of adding to it.
    EXPECT_EQ(pg.Eval("savesqlresult({select code, qty from items order by code}, {" + file + "}, { })"), "");
    EXPECT_EQ(ReadFileToString(file), "A,1\r\nB,2\r\n");
    // No quantity exceeds 5, so the result is empty. That is an error of the evaluation, and it
    // must not leave an empty file behind.
    EXPECT_FALSE(pg.eval->Evaluate("savesqlresult({select code from items where qty > 5}, {" + pg.dir.File("none.txt") +
                                   "}, {,})"));
    EXPECT_EQ(pg.eval->ErrorMsg, "No data to export...");
    EXPECT_FALSE(FileExists(pg.dir.File("none.txt")));
    EXPECT_NE(pg.ErrorLog().find("\\uParse\\SaveSqlResult - No data to export..."), std::string::npos);
  });
}

TEST(SaveSqlResult, ServiceModeWritesUnderTheSessionFolderAndHandsItsPathOver) {
  test::RunInChild([&] {
    QRV_REQUIRE_PG(server);
    test::PgTestDatabase db(server);
    db.Exec("create table items (code text); insert into items values ('A')");
    PgEval pg(db);
    const fs::path before = fs::current_path();
    // The service target is built under the current folder, so the test moves into the scratch
    // folder first. The current folder belongs to the whole process and has to be put back.
    fs::current_path(pg.dir.path());
    pg.gf().IsService = true;
    pg.gf().SessionId = "s42";
    fs::create_directories(pg.dir.File("Zantor/s42"));
    // Only the file name r.txt survives from the requested path; /elsewhere is dropped and the
    // session's own folder takes its place.
    const bool ok = pg.eval->Evaluate("savesqlresult({select code from items}, {/elsewhere/r.txt}, {})");
    // Restored before the assertion, because a failing ASSERT_TRUE returns from the lambda and
    // would skip anything after it.
    fs::current_path(before);
    ASSERT_TRUE(ok) << pg.eval->ErrorMsg;
    const std::string target = pg.dir.path() + "/Zantor/s42/r.txt";
    EXPECT_EQ(ReadFileToString(target), "A\r\n");
    // The path is handed over by overwriting SessionId with "~" and the full target, so the id
    // "s42" can no longer be read from the session after this call.
    EXPECT_EQ(pg.gf().SessionId, "~" + target);
  });
}

TEST(ExportSQL, FixedWidthHeaderAndAppending) {
  test::RunInChild([&] {
    QRV_REQUIRE_PG(server);
    test::PgTestDatabase db(server);
    db.Exec("create table items (code text, amt numeric, skip text, day date);"
            "insert into items values ('A1', 5, 'x', '2024-03-15'), ('LONGCODE', 12.5, 'y', null)");
    PgEval pg(db);
    TEVAL& e = *pg.eval;
    const std::string file = pg.dir.File("exp/out.txt");
    fs::create_directories(pg.dir.File("exp"));
    // The column list decides what is written: skip is in the result but not listed, nosuch is
    // listed but not in the result, and neither appears. With an empty delimiter the columns stand
    // side by side.
    EXPECT_EQ(pg.Eval("exportsql({select code, amt, skip, day from items order by code}, "
                      "{code~c6, amt~n10.2, day~dyyyy-mm-dd, nosuch~c3}, {" + file + "}, {}, {t})"),
              "");
    // A1 is padded to 6 and 5 becomes "5.00" right-aligned in 10, which leaves ten blanks between
    // them. A width is a minimum: LONGCODE keeps its 8 characters in a column of 6 and shifts the
    // rest of its row. The null date fills its 10 places with blanks, and the header names are not
    // padded.
    EXPECT_EQ(ReadFileToString(file),
              "codeamtday\r\n"
              "A1          5.002024-03-15\r\n"
              "LONGCODE     12.50          \r\n");
    EXPECT_EQ(e.ExpSqlFileName, "out.txt");
    // A later plain call appends to its own target.
    EXPECT_EQ(pg.Eval("exportsql({select code from items where code = 'A1'}, {code~x}, {" + file + "}, {;,}, {})"), "");
    EXPECT_EQ(ReadFileToString(file).substr(ReadFileToString(file).size() - 4), "A1\r\n");
    // An item without "~" is its own format code: "code" reads as "c" with the width "ode".
    EXPECT_FALSE(pg.eval->Evaluate("exportsql({select code from items}, {code}, {" + file + "}, {,}, {})"));
    // Appending needs an existing file; the colon form starts a new one.
    EXPECT_FALSE(pg.eval->Evaluate("exportsql({select code from items}, {code~x}, {" + pg.dir.File("exp/new.txt") +
                                   "}, {,}, {})"));
    e.RegisterVar("fname", 'c', pg.dir.File("exp/new.txt"));
    // The colon makes the target the value of the variable fname. The format n4 pads 5 to "   5",
    // while 12.5 already fills the four places; x writes the text without padding.
    EXPECT_EQ(pg.Eval("exportsql({select code, amt from items order by code}, {code~x,amt~n4}, {:fname}, {,}, {})"), "");
    EXPECT_EQ(ReadFileToString(pg.dir.File("exp/new.txt")), "A1,   5\r\nLONGCODE,12.5\r\n");
    // No rows: the file is left alone.
    EXPECT_EQ(pg.Eval("exportsql({select code from items where 1=2}, {code~x}, {:fname}, {,}, {})"), "");
    EXPECT_EQ(ReadFileToString(pg.dir.File("exp/new.txt")), "A1,   5\r\nLONGCODE,12.5\r\n");
  });
}

// A FIFO or a link at the target of savesqlresult and exportsql (a new file and an appending
// call) is refused at once naming it (each case ended by the hang guard), never written through.
TEST(ExportSQL, AFifoOrLinkTargetIsRefusedAtOnce) {
  test::RunInChild([&] {
    QRV_REQUIRE_PG(server);
    test::PgTestDatabase db(server);
    db.Exec("create table items (code text); insert into items values ('A1')");
    PgEval pg(db);
    const std::string fifo = pg.dir.File("out.fifo"), link = pg.dir.File("out.link");
    const std::string aim = pg.dir.File("aim.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteStringToFile(aim, "kept");
    fs::create_symlink(aim, link);
    // An export into a new folder of an own folder is refused before the folder is made.
    fs::create_directories(pg.dir.File("RapidImportLog"));
    // Registering the folder is what makes targets below it count as the program's own. The "new"
    // folder inside it is never created by the test, so its absence at the end shows that the
    // refusal came first.
    RegisterOwnFolder(pg.dir.File("RapidImportLog"));
    // The connection file is read before the loop so that it can be compared afterwards.
    const std::string connection = ReadFileToString(pg.file), inOwn = pg.dir.File("RapidImportLog/new/x.txt");
    const char* const own = " is one of the program's own files";
    struct Case {
      std::string target, expr, refusal;
    } const cases[] = {
        {fifo, "savesqlresult({select code from items}, {" + fifo + "}, {,})", " is a FIFO"},
        {fifo, "exportsql({select code from items}, {code~x}, {:fname}, {,}, {})", " is a FIFO"},
        {fifo, "exportsql({select code from items}, {code~x}, {" + fifo + "}, {,}, {})", " is a FIFO"},
        {link, "savesqlresult({select code from items}, {" + link + "}, {,})", " is a symbolic link"},
        {link, "exportsql({select code from items}, {code~x}, {" + link + "}, {,}, {})", " is a symbolic link"},
        {pg.file, "exportsql({select code from items}, {code~x}, {:fname}, {,}, {})", own},
        {inOwn, "exportsql({select code from items}, {code~x}, {:fname}, {,}, {})", own},
    };
    for (const Case& c : cases) {
      // Registered again for each case, so that {:fname} resolves to that case's target.
      // Expressions with a literal path do not use it.
      pg.eval->RegisterVar("fname", 'c', c.target);
      // Opening a FIFO for writing blocks while nobody reads it, so the evaluation runs under a
      // guard. A call that wrongly succeeds returns "evaluated", which does not contain the
      // refusal looked for below.
      const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
        return pg.eval->Evaluate(c.expr) ? "evaluated" : pg.eval->ErrorMsg;
      });
      EXPECT_TRUE(run.Returned) << c.expr << ": " << run.Text;
      EXPECT_NE(run.Text.find(c.target + c.refusal), std::string::npos) << c.expr << ": " << run.Text;
    }
    // The targets must keep their kind too: replacing the FIFO or the link by a regular file would
    // also be a failure.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileToString(aim), "kept");
    EXPECT_EQ(ReadFileToString(pg.file), connection);
    EXPECT_FALSE(fs::exists(pg.dir.File("RapidImportLog/new")));
  });
}

TEST(SetDeps, DependencyListsOfDirtyRows) {
  test::RunInChild([&] {
    QRV_REQUIRE_PG(server);
    test::PgTestDatabase db(server);
    db.Exec("create table exprs (varname text, expr text, deps text, dirty char(1));"
            "insert into exprs values ('a', 'b + 1', '', 't'), ('b', '', '', 'T'), ('c', 'a * 2', '', 't'),"
            " ('x', 'y + 1', '', 't'), ('y', 'x + 1', '', 't'), ('z', 'a', 'keep', 'f')");
    PgEval pg(db);
    // A row's deps name the dirty rows that use it, directly or through others: a uses b and c
    // uses a, so b gets "a,c". The cycle of x and y ends with each listing both. An upper-case 'T'
    // counts as dirty; z is not dirty, so it keeps its own list and is missing from that of a.
    EXPECT_EQ(pg.Eval("setdeps({exprs})"), "");
    EXPECT_EQ(db.Scalar("select string_agg(varname || '=' || deps || '/' || dirty, ' ' order by varname) from exprs"),
              "a=c/f b=a,c/f c=/f x=x,y/f y=x,y/f z=keep/f");
    // Nothing dirty: nothing changes, no variables are registered.
    PgEval again(db);
    const size_t vars = again.eval->Varlist.size();
    EXPECT_EQ(again.Eval("setdeps({exprs})"), "");
    EXPECT_EQ(again.eval->Varlist.size(), vars);
  });
}

TEST(VerifyTree, CountsInTurn) {
  test::RunInChild([&] {
    QRV_REQUIRE_PG(server);
    test::PgTestDatabase db(server);
    // The starting data agree: two masters with two 'm' rows, one group with one 'g' row, and two
    // links.
    db.Exec("create table master (masterid int); create table acgpmaster (acgpmasterid int);"
            "create table actree (recordid int, transid text, treelevel int); create table actreelink (x int);"
            "insert into master values (1), (2); insert into acgpmaster values (10);"
            "insert into actree values (1, 'm', 2), (2, 'm', 2), (10, 'g', 1);"
            "insert into actreelink values (1), (2)");
    PgEval pg(db);
    EXPECT_EQ(pg.Eval("verifytree({ac})"), "");
    db.Exec("insert into master values (3)");
    EXPECT_EQ(pg.Eval("verifytree({ac})"), "mismatch in account count");
    // Each step undoes the previous damage before causing the next, so that only one thing is
    // wrong at a time and the message can be tied to it.
    db.Exec("delete from master where masterid = 3; insert into acgpmaster values (11)");
    EXPECT_EQ(pg.Eval("verifytree({ac})"), "mismatch in group count");
    db.Exec("delete from acgpmaster where acgpmasterid = 11; update actree set transid = null where recordid = 2");
    EXPECT_EQ(pg.Eval("verifytree({ac})"), "transid is improper in tree");
    db.Exec("update actree set transid = 'm'; delete from actreelink where x = 2");
    EXPECT_EQ(pg.Eval("verifytree({ac})"), "Treelink is not proper");
    // There are no tables for this prefix, so the evaluation itself fails. A mismatch, in
    // contrast, is an ordinary value of a successful evaluation.
    EXPECT_FALSE(pg.eval->Evaluate("verifytree({zz})"));
  });
}

// Stands in for the real run and keeps the dates it was given. The members are static because the
// evaluator receives ownership of the object, and the test holds no pointer to it.
struct RecordingRun : TMRPRun {
  static inline TDateTime start = 0, end = 0;
  static inline bool ran = false;
  void RunMRP() override {
    start = StartDate;
    end = EndDate;
    ran = true;
    if (SetProgress) SetProgress("mrp");
  }
};

TEST(DoMRP, DatesDefaultToTheDemandRange) {
  test::RunInChild([&] {
    QRV_REQUIRE_PG(server);
    test::PgTestDatabase db(server);
    db.Exec("create table demand (demanddate date);"
            "insert into demand values ('2024-01-05'), ('2024-02-20'), ('2024-01-10')");
    PgEval pg(db);
    pg.eval->NewMRPRun = [] { return std::make_unique<RecordingRun>(); };
    std::string progress;
    pg.eval->SetProgress = [&](const std::string& s) { progress = s; };
    // Both dates are empty, so they become the earliest and latest demand dates. The rows are
    // inserted out of order, so taking the first and last row would not pass.
    EXPECT_EQ(pg.Eval("domrp({}, {})"), "");
    EXPECT_TRUE(RecordingRun::ran);
    EXPECT_EQ(RecordingRun::start, EncodeDate(2024, 1, 5));
    EXPECT_EQ(RecordingRun::end, EncodeDate(2024, 2, 20));
    EXPECT_EQ(progress, "mrp");
    // The date is read day first, giving 1 February. Each date defaults on its own, so the end
    // still comes from the table.
    EXPECT_EQ(pg.Eval("domrp({01/02/2024}, {})"), "");
    EXPECT_EQ(RecordingRun::start, EncodeDate(2024, 2, 1));
    EXPECT_EQ(RecordingRun::end, EncodeDate(2024, 2, 20));
    // The real run without a definition document: its message goes to the error log and the
    // expression goes on.
    pg.eval->NewMRPRun = nullptr;
    EXPECT_EQ(pg.Eval("domrp({}, {})"), "");
    EXPECT_NE(pg.ErrorLog().find("\\uParse\\DoMRP - <mrp> tag is not found"), std::string::npos);
    // An empty demand table with an empty date cannot be read.
    db.Exec("delete from demand");
    EXPECT_FALSE(pg.eval->Evaluate("domrp({}, {})"));
  });
}

}  // namespace
}  // namespace qrv
