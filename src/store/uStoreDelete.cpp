// Deleting and cancelling the loaded transaction: the store's refusals, then the rows of every
// table of the form (deleted, or the primary row marked cancelled), the postings' reversal,
// images, tree links and site packets. The caller owns the database transaction.

#include <set>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uMDMap.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

const char* const kInvalidControl = "Invalid control field";

}  // namespace

// Returns the refusal text, empty when nothing stands against deletion. The control cell doubles
// as the message: "T" gives "", while "Already invoiced" comes back word for word.
std::string TStoreData::CanDeleteTrans() const {
  if (DeleteControl.empty()) return "";
  const int i = GetFieldIndex(DeleteControl, 1);
  if (i < 0) return "Invalid value in delete control field";
  const std::string& value = FieldList[i]->Value;
  return LowerCase(value) == "t" ? "" : value;
}

// The export mark: "qrv_parentcontrol" 2 refuses a saved record that is no generated child.
void TStoreData::CheckExportMark() {
  const int i = GetFieldIndex("qrv_parentcontrol", 1);
  // The cell, when the form has one, replaces ParentControl for the rest of the run; without it
  // the value set earlier decides.
  if (i >= 0) ParentControl = StrToInt(Trim(FieldList[i]->Value));
  if (PrimaryTableId > 0 && ParentControl == 2 && !ChildTrans)
    throw EDatabaseError("Transaction has been exported. Cannot Delete/Cancel.");
}

void TStoreData::ReversePostings() {
  if (!MDMap) return;
  // The callbacks let the map read cells and row counts from this store, so they must be set
  // before Submit. They capture this and are valid only as long as the store lives.
  MDMap->GetFieldData = [this](const std::string& name, int row, pFieldData d) { GetFieldData(name, row, d); };
  MDMap->GetRowCount = [this](int frame) { return GetRowCount(frame); };
  MDMap->NewTrans = false;
  MDMap->Submit(fTransType, true);
}

void TStoreData::DeleteTrans(double /*RecordId*/) {
  NewTrans = false;
  Trace(">>Deleting transaction " + fTransType + " Record " + FloatToStr(PrimaryTableId, Formats()));
  // Without DataValidate the approval, delete control and export checks are all skipped, and the
  // rows go unconditionally.
  if (DataValidate) {
    if (Approval > ApprovalNo) throw EDatabaseError("EntryDoc has been approved by higher authority. Cannot delete");
    if (!DeleteControl.empty()) {
      Trace("Validating Delete Control " + DeleteControl);
      const int i = GetFieldIndex(DeleteControl, 1);
      if (i < 0) throw EDatabaseError(kInvalidControl);
      // Three outcomes: "t" lets the deletion go on, "f" gives the fixed refusal, and other text
      // is itself thrown as the message.
      const std::string& value = FieldList[i]->Value;
      if (LowerCase(value) == "f") throw EDatabaseError("Deleting this document is not allowed.");
      if (LowerCase(value) != "t") throw EDatabaseError(value);
    }
    CheckExportMark();
  }
  RequireDatabase();
  if (!work) work = dbm_->GetXDS();
  // Rows in all tables are found by the primary table's id column: with primary table "inv" the
  // condition is "invid=:id", also for the detail tables. The name is checked first because it
  // becomes part of the SQL text.
  const std::string key = fPrimaryTableName + "id";
  CheckSqlIdentifier(key, "column");
  const std::string id = FloatToStr(PrimaryTableId, Formats());
  std::set<std::string> deleted;
  std::string previous;
  // Walks the fields backwards, so the tables of the last fields are emptied before those of the
  // first.
  for (auto it = structdef->flds.rbegin(); it != structdef->flds.rend(); ++it) {
    if ((*it)->Tablename.empty()) continue;
    const std::string table = fCompanyName + (*it)->Tablename;
    // Neighbouring fields mostly share a table, so comparing with the previous one is a shortcut;
    // the set catches a table that returns later or in other letter case.
    if (table == previous) continue;
    previous = table;
    if (!deleted.insert(LowerCase(table)).second) continue;
    work->DeleteRecord(table, key + "=:id", {{id, "n"}});
  }
  DeleteImages();
  if (!structdef->treeparents.empty()) UpdateTreeLinks("del");
  // CancelTrans reverses the postings itself, so a record already cancelled must not have them
  // reversed a second time here.
  if (!Cancelled) ReversePostings();
  Deleted = true;
  if (HasSendToSite) SendToSites(DelTran);
}

