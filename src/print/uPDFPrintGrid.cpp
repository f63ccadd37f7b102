// The rows of a grid panel: title lines built from the grid's heading, then the data lines of
// its source (or the record's own grid rows), each row's captions, fonts and line colours set
// by the panel's print handlers just before it prints.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/uColors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "print/uPDFPrint.h"
#include "print/uPDFPrintUtil.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

using namespace pdfprint;

namespace {


// Only the first comma separates the source name from the rest, so titles that hold commas
// themselves come back whole. A line with no comma gives an empty string.
std::string AfterFirstComma(std::string_view line) {
  const std::size_t p = line.find(',');
  return p == std::string_view::npos ? std::string() : std::string(line.substr(p + 1));
}

// The entry before the next "$$"; `rest` continues after it.
std::string NextTitleEntry(std::string& rest) {
  // When no "$$" is left, the whole remainder is the entry and `rest` becomes empty. Further calls
  // then give empty entries, so a row with too few titles prints blank cells instead of failing.
  const std::size_t p = rest.find("$$");
  std::string entry = p == std::string::npos ? rest : rest.substr(0, p);
  rest = p == std::string::npos ? std::string() : rest.substr(p + 2);
  return entry;
}

// Only the text "false" turns a flag off. An absent or empty attribute counts as on.
bool IsOn(XmlNode n, const char* name) { return !IEquals(Attr(n, name), "false"); }

template <class T>
T* Find(TPRComponent& owner, const std::string& name) {
  // Null both when no component has the name and when it is of another type; callers must check.
  return dynamic_cast<T*>(owner.FindComponent(name));
}

}  // namespace

// ---- The grid of a data source -----------------------------------------------------------------

void TPDFPrint::IndexSourceGrids() {
  sourceGrids_ = std::make_unique<std::unordered_map<std::string, XmlNode>>();
  XmlNode controls = ChildNode(ChildNode(enode, "page"), "controls");
  // emplace keeps the first grid met for a source, which is also the one the linear search in
  // FindSourceGrid returns, so lookups agree with and without the index.
  for (XmlNode group : Elements(controls))
    for (XmlNode c : Elements(group)) sourceGrids_->emplace(LowerCase(Attr(c, "datasource")), c);
}

XmlNode TPDFPrint::FindSourceGrid(const std::string& source) const {
  if (sourceGrids_) {
    const auto it = sourceGrids_->find(LowerCase(source));
    return it == sourceGrids_->end() ? XmlNode() : it->second;
  }
  XmlNode controls = ChildNode(ChildNode(enode, "page"), "controls");
  for (XmlNode group : Elements(controls))
    for (XmlNode c : Elements(group))
      if (IEquals(Attr(c, "datasource"), source)) return c;
  return XmlNode();
}

// Returns the next piece of a title, at most n characters, and reports through `found` that the
// text fitted and this piece is the last. A cut falls just after the last space, comma or period,
// and that character stays with the piece, so the caller can erase piece.size() characters and
// lose nothing. With n = 7, "Unit price" gives "Unit " and then "price". A break at position 0 is
// ignored.
std::string TPDFPrint::CutAtWordBreak(const std::string& text, int n) {
  if (n < 0) n = 0;
  if (static_cast<std::size_t>(n) >= text.size()) {
    found = true;
    return text;
  }
  const std::string head = text.substr(0, static_cast<std::size_t>(n));
  const std::size_t brk = head.find_last_of(" ,.");
  if (brk != std::string::npos && brk > 0) return head.substr(0, brk + 1);
  return head;
}

