// The JSON output of the mobile web service: the column definitions under "headrow", one object
// per data row and the grand total in the rows array, and the counters and group headings at
// the end of the data. Values are stored as they are; the JSON writer escapes them.
#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Builds the JSON form of the report under JsonData: CreateColumnsJSON writes the column
// definitions into headrow, CopyNewValuesToJSON adds the data rows, and CompleteHeadRowJSON goes
// back to headrow for the counters, the final hide flags and the pivot group headings. It
// therefore has to run after the rows, when xmlrow is final. JsonObj1 is the row being filled and
// stays open while a pivot row goes on. Numbers and flags are stored as strings throughout.
const char* Bool(bool b) { return b ? "true" : "false"; }

// Gives null both for a missing value and for one that is no object, so callers need a single
// test.
std::shared_ptr<TJSONObject> Object(const TJSONValuePtr& v) { return std::dynamic_pointer_cast<TJSONObject>(v); }

void AddUnlessEmpty(TJSONObject& o, const std::string& name, const std::string& value) {
  if (!value.empty()) o.AddPair(name, value);
}

std::shared_ptr<TJSONObject> FixedColumn(const std::string& textName, const std::string& text) {
  auto o = std::make_shared<TJSONObject>();
  if (!textName.empty()) o->AddPair(textName, text);
  o->AddPair("hide", "true").AddPair("width", "80").AddPair("dec", "0").AddPair("type", "c");
  return o;
}

}  // namespace

// The row joins the array while still empty. Both sides share the object, so pairs added later
// show up in the array as well.
std::shared_ptr<TJSONObject> TFennicQuery::NewJsonRow() {
  if (!JsonData) InitJsonVars();
  auto row = std::make_shared<TJSONObject>();
  JsonArray->Add(row);
  return row;
}

void TFennicQuery::CreateColumnsJSON() {
  Trace("Creating Columns");
  BeginDocumentColumns();
  if (!JsonData) InitJsonVars();
  auto head = std::make_shared<TJSONObject>();
  JsonData->AddPair("headrow", head);
  // A placeholder that keeps its place in the head. CompleteHeadRowJSON fills it or takes it out
  // again.
  head->AddPair("pivotghead", std::make_shared<TJSONObject>());
  auto rowno = std::make_shared<TJSONObject>();
  rowno->AddPair("hide", Bool(hideFirstCol));
  head->AddPair("rowno", rowno);
  head->AddPair("znrowtype", FixedColumn("", ""));
  head->AddPair("qrv__font", FixedColumn("qrv__font", "qrv__fontdetails"));
  const bool english = LowerCase(gf().Applanguage) == "english";
  int position = 1;
  for (const auto& col : Cols) {
    TColData& c = *col;
    ColData = &c;
    // Skipped columns get no definition and do not raise position. If the second of three columns
    // is skipped, the third has ordno 2, so position is not the index in Cols.
    if (TextListOnly(c)) continue;
    Trace("Creating " + c.columnname);
    if (c.RunningTotal) RunningTotals.push_back(std::to_string(position));
    auto o = std::make_shared<TJSONObject>();
    if (english) {
      o->AddPair(c.columnname, c.ColumnHeading.find('{') != std::string::npos
                                   ? RePlaceCaption("columncaption", c.ColumnHeading)
                                   : c.ColumnHeading);
    } else {
      o->AddPair(c.columnname, c.langcaption);
      bool found = false;
      o->AddPair("caption_french", TranslatedCaption(c, found));
    }
    o->AddPair("hide", Bool(c.hidden));
    o->AddPair("width", std::to_string(c.width));
    o->AddPair("dec", std::to_string(c.decimals));
    AddUnlessEmpty(*o, "align", c.alignment);
    o->AddPair("ordno", std::to_string(position));
    o->AddPair("runningtotal", c.RunningTotal ? "True" : "False");
    // app_desc is announced as text whatever its datatype says, so the reader does not treat its
    // cells as numbers.
    AddUnlessEmpty(*o, "type", c.columnname == "app_desc" ? "c" : c.datatype);
    if (!c.actname.empty()) {
      o->AddPair("hlaction", c.actname);
      getActionPropsJSON(c.actname, *o);
    }
    ForEachHyperlink(c, [&o](XmlNode link, const std::string& map) {
      AddUnlessEmpty(*o, "hlink", Attr(link, "sname"));
      AddUnlessEmpty(*o, "pop", Attr(link, "pop"));
      // Only the exact text False gives open; any other value means load.
      o->AddPair("hltype", Attr(link, "load") == "False" ? "open" : "load");
      o->AddPair("map", map);
    });
    head->AddPair(c.columnname, o);
    ++position;
  }
  EndDocumentColumns();
}

