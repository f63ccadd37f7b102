/*
 * Turns view definitions held as XML into rows of the IVIEW tables. Constant maps say, for each
 * table, which element, attribute or running number a column is filled from; RowValues applies a
 * map to one element, and WriteRow submits the result under a condition that names the row's key.
 * The designer forms take their fields from the same maps with a few changes. The insert methods
 * share enode, iname and icaption, which must be set before they run, and old rows are deleted
 * before new ones are written. A failed row is reported and the work mostly goes on.
 */
#include "iview/uIViewTables.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "iview/uiViewXML.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

using S = TColSource;
using C = TColConv;
using P = TPresence;

// These helpers build the map entries. An entry with a code is looked up as a child element of the
// row's element; one without a code reads the element itself, the row source or a constant.
constexpr TColumnSpec Name(const char* col) { return {col, S::Iname}; }
constexpr TColumnSpec Caption(const char* col) { return {col, S::Icaption}; }
// The setting must be present: with no rule for a missing element, RowValues goes on to
// SettingText, which raises for it.
constexpr TColumnSpec Set(const char* col, const char* code, const char* type = "c") {
  return {col, S::Setting, code, "", type};
}
constexpr TColumnSpec Flag(const char* col, const char* code) {
  return {col, S::Setting, code, "", "c", C::Flag};
}
// A missing setting leaves the column out of the row altogether, instead of writing it empty.
constexpr TColumnSpec Optional(const char* col, const char* code, C conv = C::None, const char* type = "c") {
  return {col, S::Setting, code, "", type, conv, P::Skip};
}
// Reads an attribute of the setting element and not its text, as pTable does with the ptable
// attribute of a3.
constexpr TColumnSpec CodeAttr(const char* col, const char* code, const char* attr) {
  return {col, S::CodeAttr, code, attr};
}
// Reads an attribute of the row's own element. The empty code keeps RowValues from looking for a
// child.
constexpr TColumnSpec Att(const char* col, const char* attr, const char* type = "c", C conv = C::None) {
  return {col, S::ElemAttr, "", attr, type, conv};
}
constexpr TColumnSpec Ord(const char* col) { return {col, S::Ordno, "", "", "n"}; }

// One setting may feed two columns: a3 gives LOAD_TSTRUCT its text and pTable its attribute, and
// a51 gives both OPEN_FORM and Page_Size. A missing b35 is stored as "F".
constexpr TColumnSpec kMain[] = {
    Name("INAME"), Caption("CAPTION"),
    Set("HEADER1", "b9"), Set("HEADER2", "b10"), Set("HEADER3", "b11"),
    Set("FOOTER1", "b15"), Set("FOOTER2", "b16"),
    Flag("GRAND_TOTAL", "a11"), Flag("DISPLAY_PARAMS", "a57"),
    Set("LOAD_TSTRUCT", "a3"), CodeAttr("pTable", "a3", "ptable"),
    Set("TRAILING_PAGE", "a4", "n"), Flag("PRINTPAGE_TOTAL", "a5"),
    Set("EXPRESSION_SET", "a6"), Set("GROUP_FIELD", "a7"), Set("LINES_PER_PAGE", "a8", "n"),
    Set("FONT", "a9"), Flag("ROW_SEPERATOR", "a10"), Set("CAPTION_COLUMN", "a12"),
    Set("FOLDER", "a13"), Set("PRINTER_SETTINGS", "a14"), Set("OPTION_TYPE", "a15"),
    Set("TOTAL_SEPERATOR", "a16"), Set("DOS_GRAPHIC_MODE", "a17"), Flag("LINE_SPACE", "a18"),
    Flag("CONDENSED", "a19"), Set("PAGE_FOOTER1", "b12"), Set("PAGE_FOOTER2", "b13"),
    Set("PAGE_FOOTER3", "b14"), Set("REPORT_FOOTER3", "b17"), Set("RECORDID_COLUMN", "a35", "n"),
    Set("FILTER_EXPRESSION", "a31"), Set("FACTOR", "a32", "n"), Flag("PRINT_LOGO", "a33"),
    Flag("HEADING_LINE_SPACE", "a34"),
    {"DETAILS_IN_FOOTER", S::Setting, "b35", "", "c", C::Flag, P::OrEmpty, "F"},
    Optional("HEADER_ALIGN", "b36"), Optional("FOOTER_ALIGN", "b37"),
    Set("NEXT_QUERYNAME", "a36"), Set("TRANSID", "a37"), Set("PRINTER_NAME", "a38"),
    Flag("REPORT_STYLE", "a39"), Flag("PRINT_INDEXPAGE", "a40"), Flag("HIDDEN", "a21"),
    Flag("ABSOLUTE_CHECK", "a41"), Set("HEADING_COLOR", "a42"), Set("HEADING1_FONT", "a43"),
    Set("HEADING2_FONT", "a44"), Set("HEADING3_FONT", "a45"), Set("HEAD_ROWCOLOR", "a46"),
    Set("HEAD_ROWFONT", "a47"), Set("ODD_COLOR", "a48"), Set("EVEN_COLOR", "a49"),
    Set("ROW_HEIGHT", "a50", "n"), Set("FIXED_ROWS", "a60", "n"), Set("PAPER_SIZE", "b18"),
    Set("SOURCE_KEY", "b21"), Set("ORIENTATION", "b23"), Set("NO_OF_COPIES", "b22", "n"),
    Set("OPEN_FORM", "a51"), Set("EXTRACT_DATA", "a52"), Set("BEFORE_FILL", "a53"),
    Set("CLICK", "a54"), Set("DBLCLICK", "a55"), Flag("HIDE_FIRSTCOL", "a63"),
    Flag("HIDE_COLUMN_LINES", "a64"), Optional("SH_GRAPH", "a65", C::Flag),
    Optional("FITTOPAGE", "a66", C::Flag), Att("parrange", "parrange", "n", C::ParRange),
    Optional("ViewType", "b38"), Optional("Caching_Type", "b39"), Set("Page_Size", "a51", "n"),
};

