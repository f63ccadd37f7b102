// Buffered datasets, chunked large columns, streams, pagination and stored procedures on a
// real PostgreSQL database.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "DbTestUtil.h"
#include "database/uCdsFilter.h"
#include "support/HangGuard.h"
#include "support/MemoryCap.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// Connects a manager to the scratch database for one test: it creates the znprops table, writes a
// connection file with the single entry "pg" into a folder of its own, and connects under that
// name. A test declares its PgTestDatabase first, so the manager is destroyed, and with it its use
// of the database, before the database object goes.
struct Pg {
  explicit Pg(const test::PgTestDatabase& db) {
    db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    const auto& s = db.server();
    dbm = std::make_unique<TDBManager>(
        test::WriteZnapps(dir, test::ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user)),
        dir.path());
    // Set before connecting, so that an error logged while connecting also lands in the file that
    // Log() reads.
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->ConnectToDatabase("pg");
  }
  // A log that was never written reads as empty text, so a test can search it or compare its
  // length without first asking whether anything was logged.
  std::string Log() const { return FileExists(dir.File("errors.txt")) ? ReadFileToString(dir.File("errors.txt")) : ""; }
  // Must stay declared before dbm: the constructor writes the connection file here to build dbm,
  // and members are destroyed in reverse order, so the folder is still there while the manager
  // shuts down.
  test::ScratchDir dir;
  std::unique_ptr<TDBManager> dbm;
};

// Walks one buffered dataset while a second one updates the same table, then searches, edits,
// saves and reloads the buffered rows. The later steps rely on the row that the earlier ones leave
// current.
TEST(Buffered, ClientDataSetWalksLocatesAndWritesWhileAnotherDatasetUpdates) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id int, name varchar(20))");
  db.Exec("insert into t values (1, 'abc'), (2, 'Def'), (3, 'ghi')");
  Pg p(db);
  auto x = p.dbm->GetXDS();
  x->Setbuffered(true);
  x->Setbuffered(true);  // idempotent
  TClientDataSet& cds = *x->CDS();
  cds.SetCommandText("select id, name from t where id >= :low order by id");
  // The parameter names are taken from the command text as soon as it is set; the dataset is not
  // open yet.
  EXPECT_EQ(cds.Params(), (std::vector<std::string>{"low"}));
  cds.ParamByName("low").SetAsInteger(1);
  cds.Open();
  EXPECT_EQ(cds.RecordCount(), 3);
  auto w = p.dbm->GetXDS();
  std::string names;
  // The rows come from the buffer filled by Open, so the updates made inside the loop do not
  // disturb the walk: names collects "abc", not "x1".
  for (cds.First(); !cds.Eof(); cds.Next()) {
    names += cds.FieldByName("NAME").AsString() + ",";
    w->Edit("t", "id = :id", {{cds.FieldByName("id").AsString(), "n"}});
    w->Submit("name", "x" + cds.FieldByName("id").AsString(), "c");
    w->Post();
  }
  EXPECT_EQ(names, "abc,Def,ghi,");
  // The database already holds the new names while the buffer above still gave the old ones.
  EXPECT_EQ(db.Scalar("select string_agg(name, ',' order by id) from t"), "x1,x2,x3");
  // The third argument makes the comparison ignore case, so "DEF" finds "Def" in row 2; with false
  // the same search fails.
  EXPECT_TRUE(cds.Locate("name", "DEF", true));
  EXPECT_EQ(cds.FieldByName("id").AsInteger(), 2);
  EXPECT_FALSE(cds.Locate("name", "DEF", false));
  EXPECT_FALSE(cds.Locate("name", "de", true));  // the whole value must match
  // Several columns are joined by semicolons and take one value each, in the same order. The id is
  // given as text although its column is an integer.
  EXPECT_TRUE(cds.Locate("id;name", std::vector<std::string>{"3", "ghi"}, false));
  EXPECT_EQ(cds.RecNo(), 3);
  EXPECT_EQ(cds.FindField("nosuch"), nullptr);
  // An unknown column is a null pointer from FindField but an exception from FieldByName, so only
  // the first can be used to ask whether a column exists.
  EXPECT_THROW(cds.FieldByName("nosuch"), EDatabaseError);

  // Removes the row that the last successful Locate stopped on, id 3, which leaves two.
  cds.Delete();
  EXPECT_EQ(cds.RecordCount(), 2);
  // One value for two columns: the values fill the columns from the left and the rest stay null.
  // The new row becomes the current one, and its null name reads as an empty text.
  cds.AppendRecord("9");
  EXPECT_EQ(cds.RecordCount(), 3);
  EXPECT_EQ(cds.FieldByName("id").AsString(), "9");
  EXPECT_EQ(cds.FieldByName("name").AsString(), "");
  cds.SaveToFile(p.dir.File("t.cds"));

  // This dataset gets no command text, so its rows and its columns can come only from the saved
  // file. The deleted row must be missing there and the appended one present.
  auto y = p.dbm->GetXDS();
  y->Setbuffered(true);
  y->CDS()->LoadFromFile(p.dir.File("t.cds"));
  EXPECT_EQ(y->CDS()->RecordCount(), 3);
  // The column kind must survive the file; otherwise the id would come back as mere text.
  EXPECT_EQ(y->CDS()->Fields()[0].DataType(), FieldKind::Integer);
  y->CDS()->Last();
  EXPECT_EQ(y->CDS()->FieldByName("id").AsString(), "9");
  // AsString gives the same empty text for a null and for an empty value, so IsNull is what shows
  // that the null itself was saved.
  EXPECT_TRUE(y->CDS()->FieldByName("name").IsNull());
}

