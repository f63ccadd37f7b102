/*
 * Turns an XML page layout and its data into a PDF. CreatePDF sizes five bands on a hidden
 * template page, then each group of controls is placed, filled with values and drawn onto new
 * pages that copy those bands; the pages are printed once they have all been built. Placement
 * walks a group and its working copy node4 in step, and the copy, with its grid continuations and
 * values, is what gets drawn. A page change travels from placement to drawing as a top that is
 * smaller than the one before. Drawing goes to active_pnl, which adding a page changes, so the
 * page has to be made active again before its body is drawn.
 */
#include "print/uPDFPrint.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UParse.h"
#include "platform/uErrors.h"
#include "platform/uFileLimits.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "print/uPDFPrintUtil.h"
#include "store/uStoreData.h"

namespace qrv {

using namespace pdfprint;

namespace {

const char* const kTraceIndent = "          ";

// Throws when the band is absent, so a layout without one of the bands stops CreatePDF before a
// height is read from an empty node.
XmlNode RequiredBand(XmlNode parent, const char* name) {
  XmlNode n = ChildNode(parent, name);
  if (!n) throw EConvertError(std::string("The page layout has no ") + name + " element");
  return n;
}

// Takes true or false in either case, or a whole number where anything but 0 is true, so "-1" is
// true. Other text throws, which is why DrawText tests for an empty attribute first.
bool StrToBool(const std::string& s) {
  if (IEquals(s, "true")) return true;
  if (IEquals(s, "false")) return false;
  int v = 0;
  if (TryStrToInt(s, v)) return v != 0;
  throw EConvertError("'" + s + "' is not a valid boolean value");
}





// The cast relies on the enumeration's values 0 to 5; a number outside that range gives a solid
// line.
TPenStyle PenStyle(int n) {
  return n >= 0 && n <= 5 ? static_cast<TPenStyle>(n) : TPenStyle::psSolid;
}

// The first of a grid's `rows` rows (1 ..) whose bottom, at `top` + i x `step`, lies past
// `limit`; 0 when none does. Worked out, not walked: a layout may claim billions of rows.
int FirstRowPast(int top, int step, int rows, int limit) {
  if (rows < 1) return 0;
  const std::int64_t room = std::int64_t{limit} - top;
  // With a step of zero or less, row 1 has the lowest bottom on the page, so it alone decides.
  if (step <= 0) return std::int64_t{step} > room ? 1 : 0;  // the rows' bottoms never go lower
  // A bottom exactly on the limit still fits. With top 10, step 21 and limit 100 the room is 90,
  // 90 / 21 is 4 and the answer is row 5: row 4 ends at 94, row 5 at 115. The 64-bit values keep
  // the subtraction from overflowing.
  const std::int64_t first = room < 0 ? 1 : room / step + 1;
  return first <= rows ? static_cast<int>(first) : 0;
}

bool IsGridOrMemo(XmlNode n) {
  const std::string t = LowerCase(Attr(n, "type"));
  return t == "grid" || t == "memo";
}

}  // namespace

// ---- Life cycle ------------------------------------------------------------------------------

TPDFPrint::TPDFPrint(TDBManager* pdbm) : dbm(pdbm) {
  // gf() follows dbm without a test, so a null manager is refused here.
  if (!dbm) throw std::invalid_argument("TPDFPrint needs a database manager");
  AOwner = std::make_unique<TPRComponent>();
  // PRPage1 and its panels are owned by the component tree under AOwner; the members are plain
  // pointers into it. The page is a pattern that AddPDFPage copies band by band and is not printed
  // itself.
  PRPage1 = &AOwner->Make<TPRPage>("PRPage1", PageDefaults.Width, PageDefaults.Height);
  PRPage1->SetParent(AOwner.get());
  PRPage1->Visible = false;
  PReport1 = std::make_unique<TPReport>();
  TPRLayoutPanel** panels[] = {&PRLayoutPanel1, &PRLayoutPanel2, &PRLayoutPanel3, &PRLayoutPanel4,
                               &PRLayoutPanel5};
  for (int i = 0; i < 5; ++i) {
    TPRLayoutPanel& p = PRPage1->Make<TPRLayoutPanel>("PRLayoutPanel" + std::to_string(i + 1));
    p.SetParent(PRPage1);
    p.Width = PRPage1->Width;
    *panels[i] = &p;
  }
}

// Covers a print that threw before CreatePDF reached its own removal of the work files.
TPDFPrint::~TPDFPrint() { RemoveImageWorkFiles(); }

TGeneralFunctions& TPDFPrint::gf() const { return *dbm->gf; }
void TPDFPrint::Msg(const std::string& s) const { gf().DoDebug->Msg(s); }

// Leaves out the template page, so CreatePDF prints just the pages made by AddPDFPage.
std::vector<TPRPage*> TPDFPrint::Pages() const {
  std::vector<TPRPage*> pages;
  const auto& forms = AOwner->Controls();
  for (auto it = forms.begin(); it != forms.end(); ++it)
    if (auto* page = dynamic_cast<TPRPage*>(*it); it != forms.begin() && page && page->Name() != "PRPage1")
      pages.push_back(page);
  return pages;
}

// Throws instead of returning null, also when the name belongs to a component that is not a page,
// so callers use the result untested.
TPRPage* TPDFPrint::FindPage(const std::string& name) const {
  auto* page = dynamic_cast<TPRPage*>(AOwner->FindComponent(name));
  if (!page) throw EPRComponentError("The page " + name + " does not exist");
  return page;
}

// Control 2 is the third band, the page's body. AddPDFPage leaves active_pnl on the last band it
// filled, so this call has to follow it before body controls are drawn.
void TPDFPrint::SetActivePage(TPRPage* page) {
  active_page = page;
  active_pnl = page->ControlCount() > 2 ? dynamic_cast<TPRLayoutPanel*>(page->Control(2)) : nullptr;
  if (!active_pnl) throw EPRComponentError("The page " + page->Name() + " has no body panel");
}

// ---- Document build --------------------------------------------------------------------------

void TPDFPrint::CreatePDF() {
  Msg(">>Creating PDF Document ");
  if (!PDFXML) throw EPRComponentError("No page layout was given");
  enode = PDFXML->Root();
  // Runs before any size is read or control placed, so the steps below see the expanded layout.
  if (!pglist->empty()) ExpandRecordLayout();

  const std::string height = Attr(enode, "height");
  if (!height.empty()) PRPage1->Height = StrToInt(height);
  std::string ptype = LowerCase(Attr(enode, "ptype"));
  if (ptype.empty()) ptype = "a4";
  std::string porient = LowerCase(Attr(enode, "porient"));
  if (porient.empty()) porient = "portrait";
  ShowRFFirst = HasAttr(enode, "pshowrffirst") && StrToBool(Attr(enode, "pshowrffirst"));
  if (HasAttr(enode, "customheight")) CustomPageHeight = IntAttr(enode, "customheight");
  if (HasAttr(enode, "customwidth")) CustomPageWidth = IntAttr(enode, "customwidth");
  // An unknown ptype keeps this default size. Landscape swaps width and height except for a custom
  // size, which is used as given.
  TPRPageDefaults size{596, 842};
  if (ptype == "a3") size = {842, 1191};
  else if (ptype == "letter") size = {593, 699};
  else if (ptype == "legal") size = {612, 1008};
  else if (ptype == "custom") size = {CustomPageWidth, CustomPageHeight};
  if (porient == "landscape" && ptype != "custom") std::swap(size.Width, size.Height);
  PageDefaults = size;

  XmlNode page = RequiredBand(enode, "page");
  const int rh = IntAttr(RequiredBand(enode, "reportheader"), "height");
  const int rf = IntAttr(RequiredBand(enode, "reportfooter"), "height");
  const int body = IntAttr(RequiredBand(page, "controls"), "height");
  const int ph = IntAttr(RequiredBand(page, "pageheader"), "height");
  const int pf = IntAttr(RequiredBand(page, "pagefooter"), "height");
  // The fourth band is the page footer and the fifth the report footer, unless ShowRFFirst
  // exchanges them. AddPDFPage and RemoveRepeatedBands make the same choice by index, so the three
  // places have to change together.
  const int heights[] = {rh, ph, body, ShowRFFirst ? rf : pf, ShowRFFirst ? pf : rf};
  TPRLayoutPanel* panels[] = {PRLayoutPanel1, PRLayoutPanel2, PRLayoutPanel3, PRLayoutPanel4, PRLayoutPanel5};
  for (int i = 0; i < 5; ++i) {
    // Stacks the bands with one unit between them: with the first at top 0 and heights 50 and 30,
    // the second starts at 51 and the third at 82.
    if (i > 0) panels[i]->Top = panels[i - 1]->Top + panels[i - 1]->Height + 1;
    panels[i]->Height = heights[i];
    panels[i]->Width = PageDefaults.Width;  // the bands span the pages made from now on
  }

  PReport1->Limits = LocalFileLimits(gf().LocalProps);
  // The order matters: PlaceControls reads the data's values as it draws, and RemoveRepeatedBands
  // needs the final page count to know which page is the last.
  ExecuteDataSource();
  PlaceControls();
  RemoveRepeatedBands();

  PReport1->FileName = PDFFileName;
  PReport1->Places = PDFPlaces;
  PReport1->BeginDoc();
  for (TPRPage* p : Pages()) PReport1->Print(*p);
  PReport1->EndDoc();
  RemoveImageWorkFiles();
  Msg(">>PDF Created Successfully");
}

// Draws the controls of node4 in order on one or more new pages. A top smaller than the one before
// means the control belongs on a further page. A control with paralelto goes on the page of the
// control it names and is skipped if no earlier control has that name.
void TPDFPrint::BuildGroupPages() {
  if (!node4) return;
  AddPDFPage();
  SetActivePage(FindPage("Page_" + std::to_string(pgcount)));
  Msg("     Printing Page " + std::to_string(pgcount));
  // The page the last side-by-side control was drawn on, or "0" when there has been none in this
  // group.
  std::string mark = "0";
  int lastTop = 0;
  const std::vector<XmlNode> controls = Elements(node4);
  // the first control of each name (lower case) among those before the one at hand
  std::unordered_map<std::string, XmlNode> firstNamed;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    XmlNode c = controls[i];
    // Entered one step late, so a control cannot be found as its own neighbour. emplace keeps the
    // first of several controls with one name.
    if (i > 0) firstNamed.emplace(LowerCase(Attr(controls[i - 1], "name")), controls[i - 1]);
    if (HasAttr(c, "paralelto")) {
      const auto it = firstNamed.find(LowerCase(Attr(c, "paralelto")));
      if (it == firstNamed.end()) continue;
      mark = Attr(it->second, "pageno");
      SetActivePage(FindPage("Page_" + mark));
      lastTop = IntAttr(c, "top");
      SetAttr(c, "pageno", mark);  // a control beside this one finds its page too
      DrawControl(active_pnl, c);
      continue;
    }
    const int top = IntAttr(c, "top");
    const bool grid = IEquals(Attr(c, "type"), "grid");
    // For a grid an equal top also means a further page: two continuations in a row both have top
    // 1 and must not be drawn over each other.
    if (i > 0 && (top < lastTop || (grid && top <= lastTop))) {
      // A further page may exist already. Grid A is on page 1 and its continuation on page 2; B,
      // beside A, is drawn on page 1 and sets mark to 1. B's continuation then finds pgcount 2
      // above mark and goes to page 2 instead of adding page 3.
      if (mark == "0" || pgcount <= StrToInt(mark)) {
        AddPDFPage();
      } else {
        mark = std::to_string(pgcount);
      }
      SetActivePage(FindPage("Page_" + std::to_string(pgcount)));
    }
    lastTop = top;
    SetInt(c, "pageno", pgcount);
    DrawControl(active_pnl, c);
  }
}