// Serves both kinds of column element. QUERY_NAME is left out unless the element's cat is
// "querycol". F_NAME, from a2, is also the key the insert uses, so both must go on reading the
// same setting.
constexpr TColumnSpec kCols[] = {
    Name("INAME"), Caption("ICAPTION"), Set("F_NAME", "a2"), Set("F_CAPTION", "a3"),
    Set("DECIMALS", "a5", "n"), {"DATATYPE", S::Setting, "a4", "", "c", C::DataType},
    Flag("HIDDEN", "a21"), Set("EXPRESSION", "a6"), Flag("RUNNING_TOTAL", "a7"),
    Flag("DISPLAY_TOTAL", "a8"), Att("Colcat", "cat"), Ord("ordno"),
    {"QUERY_NAME", S::Setting, "a1", "", "c", C::None, P::QueryColOnly},
    Flag("NO_REPEAT", "a13"), Flag("APPLY_COMMA", "a10"), Flag("SET_FACTOR", "a11"),
    Set("ALIGNMENT", "a14"), Flag("COL_SEPERATOR", "a15"), Flag("ZERO_OFF", "a16"),
    Flag("COMPUTE_POST", "a19"), Set("COLOR", "a12"), Set("FONT", "a9"),
    Set("COLUMN_WIDTH", "a17", "n"), Set("DISP_EXPR", "a18"), Set("BEFORE_FILL", "a53"),
    Set("CLICK", "a54"), Set("DBLCLICK", "a55"), Set("TABLE_NAME", "a58"),
    Set("SEARCH_NAME", "a59"), Set("GROUP_NO", "a61", "n"), Set("GROUP_HEADING", "a62"),
    // Cell fonts in the joined form, so that the rebuild restores them.
    {"SET_CELLFONT", S::Joined, "a22", "", "c", C::None, P::OrEmpty},
};

// The header and footer colours are attributes of the same elements, a4 and a5, that hold the
// header and footer texts.
constexpr TColumnSpec kSubTotals[] = {
    Name("INAME"), Set("KEY_COLUMN", "a1"), Set("HEADER", "a4"),
    CodeAttr("HEADER_COLOR", "a4", "fcolor"), Set("FOOTER", "a5"),
    CodeAttr("FOOTER_COLOR", "a5", "fcolor"), Set("CAPTION", "a12"), Set("SUBTOTAL_ORDER", "a13"),
    Ord("ordno"), Flag("LINE_SPACE", "a18"), Flag("PAGESKIP", "a7"),
    Att("Total_Ontop", "totalontop", "c", C::Flag),
};

