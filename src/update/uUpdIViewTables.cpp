// The report-view tables: their creation and refill outside the run, and the update steps of
// 9.7.0.0 that create them or add the columns newer definitions carry. Besides the columns of
// the steps, every column the report-view table writer fills is made when missing, so that a
// refill never meets a column no step created.

#include <cctype>
#include <memory>

#include "iview/uIViewTables.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

using Cols = std::vector<TUpdColumn>;

// The script column: Oracle's NCLOB, MS SQL's varchar(max), text elsewhere.
TUpdColumn Script(TUpdEngine e) {
  // NCLOB starts with a capital, so TypeAsWritten upper-cases whatever type it maps to. The two
  // lower-case spellings keep the case UpdColumnType returns.
  return {"SCRIPTTEXT", e == TUpdEngine::Oracle ? "NCLOB" : e == TUpdEngine::MsSql ? "varchar(max)" : "text"};
}

// The engine's type, in the letter case the step writes it in ("VARCHAR2(20)" -> "VARCHAR(20)").
std::string TypeAsWritten(const TUpdColumn& c, TUpdEngine e) {
  // UpdColumnType picks the engine's type, and only its letter case is settled here. The first
  // letter of the written type decides for the whole result: VARCHAR2(8) gives an upper-case type,
  // varchar2(8) leaves the mapped type as it came.
  const std::string type = UpdColumnType(c, e);
  // The empty test must come first, because the next operand reads the first character. The cast
  // keeps isupper defined for characters that are negative as plain char.
  return !c.oracleType.empty() && std::isupper(static_cast<unsigned char>(c.oracleType[0])) ? UpperCase(type) : type;
}

// Builds the column list that both CREATE and ALTER statements embed, as "NAME TYPE" pairs with a
// comma and no blank between them. An empty list gives an empty string, and neither brackets nor
// the table name are added, so the caller supplies the bracketing its engine wants.
std::string Joined(const Cols& cols, TUpdEngine e) {
  std::string s;
  for (size_t i = 0; i < cols.size(); ++i) s += (i ? "," : "") + cols[i].name + " " + TypeAsWritten(cols[i], e);
  return s;
}

// "CREATE TABLE <t>(<columns>)" in the step's letter case; PostgreSQL guarded.
std::string CreateSql(const std::string& head, const std::string& table, const Cols& cols, TUpdEngine e) {
  // PostgreSQL ignores head and builds its statement from the table name and columns. The other
  // engines ignore table and use head as it stands, so head must already name the same table and
  // end with the opening bracket; only the closing one is added here.
  if (e == TUpdEngine::Postgre) return UpdCreateTableSql({table, cols, {}}, e);
  return head + Joined(cols, e) + ")";
}

// The columns the table writer fills beyond those the steps create ("name,letter,width,dec").
const std::vector<std::string>& WriterColumns(const std::string& table) {
  // Built once, on the first call, and shared afterwards. Keys are compared exactly, so a table
  // name must arrive in capitals. An entry such as "Page_Size,n,10,0" reads as name, type letter,
  // width and decimals.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kColumns = {
      {"IVIEWMAIN",
       {"pTable,c,50,0", "HEADER_ALIGN,c,10,0", "FOOTER_ALIGN,c,10,0", "parrange,n,5,0", "ViewType,c,20,0",
        "Caching_Type,c,20,0", "Page_Size,n,10,0"}},
      {"IVIEWCOLS",
       {"QUERY_NAME,c,20,0", "Colcat,c,10,0", "ordno,n,5,0", "COMPUTE_POST,c,1,0", "COLUMN_WIDTH,n,5,0",
        "DISP_EXPR,t,0,0", "SET_CELLFONT,t,0,0"}},
      {"IVIEWSUBTOTALS", {"HEADER_COLOR,c,30,0", "FOOTER_COLOR,c,30,0", "ordno,n,5,0", "Total_Ontop,c,1,0"}},
      {"IVIEWBUTTONS", {"ordno,n,5,0", "DOWN,c,10,0", "BFILE,c,250,0", "BALIGN,c,20,0"}},
      {"IVIEWPARAMS", {"PORD,n,5,0", "ordno,n,5,0", "PARAM_WIDTH,n,5,0", "clrcache,c,1,0", "Picklist_cols,t,0,0"}},
      {"IVIEWSQL",
       {"SNAME,c,50,0", "ORDNO,n,5,0", "CAT,c,10,0", "TYPE,c,20,0", "TASK,c,50,0", "RELATION_FIELD,c,100,0"}},
      {"IVIEWHYPLINK", {"ordno,n,5,0"}},
  };
  // Static, because the function returns a reference and a local empty list would be gone by the
  // time the caller reads it.
  static const std::vector<std::string> kNone;
  // A table without an entry, such as IVIEWHYPPARVAL, falls through to the empty list; that is a
  // normal answer and not an error.
  for (const auto& [name, cols] : kColumns)
    if (name == table) return cols;
  return kNone;
}

