// The data sources of a page layout: the record expansion, the SQL and name-value sources and
// the line counts they leave on their grids.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uFieldKind.h"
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

const char* const kSourceTag = "\\uPDFPrint\\ExecuteDataSource - ";

// An attribute read as a whole number, raising when it is missing or not one.
int RequiredInt(XmlNode n, const char* name) {
  const std::string v = Attr(n, name);
  int out = 0;
  // Blanks around the number are accepted, since the text is trimmed before it is converted; a
  // missing attribute reaches the error with an empty value.
  if (!TryStrToInt(Trim(v), out))
    throw EConvertError("'" + v + "' is not a valid integer value for " + name + " of " + Attr(n, "name"));
  return out;
}

// A missing or unreadable count reads as 0, so CopyGridCounts goes on where RequiredInt would
// raise.
int IntOrZero(const std::string& v) {
  int out = 0;
  return TryStrToInt(Trim(v), out) ? out : 0;
}

// One data-source line: the source, the marker and every cell as "column__cell$$".
std::string SourceLine(const std::string& source, const char* marker, const std::vector<std::string>& names,
                       const std::vector<std::string>& cells) {
  // Source "S", marker "T", names A and B with cells 1 and 2 give "S,T,$$A__1$$B__2$$$$". Cells
  // are indexed by the names' positions without a check, so `cells` must be at least as long as
  // `names`.
  std::string line = source + "," + marker + ",$$";
  for (std::size_t c = 0; c < names.size(); ++c) line += names[c] + "__" + cells[c] + "$$";
  return line + "$$";
}

// At least two decimals for a value of a floating-point column.
std::string WithTwoDecimals(const std::string& value, char sep) {
  // With "." as separator, "" becomes "0.00", "5" becomes "5.00" and "5.1" becomes "5.10"; "5.123"
  // keeps its three decimals, since nothing is rounded here.
  if (value.empty()) return std::string("0") + sep + "00";
  const std::size_t at = value.find(sep);
  if (at == std::string::npos) return value + sep + "00";
  if (value.size() - at - 1 == 1) return value + "0";
  return value;
}

}  // namespace

// ---- Several records in one file ---------------------------------------------------------------

void TPDFPrint::ExpandRecordLayout() {
  // The layout is loaded into a second document before anything is added, and each record is built
  // from that copy, so the groups and sources added for one record are not copied again for the
  // next.
  PDFPageXML.LoadXml(PDFXML->Xml());
  XmlNode copy = PDFPageXML.Root();
  XmlNode copyControls = ChildNode(ChildNode(copy, "page"), "controls");
  XmlNode controls = ChildNode(ChildNode(enode, "page"), "controls");
  XmlNode sources = ChildNode(enode, "datasource"), copySources = ChildNode(copy, "datasource");
  const std::vector<XmlNode> groups = Elements(copyControls);
  int n = static_cast<int>(groups.size());
  // Counting starts at 1 because the layout as it stands already serves the first record of the
  // list.
  for (std::size_t i = 1; i < pglist->size(); ++i) {
    const std::string& recid = (*pglist)[i];
    // The place in the list keeps the copied names apart: for the record at place 2, a source "Q"
    // becomes "p_2Q".
    const std::string prefix = "p_" + std::to_string(i);
    for (const char* kind : {"sqls", "namevalue"}) {
      XmlNode into = ChildNode(sources, kind);
      if (!into) continue;
      for (XmlNode s : Elements(ChildNode(copySources, kind))) {
        XmlNode added = into.append_copy(s);
        SetAttr(added, "name", prefix + Attr(added, "name"));
        SetAttr(added, "recid", recid);
      }
    }
    if (!controls) continue;
    for (XmlNode g : groups) {
      // Group names go on from the number of original groups: with two groups in the layout, the
      // second record's are "p3" and "p4".
      XmlNode group = controls.append_child(("p" + std::to_string(++n)).c_str());
      SetAttr(group, "recordid", recid);
      for (XmlNode c : Elements(g)) {
        XmlNode added = group.append_copy(c);
        SetAttr(added, "name", prefix + Attr(added, "name"));
        // Links get the same prefix as the copied sources, so a copied control reads its own
        // record's lines. Only a control with such a link is given a "recid".
        for (const char* link : {"datasource", "sourcesql"}) {
          if (Attr(added, link).empty()) continue;
          SetAttr(added, link, prefix + Attr(added, link));
          SetAttr(added, "recid", recid);
        }
      }
    }
  }
}