// Apart from the view name and the number, everything comes from the button element's name and
// attributes, so no child elements are required.
constexpr TColumnSpec kButtons[] = {
    Name("INAME"), {"BUTTON_NAME", S::ElemName}, Att("CAPTION", "caption"), Att("HINT", "hint"),
    Ord("ordno"), Att("IMG", "img"), Att("POSITION", "position"), Att("FLAT", "flat"),
    Att("DOWN", "down"), Att("SNAME", "sname"), Att("BCONTAINER", "container"),
    Att("ACTION", "action"), Att("BTASK", "task"), Att("BDEF", "def"), Att("CAT", "cat"),
    Att("BPARENT", "parent"), Att("TLHW", "tlhw"), Att("FONT", "font"), Att("BFILE", "file"),
    Att("BALIGN", "align"),
};

constexpr TColumnSpec kComps[] = {
    Name("INAME"), Att("LocalNum", "LocalNum", "n"), Att("ABTN", "btn", "n"),
    Att("VUPD", "vupd"), Att("pnl_height", "pnlheight", "n"),
};

// SUGGESTIVE and EXP both come from a6, one from its attribute and the other from its text. DEPS
// is the text of the child s inside a15. BLOBNO carries its constant "1" in the slot other entries
// use for an attribute name.
constexpr TColumnSpec kParams[] = {
    Name("INAME"), Set("PNAME", "a0"), Set("PCAPTION", "a2"),
    {"DTYPE", S::Setting, "a4", "", "c", C::DataType},
    {"SUGGESTIVE", S::CodeAttr, "a6", "sugg", "c", C::Flag},
    Set("EXP", "a6"), Set("VAL_EXP", "a10"), Flag("HIDDEN", "a21"), Set("DECIMALS", "a5", "n"),
    Set("VALUE", "a56"), Set("MOE", "a13"), Set("SCRIPTTEXT", "a11"),
    {"BLOBNO", S::Constant, "", "1", "n"}, Att("PORD", "ord", "n"), Ord("ordno"),
    {"DEPS", S::SubText, "a15", "s", "c", C::None, P::OrEmpty},
    Flag("MULTISELECT", "a9"), Flag("DYNAMIC_PARAM", "a14"), Set("QUERY_NAME", "a1"),
    Flag("SAVE_VALUE", "a12"), Optional("PARAM_WIDTH", "a67", C::None, "n"),
    {"clrcache", S::Setting, "a68", "", "c", C::Flag, P::OrEmpty, "F"},
    {"Picklist_cols", S::Joined, "a16", "", "c", C::None, P::OrEmpty},
};

// TASK and TYPE, from a1 and a4, also make up the key in InsertIntoIviewSqlTable.
constexpr TColumnSpec kSql[] = {
    Name("INAME"), {"SNAME", S::ElemName}, Ord("ORDNO"), {"SCRIPTTEXT", S::SqlText, "a2"},
    Att("CAT", "cat"), Set("TYPE", "a4"), Set("TASK", "a1"),
    {"BLOBNO", S::Constant, "", "1", "n"}, Set("RELATION_FIELD", "a3"),
};

constexpr TColumnSpec kHypLink[] = {
    Name("INAME"), {"HYPNAME", S::ElemName}, Att("SNAME", "sname"), Att("HYPSOURCE", "source"),
    Att("POPUP", "pop", "c", C::Flag), Att("HYPREFRESH", "refresh", "c", C::Flag),
    Att("LOADNAME", "load", "c", C::Flag), Ord("ordno"),
};

// INAME and HYPNAME are given by the hyperlink (TRowSource::iname and icaption).
constexpr TColumnSpec kHypParVal[] = {
    Name("INAME"), Caption("HYPNAME"), Att("FIELD", "n"), Att("PARVALUE", "v"),
};

// The list form of a list-valued property: pick-list columns by ci and cn, cell fonts by
// their text and textstyle.
std::string JoinedValue(XmlNode prop, std::string_view code) {
  return code == "a22" ? JoinedItems(prop, "", "textstyle") : JoinedItems(prop, "ci", "cn");
}

