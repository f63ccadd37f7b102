// The designer copy of a report view: each object of the definition becomes a record of one
// of the eight designer forms, saved through a transaction session of that form, all in one
// database transaction.

#include <initializer_list>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "iview/uIViewTables.h"
#include "iview/uiViewXML.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

// An exact, case-sensitive match against the listed cats, so "Sql" would not pass for "sql".
bool CatIn(XmlNode n, std::initializer_list<std::string_view> cats) {
  const std::string cat = qrv::Attr(n, "cat");
  for (std::string_view c : cats)
    if (cat == c) return true;
  return false;
}

// Inserts `value` as field `field` right after the field `after`.
void InsertAfter(std::vector<TColumnValue>& row, std::string_view after, TColumnValue value) {
  for (auto it = row.begin(); it != row.end(); ++it)
    if (it->column == after) {
      // The insertion invalidates the iterator, so the function has to return here instead of
      // going on with the loop.
      row.insert(it + 1, std::move(value));
      return;
    }
  // When `after` is not in the row the value is not dropped but goes to the end.
  row.push_back(std::move(value));
}

// The type comes from the lower-case first letter: "torders" gives "tstruct", "isales" gives
// "iview", and other names, the empty one included, give "page". GetTargetCaption picks its table
// by the same letters, so the two must change together.
std::string TargetType(const std::string& sname) {
  if (!sname.empty() && sname[0] == 't') return "tstruct";
  if (!sname.empty() && sname[0] == 'i') return "iview";
  return "page";
}

}  // namespace

// Does nothing unless a debug object with a Msg handler is set.
void TIViewTables::Trace(const std::string& line) const {
  TGeneralFunctions& gf = *znpro->dbm->gf;
  if (gf.DoDebug && gf.DoDebug->Msg) gf.DoDebug->Msg(line);
}

void TIViewTables::InsertIntoKvdIViewTables() {
  Trace("InsertIntoKvdIViewTables module starts");
  ErrorMsg.clear();
  TDBManager& dbm = *znpro->dbm;
  const std::string conn = dbm.gf->connectionname;
  try {
    // InnoDB's repeatable read locks the gaps its deletes by INAME scan, and two designers
    // writing two views then wait on each other's inserts; at read committed a write locks
    // only the rows it changes. Set for the transaction this write opens, never a caller's.
    const std::string& engine = dbm.gf->dbase;
    // MySQL refuses this statement inside an open transaction, and without a session or global
    // keyword it applies to the next transaction alone. It therefore has to come before the scope
    // below is opened, and later transactions keep the connection's own level.
    if ((engine == "mysql" || engine == "mariadb") && !dbm.InTransaction())
      cxds->ExecuteDirect("set transaction isolation level read committed");
    TTransactionScope transaction(dbm, conn);
    DeleteFromKvdTbl();
    SaveIviewTrans();
    SaveSqlTrans();
    SaveParamTrans();
    SaveColsTrans();
    SaveButtonTrans();
    SaveSubTotalsTrans();
    SaveHypeLinkTrans();
    // Reached only when every writer has returned. A writer that raises skips the ones after it
    // and this commit, so the previous designer rows stay.
    transaction.Commit();
  } catch (const std::exception& e) {
    // The exception stops here; the caller learns of the failure from ErrorMsg, which was cleared
    // at the start.
    ErrorMsg = e.what();
  }
}

void TIViewTables::DeleteFromKvdTbl() {
  Trace("DeleteFromKvdTbl module starts");
  static constexpr const char* kDeletes[] = {
      "delete from Kvd_IVIEWMAIN WHERE INAME =",      "delete from Kvd_IVIEWSQL WHERE INAME =",
      "delete from Kvd_IVIEWPARAMS  WHERE INAME =",   "delete from Kvd_IVIEWCOLS WHERE INAME =",
      "delete from Kvd_IVIEWBUTTONS WHERE INAME =",   "delete from Kvd_IVIEWCOMPS WHERE INAME =",
      "delete from Kvd_IVIEWSUBTOTALS WHERE INAME =", "delete from Kvd_IVIEWHYPLINK WHERE INAME =",
      "delete from Kvd_IVIEWHYPPARVAL WHERE INAME =",
  };
  // On PostgreSQL a failed statement spoils the whole transaction; a savepoint per delete
  // keeps the skipped one from undoing the others.
  for (const char* d : kDeletes) {
    try {
      // The scope ends before the handler below runs, so the failed delete is already undone when
      // it is reported and the loop can go on with the next table.
      TTransactionScope guard(*znpro->dbm->Connection, TTransactionScope::EKind::Statement);
      znpro->ExecSQL(d + Q(iname), "", "", false);
      guard.Commit();
    } catch (const std::exception& e) {
      Report("DeleteFromKvdTbl", e.what());
    }
  }
}

