// What a save leaves for the other sites and the outside exchange: a queued packet per target
// site and the record's outbound row. Every value is bound.

#include <algorithm>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

using namespace structutil;

namespace {

// Queues sync packets for a saved, deleted or cancelled record and keeps its row in the outbound
// table. SendToSites takes the target text and transid from the held cells, QueueSitePackets turns
// that text into site numbers, and QueueSitePacket writes one sendpkts row for a site. They hand
// data on through tosites, SendTransid and SyncAction, so SendToSites has to run first, and
// LastSavedRecordId must already name the record. InsertinOutboundTable works apart from these: it
// refreshes a waiting outbound row or inserts a new one.
std::string LeftZeros(const std::string& s, int width) {
  return s.size() >= static_cast<size_t>(width) ? s : std::string(width - s.size(), '0') + s;
}

}  // namespace

void TStoreData::SendToSites(TSend op) {
  if (!HasSendToSite) return;
  SendTransid = fTransType;
  // The loop runs to the end, so the last matching cell wins; without a sendtransid cell the
  // transaction's own fTransType stands.
  for (const auto& c : FieldList) {
    if (c->FieldName == "sendtosite") tosites = c->Value;
    if (c->FieldName == "sendtransid") SendTransid = c->Value;
  }
  // Delete and cancel are decided by op; any other op gives "a" or "m" by NewTrans, so that flag
  // must already reflect the save.
  SyncAction = op == DelTran ? "d" : op == CancelTran ? "c" : NewTrans ? "a" : "m";
  QueueSitePackets();
}

void TStoreData::QueueSitePackets() {
  if (tosites.empty()) return;
  if (tosites[0] == '*') {
    std::string count = Trim(tosites.substr(1, 100));
    // With a comma as thousand separator "*1,200" becomes 1200 and addresses sites 1 to 1200
    // except this one; a bare "*" counts as 0 and queues nothing.
    count.erase(std::remove(count.begin(), count.end(), Formats().ThousandSeparator), count.end());
    const int n = count.empty() ? 0 : ToInt(count, "sendtosite");
    for (int site = 1; site <= n; ++site)
      if (site != fsiteno) QueueSitePacket(site);
    return;
  }
  for (const std::string& item : ItemsToFirstEmpty(tosites)) {
    const int site = ToInt(Trim(item), "sendtosite");
    if (site != fsiteno) QueueSitePacket(site);
  }
}

void TStoreData::QueueSitePacket(int site) {
  RequireDatabase();
  if (!qpkt) qpkt = dbm_->GetXDS();
  const std::string recid = FloatToStr(LastSavedRecordId, Formats());
  // A changed record may still have packets waiting for this site; those with status null or
  // 'resend' are marked 'abdn' so the packet added below replaces them.
  if (!NewTrans) {
    qpkt->close();
    qpkt->SetSqlText(
        "update sendpkts set status = 'abdn' where  ((status ='resend')  or (status is null)) and "
        "recordid = :recid  and tosite = :siteno and transid = :tid");
    qpkt->AssignParam(0, recid, "n");
    qpkt->AssignParam(1, std::to_string(site), "n");
    qpkt->AssignParam(2, fTransType, "c");
    qpkt->execsql();
  }
  const bool hasPriority = structdef && structdef->GetField("zn_pktpriority");
  std::string priority = hasPriority ? Trim(GetFieldValue("zn_pktpriority", 1)) : std::string();
  if (priority.empty() || priority == "0") priority = "99";
  const std::string pktid =
      structdef && structdef->GetField("zn_pktid") ? GetFieldValue("zn_pktid", 1) : std::string();
  const int width = gf_ ? gf_->LenMaxSiteNo : 1;
  qpkt->close();
  qpkt->ClearEdit();
  qpkt->Append("sendpkts");
  // The padded site number ends the stamp text: site 7 at width 3 adds "007", while a number
  // already wider is added uncut.
  qpkt->Submit("pktdate", gf_->NowStringWithPriority(priority) + LeftZeros(std::to_string(site), width), "c");
  qpkt->Submit("tosite", std::to_string(site), "n");
  qpkt->Submit("transid", fTransType, "c");
  qpkt->Submit("username", UserName, "c");
  qpkt->Submit("action", SyncAction, "c");
  qpkt->Submit("totransid", SendTransid, "c");
  qpkt->Submit("recordid", recid, "n");
  qpkt->Submit("pktid", pktid, "c");
  qpkt->Submit("pktpriority", priority, "n");
  qpkt->Post();
  qpkt->close();
}