std::string SqlScript(XmlNode prop, std::string_view code) {
  // Without a list of lines the setting is read as plain text. Otherwise every line, the last one
  // too, ends in a carriage return and a line feed, so two lines give two line ends.
  const auto lines = SqlLines(prop);
  if (!lines) return SettingText(prop, code);
  std::string text;
  for (const std::string& l : *lines) text += l + "\r\n";
  return text;
}

std::string Convert(TColConv conv, const std::string& text) {
  switch (conv) {
    case TColConv::Flag: return FlagText(text);
    case TColConv::DataType: return DataTypeLetter(text);
    case TColConv::ParRange: {
      // A blank value becomes "1"; " 3 " becomes "3".
      const std::string t = Trim(text);
      return t.empty() ? "1" : t;
    }
    case TColConv::Lower: return LowerCase(text);
    // Nothing to do here: RowValues has already put in the default, which it takes from the map
    // entry and this function does not receive.
    case TColConv::EmptyDefault: break;
    case TColConv::None: break;
  }
  return text;
}

// A null pointer and an empty string both mean that the entry names no code.
bool IsSet(const char* s) { return s && *s; }

}  // namespace

// The spans refer to constant arrays that live as long as the program, so callers may keep them.
std::span<const TColumnSpec> IViewMainColumns() { return kMain; }
std::span<const TColumnSpec> IViewColsColumns() { return kCols; }
std::span<const TColumnSpec> IViewSubTotalsColumns() { return kSubTotals; }
std::span<const TColumnSpec> IViewButtonsColumns() { return kButtons; }
std::span<const TColumnSpec> IViewCompsColumns() { return kComps; }
std::span<const TColumnSpec> IViewParamsColumns() { return kParams; }
std::span<const TColumnSpec> IViewSqlColumns() { return kSql; }
std::span<const TColumnSpec> IViewHypLinkColumns() { return kHypLink; }
std::span<const TColumnSpec> IViewHypParValColumns() { return kHypParVal; }

// Works on a copy, so the maps used for the tables keep their own names and rules.
std::vector<TColumnSpec> DesignerColumns(std::span<const TColumnSpec> map) {
  std::vector<TColumnSpec> out(map.begin(), map.end());
  for (TColumnSpec& spec : out) {
    // Holds on to the original name, so the tests below still compare with it after spec.column
    // has been replaced.
    const std::string_view col = spec.column;
    if (col == "VALUE") spec.column = "PVALUE";
    if (col == "ViewType") {
      // The default covers an element that is there but empty. ViewType is still an optional
      // entry, so a missing b38 leaves the field out and does not give "Classic".
      spec.conv = C::EmptyDefault;
      spec.missing = "Classic";
    }
    if (col == "Page_Size") spec.presence = P::Skip;
  }
  return out;
}

// Picks the map for a form and adjusts single fields. The column and subtotal forms are built from
// plain copies, while the view and parameter forms start from DesignerColumns.
std::vector<TColumnSpec> DesignerFormFields(std::string_view form) {
  // Sets the conversion along with the name, so even a field renamed to itself changes when its
  // conversion differs.
  auto rename = [](std::vector<TColumnSpec> fields, std::string_view from, const char* to, TColConv conv) {
    for (TColumnSpec& f : fields)
      if (std::string_view(f.column) == from) {
        f.column = to;
        f.conv = conv;
      }
    return fields;
  };
  auto copy = [](std::span<const TColumnSpec> m) { return std::vector<TColumnSpec>(m.begin(), m.end()); };
  // The name field of the view form is spelled in lower case.
  if (form == "ad_ia") return rename(DesignerColumns(kMain), "INAME", "iname", C::None);
  if (form == "ad_iq") return copy(kSql);
  if (form == "ad_ip") return DesignerColumns(kParams);
  // The column form takes the data type as the definition names it.
  if (form == "ad_ic") return rename(copy(kCols), "DATATYPE", "DTYPE", C::None);
  if (form == "ad_iu") return copy(kComps);
  if (form == "ad_ib") return copy(kButtons);
  // The name stays the same here; the call only makes the caption lower case.
  if (form == "ad_is") return rename(copy(kSubTotals), "CAPTION", "CAPTION", C::Lower);
  if (form == "ad_ih") return copy(kHypLink);
  throw EIviewError("No designer form " + std::string(form));
}