void TPDFPrint::BuildGridTitles(const std::string& source) {
  XmlNode grid = FindSourceGrid(source);
  if (!grid) return;
  fixedrows = Attr(grid, "fixedrows").empty() ? 0 : StrToInt(Trim(Attr(grid, "fixedrows")));
  std::string heading = Attr(grid, "heading"), widths = Attr(grid, "colwidths");
  const std::string fontName = Attr(grid, "fontname");
  const int fontSize = Attr(grid, "fontsize").empty() ? 0 : StrToInt(Trim(Attr(grid, "fontsize")));
  const int size = static_cast<int>(fontSize * 0.75);
  // The defaults are written into the layout node itself, so later readers of these attributes see
  // "true" as well.
  for (const char* a : {"showtitle", "headline", "footline"})
    if (Attr(grid, a).empty()) SetAttr(grid, a, "true");
  const bool showTitle = IsOn(grid, "showtitle"), headline = IsOn(grid, "headline"),
             footline = IsOn(grid, "footline");

  std::vector<std::vector<std::string>> cells;  // per column, its title pieces
  bool wrapped = false;
  // The headings decide how many columns there are. Widths are consumed in step with them, and a
  // missing width counts as 0.
  while (!heading.empty()) {
    const std::string title = NextListEntry(heading, 100000);
    const std::string width = NextListEntry(widths, 100000);
    const int w = width.empty() ? 0 : StrToInt(Trim(width));
    const int needed = MeasuredWidth(title, FontFamily(fontName, true), size);
    std::vector<std::string> pieces;
    if (needed <= w && !wrapped) {
      pieces.push_back(title);
    } else if (w == 0) {
      // A column without width gives no measure to cut by, so its title stays in one piece. It
      // still sets `wrapped`, which sends the titles after it through the branches below even when
      // they would fit.
      pieces.push_back(title);
      wrapped = true;
    } else {
      // Estimates how many characters fit in the width. A title that is too wide divides by the
      // scaled font size: font size 12 gives size 9, so a width of 90 allows 10 + 2 = 12
      // characters. Otherwise a character counts as 8 wide, and 90 gives 11 + 2 = 13.
      const double perChar = needed > w && size > 0 ? static_cast<double>(w) / size : w / 8.0;
      const int n = static_cast<int>(perChar) + 2;
      found = false;
      std::string rest = title;
      while (!found) {
        const std::string piece = CutAtWordBreak(rest, n);
        pieces.push_back(piece);
        rest.erase(0, piece.size());
        if (piece.empty()) break;  // n of 0 would never end
      }
      wrapped = true;
    }
    cells.push_back(std::move(pieces));
  }
  std::size_t lines = 1;
  for (const auto& col : cells) lines = std::max(lines, col.size());
  // Turns the pieces per column into one stored line per title row. For source "s" with headline
  // on, the titles "Name" and "Unit "/"price" become "s,T$$Name$$Unit $$" and
  // "s,F$$eieie$$price$$". The filler "eieie" keeps each entry at its column's position, and
  // GridBeforePrintChild prints it as a blank cell.
  for (std::size_t k = 0; k < lines; ++k) {
    std::string line = source + "," + (k > 0 || !headline ? "F$$" : "T$$");
    for (const auto& col : cells) line += (k < col.size() ? col[k] : std::string("eieie")) + "$$";
    grid_titles.push_back(line);
  }
  // Hidden titles are still stored in grid_titles; the count of 0 is what marks them as not shown.
  title_rows = showTitle ? static_cast<int>(lines) : 0;
  grid_foot.push_back(source + "," + (footline ? "T$$" : "F$$"));
}

TStringList TPDFPrint::GetGridColumns(const std::string& source) {
  TStringList out;
  XmlNode grid = FindSourceGrid(source);
  if (!grid) return out;
  std::string names = Attr(grid, "colnames"), widths = Attr(grid, "colwidths"), types = Attr(grid, "coltypes");
  // The names drive the loop, so a missing width or type leaves its place empty in
  // "name,width,type". The font entries follow the columns and appear only when set.
  while (!names.empty()) {
    const std::string name = NextListEntry(names, 100000);
    const std::string width = NextListEntry(widths, 100000);
    const std::string type = NextListEntry(types, 100000);
    out.push_back(name + "," + width + "," + type);
  }
  if (!Attr(grid, "fontsize").empty()) out.push_back("fontsize," + Attr(grid, "fontsize"));
  if (!Attr(grid, "fontname").empty()) out.push_back("fontname," + Attr(grid, "fontname"));
  return out;
}

// ---- Printing a grid ---------------------------------------------------------------------------