// ---- Data sources ------------------------------------------------------------------------------

void TPDFPrint::ExecuteDataSource() {
  Msg("     Preparing Data Source from SQL");
  // The lines are dropped before the layout is looked at, so a layout without sources does not
  // keep those of an earlier run.
  FromSQLResultSet.clear();
  XmlNode ds = ChildNode(enode, "datasource");
  if (!ds) return;
  // One dataset serves every source of a kind; a layout without sources needs no connection.
  if (XmlNode sqls = ChildNode(ds, "sqls")) {
    SQLNodes = sqls;
    const std::vector<XmlNode> sources = Elements(sqls);
    if (!sources.empty()) {
      std::unique_ptr<TXDS> x = dbm->GetXDS();
      double lastRecord = 0;
      IndexSourceGrids();  // the grid of each source, while they run
      // The guard drops the index on leaving the block, also when RunSqlSource lets an exception
      // out from the steps before its own try.
      struct TDropIndex {
        std::unique_ptr<std::unordered_map<std::string, XmlNode>>& index;
        ~TDropIndex() { index.reset(); }
      } drop{sourceGrids_};
      for (XmlNode e : sources) RunSqlSource(*x, e, lastRecord);
    }
    // The counts are copied after the last source has run, because each source writes its final
    // "rows", "trcount" and "srows" only at its end.
    CopyGridCounts();
  }
  const std::vector<XmlNode> values = Elements(ChildNode(ds, "namevalue"));
  if (!values.empty()) {
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    for (XmlNode n : values) RunNameValueSource(*x, n);
  }
}

void TPDFPrint::BindSourceParams(TXDS& x) {
  TStructDef* def = storedata ? storedata->structdef : nullptr;
  // Parameters are matched to the stored fields by name, and the names come from the dataset, so
  // its SQL text must be set before this call. A name with no field is bound as empty text of type
  // "c", so that no parameter stays unbound. The type is the first letter of the field's DataType
  // in lower case, or "c" when that is empty.
  const std::vector<std::string> names = x.GetParamNames();
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    pFld f = def ? def->GetField(names[i]) : nullptr;
    if (f && storedata) {
      const std::string type = f->DataType.empty() ? "c" : LowerCase(f->DataType.substr(0, 1));
      x.AssignParam(i, storedata->GetFieldValue(names[i], 1), type);
    } else {
      x.AssignParam(i, "", "c");
    }
  }
}

void TPDFPrint::RunSqlSource(TXDS& x, XmlNode e, double& lastRecord) {
  // `extra` counts the lines this source has beyond one per record: continuation lines of wrapped
  // cells first, fillers later.
  int extra = 0;
  SwitchToRecordOf(e, "recid", lastRecord);
  const std::string name = Attr(e, "name");
  BuildGridTitles(name);
  x.close();
  x.SetSqlText(ReplaceSQLFields(NodeText(e)));
  BindSourceParams(x);
  // A failing query is logged here and goes no further, so the remaining sources still run. Lines
  // added before the failure stay in the list.
  try {
    x.open();
    sqlresultsetrows = 0;
    // An empty result leaves "rows" as the layout had it, and the counts below start from that
    // value.
    if (!x.isempty()) {
      sqlresultsetrows = x.RecordCount();
      SetInt(e, "rows", sqlresultsetrows);
      const TStringList columns = GetGridColumns(name);
      for (x.first(); !x.eof(); x.next()) AppendRecordLines(x, name, columns, extra);
    }
    if (fixedrows > 0) {
      const int r = RequiredInt(e, "rows");
      int fillers = 0;
      // With fixedrows 20, 10 records and 3 continuation lines, 13 is below 20 and 7 fillers are
      // added.
      if (r + extra < fixedrows) {
        fillers = fixedrows - r - extra;
      } else {
        // A longer source is filled to a multiple of the lines a page holds beside its titles:
        // with fixedrows 20, 2 title rows and 25 lines, the page is 18 and 11 fillers give 36. The
        // zero check comes first because the page is the divisor below.
        const int page = fixedrows - title_rows;
        if (page == 0) throw EConvertError("fixedrows must exceed the title rows of " + name);
        // This count stands when none of 0 to 100 fillers reaches a multiple, which takes a page
        // of more than 101 lines.
        fillers = 101;
        for (int t = 0; t <= 100; ++t)
          if ((r + extra + t) % page == 0) {
            fillers = t;
            break;
          }
      }
      // Filler lines name every column with an empty cell, so a lookup by column name finds an
      // entry in them too.
      std::vector<std::string> names, cells;
      for (const TXField& f : x.Fields()) names.push_back(f.FieldName());
      cells.assign(names.size(), "");
      for (int t = 0; t < fillers; ++t) FromSQLResultSet.push_back(SourceLine(name, "T", names, cells));
      extra += fillers;
    }
    // Records, continuation lines and fillers together; only "srows" adds the title rows on top.
    const int rows = RequiredInt(e, "rows") + extra;
    SetInt(e, "rows", rows);
    SetInt(e, "trcount", title_rows);
    SetInt(e, "srows", rows + title_rows);
    x.close();
  } catch (const std::exception& err) {
    gf().DoDebug->Log(gf().Qrv_logstr + kSourceTag + err.what());
    x.close();
    // The title count is written even after a failure, so CopyGridCounts can still pass it to the
    // grid.
    SetInt(e, "trcount", title_rows);
  }
}

