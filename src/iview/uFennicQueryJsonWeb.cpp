// The JSON-for-web output: every row written (data rows, empty separator rows, headings,
// subtotals, advanced lines, the grand total) is an object of the one rows array; a structure
// request also gives "reporthf" and the column definitions under "headrow".
#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

const char* Bool(bool b) { return b ? "true" : "false"; }

void AddUnlessEmpty(TJSONObject& o, const std::string& name, const std::string& value) {
  if (!value.empty()) o.AddPair(name, value);
}

std::shared_ptr<TJSONObject> FixedColumn(const std::string& text) {
  auto o = std::make_shared<TJSONObject>();
  o->AddPair("@hide", "true").AddPair("@width", "80").AddPair("@dec", "0").AddPair("@type", "c");
  o->AddPair("#text", text);
  return o;
}

// A cell as the web client reads it: its line breaks (CR LF, CR) as LF. The JSON writer
// escapes what the text holds.
std::string WebCellText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      out += s[i];
      continue;
    }
    out += '\n';
    if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

void TFennicQuery::CreateColumnsJSONforWeb() {
  Trace("Creating Columns");
  BeginDocumentColumns();
  if (firsttime == "yes" && structxml.empty()) {
    Trace("Creating Columns for first time");
    if (!JsonData) InitJsonVars();
    JsonData->AddPair("reporthf", std::make_shared<TJSONObject>());
    auto head = std::make_shared<TJSONObject>();
    JsonData->AddPair("headrow", head);
    head->AddPair("pivotghead", std::make_shared<TJSONObject>());
    auto rowno = std::make_shared<TJSONObject>();
    rowno->AddPair("@hide", Bool(hideFirstCol));
    head->AddPair("rowno", rowno);
    head->AddPair("znrowtype", FixedColumn("znrowtype"));
    head->AddPair("qrv__font", FixedColumn("qrv__fontdetails"));
    const bool english = LowerCase(gf().Applanguage) == "english";
    for (size_t i = 0; i < Cols.size(); ++i) {
      TColData& c = *Cols[i];
      ColData = &c;
      Trace("Creating " + c.columnname);
      if (c.RunningTotal) RunningTotals.push_back(std::to_string(i + 1));
      if (c.columnname.empty()) continue;
      std::string caption =
          c.ColumnHeading.find('{') != std::string::npos ? RePlaceCaption("columncaption", c.ColumnHeading) : c.ColumnHeading;
      if (!english && fontCDS) {
        bool found = false;
        const std::string translated = TranslatedCaption(c, found);
        if (found && !translated.empty()) caption = translated;
      }
      auto o = std::make_shared<TJSONObject>();
      o->AddPair("#text", caption);
      o->AddPair("@hide", Bool(c.hidden));
      o->AddPair("@width", std::to_string(c.width));
      o->AddPair("@dec", std::to_string(c.decimals));
      AddUnlessEmpty(*o, "@align", c.alignment);
      AddUnlessEmpty(*o, "@type", c.columnname == "app_desc" ? "c" : c.datatype);
      if (!c.actname.empty()) {
        o->AddPair("@hlaction", c.actname);
        getActionPropsJSON(c.actname, *o);
      }
      ForEachHyperlink(c, [&o](XmlNode link, const std::string& map) {
        AddUnlessEmpty(*o, "@hlink", Attr(link, "sname"));
        AddUnlessEmpty(*o, "@pop", Attr(link, "pop"));
        o->AddPair("@hltype", Attr(link, "load") == "False" ? "open" : "load");
        o->AddPair("@parentrefresh", Bool(LowerCase(Attr(link, "refresh")) == "true"));
        o->AddPair("@map", map);
      });
      head->AddPair(c.columnname, o);
    }
    Trace("Creating Columns for first time completed");
  }
  EndDocumentColumns();
}

void TFennicQuery::AddColJSONforWeb() { AddJsonPivotColumn(true); }

void TFennicQuery::CopyNewValuesToJSONforWeb() {
  StartJsonDataRow();
  std::string fonts, colours;
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    const std::string text = WebCellText(DocumentCellText(i, true, "CopyNewValuesToXML"));
    PutJsonCell(c.columnname, text);
    const std::string font = GetCellFontString(c);
    if (!font.empty()) fonts += font + "~";
    if (!c.colour.empty() && c.colour[0] == '~') colours += c.columnname + "," + c.colour.substr(1) + "~";
  }
  if (JsonObj1 && !colours.empty()) JsonObj1->AddPair("qrv__color", colours.substr(0, colours.size() - 1));
  if (JsonObj1 && !fonts.empty()) JsonObj1->AddPair("qrv__font", fonts.substr(0, fonts.size() - 1));
  if (LowerCase(ChildText(XMaster, "a18")) == "true") IncActiveRow(1);
}