// AddPDFPage fills both report bands on each page because the last page is not known yet. Here the
// report header stays on page 1 and the report footer on the last page: of three pages, 2 and 3
// lose the header, 1 and 2 the footer. The panels are found by the names AddPDFPage gave them.
void TPDFPrint::RemoveRepeatedBands() {
  if (pgcount <= 1) return;
  auto freePanel = [&](int page, int index) {
    if (TPRComponent* p = AOwner->FindComponent("Page_" + std::to_string(page) + "_pnl_" + std::to_string(index)))
      AOwner->Free(p);
  };
  for (int i = 2; i <= pgcount; ++i) freePanel(i, 0);
  for (int i = 1; i < pgcount; ++i) freePanel(i, ShowRFFirst ? 3 : 4);
}

// ---- Bands -----------------------------------------------------------------------------------

void TPDFPrint::AddPDFPage() {
  // Raised before the bands are filled, so that pageno in a header or footer gives the number of
  // this page.
  ++pgcount;
  TPRPage& page = AOwner->Make<TPRPage>("Page_" + std::to_string(pgcount), PageDefaults.Width, PageDefaults.Height);
  page.Top = pgtop;
  pgtop = page.Top + page.Height + 1;
  page.Visible = true;
  page.SetParent(AOwner.get());
  for (int i = 0; i < PRPage1->ControlCount(); ++i) {
    const TPRComponent* t = PRPage1->Control(i);
    // The index in the name is the band's position on the template page; RemoveRepeatedBands looks
    // panels up by it.
    TPRLayoutPanel& p = AOwner->Make<TPRLayoutPanel>(page.Name() + "_pnl_" + std::to_string(i));
    p.Left = t->Left;
    p.Height = t->Height;
    p.Top = t->Top;
    p.Width = t->Width;
    p.Visible = true;
    p.SetParent(&page);
  }
  for (int i = 0; i < page.ControlCount(); ++i) {
    // FillBand draws into active_pnl, so it is set to each band in turn. Band 2, the body, stays
    // empty here and is filled by BuildGroupPages.
    active_pnl = dynamic_cast<TPRLayoutPanel*>(page.Control(i));
    if (i == 0) CreateReportHeader();
    if (i == 1) CreatePageHeader();
    if (i == 3) ShowRFFirst ? CreateReportFooter() : CreatePageFooter();
    if (i == 4) ShowRFFirst ? CreatePageFooter() : CreateReportFooter();
  }
}

