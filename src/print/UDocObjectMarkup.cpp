// Line conversion to brace-tag markup, direct printing of the finished document and the
// bar-code data.

#include <cmath>

#include "platform/uBitmap.h"
#include "platform/uCanvas.h"
#include "platform/uCodePage.h"
#include "platform/uColors.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/UDocObject.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

constexpr int npos = TRichEditBuffer::npos;

// A whole size loses its decimals, so 12.0 gives "12", while 10.5 goes through FloatToStr with
// default-constructed settings.
std::string SizeText(double size) {
  if (size == std::floor(size)) return std::to_string(static_cast<long long>(size));
  return FloatToStr(size, FormatSettings{});
}

// One style of the character: its tag opens when the style starts and closes when it ends.
void ToggleStyle(bool has, const char* style, std::string& newStyle, const std::string& oldStyle,
                 bool& open, const char* startTag, const char* endTag, std::string& out) {
  // The start tag is written only where the style differs from that of the character before, so a
  // bold run of five characters gets one tag, not five. The caller must copy newStyle into
  // oldStyle after each character for this to hold.
  if (has) {
    newStyle = style;
    if (newStyle != oldStyle) {
      out += open ? endTag : startTag;
      open = !open;
    }
  } else {
    // The end tag depends on the open flag alone, so plain text with nothing open adds no tag.
    if (open) {
      out += endTag;
      open = false;
    }
    newStyle = "Normal";
  }
}

// Gives the text between the first opening brace and the next closing one, so "Qty {Amount} pcs"
// gives "Amount". The result is empty when either brace is missing.
std::string FirstPlaceholder(const std::string& line) {
  const std::size_t open = line.find('{');
  if (open == std::string::npos) return "";
  const std::size_t close = line.find('}', open);
  if (close == std::string::npos) return "";
  return line.substr(open + 1, close - open - 1);
}

std::string Cut1000(const std::string& text) { return Utf8Prefix(text, 1000); }

}  // namespace

std::string Tprintdocument::TagToBraceMarkup(const std::string& tag) {
  // Two characters are cut in front and one behind: "</Bold>" becomes "{/BOLD}". A tag shorter
  // than three characters has no name to cut out.
  if (tag.size() < 3) return "{/}";
  return "{/" + UpperCase(tag.substr(2, tag.size() - 3)) + "}";
}

// Converts only the buffer's first line and leaves it in place, so moving on to the next line is
// up to the caller. The font and style state lives in members: a style still open at the end of a
// line stays open, and the next call goes on from there without a second start tag.
std::string Tprintdocument::ConvertLine() {
  const TRichEditBuffer& d = *RichEdit;
  // Print type "D" takes the line as plain text and leaves the font and style state untouched.
  if (PrintType == "D") return d.Line(0);
  const int end = d.LineEnd(0);
  if (end == 0) return "{/NewLine}";
  std::string out;
  for (int p = 0; p < end;) {
    fnt = d.FontAt(p);
    if (fnt.Name != Rfnt.Name || fnt.Color != Rfnt.Color || fnt.Size != Rfnt.Size) {
      out += "{/FontEnd}{/FontStart FontName = " + fnt.Name + "; FontSize = " + SizeText(fnt.Size) +
             "; FontColour = " + ColorToString(fnt.Color) + "}";
      // Only name, size and colour are remembered here, because bold, italic and underline are
      // followed by their own tags below.
      Rfnt.Name = fnt.Name;
      Rfnt.Size = fnt.Size;
      Rfnt.Color = fnt.Color;
    }
    ToggleStyle(fnt.Underline, "UnderLine", NewUnderLine, OldUnderLine, UnderLineStart,
                "{/UnderLineStart}", "{/UnderLineEnd}", out);
    ToggleStyle(fnt.Bold, "Bold", NewBold, OldBold, BoldStart, "{/BoldStart}", "{/BoldEnd}", out);
    ToggleStyle(fnt.Italic, "Italic", NewItalic, OldItalic, ItalicStart, "{/ItalicStart}",
                "{/ItalicEnd}", out);
    const char32_t c = d.At(p);
    if (c == U'|') {
      out += "{/TCol} ";
      ++p;
    } else if (c == U'<' && p + 1 < end && d.At(p + 1) == U'/') {
      // A tag is consumed whole, so the fonts of the characters inside it are never looked at;
      // only that of its "<" counts.
      const int close = d.FindBefore(">", p, end);
      const int stop = close == npos ? end : close + 1;
      out += TagToBraceMarkup(d.TextOf(p, stop));
      p = stop;
    } else if (c == U'\t') {
      out += "  ";
      ++p;
    } else {
      AppendUtf8(out, c);
      ++p;
    }
    // These copies come after every character or tag, whichever branch handled it; without them
    // ToggleStyle would compare with an outdated style.
    OldUnderLine = NewUnderLine;
    OldBold = NewBold;
    OldItalic = NewItalic;
  }
  return out;
}