// Builds one row in the order of the map. For each entry it finds the setting element, applies the
// rule for a missing one, reads the text and converts it. An entry that raises ends the whole row,
// so callers never receive half of one.
std::vector<TColumnValue> RowValues(std::span<const TColumnSpec> map, const TRowSource& src) {
  std::vector<TColumnValue> row;
  for (const TColumnSpec& spec : map) {
    XmlNode prop;
    if (IsSet(spec.code)) {
      prop = ChildNode(src.elem, spec.code);
      if (!prop) {
        if (spec.presence == P::Skip) continue;
        if (spec.presence == P::OrEmpty) {
          row.push_back({spec.column, spec.missing, spec.type});
          continue;
        }
      }
    }
    // Tested after the lookup, so a "column" element passes over QUERY_NAME here whether or not it
    // has an a1.
    if (spec.presence == P::QueryColOnly && qrv::Attr(src.elem, "cat") != "querycol") continue;
    std::string text;
    switch (spec.source) {
      case S::Iname: text = src.iname; break;
      case S::Icaption: text = src.icaption; break;
      case S::Setting: text = SettingText(prop, spec.code); break;
      case S::CodeAttr:
        if (!prop) SettingText(prop, spec.code);  // raises: the element is read for its attribute
        text = qrv::Attr(prop, spec.attr);
        break;
      case S::ElemAttr: text = qrv::Attr(src.elem, spec.attr); break;
      case S::ElemName: text = src.elem.name(); break;
      case S::Ordno: text = std::to_string(src.ordno); break;
      // For a constant the attribute slot holds the value itself.
      case S::Constant: text = spec.attr; break;
      case S::SqlText:
        text = SqlScript(prop, spec.code);
        break;
      case S::SubText: text = NodeText(ChildNode(prop, spec.attr)); break;
      case S::Joined: text = JoinedValue(prop, spec.code); break;
    }
    // Has to come before Convert, which has no access to the default.
    if (spec.conv == C::EmptyDefault && text.empty()) text = spec.missing;
    row.push_back({spec.column, Convert(spec.conv, text), spec.type});
  }
  return row;
}

// ---- The object ---------------------------------------------------------------------------

namespace {

// The highest suffix, not the count: with the name without a number there are 100 possible files.
constexpr int kLastErrorFile = 99;
constexpr const char* kTag = "\\uIViewTables\\";

// The elements of root whose cat is `cat` (exact).
bool CatIs(XmlNode n, std::string_view cat) { return qrv::Attr(n, "cat") == cat; }

}  // namespace

// Three data sets are used so that statements do not disturb each other: ixds walks the list of
// views while cxds writes the rows, and Sxds writes hyperlink parameters. If no error file can be
// opened, the constructor throws and no object exists.
TIViewTables::TIViewTables(TZnProvider* qrv) : znpro(qrv) {
  cxds = znpro->dbm->GetXDS();
  Sxds = znpro->dbm->GetXDS();
  ixds = znpro->dbm->GetXDS();
  ixds->Setbuffered(true);
  OpenErrorFile();
}

TIViewTables::~TIViewTables() {
  if (ErrorFile) std::fclose(ErrorFile);  // closing releases the advisory lock
}

// Tries iviewtbl.txt, then iviewtbl1.txt and so on up to iviewtbl99.txt, and keeps the first one
// it can lock. Each refusal is noted in ErrorMsg before the next name is tried.
void TIViewTables::OpenErrorFile() {
  for (int n = 0; n <= kLastErrorFile; ++n) {
    const std::string name = "iviewtbl" + (n ? std::to_string(n) : std::string()) + ".txt";
    // Opened without truncating: a file another object holds must not lose its lines. The
    // program's own file: a link or FIFO planted at its name is refused, never followed.
    int fd = -1;
    try {
      fd = OpenOwnFile(name, TWriteMode::kAppend, 0644).Release();
    } catch (const EPathError& e) {
      ErrorMsg = std::string("Cannot create ") + name + ": " + e.what();
      continue;
    }
    // The lock does not wait, so a file in use is passed over at once. It belongs to this opening
    // of the file, so two objects in one process also exclude each other. Truncating comes second
    // because only the holder of the lock may empty the file.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
      ErrorMsg = "Cannot create " + name + ": the file is in use by another object";
      ::close(fd);
      continue;
    }
    // From here the stream owns the descriptor, and closing the stream closes it. Until then each
    // failure path has to close it itself.
    ErrorFile = ::fdopen(fd, "w");
    if (!ErrorFile) {
      ErrorMsg = MakeInOutError(errno, "Cannot create", name).what();
      ::close(fd);
      continue;
    }
    errorFileName_ = name;
    return;
  }
  throw EInOutError(0, "I/O error: none of the error-log files iviewtbl.txt to iviewtbl" +
                           std::to_string(kLastErrorFile) + ".txt can be created in " +
                           ExcludeTrailingPathDelimiter(CurrentFolder()));
}