void TPDFPrint::CreateReportHeader() {
  XmlNode band = ChildNode(enode, "reportheader");
  if (!band) return;
  node1 = SortControlsByTop(band);
  FillBand(node1, "\\uPDFPrint\\CreateReportHeader - ");
}

void TPDFPrint::CreatePageHeader() {
  Msg("     Creating Page Header for Page " + std::to_string(pgcount));
  node1 = ChildNode(enode, "page");
  XmlNode band = ChildNode(node1, "pageheader");
  if (!band) return;
  node2 = SortControlsByTop(band);
  FillBand(node2, "\\uPDFPrint\\CreatePageHeader - ");
}

void TPDFPrint::CreateReportFooter() {
  XmlNode band = ChildNode(enode, "reportfooter");
  if (!band) return;
  node1 = SortControlsByTop(band);
  FillBand(node1, "\\uPDFPrint\\CreateReportFooter - ");
}

void TPDFPrint::CreatePageFooter() {
  node1 = ChildNode(enode, "page");
  XmlNode band = ChildNode(node1, "pagefooter");
  if (!band) return;
  node2 = SortControlsByTop(band);
  Msg("     Creating Page Footer for Page " + std::to_string(pgcount));
  FillBand(node2, "\\uPDFPrint\\CreatePageFooter - ");
}

// Fills and draws one band's controls. The values are written into the layout's own nodes, and the
// same nodes serve again on the next page. Grids are not drawn in bands.
void TPDFPrint::FillBand(XmlNode band, const char* tag) {
  for (XmlNode c : Elements(band)) {
    const std::string type = Attr(c, "type");
    if (type == "grid") continue;
    if (type != "image" && type != "box") {
      // cc keeps the text as the layout gave it, saved on the first page and put back on later
      // ones. "Page {pageno}" becomes "Page 1" in constant; without the copy, page 2 would find no
      // marker left and print "Page 1" again.
      if (HasAttr(c, "cc")) SetAttr(c, "constant", Attr(c, "cc"));
      else SetAttr(c, "cc", Attr(c, "constant"));
      const std::string field = Attr(c, "field");
      if (!field.empty()) {
        std::string value = GetControlFieldValue(field);
        if (Attr(c, "applycomma") == "true") {
          try {
            value = gf().InsertCommas(value);
          } catch (const std::exception& e) {
            // A value that cannot take commas is logged and printed as it is, so one bad value
            // does not stop the band.
            gf().DoDebug->Log(gf().Qrv_logstr + tag + e.what());
          }
        }
        // An empty value leaves the layout's constant as the text to print.
        if (!value.empty()) SetAttr(c, "constant", value);
      }
      std::string text = Attr(c, "constant");
      ReplaceBraceFields(text);
      SetAttr(c, "constant", text);
    }
    DrawControl(active_pnl, c);
  }
}

// ---- Values ----------------------------------------------------------------------------------

std::string TPDFPrint::GetControlFieldValue(const std::string& name) {
  // The page names are answered before the data is asked, so a data field called pageno or pages
  // is not reached. The stored record comes next, and the query result is used when the record
  // gives nothing.
  if (IEquals(name, "pageno")) return std::to_string(pgcount);
  if (IEquals(name, "pages")) return std::to_string(tot_page);
  std::string value = storedata ? storedata->GetFieldValue(name, 1) : std::string();
  if (value.empty()) value = GetSQLValue(name);
  return value;
}

std::string TPDFPrint::GetSourceFieldValue(const std::string& name, const std::string& key) {
  if (IEquals(name, "pageno")) return std::to_string(pgcount);
  if (IEquals(name, "pages")) return std::to_string(tot_page);
  return GetSQLSourceValue(name, key);
}

std::string TPDFPrint::GetSQLValue(const std::string& name) {
  std::string value;
  try {
    // An error here is traced and yields an empty value. GetSQLSourceValue below has no such
    // catch, so its errors end the print.
    FromSQLResultSet.FirstValue(name, value);
  } catch (const std::exception& e) {
    Msg(std::string("Executing GetSQLValue - Error : ") + e.what());
  }
  return value;
}

std::string TPDFPrint::GetSQLSourceValue(const std::string& name, const std::string& key) {
  std::string value;
  FromSQLResultSet.ValueWithKey(name, key, value);
  return value;
}

// Summed in line order, as the lines stand; a value that is no number fails each time asked.
std::string TPDFPrint::GetColumnTotal(const std::string& name, const std::string& source) {
  if (const std::string* known = FromSQLResultSet.KnownTotal(source, name)) return *known;
  const FormatSettings& fs = gf().ShortDateFormat;
  double sum = 0;
  for (std::string_view value : FromSQLResultSet.ColumnValues(source, name))
    if (!value.empty()) sum += StrToFloat(std::string(value), fs);
  // A sum of zero becomes an empty text, so values 5 and -5 print no total and the control keeps
  // its constant. The empty result is kept as well and is not worked out again.
  std::string total = sum == 0 ? std::string() : FloatToStr(sum, fs);
  FromSQLResultSet.KeepTotal(source, name, total);
  return total;
}

