// Update steps for the graph settings of report views, the publishing upload type, the
// search-mode configuration tables, the page shortcut and the workflow mail columns.

#include "database/uDBManager.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

// The Oracle column list of ZNGRAPHSETTING, in its order.
const char* const kGraphSettingColumns =
    "NAME VARCHAR2(15),GRAPHSTYLE NUMBER(1),BARSTYLE VARCHAR2(255),BARPOSITION NUMBER(1),BOTTOMAXIS NUMBER(4),"
    "LEFTAXIS NUMBER(4),ROTATION NUMBER(4),DVALUE NUMBER(4),XLABELANGLE NUMBER(4),HORIZONTALLINES NUMBER(1),"
    "VERTICALLINES NUMBER(1),SHOWLEGEND NUMBER(1),VIEW3D NUMBER(1),MARKS NUMBER(1),LEGENDPOSITION NUMBER(1),"
    "lEGENDVALUES NUMBER(1),MARKSTYLE NUMBER(1),PIECIRCLED NUMBER(1),PIEPATTERN NUMBER(1),FORMHEIGHT NUMBER(6),"
    "FORMWIDTH NUMBER(6),FORMTOP NUMBER(6),FORMLEFT NUMBER(6),XAXISFSIZE NUMBER(4),XAXISFNAME VARCHAR2(100),"
    "XAXISFBOLD NUMBER(1),XAXISFITALLIC NUMBER(1),XAXISFUNDERLINE NUMBER(1),XAXISFST NUMBER(1),"
    "XAXISFCOLOR VARCHAR2(100),XCAPTIONFSIZE NUMBER(4),XCAPTIONFNAME VARCHAR2(100),XCAPTIONFBOLD NUMBER(1),"
    "XCAPTIONFITALLIC NUMBER(1),XCAPTIONFUNDERLINE NUMBER(1),XCAPTIONFST NUMBER(1),XCAPTIONFCOLOR VARCHAR2(100),"
    "YAXISFSIZE NUMBER(4),YAXISFNAME VARCHAR2(100),YAXISFBOLD NUMBER(1),YAXISFITALLIC NUMBER(1),"
    "YAXISFUNDERLINE NUMBER(1),YAXISFST NUMBER(1),YAXISFCOLOR VARCHAR2(100),YCAPTIONFSIZE NUMBER(4),"
    "YCAPTIONFNAME VARCHAR2(100),YCAPTIONFBOLD NUMBER(1),YCAPTIONFITALLIC NUMBER(1),YCAPTIONFUNDERLINE NUMBER(1),"
    "YCAPTIONFST NUMBER(1),YCAPTIONFCOLOR VARCHAR2(100),TITLEFSIZE NUMBER(4),TITLEFNAME VARCHAR2(100),"
    "TITLEFBOLD NUMBER(1),TITLEFITALLIC NUMBER(1),TITLEFUNDERLINE NUMBER(1),TITLEFST NUMBER(1),"
    "TITLEFCOLOR VARCHAR2(100),LEGENDFSIZE NUMBER(4),LEGENDFNAME VARCHAR2(100),LEGENDFBOLD NUMBER(1),"
    "LEGENDFITALLIC NUMBER(1),LEGENDFUNDERLINE NUMBER(1),LEGENDFST NUMBER(1),LEGENDFCOLOR VARCHAR2(100),"
    "BARCOLOR VARCHAR2(100),LINECOLOR VARCHAR2(100),AREACOLOR VARCHAR2(100),XCAPTION VARCHAR2(100),"
    "YCAPTION VARCHAR2(100),TITLE VARCHAR2(100),LEGENDDRAWING NUMBER(1),LEGENDTEXTSTYLE NUMBER(1),"
    "HORIZLINEWIDTH NUMBER(3),HORIZLINECOLOR VARCHAR2(25),HLINESTYLE NUMBER(1),VERTLINEWIDTH NUMBER(3),"
    "VERTLINECOLOR VARCHAR2(25),VLINESTYLE NUMBER(1),PIEROTATIONSPEED NUMBER(5),INVERTYAXIS NUMBER(1),"
    "INVERTXAXIS NUMBER(1),SHOWTOOLBAR NUMBER(1),SHOWSETTINGBAR NUMBER(1),FORMBORDERSTYLE NUMBER(1)";

