#pragma once
// The claim every job queue of the program takes its rows with, for one pass.
//
// - Construction opens a connection of its own with the session's parameters and holds the
//   run's lock on it for the claim's whole life (PostgreSQL: a session advisory lock keyed by
//   the backend; MariaDB/MySQL: GET_LOCK of a name per connection), so the lock ends with the
//   run however it ends. The marks table qrv_queueclaims is made on first use.
// - Take(), in one transaction of its own on that connection (never the caller's, so a
//   caller's rollback keeps the marks): the marks of runs whose lock is free (they have ended)
//   are settled first; then the pending rows are locked `for update skip locked`, each marked
//   as held by this run (a row another pass marked first is left to it) and returned in the
//   pending select's order, with `claimSet` written on them. Where the keys name a batch of
//   rows, `claimSet` is written only on the batch's rows that meet `pending`: a row at a final
//   status is never claimed again, and the caller reads and writes the batch's rows that
//   `claimSet` marked, never the others.
//   An ended run's row is, with `retake`, taken again (after `rescueSet` on it while it meets
//   `rescueWhere`) and comes back with `fromRun`; without `retake` its work may be half done:
//   it comes back with `fromRun` for the caller to end failed (LeftByText), and is not taken
//   as a pending row. Each such row gets an error-log line naming it and the run.
// - Done(row) drops the mark of a row whose status is written. Destruction drops every mark
//   the run still holds: rows it did not finish are pending again for the next pass.
// - On engines without those lock functions (Oracle, MS SQL, Access) Take() selects the
//   pending rows on the session's connection, without marks or locks.
// - Run(row, work, fail) is the one step every runner takes a row through (RunQueueRow below).
// Usage: TQueueClaim claim(dbm, spec, log); for (const TClaimedRow& r : claim.Take()) { ...; claim.Done(r); }
//    or: while (auto r = claim.Next()) { if (claim.Begin(...)) claim.Run(*r, work, fail); }

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "database/uDriver.h"

namespace qrv {

class TDBManager;
class TXDS;

struct TQueueSpec {
  std::string queue;              // the queue's name among the marks
  std::string table;              // the queue's table (an identifier)
  std::vector<std::string> keys;  // the columns that name a row (identifiers)
  std::string pending;            // condition of the rows waiting; $1.. bound from params
  std::vector<TDbParam> params;
  std::string order;              // the pending rows' "order by" list; may be empty
  std::string claimSet;           // "col = value, ..." written on the claimed rows meeting `pending`; may be empty
  bool retake = false;            // an ended run's rows are taken again
  std::string unfinished;         // without retake: an ended run's row is handed back only while it meets this
  std::string rescueSet, rescueWhere;  // with retake: written on such a row that meets rescueWhere
};

struct TClaimedRow {
  std::vector<TDbValue> values;  // the key columns' values as the engine wrote them
  std::string text;              // the values joined by "|" (a null as "")
  std::string fromRun;           // the ended run that left the row; "" for a pending row
};

using TQueueLog = std::function<void(const std::string&)>;

// How one row of a pass ended.
enum class ERowOutcome { Done, Failed, FailUnwritten };

// The message a row ends failed with for what it raised: a std::exception's own text;
// "Not enough memory to do the row (std::bad_alloc)" for an allocation that failed; "An
// exception of no standard type" for anything else.
std::string RaisedText(const std::exception_ptr& raised);

// One row of a pass, the step every queue runner takes each row through: `work` does the row;
// whatever it raises (std::bad_alloc and exceptions of no standard type included) is traced by
// `log` naming the queue and the row, and `fail` writes the row's failed status with
// RaisedText of it (the runner puts the row's status text in front). A raise of `fail` is traced
// too. Never raises, so one row never ends the pass: Done when `work` ended normally, Failed
// when the failed status is written, FailUnwritten when `fail` raised as well.
ERowOutcome RunQueueRow(const std::string& queue, const std::string& row, const std::function<void()>& work,
                        const std::function<void(const std::string& message)>& fail, const TQueueLog& log);

class TQueueClaim {
 public:
  TQueueClaim(TDBManager& dbm, TQueueSpec spec, TQueueLog log);
  ~TQueueClaim();
  TQueueClaim(const TQueueClaim&) = delete;
  TQueueClaim& operator=(const TQueueClaim&) = delete;

  std::vector<TClaimedRow> Take();
  // One row at a time, for queues whose rows of an ended run are failed: the rows an ended run
  // left come first, then each call marks one pending row (a row is held only once it is
  // begun, so a killed pass leaves only the row it was working on). A row is handed out once
  // per claim: one left pending waits for the next pass.
  std::optional<TClaimedRow> Next();
  void Done(const TClaimedRow& row);
  // Whether Take() gave this pass the row with these key values (as the engine wrote them);
  // always true without marks.
  bool Holds(const std::vector<TDbValue>& values) const;
  // The message a row of an ended run ends failed with.
  static std::string LeftByText(const std::string& run);
  // "k1 = :k0 and k2 is null ..." picking the row by its key values; `values` gets the bound
  // texts in order (bound as text).
  std::string RowCondition(const TClaimedRow& row, std::vector<std::string>& values) const;
  // Opens q on `select` (a statement ending in a where condition) narrowed to the row.
  void OpenRow(TXDS& q, const std::string& select, const TClaimedRow& row) const;
  // A runner's first step on a row from Next(). A row an ended run left is ended failed by
  // `failLeft` (given its LeftByText) and done; when that status write fails, the failure is
  // logged, the row keeps its mark until the claim ends (this pass does not work on it) and the
  // pass goes on with the next row. Any other row
  // is opened in q by `select` (naming the pending rows, as OpenRow); one that is gone (another
  // pass finished it) is done. True when q holds the row for the runner to work on.
  bool Begin(TXDS& q, const std::string& select, const TClaimedRow& row,
             const std::function<void(const std::string& leftBy)>& failLeft);
  // RunQueueRow of a row this claim gave; the row is done when its work ends or its failed
  // status is written. One whose failed status cannot be written keeps its mark until the claim
  // ends (this pass does not take it again).
  ERowOutcome Run(const TClaimedRow& row, const std::function<void()>& work,
                  const std::function<void(const std::string& message)>& fail);
  const std::string& RunId() const { return runId_; }
  bool Marks() const { return own_ != nullptr; }

 private:
  std::string KeyDigest(int param) const;
  bool RunEnded(const std::string& key);
  std::string PendingSelect() const;
  bool Mark(const std::vector<TDbValue>& values, TClaimedRow& row,
            const std::vector<std::pair<std::string, std::string>>& retaken);
  template <class F>
  void InTransaction(F&& work);
  void SettleEndedRuns(std::vector<std::pair<std::string, std::string>>& retaken, std::vector<TClaimedRow>& out);

  TDBManager& dbm_;
  TQueueSpec spec_;
  TQueueLog log_;
  std::string engine_;
  std::unique_ptr<IDbConnection> own_;
  std::string runId_, runKey_;
  bool settled_ = false, plain_ = false;
  std::vector<TClaimedRow> left_;  // rows Next hands out before it claims pending ones
  std::set<std::string> seen_;     // rows Next has handed out
  std::set<std::string> held_;     // rows Take has given
};

}  // namespace qrv