// One pass over the text: each "{name}" (or "{#name}", a column total) becomes its value; a
// value is never scanned again, so a value holding braces stays as it is.
void TPDFPrint::ReplaceBraceFields(std::string& text) {
  const std::string source = text + " ";
  std::string result;
  std::size_t done = 0, pos = 0;
  while ((pos = source.find('{', pos)) != std::string::npos) {
    const std::size_t close = source.find('}', pos);
    // An opening brace without a closing one ends the scan, and the text from there on stays as it
    // stands.
    if (close == std::string::npos) break;
    const std::string content = source.substr(pos + 1, close - pos - 1);
    const std::string value = !content.empty() && content[0] == '#' ? GetColumnTotal(content.substr(1), "")
                                                                   : GetControlFieldValue(Trim(content));
    // Tested before the append, so a long value is refused before the result grows by it. The sum
    // counts the text built so far, the plain text since the last marker and the new value.
    if (result.size() + (pos - done) + value.size() > TGeneralFunctions::kMaxBuiltText)
      throw EEvalLimit("built text", TGeneralFunctions::kMaxBuiltText,
                       "a text with its fields filled is at most " +
                           std::to_string(TGeneralFunctions::kMaxBuiltText) + " bytes");
    result.append(source, done, pos - done).append(value);
    done = pos = close + 1;
  }
  text = result.append(source, done, std::string::npos);
}

bool TPDFPrint::IsDigits(const std::string& text) {
  const std::string t = Trim(text);
  // True for an empty or blank text too. A sign, a point or a comma makes it false, so "1234"
  // passes and "1,234" does not.
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string TPDFPrint::ReplaceSQLFields(const std::string& sql) {
  // A "{" with no "}" after it ends the scan: the rest stays as it stands.
  const std::size_t lastClose = sql.rfind('}');
  // Looks for the first opening brace after the last closing one, and from the start if there is
  // no closing one. In "a={x} and b={y" the part up to " and b=" is filled and "{y" is put back
  // unchanged.
  const std::size_t unclosed = sql.find('{', lastClose == std::string::npos ? 0 : lastClose + 1);
  const std::string head = sql.substr(0, unclosed);
  // The evaluator's walk places each value: escaped inside a literal, else only a number.
  const std::string filled = TEVAL::ReplaceBraces(dbm->DbType(), head, [this](const std::string& marker, bool inLiteral) {
    const std::string field = Trim(marker);
    const std::string value = storedata ? storedata->GetFieldValue(field, 1) : std::string();
    // Outside a quoted literal a value becomes part of the statement itself, so with "no={no}" the
    // value 12 is accepted and "abc" throws.
    if (!inLiteral && !IsNumericLiteral(value)) throw EConvertError("The field " + field + " does not hold a number");
    return value;
  });
  return unclosed == std::string::npos ? filled : filled + sql.substr(unclosed);
}

// ---- Controls --------------------------------------------------------------------------------

XmlNode TPDFPrint::SortControlsByTop(XmlNode band) {
  // Reorders the band in place by moving its nodes in sorted order, and returns the same node. The
  // sort is stable, so controls with one top keep their layout order, which decides which of them
  // PlaceGroup sees as the neighbour before.
  std::vector<XmlNode> controls = Elements(band);
  if (controls.size() < 2) return band;
  std::vector<std::pair<int, XmlNode>> keyed;
  for (XmlNode c : controls) keyed.emplace_back(IntAttr(c, "top"), c);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [top, c] : keyed) band.append_move(c);
  return band;
}

// Writes missing font and colour settings into the node, so the drawing methods can read them
// without defaults of their own. A type other than the four below draws nothing. The panel is used
// by DrawText alone; the others draw into active_pnl, which is what both callers pass.
void TPDFPrint::DrawControl(TPRLayoutPanel* panel, XmlNode c) {
  const std::string name = Attr(c, "name");
  for (const auto& [attr, value] : {std::pair{"fontname", "fnArial"}, {"fontsize", "10"}, {"fontcolor", "clBlack"},
                                    {"linecolor", "clBlack"}, {"titlecolor", "clBlack"}})
    if (Attr(c, attr).empty()) SetAttr(c, attr, value);
  if (Attr(c, "type") == "memo") SetAttr(c, "type", "textbox");
  const std::string type = LowerCase(Attr(c, "type"));
  if (type == "textbox") DrawText(panel, c, name);
  else if (type == "box") DrawBox(c, name);
  else if (type == "image") DrawImage(c, name);
  else if (type == "grid") DrawGrid(c, name);
}

void TPDFPrint::DrawText(TPRLayoutPanel* panel, XmlNode c, const std::string& name) {
  const int left = IntAttr(c, "left"), top = IntAttr(c, "top");
  const int height = IntAttr(c, "height"), width = IntAttr(c, "width");
  TPRFont font;
  font.Name = FontFamily(Attr(c, "fontname"));
  int size = 0;
  // A size that is no number or not above zero becomes 12; an empty one was already set to 10 by
  // DrawControl.
  font.Size = TryStrToInt(Attr(c, "fontsize"), size) && size > 0 ? size : 12;
  if (!Attr(c, "fontcolor").empty()) font.Color = StringToColor(Attr(c, "fontcolor"));
  if (!Attr(c, "bold").empty()) font.Bold = StrToBool(Attr(c, "bold"));
  if (!Attr(c, "italic").empty()) font.Italic = StrToBool(Attr(c, "italic"));
  const std::string al = Attr(c, "al");
  const std::string constant = Attr(c, "constant");
  // Left-aligned text is drawn as a TPRText; a right or centred one becomes a TPRLabel, where the
  // four zero texts tested below print as blank.
  const bool multiLine = al.empty() || IEquals(al, "left");
  TPRComponent* text = nullptr;
  std::string printed;
  if (multiLine) {
    TPRText& t = panel->Make<TPRText>(name);
    t.Font = font;
    t.Text = printed = constant;
    text = &t;
  } else {
    TPRLabel& l = panel->Make<TPRLabel>(name);
    l.Font = font;
    l.Alignment = IEquals(al, "right") ? TPRAlignment::taRightJustify : TPRAlignment::taCenter;
    const bool blank = constant == "0" || constant == "00" || constant == ".00" || constant == ".0";
    l.Caption = printed = blank ? std::string() : constant;
    text = &l;
  }
  text->SetParent(panel);
  text->Top = top;
  text->Left = left;
  text->Width = width;
  text->Height = height;
  text->Visible = true;
  Msg(kTraceIndent + name + "= " + printed);
  if (!IEquals(Attr(c, "border"), "true")) return;
  // The border is a separate rectangle at the control's own place, and the text then moves one
  // unit down, and one to the right when left-aligned, to stay inside it.
  TPRRect& r = AOwner->Make<TPRRect>("B" + gf().GetNumber());
  r.SetParent(active_pnl);
  r.Left = left;
  r.Top = top;
  r.Height = height;
  r.Width = multiLine ? width : width + 1;
  r.LineColor = StringToColor(Attr(c, "linecolor"));
  text->Left = multiLine ? r.Left + 1 : r.Left;
  text->Top = r.Top + 1;
}

