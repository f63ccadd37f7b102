// Attachments, images and stored objects on a real PostgreSQL server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <string>

#include "platform/uPaths.h"
#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"
#include "support/HangGuard.h"

namespace qrv {
namespace {

using test::OpenPgSession;

// Bytes that are not text, longer than one chunk.
std::string Binary(size_t n) {
  std::string r(n, '\0');
  // The term i / 251 shifts the pattern as it goes on, so it does not simply repeat every 256
  // bytes and chunks put back in the wrong order would show. The first byte is zero, which would
  // end a C string at once.
  for (size_t i = 0; i < n; ++i) r[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return r;
}

// Stores files from the session's start folder in PostgreSQL tables and writes them out again,
// checking both the rows and the files. Attachments go to soattach and images to so_image, split
// into numbered rows by blobno. Tests put files into dir_, call the provider, and look at the
// tables through Rows, which uses the test database's own access instead of the provider. Many
// tests delete or replace the file in between, so that what they read must have come from the
// database.
class AttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    db_->Exec("create table soattach (recordid varchar(20), recid varchar(200), "
              "filename varchar(100), template bytea, blobno numeric(3))");
    db_->Exec("create table so_image (recordid numeric(16), blobno numeric(3), ftype varchar(10), "
              "filename varchar(100), img bytea)");
    s_ = OpenPgSession(*db_);
    dir_ = s_->folder.Path();
  }
  TZnProvider& qrv() { return *s_->qrv; }
  std::string Rows(const std::string& sql) { return db_->Scalar(sql); }

  // Members are destroyed in reverse order, so s_ closes its session before db_ goes away.
  // Swapping the two would end the database while a session still uses it.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
  std::string dir_;
};

TEST_F(AttachTest, MissingFileStopsTheListAfterTheFilesBeforeIt) {
  // a.pdf exists and b.pdf does not. The list is handled in order and not undone, so a.pdf stays
  // stored although the call returns an error. ErrorStr stays empty here, unlike for a refused
  // name.
  WriteStringToFile(dir_ + "a.pdf", "AAA");
  EXPECT_EQ(qrv().SetAttachments("so", "101", "a.pdf,b.pdf"),
            "<error> File :" + dir_ + "b.pdf does not exists.</error>");
  EXPECT_EQ(qrv().ErrorStr, "");
  // The key recid is the record, a "$" and the file name, here 101$a.pdf.
  EXPECT_EQ(Rows("select string_agg(recordid || '|' || recid || '|' || filename || '|' || "
                 "convert_from(template, 'UTF8'), ',') from soattach"),
            "101|101$a.pdf|a.pdf|AAA");
}

TEST_F(AttachTest, StoringTwiceReplacesAndLargeFilesRoundTrip) {
  const std::string big = Binary(70000);
  WriteStringToFile(dir_ + "scan.PDF", big);
  EXPECT_EQ(qrv().SetAttachments("so", "7", "scan.PDF"), "done");
  EXPECT_EQ(qrv().SetAttachments("so", "7", "scan.PDF"), "done");
  // The 70000 bytes take three rows. If the second store had added rows instead of replacing them,
  // the list would be 1,1,2,2,3,3.
  EXPECT_EQ(Rows("select string_agg(blobno::text, ',' order by blobno) from soattach"), "1,2,3");

  // With the file gone, the content read back can come from the table alone.
  std::remove((dir_ + "scan.PDF").c_str());
  // Fault fix: the reader uses the writer's "$" key; the file name is compared ignoring case.
  EXPECT_EQ(qrv().ViewAttachment("soattach", "7", "scan.pdf"), dir_ + "scan.pdf");
  EXPECT_EQ(ReadFileToString(dir_ + "scan.pdf"), big);

  std::remove((dir_ + "scan.pdf").c_str());
  // This call returns the bare name, while ViewAttachment returns the full path. Both write the
  // file under the name as asked for, not as stored, hence SCAN.pdf.
  EXPECT_EQ(qrv().ViewAttachments("sid", "so", "7", "SCAN.pdf"), "SCAN.pdf");
  EXPECT_EQ(ReadFileToString(dir_ + "SCAN.pdf"), big);
  EXPECT_EQ(s_->TraceCount("View attachments start"), 1);
  EXPECT_EQ(s_->TraceCount("File stored at " + dir_ + "SCAN.pdf"), 1);
}

TEST_F(AttachTest, ListsAndRemoval) {
  for (const char* f : {"a.pdf", "b.txt", "c.doc"}) WriteStringToFile(dir_ + f, f);
  ASSERT_EQ(qrv().SetAttachments("so", "5", "a.pdf,b.txt,c.doc"), "done");
  ASSERT_EQ(qrv().SetAttachments("so", "6", "a.pdf"), "done");

  // The table is found for SO as well as so. The item names count from a0 in the order of the
  // list.
  auto doc = qrv().GetAttachments("SO", "5");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Xml(), "<root><a0>a.pdf</a0><a1>b.txt</a1><a2>c.doc</a2></root>");
  EXPECT_EQ(qrv().GetAttachments("nothere", "5"), nullptr) << "no table: no document";