// The ten columns of the main table's first layout. CreateIViewTables makes the table from these
// alone, while AddFieldsInIviewMain puts MainAdded behind them, so a name may stand in only one of
// the two lists: a CREATE TABLE naming a column twice is refused.
const Cols& MainBase() {
  static const Cols c = {{"INAME", "varchar2(8)"},      {"CAPTION", "varchar2(250)"},      {"HEADER1", "varchar2(250)"},
                         {"HEADER2", "varchar2(250)"},  {"HEADER3", "varchar2(250)"},      {"GRAND_TOTAL", "varchar2(1)"},
                         {"DISPLAY_PARAMS", "varchar2(1)"}, {"LOAD_TSTRUCT", "VARCHAR2(5)"}, {"FOOTER1", "varchar2(250)"},
                         {"FOOTER2", "varchar2(250)"}};
  return c;
}

// The 55 columns the 9.7.0.0 step adds to the main table; four are wider off Oracle.
Cols MainAdded(TUpdEngine e) {
  // Returned by value, since the widths depend on the engine. TRAILING_PAGE, for example, is
  // NUMERIC(2) on Oracle and NUMERIC(5) elsewhere, and RECORDID_COLUMN goes from 15 to 17 digits.
  const bool o = e == TUpdEngine::Oracle;
  return {{"TRAILING_PAGE", o ? "NUMERIC(2)" : "NUMERIC(5)"},
          {"PRINTPAGE_TOTAL", "varchar2(1)"},
          {"EXPRESSION_SET", "varchar2(100)"},
          {"GROUP_FIELD", "varchar2(20)"},
          {"LINES_PER_PAGE", o ? "NUMERIC(2)" : "NUMERIC(5)"},
          {"FONT", "varchar2(50)"},
          {"ROW_SEPERATOR", "varchar2(1)"},
          {"CAPTION_COLUMN", "varchar2(20)"},
          {"FOLDER", "varchar2(20)"},
          {"PRINTER_SETTINGS", "varchar2(50)"},
          {"OPTION_TYPE", "varchar2(20)"},
          {"TOTAL_SEPERATOR", "varchar2(20)"},
          {"DOS_GRAPHIC_MODE", "varchar2(10)"},
          {"LINE_SPACE", "varchar2(1)"},
          {"CONDENSED", "varchar2(1)"},
          {"PAGE_FOOTER1", "varchar2(50)"},
          {"PAGE_FOOTER2", "varchar2(50)"},
          {"PAGE_FOOTER3", "varchar2(50)"},
          {"REPORT_FOOTER3", "varchar2(50)"},
          {"RECORDID_COLUMN", o ? "NUMERIC(15)" : "NUMERIC(17)"},
          {"FILTER_EXPRESSION", "varchar2(50)"},
          {"FACTOR", o ? "NUMERIC(3)" : "NUMERIC(5)"},
          {"PRINT_LOGO", "varchar2(1)"},
          {"HEADING_LINE_SPACE", "varchar2(1)"},
          {"DETAILS_IN_FOOTER", "varchar2(1)"},
          {"NEXT_QUERYNAME", "varchar2(20)"},
          {"TRANSID", "varchar2(10)"},
          {"PRINTER_NAME", "varchar2(20)"},
          {"REPORT_STYLE", "varchar2(1)"},
          {"PRINT_INDEXPAGE", "varchar2(1)"},
          {"HIDDEN", "varchar2(1)"},
          {"ABSOLUTE_CHECK", "varchar2(1)"},
          {"HEADING_COLOR", "varchar2(50)"},
          {"HEADING1_FONT", "varchar2(50)"},
          {"HEADING2_FONT", "varchar2(50)"},
          {"HEADING3_FONT", "varchar2(50)"},
          {"ODD_COLOR", "varchar2(50)"},
          {"EVEN_COLOR", "varchar2(50)"},
          {"ROW_HEIGHT", "NUMERIC(2)"},
          {"FIXED_ROWS", "NUMERIC(2)"},
          {"PAPER_SIZE", "varchar2(10)"},
          {"SOURCE_KEY", "varchar2(15)"},
          {"ORIENTATION", "varchar2(10)"},
          {"NO_OF_COPIES", "NUMERIC(3)"},
          {"OPEN_FORM", "varchar2(10)"},
          {"EXTRACT_DATA", "varchar2(20)"},
          {"BEFORE_FILL", "varchar2(20)"},
          {"CLICK", "varchar2(15)"},
          {"DBLCLICK", "varchar2(15)"},
          {"HIDE_FIRSTCOL", "varchar2(1)"},
          {"HIDE_COLUMN_LINES", "varchar2(1)"},
          {"HEAD_ROWCOLOR", "varchar2(50)"},
          {"HEAD_ROWFONT", "varchar2(50)"},
          {"SH_GRAPH", "varchar2(10)"},
          {"FITTOPAGE", "varchar2(10)"}};
}