void TPDFPrint::DrawBox(XmlNode c, const std::string& name) {
  // The panel and page number in the name tell apart the boxes that one band control yields on
  // several pages.
  TPRRect& r = AOwner->Make<TPRRect>(name + active_pnl->Name() + std::to_string(pgcount));
  r.SetParent(active_pnl);
  r.Top = IntAttr(c, "top");
  r.Left = IntAttr(c, "left");
  r.Height = IntAttr(c, "height");
  r.Width = IntAttr(c, "width");
  r.LineColor = StringToColor(Attr(c, "linecolor"));
  // The layout counts thickness from 1 while the line width counts from 0, so thick 1 gives the
  // width 0 that the grid lines also use.
  if (!Attr(c, "thick").empty()) r.LineWidth = IntAttr(c, "thick") - 1;
  if (!Attr(c, "linestyle").empty()) r.LineStyle = PenStyle(IntAttr(c, "linestyle"));
  Msg(kTraceIndent + name + "= Shape");
}

void TPDFPrint::DrawImage(XmlNode c, const std::string& name) {
  TPRImage& img = AOwner->Make<TPRImage>(name + active_pnl->Name());
  img.SetParent(active_pnl);
  img.Top = IntAttr(c, "top") - 5;
  img.Left = IntAttr(c, "left");
  img.Height = IntAttr(c, "height");
  img.Width = IntAttr(c, "width");
  const std::string field = Attr(c, "field"), constant = Attr(c, "constant"), source = Attr(c, "imgsource");
  std::string file;
  // The first source that is set wins: a data field, then the layout's constant, then imgsource.
  // If none yields a file, the image is placed without a picture.
  if (!field.empty()) {
    file = GetFieldImage(field);
  } else if (!constant.empty()) {
    // the layout's own file: inside the print places, never through a link (the print fails
    // naming it); nothing there takes the image stored with the layout
    file = LayoutPicture(constant);
    if (file.empty()) file = GetImage(name);
  } else if (!source.empty()) {
    file = GetSourceImage(source);
  }
  // The picture's bytes are read now, through the file unit: the work file of a record's image
  // is written again for the next record before the pages are drawn.
  if (!file.empty()) img.SetPicture(PictureBytes(file), file);
  Msg(kTraceIndent + name + "= Image");
}

void TPDFPrint::CheckGridSize(const std::string& name, int rows, int cols, int rowheight) const {
  const std::string grid = "The grid " + name + " of the page layout " + Attr(enode, "name");
  // At least one row is counted, so a grid with no rows but a huge number of columns is refused
  // too; DrawGrid makes its components per column. The product is 64-bit and cannot wrap before
  // the test.
  const std::int64_t cells = std::int64_t{std::max(rows, 1)} * std::max(cols, 0);
  if (cells > kMaxGridCells)
    throw EFileLimit(grid + " prints " + std::to_string(rows) + " rows of " + std::to_string(cols) +
                     " columns, more than the limit of " + std::to_string(kMaxGridCells) + " cells of a printed grid");
  // DrawGrid multiplies the same two numbers as int, so the product has to be shown to fit first.
  const std::int64_t height = std::int64_t{rowheight} * rows;
  if (height > INT32_MAX || height < INT32_MIN)
    throw EConvertError(grid + " is " + std::to_string(height) + " points high");
}

// Checks the whole grid before PlaceGroup splits it, while CheckGridSize checks one drawn part. A
// cols value that is no number counts as one column here, so the row limit still holds.
void TPDFPrint::CheckGridRows(XmlNode c, int rows) const {
  const std::string grid = "The grid " + Attr(c, "name") + " of the page layout " + Attr(enode, "name");
  if (rows > kMaxGridRows)
    throw EFileLimit(grid + " has " + std::to_string(rows) + " rows, more than the limit of " +
                     std::to_string(kMaxGridRows) + " rows of a grid");
  int cols = 0;
  const std::int64_t cells = std::int64_t{rows} * (TryStrToInt(Attr(c, "cols"), cols) ? std::max(cols, 1) : 1);
  if (cells > kMaxGridTotalCells)
    throw EFileLimit(grid + " has " + std::to_string(rows) + " rows of " + std::to_string(cols) +
                     " columns, more than the limit of " + std::to_string(kMaxGridTotalCells) + " cells of a grid");
}

