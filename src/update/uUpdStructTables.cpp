// Update steps on the structure tables, which hold every form definition column by column:
// their creation, the later property columns, the tables of form-load rules, dependencies,
// parameters and user settings, and the refills through the structure tables writer.

#include "database/uDBManager.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uStructInTable.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

// The structure tables' long texts are text on every engine but Oracle (there Nclob).
TUpdTable ForEngine(TUpdTable t, TUpdEngine e) {
  if (e == TUpdEngine::Oracle) return t;
  for (auto& c : t.columns) {
    const std::string base = LowerCase(c.oracleType);
    if (base == "nclob" || base == "clob") c.oracleType = "text";
  }
  return t;
}

const std::vector<TUpdTable>& StructTables() {
  static const std::vector<TUpdTable> tables = {
      {"qrvflds",
       {{"tstruct", "varchar2(5)"},     {"itype", "varchar2(50)"},      {"fname", "varchar2(50)"},
        {"caption", "varchar2(100)"},   {"datatype", "varchar2(50)"},   {"datawidth", "number(5,0)"},
        {"flddecimal", "number(2,0)"},  {"modeofentry", "varchar2(50)"}, {"expression", "varchar2(1000)"},
        {"valexpr", "varchar2(1000)"},  {"srctf", "varchar2(100)"},     {"purpose", "varchar2(500)"},
        {"fldsql", "Nclob"},            {"srcfld", "varchar2(50)"},     {"hidden", "varchar2(1)"},
        {"readonly", "varchar2(1)"},    {"savevalue", "varchar2(1)"},   {"dcname", "varchar2(5)"}},
       {}},
      {"qrvdc",
       {{"tstruct", "varchar2(5)"},
        {"dname", "varchar2(10)"},
        {"caption", "varchar2(100)"},
        {"tablename", "varchar2(50)"},
        {"asgrid", "varchar2(1)"},
        {"allowchange", "varchar2(1)"},
        {"allowempty", "varchar2(1)"},
        {"popup", "varchar2(1)"},
        {"dcno", "number(2,0)"}},
       {}},
      {"qrvmdmaps",
       {{"tstruct", "varchar2(5)"},    {"mname", "varchar2(10)"},     {"caption", "varchar2(100)"},
        {"extended", "varchar2(1)"},   {"mastrans", "varchar2(50)"},  {"masfld", "varchar2(50)"},
        {"detfld", "varchar2(50)"},    {"msrcfld", "varchar2(50)"},   {"dtlsrcfld", "varchar2(50)"},
        {"mastable", "varchar2(50)"},  {"updatetype", "varchar2(10)"}, {"ctrlfield", "varchar2(50)"},
        {"mdappend", "varchar2(1)"},   {"initondel", "varchar2(1)"},  {"maptext", "Nclob"},
        {"purpose", "Nclob"},          {"onapprove", "varchar2(1)"},  {"onreject", "varchar2(1)"}},
       {}},
      {"qrvfillgrid",
       {{"tstruct", "varchar2(5)"},    {"fgname", "varchar2(50)"},    {"caption", "varchar2(100)"},
        {"fgsql", "Nclob"},            {"fromiview", "varchar2(1)"},  {"tardc", "varchar2(5)"},
        {"multiselect", "varchar2(1)"}, {"autoshow", "varchar2(1)"},  {"srcdc", "varchar2(5)"},
        {"validat", "varchar2(1)"},    {"exeonsave", "varchar2(1)"},  {"firmbind", "varchar2(1)"},
        {"selecton", "varchar2(15)"},  {"footer", "varchar2(200)"},   {"valexpr", "varchar2(200)"},
        {"addrows", "varchar2(30)"},   {"purpose", "Nclob"}},
       {}},
      {"qrvfgdtl",
       {{"tstruct", "varchar2(5)"},
        {"fgname", "varchar2(50)"},
        {"srcfld", "varchar2(50)"},
        {"tarfld", "varchar2(50)"},
        {"caption", "varchar2(50)"}},
       {}},
      {"qrvgenmaps",
       {{"tstruct", "varchar2(5)"},     {"gname", "varchar2(20)"},      {"caption", "varchar2(100)"},
        {"targettstr", "varchar2(30)"}, {"basedondc", "varchar2(5)"},   {"ctrlfldname", "varchar2(50)"},
        {"active", "varchar2(1)"},      {"qrvschema", "varchar2(50)"},  {"onpost", "Nclob"},
        {"purpose", "Nclob"},           {"onapprove", "varchar2(1)"},   {"onreject", "varchar2(1)"}},
       {}},
      {"qrvgenmapdtl",
       {{"tstruct", "varchar2(20)"},  {"gname", "varchar2(20)"},   {"tarfld", "varchar2(50)"},
        {"srcfld", "varchar2(50)"},   {"trow", "number(2,0)"},     {"srow", "number(2,0)"},
        {"control", "varchar2(50)"},  {"dgroup", "varchar2(50)"},  {"dtype", "varchar2(6)"},
        {"field", "varchar2(50)"},    {"ord", "number(2,0)"},      {"id", "varchar2(1)"}},
       {}},
  };
  return tables;
}

}  // namespace