// These ten names are the unmarked ones in ColsAll. CreateIViewTables uses this list and
// AddFieldsInIviewColumns uses the other, so a base column that is added or renamed has to change
// in both places.
const Cols& ColsBase() {
  static const Cols c = {{"INAME", "VARCHAR2(8)"},      {"ICAPTION", "VARCHAR2(250)"},    {"F_NAME", "VARCHAR2(50)"},
                         {"F_CAPTION", "VARCHAR2(250)"}, {"DECIMALS", "NUMERIC(10)"},      {"DATATYPE", "VARCHAR(1)"},
                         {"HIDDEN", "VARCHAR2(1)"},      {"EXPRESSION", "VARCHAR2(1000)"}, {"RUNNING_TOTAL", "VARCHAR(1)"},
                         {"DISPLAY_TOTAL", "VARCHAR(1)"}};
  return c;
}

// The 28 columns of the column table in its newer layout; the 18 beyond the base are marked.
Cols ColsAll(TUpdEngine e, bool addedOnly) {
  // GROUP_NO is the one column here whose written type depends on the engine, which is why the
  // list is built anew on each call.
  const std::string group = e == TUpdEngine::MsSql ? "NUMERIC(5)" : "NUMERIC(10)";
  // The order of this list is the column order of a newly created table. The flag marks what an
  // existing table of the base layout lacks; a base column flagged true would make the ALTER
  // statement name a column that is already there.
  const std::vector<std::pair<TUpdColumn, bool>> all = {
      {{"INAME", "VARCHAR2(8)"}, false},        {{"ICAPTION", "VARCHAR2(250)"}, false},
      {{"F_NAME", "VARCHAR2(50)"}, false},      {{"F_CAPTION", "VARCHAR2(250)"}, false},
      {{"QUERY_NAME", "VARCHAR2(20)"}, true},   {{"DECIMALS", "NUMERIC(10)"}, false},
      {{"DATATYPE", "VARCHAR2(1)"}, false},     {{"HIDDEN", "VARCHAR2(1)"}, false},
      {{"EXPRESSION", "VARCHAR2(1000)"}, false}, {{"RUNNING_TOTAL", "VARCHAR2(1)"}, false},
      {{"DISPLAY_TOTAL", "VARCHAR2(1)"}, false}, {{"NO_REPEAT", "VARCHAR2(1)"}, true},
      {{"APPLY_COMMA", "VARCHAR2(1)"}, true},   {{"SET_FACTOR", "VARCHAR2(1)"}, true},
      {{"ALIGNMENT", "VARCHAR2(10)"}, true},    {{"COL_SEPERATOR", "VARCHAR2(1)"}, true},
      {{"ZERO_OFF", "VARCHAR2(1)"}, true},      {{"COLOR", "VARCHAR2(20)"}, true},
      {{"FONT", "VARCHAR2(50)"}, true},         {{"DOS_GRAPHICMODE", "VARCHAR2(20)"}, true},
      {{"LINESPACE", "VARCHAR2(50)"}, true},    {{"BEFORE_FILL", "VARCHAR2(50)"}, true},
      {{"CLICK", "VARCHAR2(20)"}, true},        {{"DBLCLICK", "VARCHAR2(20)"}, true},
      {{"TABLE_NAME", "VARCHAR2(20)"}, true},   {{"SEARCH_NAME", "VARCHAR2(20)"}, true},
      {{"GROUP_NO", group}, true},              {{"GROUP_HEADING", "VARCHAR2(20)"}, true}};
  Cols out;
  // With addedOnly set, the 18 marked columns come out for an ALTER; without it all 28 do, for a
  // CREATE. Both keep the order of the list above.
  for (const auto& [c, added] : all)
    if (!addedOnly || added) out.push_back(c);
  return out;
}

