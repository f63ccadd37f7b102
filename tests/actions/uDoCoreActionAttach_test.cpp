// Attachments, form control, report-view row variables and the images of a record on real
// PostgreSQL, with a small invoice form held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "actions/ActionTestEnv.h"
#include "definitions/uStructDef.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "store/StoreTestSupport.h"
#include "store/uStoreData.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Fixture for the attachment, form control and image tests. It adds two tables to the test
// database and builds a record store over the invoice form. The store is not handed to the action
// here, so a test that needs it sets StoreData itself and can also check what happens without it.
class AttachTaskTest : public test::ActionPgTest {
 protected:
  void SetUp() override {
    ActionPgTest::SetUp();
    // The base set-up can leave db null. Returning here keeps the lines below from dereferencing
    // it, and sdef and store then stay empty.
    if (!db) return;
    // Attachments of the form "so" land in this table, one row per file, with the content in
    // template.
    db->Exec("create table soattach (recordid varchar(20), recid varchar(200), filename varchar(100), "
             "template bytea, blobno numeric(3))");
    db->Exec("create table invoiceitem (recordid numeric(16), blobno numeric(3), ftype varchar(10), "
             "filename varchar(100), img bytea)");
    sdef = test::NewInvoiceDef(source);
    // The store receives a plain pointer to the form definition, so sdef must be built first and
    // outlive it.
    store = std::make_unique<TStoreData>(sdef.get(), "invoice", s->dbm.get());
  }
  void TearDown() override {
    // Release runs from holder to held: the action may point at the store, and the store was built
    // on sdef. The base tear-down comes last because the store was also given the base's database
    // manager.
    act.reset();
    store.reset();
    sdef.reset();
    ActionPgTest::TearDown();
  }
  // Writes one cell of the record. Frame 1 goes to table invh and any other frame to invd. The
  // type passed is "c" for each field, even for numbers such as qty.
  void Cell(const std::string& field, int frame, int row, const std::string& value) {
    store->SetFieldValue(field, "c", frame == 1 ? "invh" : "invd", value, "", row, 0, 0, frame, 0, false);
  }
  // Runs the call and hands back the text of its exception, or "" when nothing was thrown.
  // Comparing with a non-empty text therefore also proves that the call failed.
  std::string Refusal(const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Attaches a file to record 7 of "so" and then deletes the local copy. A file of that name seen
  // later in Dir() must have been written from the database.
  std::string Stored(const std::string& name, const std::string& content) {
    WriteStringToFile(Dir() + name, content);
    EXPECT_EQ(s->qrv->SetAttachments("so", "7", name), "done");
    fs::remove(Dir() + name);
    return name;
  }

  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
};

// The three refusals come in a fixed order: form, record, file name. Each step supplies just the
// value the last message asked for, so the next check is the one that answers.
TEST_F(AttachTaskTest, ViewingWritesTheFileAndAsksToOpenIt) {
  Stored("scan.pdf", "PDF bytes");
  // The leading colon makes this a variable reference: ":att" gives no file name until att is
  // registered, and then gives scan.pdf.
  XmlNode node = Node("<p><attachmentformlist>:att</attachmentformlist></p>");
  EXPECT_EQ(Refusal([&] { act->ViewAttachmentTask(node); }), "Structure Name not found for view attachment task");
  act->transid = "so";
  EXPECT_EQ(Refusal([&] { act->ViewAttachmentTask(node); }), "Record Id not found for view attachment task");
  act->RecId = "7";
  EXPECT_EQ(Refusal([&] { act->ViewAttachmentTask(node); }), "File Name not found for view attachment task");
  act->CoreParser->RegisterVar("att", 'c', "scan.pdf");
  EXPECT_EQ(act->ViewAttachmentTask(node), "scan.pdf");
  EXPECT_EQ(ReadFileToString(Dir() + "scan.pdf"), "PDF bytes");
  EXPECT_EQ(CommandValues("openfile"), (Strings{"scan.pdf"}));
  // This entry takes the variable name without the colon. It announces the file a second time,
  // which is why two openfile commands are expected at the end.
  EXPECT_EQ(act->OnViewAttachment("att"), "scan.pdf");

  // Registering att again replaces its value. A name that climbs out of the folder must raise an
  // error, write nothing and add no openfile command.
  act->CoreParser->RegisterVar("att", 'c', "../outside.pdf");
  EXPECT_NE(Refusal([&] { act->ViewAttachmentTask(node); }).find("outside.pdf"), std::string::npos);
  EXPECT_FALSE(FileExists(Dir() + "../outside.pdf"));
  EXPECT_EQ(CommandValues("openfile").size(), 2u) << "no file to open after a failure";
}

TEST_F(AttachTaskTest, AttachingStoresTheFilesOfTheVariable) {
  WriteStringToFile(Dir() + "a.txt", "AAA");
  act->CoreParser->RegisterVar("__file", 'c', "a.txt");
  // A record id of "0" counts as no record, so the first refusal is about the id although RecId is
  // not empty.
  act->RecId = "0";
  EXPECT_EQ(Refusal([&] { act->AttachTask({}); }), "Recordid not found for attach");
  act->RecId = "9";
  EXPECT_EQ(Refusal([&] { act->AttachTask({}); }), "Structure Name not found for attach");
  act->sName = "so";
  // The success path runs through Execute with a task node, because both the returned text and the
  // reported message are checked.
  LoadText(R"(<a localnum="1"><d op="5" task="doattach"><p/></d></a>)");
  EXPECT_EQ(act->Execute(), "File attached successfully");
  EXPECT_NE(Messages().find("File attached successfully,"), std::string::npos);
  // Joining the three columns into one value checks key, name and content together: record 9,
  // a.txt and AAA give "9:a.txt:AAA".
  EXPECT_EQ(db->Scalar("select recordid || ':' || filename || ':' || convert_from(template, 'UTF8') from soattach"),
            "9:a.txt:AAA");
  // A store that fails is no success.
  act->CoreParser->RegisterVar("__file", 'c', "missing.txt");
  EXPECT_NE(Refusal([&] { act->AttachTask({}); }).find("missing.txt does not exists."), std::string::npos);
}

// A link planted at `Downloads` gets nothing written through it: each file fails naming the
// folder, the run goes on, the folder it names stays as it was.
TEST_F(AttachTaskTest, DownloadsAreNotWrittenThroughALinkAtTheFolder) {
  Stored("a.txt", "AAA");
  // The link's target is a real, writable folder, so a download that followed the link would
  // succeed and leave a file to be found there.
  const std::string outside = Dir() + "outside/";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, Dir() + "Downloads");
  RegisterOwnFilesBase(Dir());
  act->DownLoadAttachment("so", "7", "*", "");
  EXPECT_TRUE(fs::is_empty(outside));
  // The link itself must survive too: replacing it with a real folder would also leave the target
  // empty.
  EXPECT_TRUE(fs::is_symlink(Dir() + "Downloads"));
  EXPECT_NE(Messages().find("File a.txt not downloaded because of : "), std::string::npos) << Messages();
  EXPECT_NE(Messages().find("symbolic link"), std::string::npos) << Messages();
}

