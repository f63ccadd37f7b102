// Files from templates and new word-processor documents.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "UFennicEVALFixture.h"
#include "UParsePg.h"
#include "evaluator/uWordDocFactory.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "support/HangGuard.h"

namespace qrv {
namespace {

using test::FennicTest;
using test::MemoryStore;

// Each test writes a template into its own scratch folder, runs a call on it and compares the
// whole output file, line ends included.
class FennicFiles : public FennicTest {
 protected:
  std::string Path(const std::string& name) { return dir.File(name); }
  // Returns the full path, ready to be passed as an argument.
  std::string Template(const std::string& name, const std::string& text) {
    WriteStringToFile(Path(name), text);
    return Path(name);
  }
  std::string Read(const std::string& name) { return ReadFileToString(Path(name)); }
  // Rows 1 to 3 of item and qty in grid frame 2, custname in frame 1.
  void GridStore() {
    // FillStore comes first because it defines item and qty as plain fields; run later, it would
    // overwrite the grid definitions below. Its cells are kept.
    FillStore(store);
    store.fields["item"] = TRecordField{"c", 10, 0, "", true, 2};
    store.fields["qty"] = TRecordField{"n", 12, 2, "", true, 2};
    store.fields["custname"] = TRecordField{"c", 40, 0, "", false, 1};
    store.Add("custname", "c", 1, "Acme");
    // The number of copies of a grid line comes from these counts, not from the number of cells.
    store.frameRows[1] = 1;
    store.frameRows[2] = 3;
    eval.SetStoreData(&store);
  }
  test::ScratchDir dir;
  MemoryStore store;
};

TEST_F(FennicFiles, FileWriteRepeatsAGridLinePerRow) {
  GridStore();
  const std::string t = Template("t.txt", "Order for {custname}\n{qty} x {item}\r\n{nofield}end {custname}\n");
  // filewrite writes the grid line three times, once for each row of frame 2, while writetofile
  // below writes it for row 1 only. A name without a field gives an empty text, and the second
  // {custname} comes out empty in both files.
  Call("filewrite", {t, Path("out.txt"), "ignored"});
  EXPECT_EQ(Read("out.txt"), "Order for Acme\n5 x A\n3 x B\n2 x A\nend \n");
  Call("writetofile", {t, Path("one.txt")});
  EXPECT_EQ(Read("one.txt"), "Order for Acme\n5 x A\nend \n");
}

TEST_F(FennicFiles, ATemplateEndsItsLinesWithCrLfLfOrCr) {
  GridStore();
  // A lone CR, a CRLF and a final CR each end one line, and the output uses LF for all of them.
  const std::string t = Template("t.txt", "Order for {custname}\r{qty} x {item}\r\nend\r");
  Call("writetofile", {t, Path("one.txt")});
  EXPECT_EQ(Read("one.txt"), "Order for Acme\n5 x A\nend\n");
}

TEST_F(FennicFiles, FieldsLeftOfTheGridFieldStayOnEveryCopy) {
  GridStore();
  // The frame now claims two rows although three have cells, so the line is written twice: 5 and
  // 3, without the 2.
  store.frameRows[2] = 2;
  // The last line has an unclosed brace and no line end. It is copied as it stands and gains an
  // LF.
  const std::string t = Template("t.txt", "{custname}: {qty}\n{item}\n{item");
  Call("filewrite", {t, Path("out.txt")});
  // The second line uses the frame already repeated: once, with the next row.
  EXPECT_EQ(Read("out.txt"), "Acme: 5\nAcme: 3\nA\n{item\n");
}

// Each grid's copies follow its line at once, before the template's next line; a line naming
// two grids repeats for the one it met last, and each grid is repeated once in the file.
TEST_F(FennicFiles, TheCopiesOfEachGridLineComeBeforeTheNextLine) {
  GridStore();
  // A second grid, frame 3 with two rows, beside frame 2 with three.
  store.fields["lot"] = TRecordField{"c", 10, 0, "", true, 3};
  store.Add("lot", "c", 1, "L1");
  store.Add("lot", "c", 2, "L2");
  store.frameRows[3] = 2;
  const std::string t = Template("t.txt", "head\n{lot}!\n{qty}/{lot}\nmid\n{item}\ntail\n");
  Call("filewrite", {t, Path("out.txt")});
  // {lot}! uses up frame 3. The {qty}/{lot} line then repeats for the three rows of frame 2, with
  // lot left empty.
  EXPECT_EQ(Read("out.txt"), "head\nL1!\nL2!\n5/\n3/\n2/\nmid\nA\ntail\n");
  const std::string both = Template("both.txt", "head\n{qty}/{lot}\nmid\n{item}\ntail\n");
  Call("filewrite", {both, Path("both.txt")});
  // Here lot is met last on a line whose grids are both unused, so it repeats twice for L1 and L2
  // and keeps qty at 5.
  EXPECT_EQ(Read("both.txt"), "head\n5/L1\n5/L2\nmid\nA\ntail\n");
}

TEST_F(FennicFiles, WithoutARecordTheVariablesFillTheTemplate) {
  eval.RegisterVar("name", 'c', "Bob");
  // The value looks like a placeholder itself. It must reach the output unchanged, which shows
  // that filled-in text is not scanned again.
  eval.RegisterVar("tricky", 'c', "{name}");
  const std::string t = Template("t.txt", "Hello {name}, {missing}! {tricky}\n");
  Call("filewrite", {t, Path("out.txt")});
  EXPECT_EQ(Read("out.txt"), "Hello Bob, ! {name}\n");
  // A template that cannot be read fails the call.
  eval.raiseonactionerr = true;
  EXPECT_THROW(Call("filewrite", {Path("none.txt"), Path("x.txt")}), EEvalError);
}

TEST_F(FennicFiles, ATemplateThatIsNoPlainFileFailsAtOnce) {
  // A FIFO without a writer blocks its reader, and /dev/zero never ends. Should either be read,
  // the alarm set below ends the whole test process, and alarm(0) cancels it after the loop.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  eval.raiseonactionerr = true;
  ::alarm(60);  // a guard against a read that never ends
  for (const std::string& source : {std::string("/dev/zero"), Path("pipe")}) {
    try {
      Call("filewrite", {source, Path("x.txt")});
      ADD_FAILURE() << source << " was read";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("The file " + source + " is not a regular file"), std::string::npos)
          << e.what();
    }
  }
  ::alarm(0);
  // The source is refused before the target is created.
  EXPECT_FALSE(FileExists(Path("x.txt")));
}

// A FIFO at the name a template is written to is refused at once, never waited on (the case is
// ended by the hang guard).
TEST_F(FennicFiles, ATemplateWrittenOntoAFifoIsRefusedAtOnce) {
  // Opening a FIFO for writing normally waits for a reader, and none comes here.
  ASSERT_EQ(::mkfifo(Path("out.txt").c_str(), 0600), 0);
  Template("fmt.txt", "line\n");
  eval.raiseonactionerr = true;
  const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
    Call("filewrite", {Path("fmt.txt"), Path("out.txt")});
    return "written";
  });
  EXPECT_TRUE(run.Returned) << run.Text;
  EXPECT_NE(run.Text.find("The file " + Path("out.txt") + " is a FIFO: nothing is written to it"), std::string::npos)
      << run.Text;
}

