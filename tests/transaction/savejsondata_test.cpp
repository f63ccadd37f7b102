// Saving a transaction sent as JSON, on real PostgreSQL.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "DbCallSaveSupport.h"
#include "support/MemoryCap.h"
#include "database/uDBManager.h"
#include "evaluator/UFennicEVAL.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"
#include "transaction/uSaveJSONData.h"

namespace qrv {
namespace {

using test::SaveSessionTest;

// The text after the error object when a save is refused. Tests append it to ErrorJSON(...) or
// compare it with the end of an answer byte for byte, so even the space after "save": counts.
const char* const kFailureTail = "*$*{\"result\":[{\"save\": \"failure\"}]}";

// The invoice form with an image field that may stay empty.
std::string kInvoiceForImages() {
  std::string xml = test::kInvoice;
  // The new field goes in just before the treeparentid element. If kInvoice had no such text, find
  // would return npos and insert would throw std::out_of_range, so a changed form shows up at
  // once.
  xml.insert(xml.find("  <treeparentid"),
             R"(  <photo cat="field"><a1>photo</a1><a2>Photo</a2><a3>Image</a3><a4>0</a4><a5>0</a5><a6>accept</a6>)"
             R"(<a8>True</a8><a9>False</a9><a12>True</a12><a15>True</a15></photo>
)");
  return xml;
}

// Fixture for saves through TSaveJSONData. A test builds request text with Request and Header,
// sends it with Save, and then checks both the answer and the rows in sinvh and sinvl. Each Save
// uses a new request object, so successive saves in a test share only the context and the
// database.
struct SaveJsonTest : SaveSessionTest {
  void SetUp() override {
    SaveSessionTest::SetUp();
    // The lines below use db and ctx, so a base set-up that ended without a context must stop
    // here.
    if (!ctx) return;
    // This table starts empty, and the saves run under the role "default" set below. Only the test
    // of a refused sender adds a row and changes the role.
    db->Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props text, "
             "blobno numeric(3), actflag varchar(5), updatedon varchar(30))");
    db->Exec("create table znerrorlog (username varchar(15), eventdate timestamp, sname varchar(15), "
             "actname varchar(15), errormsg varchar(250))");
    ctx->gf().userroles = "default";
  }
  // Sends one request and returns its answer. The changed-row lists are copied out because the
  // request object, through which the session is reached, ends with this call. If there is no
  // session, the lists keep what an earlier save left in them.
  std::string Save(const std::string& json) {
    TSaveJSONData request(ctx->provider.get());
    request.FastDataFlag = false;
    std::string answer = request.SaveJsOnData(json);
    if (request.Session()) {
      changedDcs = request.Session()->Validate->chgrowdcs;
      changedRows = request.Session()->Validate->chgrownos;
    }
    return answer;
  }
  // The text in more lands directly before "recdata", so it must be empty or end with its own
  // comma, as in "extra":{"a":"1"},. The record id is fixed at "0" for a new record; tests that
  // edit a record write the whole request themselves.
  static std::string Request(const std::string& recdata, const std::string& more = "") {
    return R"({"savedata":{"transid":"sinv","recordid":"0",)" + more + R"("recdata":[)" + recdata + "]}}";
  }
  // The arguments are pasted in without escaping, so a quote or backslash in one of them would
  // break the JSON.
  static std::string Header(const std::string& invno, const std::string& cust, const std::string& amount) {
    return R"({"dc1":[{"rowno":"1","text":"","columns":{"invno":")" + invno + R"(","custname":")" + cust +
           R"(","amount":")" + amount + R"("}}]})";
  }
  // Fits only tests that keep a single invoice in sinvh. Tests take an empty result to mean that
  // no header was stored.
  std::string Id() { return Scalar("select sinvhid from sinvh"); }
  // The stored id goes through a double and FloatToStr to get the number format used in the
  // answer. std::stod throws on an empty id, so several tests first assert that a record exists.
  std::string SavedAnswer() {
    return "Invoice Saved,recordid=" + FloatToStr(std::stod(Id()), FormatSettings());
  }
  // Must be called before the save whose messages are wanted. The callback keeps a pointer to this
  // fixture and appends each message to trace.
  void CaptureTrace() {
    TDoDebug& d = *ctx->gf().DoDebug;
    d.isservice = false;
    d.SetActive(true);
    d.Msg = [this](const std::string& s) { trace.push_back(s); };
  }
  // Returns the rest of the first message that begins with the prefix, or an empty text if there
  // is none. rfind with position 0 tests only the start of the message.
  std::string TraceStarting(const std::string& prefix) {
    for (const auto& s : trace)
      if (s.rfind(prefix, 0) == 0) return s.substr(prefix.size());
    return "";
  }

  // trace grows through the callback set in CaptureTrace; the other two hold the validator's lists
  // from the last save that had a session.
  std::vector<std::string> trace, changedDcs, changedRows;
};