// Sends a message to the log, the message output and the error file. It leaves errorstr and
// ErrorMsg alone; a caller that wants them set does so itself.
void TIViewTables::Report(const std::string& routine, const std::string& message) {
  TGeneralFunctions& gf = *znpro->dbm->gf;
  gf.DoDebug->Log(gf.Qrv_logstr + kTag + routine + " - " + message);
  gf.DoDebug->Msg(message);
  if (ErrorFile) {
    std::fputs((message + "\n").c_str(), ErrorFile);
    // Flushed after each message, so the line has left the program's buffer even if the process
    // ends abruptly.
    std::fflush(ErrorFile);
  }
}

// Values from the definition enter the SQL text as literals quoted for the database in use. Any
// new condition built here needs the same call.
std::string TIViewTables::Q(const std::string& value) const {
  return QuoteLiteral(znpro->dbm->gf->dbase, value);
}

void TIViewTables::WriteRow(TXDS& ds, const std::string& table, const std::vector<TColumnValue>& row,
                            const std::string& where) {
  // Drops columns submitted by an earlier row whose write failed; they would otherwise be stored
  // with this one.
  ds.ClearEdit();
  for (const TColumnValue& v : row) ds.Submit(v.column, v.value, v.type);
  ds.AddOrEdit(table, where);
  ds.close();
}

// Stores the one definition enode points at, so enode must be set beforehand. The names are taken
// from its root attributes, and every statement after that uses them.
void TIViewTables::InsertIntoIViewTables() {
  iname = qrv::Attr(enode, "name");
  icaption = qrv::Attr(enode, "caption");
  ErrorMsg.clear();
  // This path returns before the deletion and WriteAll, so neither runs for it.
  if (ForKvd) {
    InsertIntoKvdIViewTables();
    return;
  }
  // Deleting first keeps rows of columns, buttons or parameters that are no longer in the
  // definition from staying behind.
  DeleteRecordsInIviewTables();
  WriteAll();
}

void TIViewTables::WriteAll() {
  InsertIntoIViewMainTable();
  InsertIntoIViewColsTable();
  InsertIntoIviewSubTotalsTable();
  InsertIntoIviewButtonsTable();
  InsertIntoIviewParamsTable();
  InsertIntoIviewSqlTable();
  InsertIntoIviewHyperlinksTable();
}

// Rewrites the tables for every view named in the iviews table. Each view has its own try block,
// so a definition that cannot be read does not stop the following ones.
void TIViewTables::UpdateIViewTables() {
  ixds->close();
  ixds->SetSqlText("select distinct name from iviews");
  ixds->open();
  for (ixds->first(); !ixds->eof(); ixds->next()) {
    try {
      znml = znpro->GetStructure("iviews", ixds->fieldbyname("name").AsString(), "", "");
      enode = znml->Root();
      // The stored name comes from the definition itself and not from the list, and the deletion
      // below uses it too.
      iname = qrv::Attr(enode, "name");
      icaption = qrv::Attr(enode, "caption");
      DeleteRecordsInIviewTables();
      if (pnlBtm) pnlBtm->SetLabel("Storing Values to " + iname + "(IView) tables");
      WriteAll();
    } catch (const std::exception& e) {
      errorstr = e.what();
    }
    // errorstr is set by the catch above or by InsertIntoIViewMainTable, which also clears it at
    // its start. Errors in rows of the other tables go through Report and do not show up here.
    if (!errorstr.empty()) {
      TGeneralFunctions& gf = *znpro->dbm->gf;
      gf.DoDebug->Log(gf.Qrv_logstr + kTag + "UpdateIViewTables - " + errorstr);
      ErrorMsg = errorstr;
      if (ErrorFile) {
        std::fputs((errorstr + "\n").c_str(), ErrorFile);
        std::fflush(ErrorFile);
      }
    }
  }
}