void TPDFPrint::DrawGrid(XmlNode c, const std::string& name) {
  const int left = IntAttr(c, "left"), top = IntAttr(c, "top");
  if (Attr(c, "rows").empty()) return;
  if (Attr(c, "showemptyg").empty()) SetAttr(c, "showemptyg", "true");
  // rows equal to trcount means the grid has title rows and no data; with showemptyg false it is
  // left out. PlaceGroup closes the gap for such a grid.
  if (IEquals(Attr(c, "showemptyg"), "false") && IntAttr(c, "rows") == IntAttr(c, "trcount")) return;
  if (Attr(c, "cols").empty() || Attr(c, "colnames").empty()) return;
  const int rows = IntAttr(c, "rows"), rowheight = IntAttr(c, "rowheight"), cols = IntAttr(c, "cols");
  CheckGridSize(name, rows, cols, rowheight);

  // These lists, with grid_Data_source below, run in parallel: each grid drawn adds one entry to
  // each, and grid_count_pos records its index, as in "items=0" for the first. The early returns
  // stand above the first push so that the lists stay equally long.
  Grid_props.push_back(Attr(c, "cols") + "," + Attr(c, "colnames"));
  Grid_Start_Pos.push_back(Attr(c, "startrow"));
  Grid_Title.push_back(Attr(c, "heading"));
  grid_title_color.push_back(Attr(c, "titlecolor"));
  grid_count_pos.push_back(name + "=" + std::to_string(Grid_props.size() - 1));
  if (Attr(c, "headline").empty()) SetAttr(c, "headline", "true");
  grid_title_rcount.push_back(Attr(c, "trcount") + "," + (IEquals(Attr(c, "headline"), "true") ? "1" : "0"));

  Msg(kTraceIndent + name + "= Table");
  TPRGridPanel& g = AOwner->Make<TPRGridPanel>(name);
  g.SetParent(active_pnl);
  g.Top = top;
  g.Height = rowheight * rows;
  g.Left = left;
  g.Visible = true;
  g.Tag = Attr(c, "datasource").empty() ? 0 : 1;
  grid_Data_source.push_back(Attr(c, "datasource"));
  // The panel has a single column of `rows` rows; the grid's real columns are the labels made
  // below, which serve for each row in turn.
  g.ColCount = 1;
  g.RowCount = rows;
  g.BeforePrint = [this](TPRGridPanel& p) { GridBeforePrint(p); };
  g.BeforePrintChild = [this](TPRGridPanel& p, int col, int row) { GridBeforePrintChild(p, col, row); };
  g.AfterPrint = [this](TPRGridPanel& p) { GridAfterPrint(p); };

  // A grid's own showhg or showvg wins when present, even if empty; otherwise showg decides.
  auto setting = [&](const char* own) {
    return IEquals(HasAttr(c, own) ? Attr(c, own) : Attr(c, "showg"), "true");
  };
  const bool horizontal = setting("showhg"), vertical = setting("showvg");
  // Not the opposite of vertical: a missing or other value is neither true nor false. Just an
  // explicit "false" gives the white left line that starts one unit lower.
  const bool verticalOff = IEquals(HasAttr(c, "showvg") ? Attr(c, "showvg") : Attr(c, "showg"), "false");
  const TColor lineColor = StringToColor(Attr(c, "linecolor"));
  TPRFont font;
  font.Name = FontFamily(Attr(c, "fontname"));
  font.Size = IntAttr(c, "fontsize");
  font.Color = StringToColor(Attr(c, "fontcolor"));

  std::string widths = Attr(c, "colwidths"), types = Attr(c, "coltypes");
  int x = 2, total = 0;
  auto piece = [&](const std::string& suffix, int t, int h, int w, int l, TColor color) -> TPRRect& {
    TPRRect& r = AOwner->Make<TPRRect>(name + suffix);
    r.Top = t;
    r.Height = h;
    r.Width = w;
    r.Left = l;
    r.LineWidth = 0;
    r.LineColor = color;
    r.Visible = true;
    r.SetParent(&g);
    return r;
  };
  for (int col = 0; col < cols; ++col) {
    const std::string n = std::to_string(col);
    // Widths and types are taken off their lists one entry per column, so both lists have to
    // follow the order of the columns.
    const int w = StrToInt(NextListEntry(widths, 200));
    const std::string coltype = NextListEntry(types, 200);
    TPRLabel& l = AOwner->Make<TPRLabel>(name + "_" + n);
    l.SetParent(&g);
    l.Width = w;
    l.Left = x;
    l.Height = rowheight;
    l.Caption = l.Name();
    l.Visible = true;
    l.Font = font;
    l.Alignment = IEquals(coltype, "n") ? TPRAlignment::taRightJustify : TPRAlignment::taLeftJustify;
    const TColor hColor = horizontal ? lineColor : clWhite;
    const TColor vColor = vertical ? lineColor : clWhite;
    TPRRect& cell = piece("_b_" + n, 0, l.Height + 1, l.Width + 2, l.Left - 2, hColor);
    TPRRect& bl = verticalOff ? piece("_bl_" + n, 1, l.Height, 1, l.Left - 2, clWhite)
                              : piece("_bl_" + n, 0, l.Height + 1, 1, l.Left - 2, vColor);
    piece("_bb_" + n, cell.Top + cell.Height - 1, 1, cell.Width, cell.Left, hColor);
    piece("_br_" + n, cell.Top, cell.Height, 1, cell.Left + cell.Width - 1, vColor);
    bl.BringToFront();
    // Done after the lines are placed, since they are positioned from the label's left; it moves
    // the right-aligned text away from the right line without moving the cell.
    if (l.Alignment == TPRAlignment::taRightJustify) l.Left -= 2;
    l.Top = cell.Top + 2;
    // Neighbouring cells share one line. A width of 50 gives a cell from 0 with width 52 and its
    // right line at 51; x goes from 2 to 53, so the next cell starts at 51.
    x += cell.Width - 1;
    total += w;
  }
  g.Width = total + 10;
}

// ---- Placement -------------------------------------------------------------------------------

void TPDFPrint::SwitchToRecordOf(XmlNode e, const char* attr, double& lastRecord) {
  // Without a record list there is nothing to switch. A group without a record id uses the first
  // record of the list, and a group with the same record as the one before does not load it again.
  if (pglist->empty()) return;
  std::string rec = Attr(e, attr);
  if (rec.empty()) rec = pglist->front();
  const double id = StrToFloat(rec, gf().ShortDateFormat);
  if (id == lastRecord) return;
  if (SetStoreData) SetStoreData(id);
  lastRecord = id;
}

void TPDFPrint::PlaceControls() {
  XmlNode page = ChildNode(enode, "page");
  XmlNode controls = ChildNode(page, "controls");
  if (!page || !controls) return;
  const int bodyHeight = IntAttr(controls, "height");
  const std::vector<XmlNode> groups = Elements(controls);
  // Starts with one page per group; PlaceGroup adds one whenever a control or a part of a grid
  // runs past the body.
  tot_page = static_cast<int>(groups.size());
  IndexSourceKeys(groups);
  double lastRecord = 0;
  for (XmlNode group : groups) {
    SwitchToRecordOf(group, "recordid", lastRecord);
    // Sorted before the copy is made, so the group and node4 hold their controls in the same
    // order, which PlaceGroup needs to walk them in step.
    SortControlsByTop(group);
    // The reset destroys the working copy of the group before, so no node taken from it may be
    // kept from one group to the next.
    node4doc.Doc().reset();
    node4 = node4doc.Doc().append_copy(group);
    PlaceGroup(group, bodyHeight);
    FillControlValues();
    BuildGroupPages();
  }
}