  EXPECT_EQ(qrv().GetAttachmentAsStr("so", 0), "");
  EXPECT_EQ(qrv().GetAttachmentAsStr("so", 6), "a.pdf");

  XmlDoc holder;
  holder.LoadXml("<root/>");
  // This overload adds an Attachments element to the given node. For a record without attachments
  // it adds nothing, not even an empty element.
  qrv().GetAttachments("so", holder.Root(), 6);
  EXPECT_EQ(holder.Xml(), "<root><Attachments><a>a.pdf</a></Attachments></root>");
  XmlDoc none;
  none.LoadXml("<root/>");
  qrv().GetAttachments("so", none.Root(), 99);
  EXPECT_EQ(none.Xml(), "<root/>");

  // Names are matched without regard to case, and removal is limited to the given record: record 6
  // keeps its own a.pdf.
  EXPECT_EQ(qrv().RemoveAttachments("so", "5", "A.PDF,c.doc"), "done");
  EXPECT_EQ(qrv().GetAttachmentAsStr("so", 5), "b.txt");
  EXPECT_EQ(qrv().GetAttachmentAsStr("so", 6), "a.pdf");
  EXPECT_NE(qrv().RemoveAttachments("nothere", "5", "a.pdf"), "done");
}

TEST_F(AttachTest, NamesLeavingTheStartFolderAreRefused) {
  const std::string outside = s_->folder.Path() + "../";
  // The name a..b has no folder part but is refused too, because two dots in a row are enough.
  for (const char* name : {"../x.pdf", "sub/x.pdf", "..", "a..b"}) {
    const std::string r = qrv().SetAttachments("so", "1", name);
    // The calls report a refusal in different ways: SetAttachments returns the error text and also
    // puts it in ErrorStr, SaveImage returns false, and ViewAttachment and LoadImage throw.
    EXPECT_NE(r, "done") << name;
    EXPECT_EQ(qrv().ErrorStr, r) << name;
    EXPECT_NE(qrv().ViewAttachments("s", "so", "1", name), name) << name;
    EXPECT_THROW(qrv().ViewAttachment("soattach", "1", name), EPathError) << name;
    EXPECT_FALSE(qrv().SaveImage("so_image", name, 1)) << name;
    EXPECT_THROW(qrv().LoadImage("so_image", "img", "f", name, 1), EPathError) << name;
  }
  EXPECT_EQ(Rows("select count(*) from soattach"), "0");
}

