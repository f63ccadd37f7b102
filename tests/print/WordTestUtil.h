// Word documents for the tests: fixtures made with python-docx, results read back with
// python-docx (as JSON) and docx2txt.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/TempFolder.h"

namespace qrv::test {

inline std::string RunCommandOutput(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int rc = ::pclose(p);
  EXPECT_EQ(rc, 0) << command << "\n" << out;
  return out;
}

// Runs a python3 script (the system interpreter with python-docx) with the arguments.
inline std::string RunPython(const TempFolder& dir, const std::string& script, const std::string& args) {
  const std::string file = dir / "script.py";
  std::ofstream(file) << script;
  return RunCommandOutput("PYENV_VERSION=system python3 '" + file + "' " + args + " 2>&1");
}

// Makes a .docx at path: `body` is python code working on the document `d`.
inline void MakeDocx(const TempFolder& dir, const std::string& path, const std::string& body) {
  RunPython(dir,
            "import sys, docx\nfrom docx.shared import Pt, Inches\nfrom docx.enum.text import WD_BREAK\n"
            "d = docx.Document()\n" + body + "\nd.save(sys.argv[1])\n",
            "'" + path + "'");
}

// The document as python-docx reads it: {"body": [{"p": text, "align": .., "runs": [{"t", "b",
// "color"}]} or {"table": [[{"text", "bold", "color", "align", "width"}]]}], "footer": text,
// "protection": the edit attribute of the settings' protection or "", "page_width": twips}.
inline nlohmann::json ReadDocx(const TempFolder& dir, const std::string& path) {
  static const char* script = R"PY(
import sys, json, zipfile, re, docx
from docx.table import Table
from docx.text.paragraph import Paragraph
d = docx.Document(sys.argv[1])
def para(p):
    runs = [{"t": r.text, "b": bool(r.bold), "color": str(r.font.color.rgb) if r.font.color and r.font.color.type else ""} for r in p.runs]
    return {"p": p.text, "align": str(p.alignment) if p.alignment is not None else "", "runs": runs}
body = []
for el in d.element.body.iterchildren():
    tag = el.tag.split('}')[1]
    if tag == 'p':
        body.append(para(Paragraph(el, d)))
    elif tag == 'tbl':
        rows = []
        for row in Table(el, d).rows:
            cells = []
            for c in row.cells:
                ps = c.paragraphs
                runs = [r for p in ps for r in p.runs]
                cells.append({"text": c.text,
                              "bold": bool(runs) and all(bool(r.bold) for r in runs),
                              "color": str(runs[0].font.color.rgb) if runs and runs[0].font.color.type else "",
                              "align": str(ps[0].alignment) if ps and ps[0].alignment is not None else "",
                              "width": c.width.pt if c.width is not None else 0})
            rows.append(cells)
        body.append({"table": rows})
z = zipfile.ZipFile(sys.argv[1])
settings = z.read('word/settings.xml').decode() if 'word/settings.xml' in z.namelist() else ''
m = re.search(r'<w:documentProtection[^>]*w:edit="([a-zA-Z]+)"', settings)
s = d.sections[0]
print(json.dumps({"body": body,
                  "footer": "\n".join(p.text for p in s.footer.paragraphs),
                  "protection": m.group(1) if m else "",
                  "page_width": s.page_width.twips if s.page_width is not None else 0,
                  "styles": [st.name for st in d.styles]}))
)PY";
  const std::string out = RunPython(dir, script, "'" + path + "'");
  try {
    return nlohmann::json::parse(out);
  } catch (const std::exception&) {
    ADD_FAILURE() << "python-docx could not read " << path << ":\n" << out;
    return nlohmann::json::object();
  }
}

inline std::string Docx2Txt(const std::string& path) { return RunCommandOutput("docx2txt < '" + path + "'"); }

}  // namespace qrv::test