// The six columns that both creation paths of the subtotal table start from.
// AddFieldsInIviewSubtotals copies them before appending its own two, because this list is shared
// and constant.
const Cols& SubtotalsBase() {
  static const Cols c = {{"INAME", "VARCHAR2(8)"},    {"KEY_COLUMN", "VARCHAR2(100)"}, {"HEADER", "VARCHAR2(250)"},
                         {"FOOTER", "VARCHAR2(250)"}, {"CAPTION", "VARCHAR2(250)"},    {"SUBTOTAL_ORDER", "VARCHAR2(10)"}};
  return c;
}

// Base layout of the button table. CreateIViewTables uses these five alone;
// AddFieldsInIviewButtons appends the twelve of ButtonsAdded when it has to create the table,
// which makes 17.
const Cols& ButtonsBase() {
  static const Cols c = {{"INAME", "VARCHAR2(8)"},
                         {"BUTTON_NAME", "VARCHAR2(50)"},
                         {"CAPTION", "VARCHAR2(250)"},
                         {"HINT", "VARCHAR2(250)"},
                         {"TYPE", "VARCHAR2(10)"}};
  return c;
}

// Used for both branches of AddFieldsInIviewButtons, so a table that is altered and one that is
// created get the same twelve columns with the same types. None of the names may repeat one from
// ButtonsBase.
const Cols& ButtonsAdded() {
  static const Cols c = {{"IMG", "VARCHAR2(20)"},    {"POSITION", "VARCHAR2(10)"}, {"FLAT", "VARCHAR2(10)"},
                         {"SNAME", "VARCHAR2(20)"},  {"BCONTAINER", "VARCHAR2(50)"}, {"ACTION", "VARCHAR2(20)"},
                         {"BTASK", "VARCHAR2(20)"},  {"BDEF", "VARCHAR2(10)"},     {"CAT", "VARCHAR2(10)"},
                         {"BPARENT", "VARCHAR2(20)"}, {"TLHW", "VARCHAR2(30)"},    {"FONT", "VARCHAR2(150)"}};
  return c;
}

