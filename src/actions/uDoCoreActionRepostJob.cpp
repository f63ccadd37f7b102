// The unattended gen-map repost job: the queued records of repostgenmap loaded into a
// transaction session each, their generation maps posted again (or their targets cancelled),
// every queue row marked done or failed.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "actions/uDoCoreAction.h"
#include "actions/uJobRows.h"
#include "actions/uQueueClaim.h"
#include "actions/uTransSessionFactory.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uCommaText.h"
#include "platform/uText.h"
#include "posting/uProvideLink.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uValidate.h"

namespace qrv {

namespace {

// The named maps of a queue row; none means every map.
TStrings MapNames(const std::string& commaText) {
  TStrings names;
  for (const std::string& n : FromCommaText(commaText))
    if (!Trim(n).empty()) names.push_back(n);
  return names;
}

// The settings flag the generation-map poster reads, set while the job's sessions exist and
// cleared however the pass ends.
class TRepostFlag {
 public:
  explicit TRepostFlag(TGeneralFunctions& g) : g_(g) {}
  ~TRepostFlag() { g_.ForRepostGenMaps = false; }
  void Set() { g_.ForRepostGenMaps = true; }

 private:
  TGeneralFunctions& g_;
};

}  // namespace

namespace {

// The rows of a batch are posted each with its status in one transaction: the batches of a run
// that ended are set pending again and taken up by the next pass. A batch's claim covers only its
// waiting rows, which it sets to kClaimed; the pass reads those and no others of the batch.
constexpr const char* kWaiting = "(status is null) or (status = 0)";
constexpr const char* kClaimed = "status = -1";

TQueueSpec RepostSpec(const std::string& table) {
  TQueueSpec spec{"repost:" + LowerCase(table), table, {"jobid"}, kWaiting};
  spec.claimSet = kClaimed;
  spec.retake = true;
  spec.rescueSet = "status = 0";
  spec.rescueWhere = kClaimed;
  return spec;
}

}  // namespace

std::string TDoCoreAction::ClaimPendingJobs(const std::string& table, TQueueClaim* held) {
  CheckSqlIdentifier(table, "table");
  TDBManager& dbm = *qrv->dbm;
  const std::string dbType = dbm.DbType();
  std::unique_ptr<TQueueClaim> own;
  if (!held) {
    own = std::make_unique<TQueueClaim>(dbm, RepostSpec(table), nullptr);
    held = own.get();
  }
  if (held->Marks()) {
    std::string list;
    for (const TClaimedRow& row : held->Take()) list += "," + QuoteLiteral(dbType, row.values[0].value_or(""));
    if (!list.empty()) list.erase(0, 1);
    return list;
  }
  return InTransactionScope(dbm, gf().connectionname, [&] {
    std::string list;
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    q->SetSqlText("select jobid from " + table + " where (status is null) " + " or (status = 0) " + gf().forupdate);
    q->open();
    for (; !q->eof(); q->next()) list += "," + QuoteLiteral(dbType, q->fieldbyname("jobid").AsString());
    q->close();
    if (!list.empty()) {
      list.erase(0, 1);
      q->SetSqlText("update " + table + " set " + kClaimed + " where jobid in (" + list + ") and (" + kWaiting + ")");
      q->execsql();
    }
    return list;
  });
}

void TDoCoreAction::RepostGenmap() {
  Error_msg.clear();
  Trace("RepostGenmap begins");
  TGeneralFunctions& g = gf();
  TDBManager& dbm = *qrv->dbm;
  const std::string connection = g.connectionname;
  // Declared first, so that it is cleared after the session and the dataset are gone.
  TRepostFlag repostFlag(g);
  std::unique_ptr<TQueueClaim> claim;
  std::unique_ptr<TXDS> q;
  std::unique_ptr<ITransSession> session;
  try {
    const bool hasJobId = qrv->FieldFound("jobid", "repostgenmap");
    std::string claimed;
    if (hasJobId) {
      // Held for the whole pass: its batches are its own until their rows are written.
      claim = std::make_unique<TQueueClaim>(dbm, RepostSpec("repostgenmap"), [this](const std::string& line) {
        LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\RepostGenmap - " + line);
      });
      claimed = ClaimPendingJobs("repostgenmap", claim.get());
      if (claimed.empty()) {
        Trace("No jobs to process");
        Trace("RepostGenmap ends");
        return;
      }
    }
    q = dbm.GetXDS();
    q->Setbuffered(true);
    q->SetSqlText(std::string("select * from repostgenmap  ") +
                  (hasJobId ? " where jobid in (" + claimed + ") and " + kClaimed + " order by transid,recordid,jobdate"
                            : " where (status is null) or (status = 0) order by transid,recordid"));
    q->open();
    // The first row's choice holds for the whole pass.
    bool childMaps = true;
    if (!q->eof() && qrv->FieldFound("PostChildGenMaps", "repostgenmap"))
      childMaps = LowerCase(q->fieldbyname("PostChildGenMaps").AsString()) != "f";

    // The status writes reach only the rows this pass holds, never a row at a final status.
    const std::string held = std::string(" and (") + (hasJobId ? kClaimed : kWaiting) + ")";
    std::string sessionForm;
    for (; !q->eof(); q->next()) {
      const auto start = std::chrono::steady_clock::now();
      const std::string tid = q->fieldbyname("transid").AsString();
      const std::string rid = q->fieldbyname("recordid").AsString();
      const double id = q->fieldbyname("recordid").AsFloat();
      // The status writes name the row's batch: another pass's batch may hold the same record.
      const std::string jid = hasJobId ? q->fieldbyname("jobid").AsString() : std::string();
      const auto markRow = [&](const std::string& set, std::vector<std::pair<std::string, std::string>> values) {
        std::unique_ptr<TXDS> w = dbm.GetXDS();
        w->SetSqlText("update repostgenmap set " + set + " where transid = :tid and recordid=:recid" +
                      (hasJobId ? " and jobid = :jid" : "") + held);
        values.insert(values.end(), {{tid, "c"}, {rid, "n"}});
        if (hasJobId) values.push_back({jid, "c"});
        for (size_t i = 0; i < values.size(); ++i)
          w->AssignParam(static_cast<int>(i), values[i].first, values[i].second);
        w->execsql();
      };
      RunQueueRow("repostgenmap", tid + "|" + rid + "|" + jid, [&] {
        // A form that cannot be opened fails its row like any other step of it.
        if (!session || tid != sessionForm) {
          session.reset();
          sessionForm.clear();
          Trace("Creating dbcall.");
          session = CreateTransSession(qrv, tid);
          repostFlag.Set();
          session->CreateMapObjects();
          sessionForm = tid;
        }
        const std::string action = hasJobId ? LowerCase(q->fieldbyname("Action").AsString()) : std::string();
        Trace("Loading data. Recordid : " + rid);
        session->LoadData(id);
        session->ValidateData();
        if (!session->ErrorStr().empty()) throw std::runtime_error(session->ErrorStr());
        TTransactionScope scope(dbm, connection);
        TValidate& v = *session->Validator();
        v.FromMap = true;
        v.Validation = true;
        v.Loading = false;
        TProvideLink& link = *session->CreateMapObjects();
        link.GenMapsForRepost = MapNames(q->fieldbyname("genmapname").AsString());
        link.PostChildGenMaps = childMaps;
        link.Modify = true;
        // Set for each row: a cancel row never turns the later rows of its form into cancels.
        link.CancelTrans = action == "c";
        if (link.CancelTrans)
          link.DeleteLinkTransForRepost(id);
        else
          link.SaveLinkTransForRepost(id);
        if (!session->ErrorStr().empty()) throw std::runtime_error(session->ErrorStr());
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        Trace("Time elapsed for posting recid " + rid + " = " + std::to_string(ms));
        markRow("status=1,SchJobid= :sjobid", {{SchJobid, "c"}});
        scope.Commit();
        Trace("Completed RepostGenmap for transid =" + tid + " recordid =" + rid);
      }, [&](const std::string& message) {
        // The row's own transaction, if it was open, is rolled back before its status is written.
        Error_msg = message;
        LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\RepostGenmap - " + Error_msg);
        Trace("Error in RepostGenmap. " + Error_msg);
        try {
          std::unique_ptr<TXDS> probe = dbm.GetXDS();
          const std::string cut = CutToColumn(*probe, "repostgenmap", "errormsg", Error_msg);
          markRow("status=2, errormsg = :rem , SchJobid= :sjobid", {{cut, "c"}, {SchJobid, "c"}});
        } catch (const std::exception& e) {
          // The row never stays claimed: its status alone.
          LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\RepostGenmap - " + e.what());
          markRow("status=2", {});
        }
        Error_msg.clear();
      }, [&](const std::string& line) { LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\RepostGenmap - " + line); });
    }
  } catch (const std::exception& e) {
    Trace(std::string("Error in RepostGenmap. ") + e.what());
  }
  session.reset();
  if (q) q->close();
}

}  // namespace qrv