void TStoreData::InsertinOutboundTable(const std::string& transid, double recordid) {
  RequireDatabase();
  const std::string table = fCompanyName + "outbound";
  // A table name cannot be a bound parameter, so it is checked before it is joined into the SQL
  // text.
  CheckSqlIdentifier(table, "table");
  const std::string rid = FloatToStr(recordid, Formats());
  auto q = dbm_->GetXDS();
  q->Setbuffered(true);
  q->SetSqlText("select outboundid from " + table +
                " where (transid = :tid) and (recordid = :rid) and (SentOn is NULL)");
  q->AssignParam(0, transid, "c");
  q->AssignParam(1, rid, "n");
  q->open();
  const bool found = !q->isempty();
  const std::string outboundid = found ? q->Fields()[0].AsString() : std::string();
  q->close();

  // S12: "mariadb" takes the mysql insert; Access and engines without a form write nothing.
  const std::string db = LowerCase(DbType());
  // An unsent row is refreshed in place; rows already sent do not count, so a later change inserts
  // a new row.
  if (found) {
    q->SetSqlText("update " + table +
                  " set username = :uname, modifiedon = :modifiedon where outboundid = :outboundid");
    q->AssignParam(0, UserName, "c");
    q->AssignParam(1, DateTimeToStr(gf_->Now(), Formats()), "c");
    q->AssignParam(2, outboundid, "n");
  } else if (db == "ms sql" || db == "mysql" || db == "mariadb" || db == "postgre") {
    q->SetSqlText("insert into " + table + " (transid, recordid, oaction, username, modifiedon, senton)" +
                  " values (:tid,:rid,NULL,:uname,NULL,NULL)");
    q->AssignParam(0, transid, "c");
    q->AssignParam(1, rid, "n");
    q->AssignParam(2, UserName, "c");
  } else if (db == "oracle") {
    q->SetSqlText("insert into " + table + " (outboundid, transid, recordid, oaction, username, modifiedon, senton)" +
                  " values (" + fCompanyName + "outbound_seq.nextval,:tid,:rid,NULL,:uname,NULL,NULL)");
    q->AssignParam(0, transid, "c");
    q->AssignParam(1, rid, "c");
    q->AssignParam(2, UserName, "c");
  } else {
    return;
  }
  // A refused write must not abort the caller's transaction: the save goes on.
  try {
    TTransactionScope guard(*dbm_->Connection, TTransactionScope::EKind::Statement);
    if (gf_->RemoteLogin)
      q->open();
    else
      q->execsql();
    // Commit is reached when the write raised nothing; an exception leaves the scope uncommitted
    // and ends in the log below.
    guard.Commit();
  } catch (const std::exception& e) {
    LogError("InsertinOutboundTable", e.what());
    Trace(std::string("   ") + e.what());
  }
  q->close();
}

bool TStoreData::IsOutboundExchangeForm(const std::string& transid) {
  // With the exchange switched off or no connection the answer is no, before any query is made.
  if (!gf_ || !gf_->qrvdataexchange || !dbm_ || !dbm_->Connection) return false;
  auto q = dbm_->GetXDS();
  q->Setbuffered(true);
  q->SetSqlText("select transid from " + fCompanyName +
                "qrvexchange where (transid = :tid) and (adxinout = :adxinout)");
  q->AssignParam(0, transid, "c");
  q->AssignParam(1, "o", "c");
  q->open();
  const bool found = !q->isempty();
  q->close();
  return found;
}

}  // namespace qrv
