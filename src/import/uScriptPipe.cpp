/*
 * Stores script chunks on a worker thread: Send queues them, Run takes them out one by one, and
 * Store loads each into tables and calls the procedure on it. m_ guards queue_, closing_ and
 * failure_, and the one condition variable serves both waits, for room and for work. Once the
 * thread runs, db_ is its alone until Finish or the destructor has joined it.
 */
#include "import/uScriptPipe.h"

#include <utility>

#include "database/uSqlLiteral.h"
#include "import/uStagingFile.h"

namespace qrv {

std::string ScriptTableSql(const std::string& table) {
  // Scratch only: a crash loses the thread's transaction, and the script with it.
  return "Create Unlogged Table " + table + "(psqlquery text, qrv_lineno bigint)";
}

std::string ScriptTableCopySql(const std::string& table) {
  return "Copy " + table + "(psqlquery, qrv_lineno) From STDIN";
}

TCopySource ScriptTableRows(const std::vector<std::string>& lines) {
  return [&lines, next = size_t{0}](std::string& chunk) mutable {
    if (next >= lines.size()) return false;
    chunk.clear();
    // The size is tested before a row is added, so a chunk passes 1 MiB by at most its last row.
    while (next < lines.size() && chunk.size() < (1u << 20)) {
      AppendCopyTextRow(chunk, {lines[next], std::to_string(next + 1)});
      ++next;
    }
    return true;
  };
}

TScriptPipe::TScriptPipe(std::unique_ptr<IDbConnection> db, std::string scriptName, size_t maxWaiting)
    : db_(std::move(db)), scriptName_(std::move(scriptName)), maxWaiting_(maxWaiting ? maxWaiting : 1) {
  // The name is pasted into SQL text unquoted, so it is checked before any statement is built from
  // it.
  CheckSqlIdentifier(scriptName_, "script table");
  // db_ is a connection of its own, given to the pipe: the pipe's one transaction on it is
  // begun here and committed or rolled back by Finish and RollBackQuietly.
  db_->StartTransaction();
  // Started last: Run needs the open transaction, and if an earlier step throws there is no thread
  // to join.
  thread_ = std::thread([this] { Run(); });
}

TScriptPipe::~TScriptPipe() {
  {
    std::lock_guard<std::mutex> lock(m_);
    closing_ = true;
    // Waiting chunks are dropped, but one already being stored runs to its end before the join
    // returns.
    queue_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (!finished_) RollBackQuietly();
}

bool TScriptPipe::Send(TChunk chunk) {
  std::unique_lock<std::mutex> lock(m_);
  // A failure must end the wait too, since Run has then stopped and would never make room.
  cv_.wait(lock, [this] { return failure_ || queue_.size() < maxWaiting_; });
  if (failure_) return false;
  queue_.push_back(std::move(chunk));
  cv_.notify_all();
  return true;
}

void TScriptPipe::Finish(const std::function<void(IDbConnection&)>& last) {
  {
    std::lock_guard<std::mutex> lock(m_);
    closing_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  try {
    // After the join no lock is needed to read failure_.
    if (failure_) std::rethrow_exception(failure_);
    if (last) last(*db_);
    db_->Commit();
    finished_ = true;
  } catch (...) {
    RollBackQuietly();
    throw;
  }
}

void TScriptPipe::Run() {
  for (;;) {
    TChunk chunk;
    {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // Closing ends the loop only when the queue is empty, so Finish still gets its queued chunks
      // stored.
      if (queue_.empty()) return;
      chunk = std::move(queue_.front());
      queue_.pop_front();
    }
    cv_.notify_all();
    std::exception_ptr failed;
    try {
      // Built and stored outside the lock, so Send can queue meanwhile; with maxWaiting 2, two
      // chunks may wait beside this one.
      Store(chunk());
    } catch (...) {
      failed = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      if (failed) {
        failure_ = failed;
        queue_.clear();
      }
    }
    cv_.notify_all();
    if (failed) return;
  }
}

void TScriptPipe::Store(const TScriptPart& part) {
  const std::vector<std::string>& lines = part.lines;
  if (lines.empty()) return;
  // Batches are loaded before the call below, whose statements insert from them.
  for (const TInsertBatch& batch : part.batches) {
    db_->ExecuteDirect(InsertBatchTableSql(batch));
    db_->CopyIn("Copy " + batch.table + " From STDIN", [&batch, sent = false](std::string& chunk) mutable {
      if (sent) return false;
      chunk = batch.rows;
      sent = true;
      return true;
    });
  }
  // Numbered from 1, as name_1, name_2; an empty part returns above and uses no number.
  const std::string table = scriptName_ + "_" + std::to_string(++stored_);
  db_->ExecuteDirect(ScriptTableSql(table));
  db_->CopyIn(ScriptTableCopySql(table), ScriptTableRows(lines));
  db_->Execute("call pr_executescript_new($1)", {TDbParam::Text(table)});
}

void TScriptPipe::RollBackQuietly() {
  finished_ = true;
  try {
    if (db_ && !db_->IsLost() && db_->InTransaction()) db_->Rollback();
  } catch (...) {
    // the failure being reported is the one that counts
  }
}

}  // namespace qrv