// Only the ALTER branch of AddFieldsInIviewParams reads this list. Its CREATE branch spells the
// same five columns out among the others, so a change here must be repeated there.
const Cols& ParamsAdded() {
  static const Cols c = {{"QUERY_NAME", "VARCHAR2(50)"},
                         {"MULTISELECT", "VARCHAR2(1)"},
                         {"DYNAMIC_PARAM", "VARCHAR2(1)"},
                         {"SAVE_VALUE", "VARCHAR2(1)"},
                         {"DEPS", "VARCHAR2(20)"}};
  return c;
}

// A fresh list on each call, because the script column and BLOBNO take their type from the engine.
// These 13 columns are what CreateIViewTables uses; the updating step has its own list of 18.
Cols ParamsBase(TUpdEngine e) {
  return {{"INAME", "VARCHAR2(8)"},     {"PNAME", "VARCHAR2(50)"},       {"PCAPTION", "VARCHAR2(250)"},
          {"DTYPE", "VARCHAR2(1)"},     {"SUGGESTIVE", "VARCHAR2(1)"},   {"EXP", "VARCHAR2(250)"},
          {"VAL_EXP", "VARCHAR2(250)"}, {"HIDDEN", "VARCHAR2(1)"},       {"DECIMALS", "NUMERIC(10)"},
          {"VALUE", "VARCHAR2(100)"},   {"MOE", "VARCHAR2(20)"},         Script(e),
          {"BLOBNO", e == TUpdEngine::Oracle ? "NUMBER(3)" : "NUMERIC(3,0)"}};
}

// The writer's component table.
std::string CompsTableSql(TUpdEngine e) {
  // Every engine goes through UpdCreateTableSql here, with no hand-written head as in CreateSql.
  // Both callers ask TableFound first and add this statement to their list only when the table is
  // missing.
  return UpdCreateTableSql({"IVIEWCOMPS",
                            {{"INAME", "varchar2(50)"},
                             {"LocalNum", "number(10)"},
                             {"ABTN", "number(5)"},
                             {"VUPD", "varchar2(10)"},
                             {"pnl_height", "number(5)"}},
                            {}},
                           e);
}

}  // namespace

// Last part of the steps that create or widen a table. The table has to exist by now, so callers
// run their statements first. For IVIEWHYPLINK, for instance, the list holds just ordno.
void TupdateMgr::AddWriterColumns(const std::string& table) {
  const auto& cols = WriterColumns(table);
  // Tables without writer columns end here, so callers need not know which tables have an entry.
  if (!cols.empty()) AddMissingColumns(table, cols);
}

// Makes whichever tables are missing in their base layout, adds the writer's columns to new and
// existing ones alike, and then has TIViewTables refill them. The order matters: the columns need
// the tables, and the refill needs the columns.
void TupdateMgr::CreateIViewTables() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating Iview tables");
  // Kept as one list because it is walked twice: first to create what is missing, later to add the
  // writer's columns to all six tables.
  const std::vector<std::pair<std::string, Cols>> tables = {
      {"IVIEWMAIN", MainBase()},
      {"IVIEWCOLS", ColsBase()},
      {"IVIEWSUBTOTALS", SubtotalsBase()},
      {"IVIEWBUTTONS", ButtonsBase()},
      {"IVIEWPARAMS", ParamsBase(e)},
      {"IVIEWSQL",
       {{"INAME", "VARCHAR2(8)"},
        Script(e),
        {"SQTYPE", "VARCHAR2(20)"},
        {"SQTASK", "VARCHAR2(10)"},
        {"BLOBNO", e == TUpdEngine::Oracle ? "NUMBER(3)" : "NUMERIC(3,0)"}}},
  };
  std::vector<std::string> list;
  // Only missing tables get a statement; a table that exists keeps its layout and its rows at this
  // point. If all are present the list stays empty.
  for (const auto& [name, cols] : tables)
    if (!qrv->TableFound(name)) list.push_back(CreateSql("create table " + name + "(", name, cols, e));
  // Kept out of the list above because its statement comes from CompsTableSql and it has no writer
  // columns to add.
  if (!qrv->TableFound("IVIEWCOMPS")) list.push_back(CompsTableSql(e));
  RunList(list, TTrace::B3);
  // Runs over every table of the list, not just the new ones, since a table from an earlier layout
  // can lack these columns too.
  for (const auto& [name, cols] : tables) AddWriterColumns(name);
  // The writer lives only for this call and is freed on leaving, also by an exception. Its panel
  // is handed over before the refill starts.
  auto writer = std::make_unique<TIViewTables>(qrv);
  writer->pnlBtm = pbtm;
  writer->UpdateIViewTables();
}