// Repeats unit n times, so Times("not ", 2) gives "not not "; n of 0 gives an empty text. It
// builds filters far too long to write out.
std::string Times(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Among the cases: chains of "not" of any length fold to one negation or none, and parentheses up
// to the limit read as what they hold.
TEST(Buffered, FilterShowsOnlyMatchingRows) {
  // Each filter is applied to the same four rows, then the last part checks how a filter acts
  // together with Close, Open, Locate and Delete.
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id int, amount numeric(10,2), name varchar(20), d date)");
  db.Exec("insert into t values (1, 10.5, 'Apple', '2024-03-01'), (2, 2, 'apricot', '2024-04-01'), "
          "(3, 300, 'Banana', null), (4, null, 'O''Brien', '2024-05-01')");
  Pg p(db);
  auto x = p.dbm->GetXDS();
  x->Setbuffered(true);
  TClientDataSet& cds = *x->CDS();
  cds.SetCommandText("select * from t order by id");
  cds.Open();
  // Lists the visible ids, each with a comma, and then RecordCount: rows 1 and 3 give "1,3,2", and
  // no row gives "0". So one comparison checks both the walk and the count. It leaves the dataset
  // at its end.
  auto ids = [&] {
    std::string out;
    for (cds.First(); !cds.Eof(); cds.Next()) out += cds.FieldByName("id").AsString() + ",";
    return out + std::to_string(cds.RecordCount());
  };
  // The expected text has the form that ids() returns. Dates in a filter are written day first:
  // '01/05/2024' finds the row of 1 May. The chain of 100,001 "not" is odd and folds to one, so it
  // selects what is neither 2 nor different from 3, which is row 3. A filter of blanks selects all
  // four rows.
  struct Case {
    std::string filter;
    const char* ids;
  } cases[] = {
      {"name = 'Apple'", "1,1"},
      {"name = 'apple'", "0"},  // text compares with its case
      {"amount > 5", "1,3,2"},
      {"amount >= '10.5' and amount < 300", "1,1"},
      {"amount <> 2", "1,3,2"},  // a NULL matches no comparison
      {"name like 'ap%'", "2,1"},
      {"name like '_pple'", "1,1"},
      {"name not like 'A%' and not (id = 3)", "2,4,2"},
      {"id in (1, 4) or name = 'Banana'", "1,3,4,3"},
      {"name = 'O''Brien'", "4,1"},
      {"amount is null", "4,1"},
      {"d is not null and d < '15/04/2024'", "1,2,2"},
      {"d = '01/05/2024'", "4,1"},
      {"  ", "1,2,3,4,4"},
      {"not not id = 2", "2,1"},
      {"not not not id = 2", "1,3,4,3"},
      {Times("not ", 100'001) + "(id = 2 or not id = 3)", "3,1"},
      {Times("(", 200) + "id = 1" + Times(")", 200) + " or name = 'Banana'", "1,3,2"},
  };
  // From the second case on, the text is replaced while filtering is still on, so a new filter
  // must take the place of the previous one and not narrow its result further.
  for (const auto& c : cases) {
    cds.SetFilter(c.filter);
    cds.SetFiltered(true);
    // The message is cut to 40 characters because the long chain of "not" alone is over 400,000
    // characters.
    EXPECT_EQ(ids(), c.ids) << c.filter.substr(0, 40);
  }
  // the filter stays on through a new open and narrows Locate and the fields
  cds.SetFilter("id > 2");
  cds.Close();
  cds.Open();
  EXPECT_EQ(ids(), "3,4,2");
  // Apple is row 1, which the filter hides, so Locate must miss it although the buffer holds it.
  EXPECT_FALSE(cds.Locate("name", "apple", true));
  EXPECT_TRUE(cds.Locate("name", "banana", true));
  // The record number counts visible rows: Banana is the third row of the result but the first
  // that passes the filter.
  EXPECT_EQ(cds.RecNo(), 1);
  cds.Delete();
  EXPECT_EQ(ids(), "4,1");
  cds.SetFiltered(false);
  // With the filter off, rows 1 and 2 are back but 3 is not: Delete took the row out of the buffer
  // and not just out of the filtered view.
  EXPECT_EQ(ids(), "1,2,4,3");
  // In turn: a missing operand, an open quote, an open parenthesis, an operator the filter does
  // not know, and an unknown column.
  for (const char* bad : {"id =", "id = 'x", "(id = 1", "id between 1 and 2", "nosuch = 1"}) {
    // The text is set while filtering is off, because the error is expected from switching the
    // filter on. An exception from this call would not be caught and would fail the test, which is
    // why each turn ends by switching the filter off.
    cds.SetFilter(bad);
    EXPECT_THROW(cds.SetFiltered(true), EDatabaseError) << bad;
    cds.SetFiltered(false);
  }
}

// A filter nesting its parentheses past 256 levels fails naming the limit, read in a child
// process under a 2 GiB memory cap; a chain of "not" of any length is read (what it selects is
// among the cases of FilterShowsOnlyMatchingRows).
TEST(Buffered, FilterNestingIsBoundedAndNotChainsFold) {
  // The field expected is a part of the text that the child returns: "read" after a successful
  // parse, or else the message of the error.
  struct Deep {
    const char* what;
    std::string filter;
    const char* expected;
  } deep[] = {
      {"1,000,000 parentheses", Times("(", 1'000'000) + "id = 1" + Times(")", 1'000'000),
       "its parentheses nest deeper than the limit of 256 levels"},
      {"200 parentheses", Times("(", 200) + "id = 1" + Times(")", 200), "read"},
      {"1,000,000 not", Times("not ", 1'000'000) + "id = 1", "read"},
  };
  for (const Deep& c : deep) {
    SCOPED_TRACE(c.what);
    // The cap is 2 shifted by 30 bits, 2,147,483,648 bytes. The body turns a refused filter into
    // text, so a refusal still counts as Returned, and a parser that exhausts the stack or the
    // memory shows as another outcome. Parse needs no database, so this test runs without a
    // server.
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&]() -> std::string {
      try {
        TCdsFilter::Parse(c.filter);
        return "read";
      } catch (const EDatabaseError& e) {
        return e.what();
      }
    }, 120);
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    EXPECT_NE(run.Text.find(c.expected), std::string::npos) << run.Text;
  }
}

