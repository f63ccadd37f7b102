// A Word engine on a session without a database, with an evaluator, the word processor of
// this program (a small page layout) behind a recorder of the application calls, and readers
// of the produced documents page by page.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "database/uDBManager.h"
#include "evaluator/EvalFixture.h"
#include "evaluator/UParse.h"
#include "platform/uUserFeedback.h"
#include "print/WordTestUtil.h"
#include "print/uMSWord.h"
#include "print/uWordApp.h"
#include "session/uGeneralFunctions.h"
#include "support/TempFolder.h"

namespace qrv::test {

// The application calls the engine makes that tell where a document went.
class RecordingWordApp : public IWordApp {
 public:
  // Takes over the wrapped application but only borrows the call list, which has to outlive the
  // recorder. The calls that leave no entry are passed straight through.
  RecordingWordApp(std::unique_ptr<IWordApp> inner, std::vector<std::string>* calls)
      : inner_(std::move(inner)), calls_(calls) {}
  bool Visible() override { return inner_->Visible(); }
  // The entry is written before the call is passed on, so it stands in the list even when the
  // inner application throws.
  void SetVisible(bool visible) override {
    calls_->push_back(std::string("visible ") + (visible ? "on" : "off"));
    inner_->SetVisible(visible);
  }
  WordDocument DocumentsOpen(const std::string& path, bool confirm, bool readOnly) override {
    // Only the path and the read-only flag are noted: opening /t/a.docx read-only gives "open
    // /t/a.docx read-only", and the confirm flag leaves no trace.
    calls_->push_back("open " + path + (readOnly ? " read-only" : ""));
    return inner_->DocumentsOpen(path, confirm, readOnly);
  }
  WordDocument DocumentsAdd() override { return inner_->DocumentsAdd(); }
  void DocumentsClose(int s) override { inner_->DocumentsClose(s); }
  WordDocument ActiveDocument() override { return inner_->ActiveDocument(); }
  void ShowDialog(int id) override {
    calls_->push_back("dialog " + std::to_string(id));
    inner_->ShowDialog(id);
  }
  int BackGroundPrintingStatus() override { return inner_->BackGroundPrintingStatus(); }
  void Quit(int s) override {
    calls_->push_back("quit");
    inner_->Quit(s);
  }
  void SelectionTypeText(const std::string& text) override { inner_->SelectionTypeText(text); }
  void ClearClipboard() override {
    calls_->push_back("clear clipboard");
    inner_->ClearClipboard();
  }

