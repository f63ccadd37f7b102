// Storing and deleting definition documents on a real PostgreSQL server.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "database/uDBManager.h"
#include "platform/uPaths.h"
#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::OpenPgSession;

// Stores definition documents, reads them back and deletes them on a PostgreSQL server, and checks
// the places a store touches: the rows of the kind's table, the files under Structures/proj and
// the attributes on the document's own root. StoreTest sets up a new database for each test, so
// tests share no rows. The user comes from the session's gf(), and one test changes it midway to
// tell the stamps of one store from the next. Failed stores are provoked by content that the props
// column refuses, and they must leave no trace of the new version.
const char* const kStamps =
    "createdon varchar(40), createdby varchar(30), updatedon varchar(40), updatedby varchar(30), "
    "importedon varchar(40), importedby varchar(30)";

// Text that zlib cannot shrink much, so that its compressed form spans several chunks.
std::string NoisyText(size_t length) {
  // Has 64 characters, so the mask of 63 below can reach each of them and cannot run past the end.
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
  // A fixed start value gives the same text on each run, which keeps the row count of 3 in the
  // large-form test stable.
  uint32_t state = 4711;
  std::string r;
  for (size_t i = 0; i < length; ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition. The letter is taken from bit 16 upwards,
    // because the low bits of such a generator repeat after a short cycle and would give zlib
    // patterns to shrink.
    state = state * 1103515245u + 12345u;
    r += alphabet[(state >> 16) & 63];
  }
  return r;
}

// Tests keep the result in a variable because SetStructure writes the name and stamps into the
// document it is given, and they read them from there.
XmlDoc Doc(const std::string& text) {
  XmlDoc d;
  d.LoadXml(text);
  return d;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    const std::string stamps = kStamps;
    db_->Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, "
              "blobno numeric(3), workflow varchar(5), username varchar(30), " + stamps + ")");
    // The 300 characters of props are the limit that the failed-store tests exceed with 400
    // letters; widening the column would make those stores succeed.
    db_->Exec("create table iviews (name varchar(30), caption varchar(50), props varchar(300), "
              "blobno numeric(3), transid varchar(30), " + stamps + ")");
    db_->Exec("create table lviews (name varchar(30), caption varchar(50), props text, "
              "blobno numeric(3), username varchar(30), transid varchar(30), " + stamps + ")");
    db_->Exec("create table znpages (name varchar(30), caption varchar(50), props text, "
              "blobno numeric(3), type varchar(5), parent varchar(30), ordno numeric(5), "
              "levelno numeric(5), img varchar(30), visible varchar(5), " + stamps + ")");
    s_ = OpenPgSession(*db_);
    // znprops is not created above but exists by now, so it only gets the stamp columns added.
    db_->Exec("alter table znprops add column createdon varchar(40), add column createdby "
              "varchar(30), add column updatedon varchar(40), add column updatedby varchar(30), "
              "add column importedon varchar(40), add column importedby varchar(30)");
    // The application name is the last folder in Cache(), so the two have to agree.
    s_->gf().AppName = "proj";
    s_->gf().username = "ann";
  }
  TZnProvider& qrv() { return *s_->qrv; }
  std::string Cache() const { return s_->folder.Path() + "Structures/proj/"; }
  std::string Count(const std::string& table, const std::string& where = "true") {
    return db_->Scalar("select count(*) from " + table + " where " + where);
  }

  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
};

