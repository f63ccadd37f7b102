// The XML import on real PostgreSQL: map files and data files written by the tests, rows read
// back from the tables and the annotated data document read back with the XML reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <string>
#include <vector>

#include "TableReaderSupport.h"
#include "session/uXmlDoc.h"
#include "support/HangGuard.h"
#include "support/MemoryCap.h"

namespace qrv::test {
namespace {

const char* const kOrdersMap = R"(<orders>
  <order>row xorders</order>
  <order>
    <ordno>column xorders.ordno</ordno>
    <amount>column xorders.amount</amount>
    <orddate>column xorders.orddate</orddate>
  </order>
</orders>)";

struct XmlImportTest : TableReaderTest {
  void SetUp() override {
    TableReaderTest::SetUp();
    if (ctx) db->Exec("create table xorders (ordno varchar(40), amount numeric(10,2), orddate date, note varchar(20))");
  }
  std::unique_ptr<TImport> Engine() { return NewEngine(); }
  std::string Rows() {
    return db->Scalar("select coalesce(string_agg(ordno || '|' || coalesce(amount::text, '-') || '|' || "
                      "coalesce(orddate::text, '-') || '|' || coalesce(note, '-'), ';' order by ordno), '') "
                      "from xorders");
  }
};

TEST_F(XmlImportTest, RowMapInsertsOneRowPerRecordElementWithMappedColumnsOnly) {
  // Unmapped children (note) and unmapped elements (summary) are passed over; values are bound.
  const std::string data = File("orders.xml", R"(<orders>
    <order><ordno>A1</ordno><amount>12.50</amount><orddate>31/01/2024</orddate><note>n1</note></order>
    <summary><order>not at a mapped path</order></summary>
    <order><note>n2</note><ordno>O'Brien</ordno><amount>3</amount></order>
    <order><ordno>x'); delete from xorders; --</ordno><orddate>01/02/2024</orddate></order>
  </orders>)");
  auto imp = Engine();
  EXPECT_TRUE(imp->XMLImport(data, File("orders.map", kOrdersMap)));
  EXPECT_EQ(Rows(), "A1|12.50|2024-01-31|-;O'Brien|3.00|-|-;x'); delete from xorders; --|-|2024-02-01|-");
  EXPECT_TRUE(Shown("Loading Data XML"));
  EXPECT_FALSE(FileExists(ctx->gf().StartPath + "orders.xml"));  // nothing failed, nothing saved
  // The map's entries: the record and its three columns with their types; the element that
  // only holds the columns gives none.
  ASSERT_EQ(imp->NodeNames.size(), 4u);
  EXPECT_EQ(imp->NodeNames[0], "\\orders\\order");
  EXPECT_EQ(imp->XMaps[0].nodetype, TImport::ntRecord);
  EXPECT_EQ(imp->NodeNames[2], "\\orders\\order\\amount");
  EXPECT_EQ(imp->XMaps[2].fieldtype, "n");
  EXPECT_EQ(imp->XMaps[3].fieldtype, "d");
}

TEST_F(XmlImportTest, AFailingRecordGetsAnErrorChildAndLaterRecordsAreStillImported) {
  const std::string data = File("bad.xml", R"(<orders>
    <order><ordno>B1</ordno><amount>1</amount></order>
    <order><ordno>B2</ordno><amount>abc</amount></order>
    <order><ordno>B3</ordno><orddate>32/01/2024</orddate></order>
    <order><ordno>B4</ordno><amount>4</amount></order>
  </orders>)");
  auto imp = Engine();
  EXPECT_FALSE(imp->XMLImport(data, File("orders.map", kOrdersMap)));
  EXPECT_EQ(Rows(), "B1|1.00|-|-;B4|4.00|-|-");
  EXPECT_FALSE(ctx->dbm->InTransaction());
  // Each failure: the heading, the record's XML, the message and an empty line.
  const auto at = std::find(shown.begin(), shown.end(), "Error while importing node ");
  ASSERT_NE(at, shown.end());
  ASSERT_GE(shown.end() - at, 4);
  EXPECT_NE(at[1].find("<ordno>B2</ordno>"), std::string::npos) << at[1];
  EXPECT_NE(at[2].find("abc"), std::string::npos) << at[2];
  EXPECT_EQ(at[3], "");
  EXPECT_NE(ErrorLog().find("\\uImport\\XMLDataIn - "), std::string::npos);
  // The annotated document beside the program: an error element in the two failed records only.
  XmlDoc saved;
  saved.LoadFromFile(ctx->gf().StartPath + "bad.xml");
  std::vector<std::string> errors;
  for (XmlNode o = FirstElement(saved.Root()); o; o = NextElement(o)) errors.push_back(ChildText(o, "error"));
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "");
  EXPECT_NE(errors[1].find("abc"), std::string::npos);
  EXPECT_NE(errors[2], "");
  EXPECT_EQ(errors[3], "");
}