// One walk over the group: the working copy's element of each control is the one after the
// last element the control before it ended on (itself or its last continuation); a grid's move
// of the controls after it is kept as one shift that each of them takes when it is reached, the
// same for all of them; the first working element of each element name is known from the start
// (continuations are inserted after their grid, never before the first of a name).
void TPDFPrint::PlaceGroup(XmlNode group, int H) {
  const std::vector<XmlNode> ctl = Elements(group);
  const int n = static_cast<int>(ctl.size());
  int c = 0, p = 0;
  diff_top = 0;
  std::unordered_map<std::string, XmlNode> firstOfName;
  for (XmlNode e = FirstElement(node4); e; e = NextElement(e)) firstOfName.emplace(e.name(), e);
  int shift = 0;  // what the grids before moved every control after them by
  // The top a control not yet reached will get. It must not be used for one already passed, whose
  // attribute has the shift in it.
  auto topAhead = [&](int f) { return IntAttr(ctl[f], "top") + shift; };
  XmlNode last;  // the working element the control before ended on
  // the placed controls before the one at hand that end the group with one top: that top and
  // the largest of their heights (0 at least)
  int runTop = 0, runHeight = 0;
  for (int j = 0; j < n; ++j) {
    if (j > 0) {
      const int top = IntAttr(ctl[j - 1], "top"), h = IntAttr(ctl[j - 1], "height");
      runHeight = j > 1 && top == runTop ? std::max(runHeight, h) : std::max(0, h);
      runTop = top;
    }
    XmlNode C = ctl[j];
    if (shift != 0) SetInt(C, "top", topAhead(j));
    XmlNode CW = last ? NextElement(last) : FirstElement(node4);
    last = CW;
    const int t = IntAttr(C, "top");
    // c is the place on the current page and p the layout top of the control before, so diff_top
    // is the gap to keep between the two.
    diff_top = t - p;
    if (LowerCase(Attr(C, "type")) != "grid") {
      // With H 700, c 600 and a gap of 80, a control 30 high would end at 710, so it goes to 0 on
      // a further page. One that follows 40 lower in the layout then lands at 40.
      if (c + diff_top + IntAttr(C, "height") > H) {
        c = 0;
        ++tot_page;
      } else {
        c += diff_top;
      }
      SetInt(C, "top", c);
      SetInt(CW, "top", c);
      p = t;
      continue;
    }
    p = t;
    const int gt = t, gh = IntAttr(C, "height"), tr = IntAttr(C, "trcount"), r = IntAttr(C, "rows");
    CheckGridRows(C, r);
    // A grid of two rows is kept whole, while a larger one needs room for its top alone because it
    // can be split. At 670 of 700 with rows 20 high, a two-row grid moves on and a ten-row grid
    // stays.
    const int need = r == 2 ? r * IntAttr(C, "rowheight") : 0;
    int o = 0, q = 0;
    if (c + diff_top + need > H) c = 0;
    else c += diff_top;
    const int P = c;
    SetInt(C, "top", P);
    SetInt(CW, "top", P);
    // False for the last control and when the next one is a grid or memo beside this one; of a
    // side-by-side set, the last one moves what follows.
    const bool moveFollowers = !(j == n - 1 || (IsGridOrMemo(ctl[j + 1]) && topAhead(j + 1) == P));
    // A grid beside the grid or memo just before it names that one, and BuildGroupPages draws it
    // on the same page. In a row of three the third names the second, whose page is known by then.
    if (n > 1 && j > 0 && IsGridOrMemo(ctl[j - 1]) && IntAttr(ctl[j - 1], "top") == P) {
      SetAttr(C, "paralelto", Attr(ctl[j - 1], "name"));
      SetAttr(CW, "paralelto", Attr(ctl[j - 1], "name"));
    }
    const bool showEmpty = LowerCase(Attr(C, "showemptyg")) != "false";
    const std::string fixedText = Attr(C, "fixedrows");
    const int rowheightC = IntAttr(C, "rowheight");
    bool fixed = false;
    int L = H;
    if (!fixedText.empty() && fixedText != "0" && StrToInt(fixedText) < IntAttr(C, "srows")) {
      // With fixedrows the limit comes from a number of rows instead of the body's height: 5 rows
      // and 1 title row, 20 high, at top 100 give 20 * 6 + 100 = 220.
      L = rowheightC * (StrToInt(fixedText) + tr) + IntAttr(C, "top");
      fixed = true;
    }
    if (IntAttr(C, "top") + r * rowheightC > L && c == 0) c = 1;

    // Split the grid into parts that fit, each continuation inserted after the part before.
    // Continuations are named after the grid: the first <name>1, the k-th <name>1<k>, so that a
    // name grows with the digits of k, not by one character a page.
    XmlNode XW = CW;
    const std::string gridName = Attr(CW, "name");
    int parts = 1;
    int height = 0, lastRows = 0;
    for (;;) {
      const int rows = IntAttr(XW, "rows"), rh = IntAttr(XW, "rowheight"), xtop = IntAttr(XW, "top");
      height = rows * (rh + 1) + 2;
      lastRows = rows;
      const int k = FirstRowPast(xtop, rh + 1, rows, L);
      // k is the first row that does not fit, so this part keeps k - 1 rows, and 0 means that the
      // rest fits. Each row takes one unit more than its height, for its line.
      if (k > 0) {
        ++tot_page;
        if (k > 1) {
          lastRows = k - 1;
          SetInt(XW, "rows", lastRows);
          if (XW == CW) SetInt(C, "rows", lastRows);
          height = (k - 1) * (rh + 1) + 2;
        }
      }
      if (k == 1 || rows <= 0) {
        if (const auto first = firstOfName.find(XW.name()); first != firstOfName.end())
          SetAttr(first->second, "top", "1");
        q = P;
        break;
      }
      if (k == 0) break;
      q = P;
      XmlNode G = node4.insert_child_after(XW.name(), XW);
      // The next control's working element is looked for after this continuation, so last has to
      // follow each insertion.
      last = G;
      // Top 1 is not below the top of the part before, which makes BuildGroupPages go to a further
      // page. A grid with fixed rows keeps its own top there instead.
      SetAttr(G, "top", fixed ? std::to_string(gt) : "1");
      SetAttr(G, "gridcon", "true");
      for (const char* a : {"left", "width", "height", "cols", "colwidths", "coltypes"}) SetAttr(G, a, Attr(XW, a));
      // The rows left plus the title rows, which are printed again. Of 30 rows with 1 title row
      // and k = 21, the first part keeps 20, the title and 19 data rows; the continuation gets 30
      // - 20 + 1 = 11.
      SetInt(G, "rows", rows - (k - tr) + 1);
      // The number of data rows printed by the parts before, 19 in that example; o carries it on
      // to the next part.
      SetInt(G, "startrow", o + k - tr - 1);
      SetAttr(G, "type", "grid");
      SetAttr(G, "name", gridName + "1" + (parts == 1 ? std::string() : std::to_string(parts)));
      ++parts;
      for (const char* a : {"datasource", "colnames", "heading", "rowheight", "fontname", "fontcolor", "fontsize",
                            "titlecolor", "linecolor"})
        SetAttr(G, a, Attr(XW, a));
      // showg itself is not copied, so its effect is written into showvg and showhg here;
      // otherwise a continuation would lose its lines.
      SetAttr(G, "showvg", HasAttr(XW, "showvg") ? Attr(XW, "showvg") : Attr(XW, "showg"));
      SetAttr(G, "showhg", HasAttr(XW, "showhg") ? Attr(XW, "showhg") : Attr(XW, "showg"));
      for (const char* a : {"showemptyg", "showtitle", "trcount", "headline"}) SetAttr(G, a, Attr(XW, a));
      SetAttr(G, "footline", HasAttr(XW, "footline") ? Attr(XW, "footline") : "True");
      p = 2;
      c = 0;
      o += k - tr - 1;
      XW = G;
    }

    if (!moveFollowers) continue;
    if (lastRows == tr && !showEmpty) {
      const int m = j > 0 && runTop == gt ? runHeight : 0;
      // The grid prints nothing, so what follows moves up to its place, or below the tallest
      // control beside it. With the grid at 100, the next control at 180 and nothing beside it,
      // the shift is -80.
      shift += m - (topAhead(j + 1) - gt);
    } else {
      // The real height replaces the layout height, and the gap shrinks by 7. Five rows of 20 are
      // 107 high; with gh 50 and no split the shift is 50, so a control 60 below the grid's top
      // ends up 110 below it. After a split, q takes off the top on the first page, since the last
      // part starts a new one.
      shift += height - (gh + q + 7);
    }
  }
}