// The time a cancellation writes: the client's ModifiedOn (moved by the time-zone difference),
// else the form's ModifiedOn cell, else the server's time.
std::string TStoreData::CancelTime() {
  if (!ModifiedOn.empty()) {
    // With no time difference the client's text is written unchanged, without a round trip through
    // parsing and formatting.
    if (timezone_diff == 0) return ModifiedOn;
    return DateTimeToStr(StrToDateTime(ModifiedOn, Formats()) + timezone_diff, Formats());
  }
  const int i = GetFieldIndex("ModifiedOn", 1);
  if (i >= 0) return FieldList[i]->Value;
  return DateTimeToStr(dbm_->GetServerDateTime(), Formats());
}

// Marks the record cancelled in each table that accepts it. Single tables may fail; the call
// throws only when a check refuses, when no table could be marked, or when a later step such as
// history or postings fails.
void TStoreData::CancelTrans(const std::string& Rem) {
  Trace(">>Writing to database tables " + fTransType + " record " + FloatToStr(PrimaryTableId, Formats()));
  NewTrans = false;
  if (DataValidate) {
    if (!DeleteControl.empty()) {
      const int i = GetFieldIndex(DeleteControl, 1);
      if (i < 0) throw EDatabaseError(kInvalidControl);
      if (LowerCase(FieldList[i]->Value) != "t") throw EDatabaseError("Cancelling this document is not allowed.");
    }
    CheckExportMark();
  }
  RequireDatabase();
  if (!work) work = dbm_->GetXDS();
  auto probe = dbm_->GetXDS();
  // A table refused here must not abort the caller's transaction: the walk goes on.
  const std::string id = FloatToStr(PrimaryTableId, Formats());
  std::set<std::string> handled;
  std::string previous, lastError;
  for (auto it = structdef->flds.rbegin(); it != structdef->flds.rend(); ++it) {
    const std::string table = (*it)->Tablename;
    if (table.empty() || table == previous) continue;
    previous = table;
    // Only tables that were marked are in the set, so one that failed is tried again if its fields
    // turn up later in the walk.
    if (handled.count(LowerCase(table))) continue;
    try {
      TTransactionScope guard(*dbm_->Connection, TTransactionScope::EKind::Statement);
      CheckSqlIdentifier(table + "id", "column");
      probe->close();
      probe->Setbuffered(true);
      // The id=0 condition is not after data: the query fails when the table lacks one of the four
      // columns, and the exception then skips the table before an edit is begun.
      probe->SetSqlText("select cancel,cancelremarks,username,modifiedon from " + fCompanyName + table + " where " +
                        table + "id=0");
      probe->open();
      Trace("Cancelling in " + table);
      const int u = GetFieldIndex("UserName", 1);
      SUserName = u >= 0 ? FieldList[u]->Value : UserName;
      SModifiedOn = CancelTime();
      work->ClearEdit();
      // Here the key is the table's own id column, "<table>id", whereas DeleteTrans uses the
      // primary table's id column throughout.
      work->Edit(fCompanyName + table, table + "id=:id", {{id, "n"}});
      work->Submit("cancel", "T", "c");
      work->Submit("cancelremarks", Rem, "c");
      work->Submit("username", SUserName, "c");
      work->Submit("modifiedon", SModifiedOn, "d");
      work->Post();
      guard.Commit();
      handled.insert(LowerCase(table));
    } catch (const std::exception& e) {
      // Drops a half-filled edit so that its values cannot carry over to the next table.
      work->ClearEdit();
      LogError("CancelTrans", e.what());
      lastError = e.what();
    }
  }
  if (fTrackChanges) WriteCancelHistory(true, Rem);
  probe->close();
  // History may already be written at this point, so the caller has to roll back when this throws.
  // The message ends with the last table's error, which is empty if the form names no table at
  // all.
  if (handled.empty()) throw EDatabaseError("Error in cancellation. \r" + lastError);
  ReversePostings();
  if (HasSendToSite) SendToSites(CancelTran);
  CancelledTrans = true;
  CancelRemarks = Rem;
}

}  // namespace qrv
