// Record, image and SQL functions of the function library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "UFennicEVALFixture.h"
#include "UParsePg.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "support/HangGuard.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

using test::FennicTest;
using test::MemoryStore;

// The second argument asks for quoting and the third for unique values; "t" and "true" both count
// as yes, in any case. The field name may carry blanks and capitals. Rows 5 and 4 add an empty
// value and a deleted one, and neither appears in the list.
TEST_F(FennicTest, GetAllValuesJoinsTheLiveValuesOfAField) {
  MemoryStore store;
  FillStore(store);
  store.Add("item", "c", -4, "D");  // a deleted row
  store.Add("item", "c", 5, "");
  store.Add("item", "c", 6, "O'B");
  eval.SetStoreData(&store);
  struct Case {
    std::vector<std::string> args;
    const char* result;
  };
  const Case cases[] = {
      {{"item", "f"}, "A,B,A,O'B"},
      {{" ITEM ", "f", "t"}, "A,B,O'B"},
      {{"item", "F", "T"}, "A,B,O'B"},
      {{"item", "true", "t"}, "'A','B','O''B'"},
      {{"nofield", "t", "t"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("getallvalues", c.args), c.result) << c.args[0];
  // Only a quoted call sets this session flag. It is cleared first so that the unquoted call can
  // be seen to leave it alone.
  gf().UsedQuotedStr = false;
  EXPECT_EQ(Call("getallvalues", {"item", "f", "t"}), "A,B,O'B");
  EXPECT_FALSE(gf().UsedQuotedStr);
  EXPECT_EQ(Call("getallvalues", {"item", "true", "t"}), "'A','B','O''B'");
  EXPECT_TRUE(gf().UsedQuotedStr);
  // The unique test compares whole items: A is not taken for a part of AB.
  MemoryStore other;
  other.Add("code", "c", 1, "AB");
  other.Add("code", "c", 2, "A");
  eval.SetStoreData(&other);
  EXPECT_EQ(Call("getallvalues", {"code", "f", "t"}), "AB,A");
  // A value holding a comma is skipped when its text already stands between the list's commas.
  other.Add("code", "c", 3, "B");
  // The list is then "AB,A,B", and ",A,B," is found inside ",AB,A,B,", so this value is skipped.
  // "B,C" is not found and is added, its repeat is skipped, and "C" now stands between commas and
  // is skipped as well. "B," is looked for as ",B,,", is not found, and is added.
  other.Add("code", "c", 4, "A,B");
  other.Add("code", "c", 5, "B,C");
  other.Add("code", "c", 6, "B,C");
  other.Add("code", "c", 7, "C");
  other.Add("code", "c", 8, "B,");
  EXPECT_EQ(Call("getallvalues", {"code", "f", "t"}), "AB,A,B,B,C,B,");
  // Quotes make each item distinct: 'A,B' and 'C' are no longer found among the others, so just
  // the second 'B,C' is dropped.
  EXPECT_EQ(Call("getallvalues", {"code", "t", "t"}), "'AB','A','B','A,B','B,C','C','B,'");
}

// No store is set here, and the answer is the plain empty text, without quotes.
TEST_F(FennicTest, GetAllValuesWithoutARecordIsEmpty) {
  EXPECT_EQ(Call("getallvalues", {"item", "t", "t"}), "");
}

// The number is made of the site number padded to LenMaxSiteNo digits, the date and time to the
// second, a four-digit counter and the session count in four digits: 007, 20260304050607, 0001,
// 0012. That is 3 + 14 + 4 + 4 = 25 characters.
TEST_F(FennicTest, RandomNoCountsWithinASecond) {
  TDateTime now = EncodeDateTime({2026, 3, 4, 5, 6, 7, 0});
  // The clock reads the local variable now, so the test moves time by changing it.
  gf().SetClock([&] { return now; });
  gf().SiteNo = 7;
  gf().LenMaxSiteNo = 3;
  gf().SesCount = 12;
  EXPECT_EQ(Call("randomno"), "007202603040506070001" "0012");
  // TDateTime counts in days, so this adds 0.2 seconds. The second stays the same and the counter
  // goes on to 0002; the next call, at an unmoved clock, gives 0003.
  now += 0.2 / 86400;
  EXPECT_EQ(Call("randomno"), "007202603040506070002" "0012");
  EXPECT_EQ(Call("randomno"), "007202603040506070003" "0012");
  // A new second starts the counter at 0001 again.
  now = EncodeDateTime({2026, 3, 4, 5, 6, 8, 0});
  const std::string next = Call("randomno");
  EXPECT_EQ(next, "007202603040506080001" "0012");
  EXPECT_EQ(next.size(), 25u);
}

// Without an image path the answer names the table, form and field joined, followed by the record
// id. With one it names a folder and file parted by a backslash. The path itself is not part of
// the answer.
TEST_F(FennicTest, GetSourceImageNamesTheFolderOrTheTable) {
  EXPECT_EQ(Call("GetSourceImage", {"sales", "photo", "12"}), "salesphoto,12");
  // A path of blanks counts as none.
  eval.RegisterVar("QrvImagePath", 'c', "  ");
  EXPECT_EQ(Call("GetSourceImage", {"sales", "photo", "12"}), "salesphoto,12");
  eval.RegisterVar("QrvImagePath", 'c', "/images");
  EXPECT_EQ(Call("GetSourceImage", {"sales", "photo", "12"}), "sales\\photo,12");
  // A record id that is no number fails the call.
  eval.raiseonactionerr = true;
  EXPECT_THROW(Call("GetSourceImage", {"sales", "photo", "x"}), EEvalError);
}

// The answer holds rate and qty but neither amount, the field asked about, nor username, although
// both are used in the expression and registered. The variable "other" does not occur in it.
TEST_F(FennicTest, GetDependencyListsTheVariablesOfTheExpression) {
  MemoryStore store;
  store.fields["amount"] = TRecordField{"n", 12, 2, "rate * qty + length(username) * 0 + amount * 0"};
  store.fields["rate"] = TRecordField{"n", 12, 2};
  eval.SetStoreData(&store);
  eval.RegisterVar("rate", 'n', "2");
  eval.RegisterVar("qty", 'n', "3");
  eval.RegisterVar("amount", 'n', "0");
  eval.RegisterVar("username", 'c', "admin");
  eval.RegisterVar("other", 'c', "x");
  // Evaluates something else first, so that a list left over from an earlier expression would show
  // up in the answer.
  ASSERT_TRUE(eval.Evaluate("other"));
  // The list of used variables belongs to the caller: getdependency must hand it back as it found
  // it.
  eval.Varsused = {"callers", "list"};
  EXPECT_EQ(Call("getdependency", {"amount"}), "rate,qty");
  EXPECT_EQ((std::vector<std::string>{"callers", "list"}), eval.Varsused);
  ASSERT_TRUE(eval.Evaluate("other"));
  EXPECT_EQ(Call("getdependency", {"amount"}), "rate,qty");
  EXPECT_EQ(Call("getdependency", {"nofield"}), "");
  // Inside an expression of its own.
  EXPECT_EQ(Eval("getdependency({amount}) + {;}"), "rate,qty;");
}

TEST_F(FennicTest, FetchDataAsksTheStoreToReadTheSelectionAnew) {
  // Records each name the evaluator asks the store to read again.
  struct Refreshing : MemoryStore {
    std::vector<std::string> refreshed;
    void RefreshSelection(std::string_view name) override { refreshed.emplace_back(name); }
  } store;
  // With no store set the call does nothing and is no error.
  EXPECT_EQ(Call("FetchData", {"customer"}), "");
  eval.SetStoreData(&store);
  EXPECT_EQ(Call("FetchData", {"customer"}), "");
  EXPECT_EQ(store.refreshed, std::vector<std::string>{"customer"});
}

// A database of its own and the function library's evaluator on it (db, pg).
class FennicRecordPg : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db = std::make_unique<test::PgTestDatabase>(server);
    pg = std::make_unique<test::PgFennic>(*db);
  }
  struct Photo {
    const char* record;
    const char* type;
    std::string image;
  };
  // The image table of the form "sales"'s field photo: a row a record, its image written in parts.
  void SalesPhotos(const std::vector<Photo>& photos) {
    // The columns are those of an image stored in parts: a row is first inserted with a null
    // image, then WriteParts fills in the data for that record.
    db->Exec("create table salesphoto (recordid numeric(16), ftype varchar(10), img bytea, blobno int)");
    for (const Photo& photo : photos) {
      db->Exec(std::string("insert into salesphoto values (") + photo.record + ", '" + photo.type + "', null, 1)");
      pg->dbm->WriteParts("img", "salesphoto", std::string("recordid=") + photo.record, photo.image, true);
    }
  }
  // saveimage of the field photo of `form`: the record's image to target + "." + its type.
  void SaveImage(const std::string& form, const std::string& record, const std::string& target) {
    // Arguments are counted from 1, and the 4 passed to CallFunction is how many are set.
    TParamArray p;
    p[1] = form;
    p[2] = "photo";
    p[3] = record;
    p[4] = target;
    std::string result;
    pg->eval->CallFunction("saveimage", p, 4, result);
  }

  std::unique_ptr<test::PgTestDatabase> db;
  std::unique_ptr<test::PgFennic> pg;
};

