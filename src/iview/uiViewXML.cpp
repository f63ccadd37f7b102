/*
 * Keeps the standard property rows of each kind of view object as tables, builds the template
 * document from them, and reads stored definitions back. ConstructXML turns the tables into
 * sections, and AddDefProps copies one section into a new object. On the reading side, PropText
 * and SettingText refuse a missing or nested property, SqlPropText accepts line children as well
 * as plain text, and FlagText, DataTypeLetter and JoinedItems reduce values to short codes or
 * joined lists.
 */
#include "iview/uiViewXML.h"

#include "platform/uText.h"
#include "session/uPropTemplate.h"

namespace qrv {

namespace {

// The choice list of the yes/no rows. Their defaults are the texts True and False, which FlagText
// reads without regard to case.
constexpr const char* kTF = kTrueFalse;

// The iview section; a51 is added a second time after a50 (see kIviewLate).
const TPropDef kIview[] = {
    {"a0", "Name", "accept", "iview", "iView1", "f"},
    {"a2", "Caption", "accept", "", "iView1", "f"},
    {"a3", "LoadTStruct", "select", "", "", "f"},
    {"a4", "TrailingSpace", "accept", "", "0", "f"},
    {"a5", "PrintPageTotal", "select", kTF, "True", "f"},
    {"a6", "ExpressionSet", "accept", "", "", "f"},
    {"a7", "GroupField", "select", "", "", "f"},
    {"a8", "LinesPerPage", "accept", "", "0", "f"},
    {"a9", "Font", "others", "fonddialog", "", "f"},
    {"a10", "RowSeparator", "select", kTF, "False", "f"},
    {"a11", "GrandTotal", "select", kTF, "False", "f"},
    {"a12", "CaptionColumn", "select", "", "", "f"},
    {"a13", "Folder", "select", "folders", "", "f"},
    {"a14", "PrinterSettings", "others", "printdialog", "", "f"},
    {"a15", "OptionType", "select", "!,Query,TreeQuery,RefQuery,Report,FormReport", "", "f"},
    {"a16", "TotalSeparator", "select", "", "", "f"},
    {"a17", "DosGraphicMode", "select", "!Enabled,Disabled", "Enabled", "f"},
    {"a18", "LineSpace", "select", kTF, "False", "f"},
    {"a19", "Condensed", "select", kTF, "False", "f"},
    {"a51", "CaptionColumn", "select", "", "", "f"},
    {"a52", "CaptionColumn", "select", "", "", "f"},
    {"a53", "CaptionColumn", "select", "", "", "f"},
    {"a54", "CaptionColumn", "select", "", "", "f"},
    {"a55", "CaptionColumn", "select", "", "", "f"},
    {"a57", "DisplayParam", "select", kTF, "False", "f"},
    {"a63", "DisplayParam", "select", kTF, "False", "f"},
    {"a64", "DisplayParam", "select", kTF, "False", "f"},
    {"b9", "reportheading1", "accept", "", "", "f"},
    {"b10", "reportheading2", "accept", "", "", "f"},
    {"b11", "reportheading3", "accept", "", "", "f"},
    {"b12", "pagefooter1", "accept", "", "", "f"},
    {"b13", "pagefooter2", "accept", "", "", "f"},
    {"b14", "pagefooter3", "accept", "", "", "f"},
    {"b15", "reportfooter1", "accept", "", "", "f"},
    {"b16", "reportfooter2", "accept", "", "", "f"},
    {"b17", "reportfooter3", "accept", "", "", "f"},
    {"b35", "detailsinfooter", "select", kTF, "False", "f"},
    {"b36", "headeralign", "select", "Center,Right,Left", "Center", "f"},
    {"b37", "footeralign", "select", "Center,Right,Left", "Center", "f"},
    {"a31", "FilterExpression", "accept", "", "", "t"},
    {"a32", "Factor", "accept", "", "1", "t"},
    {"a33", "PrintLogo", "select", kTF, "False", "t"},
    {"a34", "HeadingLineSpace", "select", kTF, "False", "t"},
    {"a35", "RecordIdColumn", "accept", "", "", "t"},
    {"a36", "NextQueryName", "accept", "", "", "t"},
    {"a37", "TransId", "accept", "", "", "t"},
    {"a38", "PrinterName", "accept", "", "", "t"},
    {"a39", "ReportStyle", "select", kTF, "False", "t"},
    {"a40", "PrintIndexPage", "select", kTF, "False", "t"},
    {"a21", "Hidden", "select", kTF, "False", "t"},
    {"a41", "AbsoluteCheck", "select", kTF, "False", "t"},
    {"a42", "HeadingColor", "accept", "", "clskyblue", "t"},
    {"a43", "Heading1Font", "accept", "", "[Tahoma,9,clBlack,,True,False,False,False]", "t"},
    {"a44", "Heading2Font", "accept", "", "[Tahoma,8,clBlack,,True,False,False,False]", "t"},
    {"a45", "Heading3Font", "accept", "", "[Tahoma,8,clBlack,,True,False,False,False]", "t"},
    {"a46", "HeadRowColor", "accept", "", "$00F3AFA0", "t"},
    {"a47", "HeadRowFont", "accept", "", "[Tahoma,8,clBlack,,True,False,False,False]", "t"},
    {"a48", "OddRowColor", "accept", "", "$00EEF1F2", "t"},
    {"a49", "EvenRowColor", "accept", "", "$00E2E8E9", "t"},
    {"a50", "RowHeight", "accept", "", "18", "t"},
    {"a51", "pagesize", "accept", "", "", "t"},
    {"a60", "Fixedrows", "accept", "", "1", "f"},
    {"b18", "", "", "", "", "f"},
    {"b21", "", "", "", "", "f"},
    {"b23", "", "", "", "", "f"},
    {"b22", "", "", "", "", "f"},
    {"b38", "ViewType", "select", "!Classic,Interactive", "Classic", "f"},
    {"b39", "CachingType", "select", "!None,InMemory,Session", "None", "f"},
};

// A row holds the code, caption, entry type, choice list or editor, default and hidden flag. The
// code becomes the element name, so a new sql object starts with a1 holding sqlid, a2 and a3
// empty, and a4 holding ReportSQL.
const TPropDef kSql[] = {
    {"a1", "QueryName", "accept", "", "sqlid", "f"},
    {"a2", "SqlText", "others", "sqltext", "", "f"},
    {"a3", "RelationField", "accept", "", "", "f"},
    {"a4", "SqlType", "Select", "!ReportSQL,ParamSQL,UtilSQL,FunctionSQL,TreeSQL", "ReportSQL", "f"},
};

// The result-column section; the computed-column section is made from it (ColumnRows).
const TPropDef kQueryCol[] = {
    {"a2", "ColumnName", "accept", "sqlcolumn", "", "f"},
    {"a3", "ColumnHeading", "accept", "", "", "f"},
    {"a1", "QueryName", "accept", "", "", "f"},
    {"a4", "DataType", "select", "!Numeric,Character,Date/Time", "Numeric", "f"},
    {"a5", "Decimals", "accept", "", "0", "f"},
    {"a6", "Expression", "others", "exprdialog", "", "f"},
    {"a7", "RunningTotal", "select", kTF, "False", "f"},
    {"a8", "DisplayTotal", "select", kTF, "True", "f"},
    {"a21", "Hidden", "select", kTF, "False", "f"},
    {"a13", "NoRepeat", "select", kTF, "False", "f"},
    {"a10", "ApplyComma", "select", kTF, "True", "f"},
    {"a11", "SetFactor", "select", kTF, "False", "f"},
    {"a12", "Color", "others", "colordialog", "Clwindow", "f"},
    {"a9", "Font", "others", "fonddialog", "[Arial,8,clBlack,,False,False,False,False]", "f"},
    {"a14", "Alignment", "select", "!Right,Left,Centre", "Left", "f"},
    {"a15", "ColSeparator", "select", kTF, "True", "f"},
    {"a16", "ZeroOff", "select", kTF, "False", "f"},
    {"a17", "ColumnWidth", "accept", "", "80", "f"},
    {"a18", "DisplayExpression", "others", "displayexprdialog", "", "f"},
    {"a19", "ComputePost", "select", kTF, "False", "f"},
    {"a53", "BeforeFill", "select", "", "", "f"},
    {"a54", "Click", "select", "", "", "f"},
    {"a55", "DblClick", "select", "", "", "f"},
    {"a58", "TableName", "accept", "", "", "f"},
    {"a59", "SearchName", "accept", "", "", "f"},
    {"a61", "GroupNo", "accept", "", "0", "f"},
    {"a62", "GroupHeading", "accept", "", "", "f"},
};

// The a4 default is empty here, unlike in the result columns, and DataTypeLetter reads an empty
// type as N. In a13 the word accept is the default value, not the entry type.
const TPropDef kParams[] = {
    {"a1", "QueryName", "accept", "", "", "f"},
    {"a0", "Name", "accept", "param", "", "f"},
    {"a2", "ParamCaption", "accept", "", "", "f"},
    {"a4", "DataType", "select", "!Numeric,Character,Date/Time", "", "f"},
    {"a9", "MultiSelect", "select", "!False", "False", "f"},
    {"a6", "Expression", "others", "exprdialog", "", "f"},
    {"a10", "ValidateExpression", "others", "validateexprdialog", "", "f"},
    {"a21", "Hidden", "select", kTF, "False", "f"},
    {"a11", "ParamSqlName", "accept", "", "", "f"},
    {"a5", "Decimals", "accept", "", "0", "f"},
    {"a12", "SaveValue", "select", kTF, "True", "f"},
    {"a14", "DynamicParam", "select", kTF, "False", "f"},
    {"a56", "pvalue", "accept", "", "", "f"},
    {"a13", "ModeOfEntry", "others", "mof", "accept", "t"},
    {"a15", "Dependencies", "accept", "", "", "t"},
};

// a12 is added first as the caption column and later with its final values.
const TPropDef kSubtotals[] = {
    {"a1", "BlockedColumn", "select", "blockedcolumn", "", "f"},
    {"a12", "CaptionColumn", "select", "captioncolumn", "", "f"},
    {"a4", "HeaderCaption", "accept", "", "", "f"},
    {"a5", "FooterCaption", "accept", "", "", "f"},
    {"a18", "LineSpace", "select", kTF, "False", "f"},
    {"a7", "PageSkip", "select", kTF, "False", "f"},
    {"a10", "OpCaption", "accept", "", "", "t"},
    {"a11", "ClCaption", "accept", "", "", "t"},
    {"a12", "LineSeperator", "select", kTF, "False", "t"},
    {"a13", "TotalOrder", "accept", "", "1", "t"},
};

// The three flag rows default to False, which FlagText gives as F; a3 starts empty.
const TPropDef kButtons[] = {
    {"a0", "Caption", "accept", "", "button1", "f"},
    {"a21", "Hidden", "select", kTF, "False", "f"},
    {"a3", "Details", "others", "detaildialog", "", "f"},
    {"a15", "OptionType", "select", kTF, "False", "f"},
    {"a5", "OptionValue", "select", kTF, "False", "f"},
};

// The computed-column rows: the result-column rows without a1, naming the column editor,
// defaulting to text and to the expression "0".
std::vector<TPropDef> ColumnRows() {
  // The 27 result-column rows give 26 here, in the same order, so a row added to kQueryCol turns
  // up in the computed columns too unless it is skipped below.
  std::vector<TPropDef> rows;
  for (const TPropDef& d : kQueryCol) {
    const std::string_view code = d.code;
    if (code == "a1") continue;
    // The table row is const and shared with the querycol section, so the changes go into a copy.
    TPropDef r = d;
    if (code == "a2") r.desc = "column";
    if (code == "a4") r.def = "Character";
    if (code == "a6") r.def = "0";
    rows.push_back(r);
  }
  return rows;
}

// Text inside an element is itself a child node in pugixml, so having a child is not enough and
// the node type is tested: an element holding just the text 0 gives false, one holding an l0
// element gives true.
bool HasElementChild(XmlNode n) {
  for (XmlNode c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) return true;
  }
  return false;
}

}  // namespace