TEST_F(AttachTaskTest, DownloadsWriteEachFileOnceIntoDownloads) {
  // At 70000 bytes the content is longer than 64 KB (65536), so a copy that stopped after one
  // block of that size would show up in the comparison.
  const std::string big(70000, 'x');
  Stored("a.txt", big);
  Stored("b.txt", "BBB");
  // The "*" asks for all attachments of the record. The last argument does not change the target,
  // which is still Downloads.
  act->DownLoadAttachment("so", "7", "*", "ignored");
  const std::string downloads = Dir() + "Downloads/";
  EXPECT_EQ(ReadFileToString(downloads + "a.txt"), big);
  EXPECT_EQ(ReadFileToString(downloads + "b.txt"), "BBB");
  EXPECT_EQ(CommandValues("filepath"), (Strings{downloads}));

  // Dropping the folder removes the files of the first run, so whatever is found next was written
  // by the second one, which must also create the folder again.
  fs::remove_all(downloads);
  // The list splits into "b.txt", a blank and "a.txt". The blank ends it, so only b.txt is fetched
  // although a.txt is stored as well.
  act->CoreParser->RegisterVar("names", 'c', "b.txt, ,a.txt");
  act->CoreParser->RegisterVar("form", 'c', "so");
  act->DownLoadAttachment(":form", "7", ":names", "");
  EXPECT_TRUE(FileExists(downloads + "b.txt"));
  EXPECT_FALSE(FileExists(downloads + "a.txt")) << "the list stops at its first empty item";
  EXPECT_EQ(CommandValues("filepath").size(), 1u) << "the folder is announced once per action";

  // A refused name is reported as a message and leaves Error_msg empty, so a single bad file does
  // not turn the action into a failed one.
  act->DownLoadAttachment("so", "7", "../escape.txt", "");
  EXPECT_FALSE(FileExists(Dir() + "escape.txt"));
  EXPECT_NE(Messages().find("File ../escape.txt not downloaded because of : "), std::string::npos) << Messages();
  EXPECT_EQ(act->Error_msg, "");

  // Each call lacks one argument and leaves its own trace line. ":none" names a variable that was
  // never registered and counts as an empty record id.
  act->DownLoadAttachment("", "7", "*", "");
  act->DownLoadAttachment("so", ":none", "*", "");
  act->DownLoadAttachment("so", "7", "", "");
  EXPECT_EQ(TraceCount("Transid not defined in action."), 1);
  EXPECT_EQ(TraceCount("RecordId not defined in action."), 1);
  EXPECT_EQ(TraceCount("AttachmentNames not defined in action."), 1);
}