// ---- The template ----------------------------------------------------------------------------------

void Tprintdocument::LoadTemplateFile(const std::string& FileName) {
  TGeneralFunctions* g = gf();
  // "Docs/" is appended with nothing between, so StartPath must already end in a separator.
  const std::string folder = (g ? g->StartPath : CurrentFolder()) + "Docs/";
  // The program's own copy of the template: a bare name of the folder, read without following
  // a link at it or waiting on a FIFO or device.
  const std::string rtf = ReadOwnFile(SafeJoinInside(folder, FileName));
  *TmpRichEdit = TRichEditBuffer::FromDocument(ReadRtf(rtf));
  Trace("Print file loaded");
}

// ---- Direct printing ---------------------------------------------------------------------------

void Tprintdocument::PrintToPrinter(IPrinter& printer) {
  // Printing uses up MainRichEdit: the line at the top is printed and then deleted, which is why
  // every position below starts from 0. The buffer has no lines left afterwards.
  printer.BeginDoc(FormName);
  int y = 100;
  TRichEditBuffer& d = *MainRichEdit;
  while (d.LineCount() > 0) {
    ICanvas& canvas = printer.Canvas();
    const std::string line = d.Line(0);
    const int end = d.LineEnd(0);
    if (Trim(line).empty()) {
      // A blank line takes the height of plain 10-point text, whatever font the line itself has.
      TFont font = canvas.Font();
      font.Bold = font.Italic = font.Underline = font.StrikeOut = false;
      font.Size = 10;
      canvas.SetFont(font);
      y += canvas.TextHeight("g");
    } else if (LowerCase(line).find("b a r c o d e") != std::string::npos) {
      // The picture replaces the whole line, so other text on it is not printed.
      if (!ImgBc) throw std::runtime_error("There is no bar-code picture to print");
      // The picture as its bitmap file would give it back: the same pixels, taken in memory.
      const TBitmap& picture = *ImgBc;
      // The picture is drawn 3.78 times its size, and it takes that room on the page.
      const int width = static_cast<int>(std::lround(3.78 * picture.Width));
      const int height = static_cast<int>(std::lround(3.78 * picture.Height));
      // With a page height of 3000 and y at 2700, a picture 100 high needs 378 and would end at
      // 3078, so it goes to a new page. One taller than a page is still drawn, from the top of a
      // new page.
      if (printer.PageHeight() < y + height) {
        printer.NewPage();
        y = 100;
      }
      printer.Canvas().StretchDraw(400, y, 400 + width, y + height, picture);
      y += height;
    } else {
      // First pass: the line's height is that of its tallest non-blank character, and trailing
      // blanks are left out of the drawing. It must finish before anything is drawn, since the
      // page break depends on the height.
      int lastText = 0;  // one past the last non-blank character
      int h = 0;
      for (int p = 0; p < end; ++p) {
        if (d.At(p) == U' ' || d.At(p) == U'\t') continue;
        lastText = p + 1;
        canvas.SetFont(d.FontAt(p));
        std::string ch;
        AppendUtf8(ch, d.At(p));
        h = std::max(h, canvas.TextHeight(ch));
      }
      if (printer.PageHeight() < y + h) {
        printer.NewPage();
        y = 100;
      }
      // The canvas is asked for again because a new page may have begun since the line was
      // measured.
      ICanvas& page = printer.Canvas();
      int x = 200;
      for (int p = 0; p < lastText; ++p) {
        std::string ch;
        AppendUtf8(ch, d.At(p));
        TFont font = d.FontAt(p);
        page.SetFont(font);
        const int height = page.TextHeight(ch);
        page.TextOut(x, y + h - height, ch);
        // The step to the next character is measured with the upright font, although the character
        // itself was drawn in its own.
        font.Italic = false;
        page.SetFont(font);
        x += page.TextWidth(ch);
      }
      y += h;
    }
    d.DeleteLine(0);
  }
  printer.EndDoc();
}

// ---- Bar-code data -----------------------------------------------------------------------------