XmlDoc& TiViewXML::ConstructXML() {
  // Loading replaces the previous document, so nodes taken from an earlier call, pnode among them,
  // must not be used after this. The returned reference is to the member and lives no longer than
  // this object.
  xml.LoadXml("<root></root>");
  // Kept in a named local so that the rows are still there while AddPropSections reads the
  // sections.
  const std::vector<TPropDef> columns = ColumnRows();
  const TPropSection sections[] = {
      {"iview", kIview},      {"sql", kSql},           {"querycol", kQueryCol}, {"column", columns},
      {"params", kParams},    {"subtotals", kSubtotals}, {"buttons", kButtons},
  };
  pnode = AddPropSections(xml.Root(), sections);
  return xml;
}

// Children are added without looking for one of the same name, so a code listed twice in the
// template arrives twice: a new subtotals object gets a12 first empty and later as False. Calling
// this again on the same object would add the whole set once more.
void AddDefProps(const XmlDoc& tmpl, std::string_view section, XmlNode obj) {
  const XmlNode sec = ChildNode(tmpl.Root(), section);
  if (!sec) return;
  for (XmlNode p = FirstElement(sec); p; p = NextElement(p)) {
    AddChild(obj, p.name(), NodeText(p));
  }
}

std::string SettingText(XmlNode prop, std::string_view code) {
  // Tested first, because a missing element would otherwise pass for one without children and read
  // as an empty text. The code serves only the message.
  if (!prop) throw EIviewError("Property " + std::string(code) + " not found");
  // An SQL property stored as l0, l1 children is refused here; SqlPropText is the reader for that
  // form.
  if (HasElementChild(prop)) {
    throw EIviewError("Property " + std::string(code) + " does not hold a text");
  }
  return NodeText(prop);
}