void TIViewTables::DeleteRecordsInIviewTables() {
  const std::string statements[] = {
      "delete from IVIEWMAIN WHERE INAME =",     "delete from IVIEWCOLS WHERE INAME =",
      "delete from IVIEWBUTTONS WHERE INAME =",  "delete from IVIEWSUBTOTALS WHERE INAME =",
      "delete from IVIEWPARAMS  WHERE INAME =",  "delete from IVIEWSQL WHERE INAME =",
      "delete from IVIEWHYPLINK WHERE INAME =",  "delete from IVIEWHYPPARVAL WHERE INAME =",
  };
  for (const std::string& s : statements) {
    // One try block per statement, so a failure on one table still lets the others be emptied.
    try {
      znpro->ExecSQL(s + Q(iname), "", "", false);
    } catch (const std::exception& e) {
      Report("DeleteRecordsInIviewTables", e.what());
    }
  }
}

void TIViewTables::InsertIntoIViewMainTable() {
  errorstr.clear();
  try {
    // The main row reads its settings from the iview child, while its name and caption come from
    // the root.
    const XmlNode view = ChildNode(enode, "iview");
    if (!view) throw EIviewError("The definition has no iview element");
    cxds->close();
    // Columns left from a failed write of another table must not reach this row.
    cxds->ClearEdit();
    // The whole row is built before anything is submitted, so a missing setting raises while cxds
    // is still empty.
    const auto row = RowValues(kMain, {view, iname, icaption});
    for (const TColumnValue& v : row) cxds->Submit(v.column, v.value, v.type);
    cxds->AddOrEdit("IVIEWMAIN", "INAME =" + Q(iname));
    cxds->close();
  } catch (const std::exception& e) {
    // Besides being reported, the error is kept for UpdateIViewTables, which tests errorstr after
    // each view.
    errorstr = e.what();
    ErrorMsg = errorstr;
    Report("InsertIntoIViewMainTable", errorstr);
  }
}

// Query columns and added columns share one numbering in document order.
void TIViewTables::InsertIntoIViewColsTable() {
  int n = 0;
  for (XmlNode c = FirstElement(enode); c; c = NextElement(c)) {
    if (!CatIs(c, "querycol") && !CatIs(c, "column")) continue;
    try {
      // Counted before the write, so a failing column keeps its number: if the second of three
      // fails, the third is still stored as 3.
      ++n;
      const auto row = RowValues(kCols, {c, iname, icaption, n});
      WriteRow(*cxds, "IVIEWCOLS", row, "INAME = " + Q(iname) + " and F_NAME = " + Q(PropText(c, "a2")));
    } catch (const std::exception& e) {
      Report("InsertIntoIViewColsTable", e.what());
    }
  }
}

void TIViewTables::InsertIntoIviewSubTotalsTable() {
  int n = 0;
  for (XmlNode c = FirstElement(enode); c; c = NextElement(c)) {
    if (!CatIs(c, "subtotals")) continue;
    try {
      ++n;
      // A subtotal level is identified within its view by its key column, read from the same a1
      // that fills KEY_COLUMN.
      const std::string where = "INAME = " + Q(iname) + " and KEY_COLUMN = " + Q(PropText(c, "a1"));
      WriteRow(*cxds, "IVIEWSUBTOTALS", RowValues(kSubTotals, {c, iname, icaption, n}), where);
    } catch (const std::exception& e) {
      Report("InsertIntoIviewSubTotalsTable", e.what());
    }
  }
}

void TIViewTables::InsertIntoIviewButtonsTable() {
  const XmlNode comps = ChildNode(enode, "comps");
  // Thrown outside the try blocks for single rows, so it leaves WriteAll and the parameter, SQL
  // and hyperlink tables are not written. UpdateIViewTables catches it and goes on with the next
  // view.
  if (!comps) throw EIviewError("The definition of " + iname + " has no comps element");
  // The comps element has a row of its own with the view-wide values; its child elements become
  // the button rows.
  InsertIntoIviewCompsTable(comps);
  int p = 0;
  for (XmlNode b = FirstElement(comps); b; b = NextElement(b)) {
    try {
      ++p;
      const std::string where = "INAME = " + Q(iname) + "and BUTTON_NAME =" + Q(b.name());
      WriteRow(*cxds, "IVIEWBUTTONS", RowValues(kButtons, {b, iname, icaption, p}), where);
    } catch (const std::exception& e) {
      Report("InsertIntoIviewButtonsTable", e.what());
    }
  }
}