// Assigning the new session frees any earlier one. SubmitRow and SaveRecord work on this session
// and must not be called before it exists.
void TIViewTables::CreateDbCall(const std::string& form) {
  dbcall_ = std::make_unique<TDbCall>();
  dbcall_->Dbm = znpro->dbm;
  dbcall_->znprovider = znpro;
  dbcall_->SetTransid(form);
}

// The first letter picks the table and is cut off whatever it is: "torders" reads the caption of
// "orders" from tstructs, and a letter other than t or i leads to znpages. The shared dataset ixds
// is closed before and after, so each hyperlink can set its own command text.
std::string TIViewTables::GetTargetCaption(const std::string& target) {
  std::string result;
  const char kind = target.empty() ? '\0' : target[0];
  const std::string table = kind == 't' ? "tstructs" : kind == 'i' ? "iviews" : "znpages";
  const std::string name = target.empty() ? "" : target.substr(1);
  ixds->close();
  ixds->Setbuffered(true);
  ixds->CDS()->SetCommandText("select caption from " + table + " where name = " + Q(name));
  ixds->CDS()->Open();
  if (!ixds->isempty()) {
    ixds->first();
    result = ixds->fieldbyname("caption").AsString();
  }
  ixds->close();
  return result;
}

// Submits in the order of the vector and passes repeated column names on as they are, which the
// parameter grid of the hyperlink form relies on.
void TIViewTables::SubmitRow(const std::vector<TColumnValue>& row) {
  for (const TColumnValue& v : row) dbcall_->SubmitValue(v.column, v.value, "", 0, 0, 0);
}

void TIViewTables::SaveRecord() {
  dbcall_->ValidateAndSave();
  // A rejection shows in ErrorStr, so it is read before Clear. Clear then lets the same session
  // take the next record of the walk.
  if (!dbcall_->ErrorStr.empty()) throw EIviewError(dbcall_->ErrorStr);
  dbcall_->Clear();
}

void TIViewTables::Writer(const std::string& routine, const std::string& form, const std::function<void()>& walk,
                          bool traceStart) {
  if (traceStart) Trace(routine + " module starts");
  std::string failure;
  bool failed = false;
  try {
    CreateDbCall(form);
    walk();
  } catch (const std::exception& e) {
    failure = e.what();
    failed = true;
  }
  // The failure text is kept outside the handler so that the session is freed on both paths before
  // anything is reported or raised.
  dbcall_.reset();
  if (!failed) {
    Trace(routine + " module ends");
    return;
  }
  Report(routine, failure);
  // Only the text survives: whatever type was caught leaves as EIviewError.
  throw EIviewError(failure);
}

void TIViewTables::SaveIviewTrans() {
  errorstr.clear();
  try {
    Writer("SaveIviewTrans", "ad_ia", [&] {
      const XmlNode view = ChildNode(enode, "iview");
      // Checked inside the walk, so that Writer reports a missing element like any other failure.
      if (!view) throw EIviewError("The definition of " + iname + " has no iview element");
      SubmitRow(RowValues(DesignerFormFields("ad_ia"), {view, iname, icaption}));
      SaveRecord();
    });
  } catch (const std::exception& e) {
    errorstr = e.what();
    ErrorMsg = errorstr;
    throw;
  }
}

void TIViewTables::SaveSqlTrans() {
  Writer("SaveSqlTrans", "ad_iq", [&] {
    const auto fields = DesignerFormFields("ad_iq");
    int n = 0;
    for (XmlNode c = FirstElement(enode); c; c = NextElement(c)) {
      // Both cats share one counter, and skipped elements do not advance it: sql, params, expr
      // gives the sql number 1 and the expr number 2.
      if (!CatIn(c, {"sql", "expr"})) continue;
      SubmitRow(RowValues(fields, {c, iname, icaption, ++n}));
      SaveRecord();
    }
  });
}

void TIViewTables::SaveParamTrans() {
  Writer("SaveParamTrans", "ad_ip", [&] {
    const auto fields = DesignerFormFields("ad_ip");
    int n = 0;
    for (XmlNode c = FirstElement(enode); c; c = NextElement(c)) {
      if (!CatIn(c, {"params"})) continue;
      SubmitRow(RowValues(fields, {c, iname, icaption, ++n}));
      SaveRecord();
    }
  });
}

