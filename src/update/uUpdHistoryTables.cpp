// Update steps of 7.7.6 to 7.7.7: the user-field list, the change-history tables of tracked
// forms in their one-row-per-record layout, the popup sizes and the selection tables of
// multi-select parameters.

#include <optional>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

namespace {

// Frees the manager's definition on every way out of a form.
struct TDefinitionScope {
  std::unique_ptr<TStructDef>& def;
  ~TDefinitionScope() { def.reset(); }
};

}  // namespace

void TupdateMgr::updateforaddfields() {
  gf().DoDebug->Msg("Executing upgradeForAddFields");
  const bool existed = qrv->TableFound("zntempuserfields");
  std::vector<TUpdOp> ops;
  if (existed) {
    ops = {UpdAdd("zntempuserfields", {"fldtype", "varchar2(1)"}, "alter table zntempuserfields add fldtype varchar2(1)"),
           UpdAdd("zntempuserfields", {"fldwidth", "numeric(5,0)"},
                  "alter table zntempuserfields add fldwidth numeric(5,0)"),
           UpdAdd("zntempuserfields", {"fldordno", "numeric(5,0)"},
                  "alter table zntempuserfields add fldordno numeric(5,0)")};
  } else {
    ops = {UpdCreate({"zntempuserfields",
                      {{"fldname", "varchar2(50)"},
                       {"fldtype", "varchar2(1)"},
                       {"fldwidth", "numeric(5,0)"},
                       {"fldordno", "numeric(5,0)"}},
                      {}},
                     "create table zntempuserfields (fldname varchar2(50),fldtype varchar2(1),fldwidth "
                     "numeric(5,0),fldordno numeric(5,0))")};
  }
  ops.push_back(UpdAdd("znusers", {"workflow", "varchar2(1)"}, "alter table znusers add workflow varchar2(1)"));
  ops.push_back(UpdSame("update znusers set workflow = build"));
  ops.push_back(UpdAdd("tstructs", {"workflow", "varchar2(1)"}, "alter table tstructs add workflow varchar2(1)"));
  std::vector<std::string> list = UpdOpList(ops, Engine());
  if (existed) {
    // The rows are derived now, from the columns as they are before the list runs.
    try {
      auto users = OpenQuery("select * from znusers");
      auto fields = OpenQuery("select fldname from zntempuserfields");
      int orderNo = 1;
      const std::string dbtype = LowerCase(connection().DbType);
      for (fields->first(); !fields->eof(); fields->next()) {
        const std::string name = fields->fieldbyname("fldname").AsString();
        const TXField* column = users->findfield(name);
        if (!column) continue;
        list.push_back("update zntempuserfields set fldtype = 'C', fldwidth=" + std::to_string(column->Size()) +
                       ", fldordno=" + std::to_string(orderNo) + " where fldname = " + QuoteLiteral(dbtype, name));
        ++orderNo;
      }
    } catch (const std::exception& e) {
      gf().DoDebug->Msg(e.what());
      CountFailureOf(e);
      return;
    }
  }
  RunList(list, TTrace::B2);
}

void TupdateMgr::updatehistorytable() {
  // PostgreSQL runs each form's conversion in one transaction: a failure leaves the history
  // table and its rows as they were, never only in the copy.
  const bool ownTransaction = qrv->dbm->DbType() == "postgre" && !qrv->dbm->InTransaction();
  const TUpdEngine e = Engine();
  for (const std::string& name : FormNames()) {
    TDefinitionScope scope{sdef};
    const std::string base = Trim(name) + "history";
    std::string history = base;
    LoadDefinition(name);
    if (!sdef->SchemaName.empty()) history = sdef->SchemaName + "." + base;
    if (!sdef->track || !qrv->TableFound(history)) continue;
    bool converted = false;
    {
      auto rx = OpenQuery("select * from " + history + " where 1=2");
      for (const TXField& f : rx->Fields()) converted |= LowerCase(f.FieldName()) == "changedvalue";
    }
    if (converted) continue;
    CheckSqlIdentifier("temp__" + base, "table");
    const std::string copy = "temp__" + base;
    const std::string copySql = e == TUpdEngine::MsSql ? "select * into " + copy + " from " + history
                                                       : "create table " + copy + " as select * from " + history;
    const std::string create = UpdOpSql(
        UpdCreate({history,
                   {{"recordid", "number(15)"},
                    {"modno", "number(3)"},
                    {"transdeleted", "varchar2(1)"},
                    {"changedvalue", "Nclob"},
                    {"blobno", "number(3)"}},
                   {}},
                  "create table " + history +
                      " (recordid number(15),modno number(3),transdeleted varchar2(1),changedvalue Nclob,blobno "
                      "number(3))"),
        e);
    std::optional<TTransactionScope> historyScope;
    if (ownTransaction) historyScope.emplace(*qrv->dbm, gf().connectionname);
    qrv->ExecSQL(copySql, "", "", false);
    qrv->ExecSQL("Drop table " + history, "", "", false);
    qrv->ExecSQL(create, "", "", false);
    auto ids = OpenQuery("select Distinct recordid from " + copy);
    for (ids->first(); !ids->eof(); ids->next()) {
      const std::string id = ids->Fields()[0].RawText();
      if (!IsNumericLiteral(id))
        throw EUpdateError("The history table " + history + " holds a record id that is no number: \"" + id + "\"");
      ConvertHistoryRecord(id, history, base);
    }
    qrv->ExecSQL("Drop table " + copy, "", "", false);
    if (historyScope) historyScope->Commit();
  }
}

