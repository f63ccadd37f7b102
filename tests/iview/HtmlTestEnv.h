// Report views run into HTML documents on the test database.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "IviewTestEnv.h"
#include "platform/uPaths.h"

namespace qrv::test {

// Builds one column definition bound to query q1. The name serves as both the element tag and the
// a2 text, so it must be a valid XML name, and no argument is escaped. Col("amount", "Amount",
// "n", 10) ends in <a17>10</a17><a5>2</a5></amount>; a type other than n gets a5 of 0, and an a5
// passed in extra replaces the default.
inline std::string Col(const std::string& name, const std::string& heading, const std::string& type, int width,
                const std::string& extra = "") {
  return "<" + name + " cat=\"querycol\"><a1>q1</a1><a2>" + name + "</a2><a3>" + heading + "</a3><a4>" + type +
         "</a4><a17>" + std::to_string(width) + "</a17>" +
         (extra.find("<a5>") != std::string::npos ? "" : std::string("<a5>") + (type == "n" ? "2" : "0") + "</a5>") +
         extra + "</" +
         name + ">";
}

// Wraps the columns in a definition with view object v and query q1, the name that Col writes into
// a1. master lands inside v, rest after the columns under the root. The SQL goes in as raw XML
// text, so a less-than sign in it must come as an entity.
inline std::string View(const std::string& sql, const std::string& cols, const std::string& master = "",
                 const std::string& rest = "") {
  return "<root><v cat=\"iview\"><a0>v</a0><a2>Sales</a2><a51>-1</a51><a32>1</a32>" + master + "</v>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + sql + "</a2><a4>reportsql</a4></q1>" + cols + rest + "</root>";
}

struct HtmlRun : IviewTest {
  void SetUp() override {
    IviewTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    gf().IsService = true;
    // The process id keeps test processes running at the same time out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("htmlrun" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // With an error code passed, a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Runs the view into an HTML file; q keeps the query for the test.
  std::string Run(const std::string& text, const std::string& name = "v") {
    q = std::make_unique<TestQuery>(s->qrv.get());
    q->Measurer = &measure;
    q->ShowAsHtml = true;
    q->htmlFilePath = (dir / "out.htm").string();
    q->SetStringGrid(nullptr);
    q->ParamsGiven = true;
    q->bPerfData = false;
    // The text must be loaded before Open, which works on the definition already held in xml.
    q->xml.LoadXml(text);
    q->Open(name, "");
    q->ExecuteQuery();
    const std::string bytes = ReadFileToString(q->htmlFilePath);
    // The document must start with the three-byte UTF-8 mark, which is cut off so that tests
    // compare text alone.
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    return bytes.substr(3);
  }
  void ExpectGolden(const std::string& doc, const std::string& name) {
    const std::string path = std::string(QRV_FIXTURES) + "/iview/" + name;
    // With QRV_WRITE_GOLDEN set, the file is rewritten before it is read back below, so the
    // comparison then runs against the new text.
    if (std::getenv("QRV_WRITE_GOLDEN")) WriteStringToFile(path, doc);
    EXPECT_EQ(doc, IviewFixture(name)) << doc;
  }
  std::filesystem::path dir;
  // Declared before q, which holds a pointer to it, so that the query is destroyed first.
  TFixedAdvanceMeasurer measure;
  std::unique_ptr<TestQuery> q;
};

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The bgcolor of each table row, in order.
inline std::vector<std::string> RowColours(const std::string& doc) {
  std::vector<std::string> out;
  // Rows match just in this exact spelling, with upper-case hex digits; a row without a bgcolor
  // adds no entry.
  const std::regex row("<tr bgcolor = \"(#[0-9A-F]+)\">");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), row); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

}  // namespace qrv::test