void TFennicQuery::AddEmptyJsonRow() {
  auto o = NewJsonRow();
  o->AddPair("rowno", std::to_string(xmlrow));
  if (!gf().DisplayTotRows) {
    o->AddPair("znrowtype", "emptyrow");
    for (const auto& c : Cols) o->AddPair(c->columnname, "");
  }
  ++xmlrow;
  ++xmlrc;
}

std::shared_ptr<TJSONObject> TFennicQuery::JsonHeadingRow(int level, const std::string& caption) {
  const int capcol = LevelCaptionColumn();
  auto o = NewJsonRow();
  o->AddPair("rowno", std::to_string(xmlrow));
  if (totalontop) headrows.push_back(std::to_string(level) + "=" + std::to_string(xmlrow));
  ++xmlrow;
  o->AddPair("znrowtype", "subhead");
  for (size_t i = 0; i < Cols.size(); ++i)
    o->AddPair(Cols[i]->columnname, static_cast<int>(i) == capcol ? caption : std::string());
  return o;
}

void TFennicQuery::DisplayHeaderJSONforWeb(int totcnt) {
  EvalAdvExpressions("h");
  if (LowerCase(ChildText(XTotal, "a12")) == "true") AddEmptyJsonRow();
  const std::string caption = HeadingCaption();
  if (!caption.empty()) JsonHeadingRow(totcnt, caption);
  DispAdvHeader();
}

void TFennicQuery::PrintFirstHeadingJSONforWeb() {
  FirstHeadings([this](int level, const std::string& caption) { JsonObj1 = JsonHeadingRow(level, caption); });
}

void TFennicQuery::GroupBreakJSONforWeb(int level) {
  if (XTotals.empty()) return;
  RunGroupBreak(level, [this] { AddEmptyJsonRow(); });
}

void TFennicQuery::DisplayFooterJSONforWeb(int totcnt) {
  std::string caption;
  if (!FooterCaption(totcnt, caption)) return;
  std::shared_ptr<TJSONObject> row;
  if (!totalontop) {
    row = NewJsonRow();
    row->AddPair("rowno", std::to_string(xmlrow++));
    row->AddPair("znrowtype", "stot");
  }
  std::vector<bool> total;
  const std::vector<std::string> texts = FooterTexts(totcnt, caption, total);
  for (size_t i = 0; i < Cols.size(); ++i) {
    const std::string& name = Cols[i]->columnname;
    if (row) {
      row->AddPair(name, texts[i]);
      continue;
    }
    if (!total[i]) continue;
    for (const int number : HeadRowsOfLevel(totcnt)) {
      for (int r = 0; r < JsonArray->Count(); ++r) {
        const auto o = std::dynamic_pointer_cast<TJSONObject>(JsonArray->Get(r));
        const auto rowno = o ? std::dynamic_pointer_cast<TJSONString>(o->Get("rowno")) : nullptr;
        if (!rowno || gf().strtointz(rowno->Value) != number) continue;
        if (o->Get(name)) o->ReplacePair(name, texts[i]);
        break;
      }
    }
  }
  DispAdvFooter();
}

void TFennicQuery::DispAdvLineJSONforWeb(const std::vector<XmlNode>& n) {
  Trace("DispAdvLineXML1");
  for (XmlNode block : n) {
    for (XmlNode line = FirstElement(block); line; line = NextElement(line)) {
      auto o = NewJsonRow();
      o->AddPair("rowno", std::to_string(xmlrow++));
      o->AddPair("znrowtype", "stot");
      const std::vector<std::string> texts = AdvLineTexts(line);
      for (size_t k = 0; k < Cols.size(); ++k) o->AddPair(Cols[k]->columnname, texts[k]);
    }
  }
  Trace("DispAdvLineXML4");
}

void TFennicQuery::DisplayGrandTotalJSONforWeb() {
  if (GrandTotalWanted()) AddJsonGrandTotalRow();
}

}  // namespace qrv