// Names a client may send for an attachment or an image: the connection file, a stored
// password file, a link out of the start folder, a FIFO and a name leaving the folder. Each is
// refused before anything of it is read (a FIFO never waited on): no row is stored, and none of
// the files is deleted or changed, also by writing a stored attachment out under that name.
TEST_F(AttachTest, OwnFilesLinksOutAndFifosAreRefusedUnreadAndKept) {
  const test::TempFolder outside;
  WriteStringToFile(outside.Path() + "secret.txt", "OUTSIDE");
  WriteStringToFile(dir_ + "admin.pwd", "PASSWORD");
  ASSERT_EQ(::symlink((outside.Path() + "secret.txt").c_str(), (dir_ + "out.png").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ + "pipe.png").c_str(), 0600), 0);
  const std::string connection = ReadFileToString(dir_ + "znapps.xml");
  // An empty connection file would make the comparison at the end pointless, so the test stops
  // here in that case.
  ASSERT_FALSE(connection.empty());
  for (const char* name : {"znapps.xml", "admin.pwd", "out.png", "pipe.png", "../x"}) {
    // Opening a FIFO with no process at the other end can block forever, so the calls run under a
    // time guard. Every success adds a word to the text, and an empty text therefore means that
    // all of them were refused.
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      std::string made = qrv().SetAttachments("so", "1", name) == "done" ? "attached " : "";
      if (qrv().SaveImage("so_image", name, 1)) made += "stored ";
      qrv().savedimages = ",";
      if (qrv().SaveImage("so_image", name, 2)) made += "collected " + qrv().savedimages;
      return made;
    });
    EXPECT_TRUE(run.Returned) << name << ": " << run.Text;
    EXPECT_EQ(run.Text, "") << name;
  }
  EXPECT_EQ(Rows("select count(*) from soattach"), "0");
  EXPECT_EQ(Rows("select count(*) from so_image"), "0");
  // Nor is a stored value written out over them (a missing row writes an empty file).
  for (const char* name : {"znapps.xml", "admin.pwd", "out.png", "pipe.png"}) {
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      std::string written = qrv().ViewAttachments("s", "so", "1", name) == name ? "viewed " : "";
      // EPathError is the expected refusal and is swallowed. An exception of another kind leaves
      // the function and makes the text differ from the empty string.
      try {
        written += "written " + qrv().ViewAttachment("soattach", "1", name);
      } catch (const EPathError&) {
      }
      return written;
    });
    EXPECT_TRUE(run.Returned) << name << ": " << run.Text;
    EXPECT_EQ(run.Text, "") << name;
  }
  EXPECT_EQ(ReadFileToString(dir_ + "znapps.xml"), connection);
  EXPECT_EQ(ReadFileToString(dir_ + "admin.pwd"), "PASSWORD");
  EXPECT_EQ(ReadFileToString(outside.Path() + "secret.txt"), "OUTSIDE");
  // Content alone would not show that the link or the FIFO had been replaced by a plain file, so
  // their kinds are checked too.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "out.png"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ + "pipe.png"));
}

TEST_F(AttachTest, ImagesKeepTheirExtensionAndAreDeletedOrCollected) {
  WriteStringToFile(dir_ + "photo.large.jpg", "JPEGDATA");
  EXPECT_TRUE(qrv().SaveImage("so_image", "photo.large.jpg", 42));
  // The type is what follows the last dot, so photo.large.jpg gives jpg.
  EXPECT_EQ(Rows("select recordid || '|' || blobno || '|' || ftype || '|' || "
                 "convert_from(img, 'UTF8') from so_image"),
            "42|1|jpg|JPEGDATA");
  EXPECT_FALSE(FileExists(dir_ + "photo.large.jpg")) << "the stored file is deleted";

  // A savedimages that is not empty switches SaveImage from deleting the file to noting its path.
  // The list starts with a comma and gets one after each path, so every entry stands between two
  // commas.
  qrv().savedimages = ",";
  WriteStringToFile(dir_ + "second.png", "PNG");
  EXPECT_TRUE(qrv().SaveImage("so_image", "second.png", 42));
  EXPECT_TRUE(FileExists(dir_ + "second.png")) << "collected for later deletion";
  EXPECT_EQ(qrv().savedimages, "," + dir_ + "second.png,");
  // One row of type png is left: the new image replaced the jpg of the same record.
  EXPECT_EQ(Rows("select count(*) || ftype from so_image group by ftype"), "1png");

  // With "i" the image is found by its record, and the file name is made of the given name and the
  // stored type: pic and png give pic.png. Record 43 has no image, so the name is empty and no
  // file is written.
  EXPECT_EQ(qrv().LoadImage("so_image", "pic", "i", "", 42), "pic.png");
  EXPECT_EQ(ReadFileToString(dir_ + "pic.png"), "PNG");
  EXPECT_EQ(qrv().LoadImage("so_image", "pic", "i", "", 43), "");
  EXPECT_FALSE(FileExists(dir_ + "pic.jpg"));

  // The file is named after the column plus the stored type, and the result carries the prefix
  // "openfile,". A condition that matches no row gives an empty string, while one the server
  // rejects gives the error text as the result.
  EXPECT_EQ(qrv().GetObject("so_image", "img", "recordid = 42"), "openfile," + dir_ + "img.png");
  EXPECT_EQ(ReadFileToString(dir_ + "img.png"), "PNG");
  EXPECT_EQ(qrv().GetObject("so_image", "img", "recordid = 1"), "");
  EXPECT_NE(qrv().GetObject("so_image", "img", "nosuchcolumn = 1").find("nosuchcolumn"),
            std::string::npos);

  EXPECT_FALSE(qrv().SaveImage("so_image", "missing.png", 44));
}