void TIViewTables::SaveColsTrans() {
  Writer("SaveColsTrans", "ad_ic", [&] {
    const auto fields = DesignerFormFields("ad_ic");
    int n = 0;
    for (XmlNode c = FirstElement(enode); c; c = NextElement(c)) {
      // Query columns and added columns are numbered in one sequence, in document order: querycol,
      // column, querycol become 1, 2, 3.
      if (!CatIn(c, {"querycol", "column"})) continue;
      SubmitRow(RowValues(fields, {c, iname, icaption, ++n}));
      SaveRecord();
    }
  });
}

void TIViewTables::SaveButtonTrans() {
  Trace("SaveButtonTrans module starts");
  const XmlNode comps = ChildNode(enode, "comps");
  // This check runs outside Writer, so it has to report the failure itself before raising.
  if (!comps) {
    const std::string text = "The definition of " + iname + " has no comps element";
    Report("SaveButtonTrans", text);
    throw EIviewError(text);
  }
  // Must finish before the button session starts. Both use dbcall_, and a Writer called from
  // within another's walk would free the outer session.
  SaveCompsTrans(comps);
  Writer("SaveButtonTrans", "ad_ib", [&] {
    const auto fields = DesignerFormFields("ad_ib");
    int p = 0;
    // Every child element of comps becomes a button record, with no test of its cat.
    for (XmlNode b = FirstElement(comps); b; b = NextElement(b)) {
      SubmitRow(RowValues(fields, {b, iname, icaption, ++p}));
      SaveRecord();
    }
  }, false);
}

void TIViewTables::SaveCompsTrans(XmlNode comps) {
  Writer("SaveCompsTrans", "ad_iu", [&] {
    // The whole comps element makes one record, so its running number stays at the default 0.
    SubmitRow(RowValues(DesignerFormFields("ad_iu"), {comps, iname, icaption}));
    SaveRecord();
  });
}

void TIViewTables::SaveSubTotalsTrans() {
  Writer("SaveSubTotalsTrans", "ad_is", [&] {
    const auto fields = DesignerFormFields("ad_is");
    int n = 0;
    for (XmlNode c = FirstElement(enode); c; c = NextElement(c)) {
      if (!CatIn(c, {"subtotals"})) continue;
      SubmitRow(RowValues(fields, {c, iname, icaption, ++n}));
      SaveRecord();
    }
  });
}

void TIViewTables::SaveHypeLinkTrans() {
  Writer("SaveHypeLinkTrans", "ad_ih", [&] {
    const auto fields = DesignerFormFields("ad_ih");
    for (XmlNode links = FirstElement(enode); links; links = NextElement(links)) {
      if (!CatIn(links, {"hyperlinks"})) continue;
      // Numbering restarts in each hyperlinks element: groups of two links and one link give 1, 2
      // and 1.
      int n = 0;
      for (XmlNode h = FirstElement(links); h; h = NextElement(h)) {
        auto row = RowValues(fields, {h, iname, icaption, ++n});
        const std::string sname = qrv::Attr(h, "sname");
        // TYPE has to go in before structname, which is placed after it; in the other order
        // structname would land at the end of the row. The result is SNAME, TYPE, structname.
        InsertAfter(row, "SNAME", {"TYPE", TargetType(sname), "c"});
        InsertAfter(row, "TYPE", {"structname", GetTargetCaption(sname), "c"});
        // Read from the finished row, not the element, so that openload agrees with the LOADNAME
        // being submitted. Anything but exactly "T", a missing column included, gives "Open".
        std::string load;
        for (const TColumnValue& v : row)
          if (v.column == "LOADNAME") load = v.value;
        InsertAfter(row, "LOADNAME", {"openload", load == "T" ? "Load" : "Open", "c"});
        // One set of the parameter grid's fields per mapping: the n-th becomes grid row n.
        for (XmlNode p = FirstElement(h); p; p = NextElement(p)) {
          // The link's own fields come first and four more follow for each mapping, so two
          // mappings add eight. HINAME and HHYPNAME repeat in each set and tie the grid row to its
          // view and link.
          row.push_back({"HINAME", iname, "c"});
          row.push_back({"HHYPNAME", std::string(h.name()), "c"});
          row.push_back({"PFIELD", qrv::Attr(p, "n"), "c"});
          row.push_back({"PVALUE", qrv::Attr(p, "v"), "c"});
        }
        // The link and its grid rows go in as one record, so a rejection concerns them together.
        SubmitRow(row);
        SaveRecord();
      }
    }
  });
}

}  // namespace qrv
