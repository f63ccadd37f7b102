// TCreateIview::CreateIview: a generated view written into the designer tables.
#include <optional>
#include <utility>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "iview/uCreateIview.h"
#include "iview/uIViewTables.h"
#include "iview/uiViewXML.h"
#include "platform/uCommaText.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Query name given to the generated parameters and columns. The SQL texts below spell it out as
// 'Task1', so a change here must be made there too.
constexpr const char* kTask = "Task1";

// Runs one step with its traces; a failure is logged, traced and raised again with the same
// message (and kind). `start` empty: no start trace.
template <class F>
void Step(TGeneralFunctions& gf, const char* name, const char* start, bool endTrace, F&& body) {
  // Steps nest: a failure in IviewExists is logged there, then again by the enclosing
  // StoreIviewDetails, since the error travels on through each of them. A plain return inside a
  // body only leaves the lambda, so the end trace still runs.
  if (*start) gf.DoDebug->Msg(std::string(name) + " module " + start);
  try {
    body();
  } catch (const std::exception& e) {
    const std::string m = FailureText(e, name);
    gf.DoDebug->Log(gf.Qrv_logstr + "\\uCreateIView\\" + name + " - " + m);
    gf.DoDebug->Msg(std::string("Error in ") + name + " - " + m);
    RethrowWithMessage(m);
  }
  if (endTrace) gf.DoDebug->Msg(std::string(name) + " module ends");
}

}  // namespace

// Submits the mapped columns, then the ones shared by these tables: id, user, dates and Cancel. A
// fresh id and new creation values are submitted on each call, whatever the where text matches.
// That is why StoreSqlDetails avoids this method when it updates a row.
void TCreateIview::WriteKvdRow(const std::string& table, const std::string& idColumn,
                               const std::vector<TColumnValue>& row, const std::string& where) {
  TDBManager& dbm = *Znpro->dbm;
  TGeneralFunctions& gf = *dbm.gf;
  // cxds is shared by the writers, so the edit is cleared before another row's values are
  // submitted.
  cxds->ClearEdit();
  for (const TColumnValue& v : row) cxds->Submit(v.column, v.value, v.type);
  cxds->Submit(idColumn, FloatToStr(dbm.Gen_id(), gf.ShortDateFormat), "n");
  cxds->Submit("username", gf.username, "c");
  cxds->Submit("createdby", gf.username, "c");
  // The server time is read once, so createdon and modifiedon are equal in the submitted row.
  const std::string now = DateTimeToStr(dbm.GetServerDateTime(), gf.ShortDateFormat);
  cxds->Submit("createdon", now, "d");
  cxds->Submit("modifiedon", now, "d");
  cxds->Submit("Cancel", "F", "c");
  cxds->AddOrEdit(table, where);
}

// Besides returning the answer it sets wNewIview to the opposite, which CreateIview reads later to
// decide on the default buttons. It reuses vxds and leaves it closed.
bool TCreateIview::IviewExists(const std::string& name) {
  bool found = false;
  Step(*Znpro->dbm->gf, "IviewExists", "begins", true, [&] {
    wNewIview = true;
    vxds->close();
    vxds->Setbuffered(true);
    vxds->CDS()->SetCommandText("select kvd_iviewmainid, iname from kvd_iviewmain  where iname = " + Q(name));
    vxds->CDS()->Open();
    found = !vxds->isempty();
    if (found) wNewIview = false;
    vxds->close();
  });
  return found;
}

void TCreateIview::StoreIviewDetails() {
  Step(*Znpro->dbm->gf, "StoreIviewDetails", "starts", true, [&] {
    // An existing view keeps its main row as stored: neither the caption nor the dates are
    // submitted again.
    if (IviewExists(iViewName)) return;
    AddIviewNode();
    const XmlNode view = ChildNode(venode, "iview");
    cxds->close();
    const auto row = RowValues(DesignerColumns(IViewMainColumns()), {view, iViewName, iViewCap});
    WriteKvdRow("kvd_iviewmain", "kvd_iviewmainid", row, "INAME =" + Q(iViewName));
    cxds->close();
  });
}