TEST_F(SaveJsonTest, ANewRecordIsSavedAndAnswered) {
  // A column value may be plain text, like qty, or an object with its own "text", like price. Row
  // 2 leaves price out, which must end up as null.
  const std::string lines = R"({"dc2":[{"rowno":"1","columns":{"qty":"2","price":{"text":"7","id":"0"}}},)"
                            R"({"rowno":"2","columns":{"qty":"3"}}]})";
  const std::string answer = Save(Request(Header("J1", "Acme", "5") + "," + lines));
  ASSERT_FALSE(Id().empty()) << answer;
  EXPECT_EQ(answer, SavedAnswer());
  EXPECT_EQ(Scalar("select custname || ':' || amount from sinvh"), "Acme:5");
  // In PostgreSQL, joining text with null gives null, and string_agg skips nulls. Without coalesce
  // the second line would vanish from the result instead of showing as "3/".
  EXPECT_EQ(Scalar("select string_agg(qty || '/' || coalesce(price::text, ''), ',' order by sinvlrow) from sinvl"),
            "2/7,3/");
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

TEST_F(SaveJsonTest, NotJsonIsAnsweredWithoutSession) {
  EXPECT_EQ(Save("savedata=1"), "{\"error\":{\"msg\":\"Not a valid jsondata\",\"save\": \"failure\"}}");
  // This is valid JSON, but its root is an array and not an object. Only the failure mark is
  // checked here, not the whole message.
  const std::string cast = Save("[1,2]");
  EXPECT_NE(cast.find("\"save\": \"failure\""), std::string::npos);
}

// The request is written back by walks that recurse: one nesting its values past 256 levels is
// refused naming the limit, and nothing is saved; 200 levels are taken.
TEST_F(SaveJsonTest, ARequestNestingPastTheLimitIsRefusedNamingIt) {
  // Gives n opening brackets followed by n closing ones, so nested(3) is [[[]]]. The text is
  // well-formed JSON at any depth, and only the depth can be the cause of a refusal.
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  const std::string answer = Save(Request(Header("J1", "Acme", "5"), "\"deep\":" + nested(1'000'000) + ","));
  EXPECT_NE(answer.find("The request nests its values deeper than the limit of 256 levels"), std::string::npos)
      << answer.substr(0, 300);
  EXPECT_NE(answer.find("failure"), std::string::npos);
  // The header in the request was valid, so an empty id shows that the refusal came before
  // anything was stored.
  EXPECT_EQ(Id(), "");
  const std::string taken = Save(Request(Header("J2", "Acme", "5"), "\"deep\":" + nested(200) + ","));
  EXPECT_EQ(taken.find("deeper than the limit"), std::string::npos) << taken.substr(0, 300);
}

// An object's members are found by a walk over the ones before it: an object past the member
// limit, and a request whose objects together take too many comparisons, are refused while
// parsed, in time and memory, naming the limit; one of 1,000 members is saved with every member
// taken.
TEST_F(SaveJsonTest, AnObjectPastTheMemberLimitIsRefusedNamingItAndAThousandMembersAreSaved) {
  // Builds one named object with a trailing comma, ready for the second argument of Request. For
  // the name "x" and n = 2 it gives "x":{"g0":"v0","g1":"v1"}, with each value numbered like its
  // key.
  auto members = [](const std::string& name, std::size_t n) {
    std::string s = "\"" + name + "\":{";
    for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"g" : "\"g") + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
    return s + "},";
  };
  auto vars = [&](std::size_t n) { return members("globalvars", n); };
  // Many objects within the member limit together take too many comparisons.
  std::string many;
  // Each object stays below 10,000 members. Comparing every key with those before it takes 2,000 *
  // 1,999 / 2 = 1,999,000 comparisons per object, so 40 objects need about 80 million, which is
  // over the limit of 50 million.
  for (int i = 0; i < 40; ++i) many += members("o" + std::to_string(i), 2'000);
  struct TCase {
    std::string request, refusal;
  } cases[] = {
      {Request(Header("J1", "Acme", "5"), vars(300'000)), "more than the limit of 10000 members"},
      {Request(Header("J1", "Acme", "5"), many), "more than the limit of 50000000 key comparisons"},
  };
  for (const TCase& c : cases) {
    // The save runs under a cap of 2ull << 30, that is 2,147,483,648. The outcome is asserted
    // first, because run.Text is the answer of the save only if the call returned.
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&] { return Save(c.request); }, 60);
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << run.Text.substr(0, 300);
    EXPECT_NE(run.Text.find("failure"), std::string::npos);
  }
  EXPECT_EQ(Id(), "");

  // Save is not used here, since its request object would be gone on return. This one stays alive
  // so that the parser's variables can be read through its session.
  TSaveJSONData request(ctx->provider.get());
  const std::string answer = request.SaveJsOnData(Request(Header("J2", "Acme", "5"), vars(1'000)));
  EXPECT_EQ(answer, SavedAnswer());
  ASSERT_NE(request.Session(), nullptr);
  EXPECT_EQ(request.Session()->Parser->GetVarValue("g0"), "v0");
  // With 1,000 members the keys run from g0 to g999, so the first and the last one are checked.
  EXPECT_EQ(request.Session()->Parser->GetVarValue("g999"), "v999");
}

TEST_F(SaveJsonTest, ASenderWithoutTheRightIsRefused) {
  // inuserroles is cleared at each change of userroles, so that no entry from an earlier role can
  // take part in the check.
  ctx->gf().userroles = "clerk";
  ctx->gf().inuserroles.clear();
  db->Exec("insert into znuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'sinv', 't', "
           "'<a><tc><c1 f=\"1\" d=\"n\" op=\"eq\" a=\"v\">1</c1></tc></a>', 1)");
  // The clerk has an access row for sinv and gets this refusal, which is a single error object.
  // The role without a row, further down, gets a different text followed by kFailureTail.
  EXPECT_EQ(Save(Request(Header("J2", "Acme", "5"))),
            "{\"error\":{\"msg\":\"Access denied for saving this transaction\",\"save\":\"failure\"}}");
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");

  // A role with no access to the form at all fails in the rights check.
  ctx->gf().userroles = "stranger";
  ctx->gf().inuserroles.clear();
  const std::string answer = Save(Request(Header("J2", "Acme", "5")));
  EXPECT_EQ(answer, TSaveJSONData::ErrorJSON("User does not have access to this structure...") + kFailureTail);
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
}

// A negative amount makes the validation fail. The answer then has an error object, the *$*
// separator and the failure result, while neither the invoice table nor the error log gets a row
// and no transaction stays open.
TEST_F(SaveJsonTest, AValidationErrorWritesNothing) {
  const std::string answer = Save(Request(Header("J3", "Acme", "-4")));
  EXPECT_NE(answer.find("*$*"), std::string::npos) << answer;
  EXPECT_EQ(answer.rfind("{\"error\":{\"status\":\"Failed\",\"msg\":", 0), 0u) << answer;
  // Compares the end of the answer only, because the message in the middle is not fixed by this
  // test.
  EXPECT_EQ(answer.substr(answer.size() - std::string(kFailureTail).size()), kFailureTail);
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
  EXPECT_EQ(Scalar("select count(*) from znerrorlog"), "0");
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

// ErrorJSON drops the error tags but keeps the text between them, and escapes quotes and
// backslashes. Parsing the answer back proves this, since nlohmann's parse throws on malformed
// JSON.
TEST_F(SaveJsonTest, ErrorTextsAreEscaped) {
  const std::string m = "bad \"x\" at C:\\tmp <error>here</error>";
  const std::string answer = TSaveJSONData::ErrorJSON(m);
  const auto parsed = nlohmann::json::parse(answer);
  EXPECT_EQ(parsed["error"]["msg"], "bad \"x\" at C:\\tmp here");
  EXPECT_EQ(parsed["error"]["status"], "Failed");

  struct Case {
    const char* s;
    const char* mode;
    const char* out;
  };
  // The mode picks the conversion. Mode 1 splits "qty-5" into a name and a value, mode 3 escapes
  // quotes, and mode 4 cuts 7 characters from the front and 8 from the end, which leaves "middle".
  // The unknown mode 9 does not touch out, so the preset "old" survives.
  for (const Case& c : {Case{"qty-5", "1", "\",\"qty\":\"5\""}, Case{"[a]xb", "2", "ab,"},
                        Case{"say \"hi\"", "3", "say \\\"hi\\\""}, Case{"1234567middle12345678", "4", "middle"},
                        Case{"keep", "9", "old"}}) {
    std::string out = "old";
    TSaveJSONData::FormatJSONText(c.s, c.mode, out);
    EXPECT_EQ(out, c.out) << c.mode;
  }
}

// Reads the XML built from the request out of the trace. Each row gives a frame element directly
// followed by its column elements, all as flat siblings under data, so the order of elements is
// what ties a column to its row.
TEST_F(SaveJsonTest, TheDataElementKeepsFrameAndRowOrder) {
  CaptureTrace();
  const std::string recdata =
      R"({"dc1":[{"rowno":"1","text":"h1","columns":{"invno":"J4"}},{"rowno":"2","text":"h2","columns":{"custname":"B"}}]},)"
      R"({"dc2":[{"rowno":"1","text":"l1","columns":{"qty":"1"}},{"rowno":"2","text":"l2","columns":{"qty":{"text":"2","ov":"9"}}}]})";
  Save(Request(recdata, R"("extra":{"a":"1"},)"));
  XmlDoc doc;
  doc.LoadXml(TraceStarting("saving data input xml: "));
  XmlNode data = ChildNode(doc.Root(), "data");
  EXPECT_EQ(Attr(data, "transid"), "sinv");
  EXPECT_EQ(Attr(data, "recordid"), "0");
  std::vector<std::string> order;
  // Writes each element as name@row=text, for example "dc1@1=h1". The columns carry a rowno too,
  // although the JSON gives it only on the row.
  for (XmlNode e = FirstElement(data); e; e = NextElement(e))
    order.push_back(std::string(e.name()) + "@" + Attr(e, "rowno") + "=" + NodeText(e));
  const std::vector<std::string> expected = {"dc1@1=h1", "invno@1=J4", "dc1@2=h2", "custname@2=B",
                                             "dc2@1=l1", "qty@1=1",    "dc2@2=l2", "qty@2=2"};
  EXPECT_EQ(order, expected);
  // A further group of the request becomes an element beside data, not inside it.
  EXPECT_EQ(NodeText(ChildNode(ChildNode(doc.Root(), "extra"), "a")), "1");
  // Starting at the first dc2, the two next_sibling steps pass qty of row 1 and reach dc2 of row
  // 2; NextElement then gives the qty of that row, whose "ov" must have become an attribute.
  EXPECT_EQ(Attr(NextElement(ChildNode(data, "dc2").next_sibling().next_sibling()), "ov"), "9");
}

TEST_F(SaveJsonTest, RowsBreaksAndLettersArriveAsSent) {
  const std::string recdata =
      R"({"dc1":[{"text":"","columns":{"invno":{"text":"J5"},"custname":"Caf\u00e9 é","note":"a<br>b","amount":"1"}}]},)"
      R"({"dc2":[{"rowno":"0","columns":{"qty":"6"}}]})";
  const std::string answer = Save(Request(recdata));
  ASSERT_FALSE(Id().empty()) << answer;
  EXPECT_EQ(Scalar("select invno from sinvh"), "J5");
  EXPECT_EQ(Scalar("select custname from sinvh"), "Café é");
  // The br tag in the note is stored as a carriage return and a line feed.
  EXPECT_EQ(Scalar("select note from sinvh"), "a\r\nb");
  // One line with quantity 6 is stored under row number 1, though it was sent with rowno "0".
  EXPECT_EQ(Scalar("select count(*) || ':' || max(qty) || ':' || max(sinvlrow) from sinvl"), "1:6:1");
}

TEST_F(SaveJsonTest, ChangedRowsReachTheValidator) {
  Save(Request(Header("J6", "Acme", "5"), R"("changedrows":{"dc2":"1,3"},)"));
  EXPECT_EQ(changedDcs, std::vector<std::string>{"dc2"});
  // The list "1,3" for dc2 arrives as a single entry with each row number quoted and a comma after
  // each one, the last included.
  EXPECT_EQ(changedRows, std::vector<std::string>{"'1','3',"});
}

// Editing a saved record: a value sent without "ov" counts as unchanged (its own value is the
// old value), while an empty "ov" says the old value was empty, as the record holds it (an "ov"
// the row does not hold refuses the save). The change history of a form tracking every cell
// shows which old value each cell kept.
TEST_F(SaveJsonTest, AnEditedValueWithoutOvIsItsOwnOldValueAndAnEmptyOvKeepsItEmpty) {
  // The stored form is removed first, so that the variant stored next is the only one named sinv.
  db->Exec("delete from tstructs where name = 'sinv'");
  StoreForm(*db, "sinv",
            test::Variant("<root>", R"(<a6 track="t" ausers="t" tchng="y"><a22><l>custname</l><l>amount</l></a22></a6>)"));
  db->Exec("create table sinvhistory (modifieddate timestamp, recordid numeric(16), username varchar(50), "
           "fieldname varchar(50), modno numeric(5), frameno numeric(3), parentrow numeric(5), tablerecid numeric(16), "
           "idvalue numeric(16), oldidvalue numeric(16), newtrans varchar(1), canceltrans varchar(1), cancelremarks text, "
           "rowno numeric(5), newvalue text, delflag varchar(1), oldvalue text, transdeleted varchar(1))");
  // The customer is saved empty on purpose: the edit below sends an empty "ov", which has to agree
  // with what the record holds.
  const std::string first = Save(Request(Header("J8", "", "5")));
  ASSERT_EQ(first, SavedAnswer());
  const std::string hid = Id();
  // Clears anything the first save noted, so the final query sees only the changes made by the
  // edit.
  db->Exec("delete from sinvhistory");

  // An edit names its record twice: here as qrv_recid in the header row, and as "recordid" in the
  // request around it.
  const std::string edit = R"({"dc1":[{"rowno":"1","columns":{"qrv_recid":")" + hid +
                           R"(","invno":"J8","custname":{"text":"Zed","ov":""},"amount":"6"}}]})";
  const std::string answer =
      Save(R"({"savedata":{"transid":"sinv","recordid":")" + hid + R"(","recdata":[)" + edit + "]}}");
  EXPECT_EQ(answer.rfind("Invoice Saved", 0), 0u) << answer;
  EXPECT_EQ(Scalar("select custname || ':' || amount from sinvh"), "Zed:6");
  // amount came without "ov": old and new value are the same, so no change is noted for it
  // (though the stored 5 became 6); custname came with an empty "ov": the change from '' is noted.
  EXPECT_EQ(Scalar("select string_agg(fieldname || ':' || coalesce(oldvalue, '') || '>' || coalesce(newvalue, ''), "
                   "',' order by fieldname) from sinvhistory"),
            "custname:>Zed");
}