TEST_F(AttachTaskTest, FieldAccessWritesTheControlObjects) {
  act->StoreData = store.get();
  act->FieldAccessTask(Node(R"(<p><fieldvalues><f n="qty" v="hide"/></fieldvalues></p>)"));
  // An object name is built from the field, a three-digit row and the frame: qty in row 1 of frame
  // 2 is qty001F2.
  EXPECT_EQ(Controls(), nlohmann::json::parse(R"([{"fldname":"qty001F2","fldact":"hide"}])"))
      << "a grid frame without rows still gets row 001";
  // Back to the bare opening of the list, so that the entries of the call above do not appear in
  // the next comparison.
  act->formControlNode = "{\"formcontrol\":[";
  // Two rows in frame 2 make each grid field yield two objects. Only qty is filled, yet item gets
  // both rows too, so the rows are those of the frame, not of the field.
  Cell("qty", 2, 1, "1");
  Cell("qty", 2, 2, "2");
  act->VisibleDCs = "dc1,dc2,dc3";
  // Actions are trimmed and put in lower case, so " HIDE " is written as hide. Blank actions (dc3,
  // button x) and the unknown field nosuch write nothing, while dc9 is written although it is not
  // in VisibleDCs. The header field amount gets row 000 and F0.
  act->FieldAccessTask(Node(R"(<p><readonlytrans>True</readonlytrans>
      <dcvalues><d n="dc2" v=" HIDE "/><d n="dc3" v=""/><d n="dc9" v="show"/></dcvalues>
      <fieldvalues><f n="qty" v="disable"/><f n="amount" v="hide"/><f n="item" v="hide"/><f n="nosuch" v="hide"/></fieldvalues>
      <btnvalues><b n="save" v="Disable"/><b n="x" v=" "/></btnvalues></p>)"));
  EXPECT_EQ(Controls(), nlohmann::json::parse(R"([{"readonlytrans":"yes"},{"dc":"dc2","dcact":"hide"},
      {"dc":"dc9","dcact":"show"},{"fldname":"qty001F2","fldact":"disable"},{"fldname":"qty002F2","fldact":"disable"},
      {"fldname":"amount000F0","fldact":"hide"},{"fldname":"item001F2","fldact":"hide"},{"fldname":"item002F2","fldact":"hide"},
      {"btnname":"save","btnact":"disable"}])"));
  EXPECT_EQ(act->VisibleDCs, "dc1,dc3");

  // The visible list is edited by whole names: hiding dc1 in "dc1,dc10" leaves dc10, and
  // "dc12,dc2" stays as it is. Both hide and disable take a name out, and show does not add one
  // that is already there.
  struct Case {
    const char *list, *dc, *action, *left;
  } cases[] = {{"dc1,dc10", "dc1", "hide", "dc10"},
               {"dc10,dc1", "dc1", "disable", "dc10"},
               {"dc1,dc2", "dc2", "show", "dc1,dc2"},
               {"dc1", "dc1", "hide", ""},
               {"dc12,dc2", "dc1", "hide", "dc12,dc2"}};
  for (const Case& c : cases) {
    act->VisibleDCs = c.list;
    act->FieldAccessTask(Node(std::string("<p><readonlytrans>true</readonlytrans><dcvalues><d n=\"") + c.dc +
                              "\" v=\"" + c.action + "\"/></dcvalues></p>"));
    EXPECT_EQ(act->VisibleDCs, c.left) << c.list << " " << c.dc;
  }
  // The large call above wrote nine objects, at indexes 0 to 8, so index 9 is the first one of the
  // loop. The value "true" gives "no" here, where "True" gave "yes".
  EXPECT_EQ(Controls()[9], nlohmann::json::parse(R"({"readonlytrans":"no"})"));

  // Without a record store no field objects are written.
  act->formControlNode = "{\"formcontrol\":[";
  act->StoreData = nullptr;
  act->FieldAccessTask(Node(R"(<p><fieldvalues><f n="qty" v="hide"/></fieldvalues></p>)"));
  EXPECT_TRUE(Controls().empty());
}

TEST_F(AttachTaskTest, CaptionsOfFieldsOfTheForm) {
  // No record store is set yet, so this call must leave no object; the expected list starts with
  // the caption set later.
  act->OnSetCaption("qty", "Quantity");
  act->StoreData = store.get();
  act->CoreParser->RegisterVar("cap", 'c', "Pieces \"now\"");
  // The caption is trimmed before the colon is looked at, so " :cap " still resolves to the
  // variable. Its quotation marks must be escaped to keep the control list valid JSON.
  act->OnSetCaption("qty", " :cap ");
  // The object keeps the field name as the caller spelled it, here "Rate".
  act->OnSetCaption("Rate", "Price");
  act->OnSetCaption("nosuch", "x");
  EXPECT_EQ(Controls(), nlohmann::json::parse(R"([{"fldname":"qty","setcaption":"Pieces \"now\""},
      {"fldname":"Rate","setcaption":"Price"}])"));
}