void TPDFPrint::GridBeforePrint(TPRGridPanel& grid) {
  title_row = 0;
  tot_print_row = 0;
  GridCount = 0;
  // The number after "=" is this grid's index into the parallel lists Grid_Start_Pos,
  // grid_Data_source, Grid_props and grid_title_rcount. The last matching entry wins, and a grid
  // without one uses index 0.
  for (std::size_t at : gridPlaces_.Of(grid_count_pos, grid.Name())) {
    const std::string& entry = grid_count_pos[at];
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) GridCount = StrToInt(entry.substr(eq + 1));
  }
  current_row = StrToInt(Trim(Grid_Start_Pos.at(static_cast<std::size_t>(GridCount))));
  FromSQLGridResultSet.clear();
  g_curr_titles.clear();
  g_curr_foot.clear();
  if (grid.Tag <= 0) return;  // the record's own grid rows: nothing of a source
  const std::string name = grid_Data_source.at(static_cast<std::size_t>(GridCount));
  auto pick = [&](TListIndex& index, const TStringList& from, TStringList& into) {
    for (std::size_t at : index.Of(from, name)) into.push_back(from[at]);
  };
  FromSQLGridResultSet.Show(FromSQLResultSet.LinesOf(name));
  pick(titlePlaces_, grid_titles, g_curr_titles);
  pick(footPlaces_, grid_foot, g_curr_foot);
}

// Prepares one row just before it prints: it decides whether the row is a title or data, fills
// each column's label, then sets the line colours, where later steps override earlier ones. The
// row counters advance only at the end, so all columns of a row see the same values.
void TPDFPrint::GridBeforePrintChild(TPRGridPanel& grid, int, int) {
  const std::size_t at = static_cast<std::size_t>(GridCount);
  // A copy, because NextListEntry consumes it: first the column count, then one column name per
  // pass of the loop below.
  std::string props = Grid_props.at(at);
  const int columns = StrToInt(Trim(NextListEntry(props, 2000)));
  // Title row count, then the headline flag: "2,1" means two title rows with headline on.
  std::string counts = grid_title_rcount.at(at);
  const std::size_t comma = counts.find(',');
  title_rows = StrToInt(Trim(counts.substr(0, comma)));
  const bool headline = comma != std::string::npos && counts.substr(comma + 1, 1) == "1";
  const bool titleRow = title_row < title_rows;
  if (titleRow) {
    const std::size_t t = static_cast<std::size_t>(title_row);
    titlestring = t < g_curr_titles.size() ? Trim(AfterFirstComma(g_curr_titles[t])) : std::string();
    pline = titlestring.substr(0, 1);
    // Drops the marker and its "$$": "T$$Name$$Qty$$" leaves "Name$$Qty$$", with "T" kept in
    // pline.
    titlestring = titlestring.size() > 3 ? Trim(titlestring.substr(3)) : std::string();
  } else {
    // A data row never counts as a continued title, so the first one after the titles keeps its
    // upper line in the `continues` test.
    pline = "T";
  }
  const std::string gname = grid.Name();
  for (int c = 0; c < columns; ++c) {
    const std::string n = std::to_string(c);
    const std::string colname = NextListEntry(props, 200);
    TPRLabel* label = Find<TPRLabel>(*AOwner, gname + "_" + n);
    TPRRect* cell = Find<TPRRect>(*AOwner, gname + "_b_" + n);
    TPRRect* bottom = Find<TPRRect>(*AOwner, gname + "_bb_" + n);
    TPRRect* left = Find<TPRRect>(*AOwner, gname + "_bl_" + n);
    if (!label || !cell || !bottom || !left) throw EPRComponentError("The grid " + gname + " has no column " + n);

    std::string caption;
    if (titleRow) {
      caption = NextTitleEntry(titlestring);
      if (caption == "eieie") caption.clear();
    } else if (grid.Tag > 0) {
      caption = GetGridValue(colname, current_row);
    } else {
      // The record's own rows are addressed by current_row directly, whereas GetGridValue
      // subtracts the title rows itself.
      caption = storedata ? storedata->GetFieldValue(colname, current_row) : std::string();
    }
    // Every row appends here, but only the first `columns` entries are read back, by column
    // number. They hold the label's settings from before the first title row centred and
    // recoloured it, which is how data rows get the original alignment and colour again.
    column_Alignment.push_back(label->Alignment == TPRAlignment::taLeftJustify    ? "l"
                               : label->Alignment == TPRAlignment::taRightJustify ? "r"
                                                                                  : "c");
    column_color.push_back(ColorToString(label->Font.Color));
    if (titleRow) {
      label->Alignment = TPRAlignment::taCenter;
      label->Font.Bold = true;
      label->Font.Color = StringToColor(grid_title_color.at(at).empty() ? "clBlack" : grid_title_color.at(at));
    } else {
      const std::string& align = column_Alignment.at(static_cast<std::size_t>(c));
      if (align == "c") {
        label->Alignment = TPRAlignment::taCenter;
      } else if (align == "r") {
        label->Alignment = TPRAlignment::taRightJustify;
        caption = " " + gf().InsertCommas(caption) + " ";
      } else {
        label->Alignment = TPRAlignment::taLeftJustify;
      }
      label->Font.Bold = false;
      label->Font.Color = StringToColor(column_color.at(static_cast<std::size_t>(c)));
    }
    label->Caption = caption;

    // The panel's own line colours are taken before this row changes them; the b1 to b3 copies
    // restore them once the black title lines are done.
    if (title_row == 0 || current_row == 0) {
      bcolor = b1color = ColorToString(cell->LineColor);
      bbcolor = b2color = ColorToString(bottom->LineColor);
      blcolor = b3color = ColorToString(left->LineColor);
    }
    if (headline) {
      if (titleRow) {
        bcolor = bbcolor = "clBlack";
      } else {
        bcolor = b1color;
        bbcolor = b2color;
        blcolor = b3color;
      }
    }
    cell->LineColor = StringToColor(bcolor);
    bottom->LineColor = StringToColor(bbcolor);
    cell->Visible = bottom->Visible = true;
    // A row that continues the one above: a data line past the first whose marker is "F", or a
    // title line marked "F". Its horizontal lines turn white so that the wrapped lines read as one
    // row, and the left line is brought to the front to stay visible.
    const bool continues = (title_row > title_rows && !IsRecordStartLine(current_row)) ||
                           (title_row <= title_rows && pline == "F");
    if (continues) {
      cell->LineColor = bottom->LineColor = clWhite;
      left->LineColor = StringToColor(blcolor);
      left->BringToFront();
    }
    // The first data row, directly under the titles.
    if (title_row == title_rows && headline) cell->LineColor = bottom->LineColor = clBlack;
    const bool last = current_row >= static_cast<int>(FromSQLGridResultSet.size()) + title_rows ||
                      tot_print_row == grid.RowCount - 1;
    // The footer decides the closing line last, so it overrides the colours set above: black for
    // "T", white otherwise.
    if (last && !g_curr_foot.empty()) {
      titlestring = Trim(AfterFirstComma(g_curr_foot[0]));
      pfline = titlestring.substr(0, 1);
      if (pfline == "T") {
        bottom->LineColor = clBlack;
        bottom->BringToFront();
      } else {
        bottom->LineColor = clWhite;
        left->BringToFront();
      }
    }
  }
  ++title_row;
  ++current_row;
  ++tot_print_row;
}