// Covers the column descriptions, QueryLocate, which searches by number, and setColHeadings, which
// looks up a caption in an open dataset.
TEST(Buffered, FieldListDescriptionsAndLookups) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id int, amount float8, code bigint, name varchar(20))");
  db.Exec("insert into t values (1, 1.5, 10, 'a'), (2, 2.25, 20, 'b'), (3, 2.25, 30, 'c')");
  db.Exec("create table znlanguage (compname varchar(50), compcaption varchar(50))");
  db.Exec("insert into znlanguage values ('lblName', 'Nom'), ('qty', 'Quantité')");
  Pg p(db);
  auto x = p.dbm->GetXDS();
  x->Setbuffered(true);
  TClientDataSet& cds = *x->CDS();
  cds.SetCommandText("select * from t order by id");
  cds.Open();
  ASSERT_EQ(cds.FieldDefs().size(), 4u);
  EXPECT_EQ(cds.FieldDefs()[3].name, "name");
  // The size is the declared length of the varchar(20), not the length of the longest value, which
  // is 1 here.
  EXPECT_EQ(cds.FieldDefs()[3].size, 20);
  EXPECT_EQ(cds.FieldDefs()[1].kind, FieldKind::Float);
  EXPECT_EQ(cds.Fields().Count(), 4);
  // An assertion that stops the test, because the next line dereferences the pointer. The column
  // was created as amount, so the name is matched without regard to case.
  ASSERT_NE(cds.Fields().FindField("AMOUNT"), nullptr);
  EXPECT_EQ(cds.Fields().FindField("AMOUNT")->AsString(), "1.5");
  EXPECT_EQ(cds.Fields().FindField("nosuch"), nullptr);

  // Rows 2 and 3 both hold 2.25 and the first of them wins. The value is exact in binary, so
  // comparing for equality is sound here.
  EXPECT_TRUE(QueryLocate(cds, "amount", 2.25));
  EXPECT_EQ(cds.FieldByName("id").AsInteger(), 2);
  EXPECT_TRUE(QueryLocate(cds, "code", 30));
  EXPECT_EQ(cds.RecNo(), 3);
  EXPECT_FALSE(QueryLocate(cds, "amount", 9));
  // A search that finds nothing leaves the dataset at its end and not on its former row, so a
  // caller must look at the result before reading fields.
  EXPECT_TRUE(cds.Eof());
  EXPECT_THROW(QueryLocate(cds, "nosuch", 1), EDatabaseError);

  auto f = p.dbm->GetXDS();
  f->Setbuffered(true);
  EXPECT_EQ(setColHeadings("lblname", f->CDS()), "");  // closed
  EXPECT_EQ(setColHeadings("lblname", nullptr), "");
  f->CDS()->SetCommandText("select compname, compcaption from znlanguage order by compname");
  f->CDS()->Open();
  // Moves to the second row, "qty", so that the check of RecNo at the end means something: finding
  // "lblName" takes a look at row 1, and the dataset must return from there.
  f->CDS()->Next();
  // The name is matched without regard to case, and a name that is not listed gives an empty text,
  // as a closed or null dataset does.
  EXPECT_EQ(setColHeadings("LBLNAME", f->CDS()), "Nom");
  EXPECT_EQ(setColHeadings("qty", f->CDS()), "Quantité");
  EXPECT_EQ(setColHeadings("other", f->CDS()), "");
  EXPECT_EQ(f->CDS()->RecNo(), 2);  // the row stays where it was
}

