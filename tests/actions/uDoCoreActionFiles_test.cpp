// Files of the inbox folder into qrv_files on real PostgreSQL.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "actions/ActionTestEnv.h"
#include "database/uCaptureDriver.h"
#include "platform/uPaths.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

class FilesToDBTest : public test::ActionPgTest {
 protected:
  std::string Inbox() { return Dir() + "Qrv_FilesToDB/"; }
  void Drop(const std::string& name, const std::string& content) {
    ForceDirectories(Inbox());
    WriteStringToFile(Inbox() + name, content);
  }
};

TEST_F(FilesToDBTest, AMissingInboxOnlyTraces) {
  act->FilesToDB();
  EXPECT_EQ(TraceCount("Folder " + Inbox() + " not found."), 1);
  EXPECT_EQ(db->Scalar("select count(*) from pg_class where relname = 'qrv_files'"), "0");
}

TEST_F(FilesToDBTest, FilesAreStoredWholeAndMoved) {
  const std::string binary("a\0b\0\xff\x01z", 7);
  Drop("empty.txt", "");
  Drop("bin.dat", binary);
  Drop("same.txt", "first");
  act->FilesToDB();
  EXPECT_EQ(db->Scalar("select data_type from information_schema.columns where table_name = 'qrv_files' and "
                       "column_name = 'filecontent'"),
            "bytea");
  EXPECT_EQ(db->Scalar("select count(*) || ':' || count(filecontent) || ':' || count(status) || ':' || "
                       "min(blobno) from qrv_files"),
            "3:2:0:1")
      << "the empty file has a row without content";
  EXPECT_EQ(db->Scalar("select encode(filecontent, 'hex') from qrv_files where filename = 'bin.dat'"),
            "61006200ff017a");
  EXPECT_EQ(db->Scalar("select count(*) from qrv_files where storedon is null"), "0");
  for (const char* n : {"empty.txt", "bin.dat", "same.txt"}) {
    EXPECT_TRUE(FileExists(Inbox() + "Success/" + n)) << n;
    EXPECT_FALSE(FileExists(Inbox() + n)) << n;
  }

  // A second file of the same name keeps its own content, and replaces the moved one.
  Drop("same.txt", "second");
  act->FilesToDB();
  EXPECT_EQ(db->Scalar("select string_agg(convert_from(filecontent, 'UTF8'), ',' order by convert_from(filecontent, "
                       "'UTF8')) from qrv_files where filename = 'same.txt'"),
            "first,second");
  EXPECT_EQ(ReadFileToString(Inbox() + "Success/same.txt"), "second");
}

TEST_F(FilesToDBTest, AFileThatCannotBeStoredGoesToFail) {
  const std::string longName = std::string(210, 'n') + ".txt";
  Drop(longName, "too long a name for the column");
  Drop("ok.txt", "fine");
  act->FilesToDB();
  EXPECT_TRUE(FileExists(Inbox() + "Fail/" + longName));
  EXPECT_TRUE(FileExists(Inbox() + "Success/ok.txt")) << "one file's failure does not stop the others";
  EXPECT_EQ(db->Scalar("select string_agg(filename, ',') from qrv_files"), "ok.txt");
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\SaveFileIntoDB - "), std::string::npos);
}

TEST_F(FilesToDBTest, AMoveThatFailsIsLogged) {
  Drop("stuck.txt", "x");
  act->CheckQrvFilesTable();
  fs::create_directories(Inbox() + "Success/stuck.txt/inside");
  act->SaveFileIntoDB(Inbox() + "stuck.txt");
  EXPECT_TRUE(FileExists(Inbox() + "stuck.txt")) << "the file stays in the inbox";
  bool traced = false;
  for (const auto& l : s->trace) traced = traced || l.rfind("Erron in moving file " + Inbox() + "stuck.txt to ", 0) == 0;
  EXPECT_TRUE(traced);
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\SaveFileIntoDB - "), std::string::npos);
}

