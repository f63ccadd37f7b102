// Update steps of user profiles, internal messages, the workflow condition, the print tables'
// keys, custom views, PDF images and the scheduler. None of them looks first whether its
// change is there: on a project that has it the statement fails, is traced and counts
// (PostgreSQL excepted, whose statements are guarded).

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

using Cols = std::vector<TUpdColumn>;

// Gives ZNMESSAGE and ZNMESSAGE_ARCHIVE identical columns, so a row fits either table unchanged.
// Oracle does not use this list but the text in kMessageOracle, and a new column has to go into
// both.
Cols MessageColumns() {
  return {{"MSGID", "NUMBER(15)"},       {"GROUPID", "NUMBER(15)"},      {"FROMWHOM", "VARCHAR2(30)"},
          {"TOWHOM", "VARCHAR2(30)"},    {"FROMSTATUS", "NUMBER(2)"},    {"TOSTATUS", "NUMBER(2)"},
          {"UPDDATETIME", "VARCHAR2(30)"}, {"READSTATUS", "NUMBER(2)"},  {"MESSAGE", "VARCHAR2(4000)"},
          {"TOWHOMS", "VARCHAR2(3000)"}};
}

// Only the column list, without a table name, so that createznmessagetable can put either name in
// front. "CREATE TABLE ZNMESSAGE" plus this text gives "CREATE TABLE ZNMESSAGE(MSGID
// NUMBER(15),GROUPID NUMBER(15),...".
const char* const kMessageOracle =
    "(MSGID NUMBER(15),GROUPID NUMBER(15),FROMWHOM VARCHAR2(30),TOWHOM VARCHAR2(30),FROMSTATUS NUMBER(2),"
    "TOSTATUS NUMBER(2),UPDDATETIME VARCHAR2(30),READSTATUS NUMBER(2),MESSAGE VARCHAR2(4000),TOWHOMS VARCHAR2(3000))";

}  // namespace

// Each UpdCreate pairs a description for the other engines with the statement for Oracle. The key
// lists are empty, so the database itself does not refuse two rows with the same username and
// blobno; code that writes here has to replace the old rows itself.
void TupdateMgr::createuserprofiletables() {
  gf().DoDebug->Msg("Creating User Profile  tables");
  RunOps({UpdCreate({"znuserprofile",
                     {{"username", "varchar2(50)"}, {"userprofile", "Nclob"}, {"blobno", "number(3)"}},
                     {}},
                    "create table znuserprofile (username varchar2(50),userprofile Nclob,blobno number(3))"),
          UpdCreate({"znuserprofileimage",
                     {{"username", "varchar2(50)"}, {"userimage", "blob"}, {"blobno", "number(3)"}},
                     {}},
                    "create table znuserprofileimage(username varchar2(50),userimage blob,blobno number(3))")},
         TTrace::B1);
}

void TupdateMgr::createznmessagetable() {
  gf().DoDebug->Msg("Creating znmessage table");
  RunOps({UpdCreate({"ZNMESSAGE", MessageColumns(), {}}, std::string("CREATE TABLE ZNMESSAGE") + kMessageOracle),
          UpdCreate({"ZNMESSAGE_ARCHIVE", MessageColumns(), {}},
                    std::string("CREATE TABLE ZNMESSAGE_ARCHIVE") + kMessageOracle)},
         TTrace::B1);
}

void TupdateMgr::updateznattachworkflow() {
  gf().DoDebug->Msg("updating znattachworkflow table");
  // condition is a reserved word on MySQL and MariaDB.
  const TUpdEngine e = Engine();
  // The order matters: the update fills wf_condition, which has to exist by then. It has no where
  // clause, so each run copies the old column over wf_condition in all rows, including values
  // entered there since an earlier run.
  RunOps({UpdAdd("znattachworkflow", {"wf_condition", "Nclob"}, "alter table znattachworkflow add wf_condition Nclob"),
          UpdSame(e == TUpdEngine::MySql ? "update znattachworkflow set wf_condition = `condition`"
                                         : "update znattachworkflow set wf_condition = condition")},
         e, TTrace::B1);
}

