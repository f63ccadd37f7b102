// Report views run into the XML, JSON and JSON-for-web documents on the test database, and a
// real reader (python3's json and xml.etree) for what they produce.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "HtmlTestEnv.h"
#include "platform/uPaths.h"

namespace qrv::test {

// Runs `program` (python3) with a file holding `input` as its argument; its standard output.
inline std::string Python(const std::string& program, const std::string& input) {
  const auto dir = std::filesystem::temp_directory_path() / ("docread" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  WriteStringToFile((dir / "read.py").string(), program);
  WriteStringToFile((dir / "input").string(), input);
  // The system's python3, which has the readers' packages (html5lib, python-docx).
  const std::string command =
      "PYENV_VERSION=system python3 " + (dir / "read.py").string() + " " + (dir / "input").string() + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return out;
}

// The XML document as an indented text (the form of the golden files).
inline std::string Indented(const XmlDoc& doc) {
  std::ostringstream out;
  doc.Doc().save(out, "  ", pugi::format_indent | pugi::format_no_declaration);
  return out.str();
}

struct DocRun : IviewTest {
  void SetUp() override {
    IviewTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    gf().IsService = true;
  }
  // Runs the view; before(q) chooses the output, after(q) runs once the view is open.
  TestQuery& Run(const std::string& text, const std::function<void(TestQuery&)>& before = {},
                 const std::function<void(TestQuery&)>& after = {}) {
    q = std::make_unique<TestQuery>(s->qrv.get());
    if (before) before(*q);
    q->SetStringGrid(nullptr);
    q->ParamsGiven = true;
    q->bPerfData = false;
    q->xml.LoadXml(text);
    q->Open("v", "");
    if (after) after(*q);
    q->ExecuteQuery();
    return *q;
  }
  std::string Doc() const { return Indented(q->Data); }
  void ExpectGolden(const std::string& doc, const std::string& name) {
    const std::string path = std::string(QRV_FIXTURES) + "/iview/" + name;
    if (std::getenv("QRV_WRITE_GOLDEN")) WriteStringToFile(path, doc);
    EXPECT_EQ(doc, IviewFixture(name)) << doc;
  }
  std::unique_ptr<TestQuery> q;
};

}  // namespace qrv::test
