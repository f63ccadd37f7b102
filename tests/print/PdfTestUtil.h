#pragma once
// Readers of the PDF files the layout components write: poppler's pdftotext, pdfinfo,
// pdffonts, pdfimages and pdftoppm, and qpdf's structure check.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qrv::test {

// Standard output of a shell command over paths the test made itself.
inline std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::pclose(f);
  return out;
}

inline void ExpectReadersAccept(const std::string& pdf, const std::string& password = "");
inline bool IsEncrypted(const std::string& pdf) {
  return Capture("qpdf --is-encrypted '" + pdf + "' >/dev/null 2>&1; echo $?") == "0\n";
}

// The text of one page (from 1), or of all pages for 0, laid out as printed. A file read for
// its whole text or its first page is also checked as every reader needs it (a file that opens
// only with a password is checked where its password is known).
inline std::string PdfText(const std::string& pdf, int page = 0) {
  if (page <= 1 && !IsEncrypted(pdf)) ExpectReadersAccept(pdf);
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return Capture("pdftotext -layout" + range + " '" + pdf + "' - 2>&1");
}

inline int PdfPages(const std::string& pdf) {
  std::istringstream in(Capture("pdfinfo '" + pdf + "' 2>&1"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  return -1;
}

// Width and height of a page's MediaBox in points.
inline std::pair<double, double> MediaBox(const std::string& pdf, int page = 1) {
  const std::string p = std::to_string(page);
  std::istringstream in(Capture("pdfinfo -box -f " + p + " -l " + p + " '" + pdf + "' 2>&1"));
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("MediaBox:");
    if (at == std::string::npos) continue;
    std::istringstream nums(line.substr(at + 9));
    double x0, y0, x1, y1;
    nums >> x0 >> y0 >> x1 >> y1;
    return {x1 - x0, y1 - y0};
  }
  return {-1, -1};
}

// Pixel size of page 1 rendered at 72 dots per inch (one pixel per point).
inline std::pair<int, int> RenderedSize(const std::string& pdf) {
  const std::string prefix = pdf + ".render";
  Capture("pdftoppm -r 72 -f 1 -l 1 -singlefile -png '" + pdf + "' '" + prefix + "' 2>&1");
  std::ifstream in(prefix + ".png", std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (!in) return {-1, -1};
  auto be = [&](int o) { return (h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]; };
  return {be(16), be(20)};
}

// Position of `needle` in `text` at or after `from`; fails the test when it is missing.
inline std::size_t Find(const std::string& text, const std::string& needle, std::size_t from = 0) {
  const std::size_t at = text.find(needle, from);
  EXPECT_NE(at, std::string::npos) << "missing \"" << needle << "\" in:\n" << text;
  return at;
}

// The fonts pdffonts lists: name, encoding and whether the font is embedded.
struct PdfFont {
  std::string name, encoding;
  bool embedded = false;
};
inline std::vector<PdfFont> PdfFonts(const std::string& pdf, const std::string& password = "") {
  const std::string opw = password.empty() ? "" : " -upw '" + password + "'";
  std::istringstream in(Capture("pdffonts" + opw + " '" + pdf + "' 2>&1"));
  std::vector<PdfFont> fonts;
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 2) continue;  // the heading and its rule
    // name type... encoding emb sub uni object ID: the type may have blanks, so count from the end.
    std::vector<std::string> words;
    std::istringstream w(line);
    for (std::string word; w >> word;) words.push_back(word);
    if (words.size() < 8) continue;
    const std::size_t k = words.size();
    fonts.push_back({words[0], words[k - 6], words[k - 5] == "yes"});
  }
  return fonts;
}

// What every reader needs: qpdf finds the file sound, and no font written in Identity-H is left
// out of the file (a reader without that font could draw none of its text).
inline void ExpectReadersAccept(const std::string& pdf, const std::string& password) {
  const std::string pw = password.empty() ? "" : " --password='" + password + "'";
  const std::string check = Capture("qpdf --check" + pw + " '" + pdf + "' 2>&1; echo \"exit $?\"");
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << pdf << "\n" << check;
  EXPECT_NE(check.find("exit 0"), std::string::npos) << pdf << "\n" << check;
  for (const PdfFont& f : PdfFonts(pdf, password))
    EXPECT_FALSE(f.encoding == "Identity-H" && !f.embedded) << pdf << ": " << f.name << " is not embedded";
}

}  // namespace qrv::test