// With no row to look at, the kinds and sizes must come from the description of the result, so a
// form can lay out its columns for an empty table too.
TEST(Buffered, EmptyResultKeepsColumnKinds) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id int, amount float8, name varchar(20))");
  Pg p(db);
  auto x = p.dbm->GetXDS();
  x->Setbuffered(true);
  x->CDS()->SetCommandText("select * from t");
  x->CDS()->Open();
  EXPECT_EQ(x->CDS()->RecordCount(), 0);
  ASSERT_EQ(x->CDS()->FieldCount(), 3);
  EXPECT_EQ(x->CDS()->Fields()[0].DataType(), FieldKind::Integer);
  EXPECT_EQ(x->CDS()->Fields()[1].DataType(), FieldKind::Float);
  EXPECT_EQ(x->CDS()->Fields()[2].Size(), 20);
}

// Starts from two rows of one memo, numbered 1 and 5, so that the write has to replace existing
// parts and also remove one whose number it does not reach.
TEST(Chunks, MemoInPartsReadsBackWhole) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table tstructs (name varchar(50), caption varchar(50), props text, blobno int)");
  db.Exec("insert into tstructs values ('inv', 'Invoice', 'old', 1), ('inv', 'Invoice', 'stale', 5)");
  Pg p(db);
  // 70001 bytes whose cut points fall inside two-byte characters
  std::string text = "a";
  while (text.size() < 70001) text += "é";
  // One byte for "a" and 35,000 characters of two bytes make 70,001. Every "é" therefore starts at
  // an odd offset, and a cut at an even one, such as 30,000, would split a character.
  WriteStringToFile(p.dir.File("in.txt"), text);
  p.dbm->WriteMemo("props", "tstructs", "name = :n", p.dir.File("in.txt"), {{"inv", "c"}});
  // The parts are numbered from 1 without a gap, and the row numbered 5 is gone. The caption shows
  // that new parts take over the other columns of the row.
  EXPECT_EQ(db.Scalar("select string_agg(blobno || ':' || caption, ',' order by blobno) from tstructs"),
            "1:Invoice,2:Invoice,3:Invoice");
  p.dbm->ReadMemo("props", "tstructs", "name = :n", p.dir.File("out.txt"), {{"inv", "c"}});
  EXPECT_EQ(ReadFileToString(p.dir.File("out.txt")), text);
  std::string stm;
  // This form reads the same parts into a string in place of a file.
  p.dbm->ReadMemo("props", "tstructs", "name = :n", "inv", "c", stm);
  EXPECT_EQ(stm, text);

  WriteStringToFile(p.dir.File("in.txt"), "ten bytes!");
  // Ten bytes over three parts must leave one row; a part left behind would be appended to the
  // memo at the next read.
  p.dbm->WriteMemo("props", "tstructs", "name = :n", p.dir.File("in.txt"), {{"inv", "c"}});
  EXPECT_EQ(db.Scalar("select count(*) || ' ' || max(props) from tstructs"), "1 ten bytes!");

  // no row: an empty file, and the failure of a missing table is only logged
  p.dbm->ReadMemo("props", "tstructs", "name = :n", p.dir.File("none.txt"), {{"zz", "c"}});
  EXPECT_EQ(ReadFileToString(p.dir.File("none.txt")), "");
  p.dbm->ReadMemo("props", "nosuch", "", p.dir.File("none.txt"));
  EXPECT_NE(p.Log().find("\\uDBManager\\ReadMemo - "), std::string::npos);
}