void TPDFPrint::AppendRecordLines(TXDS& x, const std::string& source, const TStringList& columns, int& extra) {
  const char sep = gf().LocDecimalSeparator;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> cells;  // per column, per line
  std::size_t lines = 1;
  for (const TXField& f : x.Fields()) {
    names.push_back(f.FieldName());
    int width = 0, size = 0;
    bool listed = false;
    std::string type, fontName;
    // A column entry reads "name,width,type", and the first one matching the field wins. The
    // entries "fontsize,N" and "fontname,F" are settings for all columns, and there the last one
    // wins.
    for (const std::string& entry : columns) {
      std::string rest = entry;
      const std::string first = NextListEntry(rest, 200);
      if (IEquals(first, "fontsize") || !IEquals(first, f.FieldName())) continue;
      listed = true;
      width = StrToInt(Trim(NextListEntry(rest, 200)));
      type = NextListEntry(rest, 200);
      break;
    }
    for (const std::string& entry : columns) {
      const std::size_t comma = entry.find(',');
      if (comma == std::string::npos) continue;
      if (IEquals(entry.substr(0, comma), "fontsize")) size = StrToInt(Trim(entry.substr(comma + 1)));
      else if (IEquals(entry.substr(0, comma), "fontname")) fontName = entry.substr(comma + 1);
    }
    std::string text = f.AsString();
    if (IsFloatKind(f.DataType())) text = WithTwoDecimals(text, sep);
    bool multiLine = false;
    if (listed) {
      const std::string before = text;
      // "~" is the line mark that WrapText and the cutting below share, so a break in the data
      // becomes a break between pieces.
      text = TGeneralFunctions::FindAndReplace(text, "\r\n", "~");
      multiLine = text != before;
    }
    // Blanks around a value of type "n" do not count towards its width, but the text stored keeps
    // them.
    const std::string measured = IEquals(type, "n") ? Trim(text) : text;
    const int needed = MeasuredWidth(measured, FontFamily(fontName), size == 0 ? 8 : size);
    std::vector<std::string> pieces;
    if (needed < width && !multiLine) {
      pieces.push_back(text);
    } else {
      // A column without a width, listed or not, is not wrapped. Each "~" closes a piece, so
      // "ab~cd~" gives "ab" and "cd" with no empty piece after them.
      const std::string cut = width == 0 ? text + "~" : WrapText(text, fontName, width, size);
      for (std::size_t from = 0; from < cut.size();) {
        const std::size_t tilde = cut.find('~', from);
        const std::size_t end = tilde == std::string::npos ? cut.size() : tilde;
        pieces.push_back(cut.substr(from, end - from));
        from = end + 1;
      }
      if (pieces.empty()) pieces.push_back("");
    }
    lines = std::max(lines, pieces.size());
    cells.push_back(std::move(pieces));
  }
  // The record takes as many lines as its tallest cell: cells of 1 and 3 pieces give one "T" line
  // and two "F" lines, the shorter cell blank in the latter, and add 2 to `extra`.
  for (std::size_t l = 0; l < lines; ++l) {
    std::vector<std::string> row;
    for (const auto& col : cells) row.push_back(l < col.size() ? col[l] : std::string());
    FromSQLResultSet.push_back(SourceLine(source, l == 0 ? "T" : "F", names, row));
  }
  extra += static_cast<int>(lines) - 1;
}