// The payload is spread over rows numbered by blobno from 1, and reading has to join them in that
// order to return the same 100000 letters.
TEST_F(StoreTest, LargeFormBecomesSeveralRowsAndShorterRestoreLeavesOne) {
  const std::string payload = NoisyText(100000);
  auto big = Doc("<root><field cat=\"field\"><a0>" + payload + "</a0></field></root>");
  qrv().SetStructure("tstructs", "SalesOrder", "Sales Order", big, false);
  EXPECT_EQ(Count("tstructs"), "3");
  EXPECT_EQ(db_->Scalar("select string_agg(blobno::text, ',' order by blobno) from tstructs"),
            "1,2,3");
  EXPECT_EQ(Count("tstructs", "caption = 'Sales Order' and name = 'SalesOrder'"), "3")
      << "each chunk row repeats the other columns";

  auto back = qrv().GetStructure("tstructs", "salesorder", "", "");
  EXPECT_EQ(NodeText(ChildNode(ChildNode(back->Root(), "field"), "a0")), payload);
  EXPECT_EQ(Attr(back->Root(), "name"), "SalesOrder");

  // The shorter version needs one row, so rows 2 and 3 of the old one must go; left behind, they
  // would no longer belong to the content in row 1.
  auto small = Doc("<root><field cat=\"field\"><a0>short</a0></field></root>");
  qrv().SetStructure("tstructs", "SalesOrder", "Sales Order", small, false);
  EXPECT_EQ(Count("tstructs"), "1");
  back = qrv().GetStructure("tstructs", "SalesOrder", "", "");
  EXPECT_EQ(NodeText(ChildNode(ChildNode(back->Root(), "field"), "a0")), "short");
}