// Follows one value through both layouts: parts of at most 30,000 bytes in numbered rows, and,
// with the last argument true, the whole value in a single row.
TEST(Chunks, BlobBytesAndHugeBlob) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table prints (name varchar(50), template bytea, blobno int)");
  db.Exec("insert into prints values ('p1', null, 1)");
  Pg p(db);
  std::string bytes;
  // Runs through all 256 byte values again and again, so zero bytes, quotes and backslashes must
  // all pass unchanged.
  for (int i = 0; i < 70001; ++i) bytes += static_cast<char>(i % 256);
  WriteStringToFile(p.dir.File("in.bin"), bytes);
  p.dbm->WriteBlob("template", "prints", "name = 'p1'", p.dir.File("in.bin"));
  EXPECT_EQ(db.Scalar("select count(*) from prints"), "3");
  EXPECT_EQ(db.Scalar("select string_agg(blobno || ':' || length(template), ',' order by blobno) from prints"),
            "1:30000,2:30000,3:10001");
  p.dbm->ReadBlob("template", "prints", "name = 'p1'", p.dir.File("out.bin"));
  EXPECT_EQ(ReadFileToString(p.dir.File("out.bin")), bytes);
  // The length is given because the data starts with a zero byte; built from the literal alone,
  // the string would be empty.
  WriteStringToFile(p.dir.File("ten.bin"), std::string("\0\1\2\3\4\5\6\7\x08\xff", 10));
  p.dbm->WriteBlob("template", "prints", "name = 'p1'", p.dir.File("ten.bin"));
  EXPECT_EQ(db.Scalar("select count(*) || ' ' || max(encode(template, 'hex')) from prints"), "1 000102030405060708ff");
  // Puts the three parts back, so that the whole-value write that follows has to reduce them to
  // one row.
  p.dbm->WriteBlob("template", "prints", "name = 'p1'", p.dir.File("in.bin"));

  p.dbm->WriteBlob("template", "prints", "name = 'p1'", p.dir.File("in.bin"), true);
  EXPECT_EQ(db.Scalar("select count(*) || ' ' || max(length(template)) from prints"), "1 70001");
  p.dbm->ReadBlob("template", "prints", "name = 'p1'", p.dir.File("huge.bin"), true);
  EXPECT_EQ(ReadFileToString(p.dir.File("huge.bin")), bytes);

  // The file exists beforehand, to show that a whole-value read that finds no row removes it. The
  // read in parts differs: it leaves an empty file.
  WriteStringToFile(p.dir.File("gone.bin"), "x");
  p.dbm->ReadBlob("template", "prints", "name = 'none'", p.dir.File("gone.bin"), true);
  EXPECT_FALSE(FileExists(p.dir.File("gone.bin")));
  p.dbm->ReadBlob("template", "prints", "name = 'none'", p.dir.File("empty.bin"));
  EXPECT_EQ(ReadFileToString(p.dir.File("empty.bin")), "");
}