std::vector<std::string> Tprintdocument::BuildBarCodeData() {
  GridList.clear();
  // Tables: from a "{tablestart}" line to the next "{tableend}" line; an unclosed one is dropped.
  for (int i = 0; i < static_cast<int>(BarCodeFormat.size()); ++i) {
    if (LowerCase(BarCodeFormat[i]).find("{tablestart}") == std::string::npos) continue;
    BarCodeTable table;
    table.FirstLine = i;
    int j = i + 1;
    for (; j < static_cast<int>(BarCodeFormat.size()); ++j) {
      if (LowerCase(BarCodeFormat[j]).find("{tableend}") != std::string::npos) break;
      table.Lines.push_back(BarCodeFormat[j]);
    }
    // The lines of an unclosed table are in no GridList entry, so the last copying loop below
    // passes them on once, as ordinary lines.
    if (j >= static_cast<int>(BarCodeFormat.size())) break;
    table.LastLine = j;
    GridList.push_back(std::move(table));
    // The search resumes after the end marker, so a start marker inside a table counts as one of
    // its lines.
    i = j;
  }
  for (BarCodeTable& table : GridList) {
    table.RowCount = 0;
    if (table.Lines.empty()) continue;
    // The first placeholder of the table's first line decides the row count: if its field has rows
    // 1, 2 and 4, the table is repeated 4 times. With no such field the count stays 0 and the
    // table's lines vanish.
    const std::string name = LowerCase(FirstPlaceholder(table.Lines.front()));
    for (const auto& f : Fieldlist)
      if (LowerCase(f->Fieldname) == name) table.RowCount = std::max(table.RowCount, f->rowno);
  }
  std::vector<std::string> expanded;
  int next = 0;
  for (const BarCodeTable& table : GridList) {
    for (int i = next; i < table.FirstLine; ++i) expanded.push_back(BarCodeFormat[i]);
    for (int r = 0; r < table.RowCount; ++r)
      expanded.insert(expanded.end(), table.Lines.begin(), table.Lines.end());
    // Skipping to the line after the end marker keeps both marker lines out of the result.
    next = table.LastLine + 1;
  }
  for (int i = next; i < static_cast<int>(BarCodeFormat.size()); ++i) expanded.push_back(BarCodeFormat[i]);

  TGeneralFunctions* g = gf();
  // The k-th line whose first placeholder is a given name takes that field's row k, so three
  // copies of a table line get rows 1, 2 and 3. The count runs through the whole output and does
  // not restart at a new table.
  std::vector<std::pair<std::string, int>> seen;  // name, lines naming it so far
  for (std::string& line : expanded) {
    const std::size_t open = line.find('{');
    const std::size_t close = open == std::string::npos ? open : line.find('}', open);
    if (close == std::string::npos) {
      line = Cut1000(line);
      continue;
    }
    const std::string name = LowerCase(line.substr(open + 1, close - open - 1));
    int k = 1;
    bool found = false;
    for (auto& [n, count] : seen)
      if (n == name) {
        k = ++count;
        found = true;
      }
    if (!found) seen.emplace_back(name, 1);
    std::string v;
    if (const Tfieldrec* f = FirstOfRow(name, k)) {
      v = f->value;
      if (!f->Fieldtype.empty() && LowerChar(f->Fieldtype[0]) == 'n' && g) v = g->RemoveCommas(v);
    }
    // Only the first placeholder is filled in, and a missing record leaves it blank. The cut
    // applies to the text behind it, not to the value or the text before.
    line = line.substr(0, open) + Trim(v) + Cut1000(line.substr(close + 1));
  }
  GridList.clear();
  return expanded;
}

void Tprintdocument::SaveBarCodeFile() {
  if (TmpRichEdit) {
    const int at = TmpRichEdit->Find("{BarCode}");
    if (at != npos) {
      // The nine characters of "{BarCode}" give way to the spaced word that PrintToPrinter looks
      // for, in lower case, to place the picture.
      TmpRichEdit->Replace(at, at + 9, "B a r C o d e", TmpRichEdit->FontAt(at));
      HasBarCode = true;
    }
  }
  // Cleared first, so that each early return below reports that no file was written.
  BarCodeFileCreated = false;
  bool hasFormat = false;
  for (const std::string& line : BarCodeFormat)
    if (!line.empty()) hasFormat = true;
  if (!HasBarCode || !hasFormat) return;
  // The data is built even when there is no file name to save it under. This call stands outside
  // the try block, so its exceptions reach the caller.
  BarCodeData = BuildBarCodeData();
  if (BarCodeDataSaveFile.empty()) return;
  try {
    // The name being merged extends the caller's file name; it must not lead elsewhere.
    if (Fname.find_first_of("/\\") != std::string::npos || Fname.find("..") != std::string::npos)
      throw EPathError("The bar-code file name may not hold a folder: " + Fname);
    TGeneralFunctions* g = gf();
    const std::string codePage = g ? LocalAnsiCodePage(g->LocalProps) : std::string(kDefaultAnsiCodePage);
    std::string bytes;
    // Every line ends in CR LF, the last one included.
    for (const std::string& line : BarCodeData) bytes += Utf8ToAnsi(line, codePage) + "\r\n";
    WriteStringToFile(BarCodeDataSaveFile + Fname, bytes);
    BarCodeFileCreated = true;
  } catch (const std::exception& e) {
    // The exception goes no further; the caller learns of the failure from BarCodeFileCreated, and
    // the log gets it only when znpro is set.
    if (znpro) LogError("SaveBarCodeFile", e.what());
    BarCodeFileCreated = false;
  }
}

}  // namespace qrv