// Called for a new view only. It writes one comps row for the view, then one button row for each
// child element of comps.
void TCreateIview::StoreDefaultButtons() {
  TGeneralFunctions& gf = *Znpro->dbm->gf;
  AddCompNode();
  const XmlNode comps = ChildNode(venode, "comps");
  // Stays outside the Step below because it has its own. A failure here is therefore not logged a
  // second time under StoreDefaultButtons.
  StoreCompsDetails(comps);
  Step(gf, "StoreDefaultButtons", "", true, [&] {
    const auto map = DesignerColumns(IViewButtonsColumns());
    int p = 0;
    for (XmlNode b = FirstElement(comps); b; b = NextElement(b)) {
      // The position counts from 1 in document order, so the third child of comps gets 3.
      const auto row = RowValues(map, {b, iViewName, iViewCap, ++p});
      WriteKvdRow("kvd_iviewbuttons", "kvd_iviewbuttonsid", row,
                  "INAME = " + Q(iViewName) + "and BUTTON_NAME =" + Q(b.name()));
    }
    cxds->close();
  });
}

void TCreateIview::StoreCompsDetails(XmlNode comps) {
  Step(*Znpro->dbm->gf, "StoreCompsDetails", "starts", true, [&] {
    cxds->ClearEdit();
    const auto row = RowValues(DesignerColumns(IViewCompsColumns()), {comps, iViewName, iViewCap});
    // Keyed by the view name alone, as a view has a single comps row, while the buttons are keyed
    // by view and button name.
    WriteKvdRow("kvd_IVIEWCOMPS", "kvd_iviewcompsid", row, "INAME = " + Q(iViewName));
    cxds->close();
  });
}

// The condition goes into the SQL as given, so the caller must have quoted the values in it. Uses
// vxds and closes it, leaving the edit on cxds alone.
bool TCreateIview::SqlExists(const std::string& where) {
  bool found = false;
  Step(*Znpro->dbm->gf, "SqlExists", "begins", true, [&] {
    vxds->close();
    vxds->Setbuffered(true);
    vxds->CDS()->SetCommandText(std::string("select kvd_iviewsqlid from kvd_iviewsql  where ") + where);
    vxds->CDS()->Open();
    found = !vxds->isempty();
    vxds->close();
  });
  return found;
}

void TCreateIview::StoreSqlDetails(const std::string& sqltext) {
  Step(*Znpro->dbm->gf, "StoreSqlDetails", "starts", true, [&] {
    TDBManager& dbm = *Znpro->dbm;
    TGeneralFunctions& gf = *dbm.gf;
    const std::string where = "INAME =" + Q(iViewName) + "and TASK = 'Task1'" + " and TYPE = 'reportsql'";
    cxds->ClearEdit();
    cxds->close();
    // An existing row gets only the new text, the user and the modification date, so its id and
    // creation columns are not submitted. Otherwise a full row is built from the row1 node, with
    // order number 1.
    if (SqlExists("INAME =" + Q(iViewName) + " and TASK = 'Task1' and TYPE = 'reportsql'")) {
      cxds->Submit("SCRIPTTEXT", sqltext, "c");
      cxds->Submit("username", gf.username, "c");
      cxds->Submit("modifiedon", DateTimeToStr(dbm.GetServerDateTime(), gf.ShortDateFormat), "d");
      cxds->AddOrEdit("kvd_iviewsql", where);
    } else {
      AddSqlNode(sqltext);
      const auto row = RowValues(DesignerColumns(IViewSqlColumns()), {ChildNode(venode, "row1"), iViewName, iViewCap, 1});
      WriteKvdRow("kvd_iviewsql", "kvd_iviewsqlid", row, where);
    }
    cxds->close();
  });
}

// Runs two queries on the same dataset. The first sets RecCount to the highest ordno of the view,
// the second leaves the view's rows open for the caller to search and walk. RecCount is shared, so
// loading the columns replaces the value left by the parameters.
void TCreateIview::LoadRows(TXDS& ds, const std::string& table, const std::string& columns) {
  ds.close();
  ds.Setbuffered(true);
  ds.CDS()->SetCommandText("select max(ordno) as mordno from " + table + " where INAME =" + Q(iViewName));
  ds.CDS()->Open();
  const TXField* f = ds.findfield("mordno");
  // max over no rows gives one row holding null, which counts as 0, so numbering then starts at 1.
  // With a highest ordno of 7 the first added row gets 8.
  RecCount = !ds.isempty() && f && !f->IsNull() ? static_cast<int>(f->AsInteger()) : 0;
  ds.close();
  ds.Setbuffered(true);
  ds.CDS()->SetCommandText("select " + columns + " from  " + table + " where INAME =" + Q(iViewName));
  ds.CDS()->Open();
}