TEST_F(FennicRecordPg, SaveImageWritesTheChunkedImageWithItsType) {
  std::string image;
  // The bytes run from 0 to 250 and repeat, so zero bytes and non-text bytes are included. The
  // period of 251 divides no round part size, so swapped or lost parts would change the content.
  for (int i = 0; i < 70000; ++i) image += static_cast<char>(i % 251);
  SalesPhotos({{"12", "png", image}});
  // Confirms that the image really is spread over several rows; otherwise joining the parts would
  // not be tested.
  ASSERT_GE(std::stoi(db->Scalar("select count(*) from salesphoto")), 3);
  // The test does not create out/sub itself, so the call has to make the folders.
  const std::string target = pg->dir.File("out/sub/pic");
  SaveImage("sales", "12", target);
  EXPECT_EQ(ReadFileToString(target + ".png"), image);
  // No such record writes nothing; a form name that is no identifier fails without raising.
  SaveImage("sales", "13", pg->dir.File("none"));
  EXPECT_FALSE(FileExists(pg->dir.File("none.png")));
  SaveImage("sales;drop table salesphoto;--", "13", pg->dir.File("none"));
  EXPECT_NE(pg->ErrorLog().find("\\uFennicEval\\SaveImage - "), std::string::npos);
  // The table and the image are still there after the refused name.
  EXPECT_EQ(db->Scalar("select count(*) from salesphoto where recordid=12") != "0", true);
}

