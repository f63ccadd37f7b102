#include "iview/UConvSGridToHtml.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "database/uDBManager.h"
#include "evaluator/UParse.h"
#include "iview/uFennicQuery.h"
#include "iview/uHtmlEscape.h"
#include "iview/uiViewXML.h"
#include "mail/uMailView.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uXmlDoc.h"

namespace qrv {

namespace {

const std::string q = "\"";
const char* const kFailed = "Unable to create a html file";

std::vector<std::string> Items(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(',', from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

std::string Item(const std::vector<std::string>& items, size_t n) { return n <= items.size() ? items[n - 1] : ""; }

bool Blank(const std::string& s) { return Trim(s).empty(); }

bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

std::string Alignment(const std::string& setting) {
  const std::string a = LowerCase(setting);
  return a == "left" || a == "right" ? a : "center";
}

// A colour text of the spreadsheet layout: a name may come without its "cl".
bool LooksNumeric(const std::string& s) {
  return !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '$');
}

std::string Replace(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

}  // namespace

std::string TConvertStrGridToHTML::ColorToHexText(TColor value) {
  const auto rgb = static_cast<std::uint32_t>(ColorToRGB(value));
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  return buf;
}

void TConvertStrGridToHTML::Step(int n) {
  if (!pgbar) return;
  progress_ += n;
  pgbar->SetProgress(progress_);
}

void TConvertStrGridToHTML::Status(const std::string& text) {
  if (stbar) stbar->SetStatus(text);
}

TColData* TConvertStrGridToHTML::ColumnOf(int gridCol) const {
  if (!iview || gridCol < 1 || gridCol > static_cast<int>(iview->Cols.size())) return nullptr;
  return iview->Cols[gridCol - 1].get();
}

std::string TConvertStrGridToHTML::GridFontName() const { return StringGrid ? StringGrid->FontName : ""; }

void TConvertStrGridToHTML::SaveAsHtmlFile(const std::string& QName, const std::string& FileName) {
  try {
    if (!StringGrid) throw EIviewError("no grid to write");
    if (!iview) throw EIviewError("no report view engine");
    if (!ZnProvider || !ZnProvider->dbm || !ZnProvider->dbm->gf) throw EIviewError("no engine provider");
    QueryName = QName;
    if (QueryCaption.empty()) QueryCaption = QName;
    Datalist.clear();
    tColumns = tWidth = 0;
    for (int c = 1; c < StringGrid->ColCount(); ++c) {
      const int w = StringGrid->ColWidth(c);
      if (w < 0) continue;
      tWidth += w;
      ++tColumns;
    }
    progress_ = 0;
    if (pgbar) pgbar->SetProgressRange(0, StringGrid->RowCount());
    Step(3);
    ExportHeaders();
    ExportRows();
    std::string text;
    for (const std::string& line : Datalist) text += line + "\r\n";
    const std::u16string wide = Utf8ToUtf16(text);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + wide.size() * 2);
    for (char16_t u : wide) {
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
    // The mail names the file: never written through a link, into a FIFO or over an own file.
    const TFd out = OpenDataFileToWrite(FileName, TWriteMode::kTruncate, 0644);
    WriteAllToFd(out.get(), bytes, FileName);
    Datalist.clear();
  } catch (const std::exception& e) {
    // An error without a text is a failure too: the file is not complete.
    if (ZnProvider && ZnProvider->dbm && ZnProvider->dbm->gf && ZnProvider->dbm->gf->DoDebug)
      ZnProvider->dbm->gf->DoDebug->Msg(e.what());
    Datalist.clear();
    throw EIviewError(kFailed);
  }
}

void TConvertStrGridToHTML::ExportHeaders() {
  Step(1);
  Add("<html><head><style type=" + q + "text/css" + q + "> table " +
      "{border-collapse: collapse;border-spacing:0;}td {min-width: 2px;border-color: #000000;}" + " .highlight " +
      "td {border-right: 2px solid #FFFFFF;" + " " + "border-top: 0px solid #FFFFFF;border-bottom: 0px solid #FFFFFF;}" +
      " td + td {border-left:0;}</style><title>" + HtmlEscaped(QueryCaption) + "</title></head><body >");
  const std::string A = Alignment(HdrAlign);
  const std::string W = std::to_string(tWidth), N = std::to_string(tColumns);
  if (IsSendToXL) {
    Status("Exporting headers...");
    Add("<table align=" + q + "center" + q + " border=" + q + "1" + q + " cellpadding=\\" + q + "0\\" + q +
        " cellspacinxg=\\" + q + "0\\" + q + " width=\\" + q + "100%\\" + q + " height=" + q + "0" + q + "  style=\\" +
        q + "border-collapse: collapse;\\" + q + ">");
  }
  const std::string xl = LowerCase(XlExpWithCaption);
  if (!iview->QueryCaption.empty() && (xl == "true" || xl == "t")) {
    if (IsSendToXL)
      Add("<tr><td align=" + q + "center" + q + " width=" + q + W + q + " height=" + q + "24" + q + " colspan=" + q + N +
          q + " " + " style=" + q + "color:blue;font-family:Calibri;font-size:16px" + q + " " + " >" + "<b>" +
          HtmlEscaped(QueryCaption) + "</b>" + "</td></tr>");
    else
      Add("<center><h3 ><font color=" + q + "Blue" + q + "><u>" + HtmlEscaped(QueryCaption) + "</u></font></h3>");
  }
  if (IsSendToXL) {
    const std::string styles[] = {"color:blue;font-family:Calibri;font-size:16px",
                                  "color:orange;font-family:Calibri;font-size:13px",
                                  "color:orange;font-family:Calibri;font-size:12px"};
    const std::string* heads[] = {&Heading1, &Heading2, &Heading3};
    for (int i = 0; i < 3; ++i) {
      if (Blank(*heads[i])) continue;
      Add("<tr><td align=" + q + A + q + " width=" + q + W + q + " height=" + q + "24" + q + " colspan=" + q + N + q +
          " " + " style=" + q + styles[i] + q + " " + " >" + "<b>" + HtmlEscaped(*heads[i]) + "</b>" + "</td></tr>");
    }
  } else {
    const std::string open = "<tr><td align=" + q + A + q + " width=" + q + W + q + " height=" + q + "24" + q +
                             " colspan=" + q + N + q;
    Add("<table align=" + q + "center" + q + " border=" + q + "0" + q + " width=" + q + W + q + " height=" + q + "0" +
        q + " >");
    Add(open + "><h4><font color=" + q + "Orange" + q + ">" + HtmlEscaped(Heading1) + "</font></h4></td></tr>");
    if (!Blank(Heading2)) Add(open + "><h5><font color=" + q + "Blue" + q + ">" + HtmlEscaped(Heading2) + "</font></h5></td></tr>");
    if (!Blank(Heading3)) Add(open + "><h6><font color=" + q + "Orange" + q + ">" + HtmlEscaped(Heading3) + "</font></h6></td></tr>");
    Add("</table>");
  }
  Step(2);
}

void TConvertStrGridToHTML::ExportRows() {
  for (size_t i = 0; i < iview->Cols.size(); ++i) {
    const std::string a = i < iview->AlignmentList.size() ? iview->AlignmentList[i] : "";
    ColumnsDatatype += a.empty() ? ' ' : a[0];
  }
  Step(5);
  if (!IsSendToXL)
    Add(" <table align=" + q + "center" + q + " border=" + q + std::to_string(BorderSize) + q + " width=" + q +
        std::to_string(tWidth) + q + " height=" + q + "0" + q + ">");
  int first = 0;
  if (pivot >= 0) {
    ExportPivotHeader();
    first = 1;
  }
  bool alternate = true;
  for (int row = first; row < StringGrid->RowCount(); ++row) ExportRow(row, alternate);
  if (!IsSendToXL) Add(" </table>");
  ExportFooters();
  Step(2);
  if (IsSendToXL) Add(" </table>");
  Add("</body>");
  Add("</html>");
  Step(2);
}

void TConvertStrGridToHTML::ExportRow(int row, bool& alternate) {
  const TStringGrid& g = *StringGrid;
  const bool heading = row < g.FixedRows;
  const bool groupRow = row == 0 && iview->bGroupHeader;
  Step(2);
  if (IsSendToXL) {
    Status("Exporting row " + std::to_string(row + 1) + " of " + std::to_string(g.RowCount()) +
           ". (Rowcount includes header row and total rows.)");
    Add("<tr>");
  } else if (heading) {
    Add(groupRow ? "<tr bgcolor=#55519A>" : "<tr bgcolor=#55519A class=" + q + "highlight" + q + ">");
    alternate = true;
  } else {
    Add(std::string("<tr bgcolor=") + (alternate ? "#D9E3FC" : "#F1F1FF") + ">");
    alternate = !alternate;
  }
  const std::string code = UpperCase(g.Cells(g.ColCount() - 1, row));
  const std::string H = std::to_string(g.RowHeight(row));
  int groupCount = 0, groupNo = 0;
  std::string groupCaption, K, O, C, S;
  auto groupCell = [&](const std::string& tail) {
    Add("<td colspan = " + std::to_string(groupCount) + tail + " align=center><font color=" + q + HtmlAttr(K) + q + " face=" + q +
        HtmlAttr(GridFontName()) + q + " style = " + q + "font-size:" + S + "px" + q + ">" + O + HtmlEscaped(groupCaption) +
        C + "</font></td>");
    groupCount = groupNo = 0;
    groupCaption.clear();
  };
  for (int c = 1; c < g.ColCount(); ++c) {
    Step(2);
    if (g.ColWidth(c) == -1) continue;
    coldata = ColumnOf(c);
    K.clear();
    O.clear();
    C.clear();
    std::string F = IsSendToXL ? "" : GridFontName();
    int size = IsSendToXL ? 0 : 11;
    const char letter = c - 1 < static_cast<int>(ColumnsDatatype.size()) ? ColumnsDatatype[c - 1] : ' ';
    std::string align = std::toupper(static_cast<unsigned char>(letter)) == 'R'   ? " align=right"
                        : std::toupper(static_cast<unsigned char>(letter)) == 'C' ? " align=center"
                                                                                  : " align=left";
    if (heading) align = " align=center";
    const std::string cell = g.Cells(c, row);
    bool bold = false;
    if (!heading && (!IsSendToXL || (coldata && coldata->cellFont))) {
      const std::string fs = Getcellfontstr(c, row);
      if (!Blank(fs)) {
        const std::vector<std::string> it = Items(fs);
        K = Item(it, 1);
        if (!Item(it, 2).empty()) {
          bold = true;
          O = "<b>";
          C = "</b>";
        }
        const int n = std::atoi(Item(it, 3).c_str());
        size = n < 9 ? 11 : n + 3;
      }
    }
    if (IsSendToXL && coldata) {
      if (F.empty()) F = coldata->fontname;
      if (K.empty()) K = coldata->fontcolor;
      if (size < 1) size = coldata->fontsize < 9 ? 11 : coldata->fontsize + 3;
      if (!bold && coldata->fontbold) {
        O += "<b>";
        C = "</b>" + C;
      }
      if (coldata->fontunderline) {
        O += "<u>";
        C = "</u>" + C;
      }
      if (coldata->fontitalic) {
        O += "<i>";
        C = "</i>" + C;
      }
      if (coldata->fontstrike) {
        O += "<strike>";
        C = "</strike>" + C;
      }
    }
    if (heading) {
      if (IsSendToXL) {
        F = "Calibri";
        K = "clBlack";
        size = 12;
      } else {
        K = "#FFFFFF";
      }
      O = "<b>";
      C = "</b>";
    }
    if (Has(code, "[U]") || Has(code, "[GT]") || Has(code, "[ST]")) {
      if (Has(code, "[GT]")) {
        O = "<b>";
        C = "</b>";
        K = IsSendToXL ? "Clgreen" : "green";
      } else {
        O = "<b><u>";
        C = "</u></b>";
        K = IsSendToXL ? "Clmaroon" : "maroon";
      }
    }
    if (IsSendToXL && !Blank(K)) {
      std::string name = Trim(K);
      if (!LooksNumeric(name) && LowerCase(name).rfind("cl", 0) != 0) name = "cl" + name;
      K = ColorToHexText(StringToColor(name));
    }
    // Escaped first, so that the blanks made "&nbsp;" stay the writer's own references.
    std::string text = cell;
    if (text.empty()) {
      text = "&nbsp;";
    } else {
      text = HtmlEscaped(text);
      if (!IsSendToXL) text = Replace(text, " ", "&nbsp;");
    }
    S = std::to_string(size);
    const std::string W = std::to_string(g.ColWidth(c));
    const std::string fontPart = "><font color=" + q + HtmlAttr(K) + q + " face=" + q + HtmlAttr(F) + q + " style = " + q + "font-size:" + S +
                                 "px" + q + ">" + O + text + C + "</font></td>";
    if (!heading) {
      Add(" <td " + GetMsoNumberFormat(cell) + " width=" + q + W + q + " height=" + q + H + q + " " + align +
          " nowrap " + fontPart);
    } else if (!groupRow) {
      Add(" <td width=" + q + W + q + " height=" + q + H + q + " " + align + " nowrap " + fontPart);
    } else if (coldata && coldata->groupno > 0) {
      if (groupCount > 0 && groupNo != coldata->groupno) {
        groupCell("");
        groupCount = 1;
      } else {
        ++groupCount;
      }
      groupNo = coldata->groupno;
      groupCaption = iview->GroupCaption(*coldata);
    } else {
      if (groupCount > 0) groupCell("");
      Add(" <td width=" + q + W + q + " height=" + q + H + q + " " + align + " nowrap " + fontPart);
    }
  }
  if (groupCount > 0)
    groupCell(q + " width=" + q + std::to_string(g.ColWidth(g.ColCount())) + q + " height=" + q + H + q);
  Add(" </tr>");
}

void TConvertStrGridToHTML::ExportFooters() {
  const std::string A = Alignment(FtrAlign);
  const std::string W = std::to_string(tWidth), N = std::to_string(tColumns);
  const std::string open = "<tr><td align=" + q + A + q + " width=" + q + W + q + " height=" + q + "24" + q +
                           " colspan=" + q + N + q;
  const std::string openLeft = "<tr><td align=" + q + "left" + q + " width=" + q + W + q + " height=" + q + "24" + q +
                               " colspan=" + q + N + q;
  if (IsSendToXL) {
    Status("Exporting footers...");
    const std::string blue = " style=" + q + "color:blue;font-family:Calibri;font-size:13px" + q + " ";
    if (!Blank(Footer1))
      Add(open + " " + " style=" + q + "color:orange;font-family:Calibri;font-size:16px" + q + " " + "><b>" + HtmlEscaped(Footer1) +
          "</b></td></tr>");
    if (!Blank(Footer2)) Add(open + " " + blue + ">" + "<b>" + HtmlEscaped(Footer2) + "</b>" + "</td></tr>");
    if (showdetails) Add(openLeft + " " + blue + ">" + HtmlEscaped(Details) + "</td></tr>");
  } else {
    Add("<table align=" + q + "center" + q + " border=" + q + "0" + q + " width=" + q + W + q + " height=" + q + "0" +
        q + " >");
    if (!Blank(Footer1)) Add(open + "><h4><font color=" + q + "Orange" + q + ">" + HtmlEscaped(Footer1) + "</font></h4></td></tr>");
    if (!Blank(Footer2)) Add(open + "><h5><font color=" + q + "Blue" + q + ">" + HtmlEscaped(Footer2) + "</font></h5></td></tr>");
    if (showdetails)
      Add(openLeft + "><h5 align = " + q + "Left" + q + "><font color=" + q + "Blue" + q + ">" + HtmlEscaped(Details) +
          "</font></h5></td></tr>");
    Add("</table>");
  }
}

std::string TConvertStrGridToHTML::GetMsoNumberFormat(const std::string& text) const {
  if (!IsSendToXL || Blank(text) || !coldata) return "";
  const TGeneralFunctions& g = *ZnProvider->dbm->gf;
  const std::string DS(1, g.LocDecimalSeparator), TS(1, g.LocThousandSeparator);
  const std::string type = LowerCase(coldata->datatype);
  std::string format;
  if (!type.empty() && type[0] == 'd') {
    format = "Short Date";
  } else if (!type.empty() && type[0] == 'n') {
    const std::string Z = coldata->decimals > 0 ? "\\#0\\" + DS + std::string(coldata->decimals, '0') : "";
    const bool parens = g.RemoveSeparator(text).rfind('(', 0) == 0;
    const std::string base = coldata->applycomma ? "\\#\\" + TS + "\\###" + Z : "\\#" + Z;
    format = parens ? base + ";(" + base + ")" : base;
  } else {
    format = "\\@";
  }
  return " style = " + q + "mso-number-format:" + format + q + " ";
}

std::string TConvertStrGridToHTML::Getcellfontstr(int cl, int rw) {
  std::string K, B;
  int S = 0;
  TColData* col = ColumnOf(cl);
  if (StringGrid && col && rw >= 0 && rw < StringGrid->RowCount()) {
    std::string R = LowerCase(StringGrid->Cells(StringGrid->ColCount() - 1, rw));
    K = col->fontcolor;
    S = col->fontsize;
    coldata = col;
    if (rw < StringGrid->FixedRows) {
      K.clear();
    } else {
      if (Has(R, "[v]")) {
        const std::string code = R;
        R = col->cellFont ? EvalCellFont(cl, rw) : col->font;
        if (R.empty()) R = code;
        K = col->fontcolor;
      } else {
        K.clear();
      }
      S = col->fontsize;
      if (col->fontbold) B = "T";
      if (Has(R, "[l]")) K = "black";
      else if (Has(R, "[bt]") || Has(R, "[cb]")) K = "maroon";
      else if (Has(R, "[st]"))
        K = TGeneralFunctions::ColorToHtml(static_cast<std::uint32_t>(StringToColor(TGeneralFunctions::SubTotalColour(R))));
      else if (Has(R, "[gt]")) K = "Green";
    }
  }
  if (LowerCase(K).rfind("cl", 0) == 0) K.erase(0, 2);
  return K + "," + B + "," + std::to_string(S);
}

std::string TConvertStrGridToHTML::EvalCellFont(int col, int row) {
  std::string result;
  TColData* c = ColumnOf(col);
  if (!c || StringGrid->Cells(col, row).empty()) return result;
  // The row's values come from the grid being written: a mail hands over a converted copy
  // whose rows are not the engine's own grid rows.
  iview->RegisterRow(row, StringGrid.get());
  TFennicEVAL& p = *iview->parser;
  for (XmlNode n = FirstElement(c->cellFont); n; n = NextElement(n)) {
    p.Evaluate(NodeText(n));
    if (IsTrueResult(p.Value)) {
      const std::vector<std::string> style = Items(Attr(n, "textstyle"));
      c->fontname = Item(style, 1);
      c->fontbold = LowerCase(Item(style, 2)) == "t";
      c->fontitalic = LowerCase(Item(style, 3)) == "t";
      c->fontunderline = LowerCase(Item(style, 4)) == "t";
      c->fontcolor = Item(style, 5);
      return "~";
    }
    if (c->font.empty()) {
      c->fontname.clear();
      c->fontcolor.clear();
      c->fontbold = c->fontitalic = c->fontunderline = c->fontstrike = false;
      c->fontsize = 8;
    } else {
      iview->ParseFont(*c, c->font);
      result = "~";
    }
  }
  return result;
}

void TConvertStrGridToHTML::ExportPivotHeader() {
  const TStringGrid& g = *StringGrid;
  const std::string H = std::to_string(g.RowHeight(0));
  const std::string font = "><font color=" + q + "#FFFFFF" + q + " face=" + q + HtmlAttr(GridFontName()) + q + " size = " + "1" + ">";
  Add("<tr bgcolor=#55519A>");
  std::string P;
  int N = 0;
  auto groupCell = [&] {
    Add(" <td colspan=" + q + std::to_string(N) + q + " height=" + q + H + q + " " + " align=center" + font + "<b>" +
        (P.empty() ? "&nbsp;" : HtmlEscaped(P)) + "</b>" + "</font></td>");
  };
  for (size_t i = 0; i < cols.size(); ++i) {
    const TColData& c = *cols[i];
    if (c.hidden) continue;
    if (!c.groupheading.empty()) {
      if (!P.empty() && P != c.groupheading) {
        groupCell();
        N = 1;
      } else {
        ++N;
      }
      P = c.groupheading;
      continue;
    }
    if (!P.empty()) {
      groupCell();
      P.clear();
      N = 0;
    }
    const int gc = static_cast<int>(i) + 1;
    const char letter = i < ColumnsDatatype.size() ? ColumnsDatatype[i] : ' ';
    const std::string align = std::toupper(static_cast<unsigned char>(letter)) == 'R'   ? " align=right"
                              : std::toupper(static_cast<unsigned char>(letter)) == 'C' ? " align=center"
                                                                                        : " align=left";
    const std::string head = g.Cells(gc, 0);
    Add(" <td width=" + q + std::to_string(c.width) + q + " height=" + q + H + q + " " + align + font + "<b>" +
        (head.empty() ? "&nbsp;" : HtmlEscaped(head)) + "</b>" + "</font></td>");
  }
  if (!P.empty()) groupCell();
  Add(" </tr>");
}

void RegisterGridToHtmlWriter() {
  RegisterGridToHtml([](const TGridHtmlJob& job) {
    auto* view = dynamic_cast<TFennicQueryMailView*>(job.iview);
    TConvertStrGridToHTML w;
    w.Heading1 = job.Heading1;
    w.Heading2 = job.Heading2;
    w.Heading3 = job.Heading3;
    w.ZnProvider = job.ZnProvider;
    w.BorderSize = job.BorderSize;
    w.QueryCaption = job.QueryCaption;
    w.pivot = job.pivot;
    w.ColumnsDatatype = job.ColumnsDatatype;
    if (job.Grid) w.StringGrid = std::make_unique<TStringGrid>(*job.Grid);
    if (view) {
      w.iview = &view->Engine();
      for (const auto& c : w.iview->Cols) w.cols.push_back(c.get());
    }
    w.SaveAsHtmlFile(job.QName, job.FileName);
  });
}

}  // namespace qrv