// The Oracle text with VARCHAR and NUMERIC in place of VARCHAR2 and NUMBER.
std::string Substituted(std::string text) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"VARCHAR2(", "VARCHAR("}, {"NUMBER(", "NUMERIC("}})
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

}  // namespace

void TupdateMgr::creategraphtable() {
  gf().DoDebug->Msg("Creating Graph related table.");
  const TUpdEngine e = Engine();
  const std::string create = e == TUpdEngine::Postgre ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ";
  const std::string settings = create + "ZNGRAPHSETTING(" + kGraphSettingColumns + ")";
  const std::string cols = create +
                           "ZNGRAPHCOLS(NAME VARCHAR2(15),XAXISCOLUMN VARCHAR2(25),YAXISCOLUMN VARCHAR2(25),"
                           "GROUPBYCOLUMN  VARCHAR2(25),FILTERCOLUMN   VARCHAR2(25))";
  for (const std::string& sql : {settings, cols}) RunGuarded(e == TUpdEngine::Oracle ? sql : Substituted(sql), TTrace::B1);
}

void TupdateMgr::AlterPublishPropsTable() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  if (e == TUpdEngine::None) return;
  const std::string table = Qualified("PublishProps", e);
  const TUpdTexts add = {"ALTER TABLE " + table + " ADD UPLOADTYPE VARCHAR2(4) DEFAULT 'FTP' ",
                         "ALTER TABLE " + table + " ADD UPLOADTYPE VARCHAR(4) DEFAULT 'FTP' ",
                         "ALTER TABLE " + table + " ADD UPLOADTYPE VARCHAR(4) DEFAULT 'FTP' ",
                         UpdAddColumnsPgSql(table, {{"UPLOADTYPE", "varchar2(4)", "", "default 'FTP'"}})};
  RunList({UpdTextFor(add, e), "UPDATE " + table + " SET UPLOADTYPE = 'FTP' "}, TTrace::B3);
}