// Widens an existing subtotal table by two columns, or creates it with the base and the new
// columns in one go. Either way the writer's columns follow.
void TupdateMgr::AddFieldsInIviewSubtotals() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating Fields in IviewSubtotal table");
  // Read by the PostgreSQL and the CREATE path only. The Oracle and remaining ALTER texts below
  // name the same two columns by hand, so a change has to be made in all of them.
  const Cols added = {{"LINE_SPACE", "VARCHAR2(1)"}, {"PAGESKIP", "VARCHAR2(1)"}};
  std::vector<std::string> list;
  if (qrv->TableFound("IVIEWSUBTOTALS")) {
    // Oracle takes several columns in one bracketed ADD. The last branch sends one statement for
    // each column, and PostgreSQL has its statement built from the list.
    if (e == TUpdEngine::Oracle)
      list = {"ALTER TABLE IVIEWSUBTOTALS add (LINE_SPACE VARCHAR2(1),PAGESKIP VARCHAR2(1))"};
    else if (e == TUpdEngine::Postgre)
      list = {UpdAddColumnsPgSql("IVIEWSUBTOTALS", added)};
    else
      list = {"alter table IVIEWSUBTOTALS add LINE_SPACE VARCHAR(1)", "alter table IVIEWSUBTOTALS add PAGESKIP VARCHAR(1)"};
  } else {
    // A copy, so that appending leaves the shared base list alone. The new table gets 6 + 2 = 8
    // columns before the writer's are added.
    Cols all = SubtotalsBase();
    all.insert(all.end(), added.begin(), added.end());
    list = {CreateSql("CREATE TABLE IVIEWSUBTOTALS(", "IVIEWSUBTOTALS", all, e)};
  }
  RunList(list, TTrace::B2);
  AddWriterColumns("IVIEWSUBTOTALS");
}

// Adds the one column RELATION_FIELD to an existing table, or creates the table with that column
// included. The writer's columns are looked at afterwards, when RELATION_FIELD has had its turn.
void TupdateMgr::AddFieldsInIviewSQL() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating Fields in IviewSQL table");
  std::vector<std::string> list;
  if (qrv->TableFound("IVIEWSQL")) {
    // With a single column no brackets are needed, so the Oracle text and the last one differ only
    // in the type name, VARCHAR2 against VARCHAR.
    list = {e == TUpdEngine::Oracle    ? "ALTER TABLE IVIEWSQL add RELATION_FIELD VARCHAR2(20)"
            : e == TUpdEngine::Postgre ? UpdAddColumnsPgSql("IVIEWSQL", {{"RELATION_FIELD", "VARCHAR2(20)"}})
                                       : "ALTER TABLE IVIEWSQL add RELATION_FIELD VARCHAR(20)"};
  } else {
    // The script text is a long text (the fall-back's BLOB is no text on MS SQL).
    list = {CreateSql("CREATE TABLE IVIEWSQL(", "IVIEWSQL",
                      {{"INAME", "VARCHAR(8)"},
                       Script(e),
                       {"TYPE", "VARCHAR(20)"},
                       {"TASK", "VARCHAR(10)"},
                       {"BLOBNO", "NUMERIC(3)"},
                       {"RELATION_FIELD", "VARCHAR2(20)"}},
                      e)};
  }
  RunList(list, TTrace::B2);
  AddWriterColumns("IVIEWSQL");
}