TEST_F(FennicRecordPg, SaveImageRefusesOwnFilesLinksAndFifosAtOnceAndWritesNothing) {
  // Record 21 has the type "xml", so its file name can become that of the connection file, while
  // 22 gives names ending in ".png".
  SalesPhotos({{"21", "xml", "<IMAGE/>"}, {"22", "png", "IMAGE"}});
  const test::TempFolder outside;
  WriteStringToFile(outside.Path() + "/secret.png", "OUTSIDE");
  // out.png points to a file outside the folder; writing through the link would change "OUTSIDE".
  ASSERT_EQ(::symlink((outside.Path() + "/secret.png").c_str(), pg->dir.File("out.png").c_str()), 0);
  ASSERT_EQ(::mkfifo(pg->dir.File("pipe.png").c_str(), 0600), 0);
  const std::string connection = ReadFileToString(pg->file);
  struct Case {
    const char* record;
    std::string target;  // saved as target + "." + the record's type
  };
  const Case cases[] = {
      {"21", std::filesystem::path(pg->file).replace_extension().string()},  // the connection file
      {"22", pg->dir.File("out")},
      {"22", pg->dir.File("pipe")},
  };
  for (const Case& c : cases) {
    // Opening a FIFO for writing waits until there is a reader, and here there is none. The guard
    // ends such a wait, and the log is returned as the run's text for the check below.
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      SaveImage("sales", c.record, c.target);
      return pg->ErrorLog();
    });
    EXPECT_TRUE(run.Returned) << c.target << ": still waiting";
    EXPECT_NE(run.Text.find("\\uFennicEval\\SaveImage - "), std::string::npos) << c.target << ": " << run.Text;
  }
  EXPECT_EQ(ReadFileToString(pg->file), connection);
  EXPECT_EQ(ReadFileToString(outside.Path() + "/secret.png"), "OUTSIDE");
  // The link and the FIFO are also not replaced by a new file of that name.
  EXPECT_TRUE(std::filesystem::is_symlink(pg->dir.File("out.png")));
  EXPECT_TRUE(std::filesystem::is_fifo(pg->dir.File("pipe.png")));
  // A sound name beside them is written.
  SaveImage("sales", "22", pg->dir.File("kept"));
  EXPECT_EQ(ReadFileToString(pg->dir.File("kept.png")), "IMAGE");
}

// The query's rows are handed one by one to OnLoadAndSave, always with "f" as the third argument.
// A non-empty answer from the handler is an error, which goes to the trace as a line naming the
// record and a line with the message.
TEST_F(FennicRecordPg, SqlReSaveLoadsAndSavesEachRow) {
  db->Exec("create table picks (transid varchar(10), recordid numeric(16), grp varchar(10))");
  db->Exec("insert into picks values ('sales', 1, 'a'), ('sales', 2, 'a'), ('buy', 3, 'b')");
  std::vector<std::string> calls;
  std::vector<std::string> trace;
  pg->gf().DoDebug->Msg = [&](const std::string& l) { trace.push_back(l); };
  pg->eval->OnLoadAndSave = [&](const std::string& t, const std::string& r, const std::string& pop) {
    calls.push_back(t + "/" + r + "/" + pop);
    return r == "2" ? std::string("locked") : std::string();
  };
  pg->eval->RegisterVar("grp", 'c', "a");
  TParamArray p;
  // The variable grp supplies :grp, so the rows of group a are read and "buy" is left out; the
  // order makes the list of calls predictable.
  p[1] = "select transid, recordid from picks where grp = :grp order by recordid";
  std::string result;
  pg->eval->CallFunction("sqlresave", p, 1, result);
  EXPECT_EQ(calls, (std::vector<std::string>{"sales/1/f", "sales/2/f"}));
  EXPECT_NE(std::find(trace.begin(), trace.end(), "    Error is resaving. Transid=sales recordid=2"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "    locked"), trace.end());
  // Without a recordid column nothing is re-saved; a {name} value stays a literal.
  calls.clear();
  p[1] = "select transid from picks";
  pg->eval->CallFunction("sqlresave", p, 1, result);
  // Put into the statement as it stands, this value would make the condition true for all three
  // rows. Taken as a literal it matches no group, so no call is made.
  pg->eval->RegisterVar("g", 'c', "x' or '1'='1");
  p[1] = "select transid, recordid from picks where grp = '{g}'";
  pg->eval->CallFunction("sqlresave", p, 1, result);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace qrv