void TupdateMgr::createstructtables() {
  structtablescreated = false;
  gf().DoDebug->Msg("Creating StructTables");
  const TUpdEngine e = Engine();
  std::vector<std::string> list;
  for (const TUpdTable& t : StructTables())
    if (!qrv->TableFound(t.name)) list.push_back(UpdCreateTableSql(ForEngine(t, e), e));
  RunList(list, TTrace::B2);
  structtablescreated = true;
}

void TupdateMgr::RefillStructTables() {
  TstructInTable writer(qrv);
  writer.saveallstruct();
  for (size_t i = 0; i < writer.FailedForms.size(); ++i) CountFailure();
}

void TupdateMgr::updatestructtables() {
  if (structtablescreated) RefillStructTables();
}

void TupdateMgr::AlterQrvFldsTable() {
  gf().DoDebug->Msg("altering QrvFlds table");
  const TUpdEngine e = Engine();
  RunGuarded(UpdAddColumnSql("qrvflds", {"ordno", e == TUpdEngine::Oracle ? "number(4,0)" : "numeric(4,0)"}, e),
             TTrace::B1);
}

void TupdateMgr::AddFieldsForTstructProps() {
  structtablescreatedforqrv98 = false;
  gf().DoDebug->Msg("Creating/Altering fields for tstruct properties");
  const TUpdEngine e = Engine();
  std::vector<std::string> list;
  const auto add = [&](const std::string& table, const std::string& column, const std::string& type) {
    list.push_back(UpdAddColumnSql(table, {column, type}, e));
  };
  if (qrv->TableFound("qrvdc")) {
    add("qrvdc", "Addrow", "varchar2(1)");
    add("qrvdc", "DeleteRow", "Varchar2(1)");
    add("qrvdc", "purpose", e == TUpdEngine::Oracle ? "varchar2(2000)" : "varchar(4000)");
  }
  if (qrv->TableFound("QrvPopDc")) add("qrvpopdc", "ShowButtons", "varchar2(30)");
  if (qrv->TableFound("qrvflds")) {
    static const std::pair<const char*, const char*> kFields[] = {
        {"AllowEmpty", "varchar2(1)"},  {"AllowDuplicate", "varchar2(1)"}, {"TabStop", "varchar2(1)"},
        {"SetCarry", "varchar2(1)"},    {"ApplyComma", "varchar2(1)"},     {"OnlyPositive", "varchar2(1)"},
        {"ClientValidate", "varchar2(1)"}, {"Mask", "varchar2(25)"},       {"Pattern", "varchar2(25)"},
        {"Hint", "varchar2(50)"},       {"PWordChar", "varchar2(1)"},      {"SrcKey", "varchar2(1)"},
        {"SgWidth", "varchar2(50)"},    {"SgHeight", "numeric(5)"},        {"CField", "varchar2(50)"},
        {"SrcTrans", "varchar2(5)"},    {"SCol", "numeric(2)"},            {"LinkField", "varchar2(50)"},
        {"Suggestive", "varchar2(1)"},  {"CType", "varchar2(2)"},          {"DispType", "varchar2(1)"},
        {"Sep", "varchar2(1)"},         {"Font", "varchar2(35)"},          {"Color", "varchar2(20)"},
        {"RefreshOnSave", "varchar2(1)"}, {"SearchSQL", "varchar2(4000)"}, {"DispDet", "varchar2(500)"},
        {"DepFlds", "varchar2(3000)"},  {"ParentFlds", "varchar2(3000)"},  {"ListValues", "varchar2(300)"},
        {"AutoGenDet", "varchar2(250)"}, {"TableName", "varchar2(50)"},    {"Asgrid", "varchar2(1)"}};
    for (const auto& [column, type] : kFields) add("qrvflds", column, type);
    // The field writer also fills these, which no other step makes.
    static const std::pair<const char*, const char*> kWritten[] = {
        {"frmno", "number(2,0)"}, {"AutoSelect", "varchar2(1)"}, {"tlhw", "varchar2(25)"}, {"lbltlhw", "varchar2(25)"}};
    for (const auto& [column, type] : kWritten)
      if (!qrv->FieldFound(column, "qrvflds")) add("qrvflds", column, type);
  }
  if (!qrv->TableFound("QrvTStructs")) {
    const TUpdTable t = {"QrvTStructs",
                         {{"TStruct", "Varchar2(5)"},
                          {"Caption", "Varchar2(50)"},
                          {"SaveCtrlFld", "Varchar2(50)"},
                          {"DelCtrlFld", "Varchar2(50)"},
                          {"TrackChanges", "Varchar2(1)"},
                          {"Attach", "Varchar2(1)"},
                          {"SearchCond", "Varchar2(1000)"},
                          {"ListView", "Varchar2(1)"},
                          {"SchemaName", "Varchar2(25)"},
                          {"WorkFlow", "Varchar2(1)"},
                          {"Purpose", "clob"},
                          {"Traceability", "Varchar2(1)"},
                          {"AllFlds", "Varchar2(1)"},
                          {"TrackFlds", "Varchar2(2500)"},
                          {"AllUsers", "Varchar2(1)"},
                          {"TrackUsers", "Varchar2(4000)"},
                          {"updatedon", "varchar2(25)"}},
                         {}};
    list.push_back(UpdCreateTableSql(ForEngine(t, e), e));
  }
  if (qrv->TableFound("qrvfillgrid")) {
    add("qrvfillgrid", "GFld", "varchar2(50)");
    add("qrvfillgrid", "PList", "varchar2(200)");
  }
  if (qrv->TableFound("qrvmdmaps")) add("qrvmdmaps", "masdec", "numeric(2)");
  if (qrv->TableFound("qrvgenmapdtl")) list.push_back(UpdDropColumnSql("qrvgenmapdtl", "Field", e));
  if (qrv->TableFound("IVIEWMAIN")) add("IVIEWMAIN", "viewtype", "varchar2(15)");
  RunList(list, TTrace::B2);
  // Form definitions are stored compressed; a MySQL project made with a text column for them
  // can store none: the column becomes binary, its bytes as they are.
  if (e == TUpdEngine::MySql &&
      qrv->ExecSQL("select data_type from information_schema.columns where table_schema = database() and "
                   "table_name = 'tstructs' and column_name = 'props' and data_type <> 'longblob'",
                   "", "", true)
          ->Root()
          .child("data")
          .first_child())
    RunGuarded(UpdModifyColumnSql("tstructs", {"props", "blob"}, e), TTrace::B2);
  structtablescreatedforqrv98 = true;
}