void TPDFPrint::GridAfterPrint(TPRGridPanel&) {
  ++GridCount;
  // The next grid's first row must fill these from index 0, or its columns would take this grid's
  // alignment and colours.
  column_Alignment.clear();
  column_color.clear();
}

std::string TPDFPrint::GetGridValue(const std::string& name, int row) {
  try {
    if (row < title_rows || row - title_rows >= static_cast<int>(FromSQLGridResultSet.size())) return "";
    const std::string_view line = FromSQLGridResultSet[static_cast<std::size_t>(row - title_rows)];
    const std::size_t comma = line.find(',');
    const std::string rest = comma == std::string_view::npos ? std::string() : std::string(line.substr(comma + 1, 500));
    std::string value;
    return FindEntry(rest, name, 500, 100, value) ? value : std::string();
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\GetGridValue - " + e.what());
    return "";
  }
}

// Reads the marker after the source name: "s,F,..." continues the record above, and a line with
// other text there starts one. Rows outside the data count as starts, so their lines are not
// whitened.
bool TPDFPrint::IsRecordStartLine(int row) const {
  if (row < title_rows || row - title_rows >= static_cast<int>(FromSQLGridResultSet.size())) return true;
  std::string_view rest = FromSQLGridResultSet[static_cast<std::size_t>(row - title_rows)];
  const std::size_t comma = rest.find(',');
  rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  return rest.substr(0, rest.find(',')) != "F";
}

}  // namespace qrv