TEST_F(StoreTest, StoringAFormDropsItsCachesAndKeepsTheCompressedCopy) {
  ForceDirectories(Cache());
  const std::vector<std::string> dropped = {"so.res", "so.cls", "so.pfx", "so.agf",
                                            "so_cust.cds", "so_item_no.cds"};
  // Near misses of the names above: sox_cust.cds has no underscore right after so, so_cust.cdsx
  // has a longer extension, and so.txt has an extension that is not dropped.
  const std::vector<std::string> kept = {"so.txt", "sox_cust.cds", "other_cust.cds",
                                         "so_cust.cdsx"};
  for (const auto& f : dropped) WriteStringToFile(Cache() + f, "x");
  for (const auto& f : kept) WriteStringToFile(Cache() + f, "x");
  auto doc = Doc("<root><a/></root>");
  qrv().SetStructure("tstructs", "so", "Sales", doc, false);
  for (const auto& f : dropped) EXPECT_FALSE(FileExists(Cache() + f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(FileExists(Cache() + f)) << f;
  EXPECT_TRUE(FileExists(Cache() + "so.tstructs"));
  EXPECT_FALSE(FileExists(Cache() + "so.xml")) << "the intermediate file is deleted";
}

// The name is refused in either spelling and without an exception, so a caller learns of it only
// from the trace and the log. Two spellings through two overloads make the four traces.
TEST_F(StoreTest, ReservedNameIsRefusedWithItsText) {
  const std::string text = "Resource is an reserved word..Use another name to save the structure..";
  for (const char* name : {"resource", "ReSource"}) {
    auto doc = Doc("<root/>");
    EXPECT_NO_THROW(qrv().SetStructure("iviews", name, "R", doc, false));
    EXPECT_NO_THROW(qrv().SetStructure("lviews", name, "R", "ann", doc, false));
  }
  EXPECT_EQ(Count("iviews"), "0");
  EXPECT_EQ(Count("lviews"), "0");
  EXPECT_EQ(s_->TraceCount(text), 4);
  EXPECT_NE(s_->ErrorLog().find(text), std::string::npos);
}

// Fault fix: the store keys by the lower-cased name, as the reader finds definitions.
TEST_F(StoreTest, NamesDifferingInCaseAreOneDefinition) {
  auto first = Doc("<root><v>1</v></root>");
  qrv().SetStructure("iviews", "Sales", "Sales", first, false);
  auto second = Doc("<root><v>2</v></root>");
  qrv().SetStructure("iviews", "sales", "Sales", second, false);
  EXPECT_EQ(Count("iviews"), "1");
  // The row carries the spelling of the last store, not of the first.
  EXPECT_EQ(db_->Scalar("select name from iviews"), "sales");
  auto back = qrv().GetStructure("iviews", "SALES", "", "");
  EXPECT_EQ(ChildText(back->Root(), "v"), "2");

  qrv().DeleteStructure("iviews", "SALES");
  EXPECT_EQ(Count("iviews"), "0") << "deleting finds the row the same way";
}

// The caption has 24 characters, and its first 15 are "Quarterly sales". That name goes into the
// row, the document's root and the cache file name, with its blank kept.
TEST_F(StoreTest, EmptyNameTakesFifteenCharactersOfTheCaption) {
  auto doc = Doc("<root/>");
  qrv().SetStructure("iviews", "", "Quarterly sales summary!", doc, false);
  EXPECT_EQ(db_->Scalar("select name || '|' || caption from iviews"),
            "Quarterly sales|Quarterly sales summary!");
  EXPECT_EQ(Attr(doc.Root(), "name"), "Quarterly sales");
  EXPECT_TRUE(FileExists(Cache() + "Quarterly sales.iviews"));
}

TEST_F(StoreTest, StampsOfNewStoredAndImportedDefinitions) {
  auto doc = Doc("<root readonly=\"True\"/>");
  qrv().SetStructure("iviews", "rep", "Report", doc, false);
  XmlNode root = doc.Root();
  EXPECT_EQ(Attr(root, "readonly"), "");
  EXPECT_EQ(Attr(root, "createdby"), "ann");
  EXPECT_FALSE(Attr(root, "createdon").empty());
  EXPECT_EQ(Attr(root, "updatedby"), "ann");
  // Null joined to text is null in SQL, so the unset import stamps are replaced by a word to keep
  // the rest of the line readable.
  EXPECT_EQ(db_->Scalar("select createdby || '|' || updatedby || '|' || "
                        "coalesce(importedon, 'null') || '|' || coalesce(importedby, 'null') "
                        "from iviews"),
            "ann|ann|null|null");

  // Stored again by another user: the document's creation stamps and the stored import
  // stamps are kept.
  db_->Exec("update iviews set importedon = '2020-01-01', importedby = 'imp'");
  s_->gf().username = "bob";
  // Bob stores a document that names zoe as its creator. Without import her stamp replaces ann's
  // in the row, bob becomes the updater, and imp stays.
  auto again = Doc("<root createdon=\"2019-05-05\" createdby=\"zoe\"/>");
  qrv().SetStructure("iviews", "rep", "Report", again, false);
  EXPECT_EQ(db_->Scalar("select createdon || '|' || createdby || '|' || updatedby || '|' || "
                        "importedon || '|' || importedby from iviews"),
            "2019-05-05|zoe|bob|2020-01-01|imp");

  // Brought in from another system: its own update stamps stay, the import stamps are set,
  // the stored creation stamps win.
  s_->gf().username = "cid";
  // With import set, the document's createdby x gives way to the stored zoe, while its updatedby
  // src is kept and cid, the current user, appears only as the importer.
  auto imported = Doc("<root updatedon=\"2018-02-02\" updatedby=\"src\" createdby=\"x\"/>");
  qrv().SetStructure("iviews", "rep", "Report", imported, true);
  EXPECT_EQ(db_->Scalar("select createdon || '|' || createdby || '|' || updatedon || '|' || "
                        "updatedby || '|' || importedby from iviews"),
            "2019-05-05|zoe|2018-02-02|src|cid");
  EXPECT_EQ(Attr(imported.Root(), "importedby"), "cid");
  EXPECT_EQ(Attr(imported.Root(), "createdby"), "zoe");
  EXPECT_EQ(Attr(imported.Root(), "updatedby"), "src");
}

// Fault fix: a failed store raises instead of reading as success.
TEST_F(StoreTest, FailedStoreInItsOwnTransactionRollsBackAndRaises) {
  auto good = Doc("<root><v>old</v></root>");
  qrv().SetStructure("iviews", "rep", "Report", good, false);
  // With 400 letters the document does not fit into props. A store replaces the old row, so the
  // rollback has to bring that row back for the read below.
  auto tooLong = Doc("<root><v>" + std::string(400, 'x') + "</v></root>");
  EXPECT_THROW(qrv().SetStructure("iviews", "rep", "Report", tooLong, false), std::exception);
  EXPECT_FALSE(s_->dbm->InTransaction());
  auto back = qrv().GetStructure("iviews", "rep", "", "");
  EXPECT_EQ(ChildText(back->Root(), "v"), "old") << "the old row is not lost";
  EXPECT_TRUE(fs::is_empty(s_->folder.Path() + "temp")) << "no temporary file is left";
}

// One is stored, two fails and three is stored, all before a single commit. Only the work of two
// may be undone: a full rollback would lose one, and without any rollback PostgreSQL would refuse
// three.
TEST_F(StoreTest, FailedStoreInTheCallersTransactionRollsBackToItsSavepoint) {
  s_->dbm->StartTransaction("proj");
  auto first = Doc("<root><v>first</v></root>");
  qrv().SetStructure("iviews", "one", "One", first, false);
  auto tooLong = Doc("<root><v>" + std::string(400, 'x') + "</v></root>");
  EXPECT_THROW(qrv().SetStructure("iviews", "two", "Two", tooLong, false), std::exception);
  ASSERT_TRUE(s_->dbm->InTransaction()) << "the caller's transaction stays open";
  auto third = Doc("<root><v>third</v></root>");
  qrv().SetStructure("iviews", "three", "Three", third, false);
  s_->dbm->Commit("proj");
  EXPECT_EQ(db_->Scalar("select string_agg(name, ',' order by name) from iviews"), "one,three");
}

TEST_F(StoreTest, FailedPerUserStoreRaisesAndLogs) {
  // Leaves room for 50 characters, so the document with 100 letters is refused by the insert.
  db_->Exec("alter table lviews alter column props type varchar(50)");
  auto doc = Doc("<root><v>" + std::string(100, 'x') + "</v></root>");
  EXPECT_THROW(qrv().SetStructure("lviews", "l1", "L", "ann", "so", doc, false), std::exception);
  EXPECT_EQ(Count("lviews"), "0");
  EXPECT_NE(s_->ErrorLog().find("\\uZnprovider\\SetStructure(Overload with 7 params) - "),
            std::string::npos);
}

TEST_F(StoreTest, NamesThatAreNotBareFileNamesAreRefused) {
  // Names become parts of cache file names, so a separator of either kind is refused, and so are
  // two dots in a row, even inside a name as in x..y.
  for (const char* name : {"../evil", "a/b", "..", "x..y", "a\\b"}) {
    auto doc = Doc("<root/>");
    EXPECT_THROW(qrv().SetStructure("iviews", name, "C", doc, false), EPathError) << name;
    EXPECT_THROW(qrv().SetStructure("lviews", name, "C", "ann", doc, false), EPathError) << name;
    EXPECT_THROW(qrv().DeleteStructure("iviews", name), EPathError) << name;
  }
  auto doc = Doc("<root/>");
  // The user name is part of the cache file name too, as in l1.lviews.ann, and gets the same
  // check.
  EXPECT_THROW(qrv().SetStructure("lviews", "ok", "C", "../ann", doc, false), EPathError);
  EXPECT_EQ(Count("iviews"), "0");
  EXPECT_EQ(Count("lviews"), "0");
  EXPECT_FALSE(FileExists(s_->folder.Path() + "Structures/evil.iviews"));
}

// The menu columns belong to the row, not to the document. The img of a new page's document is not
// stored, and on a later store the row's values are written over those in the document's root.
TEST_F(StoreTest, PagesKeepTheirStoredMenuColumns) {
  auto fresh = Doc("<root img=\"mine.png\"/>");
  qrv().SetStructure("znpages", "p1", "Page", fresh, false);
  EXPECT_EQ(db_->Scalar("select coalesce(img, 'null') || coalesce(type, 'null') from znpages"),
            "nullnull");
  EXPECT_FALSE(FileExists(Cache() + "p1.znpages")) << "a new page gets no cache copy";

  db_->Exec("update znpages set img = 'i.png', visible = 'T', type = 'h', ordno = 4, "
            "levelno = 2, parent = 'top'");
  auto again = Doc("<root img=\"other.png\"/>");
  qrv().SetStructure("znpages", "p1", "Page", again, false);
  XmlNode root = again.Root();
  EXPECT_EQ(Attr(root, "img"), "i.png");
  EXPECT_EQ(Attr(root, "type"), "h");
  EXPECT_EQ(Attr(root, "ordno"), "4");
  EXPECT_EQ(Attr(root, "parent"), "top");
  EXPECT_EQ(db_->Scalar("select img || visible || type || ordno || levelno || parent from znpages"),
            "i.pngTh42top");
  EXPECT_TRUE(FileExists(Cache() + "p1.znpages"));
}

// Only the cache copy is left out for pageorder; its row is stored like that of app, hence the
// count of 2.
TEST_F(StoreTest, PageOrderGetsNoCacheCopy) {
  auto order = Doc("<root/>");
  qrv().SetStructure("znprops", "pageorder", "Order", order, false);
  auto app = Doc("<root><x/></root>");
  qrv().SetStructure("znprops", "app", "App", app, false);
  EXPECT_FALSE(FileExists(Cache() + "pageorder.znprops"));
  EXPECT_TRUE(FileExists(Cache() + "app.znprops"));
  EXPECT_EQ(Count("znprops"), "2");
}

TEST_F(StoreTest, PerUserCopies) {
  // Ann has two copies whose names differ in case and whose transid differs. The store for so
  // below replaces both, so her copy for po goes as well, while bob's stays.
  db_->Exec("insert into lviews (name, caption, props, blobno, username, transid) values "
            "('L1', 'Old', '<root/>', 1, 'ann', 'po'), ('l1', 'Old', '<root/>', 1, 'ann', 'so'), "
            "('l1', 'Bob', '<root/>', 1, 'bob', 'so')");
  // With uname and transid: every copy of that name and user is replaced.
  auto doc = Doc("<root><mine/></root>");
  qrv().SetStructure("lviews", "l1", "Mine", "ann", "so", doc, false);
  EXPECT_EQ(db_->Scalar("select string_agg(username || ':' || transid || ':' || caption, ',' "
                        "order by username) from lviews"),
            "ann:so:Mine,bob:so:Bob");
  EXPECT_EQ(Attr(doc.Root(), "type"), "lview");
  EXPECT_TRUE(FileExists(Cache() + "l1.lviews.ann"));
  auto back = qrv().GetStructure("lviews", "L1", "", "", "ann", "so");
  EXPECT_TRUE(ChildNode(back->Root(), "mine"));

  // With purpose: keyed by transid too.
  auto other = Doc("<root><po/></root>");
  // Unlike the call above, this overload leaves ann's copy for so in place and adds one for po,
  // which makes two.
  qrv().SetStructure("lviews", "l1", "PO", "ann", "po", "", other, false);
  EXPECT_EQ(Count("lviews", "username = 'ann'"), "2");

  // Forms are stored plain in the per-user kinds.
  auto form = Doc("<root wflow=\"t\"><f/></root>");
  qrv().SetStructure("tstructs", "uf", "UF", "ann", form, false);
  // Reads the stored bytes as text, which finds the element only if the form was not compressed.
  EXPECT_EQ(db_->Scalar("select convert_from(props, 'UTF8') like '%<f />%' from tstructs"), "t");
}

TEST_F(StoreTest, DeleteStructureRemovesRowsAndFiles) {
  ForceDirectories(Cache());
  db_->Exec("insert into iviews (name, transid, blobno) values ('R1', '', 1), ('r1', '', 2), "
            "('r1', 'x', 1), ('r2', '', 1)");
  WriteStringToFile(Cache() + "r1.xml", "x");
  WriteStringToFile(Cache() + "r1..ann", "x");
  // An empty transid is a condition, not a wildcard: R1 and r1 without a transid both go, but r1
  // with x stays.
  qrv().DeleteStructure("iviews", "r1", "");
  EXPECT_EQ(db_->Scalar("select string_agg(name || transid, ',' order by name) from iviews"),
            "r1x,r2");
  EXPECT_FALSE(FileExists(Cache() + "r1.xml"));
  EXPECT_FALSE(FileExists(Cache() + "r1..ann"));

  qrv().DeleteStructure("iviews", "R2");
  EXPECT_EQ(Count("iviews"), "1");

  db_->Exec("insert into lviews (name, username, transid, blobno) values ('l1', 'ann', 'so', 1), "
            "('l1', 'bob', 'so', 1), ('l1', 'ann', 'po', 1)");
  WriteStringToFile(Cache() + "l1.lviews", "x");
  WriteStringToFile(Cache() + "l1.lviews.ann", "x");
  // Rows are matched by the session's user ann and the transid so, while the text in the third
  // argument has no effect on the result. Bob's copy stays although its name and transid fit.
  qrv().DeleteStructure("lviews", "l1", "unused", "so");
  EXPECT_EQ(db_->Scalar("select string_agg(username || transid, ',' order by username, transid) "
                        "from lviews"),
            "annpo,bobso");
  EXPECT_FALSE(FileExists(Cache() + "l1.lviews"));
  EXPECT_TRUE(FileExists(Cache() + "l1.lviews.ann")) << "only the first file found is deleted";
  // With l1.lviews gone, ann's file is now the first one found and is deleted along with her row
  // for po.
  qrv().DeleteStructure("lviews", "l1", "", "po");
  EXPECT_FALSE(FileExists(Cache() + "l1.lviews.ann"));
}

// Works on one level: sub is neither copied nor created. An existing target file is overwritten,
// and a missing source folder causes no exception.
TEST_F(StoreTest, CopyFilesCopiesTheFilesOfOneFolder) {
  const std::string src = s_->folder.Path() + "src/", dst = s_->folder.Path() + "dst/";
  ForceDirectories(src + "sub");
  ForceDirectories(dst);
  WriteStringToFile(src + "a.txt", "new");
  WriteStringToFile(src + "b", "b");
  WriteStringToFile(src + "sub/c.txt", "c");
  WriteStringToFile(dst + "a.txt", "old");
  qrv().CopyFiles(src, dst);
  EXPECT_EQ(ReadFileToString(dst + "a.txt"), "new");
  EXPECT_EQ(ReadFileToString(dst + "b"), "b");
  EXPECT_FALSE(fs::exists(dst + "sub"));
  EXPECT_NO_THROW(qrv().CopyFiles(s_->folder.Path() + "missing/", dst));
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST_F(StoreTest, FailedFormStoreLeavesNoCompressedCopyOfTheNewVersion) {
  // The 500 letters carry 6 bits each, about 375 bytes, so even compressed they exceed the limit
  // of 80 and the insert fails. A cache file left behind would then hold a version that the table
  // does not have.
  db_->Exec("alter table tstructs add constraint small_props check (octet_length(props) < 80)");
  auto doc = Doc("<root><a0>" + NoisyText(500) + "</a0></root>");
  EXPECT_THROW(qrv().SetStructure("tstructs", "so", "Sales", doc, false), std::exception);
  EXPECT_EQ(Count("tstructs"), "0");
  EXPECT_FALSE(FileExists(Cache() + "so.tstructs"));
  EXPECT_FALSE(FileExists(Cache() + "so.xml"));
}

}  // namespace
}  // namespace qrv