// Takes one of two roads. The other engines change the column type in place and return early. MS
// SQL generally refuses to alter a column that belongs to a primary key, so there the keys are
// looked up, dropped, and added again after the columns are changed.
void TupdateMgr::AlterPrintsTable() {
  const TUpdEngine e = Engine();
  if (e != TUpdEngine::MsSql) {
    // Both tables in one guard: the first error skips the second.
    static const std::vector<TUpdOp> kOps = {
        UpdModify("prints", {"name", "varchar2(25)"}), UpdModify("prints", {"caption", "varchar2(25)"}),
        UpdModify("printprops", {"name", "varchar2(25)"}), UpdModify("printprops", {"caption", "varchar2(25)"})};
    std::vector<std::string> list;
    // Oracle changes both columns of a table in one statement, so two statements do the work of
    // the four operations in kOps. A column added to kOps has to be added to these texts as well.
    if (e == TUpdEngine::Oracle) {
      list = {"alter table prints modify (name varchar2(25),caption varchar2(25))",
              "alter table printprops modify (name varchar2(25),caption varchar2(25))"};
    } else {
      list = UpdOpList(kOps, e);
    }
    try {
      for (const auto& sql : list) qrv->ExecSQL(sql, "", "", false);
    } catch (const std::exception& e) {
      CountFailureOf(e);
    }
    return;
  }
  // Returns an empty name in two cases: the table has no primary key, or the query failed, which
  // is also counted. The catalogue name is lowered before it is compared, so the argument must be
  // in lower case: "Prints" would match nothing. One row is enough, since a table has at most one
  // primary key.
  auto keyOf = [&](const std::string& table) {
    try {
      auto ds = OpenQuery(
          "SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc LIKE 'PRIMARY_KEY%' "
          "and lower(OBJECT_NAME(parent_object_id)) = '" + table + "'");
      return ds->eof() ? std::string() : ds->fieldbyname("NameofConstraint").AsString();
    } catch (const std::exception& e) {
      CountFailureOf(e);
      return std::string();
    }
  };
  // Both names are read before anything is dropped, because the catalogue forgets a constraint
  // once it is gone. The same names are used again when the keys are added below.
  std::string printsKey = keyOf("prints");
  std::string propsKey = keyOf("printprops");
  // A refused drop is counted and skips the other drop, but the method goes on to the column
  // changes.
  try {
    if (!printsKey.empty()) qrv->ExecSQL("Alter table prints Drop constraint " + printsKey, "", "", false);
    if (!propsKey.empty()) qrv->ExecSQL("Alter table printprops Drop Constraint " + propsKey, "", "", false);
  } catch (const std::exception& e) {
    CountFailureOf(e);
  }
  // The fallback names are filled in only after the drops. Set earlier, they would make the drop
  // ask for a constraint that the table does not have.
  if (propsKey.empty()) propsKey = "PK_printprops_008";
  if (printsKey.empty()) printsKey = "PK_ptints_009";
  try {
    // The columns become not null because MS SQL accepts no nullable column in a primary key. The
    // loop and both key statements share one guard, so the keys are added only when all four
    // changes went through.
    for (const char* sql : {"Alter table prints alter column name varchar(25) not null",
                            "Alter table prints alter column caption varchar(25) not null",
                            "Alter table printprops alter column name varchar(25) not null",
                            "Alter table printprops alter column caption varchar(25) not null"})
      qrv->ExecSQL(sql, "", "", false);
    qrv->ExecSQL("alter table printprops Add constraint " + propsKey + " Primary Key(name,blobno)", "", "", false);
    qrv->ExecSQL("alter table prints Add constraint " + printsKey + " Primary Key(name,blobno)", "", "", false);
  } catch (const std::exception& ex) {
    CountFailureOf(ex);
    // Of the three handlers on the MS SQL road, this is the one that also tells the user, and only
    // when there is a feedback object; pb may be null.
    if (pb) pb->ShowMessage(ex.what());
  }
}