// A form with an image field: the request names the image file, which is stored for the saved
// record and then removed; a later request with an empty value deletes the stored image.
TEST_F(SaveJsonTest, AnImageNamedInTheRequestIsStoredForTheRecordAndAnEmptyOneDeletesIt) {
  std::string form = kInvoiceForImages();
  db->Exec("delete from tstructs where name = 'sinv'");
  StoreForm(*db, "sinv", form);
  // The form now has a photo field, so the header table needs a column of the same name.
  db->Exec("alter table sinvh add column photo varchar(50)");
  db->Exec("create table sinvphoto (recordid numeric(16), blobno numeric(3), ftype varchar(10), img bytea)");
  // The request gives only the name p.jpg, which is looked up in the start folder. The braces
  // around the stream below close it at once, so the bytes are on disk before the save reads them.
  const std::string file = ctx->gf().StartPath + "p.jpg";
  { std::ofstream(file, std::ios::binary) << "JPEGDATA"; }

  const std::string header = R"({"dc1":[{"rowno":"1","columns":{"invno":"J9","custname":"Acme","amount":"5",)"
                             R"("photo":"p.jpg"}}]})";
  const std::string first = Save(Request(header));
  ASSERT_EQ(first, SavedAnswer());
  const std::string hid = Id();
  // The file type is the extension without its dot. convert_from turns the stored bytes into text
  // for the comparison.
  EXPECT_EQ(Scalar("select recordid || ':' || ftype || ':' || convert_from(img, 'UTF8') from sinvphoto"),
            hid + ":jpg:JPEGDATA");
  EXPECT_FALSE(FileExists(file));  // collected and removed after the save

  const std::string edit = R"({"dc1":[{"rowno":"1","columns":{"qrv_recid":")" + hid +
                           R"(","invno":"J9","custname":"Acme","amount":"5","photo":""}}]})";
  const std::string answer =
      Save(R"({"savedata":{"transid":"sinv","recordid":")" + hid + R"(","recdata":[)" + edit + "]}}");
  EXPECT_EQ(answer.rfind("Invoice Saved", 0), 0u) << answer;
  EXPECT_EQ(Scalar("select count(*) from sinvphoto"), "0");
}