TEST_F(FennicFiles, WriteToFileInServiceModeWritesIntoTheStartFolder) {
  // In service mode the folders of both arguments are dropped: the template is taken from the
  // current folder and the result goes into StartPath.
  gf().IsService = true;
  gf().StartPath = Path("start") + "/";
  eval.RegisterVar("v", 'c', "1");
  Template("fmt.txt", "v={v}\n");
  char cwd[4096];
  // The current folder belongs to the whole process, so it is saved here and put back before the
  // checks.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Call("writetofile", {"/elsewhere/fmt.txt", "/other/place/res.txt"});
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(Read("start/res.txt"), "v=1\n");
  // Each generated name is followed by a comma, the last one too.
  EXPECT_EQ(eval.FilesGeneratedByFunctions, "res.txt,");
}

// The factory gives each document away in a unique_ptr, so the test never holds one; closes are
// counted in a static member instead.
struct FakeDoc : INewWordDocument {
  void SaveAs(const std::string& FileName) override { WriteStringToFile(FileName, "doc"); }
  void Close() override { ++closed; }
  static inline int closed = 0;
};

TEST_F(FennicFiles, CreateWordDocUsesTheRegisteredFactory) {
  // An empty factory stands for no word processor. The member is called directly here, so its
  // error reaches the test without raiseonactionerr.
  SetWordDocumentFactory({});
  try {
    eval.CreateWordDoc(Path("a.docx"));
    FAIL() << "no error";
  } catch (const EEvalError& e) {
    EXPECT_EQ(std::string(e.what()), "No word processor is available to create " + Path("a.docx"));
  }
  SetWordDocumentFactory([] { return std::make_unique<FakeDoc>(); });
  TRecordingLauncher launcher;
  eval.Launcher = &launcher;
  // In service mode the document is created and closed, but nothing is launched.
  gf().IsService = true;
  Call("createworddoc", {Path("a.docx")});
  EXPECT_EQ(Read("a.docx"), "doc");
  EXPECT_EQ(FakeDoc::closed, 1);
  EXPECT_TRUE(launcher.Calls.empty());
  // An existing file is not made again; on a desktop it is opened.
  gf().IsService = false;
  Call("createworddoc", {Path("a.docx")});
  // Still 1: no second document was made.
  EXPECT_EQ(FakeDoc::closed, 1);
  ASSERT_EQ(launcher.Calls.size(), 1u);
  EXPECT_EQ(launcher.Calls[0].Argv.back(), Path("a.docx"));
  // The factory outlives the test, so it is cleared for those that follow.
  SetWordDocumentFactory({});
}

