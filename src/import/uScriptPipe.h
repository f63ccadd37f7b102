#pragma once
// TScriptPipe: a worker's script stored on PostgreSQL while the worker is still building it.
// The statements arrive in chunks and go, in order, to a connection of the pipe's own, which
// loads each chunk into a script table and runs it through pr_executescript_new, all inside one
// transaction; the caller's last statements (the share's mark) join that transaction before it
// commits. The script is so posted whole or not at all, as when it is run after the reading,
// while the worker's own connection stays free for its reads and its own writes (ping rows,
// failed records, auto numbers), which never wait for the script.
//
//   TScriptPipe pipe(std::move(connection), "dord2026...");   // begins the transaction
//   pipe.Send([lines] { return lines; });                     // any number of times
//   pipe.Finish([&](IDbConnection& db) { ... });              // commits, or raises the failure
//
// A chunk's lines (and the batches they insert from) are made by its function on the pipe's thread. Once a chunk has failed, the
// later ones are dropped and Finish raises that failure; a pipe destroyed unfinished rolls back.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/uDriver.h"
#include "import/uScriptJoin.h"

namespace qrv {

// A script table: its statement, the COPY that fills it, and the rows of `lines` (each
// statement with its place, from 1) in COPY's text format, sent in parts of about 1 MB. The
// source refers to lines, which must outlive it.
std::string ScriptTableSql(const std::string& table);
std::string ScriptTableCopySql(const std::string& table);
TCopySource ScriptTableRows(const std::vector<std::string>& lines);

class TScriptPipe {
 public:
  using TChunk = std::function<TScriptPart()>;

  // Begins the transaction on db; raises when it cannot. At most maxWaiting chunks wait to be
  // stored: Send blocks beyond that, so the script never piles up in memory.
  TScriptPipe(std::unique_ptr<IDbConnection> db, std::string scriptName, size_t maxWaiting = 2);
  TScriptPipe(const TScriptPipe&) = delete;
  TScriptPipe& operator=(const TScriptPipe&) = delete;
  ~TScriptPipe();

  // Queues a chunk; false (the chunk dropped) once a chunk has failed.
  bool Send(TChunk chunk);
  // Stores every queued chunk, then runs `last` inside the transaction and commits. Raises the
  // first failure as it was raised (a chunk's, last's or the commit's), after rolling back.
  void Finish(const std::function<void(IDbConnection&)>& last);

 private:
  void Run();
  void Store(const TScriptPart& part);
  void RollBackQuietly();

  std::unique_ptr<IDbConnection> db_;
  std::string scriptName_;
  size_t maxWaiting_;
  size_t stored_ = 0;  // chunks stored, for the script tables' names

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<TChunk> queue_;
  bool closing_ = false;   // no more chunks come
  std::exception_ptr failure_;
  bool finished_ = false;  // committed or rolled back
  std::thread thread_;
};

}  // namespace qrv