TEST_F(AttachTest, NamedImagesAndImageCopies) {
  const std::string folder = dir_ + "pics/";
  ForceDirectories(folder);
  WriteStringToFile(folder + "sig.png", "SIG1");
  // This overload takes a folder and keeps the image by file name. Saving sig.png again for record
  // 9 replaces its row, and the source file is not deleted, unlike in the overload without a
  // folder.
  qrv().SaveImage(folder, "sig.png", "so_image", 9);
  WriteStringToFile(folder + "sig.png", "SIG2");
  qrv().SaveImage(folder, "sig.png", "so_image", 9);
  EXPECT_TRUE(FileExists(folder + "sig.png")) << "the file is kept";
  EXPECT_EQ(Rows("select count(*) || convert_from(img, 'UTF8') from so_image group by img"),
            "1SIG2");
  // With "n" the image is found by its stored file name. It is written to the start folder, not
  // back to pics.
  EXPECT_EQ(qrv().LoadImage("so_image", "", "n", "sig.png", 9), "sig.png");
  EXPECT_EQ(ReadFileToString(dir_ + "sig.png"), "SIG2");
  EXPECT_THROW(qrv().SaveImage(folder, "../sig.png", "so_image", 9), EPathError);

  WriteStringToFile(dir_ + "copy.png", "old");
  // A string as last argument selects the overload that copies from file to file and touches no
  // table; an existing target is overwritten.
  qrv().SaveImage(folder, "sig.png", dir_, "copy.png");
  EXPECT_EQ(ReadFileToString(dir_ + "copy.png"), "SIG2");
  EXPECT_THROW(qrv().SaveImage(folder, "nothere.png", dir_, "copy.png"), std::exception);

  // A FIFO or a link at the copy's name is refused at once naming it (each case ended after a
  // second), never written through.
  ASSERT_EQ(::mkfifo((dir_ + "pipe.png").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir_ + "copy.png", dir_ + "link.png");
  struct Case {
    const char* name;
    const char* refusal;
  } const cases[] = {{"pipe.png", " is a FIFO: nothing is written to it"},
                     {"link.png", " is a symbolic link: nothing is written to it"}};
  // The content changes to SIG3 so that a write through link.png would be visible in copy.png,
  // which must still hold SIG2 at the end.
  WriteStringToFile(folder + "sig.png", "SIG3");
  for (const Case& c : cases) {
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      qrv().SaveImage(folder, "sig.png", dir_, c.name);
      return "copied";
    });
    EXPECT_TRUE(run.Returned) << c.name << ": " << run.Text;
    EXPECT_NE(run.Text.find(dir_ + c.name + c.refusal), std::string::npos) << c.name << ": " << run.Text;
  }
  EXPECT_EQ(ReadFileToString(dir_ + "copy.png"), "SIG2");
}

// An image of a record's image folder is read only as a data file of that folder, before its
// row is touched: the connection file, a stored password file, a link out of the folder and a
// FIFO are refused within a second, nothing of them is stored, and the image stored before
// stays.
TEST_F(AttachTest, AFolderImageIsReadOnlyAsADataFileThereBeforeItsRowIsTouched) {
  const test::TempFolder outside;
  WriteStringToFile(outside.Path() + "secret.png", "OUTSIDE");
  WriteStringToFile(dir_ + "admin.pwd", "PASSWORD");
  ASSERT_EQ(::symlink((outside.Path() + "secret.png").c_str(), (dir_ + "out.png").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ + "pipe.png").c_str(), 0600), 0);
  WriteStringToFile(dir_ + "sig.png", "SIG");
  // Stores a good image for record 9 first. The refused calls below use the same record, so a row
  // deleted before the file was checked would be missing at the end.
  qrv().SaveImage(dir_, "sig.png", "so_image", 9);
  for (const char* name : {"znapps.xml", "admin.pwd", "out.png", "pipe.png"}) {
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      qrv().SaveImage(dir_, name, "so_image", 9);
      return "stored";
    });
    EXPECT_TRUE(run.Returned) << name << ": " << run.Text;
    // The guard turns an exception into text that begins with "raised: ". The refusal must also
    // name the file, which tells it apart from an unrelated failure.
    EXPECT_EQ(run.Text.rfind("raised: ", 0), 0u) << name << ": " << run.Text;
    EXPECT_NE(run.Text.find(name), std::string::npos) << name << ": " << run.Text;
  }
  EXPECT_EQ(Rows("select string_agg(filename || '|' || convert_from(img, 'UTF8'), ',') from so_image"), "sig.png|SIG");
  EXPECT_EQ(ReadFileToString(outside.Path() + "secret.png"), "OUTSIDE");
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ + "pipe.png"));
}

}  // namespace
}  // namespace qrv