TEST(FennicFilesPg, BulkFileWriteFillsOneFilePerRowOrOneForAll) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::PgFennic pg(db);
  db.Exec("create table codes (code varchar(10), filename varchar(200), grp varchar(5), ord int)");
  const std::string a = pg.dir.File("A"), b = pg.dir.File("B");
  // The query returns x1, x2 and x3; x4 belongs to another group. x3 has no file name, which
  // matters only when each row names its own target.
  db.Exec("insert into codes values ('x1', '" + a + "', 'g', 1), ('x2', '" + b + "', 'g', 2), "
          "('x3', '', 'g', 3), ('x4', 'skip', 'h', 4)");
  std::vector<std::string> trace;
  pg.gf().DoDebug->Msg = [&](const std::string& l) { trace.push_back(l); };
  WriteStringToFile(pg.dir.File("out.csv"), "{code};{code}\nplain\n");
  WriteStringToFile(pg.dir.File("plain"), "{code}\n");
  // Supplies the :grp parameter of the query.
  pg.eval->RegisterVar("grp", 'c', "g");
  const std::string sql = "select code, filename from codes where grp = :grp order by ord";
  // With no target given, each row's filename column names the file and the template lends its
  // extension: A becomes A.csv. Of two equal placeholders on a line only the first is filled.
  pg.eval->BulkFileWrite(pg.dir.File("out.csv"), "", sql);
  EXPECT_EQ(ReadFileToString(a + ".csv"), "x1;{code}\nplain\n");
  EXPECT_EQ(ReadFileToString(b + ".csv"), "x2;{code}\nplain\n");
  EXPECT_EQ(pg.eval->BulkFileOutput, b + ".csv");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Target Filename not found :"), trace.end());
  // A template without an extension gives .txt files.
  pg.eval->BulkFileWrite(pg.dir.File("plain"), "", sql);
  EXPECT_EQ(ReadFileToString(a + ".txt"), "x1\n");
  EXPECT_TRUE(FileExists(b + ".txt"));
  // With a target given, every row goes into that one file, x3 included.
  pg.eval->BulkFileWrite(pg.dir.File("plain"), pg.dir.File("all"), sql);
  EXPECT_EQ(ReadFileToString(pg.dir.File("all.txt")), "x1\nx2\nx3\n");
  EXPECT_EQ(pg.eval->BulkFileOutput, pg.dir.File("all.txt"));
  // A placeholder that names no column fails the call without raising.
  WriteStringToFile(pg.dir.File("bad.txt"), "{nocolumn}\n");
  pg.eval->BulkFileWrite(pg.dir.File("bad.txt"), "", sql);
  // rfind with position 0 tests whether the text starts with "error".
  EXPECT_EQ(pg.eval->BulkFileOutput.rfind("error", 0), 0u) << pg.eval->BulkFileOutput;
  EXPECT_NE(pg.ErrorLog().find("\\uFennicEval\\BulkFileWrite - "), std::string::npos);
  pg.eval->BulkFileWrite("", "", sql);
  // An empty template name leaves an empty output, not the error text of the call before.
  EXPECT_EQ(pg.eval->BulkFileOutput, "");
}

}  // namespace
}  // namespace qrv