// A link dropped in the inbox is left where it is and traced, never stored; Success/ or Fail/
// as a link to another folder moves nothing there: the files stay in the inbox and the
// folder the link points at is as it was.
TEST_F(FilesToDBTest, NothingIsStoredOrMovedThroughALink) {
  const std::string outside = Dir() + "outside/";
  ForceDirectories(outside);
  WriteStringToFile(outside + "key.txt", "SECRET KEY");
  WriteStringToFile(outside + "znapps.xml", "<connections/>");
  struct Case {
    std::string what, link;  // the link made in the inbox, pointing at outside
  } const cases[] = {{"a dropped link", "notes.txt"}, {"Success a link", "Success"}, {"Fail a link", "Fail"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Inbox());
    Drop("znapps.xml", "a dropped file named like the connection file");
    Drop(std::string(210, 'n') + ".txt", "too long a name for the column: it fails");
    fs::create_symlink(c.link == "notes.txt" ? outside + "key.txt" : outside, Inbox() + c.link);
    act->FilesToDB();
    EXPECT_EQ(db->Scalar("select count(*) from qrv_files where convert_from(filecontent, 'UTF8') like '%SECRET%'"),
              "0");
    EXPECT_EQ(ReadFileToString(outside + "key.txt"), "SECRET KEY");
    EXPECT_EQ(ReadFileToString(outside + "znapps.xml"), "<connections/>");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::is_symlink(Inbox() + c.link));
    if (c.link != "notes.txt") {
      EXPECT_TRUE(FileExists(Inbox() + "znapps.xml"));
    } else {
      EXPECT_TRUE(FileExists(Inbox() + "Success/znapps.xml"));
      bool traced = false;
      for (const auto& l : s->trace) traced = traced || l.find(Inbox() + "notes.txt") != std::string::npos;
      EXPECT_TRUE(traced) << "the link is traced";
    }
  }
}

// The table's text per engine, through the capturing driver.
TEST(FilesTableGolden, ColumnListsPerEngine) {
  struct Case {
    const char *engine, *columns;
  } cases[] = {
      {"ms sql", "FileName Varchar(200),StoredOn datetime,FileContent Varchar(MAX),blobno numeric(3),Status Varchar(1000)"},
      {"mysql", "FileName Varchar(200),StoredOn datetime,FileContent Text,blobno numeric(3),Status Varchar(1000)"},
      {"mariadb", "FileName Varchar(200),StoredOn datetime,FileContent Text,blobno numeric(3),Status Varchar(1000)"},
      {"oracle", "FileName Varchar2(200),StoredOn Date,FileContent NClob,blobno numeric(3),Status Varchar2(1000)"},
      {"access", ""},
  };
  for (const Case& c : cases) {
    auto capture = std::make_shared<TCaptureCatalogue>();
    auto session = test::OpenSession(c.engine, "capture", capture);
    capture->Fail("1=2", "no such table");
    capture->Fail("information_schema", "no such table");
    TDoCoreAction act(session->qrv.get());
    act.CheckQrvFilesTable();
    std::string created;
    for (const auto& st : capture->Statements)
      if (st.sql.rfind("Create Table", 0) == 0) created = st.sql;
    if (*c.columns == '\0') {
      EXPECT_EQ(created, "") << c.engine;
    } else {
      EXPECT_NE(created.find("(" + std::string(c.columns) + ")"), std::string::npos) << c.engine << ": " << created;
    }
  }
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// The same job on each engine: the table is made with that engine's columns, and a file's
// text reads back as it was.
class FilesEngineTest : public test::ProviderEngineTest {};
QRV_ON_EVERY_ENGINE(FilesEngineTest);

TEST_P(FilesEngineTest, TheTableIsMadeAndTheFilesReadBack) {
  if (!Ready()) return;
  const std::string inbox = s_->folder.Path() + "Qrv_FilesToDB/";
  ForceDirectories(inbox);
  WriteStringToFile(inbox + "a.txt", "line one\nline 'two'\\");
  WriteStringToFile(inbox + "b.txt", "");
  TDoCoreAction act(s_->qrv.get());
  act.FilesToDB();
  EXPECT_EQ(Scalar("select count(*) from qrv_files"), "2");
  const std::string text = Pg() ? "convert_from(filecontent, 'UTF8')" : "filecontent";
  EXPECT_EQ(Scalar("select " + text + " from qrv_files where filename = 'a.txt'"), "line one\nline 'two'\\");
  EXPECT_TRUE(FileExists(inbox + "Success/a.txt"));
  EXPECT_TRUE(FileExists(inbox + "Success/b.txt"));
}

}  // namespace
}  // namespace qrv