 private:
  std::unique_ptr<IWordApp> inner_;
  // Borrowed from the fixture, so the recorders of one test all write to the same list, in call
  // order.
  std::vector<std::string>* calls_;
};

// A test makes a template, fills rows, runs the engine and then checks what came out: the recorded
// calls, the traces, the error log and the pages of the produced file.
class WordTemplateTest : public ::testing::Test {
 public:
  void SetUp() override {
    dbm = std::make_unique<TDBManager>(dir / "znapps.xml", dir.Path());
    // The error log goes into the test's own folder, under the name that LogLines reads.
    dbm->gf->DoDebug->Qrv_logfname = dir / "errors.txt";
    dbm->gf->StartPath = dir.Path() + "/";
    dbm->gf->AppName = "app";
    dbm->gf->username = "admin";
    // The callback holds the fixture's address and appends to its traces, so it may only run while
    // the fixture exists.
    dbm->gf->DoDebug->Msg = [this](const std::string& line) { traces.push_back(line); };
    // Gives the engine a factory with the default layout. A test that needs another page size
    // calls SetLayout again before the engine makes its application.
    SetLayout(TWordLayout{});
    // The engine gets plain pointers. The session and the evaluator are declared before it, so
    // they are destroyed after it.
    word.dbm = dbm.get();
    word.parser = &eval;
    word.pnlProgress = &feedback;
    std::filesystem::create_directories(dir / "out");
  }
  void SetLayout(TWordLayout layout) {
    TDocxWordOptions o;
    o.Layout = layout;
    o.SpoolFolder = dir / "spool";
    // The options are captured by value and each call builds a new application. A later SetLayout
    // therefore changes only the applications made after it, while all of them keep recording into
    // the same list.
    word.WordApp = [this, o] { return std::make_unique<RecordingWordApp>(NewDocxWordApp(o), &calls); };
  }
  // Templates live in the start path's Docs folder, as the print forms put them.
  std::string Template(const std::string& name, const std::string& body) {
    // An existing folder is no error here, so one test can make several templates.
    std::filesystem::create_directories(dir / "Docs");
    const std::string path = dir / ("Docs/" + name);
    MakeDocx(dir, path, body);
    return path;
  }
  // Rows 1..n of the named fields: values[i] is row i + 1.
  void Rows(const std::string& name, const std::string& type, const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) word.AddToList(name, static_cast<int>(i) + 1, type, values[i], 0);
  }
  // Blank lines are dropped, and a log that was never written gives an empty list, because reading
  // from the unopened stream ends at once.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    std::ifstream in(dir / "errors.txt");
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) out.push_back(l);
    return out;
  }
  int Count(const std::vector<std::string>& lines, const std::string& text) const {
    // Compares whole lines, not parts of them: "open" does not count an entry "open /t/a.docx".
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }

  // The document page by page, pages as python-docx sees them (page breaks and "page break
  // before"): {"pages": [[{"p": text} | {"table": [[cell text]]}]], "footer": text}. A table
  // crossing a page is one fragment per page.
  nlohmann::json ReadPages(const std::string& path) {
    // A paragraph with a page break inside is cut there: "a", break, "b" puts "a" on the current
    // page and "b" on a new one. A paragraph with "page break before" opens a page only if the
    // current one holds something, so it leaves no blank first page. In a table the first
    // paragraph of a row's first cell decides: with five rows and that mark on the fourth, the
    // fragments have three and two rows. The footer is the first section's.
    static const char* script = R"PY(
import sys, json, docx
from docx.table import Table
from docx.text.paragraph import Paragraph
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
pages = [[]]
def pbb(p):
    return bool(p.paragraph_format.page_break_before)
def segments(p):
    segs = ['']
    for r in p._p.iter(qn('w:r')):
        for ch in r:
            if ch.tag == qn('w:t'): segs[-1] += ch.text or ''
            elif ch.tag == qn('w:br') and ch.get(qn('w:type')) == 'page': segs.append('')
            elif ch.tag == qn('w:br'): segs[-1] += '\n'
            elif ch.tag == qn('w:tab'): segs[-1] += '\t'
    return segs
for el in d.element.body.iterchildren():
    tag = el.tag.split('}')[1]
    if tag == 'p':
        p = Paragraph(el, d)
        if pbb(p) and pages[-1]: pages.append([])
        for i, s in enumerate(segments(p)):
            if i > 0: pages.append([])
            pages[-1].append({"p": s})
    elif tag == 'tbl':
        cur = None
        for row in Table(el, d).rows:
            first = row.cells[0].paragraphs[0] if row.cells and row.cells[0].paragraphs else None
            if first is not None and pbb(first) and (pages[-1] or cur is not None):
                pages.append([]); cur = None
            if cur is None:
                cur = []; pages[-1].append({"table": cur})
            cur.append([c.text for c in row.cells])
print(json.dumps({"pages": pages, "footer": "\n".join(p.text for p in d.sections[0].footer.paragraphs)}))
)PY";
    // The quotes keep a path with blanks in one piece for the shell. Error output is merged into
    // the result, so a Python traceback ends up in the failure message below.
    const std::string out = RunPython(dir, script, "'" + path + "'");
    try {
      return nlohmann::json::parse(out);
    } catch (const std::exception&) {
      // The failure is not fatal: the test goes on with an empty object, which has no "pages".
      ADD_FAILURE() << "python-docx could not read " << path << ":\n" << out;
      return nlohmann::json::object();
    }
  }
  // The tables of one page, and their rows, as texts.
  static std::vector<std::vector<std::vector<std::string>>> Tables(const nlohmann::json& page) {
    // Indexed by table, row and cell, so [0][1][0] is the first cell of the first table's second
    // row. Paragraphs are skipped.
    std::vector<std::vector<std::vector<std::string>>> out;
    for (const auto& e : page)
      if (e.contains("table")) out.push_back(e["table"].get<std::vector<std::vector<std::string>>>());
    return out;
  }
  static std::string Text(const nlohmann::json& page) {
    std::string out;
    // Every paragraph ends in a bar, which keeps empty ones visible: "a" followed by an empty
    // paragraph gives "a||". Tables are skipped.
    for (const auto& e : page)
      if (e.contains("p")) out += e["p"].get<std::string>() + "|";
    return out;
  }

  // Declared first and so destroyed last, after the session and the engine that work with files in
  // it.
  TempFolder dir;
  std::unique_ptr<TDBManager> dbm;
  SessionOnlyProvider provider;
  TEVAL eval{&provider};
  TMSWord word;
  TRecordingFeedback feedback;
  std::vector<std::string> calls;
  std::vector<std::string> traces;
};

}  // namespace qrv::test