void TFennicQuery::getActionPropsJSON(const std::string& actname, TJSONObject& column) {
  Trace("Action Name : " + actname);
  const XmlNode actions = ChildNode(xml.Root(), "actions");
  // The action's name is used as an element name, so it is checked before the lookup. If there is
  // no such action the column keeps the pairs it has.
  const XmlNode action = actions && IsValidXmlName(actname) ? ChildNode(actions, actname) : XmlNode();
  if (!action) return;
  AddUnlessEmpty(column, "desc", Attr(action, "desc"));
  AddUnlessEmpty(column, "apply", Attr(action, "apply"));
}

void TFennicQuery::AddColJSON() { AddJsonPivotColumn(false); }

// Describes the last entry of Cols, so it must be called right after a pivot column is appended.
// The web form marks properties with @ and puts the heading under #text; the other form uses the
// column's name for the heading.
void TFennicQuery::AddJsonPivotColumn(bool web) {
  const auto head = JsonData ? Object(JsonData->Get("headrow")) : nullptr;
  if (!head || Cols.empty()) return;
  const TColData& c = *Cols.back();
  const std::string at = web ? "@" : "";
  auto o = std::make_shared<TJSONObject>();
  o->AddPair(web ? "#text" : c.columnname, c.ColumnHeading);
  o->AddPair(at + "hide", Bool(c.hidden));
  o->AddPair(at + "width", std::to_string(c.width));
  o->AddPair(at + "dec", std::to_string(c.decimals));
  o->AddPair(at + "type", c.datatype);
  head->AddPair(c.columnname, o);
}

void TFennicQuery::StartJsonDataRow() {
  Trace("Creating Row");
  // A continued pivot row keeps JsonObj1 and its number, so the new values land in the row already
  // in the array.
  if (pivot >= 0 && !pivotchanged) return;  // the pivot row goes on
  JsonObj1 = NewJsonRow();
  JsonObj1->AddPair("rowno", std::to_string(xmlrow));
  Trace("Row No" + std::to_string(xmlrow) + " Created");
  // xmlrow is the next free number, so it moves on only after rowno has been written.
  ++xmlrow;
  ++xmlrc;
  Trace("Displaying columns");
}

void TFennicQuery::PutJsonCell(const std::string& name, const std::string& text) {
  Trace("Column Name : " + name);
  Trace("Column Value : " + text);
  if (!JsonObj1) {
    JsonObj1 = NewJsonRow();
    JsonObj1->AddPair("rowno", std::to_string(xmlrow));
  }
  // A pivot row brings the same columns several times. An empty text never wipes out a held one: 5
  // followed by an empty text stays 5, and 5 followed by 7 becomes 7.
  const auto held = std::dynamic_pointer_cast<TJSONString>(JsonObj1->Get(name));
  if (!held) JsonObj1->AddPair(name, text);
  else if (!text.empty() && text != held->Value) JsonObj1->ReplacePair(name, text);
}

