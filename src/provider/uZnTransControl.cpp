// Record edit locks: one lock row per session in the lock table.

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// A record id goes into the lock statements as a number; anything else is refused.
const std::string& CheckRecordId(const std::string& recid) {
  if (!IsNumericLiteral(recid)) throw EProviderError("Invalid record id \"" + recid + "\"");
  return recid;
}

}  // namespace

bool TZnProvider::LocksActive() const {
  const std::string user = LowerCase(gf().username);
  return gf().Qrv_LockOnRead && user.rfind("portal", 0) != 0;
}

std::string TZnProvider::LockTable() const {
  return gf().MobileWSFlag ? "znmtranscontrol" : "zntranscontrol";
}

std::string TZnProvider::LockSessionId() const {
  return gf().IsService ? gf().SessionId : std::to_string(dbm->Connection->ConnectNo);
}

bool TZnProvider::CheckExistanceInTransControl(const std::string& recid,
                                               const std::string& transid) {
  if (!LocksActive()) return false;
  gf().DoDebug->Msg(">>CheckExistanceInTransControl starts");
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select username from " + LockTable() + " where recordid = " +
                 CheckRecordId(recid) + " and sessionid <> " + Quoted(LockSessionId()) +
                 " and transid = " + Quoted(transid));
  ds->open();
  gf().RecordLockedBy.clear();
  bool locked = false;
  if (!ds->eof()) {
    gf().RecordLockedBy = ds->Fields()[0].AsString();
    locked = true;
  }
  ds->close();
  gf().DoDebug->Msg(">>CheckExistanceInTransControl ends");
  return locked;
}

void TZnProvider::InsertIntoTransControl(const std::string& transid, double recid) {
  if (!LocksActive()) return;
  gf().DoDebug->Msg(">>InsertIntoTransControl procedure starts");
  DeleteTransControl();
  const FormatSettings& fs = gf().ShortDateFormat;
  auto ds = dbm->GetXDS();
  // "1=2" never matches, so the lock row is always inserted.
  ds->AddOrEdit(LockTable(), "1=2");
  ds->Submit("username", gf().username, "c");
  ds->Submit("sessionid", LockSessionId(), "c");
  ds->Submit("transid", transid, "c");
  ds->Submit("recordid", FloatToStr(recid, fs), "n");
  ds->Submit("loadedon", DateTimeToStr(dbm->GetServerDateTime(), fs), "d");
  ds->Post();
  gf().DoDebug->Msg(">>InsertIntoTransControl procedure end.");
}

void TZnProvider::DeleteTransControl() {
  if (!LocksActive()) return;
  gf().DoDebug->Msg(">>DeleteTransControl procedure starts");
  const std::string sid = Quoted(LockSessionId());
  if (gf().username.empty()) {
    ExecSQL("delete from " + LockTable() + " where sessionid = " + sid, "", "", false);
  } else {
    ExecSQL("delete from " + LockTable() + " where username = " + Quoted(gf().username) +
                " and sessionid = " + sid,
            "", "", false);
  }
  gf().DoDebug->Msg(">>DeleteTransControl procedure ends");
}

void TZnProvider::DeleteTransControl(const std::string& recid, const std::string& transid,
                                     const std::string& suser) {
  if (!LocksActive()) return;
  gf().DoDebug->Msg(">>DeleteTransControl (Overload) procedure starts");
  const std::string id = CheckRecordId(recid);
  if (suser.empty()) {
    ExecSQL("delete from " + LockTable() + " where sessionid = " + Quoted(LockSessionId()) +
                " and recordid = " + id + " and transid = " + Quoted(transid),
            "", "", false);
  } else {
    ExecSQL("delete from " + LockTable() + " where recordid = " + id +
                " and transid = " + Quoted(transid),
            "", "", false);
  }
  gf().DoDebug->Msg(">>DeleteTransControl (Overload) procedure ends");
}

}  // namespace qrv