// Adds the five newer parameter columns to an existing table or creates the full layout. The two
// branches take their columns from different places: ParamsAdded for the ALTER, a list written out
// below for the CREATE.
void TupdateMgr::AddFieldsInIviewParams() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating Fields in IviewParams table");
  std::vector<std::string> list;
  if (qrv->TableFound("IVIEWPARAMS")) {
    const Cols& added = ParamsAdded();
    // MS SQL's ADD takes the column list without brackets, while Oracle needs them around more
    // than one column. All five columns go into one statement, not one statement each.
    list = {e == TUpdEngine::MsSql     ? "ALTER TABLE IVIEWPARAMS add " + Joined(added, e)
            : e == TUpdEngine::Postgre ? UpdAddColumnsPgSql("IVIEWPARAMS", added)
                                       : "ALTER TABLE IVIEWPARAMS add (" + Joined(added, e) + ")"};
  } else {
    // The 13 base columns and the five added ones, with QUERY_NAME placed after PCAPTION. BLOBNO
    // is written as NUMERIC(3) for every engine here, while ParamsBase chooses its spelling by
    // engine.
    const Cols all = {{"INAME", "VARCHAR2(8)"},       {"PNAME", "VARCHAR2(50)"},      {"PCAPTION", "VARCHAR2(250)"},
                      {"QUERY_NAME", "VARCHAR2(50)"}, {"DTYPE", "VARCHAR2(1)"},       {"SUGGESTIVE", "VARCHAR2(1)"},
                      {"EXP", "VARCHAR2(250)"},       {"VAL_EXP", "VARCHAR2(250)"},   {"HIDDEN", "VARCHAR2(1)"},
                      {"DECIMALS", "NUMERIC(10)"},    {"VALUE", "VARCHAR2(100)"},     {"MOE", "VARCHAR2(20)"},
                      Script(e),                      {"BLOBNO", "NUMERIC(3)"},       {"MULTISELECT", "VARCHAR2(1)"},
                      {"DYNAMIC_PARAM", "VARCHAR2(1)"}, {"SAVE_VALUE", "VARCHAR2(1)"}, {"DEPS", "VARCHAR2(20)"}};
    list = {CreateSql("CREATE TABLE IVIEWPARAMS(", "IVIEWPARAMS", all, e)};
  }
  RunList(list, TTrace::B2);
  AddWriterColumns("IVIEWPARAMS");
}

// Follows the same pattern as the other table steps: ALTER when the table is there, CREATE with
// everything when it is not, then the writer's columns.
void TupdateMgr::AddFieldsInIviewButtons() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating Fields in IviewButtons table");
  std::vector<std::string> list;
  const Cols& added = ButtonsAdded();
  if (qrv->TableFound("IVIEWBUTTONS")) {
    list = {e == TUpdEngine::MsSql     ? "ALTER TABLE IVIEWBUTTONS add " + Joined(added, e)
            : e == TUpdEngine::Postgre ? UpdAddColumnsPgSql("IVIEWBUTTONS", added)
                                       : "ALTER TABLE IVIEWBUTTONS add (" + Joined(added, e) + ")"};
  } else {
    // Copies the shared base list before extending it; base columns come first, so their positions
    // match those of a table that was created earlier and then altered.
    Cols all = ButtonsBase();
    all.insert(all.end(), added.begin(), added.end());
    list = {CreateSql("CREATE TABLE IVIEWBUTTONS(", "IVIEWBUTTONS", all, e)};
  }
  RunList(list, TTrace::B2);
  AddWriterColumns("IVIEWBUTTONS");
}