// The walk keeps the path as it goes: a data file nesting 100,000 elements deep, under an
// unmapped element or along a mapped path, is passed over below the map's deepest path, and
// the records before and after it are imported (in a child under a 2 GiB cap). A map nesting
// deeper than 256 levels is refused naming the limit.
TEST_F(XmlImportTest, ADataFileNestingDeepIsPassedOverBelowTheMapAndADeepMapIsRefused) {
  auto nest = [](const std::string& name, int depth, const std::string& inner) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<" + name + ">";
      close += "</" + name + ">";  // one name throughout
    }
    return open + inner + close;
  };
  const std::string data = File("deep.xml", "<orders><order><ordno>E1</ordno></order>" + nest("deep", 100'000, "x") +
                                                "<order><ordno>E2</ordno>" + nest("ordno", 100'000, "y") +
                                                "</order><order><ordno>E3</ordno></order></orders>");
  const std::string map = File("orders.map", kOrdersMap);
  const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&] {
    auto imp = Engine();
    return std::string(imp->XMLImport(data, map) ? "imported" : "failed");
  }, 120);
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "imported") << run.Why();
  // The second ordno of E2 holds elements, not text: it gives no value.
  EXPECT_EQ(Rows(), "E1|-|-|-;E2|-|-|-;E3|-|-|-");

  const std::string deepMap = File("deep.map", "<orders><order>row xorders</order>" + nest("d", 300, "note") + "</orders>");
  auto imp = Engine();
  EXPECT_FALSE(imp->XMLImport(data, deepMap));
  EXPECT_TRUE(Shown("The map " + deepMap + " nests its elements deeper than the limit of 256 levels"))
      << ::testing::PrintToString(shown);
  EXPECT_FALSE(Shown("Loading Data XML"));
}

// The limit counts the map's elements: one whose deepest element is the 256th level, with its
// text, is read; one element deeper is refused naming the limit.
TEST_F(XmlImportTest, AMapOfExactly256LevelsIsReadAndOneOf257Refused) {
  const std::string data = File("one.xml", "<orders><order><ordno>E1</ordno></order></orders>");
  struct Case {
    int levels;
    bool read;
  } const cases[] = {{255, true}, {256, true}, {257, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    std::string open, close;
    for (int i = 0; i < c.levels - 2; ++i) {  // below orders, above the deepest element
      open += "<d>";
      close += "</d>";
    }
    const std::string map = File("levels.map", "<orders><order>row xorders</order><order><ordno>column xorders.ordno"
                                               "</ordno></order>" + open + "<note>column xorders.note</note>" + close +
                                               "</orders>");
    shown.clear();
    auto imp = Engine();
    EXPECT_EQ(imp->XMLImport(data, map), c.read);
    EXPECT_EQ(Shown("Loading Data XML"), c.read);
    EXPECT_EQ(Shown("The map " + map + " nests its elements deeper than the limit of 256 levels"), !c.read)
        << ::testing::PrintToString(shown);
  }
}

TEST_F(XmlImportTest, AMapThatCannotBeUsedReadsNoData) {
  struct Case {
    std::string ordnoText;  // the map text of \orders\order\ordno
    std::string recordText;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"column xorders", "row xorders", "Column name not defined at \\orders\\order\\ordno"},
      {"column .ordno", "row xorders", "Table not defined at \\orders\\order\\ordno"},
      {"column xorders.ordno", "row", "Table name not defined at \\orders\\order"},
      {"column xorders.ordno", "row xorders;drop", "Invalid table name \"xorders;drop\" at \\orders\\order"},
      {"column xorders.ordno", "row nosuch", "Table nosuch not found at \\orders\\order"},
      {"column xorders.nosuch", "row xorders", "Column nosuch not found in table xorders at \\orders\\order\\ordno"},
      {"column xorders.ordno-1", "row xorders", "Invalid column name \"ordno-1\" at \\orders\\order\\ordno"},
  };
  const std::string data = File("one.xml", "<orders><order><ordno>C1</ordno></order></orders>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordnoText + " / " + c.recordText);
    shown.clear();
    auto imp = Engine();
    const std::string map = File("m.map", "<orders><order>" + c.recordText + "</order><order><ordno>" +
                                              c.ordnoText + "</ordno></order></orders>");
    EXPECT_FALSE(imp->XMLImport(data, map));
    EXPECT_TRUE(Shown(c.message)) << ::testing::PrintToString(shown);
    EXPECT_FALSE(Shown("Loading Data XML"));
  }
  EXPECT_EQ(Rows(), "");
}