void TIViewTables::InsertIntoIviewCompsTable(XmlNode comps) {
  try {
    WriteRow(*cxds, "IVIEWCOMPS", RowValues(kComps, {comps, iname, icaption}), "INAME = " + Q(iname));
  } catch (const std::exception& e) {
    Report("InsertIntoIviewCompsTable", e.what());
  }
}

// Parameters are numbered among themselves in document order, apart from the PORD value, which the
// definition gives in its ord attribute.
void TIViewTables::InsertIntoIviewParamsTable() {
  int n = 0;
  for (XmlNode c = FirstElement(enode); c; c = NextElement(c)) {
    if (!CatIs(c, "params")) continue;
    try {
      ++n;
      const std::string where = "INAME = " + Q(iname) + " and PNAME = " + Q(PropText(c, "a0"));
      WriteRow(*cxds, "IVIEWPARAMS", RowValues(kParams, {c, iname, icaption, n}), where);
    } catch (const std::exception& e) {
      Report("InsertIntoIviewParamsTable", e.what());
    }
  }
}

void TIViewTables::InsertIntoIviewSqlTable() {
  int n = 0;
  for (XmlNode c = FirstElement(enode); c; c = NextElement(c)) {
    // SQL texts and expressions go into the same table and share one numbering; the stored CAT
    // tells them apart.
    if (!CatIs(c, "sql") && !CatIs(c, "expr")) continue;
    try {
      ++n;
      cxds->close();
      // The element's name is not part of the key: a row is addressed by view, task and type.
      const std::string where = "INAME =" + Q(iname) + " and TASK = " + Q(PropText(c, "a1")) +
                                " and TYPE = " + Q(PropText(c, "a4"));
      WriteRow(*cxds, "IVIEWSQL", RowValues(kSql, {c, iname, icaption, n}), where);
    } catch (const std::exception& e) {
      Report("InsertIntoIviewSqlTable", e.what());
    }
  }
}

void TIViewTables::InsertIntoIviewHyperlinksTable() {
  for (XmlNode links = FirstElement(enode); links; links = NextElement(links)) {
    if (!CatIs(links, "hyperlinks")) continue;
    // The block covers a whole hyperlinks element, so an error writing one link ends that
    // element's remaining links. The next hyperlinks element is still handled.
    try {
      cxds->close();
      // The numbering starts again at 1 for each hyperlinks element.
      int n = 0;
      for (XmlNode h = FirstElement(links); h; h = NextElement(h)) {
        ++n;
        const std::string where = "INAME =" + Q(iname) + " and HYPNAME = " + Q(h.name());
        WriteRow(*cxds, "IVIEWHYPLINK", RowValues(kHypLink, {h, iname, icaption, n}), where);
        // The parameters follow their link's row. A failed parameter is reported inside the call
        // and does not end the loop over the links.
        InsertIntoIviewHypParValTable(iname, h.name(), h);
      }
    } catch (const std::exception& e) {
      Report("InsertIntoIviewHyperlinksTable", e.what());
    }
  }
}

// Writes through Sxds, which leaves cxds to the loop over the links that calls this method.
void TIViewTables::InsertIntoIviewHypParValTable(const std::string& viewName, const std::string& hypName,
                                                 XmlNode hyperlink) {
  Sxds->close();
  for (XmlNode p = FirstElement(hyperlink); p; p = NextElement(p)) {
    try {
      const std::string where = "INAME =" + Q(iname) + "and HYPNAME = " + Q(hypName) +
                                "and FIELD = " + Q(qrv::Attr(p, "n"));
      // The link's name travels in the caption slot of the row source, which is where the map
      // reads HYPNAME from.
      WriteRow(*Sxds, "IVIEWHYPPARVAL", RowValues(kHypParVal, {p, viewName, hypName}), where);
    } catch (const std::exception& e) {
      Report("InsertIntoIviewHypParValTable", e.what());
    }
  }
}

}  // namespace qrv