TEST_F(AttachTaskTest, ReportViewRowsBecomeVariables) {
  XmlNode rows = Node("<r><row><code>A</code><amt>1</amt></row><row><code>B</code><amt>2</amt><x>y</x></row></r>");
  // The columns hold both AMT with type n and amt with type Numeric. The later entry decides,
  // which is why the type comes back as "numeric" and not "n".
  XmlNode cols = Node("<c><code><a4>Character</a4></code><AMT><a4>n</a4></AMT><amt><a4>Numeric</a4></amt></c>");
  act->RegisterIviewRowVars(1);
  EXPECT_EQ(act->CoreParser->VarIndexOf("code"), -1) << "no rows";
  act->rnode = rows;
  act->enode = cols;
  EXPECT_EQ(act->GetIviewColType("amt"), "numeric") << "the last match wins";
  EXPECT_EQ(act->GetIviewColType("none"), "");
  // Rows count from 1 and there are two, so row 3 is out of range and registers nothing.
  act->RegisterIviewRowVars(3);
  EXPECT_EQ(act->CoreParser->VarIndexOf("code"), -1);
  // Row 2 gives code = B as type c (Character) and amt = 2 as type n (Numeric). The cell x has no
  // column definition and so becomes no variable.
  act->RegisterIviewRowVars(2);
  EXPECT_EQ(act->CoreParser->GetVarValue("code"), "B");
  EXPECT_EQ(act->CoreParser->LastVarType, "c");
  EXPECT_EQ(act->CoreParser->GetVarValue("amt"), "2");
  EXPECT_EQ(act->CoreParser->LastVarType, "n");
  EXPECT_EQ(act->CoreParser->VarIndexOf("x"), -1);
}

// ---- Images of the record for a mail ---------------------------------------------------------