// The files these readers and writers are given: a FIFO, a link out of the folder, the
// connection file, a link to it and a stored password file. Each is refused within a second
// (a FIFO never waited on), the rows and the files stay as they were, and a link's target is
// never written; a sound file beside them is still read and written.
TEST(Chunks, FilesOfBlobsAndMemosAreOnlyDataFilesNeverFifosLinksOrOwnFiles) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table prints (name varchar(50), template bytea, blobno int)");
  db.Exec("create table tstructs (name varchar(50), props text, blobno int)");
  db.Exec("insert into prints values ('p1', 'STORED'::bytea, 1)");
  db.Exec("insert into tstructs values ('t1', 'MEMO', 1)");
  Pg p(db);
  // A folder of its own, so that the link made below leads out of the manager's folder.
  const test::ScratchDir outside;
  WriteStringToFile(outside.File("target.txt"), "OUTSIDE");
  WriteStringToFile(p.dir.File("admin.pwd"), "PASSWORD");
  ASSERT_EQ(::symlink(outside.File("target.txt").c_str(), p.dir.File("out.bin").c_str()), 0);
  // Leads to the connection file under a harmless name, so a check of the given name alone would
  // not notice it.
  ASSERT_EQ(::symlink(p.dir.File("znapps.xml").c_str(), p.dir.File("conn.bin").c_str()), 0);
  ASSERT_EQ(::mkfifo(p.dir.File("pipe.bin").c_str(), 0600), 0);
  const std::string connection = ReadFileToString(p.dir.File("znapps.xml"));
  // Checks that the files and both tables are as they were at the start. It runs after each group
  // of refused calls, so a writer that deleted rows before it looked at the file would be caught.
  const auto kept = [&] {
    EXPECT_EQ(ReadFileToString(p.dir.File("znapps.xml")), connection);
    EXPECT_EQ(ReadFileToString(p.dir.File("admin.pwd")), "PASSWORD");
    EXPECT_EQ(ReadFileToString(outside.File("target.txt")), "OUTSIDE");
    EXPECT_TRUE(std::filesystem::is_fifo(p.dir.File("pipe.bin")));
    EXPECT_EQ(db.Scalar("select count(*) || ' ' || string_agg(encode(template, 'escape'), ',') from prints"), "1 STORED");
    EXPECT_EQ(db.Scalar("select count(*) || ' ' || max(props) from tstructs"), "1 MEMO");
  };
  // One call under test: its name for the messages, and the call itself, which takes the path of
  // the file.
  struct Use {
    const char* what;
    std::function<void(const std::string&)> run;
  };
  // Grouped by what happens to the file: ReadBlob and ReadMemo read the database and write the
  // file, so they stand here, and the methods named Write are the readers below.
  const std::vector<Use> writers = {
      {"ReadBlob", [&](const std::string& f) { p.dbm->ReadBlob("template", "prints", "name = 'p1'", f); }},
      {"ReadBlob, huge", [&](const std::string& f) { p.dbm->ReadBlob("template", "prints", "name = 'p1'", f, true); }},
      // Its refusal is logged, not raised.
      {"ReadMemo",
       [&](const std::string& f) {
         // A log that has grown is turned into an exception, so that the loop can treat this
         // refusal like the raised ones.
         const size_t before = p.Log().size();
         p.dbm->ReadMemo("props", "tstructs", "name = 't1'", f);
         if (p.Log().size() > before) throw std::runtime_error("logged");
       }},
  };
  const std::vector<Use> readers = {
      {"WriteBlob", [&](const std::string& f) { p.dbm->WriteBlob("template", "prints", "name = 'p1'", f); }},
      {"WriteBlob, huge", [&](const std::string& f) { p.dbm->WriteBlob("template", "prints", "name = 'p1'", f, true); }},
      {"WriteMemo", [&](const std::string& f) { p.dbm->WriteMemo("props", "tstructs", "name = 't1'", f); }},
  };
  // Reports a call as text, "done" or "raised: " with the message, and runs it under a time limit,
  // since opening a FIFO with nobody at its other end can block for good.
  const auto guarded = [](const std::function<void()>& body) {
    return test::RunWithin([&]() -> std::string {
      try {
        body();
        return "done";
      } catch (const std::exception& e) {
        return std::string("raised: ") + e.what();
      }
    });
  };
  // Written into: the huge read removes a link or FIFO as an entry, as it removes any file
  // there (the link's target kept), so only the own files are its refusals.
  for (const Use& u : writers) {
    const bool huge = std::string(u.what).find("huge") != std::string::npos;
    for (const char* name : {"znapps.xml", "admin.pwd", "conn.bin", "out.bin", "pipe.bin"}) {
      if (huge && std::string(name) != "znapps.xml" && std::string(name) != "admin.pwd") continue;
      const test::TGuardedRun run = guarded([&] { u.run(p.dir.File(name)); });
      // Both checks are needed: a call that hangs does not give "done" either, so the text alone
      // would take it for a refusal.
      EXPECT_TRUE(run.Returned) << u.what << " " << name << ": " << run.Text;
      EXPECT_NE(run.Text, "done") << u.what << " " << name;
    }
    kept();
  }
  {
    const test::TGuardedRun run = guarded([&] {
      p.dbm->ReadBlob("template", "prints", "name = 'p1'", p.dir.File("out.bin"), true);
    });
    EXPECT_EQ(run.Text, "done");
    EXPECT_EQ(ReadFileToString(p.dir.File("out.bin")), "STORED") << "the link is replaced, not followed";
    EXPECT_FALSE(std::filesystem::is_symlink(p.dir.File("out.bin")));
    kept();
  }
  // Read from: a link to a data file is followed, as before; one to an own file is not.
  for (const Use& u : readers) {
    // The name out.bin is left out here: the step above turned that link into an ordinary data
    // file, which may be read.
    for (const char* name : {"znapps.xml", "admin.pwd", "conn.bin", "pipe.bin"}) {
      const test::TGuardedRun run = guarded([&] { u.run(p.dir.File(name)); });
      EXPECT_TRUE(run.Returned) << u.what << " " << name << ": " << run.Text;
      EXPECT_NE(run.Text, "done") << u.what << " " << name;
    }
    kept();
  }
  // Sound files beside them.
  p.dbm->ReadBlob("template", "prints", "name = 'p1'", p.dir.File("sound.bin"));
  EXPECT_EQ(ReadFileToString(p.dir.File("sound.bin")), "STORED");
  p.dbm->ReadMemo("props", "tstructs", "name = 't1'", p.dir.File("sound.txt"));
  EXPECT_EQ(ReadFileToString(p.dir.File("sound.txt")), "MEMO");
  // Comes last because this write is meant to succeed: it replaces the stored row, after which
  // kept() would no longer hold.
  WriteStringToFile(outside.File("new.bin"), "NEW");
  ASSERT_EQ(::symlink(outside.File("new.bin").c_str(), p.dir.File("new.bin").c_str()), 0);
  p.dbm->WriteBlob("template", "prints", "name = 'p1'", p.dir.File("new.bin"));
  EXPECT_EQ(db.Scalar("select encode(template, 'escape') from prints"), "NEW");
}

