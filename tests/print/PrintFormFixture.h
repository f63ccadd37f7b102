// A print dispatcher on a session of a real database with the invoice form, print-form
// definitions (printprops) and stored Word templates (prints) made by the test, and the word
// processor of this program; documents are read back page by page with python-docx.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "evaluator/EvalFixture.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uText.h"
#include "print/WordTestUtil.h"
#include "print/uPrintDocs.h"
#include "print/uWordApp.h"
#include "transaction/DbCallSaveSupport.h"

namespace qrv::test {

struct PrintFormTest : SaveSessionTest {
  void SetUp() override {
    SaveSessionTest::SetUp();
    if (!ctx) return;
    db->Exec("create table printprops (name varchar(30), caption varchar(50), props text, blobno int)");
    db->Exec("create table prints (name varchar(50), template bytea, blobno int)");
    ctx->gf().DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    ctx->gf().AppName = "app";
    start = ctx->gf().StartPath;
    TDocxWordOptions o;
    o.SpoolFolder = start + "spool";
    wordApp = [o] { return NewDocxWordApp(o); };
  }

  // A printprops definition: root attributes, then the children (props, datasource).
  void Definition(const std::string& name, const std::string& doctype, const std::string& filename,
                  const std::string& children) {
    const std::string xml = "<root name=\"" + name + "\" doctype=\"" + doctype + "\" filename=\"" + filename +
                            "\">" + children + "</root>";
    std::string quoted;
    for (char ch : xml) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    db->Exec("insert into printprops values ('" + LowerCase(name) + "', '" + name + "', '" + quoted + "', 1)");
  }
  // A Word template made with python-docx (`body` works on `d`), stored in prints under name.
  void WordTemplate(const std::string& name, const std::string& body) {
    const std::string file = ctx->dir.File("made.docx");
    MakeDocx(files, file, body);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    db->Exec("insert into prints values ('" + name + "', decode('" + HexBytes(bytes) + "', 'hex'), 1)");
  }
  double Save(const std::string& invno, const std::string& cust) {
    auto s = Make(kInvoice);
    Header(*s, invno, cust);
    ctx->dbm->StartTransaction("pg");
    EXPECT_EQ(s->ValidateAndSave(), "");
    ctx->dbm->Commit("pg");
    return s->LastSavedId;
  }
  // A dispatcher of a print-form task on the invoice form.
  std::unique_ptr<TPrintDocs> Dispatcher() {
    auto pd = std::make_unique<TPrintDocs>();
    pd->Qrv = ctx->provider.get();
    pd->parser = &eval;
    pd->Transid = "sinv";
    pd->WordApp = wordApp;
    return pd;
  }
  // Page texts (paragraphs joined by "|") as python-docx reads the document.
  std::vector<std::string> Pages(const std::string& path) {
    static const char* script = R"PY(
import sys, json, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
pages = ['']
for p in d.element.body.iter(qn('w:p')):
    ppr = p.find(qn('w:pPr'))
    if ppr is not None and ppr.find(qn('w:pageBreakBefore')) is not None and pages[-1]: pages.append('')
    for r in p.iter(qn('w:r')):
        for ch in r:
            if ch.tag == qn('w:t'): pages[-1] += ch.text or ''
            elif ch.tag == qn('w:br') and ch.get(qn('w:type')) == 'page': pages.append('')
    pages[-1] += '|'
print(json.dumps(pages))
)PY";
    const std::string out = RunPython(files, script, "'" + path + "'");
    try {
      std::vector<std::string> pages = nlohmann::json::parse(out).get<std::vector<std::string>>();
      for (auto& p : pages) {
        while (!p.empty() && p.front() == '|') p.erase(0, 1);
        while (!p.empty() && p.back() == '|') p.pop_back();
      }
      return pages;
    } catch (const std::exception&) {
      ADD_FAILURE() << "python-docx could not read " << path << ":\n" << out;
      return {};
    }
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    std::ifstream in(ctx->dir.File("errors.txt"));
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) out.push_back(l);
    return out;
  }
  bool Traced(const std::string& line) const { return std::find(trace.begin(), trace.end(), line) != trace.end(); }
  int TraceCount(const std::string& line) const { return static_cast<int>(std::count(trace.begin(), trace.end(), line)); }
  // Files of the folder whose names begin with prefix.
  std::vector<std::string> FilesLike(const std::string& folder, const std::string& prefix) const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TempFolder files;
  SessionOnlyProvider evalProvider;
  TFennicEVAL eval{&evalProvider};
  std::vector<std::string> trace;
  std::string start;
  TWordAppFactory wordApp;  // the word processor of every dispatcher here, spooling under start
};

inline const char* const kInvoiceBody = "d.add_paragraph('Invoice ~invno for ~custname')";
inline const char* const kWordProps = "<props>autogrow=false,</props>";

}  // namespace qrv::test