class ImagesTest : public AttachTaskTest {
 protected:
  // Prepares record 12 with three images in the path store, under invoice/item. A file there
  // carries the record id before the name kept in the cell: "ab1.jpg" is stored as 12-ab1.jpg.
  // Each file contains its own name, so a copy can be traced to its source.
  void SetUp() override {
    AttachTaskTest::SetUp();
    if (!db) return;
    act->StoreData = store.get();
    store->LastSavedRecordId = 12;
    sdef->ImgFldList = {"item=c"};
    images = Dir() + "imgs/";
    ForceDirectories(images + "invoice/item");
    for (const char* n : {"12-ab1.jpg", "12-AB2.png", "12-c.jpg"}) WriteStringToFile(images + "invoice/item/" + n, n);
    act->CoreParser->RegisterVar("QrvImagePath", 'c', images);
  }
  // The names in the answer: the one file, or the files of the folder.
  Strings Files(const std::string& answer) {
    Strings out;
    if (FileExists(answer)) return {ExtractFileName(answer)};
    for (const auto& e : fs::directory_iterator(answer)) out.push_back(e.path().filename().string());
    // Directory order is not defined, so the names are sorted. Capitals sort before small letters,
    // which puts 12-AB2.png ahead of 12-ab1.jpg in the expected lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string images;
};

// The "i__" prefix selects images of the record, and the rest is matched against the name without
// the record id, ignoring case: both ab* and AB* find ab1.jpg and AB2.png. The selector "i__x*.*y"
// takes all three files although no name begins with x.
TEST_F(ImagesTest, PatternsSelectTheImagesOfThePathStore) {
  Cell("item", 2, 1, "ab1.jpg,AB2.png");
  Cell("item", 2, 2, "c.jpg");
  struct Case {
    const char* selector;
    Strings files;
  } cases[] = {{"i__*.*", {"12-AB2.png", "12-ab1.jpg", "12-c.jpg"}},
               {"i__ab*.*", {"12-AB2.png", "12-ab1.jpg"}},
               {"i__AB*.*", {"12-AB2.png", "12-ab1.jpg"}},
               {"i__x*.*y", {"12-AB2.png", "12-ab1.jpg", "12-c.jpg"}},
               {"i__c.jpg", {"12-c.jpg"}}};
  for (const Case& c : cases) {
    const std::string answer = act->GetImagesForAttachment(c.selector, "");
    EXPECT_EQ(Files(answer), c.files) << c.selector;
    // Searching backwards from position 0 is a prefix test. The rest of the folder name is left
    // open because it differs from call to call.
    EXPECT_EQ(answer.rfind(Dir() + "temp/invoice_12.", 0), 0u) << answer;
    // Callers append "/name" to the answer themselves, so it must not end with a slash.
    EXPECT_NE(answer.back(), '/');
  }
  EXPECT_TRUE(FileExists(act->GetImagesForAttachment("i__c.jpg", ""))) << "one image: the file itself";
  EXPECT_TRUE(Files(act->GetImagesForAttachment("*.*", "")).empty()) << "no prefix selects nothing: an empty folder";
  EXPECT_EQ(act->File_List, nullptr);
  // Every call copies into a folder of its own.
  EXPECT_NE(act->GetImagesForAttachment("i__*.*", ""), act->GetImagesForAttachment("i__*.*", ""));
}

// The answer changes its kind with the number of images: the path of the file for one, the path of
// the folder for two. Code using it has to handle both.
TEST_F(ImagesTest, OneImageIsTheFileAndTwoRowsGiveTheFolder) {
  Cell("item", 2, 1, "ab1.jpg");
  const std::string one = act->GetImagesForAttachment("i__*.*", "");
  EXPECT_EQ(ReadFileToString(one), "12-ab1.jpg");
  Cell("item", 2, 2, "c.jpg");
  const std::string two = act->GetImagesForAttachment("i__*.*", "");
  EXPECT_TRUE(DirectoryExists(two));
  EXPECT_EQ(Files(two), (Strings{"12-ab1.jpg", "12-c.jpg"}));
}

TEST_F(ImagesTest, ReferredImagesComeFromTheSecondItemOn) {
  ForceDirectories(images + "refs");
  WriteStringToFile(images + "refs/55-p.jpg", "P");
  WriteStringToFile(images + "refs/55-q.jpg", "Q");
  // Items are separated by "@". The first is skipped, and "refs,55(p.jpg,q.jpg)" names the folder
  // refs, the record 55 and two files, stored as refs/55-p.jpg and refs/55-q.jpg. The "r__"
  // selector goes in the second argument.
  Cell("item", 2, 1, "first,1(z.jpg)@refs,55(p.jpg,q.jpg)");
  EXPECT_EQ(Files(act->GetImagesForAttachment("", "r__p*.*")), (Strings{"55-p.jpg"}));
  EXPECT_EQ(Files(act->GetImagesForAttachment("", "r__*.*")), (Strings{"55-p.jpg", "55-q.jpg"}));
}

TEST_F(ImagesTest, UnsavedRecordsAndNamedFolders) {
  Cell("item", 2, 1, "ab1.jpg,c.jpg");
  // Record id 0 means not saved yet. The answer is then empty with a trace line, not an exception.
  store->LastSavedRecordId = 0;
  EXPECT_EQ(act->GetImagesForAttachment("i__*.*", ""), "");
  EXPECT_EQ(TraceCount("Transaction is not saved to handle image attachment."), 1);
  store->LastSavedRecordId = 12;
  // This variable replaces the default invoice_12 at the start of the folder name, giving
  // temp/mail.zip. plus a varying end.
  act->CoreParser->RegisterVar("Qrv_EmailFiles", 'c', "mail.zip");
  const std::string answer = act->GetImagesForAttachment("i__*.*", "");
  EXPECT_EQ(answer.rfind(Dir() + "temp/mail.zip.", 0), 0u) << answer;
  EXPECT_FALSE(DirectoryExists(answer)) << "a folder named with an extension is removed again";
  // The name becomes part of a path, so one that climbs out of temp must throw.
  act->CoreParser->RegisterVar("Qrv_EmailFiles", 'c', "../up");
  EXPECT_THROW(act->GetImagesForAttachment("i__*.*", ""), std::exception);
  sdef->ImgFldList = {"nosuch=c"};
  act->CoreParser->RegisterVar("Qrv_EmailFiles", 'c', "");
  EXPECT_EQ(act->GetImagesForAttachment("i__*.*", ""), "") << "a field the form lacks ends the gathering";
}

// The copies' spool is the program's own: temp/ planted as a link is refused naming it, and
// nothing is made or copied where the link points.
TEST_F(ImagesTest, ASpoolFolderPlantedAsALinkIsRefused) {
  Cell("item", 2, 1, "ab1.jpg,c.jpg");
  const std::string elsewhere = Dir() + "elsewhere";
  ForceDirectories(elsewhere);
  fs::create_symlink(elsewhere, Dir() + "temp");
  try {
    act->GetImagesForAttachment("i__*.*", "");
    // Without this line the test would pass when no exception is thrown at all.
    ADD_FAILURE() << "gathered through the link";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(Dir() + "temp"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ImagesTest, TheImageServerFolders) {
  // With this flag the images are read from the server folder, where file names carry no record id
  // in front.
  sdef->HasImgPath = true;
  const std::string srv = Dir() + "srv";
  ForceDirectories(srv + "/sub");
  ForceDirectories(srv + "/y");
  WriteStringToFile(srv + "/sub/a.jpg", "A");
  WriteStringToFile(srv + "/sub/b.png", "B");
  WriteStringToFile(srv + "/y/Q.JPG", "Q");
  // The blanks around the path must be trimmed, or the folder would not be found.
  act->CoreParser->RegisterVar("QrvImageServer", 'c', " " + srv + " ");
  Cell("item", 2, 1, "a.jpg,b.png");
  // The companion cell itemPath names the subfolder of the item images, so a.jpg is looked up as
  // srv/sub/a.jpg.
  Cell("itemPath", 2, 1, "sub");
  // Again the first item is skipped. Of the rest only y/Q.JPG fits the selector "r__q*.*" used
  // below, and its copy is named in lower case, q.jpg.
  Cell("dc2_referimages", 2, 1, "ignored.jpg@y/Q.JPG@y/missing.jpg");
  EXPECT_EQ(Files(act->GetImagesForAttachment("i__*.*", "")), (Strings{"a.jpg", "b.png"}));
  const std::string one = act->GetImagesForAttachment("", "r__q*.*");
  EXPECT_EQ(ExtractFileName(one), "q.jpg");
  EXPECT_EQ(ReadFileToString(one), "Q");
}

TEST_F(ImagesTest, TheImageTablesOfTheDatabase) {
  // An empty image path makes the images come from the table invoiceitem instead of from a folder.
  act->CoreParser->RegisterVar("QrvImagePath", 'c', "");
  // Record 13 has a file of the same name with other content, so reading "one" proves that the
  // rows are limited to record 12.
  db->Exec("insert into invoiceitem (recordid, blobno, filename, img) values "
           "(12, 1, 'ab1.jpg', 'one'::bytea), (12, 1, 'c.jpg', 'three'::bytea), (13, 1, 'ab1.jpg', 'other'::bytea)");
  // The cell's AB1.jpg finds the stored ab1.jpg regardless of case, and the copy takes the
  // spelling of the cell.
  Cell("item", 2, 1, "AB1.jpg");
  const std::string one = act->GetImagesForAttachment("i__*.*", "");
  EXPECT_EQ(ExtractFileName(one), "AB1.jpg");
  EXPECT_EQ(ReadFileToString(one), "one");
  Cell("item", 2, 2, "c.jpg");
  const std::string both = act->GetImagesForAttachment("i__*.*", "");
  EXPECT_EQ(Files(both), (Strings{"AB1.jpg", "c.jpg"}));
  EXPECT_EQ(ReadFileToString(both + "/c.jpg"), "three");
}

}  // namespace
}  // namespace qrv