// A property that is not found reaches SettingText as a null node, which raises the error there.
std::string PropText(XmlNode obj, std::string_view code) { return SettingText(ChildNode(obj, code), code); }

std::optional<std::vector<std::string>> SqlLines(XmlNode prop) {
  // Only the presence of l0 marks the line form, wherever it stands among the children. Returning
  // nullopt rather than an empty list lets SqlPropText tell plain text from lines.
  if (!FirstElement(prop) || !ChildNode(prop, "l0")) return std::nullopt;
  std::vector<std::string> lines;
  // Names are not used for sorting: children stored as l1, l0 give their lines in that stored
  // order.
  for (XmlNode l = FirstElement(prop); l; l = NextElement(l)) lines.push_back(NodeText(l));
  return lines;
}

std::string SqlPropText(XmlNode prop) {
  const auto lines = SqlLines(prop);
  if (!lines) return NodeText(prop);
  std::string text;
  for (size_t i = 0; i < lines->size(); ++i) {
    // Breaks go between lines only: select a, an empty line and from t give two breaks in a row
    // and none at the end.
    if (i) text += "\n";
    text += (*lines)[i];
  }
  return text;
}

// Not to be applied to its own result: T lower-cases to t, which is not true, and comes back as F.
std::string FlagText(std::string_view text) { return LowerCase(text) == "true" ? "T" : "F"; }

// Case counts: character gives N, not C. The template default of a result column, Numeric, gives N
// by the same fallback, and that of a computed column, Character, gives C.
std::string DataTypeLetter(std::string_view text) {
  if (text == "Character") return "C";
  if (text == "Date/Time") return "D";
  return "N";
}

// Each item closes with its own mark, the last one too: children with the fields 1, x and 2, y
// give 1~x@#2~y@#, and a property without child elements gives an empty string.
std::string JoinedItems(XmlNode prop, std::string_view first, std::string_view second) {
  // The two names are judged separately, so one field can come from an attribute and the other
  // from the child's text.
  auto field = [](XmlNode n, std::string_view name) { return name.empty() ? NodeText(n) : Attr(n, name); };
  std::string out;
  for (XmlNode c = FirstElement(prop); c; c = NextElement(c)) {
    out += field(c, first) + "~" + field(c, second) + "@#";
  }
  return out;
}

}  // namespace qrv