void TCreateIview::LoadParams() {
  Step(*Znpro->dbm->gf, "LoadParams", "begins", true,
       [&] { LoadRows(*vxds, "kvd_iviewparams", "kvd_iviewparamsid,pname,query_name"); });
}

// The order number travels in the node's ord attribute, which StoreParams sets before the call.
// The row is matched on the name in a0.
void TCreateIview::StoreParamDetails(XmlNode param) {
  Step(*Znpro->dbm->gf, "StoreParamDetails", "begins", true, [&] {
    cxds->ClearEdit();
    const int ord = StrToInt(Attr(param, "ord"));
    const auto row = RowValues(DesignerColumns(IViewParamsColumns()), {param, iViewName, iViewCap, ord});
    WriteKvdRow("kvd_iviewparams", "kvd_iviewparamsid", row,
                "INAME = " + Q(iViewName) + " and PNAME = " + Q(PropText(param, "a0")) + " and query_name = 'Task1'");
    cxds->close();
  });
}

// Needs the rows opened by LoadParams still open on vxds and ParamList already filled. With an
// empty list every stored Task1 parameter of the view is deleted.
void TCreateIview::RemoveDeletedParams() {
  Step(*Znpro->dbm->gf, "RemoveDeletedParams", "begins", true, [&] {
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      const std::string pname = vxds->fieldbyname("pname").AsString();
      // Rows that belong to another query are left alone, even when their name is not in the list.
      if (vxds->fieldbyname("query_name").AsString() != kTask) continue;
      bool listed = false;
      for (const std::string& item : ParamList) listed = listed || IEquals(ParamItemName(item), pname);
      if (listed) continue;
      Znpro->ExecSQL("delete from kvd_iviewparams where INAME = " + Q(iViewName) + " and PNAME = " + Q(pname) +
                         " and query_name = 'Task1'",
                     "", "", false);
    }
  });
}

void TCreateIview::StoreParams(const std::string& paramtext) {
  Step(*Znpro->dbm->gf, "StoreParams", "starts", true, [&] {
    LoadParams();
    ParamList = FromCommaText(paramtext);
    int added = 0;
    for (const std::string& item : ParamList) {
      const std::string name = ParamItemName(item);
      // A parameter already stored under Task1 is skipped whole, so a different type in paramtext
      // does not reach its row.
      if (vxds->CDS()->Locate("pname;query_name", {name, kTask}, true)) continue;
      ++added;
      const std::string type = ParamItemType(item);
      Trace("Adding param " + name);
      XmlNode p = AddObject(name, "params", "params");
      // Only added parameters are counted. With RecCount 3 and one of three listed names already
      // stored, the other two get 4 and 5.
      SetAttr(p, "ord", std::to_string(RecCount + added));
      SetPropText(p, "a1", kTask);
      SetPropText(p, "a0", name);
      SetPropText(p, "a2", name);
      SetPropText(p, "a4", ParamTypeWord(type));
      SetPropText(p, "a13", "Accept");
      StoreParamDetails(p);
    }
    // Comes last because it compares the loaded rows with the complete ParamList.
    RemoveDeletedParams();
  });
}

// Loads into qxds because vxds holds the result of the view's own query at this point, and its
// fields are still to be walked.
void TCreateIview::LoadColumns() {
  Step(*Znpro->dbm->gf, "LoadColumns", "begins", true,
       [&] { LoadRows(*qxds, "kvd_iviewcols", "kvd_iviewcolsid,F_NAME,query_name"); });
}

void TCreateIview::StoreColDetails(XmlNode col, int ordno) {
  Step(*Znpro->dbm->gf, "StoreColDetails", "begins", false, [&] {
    const std::string cat = Attr(col, "cat");
    // Nodes of other categories write no row; cxds is closed either way.
    if (cat == "querycol" || cat == "column") {
      cxds->ClearEdit();
      const auto row = RowValues(DesignerColumns(IViewColsColumns()), {col, iViewName, iViewCap, ordno});
      WriteKvdRow("kvd_iviewcols", "kvd_iviewcolsid", row,
                  "INAME = " + Q(iViewName) + " and F_NAME = " + Q(PropText(col, "a2")) + " and query_name = 'Task1'");
    }
    cxds->close();
  });
}