// "p_<n><rest>" of a text's `sourcesql`: the source lines its value is read from (a `rest` of
// "Fields" reads the record).
bool TPDFPrint::SourceKeyOf(XmlNode c, std::string& key) {
  const std::string lower = LowerCase(Attr(c, "type")), f = Attr(c, "field"), src = Attr(c, "sourcesql");
  if (lower != "textbox" || (!f.empty() && f[0] == '#') || src.find("p_") == std::string::npos) return false;
  std::string rest = src.substr(std::min<std::size_t>(2, src.size()));
  std::size_t d = 0;
  while (d < rest.size() && rest[d] >= '0' && rest[d] <= '9') ++d;
  const std::string digits = rest.substr(0, d);
  rest = rest.substr(d);
  if (digits.empty() || rest == "Fields") return false;
  // Going through a number drops leading zeros, so p_007 and p_7 give the same key. A number too
  // large for the type throws.
  key = "p_" + std::to_string(std::stoll(digits)) + rest;
  return true;
}

// The fields and keys of every group's texts read from source lines, answered in one pass
// before any is asked for.
void TPDFPrint::IndexSourceKeys(const std::vector<XmlNode>& groups) {
  std::vector<TSourceLines::TKeyLookup> lookups;
  for (XmlNode group : groups)
    for (XmlNode c = FirstElement(group); c; c = NextElement(c)) {
      std::string key;
      try {
        if (SourceKeyOf(c, key)) lookups.push_back({Attr(c, "field"), key});
      } catch (const std::exception&) {
        // a number past the range fails when its text is filled
      }
    }
  // The index counts lines from 0, the message from 1.
  if (const std::optional<std::size_t> line = FromSQLResultSet.IndexKeys(lookups))
    throw EFileLimit("The data-source line " + std::to_string(*line + 1) + " of the page layout " +
                     Attr(enode, "name") + " holds more than the limit of " +
                     std::to_string(TSourceLines::kMaxKeysInLine) + " keys of a data-source line");
}

void TPDFPrint::FillControlValues() {
  if (!node4) return;
  IndexSourceKeys({node4});  // what the layout's own walk did not answer, in one pass
  if (!pglist->empty() && SetStoreData) {
    std::string rec = Attr(node4, "recordid");
    if (rec.empty()) rec = pglist->front();
    SetStoreData(StrToFloat(rec, gf().ShortDateFormat));
  }
  for (XmlNode c : Elements(node4)) {
    const std::string type = Attr(c, "type");
    const std::string lower = LowerCase(type);
    const std::string f = Attr(c, "field"), src = Attr(c, "sourcesql");
    const bool total = !f.empty() && f[0] == '#';
    if (lower == "textbox" || lower == "memo") {
      std::string value, key;
      if (total) value = GetColumnTotal(f.substr(1), src);
      else if (SourceKeyOf(c, key)) value = GetSourceFieldValue(f, key);
      else value = GetControlFieldValue(f);
      // Pairs of single quotes are taken out of the value before it is printed.
      value = TGeneralFunctions::FindAndReplace(value, "''", "");
      if (lower == "memo") {
        // The double break has to be replaced first; otherwise each half would become a "\r" and
        // the pair would not be recognised.
        value = TGeneralFunctions::FindAndReplace(value, "<br><br>", "\r\n");
        value = TGeneralFunctions::FindAndReplace(value, "<br>", "\r");
      } else if (!value.empty() && Attr(c, "applycomma") == "true") {
        value = gf().InsertCommas(value);
      }
      // An empty value leaves the layout's own constant in place.
      if (!value.empty()) SetAttr(c, "constant", value);
    }
    if (type != "grid" && type != "box" && type != "image") {
      std::string value = Attr(c, "constant");
      // This reaches constants of the layout as well as field values. A value that received a
      // comma above is no longer digits only, so it is not formatted a second time.
      if (IsDigits(value) && Attr(c, "applycomma") == "true") value = gf().InsertCommas(value);
      ReplaceBraceFields(value);
      SetAttr(c, "constant", value);
    }
  }
}

}  // namespace qrv