// The form of WriteMemo that takes its data from memory updates the row it finds; for a condition
// that matches none it adds nothing and raises nothing.
TEST(Chunks, StreamWritesOnlyExistingRows) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table docs (name varchar(20), body text, data bytea, blobno int)");
  db.Exec("insert into docs values ('a', 'old', null, 1)");
  Pg p(db);
  // The quotes and the backslash must be stored as they stand, which shows that the text is not
  // read as part of the statement.
  p.dbm->WriteMemo("body", "docs", "name = :n", std::string_view("new 'text' \\"), false, {{"a", "c"}});
  p.dbm->WriteMemo("body", "docs", "name = :n", std::string_view("never"), false, {{"b", "c"}});
  // The length 3 keeps the zero byte in the middle; the flag is true here, for the bytea column,
  // and false for the text column above.
  p.dbm->WriteMemo("data", "docs", "name = :n", std::string_view("\x01\x00\x02", 3), true, {{"a", "c"}});
  EXPECT_EQ(db.Scalar("select count(*) from docs"), "1");
  EXPECT_EQ(db.Scalar("select body || ' ' || encode(data, 'hex') from docs"), "new 'text' \\ 010002");
}

TEST(StoredProc, InOutValuesAndFailureInsideTransaction) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id int)");
  db.Exec(
      "create procedure p(a text, b numeric, inout x text, inout y numeric) language plpgsql as $$ "
      "begin x := a || '!'; y := b * 2; end $$");
  db.Exec("create procedure bad(a text) language plpgsql as $$ begin raise exception 'bad value %', a; end $$");
  Pg p(db);
  auto x = p.dbm->GetXDS();
  // The arguments are separated by "~" and the third parameter names the values wanted back.
  // "q~2~" gives a = "q" and b = 2, so x is "q!" and y is 4, returned as name=value pairs that
  // each end in "~".
  EXPECT_EQ(x->StoredProcExec("p", "q~2~", "x,y"), "x=q!~y=4~");

  p.dbm->StartTransaction("pg");
  x->SetSqlText("insert into t values (1)");
  x->execsql();
  try {
    // In PostgreSQL a failed statement blocks the rest of its transaction until a rollback, at
    // least to a savepoint. The insert below can work only if the failure was confined to this
    // call.
    x->StoredProcExec("bad", "zz", "");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("bad value zz"), std::string::npos) << e.what();
  }
  x->SetSqlText("insert into t values (2)");
  EXPECT_NO_THROW(x->execsql());  // the transaction is still usable
  p.dbm->Commit("pg");
  // Both rows count: the one inserted before the failure was not lost in recovering from it.
  EXPECT_EQ(db.Scalar("select count(*) from t"), "2");
  EXPECT_NE(p.Log().find("\\uXDS\\DStoredProcExec - ERROR:  bad value zz"), std::string::npos) << p.Log();
  EXPECT_THROW(x->StoredProcExec("p; drop table t", "", ""), EDatabaseError);
}