TEST_F(XmlImportTest, MissingAndMalformedFiles) {
  const std::string map = File("orders.map", kOrdersMap);
  const std::string data = File("orders.xml", "<orders><order><ordno>D1</ordno></order></orders>");
  const std::string broken = File("broken.xml", "<orders><order></orders>");
  const std::string missing = ctx->dir.File("in/none.xml");
  auto imp = Engine();
  EXPECT_FALSE(imp->XMLImport(data, missing));
  EXPECT_TRUE(Shown("Map file named - " + missing + " not found"));
  EXPECT_FALSE(imp->XMLImport(missing, map));
  EXPECT_TRUE(Shown("Map file named - " + missing + " not found"));  // the same words for the data
  shown.clear();
  EXPECT_FALSE(imp->XMLImport(data, broken));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Error while reading map from " + broken + " ", 0), 0u) << shown[0];
  shown.clear();
  EXPECT_FALSE(imp->XMLImport(broken, map));
  EXPECT_EQ(shown.size(), 2u);  // "Loading Data XML" and the parser's message
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("\\uImport\\ReadXMLMap - "), std::string::npos);
  EXPECT_NE(log.find("\\uImport\\XMLDataIn - "), std::string::npos);
  EXPECT_EQ(Rows(), "");
}

// A FIFO, the connection file and a link to it as the map or the data file are refused at once,
// nothing of them read; the annotated copy of a failed import is never written into a FIFO,
// through a link or over the connection file.
TEST_F(XmlImportTest, FifosOwnFilesAndLinksAreNeitherReadNorWritten) {
  const std::string connection = ctx->file;
  const std::string kept = ReadFileToString(connection);
  ASSERT_FALSE(kept.empty());
  const std::string fifo = ctx->dir.File("in/pipe.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = ctx->dir.File("in/link.xml");
  ASSERT_EQ(::symlink(connection.c_str(), link.c_str()), 0);
  const std::string map = File("orders.map", kOrdersMap);
  for (const std::string& named : {fifo, connection, link}) {
    auto imp = Engine();
    const test::TGuardedRun asMap = test::RunWithin([&]() -> std::string {
      return imp->ReadXMLMap(named) ? "read" : "refused";
    });
    EXPECT_TRUE(asMap.Returned) << named << ": " << asMap.Text;
    EXPECT_EQ(asMap.Text, "refused") << named;
    ASSERT_TRUE(imp->ReadXMLMap(map));
    const test::TGuardedRun asData = test::RunWithin([&]() -> std::string {
      const bool imported = imp->XMLDataIn(named);
      const bool read = imp->XMLMap.Xml().find("connections") != std::string::npos;
      return imported || read ? "read" : "refused";
    });
    EXPECT_TRUE(asData.Returned) << named << ": " << asData.Text;
    EXPECT_EQ(asData.Text, "refused") << named;
  }
  EXPECT_NE(ErrorLog().find("one of the program's own files"), std::string::npos) << ErrorLog();

  // The copy's name is the data file's own, in the start folder: there a FIFO (its reader end
  // open, so that a writer would not wait and its poll tells any open), a link out and the
  // connection file stand.
  const std::string start = ctx->gf().StartPath;
  const std::string copyFifo = start + "fifo.xml";
  ASSERT_EQ(::mkfifo(copyFifo.c_str(), 0600), 0);
  const int reader = ::open(copyFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string aim = File("aim.txt", "AIM");
  ASSERT_EQ(::symlink(aim.c_str(), (start + "linked.xml").c_str()), 0);
  const char* const failing = "<orders><order><ordno>E1</ordno><amount>abc</amount></order></orders>";
  for (const char* name : {"fifo.xml", "linked.xml", "znapps.xml"}) {
    auto imp = Engine();
    EXPECT_THROW(imp->XMLImport(File(name, failing), map), EPathError) << name;
  }
  struct pollfd end {reader, POLLIN, 0};
  EXPECT_EQ(::poll(&end, 1, 0), 0) << "the FIFO was opened (events " << end.revents << ")";
  ::close(reader);
  EXPECT_EQ(ReadFileToString(aim), "AIM");
  EXPECT_EQ(ReadFileToString(connection), kept);
  EXPECT_EQ(Rows(), "");
}

TEST_F(XmlImportTest, ColumnTypeLetterFollowsTheColumnsType) {
  db->Exec("create table ctypes (f8 double precision, i4 integer, nm numeric(10,2), dt date, ts timestamp, "
           "i2 smallint, i8 bigint, vc varchar(10), tx text, tm time, bo boolean)");
  db->Exec("insert into ctypes (i4) values (2), (1)");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"f8", "n"}, {"i4", "n"}, {"nm", "n"}, {"dt", "d"}, {"ts", "d"}, {"i2", "c"},
      {"i8", "c"}, {"vc", "c"}, {"tx", "c"}, {"tm", "c"}, {"bo", "c"}};
  auto imp = Engine();
  for (const auto& [column, letter] : cases) EXPECT_EQ(imp->GetColumnType("ctypes", column), letter) << column;
  EXPECT_EQ(imp->GetColumnType("xorders", "orddate"), "d");  // an empty table has types too
  EXPECT_THROW(imp->GetColumnType("ctypes", "i4 from ctypes; --"), std::exception);
}

}  // namespace
}  // namespace qrv::test
