// The classic readers' tests: a form "cimp" (header with a checked amount and a date, a grid of
// items) on real PostgreSQL, an engine on the session context and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "import/uImport.h"
#include "platform/uPaths.h"
#include "transaction/DbCallTestSupport.h"

namespace qrv::test {

// Gives each test a stored form, the two empty tables behind it and engines that report into the
// scratch folder. The a5 of each dc entry names the table SetUp creates for it, and the field
// names are columns there, so a field added to the XML needs its column too. A test writes its
// input with DataFile, works with an engine from Engine, then looks at the outcome through
// ReportLines, ErrorLog or Count. The helpers lean on the base fixture's ctx and db, so SetUp has
// to come first.
inline const char* const kClassicForm = R"(<root>
  <cimp cat="tstruct"><a1>cimp</a1><a2>Classic Order</a2></cimp>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>cimph</a5><a6>False</a6></dc1>
  <ordno cat="field"><a1>ordno</a1><a2>Order</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></ordno>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a14>iif(amount &lt; 0, {F}, {T})</a14><a9>True</a9><a12>True</a12><a15>True</a15></amount>
  <orddate cat="field"><a1>orddate</a1><a2>Date</a2><a3>Date/Time</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></orddate>
  <dc2 cat="dc"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>cimpl</a5><a6>True</a6><a17>True</a17></dc2>
  <item cat="field"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></item>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
</root>)";

struct ClassicReaderTest : SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    // Without a session context there is no database to fill; TearDown tests ctx for the same
    // reason.
    if (!ctx) return;
    db->Exec("create table cimph (cimphid numeric(16), ordno varchar(20), custname varchar(30), amount numeric(10), "
             "orddate timestamp, sourceid numeric(16), mapname varchar(30), cancel varchar(1), "
             "cancelremarks varchar(100), username varchar(30), modifiedon timestamp)");
    db->Exec("create table cimpl (cimplid numeric(16), cimphid numeric(16), cimplrow integer, item varchar(20), "
             "qty numeric(10), cancel varchar(1), cancelremarks varchar(100), username varchar(30), "
             "modifiedon timestamp)");
    StoreForm(*db, "cimp", kClassicForm);
    ctx->gf().IsService = true;
  }
  void TearDown() override {
    // A test that stops midway can leave its transaction open, so it is rolled back here.
    if (ctx && ctx->dbm->InTransaction()) ctx->dbm->RollBack("pg");
  }
  std::unique_ptr<TImport> Engine() {
    auto imp = std::make_unique<TImport>(ctx->provider.get());
    // The same name is the default of Report and ReportLines; a test that changes ReportFile must
    // pass them the new name.
    imp->ReportFile = ctx->dir.File("Results.txt");
    return imp;
  }
  // Writes a data file into the scratch folder and gives its path.
  std::string DataFile(const std::string& text, const std::string& name = "data.csv") {
    const std::string path = ctx->dir.File(name);
    WriteStringToFile(path, text);
    return path;
  }
  std::string Report(const std::string& name = "Results.txt") {
    const std::string path = ctx->dir.File(name);
    // A report never written and an empty one both read as "".
    return FileExists(path) ? ReadFileToString(path) : "";
  }
  std::vector<std::string> ReportLines(const std::string& name = "Results.txt") {
    std::vector<std::string> lines;
    std::string text = Report(name), line;
    for (char c : text) {
      // Dropping CR makes CR LF and LF files compare alike: "a\r\n\r\nb" gives "a", "", "b", the
      // blank line kept.
      if (c == '\r') continue;
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    // Keeps a last line without a line end; a text ending in one adds no empty line.
    if (!line.empty()) lines.push_back(line);
    return lines;
  }
  std::string ErrorLog() {
    const std::string path = ctx->dir.File("errors.txt");
    return FileExists(path) ? ReadFileToString(path) : "";
  }
  // The query must give a number first, as count(*) does, since std::stoi throws on other text.
  int Count(const std::string& sql) { return std::stoi(db->Scalar(sql)); }
};

}  // namespace qrv::test