void TPDFPrint::RunNameValueSource(TXDS& x, XmlNode n) {
  try {
    x.close();
    x.SetSqlText(NodeText(n));
    BindSourceParams(x);
    x.open();
    // Only a result of exactly two fields gives lines, the first field as name and the second as
    // value: "S,City__Rome$$$$". There is no T/F marker in them.
    if (x.FieldCount() == 2) {
      for (x.first(); !x.eof(); x.next())
        FromSQLResultSet.push_back(Attr(n, "name") + "," + x.Fields()[0].AsString() + "__" +
                                   x.Fields()[1].AsString() + "$$$$");
    }
  } catch (const std::exception& err) {
    gf().DoDebug->Log(gf().Qrv_logstr + kSourceTag + err.what());
  }
  x.close();
}

// ---- Measuring and wrapping --------------------------------------------------------------------

int TPDFPrint::MeasuredWidth(const std::string& text, TPRFontName family, int size) {
  if (!Measure) Measure = std::make_unique<TPRTextMeasure>();
  TPRFont font;
  font.Name = family;
  font.Size = size;
  const double w = std::round(Measure->TextWidth(font, text));
  // A quarter is added as a margin, with halves going to the even number in the default rounding
  // mode: 100 becomes 125, 10 becomes 12.
  return static_cast<int>(w + std::nearbyint(w * 0.25));
}

std::string TPDFPrint::WrapText(const std::string& text, const std::string& fontName, int width, int fontSize) {
  if (!Measure) Measure = std::make_unique<TPRTextMeasure>();
  const int size = fontSize == 0 ? 8 : fontSize;
  TPRFont font;
  font.Name = FontFamily(fontName);
  font.Size = size;
  // The division is between whole numbers: width 100 at size 8 gives 112. `size` cannot be 0 here,
  // as 0 was replaced by 8.
  const double line = width + width / size;
  std::string out;
  // The end of the text is included, so an empty text still gives one empty line, "~", and a text
  // ending in "~" gives an empty last line.
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t tilde = text.find('~', from);
    const std::size_t end = tilde == std::string::npos ? text.size() : tilde;
    for (const std::string& l : Measure->WrapLines(font, text.substr(from, end - from), line)) out += l + "~";
    if (tilde == std::string::npos) break;
    from = end + 1;
  }
  return out;
}

// ---- Grid counts -------------------------------------------------------------------------------

void TPDFPrint::CopyGridCounts() {
  if (!SQLNodes) return;
  XmlNode controls = ChildNode(ChildNode(enode, "page"), "controls");
  std::unordered_map<std::string, XmlNode> lastNamed;  // lower-case name → the last source of it
  for (XmlNode s : Elements(SQLNodes)) lastNamed[LowerCase(Attr(s, "name"))] = s;
  for (XmlNode group : Elements(controls)) {
    for (XmlNode c : Elements(group)) {
      if (!IEquals(Attr(c, "type"), "grid") || Attr(c, "datasource").empty()) continue;
      const auto named = lastNamed.find(LowerCase(Attr(c, "datasource")));
      // A grid whose source is not among the SQL sources keeps the counts it has.
      if (named == lastNamed.end()) continue;
      XmlNode match = named->second;
      const int rows = IntOrZero(Attr(match, "rows")), titles = IntOrZero(Attr(match, "trcount"));
      // A grid's "rows" includes its titles, unlike the source's: 12 rows and 2 title rows give
      // 14.
      SetInt(c, "rows", rows + titles);
      SetInt(c, "trcount", titles);
      SetAttr(c, "srows", Attr(match, "srows"));
    }
  }
}

}  // namespace qrv