// An image name that is one of the program's own files, a link out of the start folder or a
// name leaving it fails the save: nothing is stored and no file is deleted or changed.
TEST_F(SaveJsonTest, AnImageNamingAnOwnFileOrALinkOutIsRefusedAndNothingIsDeleted) {
  db->Exec("delete from tstructs where name = 'sinv'");
  StoreForm(*db, "sinv", kInvoiceForImages());
  db->Exec("alter table sinvh add column photo varchar(50)");
  db->Exec("create table sinvphoto (recordid numeric(16), blobno numeric(3), ftype varchar(10), img bytea)");
  const std::string start = ctx->gf().StartPath;
  const test::ScratchDir outside;
  const std::string secret = outside.File("secret.jpg");
  { std::ofstream(secret, std::ios::binary) << "OUTSIDE"; }
  { std::ofstream(start + "admin.pwd", std::ios::binary) << "PASSWORD"; }
  // The link itself lies in the start folder and has an image extension, so neither its place nor
  // its name gives away that its target is outside.
  std::filesystem::create_symlink(secret, start + "out.jpg");
  const std::string connection = ReadFileToString(start + "znapps.xml");
  // Without this check, the comparison after the loop could pass on two empty texts.
  ASSERT_FALSE(connection.empty());
  for (const char* name : {"znapps.xml", "admin.pwd", "out.jpg", "../x"}) {
    const std::string header = R"({"dc1":[{"rowno":"1","columns":{"invno":"J9","custname":"Acme","amount":"5",)"
                               R"("photo":")" + std::string(name) + R"("}}]})";
    const std::string answer = Save(Request(header));
    // The wording of the refusal is left open; the answer just must not begin as a successful save
    // does.
    EXPECT_NE(answer.rfind("Invoice Saved", 0), 0u) << name << ": " << answer;
    EXPECT_EQ(Scalar("select count(*) from sinvphoto"), "0") << name;
  }
  EXPECT_EQ(ReadFileToString(start + "znapps.xml"), connection);
  EXPECT_EQ(ReadFileToString(start + "admin.pwd"), "PASSWORD");
  EXPECT_EQ(ReadFileToString(secret), "OUTSIDE");
  // The link has to survive as well as its target, because a stored image is normally removed
  // after the save.
  EXPECT_TRUE(std::filesystem::is_symlink(start + "out.jpg"));
}