void TupdateMgr::UpdateStructTablesforZantor98() {
  if (structtablescreatedforqrv98) RefillStructTables();
}

void TupdateMgr::CreateTstructTables() {
  gf().DoDebug->Msg("Creating Tstruct related tables");
  const TUpdEngine e = Engine();
  const auto create = [&](const std::string& name, std::vector<TUpdColumn> columns) {
    return UpdCreateTableSql({Qualified(name, e), std::move(columns), {}}, e);
  };
  std::vector<std::string> list;
  list.push_back(create("qrv_formload", {{"tstruct", "varchar2(5)"},
                                         {"context", "varchar2(20)"},
                                         {"fieldname", "varchar2(30)"},
                                         {"fldsql", "varchar2(4000)"},
                                         {"frmno", "number(3)"},
                                         {"active", "varchar2(5)"},
                                         {"userdefined", "varchar2(5)"}}));
  list.push_back(create("qrv_dependent", {{"tstruct", "varchar2(5)"},
                                          {"parentfield", "varchar2(30)"},
                                          {"childfield", "varchar2(30)"},
                                          {"dependenttype", "varchar2(5)"},
                                          {"frmno", "number(3)"},
                                          {"fldsql", "varchar2(4000)"},
                                          {"active", "varchar2(5)"},
                                          {"userdefined", "varchar2(5)"}}));
  if (qrv->TableFound("qrv_params"))
    list.push_back(UpdAddColumnSql("qrv_params", {"dirparam", "varchar2(1)"}, e));
  else
    list.push_back(create("qrv_params", {{"tstruct", "varchar2(5)"},
                                         {"context", "varchar2(20)"},
                                         {"childfield", "varchar2(30)"},
                                         {"paramname", "varchar2(30)"},
                                         {"paramtype", "varchar2(30)"},
                                         {"allrows", "varchar2(5)"},
                                         {"frmno", "number(3)"},
                                         {"fldsql", "varchar2(4000)"},
                                         {"active", "varchar2(5)"},
                                         {"userdefined", "varchar2(5)"},
                                         {"dirparam", "varchar2(1)"}}));
  list.push_back(create("zn_user_settings",
                        {{"username", "varchar2(50)"}, {"ir_config", "varchar2(4000)"}, {"appsettings", "varchar2(4000)"}}));
  RunList(list, TTrace::B2);
}

}  // namespace qrv
