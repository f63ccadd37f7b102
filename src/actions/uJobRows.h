#pragma once
// Pieces the action's job queues share (mail jobs, report jobs): the outcome written into a
// row, a column of the current row, and the action's state around one pass.

#include <functional>
#include <string>

#include "actions/uQueueClaim.h"

namespace qrv {

class TDoCoreAction;
class TFennicEVAL;
class TStoreData;
class TXDS;

// ", senton = <the server's clock>, SchJobid = " for the engine (lower-cased type): "mariadb"
// writes as "mysql". Raises naming the engine for one without a clock function here.
std::string JobStatusClockPart(const std::string& dbtype);

// text cut to the width in characters of table's column (unchanged for a column without one),
// read from the column's description on q.
std::string CutToColumn(TXDS& q, const std::string& table, const std::string& column, const std::string& text);

// The run's user name as the username column of table holds it: cut by characters to the
// column's width, unchanged when it fits (or the column has no width). Every write and look-up
// of the run's rows in that table goes through it, so a name longer than the column still finds
// its rows; `trace` gets a line when the name is cut.
std::string RunUserInColumn(TXDS& q, const std::string& table, const std::string& user,
                            const std::function<void(const std::string&)>& trace);

// "update <table> set status = ..., ERRORMESSAGE = ... where jobid = ..." on q with every
// value bound, the message cut to its column; table must be an identifier. When that write
// fails the row still ends at status 2, its message followed by the reason; only a second
// failure raises.
void WriteJobStatus(TXDS& q, const std::string& dbtype, const std::string& table, int status,
                    const std::string& errmsg, const std::string& schJobid, const std::string& jobid);

// The queue of a job table's waiting rows (status 0) by `order`, or with oneJob the row of
// `jobid` alone. A row that a run which ended was working on is handed back only while it
// still waits: its work may be half done, so it is not done again.
TQueueSpec WaitingJobRows(std::string queue, std::string table, bool oneJob, const std::string& jobid,
                          std::string order);

// The text of the current row's column; "" when the result has no such column.
std::string JobColumn(TXDS& q, const std::string& name);

// One pass over a queue: the action's evaluator and store are put aside (the pass starts
// without an evaluator), its per-form objects start empty and its work query closed. At the
// end, however the pass ends, the work query is freed and replaced by a new one, the per-form
// objects are freed and the evaluator and store come back.
class TJobPass {
 public:
  explicit TJobPass(TDoCoreAction& act);
  ~TJobPass();
  TJobPass(const TJobPass&) = delete;
  TJobPass& operator=(const TJobPass&) = delete;
  TFennicEVAL* SavedParser() const { return parser_; }
  TStoreData* SavedStore() const { return store_; }

 private:
  TDoCoreAction& act_;
  TFennicEVAL* parser_;
  TStoreData* store_;
};

// Raises "<event> is not assigned" for a host event the job needs and the host left empty.
[[noreturn]] void JobEventUnassigned(const char* event);

}  // namespace qrv