// Deletes the Task1 columns that the view's query no longer returns. It needs the stored rows open
// on qxds and the query open on vxds.
void TCreateIview::RemoveDeletedCols() {
  Step(*Znpro->dbm->gf, "RemoveDeletedCols", "begins", true, [&] {
    for (qxds->first(); !qxds->eof(); qxds->next()) {
      const std::string fname = qxds->fieldbyname("f_name").AsString();
      if (qxds->fieldbyname("query_name").AsString() != kTask) continue;
      bool returned = false;
      // Compares field definitions, not data, so a query that returns no rows still keeps its
      // columns.
      for (const TXField& f : vxds->Fields()) returned = returned || IEquals(f.FieldName(), fname);
      if (returned) continue;
      Znpro->ExecSQL("delete from kvd_iviewcols where INAME = " + Q(iViewName) + " and f_name = " + Q(fname) +
                         " and query_name = 'Task1'",
                     "", "", false);
    }
  });
}

// Expects vxds to hold the executed query of the view. Columns already stored are skipped; each
// new one gets a node with the querycol defaults, which the values set afterwards override.
void TCreateIview::StoreQueryCols() {
  Step(*Znpro->dbm->gf, "StoreQueryCols", "begins", true, [&] {
    LoadColumns();
    int added = 0;
    for (const TXField& f : vxds->Fields()) {
      const std::string name = LowerCase(f.FieldName());
      if (qxds->CDS()->Locate("F_NAME;query_name", {name, kTask}, true)) continue;
      Trace("Adding node for column " + name);
      ++added;
      XmlNode c = AddChild(venode, name);
      SetAttr(c, "cat", "querycol");
      AddDefProps("querycol", c);
      const std::string type = ColumnTypeWord(f.DataType());
      if (type == "Numeric") SetPropText(c, "a14", "Right");
      SetPropText(c, "a1", kTask);
      SetPropText(c, "a2", name);
      SetPropText(c, "a3", name);
      SetPropText(c, "a4", type);
      // RecCount now comes from LoadColumns: with 10 there, the second new column is stored with
      // order number 12.
      StoreColDetails(c, RecCount + added);
    }
    RemoveDeletedCols();
  });
}

// Returns an empty text on success and the failure message otherwise; a standard exception does
// not reach the caller.
std::string TCreateIview::CreateIview(const std::string& ivName, const std::string& ivCap,
                                      const std::string& sqltext, const std::string& paramtext) {
  TDBManager& dbm = *Znpro->dbm;
  TGeneralFunctions& gf = *dbm.gf;
  Trace("CreateIview module starts");
  std::string result;
  // Stays empty until the template and the root are ready, so a failure before that point has
  // nothing to roll back.
  std::optional<TTransactionScope> transaction;
  try {
    LoadIViewPropsXML();
    vxml.LoadXml("<root></root>");
    venode = vxml.Root();
    iViewName = ivName;
    iViewCap = ivCap;
    transaction.emplace(dbm, gf.connectionname);
    StoreIviewDetails();
    // wNewIview was set by the existence check inside StoreIviewDetails, so that call has to come
    // first.
    if (wNewIview) StoreDefaultButtons();
    StoreSqlDetails(sqltext);
    StoreParams(paramtext);
    // vxds still holds the parameter rows, which RemoveDeletedParams needed until now. It is then
    // reused for the view's own SQL, whose fields StoreQueryCols reads.
    vxds->close();
    vxds->Setbuffered(true);
    vxds->CDS()->SetCommandText(sqltext);
    ExecuteIviewSQL();
    StoreQueryCols();
    // Reached only when all the steps have passed, so a failed step leads to the rollback below
    // instead of a commit.
    transaction->Commit();
  } catch (const std::exception& e) {
    result = FailureText(e, "CreateIview");
    LogError("CreateIview", result);
    Trace("Error in CreateIview - " + result);
    try {
      if (transaction) transaction->RollBack();
    } catch (const std::exception&) {
      // the first message is the result
    }
  }
  Trace("CreateIview module ends");
  return result;
}

}  // namespace qrv