void TupdateMgr::ConvertHistoryRecord(const std::string& recordid, const std::string& history,
                                      const std::string& base) {
  auto hx = OpenQuery("select * from temp__" + base + " where recordid = " + recordid +
                      " order by recordid,username asc, modifieddate desc");
  std::string lastUser, lastDate, deleted, text;
  int count = 0;
  const auto line = [&text](const std::string& l) {
    text += l;
    text += "\r\n";
  };
  for (hx->first(); !hx->eof(); hx->next()) {
    const std::string user = hx->fieldbyname("username").AsString();
    const std::string date = hx->fieldbyname("modifieddate").AsString();
    if (deleted != "t") deleted = hx->fieldbyname("transdeleted").AsString();
    const auto startModification = [&] {
      line("<d>");
      line(date + "," + user);
      lastDate = date;
      ++count;
    };
    if (user != lastUser) {
      lastUser = user;
      startModification();
    }
    if (!lastDate.empty() && lastDate != date) startModification();
    const std::string field = hx->fieldbyname("fieldname").AsString();
    const TFld* f = sdef ? sdef->GetField(field) : nullptr;
    const std::string row = !f || f->AsGrid ? hx->fieldbyname("rowno").AsString() : "0";
    line("<f>");
    line(field + "," + row + "," + hx->fieldbyname("delflag").AsString());
    line("<o>");
    line(hx->fieldbyname("oldvalue").AsString());
    line("<n>");
    line(hx->fieldbyname("newvalue").AsString());
  }
  hx.reset();
  const TBindValues key = {{recordid, "n"}};
  auto rx = qrv->dbm->GetXDS();
  if (rx->FindRecord(history, "recordid=:recid", key))
    rx->Edit(history, "recordid=:recid", key);
  else
    rx->Append(history);
  rx->Submit("recordid", recordid, "n");
  rx->Submit("modno", std::to_string(count + 1), "c");
  rx->Submit("transdeleted", deleted, "s");
  rx->Post();
  // The memo writer sets blobno 1 and stores the parts beyond the first in copies of the row.
  qrv->dbm->WriteParts("ChangedValue", history, "recordid=:recid", text, false, key);
}

void TupdateMgr::createpopupsizes() {
  RunOps({UpdCreate({"popupsizes", {{"name", "varchar2(5)"}, {"tlhw", "varchar2(25)"}}, {}},
                    "create table popupsizes (name varchar2(5), tlhw varchar2(25))")},
         TTrace::B2);
}

void TupdateMgr::CreateMultiSelectTables() {
  const std::vector<std::string> list =
      UpdOpList({UpdCreate({"qrvselectionc", {{"selection", "varchar2(25)"}}, {}},
                           "create table qrvselectionc (selection varchar2(25))"),
                 UpdCreate({"qrvselectionn", {{"selection", "numeric(5)"}}, {}},
                           "create table qrvselectionn (selection numeric(5))"),
                 UpdCreate({"qrvselectiond", {{"selection", "date"}}, {}}, "create table qrvselectiond (selection date)")},
                Engine());
  for (const auto& sql : list) {
    StepProgress();
    RunGuarded(sql, TTrace::B1);
  }
}

}  // namespace qrv