void TupdateMgr::CreateTablesForSearchMode() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  if (e == TUpdEngine::None) return;
  const std::string P = e == TUpdEngine::Postgre ? "" : connection().ProjectName + ".";
  std::vector<std::string> list;
  if (e == TUpdEngine::Oracle) {
    list = {"Create table " + P + "ZnAppConfig (OrdNo Number(5),RoleName Varchar2(50),UserName Varchar2(50),"
                                  "UserLevel Number(2),PropName Varchar2(10),PropValue Varchar2(4000))",
            "Create Index ord_username_ix_znappconfig on " + P + "ZnAppConfig(UserName)",
            "Create table " + P + "ZnTsUserConfig (RoleName Varchar2(50), UserName Varchar2(50), UserLevel Number(2), "
                                  "FormName Varchar2(5), FieldName Varchar2(50),PropName Varchar2(10), PropValue "
                                  "Varchar2(4000))",
            "Create Index ord_Formname_ix_znTsUserConfig on " + P + "ZnTsUserConfig (UserName, FormName)",
            "Create table " + P + "ZnIvUserConfig (RoleName Varchar2(50), UserName Varchar2(50), UserLevel Number(2), "
                                  "ReportName Varchar2(10), ParamName Varchar2(50),PropName Varchar2(10), PropValue "
                                  "Varchar2(4000))",
            "CREATE INDEX ord_Reportname_ix_ZnIvUserConfig on " + P + "ZnIvUserConfig (UserName ,ReportName)",
            "Alter table " + P + "SearchDef Add (RoleName Varchar2(50), UserLevel Number(2), SMode Varchar2(10))",
            "CREATE INDEX ord_Transid_ix_SearchDef ON " + P + "SearchDef (UserName ,Transid)"};
  } else {
    // MS SQL, MySQL and PostgreSQL share the texts but for the column addition; PostgreSQL's
    // statements are guarded, so a second run changes nothing and fails nowhere.
    const bool pg = e == TUpdEngine::Postgre;
    const std::string table = pg ? "Create table if not exists " : "Create table ";
    const std::string index = pg ? "Create Index if not exists " : "Create Index ";
    const std::string upper = pg ? "CREATE INDEX IF NOT EXISTS " : "CREATE INDEX ";
    std::string searchdef;
    if (e == TUpdEngine::MsSql)
      searchdef = "Alter table " + P + "SearchDef Add RoleName Varchar(50),UserLevel Numeric(2),SMode Varchar(10)";
    else if (e == TUpdEngine::MySql)
      searchdef = "Alter table " + P + "SearchDef Add (RoleName Varchar(50),UserLevel Numeric(2),SMode Varchar(10))";
    else
      searchdef = UpdAddColumnsPgSql("SearchDef", {{"RoleName", "varchar2(50)"},
                                                   {"UserLevel", "number(2)"},
                                                   {"SMode", "varchar2(10)"}});
    list = {table + P + "ZnAppConfig (OrdNo Numeric(5),RoleName Varchar(50),UserName Varchar(50),UserLevel Numeric(2),"
                        "PropName Varchar(10),PropValue Varchar(4000))",
            index + "ord_username_ix_znappconfig on " + P + "ZnAppConfig(UserName)",
            table + P + "ZnTsUserConfig (RoleName Varchar(50),UserName Varchar(50),UserLevel Numeric(2),FormName "
                        "Varchar(5),FieldName Varchar(50),PropName Varchar(10),PropValue Varchar(4000))",
            index + "ord_Formname_ix_znTsUserConfig on " + P + "ZnTsUserConfig (UserName, FormName)",
            table + P + "ZnIvUserConfig (RoleName Varchar(50),UserName Varchar(50),UserLevel Numeric(2),ReportName "
                        "Varchar(10),ParamName Varchar(50),PropName Varchar(10),PropValue Varchar(4000))",
            upper + "ord_Reportname_ix_ZnIvUserConfig ON " + P + "ZnIvUserConfig(UserName ,ReportName)",
            searchdef,
            upper + "ord_Transid_ix_SearchDef ON " + P + "SearchDef(UserName ,Transid)"};
  }
  RunList(list, TTrace::B2);
}

void TupdateMgr::AddShortcutIntoZnPages() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  const std::string table = Qualified("ZnPages", e);
  const TUpdTexts t = {"ALTER TABLE " + table + " ADD shortcut varchar2(30) ",
                       "ALTER TABLE " + table + " ADD shortcut varchar(30) ",
                       "ALTER TABLE " + table + " ADD shortcut varchar(30) ",
                       UpdAddColumnsPgSql(table, {{"shortcut", "varchar2(30)"}})};
  const std::string sql = UpdTextFor(t, e);
  if (!sql.empty()) RunGuarded(sql, TTrace::B3);
}

void TupdateMgr::AddFieldsForWorkflowMail() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  const TUpdTexts attach = {"alter table znworkflow add attach varchar2(75)", "alter table znworkflow add attach varchar(75)",
                            "alter table znworkflow add attach varchar(75)",
                            UpdAddColumnsPgSql("znworkflow", {{"attach", "varchar2(75)"}})};
  const TUpdTexts auth = {"alter table znworkflow add auth varchar2(1)", "alter table znworkflow add auth varchar(1)",
                          "alter table znworkflow add auth varchar(1)",
                          UpdAddColumnsPgSql("znworkflow", {{"auth", "varchar2(1)"}})};
  if (e == TUpdEngine::None) return;
  RunList({UpdTextFor(attach, e), UpdTextFor(auth, e)}, TTrace::B2);
  // The notice mail's subject, copy lists and reminder flag, which the workflow mail reads and
  // the workflow designer writes.
  RunOps({UpdAdd("znworkflow", {"mailsub", "nclob"}), UpdAdd("znworkflow", {"cc", "varchar2(100)"}),
          UpdAdd("znworkflow", {"bcc", "varchar2(100)"}), UpdAdd("znworkflow", {"chkrem", "varchar2(1)"})},
         e, TTrace::B2);
}

}  // namespace qrv