TEST(Copy, StreamsDataFromTheProgram) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table stage (a text, b text)");
  Pg p(db);
  auto x = p.dbm->GetXDS();
  const std::vector<std::string> chunks = {"x,\"O'Brien, \\ \"\"q\"\"\"\n", "y,ü\n"};
  size_t next = 0;
  // The callback fills one chunk per call and returns true; false ends the data. The result is the
  // number of rows copied.
  const int64_t rows = x->CopyFrom("copy stage (a, b) from stdin with (format csv)", [&](std::string& chunk) {
    if (next == chunks.size()) return false;
    chunk = chunks[next++];
    return true;
  });
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(db.Scalar("select b from stage where a = 'x'"), "O'Brien, \\ \"q\"");
  // a source that fails aborts the copy with its message
  try {
    // The exception starts in the program and not in the server, yet it must reach the caller as
    // an EDatabaseError with its text kept.
    x->CopyFrom("copy stage (a, b) from stdin with (format csv)", [](std::string&) -> bool {
      throw std::runtime_error("line 7 cannot be read");
    });
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("line 7 cannot be read"), std::string::npos) << e.what();
  }
  // Still the two rows of the first copy: the aborted one left nothing behind.
  EXPECT_EQ(db.Scalar("select count(*) from stage"), "2");
  x->SetSqlText("select count(*) as n from stage");
  x->open();
  EXPECT_EQ(x->fieldbyname("n").AsString(), "2");  // the connection is usable afterwards
}

}  // namespace
}  // namespace qrv