// The key is name together with blobno, so one view can take several rows as long as their blobno
// differs. The key is written in both the description and the Oracle text.
void TupdateMgr::createzncustomviews() {
  gf().DoDebug->Msg("Creating zncustomviews table");
  static const TUpdTable kTable = {"zncustomviews",
                                   {{"name", "varchar2(25)"},
                                    {"caption", "varchar2(25)"},
                                    {"props", "Nclob"},
                                    {"blobno", "numeric(3)"},
                                    {"updatedon", "varchar2(25)"},
                                    {"readonly", "varchar2(1)"},
                                    {"updusername", "varchar2(25)"}},
                                   {"name", "blobno"}};
  RunOps({UpdCreate(kTable,
                    "create table zncustomviews (name varchar2(25), caption varchar2(25), props Nclob, blobno "
                    "numeric(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25),primary key "
                    "(name, blobno))")},
         TTrace::B1);
}

// createpdfimagetable makes pdfname 20 characters wide, and this step takes it to 50, so it has to
// run after that one. The name column is 50 wide from the start.
void TupdateMgr::alterpdfimagetable() {
  gf().DoDebug->Msg("Alterting pdfimage table");
  RunOps({UpdModify("pdfimage", {"name", "varchar2(50)"}, "alter table pdfimage modify(name varchar2(50))"),
          UpdModify("pdfimage", {"pdfname", "varchar2(50)"}, "alter table pdfimage modify(pdfname varchar2(50))")},
         TTrace::B1);
}

void TupdateMgr::createpdfimagetable() {
  gf().DoDebug->Msg("Creating pdfimage table");
  // The image is binary on every engine: varbinary(MAX) on MS SQL.
  const TUpdEngine e = Engine();
  // An empty img stands for the usual BLOB, chosen where the column is listed. So MS SQL gets IMG
  // VARBINARY(MAX) and PostgreSQL the type that BLOB is translated to, while Oracle gets BLOB from
  // the written statement.
  const std::string img = e == TUpdEngine::MsSql ? "VARBINARY(MAX)" : "";
  RunOps({UpdCreate({"PDFIMAGE",
                     {{"NAME", "VARCHAR2(50)"},
                      {"PDFNAME", "VARCHAR2(20)"},
                      {"IMG", img.empty() ? "BLOB" : img},
                      {"BLOBNO", "NUMBER(3)"}},
                     {}},
                    "CREATE TABLE PDFIMAGE(NAME VARCHAR2(50),PDFNAME VARCHAR2(20),IMG BLOB,BLOBNO NUMBER(3))")},
         e, TTrace::B1);
}

void TupdateMgr::createznscheduler() {
  static const TUpdTable kTable = {"ZNSCHEDULER",
                                   {{"NAME", "VARCHAR2(15)"},
                                    {"CAPTION", "VARCHAR2(50)"},
                                    {"PROPS", "NCLOB"},
                                    {"BLOBNO", "NUMBER(3)"},
                                    {"UPDUSERNAME", "VARCHAR2(25)"},
                                    {"MWD", "NUMBER(1)"},
                                    {"DYS", "VARCHAR2(100)"},
                                    {"SCHEDULE", "VARCHAR2(15)"},
                                    {"TIME", "VARCHAR2(15)"},
                                    {"UPDATEDON", "VARCHAR2(25)"},
                                    {"READONLY", "VARCHAR2(1)"}},
                                   {}};
  // Builds the one statement itself with UpdOpSql and sends it through RunGuarded, where the
  // neighbouring steps leave both to RunOps. The list kTable and the Oracle text must keep the
  // same columns.
  const std::string sql = UpdOpSql(
      UpdCreate(kTable,
                "CREATE TABLE ZNSCHEDULER(NAME VARCHAR2(15),CAPTION  VARCHAR2(50),PROPS NCLOB,BLOBNO NUMBER(3),"
                "UPDUSERNAME VARCHAR2(25),MWD NUMBER(1),DYS VARCHAR2(100),SCHEDULE VARCHAR2(15),TIME VARCHAR2(15),"
                "UPDATEDON VARCHAR2(25),READONLY VARCHAR2(1))"),
      Engine());
  gf().DoDebug->Msg("Creating znscheduler table");
  RunGuarded(sql, TTrace::B1);
}

}  // namespace qrv