TEST_F(SaveJsonTest, DeletedRowsComeOnlyThroughTheAppendedXml) {
  const std::string first = Save(Request(Header("J7", "Acme", "5") + R"(,{"dc2":[{"rowno":"1","columns":{"qty":"2"}},)"
                                                                  R"({"rowno":"2","columns":{"qty":"3"}}]})"));
  ASSERT_FALSE(Id().empty()) << first;
  EXPECT_EQ(first, SavedAnswer());
  const std::string hid = Id();
  // The record ids of both lines are read now, since the edits below must name the stored rows.
  const std::string line = Scalar("select sinvlid from sinvl where qty = 3");
  const std::string keep = Scalar("select sinvlid from sinvl where qty = 2");
  const std::string header = R"({"dc1":[{"rowno":"1","columns":{"qrv_recid":")" + hid +
                             R"(","invno":"J7","custname":"Acme","amount":"5"}}]})";
  const std::string kept = R"({"dc2":[{"rowno":"1","columns":{"qrv_recid1":")" + keep + R"(","qty":"2"}}]})";

  // As a JSON object the group holds only texts: nothing is deleted.
  Save(R"({"savedata":{"transid":"sinv","recordid":")" + hid + R"(","delrows":{"dc2":"x"},"recdata":[)" + header +
       "," + kept + "]}}");
  // Row 2 was also missing from recdata in that save, so leaving a line out does not delete it
  // either.
  EXPECT_EQ(Scalar("select count(*) from sinvl"), "2");

  // The XML text named by qrvapp deletes the row by its record id.
  const std::string del = "<delrows><dc2><qrv_recid>" + line + "</qrv_recid><qty>3</qty></dc2></delrows>";
  // "qrvapp" holds the name of the member that carries the XML, here "app". The group inside that
  // XML has the line's record id, and this is what removes the line with quantity 3.
  const std::string answer = Save(R"({"savedata":{"transid":"sinv","recordid":")" + hid +
                                  R"(","qrvapp":"app","app":")" + del + R"(","recdata":[)" + header + "," + kept +
                                  "]}}");
  EXPECT_EQ(answer.rfind("Invoice Saved", 0), 0u) << answer;
  EXPECT_EQ(Scalar("select string_agg(qty::text, ',') from sinvl"), "2");
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "1");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// The workflow reports "approved" and asks for another save, so one request writes the record
// twice. The second write fails after the first was committed, and the answer must report both the
// saved record and the error.
TEST_F(SaveJsonTest, AFailedApprovalResaveKeepsTheSavedRecord) {
  test::RecordingWorkflow* flow = nullptr;
  // The factory keeps a reference to the local variable flow, so it has to be replaced before this
  // test ends. Ownership of the workflow passes to the caller, which is why flow is later only
  // compared with null.
  RegisterWorkflowFactory([&flow](TZnProvider*) {
    auto w = std::make_unique<test::RecordingWorkflow>();
    w->statusAfterUpdate = "approved";
    w->toBeSaved = true;
    flow = w.get();
    return w;
  });
  // The database refuses every write after the first: the re-save fails after the commit.
  db->Exec("create function sinv_refuse() returns trigger language plpgsql as $$ begin "
           "if (select count(*) from sinvh) > 0 then raise exception 'second save refused'; end if; "
           "return new; end $$");
  // The trigger runs before each row is written. The first insert finds 0 rows in sinvh and
  // passes; the re-save finds 1 and is refused.
  db->Exec("create trigger sinv_once before insert or update on sinvh for each row execute function sinv_refuse()");
  const std::string answer = Save(Request(Header("J8", "Acme", "5")));
  RegisterWorkflowFactory({});
  ASSERT_NE(flow, nullptr);
  ASSERT_FALSE(Id().empty()) << answer;
  // The usual success text comes first, then a comma and the error, so a client that reads only
  // the start still gets the record id.
  EXPECT_EQ(answer.rfind(SavedAnswer() + ",", 0), 0u) << answer;
  EXPECT_NE(answer.find("second save refused"), std::string::npos) << answer;
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "1");
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

}  // namespace
}  // namespace qrv