void TFennicQuery::CopyNewValuesToJSON() {
  StartJsonDataRow();
  std::string filled = ZnTextList;
  for (size_t i = 0; i < Cols.size(); ++i) {
    const TColData& c = *Cols[i];
    const std::string text = DocumentCellText(i, true, "CopyNewValuesToXML");
    const std::string key = ":" + LowerCase(c.columnname);
    // The form with a trailing space goes first and takes the space with it, so with code A the
    // template :code x becomes Ax. The second call handles names followed by something else.
    filled = TGeneralFunctions::FindAndReplace(filled, key + " ", text);
    filled = TGeneralFunctions::FindAndReplace(filled, key, text);
    const bool last = i + 1 == Cols.size();
    // The template is complete only after the last column has been filled in, so it is added
    // there, even if that column has no cell of its own.
    const bool withTemplate = last && !Trim(filled).empty();
    if (TextListOnly(c)) {
      if (withTemplate && JsonObj1) JsonObj1->AddPair("zntxtlist", filled);
      continue;
    }
    PutJsonCell(c.columnname, text);
    if (withTemplate) JsonObj1->AddPair("zntxtlist", filled);
  }
  if (LowerCase(ChildText(XMaster, "a18")) == "true") IncActiveRow(1);
}

void TFennicQuery::DisplayGrandTotalJSON() {
  if (!GrandTotalWanted()) return;
  // Has to come before the next line: it adds the total to JsonArray, and through NewJsonRow it
  // sets up the JSON variables if no row did so before.
  AddJsonGrandTotalRow();
  JsonData->AddPair("GrandTotal", JsonArray);
}

void TFennicQuery::AddJsonGrandTotalRow() {
  auto o = NewJsonRow();
  // The total row uses up a row number too, so it is included in a reccount taken from xmlrow.
  o->AddPair("rowno", std::to_string(xmlrow++));
  o->AddPair("znrowtype", "gtot");
  const std::vector<std::string> texts = GrandTotalTexts();
  // Hidden columns are included. GrandTotalTexts must return at least as many texts as there are
  // columns, because the index is not checked.
  for (size_t i = 0; i < Cols.size(); ++i) o->AddPair(Cols[i]->columnname, texts[i]);
}

void TFennicQuery::CompleteHeadRowJSON() {
  const auto head = JsonData ? Object(JsonData->Get("headrow")) : nullptr;
  if (!head) return;
  const TGeneralFunctions& g = gf();
  if (g.IViewSQLPagination) {
    // With pagination the page size is reported, unless it is 0. Otherwise xmlrow - 1 is the last
    // number given out: 4 yields 3.
    head->AddPair("reccount", std::to_string(g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow - 1));
    if (pagesize != -1) head->AddPair("pagesize", std::to_string(g.pagination_pagesize));
  } else {
    head->AddPair("reccount", std::to_string(xmlrow - 1));
  }
  // A total of 0 is reported on the first page only; later pages leave both pairs out unless a
  // total is known.
  if (g.pagination_totalrows > 0 || g.pagination_pageno == 1) {
    head->AddPair("totalrows", std::to_string(g.pagination_totalrows));
    head->AddPair("datarows", std::to_string(g.pagination_totalrows));
  }
  for (const auto& c : Cols) {
    Trace("Rehiding column " + c->columnname);
    // A column may have been hidden or shown since its definition was written, so the flag is set
    // anew. Columns without a definition give null here and are passed over.
    if (const auto o = Object(head->Get(c->columnname))) o->ReplacePair("hide", Bool(c->hidden));
  }
  const auto heads = Object(head->Get("pivotghead"));
  if (!heads) return;
  // Without a pivot and with fewer than two fixed rows there are no group headings, so the
  // placeholder is removed rather than left empty.
  if (pivot < 0 && rfixedrow < 2) {
    head->RemovePair("pivotghead");
    return;
  }
  Trace("Creating Pivot Group Heading");
  bool met = false;
  const std::vector<GroupHead> walk = GroupHeadWalk(HiddenInWalk::Skipped, pivot >= 0, met);
  if (!met) {
    head->RemovePair("pivotghead");
    return;
  }
  for (const GroupHead& h : walk) {
    auto o = std::make_shared<TJSONObject>();
    o->AddPair("sn", std::to_string(h.sn)).AddPair("snno", std::to_string(h.snno));
    // A group without a caption still gets its start and end values; just the ghead pair is left
    // out.
    AddUnlessEmpty(*o, "ghead", h.ghead);
    o->AddPair("en", std::to_string(h.en)).AddPair("enno", std::to_string(h.enno));
    heads->AddPair("head", o);
  }
}

}  // namespace qrv