// Brings the main table to its wide layout and also makes the component table when it is missing,
// whichever branch the main table took.
void TupdateMgr::AddFieldsInIviewMain() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating Fields in IviewMain table");
  const Cols added = MainAdded(e);
  std::vector<std::string> list;
  if (qrv->TableFound("IVIEWMAIN")) {
    // The Oracle and the last text differ only in a blank before the bracket; MS SQL has no
    // brackets, and PostgreSQL builds its own statement.
    list = {e == TUpdEngine::MsSql     ? "ALTER TABLE IVIEWMAIN add " + Joined(added, e)
            : e == TUpdEngine::Oracle  ? "ALTER TABLE IVIEWMAIN add(" + Joined(added, e) + ")"
            : e == TUpdEngine::Postgre ? UpdAddColumnsPgSql("IVIEWMAIN", added)
                                       : "ALTER TABLE IVIEWMAIN add (" + Joined(added, e) + ")"};
  } else {
    // A new main table starts with 10 + 55 = 65 columns, before AddWriterColumns looks for those
    // of the table writer.
    Cols all = MainBase();
    all.insert(all.end(), added.begin(), added.end());
    list = {CreateSql("CREATE TABLE IVIEWMAIN (", "IVIEWMAIN", all, e)};
  }
  // The view writer and the structure reader use the component table beside the main one; a
  // project made by the update alone has no other step that makes it.
  if (!qrv->TableFound("IVIEWCOMPS")) list.push_back(CompsTableSql(e));
  // Runs up to two statements in list order: the one for the main table, then the creation of the
  // component table.
  RunList(list, TTrace::B2);
  AddWriterColumns("IVIEWMAIN");
}

// Creates the hyperlink table when it is missing. There is no ALTER branch: a table already there
// changes only through the writer's columns.
void TupdateMgr::CreateTableIviewHyperlink() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating Table Iview Hyperlink");
  if (!qrv->TableFound("IVIEWHYPLINK"))
    RunList({CreateSql("CREATE TABLE IVIEWHYPLINK(", "IVIEWHYPLINK",
                       {{"INAME", "VARCHAR2(10)"},
                        {"HYPNAME", "VARCHAR2(10)"},
                        {"SNAME", "VARCHAR2(20)"},
                        {"HYPSOURCE", "VARCHAR2(20)"},
                        {"POPUP", "VARCHAR2(1)"},
                        {"HYPREFRESH", "VARCHAR2(1)"},
                        {"LOADNAME", "VARCHAR2(1)"}},
                       e)},
            TTrace::B2);
  // Outside the condition, so that an existing table also gets ordno when it lacks it.
  AddWriterColumns("IVIEWHYPLINK");
}

// Creates the table or does nothing. No writer columns follow, as WriterColumns has no entry for
// this table.
void TupdateMgr::CreateTableIviewHypParamValues() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating Table Iview Hyperlink Param-Values");
  if (!qrv->TableFound("IVIEWHYPPARVAL"))
    RunList({CreateSql("CREATE TABLE IVIEWHYPPARVAL(", "IVIEWHYPPARVAL",
                       {{"INAME", "VARCHAR2(10)"},
                        {"HYPNAME", "VARCHAR2(10)"},
                        {"FIELD", "VARCHAR2(20)"},
                        {"PARVALUE", "VARCHAR2(20)"}},
                       e)},
            TTrace::B2);
}

// Both branches draw on ColsAll, so the altered and the created table agree in names and types of
// the added columns.
void TupdateMgr::AddFieldsInIviewColumns() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating Fields in IviewColumns table");
  std::vector<std::string> list;
  if (qrv->TableFound("IVIEWCOLS")) {
    // True asks for the 18 marked columns only; the ten base ones are expected in the table
    // already.
    const Cols added = ColsAll(e, true);
    list = {e == TUpdEngine::MsSql     ? "ALTER TABLE IVIEWCOLS add " + Joined(added, e)
            : e == TUpdEngine::Postgre ? UpdAddColumnsPgSql("IVIEWCOLS", added)
                                       : "ALTER TABLE IVIEWCOLS add (" + Joined(added, e) + ")"};
  } else {
    list = {CreateSql("CREATE TABLE IVIEWCOLS(", "IVIEWCOLS", ColsAll(e, false), e)};
  }
  RunList(list, TTrace::B2);
  AddWriterColumns("IVIEWCOLS");
}

}  // namespace qrv
