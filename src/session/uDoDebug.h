#pragma once
// Trace and error-log writer of one session context. The context's objects on other threads
// (the evaluators, connections and readers it lends its writer to) share it: the secrets are
// held under a lock, as below; the file names and flags are set before the context is shared.
// Every file it writes is one of the program's own (platform/uOwnFiles.h): data never reads or
// moves it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/uThreadSafety.h"

namespace qrv {

// The trace event: one text argument.
using TOnDebug = std::function<void(const std::string&)>;

class TDoDebug {
 public:
  TDoDebug();
  TDoDebug(const TDoDebug&) = delete;  // Msg is bound to this object
  TDoDebug& operator=(const TDoDebug&) = delete;
  ~TDoDebug();

  // The trace event, always assigned; by default WriteTrace of this object. It writes one
  // line to `filename` while tracing is active and nothing otherwise (lines are dropped,
  // not kept), an entry beginning with ">>" gets an empty line before it, and it never
  // fails: a write error is swallowed.
  TOnDebug Msg;

  // Appends `s` as one line to the error log (Qrv_logfname, or "tracemsg.txt" when that is
  // empty; line breaks inside `s` written as " | "), creating the file when missing and
  // opening and closing it per call; an entry
  // beginning with ">>" gets an empty line before it. Nothing is written while `isservice`
  // is set and `IsRapidPost` is not. A write failure raises EInOutError naming the file.
  void Log(std::string_view s);

  // Log for the error-reporting paths, where a failed write must not replace the error being
  // reported: nothing raises. A write that fails is dropped and, while a trace line goes
  // anywhere, traced as "The error log cannot be written (<reason>): <entry>".
  void LogQuietly(std::string_view entry) noexcept;
  // The entry "<head><tag><message>", for callers whose tag already holds its separators
  // ("\\uXDS\\open - ").
  void LogQuietly(std::string_view head, std::string_view tag, std::string_view message) noexcept;
  // The entry "<head>\<unit>\<routine> - <message>"; head is the session's Qrv_logstr
  // (date\app\user).
  void LogQuietly(std::string_view head, std::string_view unit, std::string_view routine,
                  std::string_view message) noexcept;

  bool Active() const { return active_; }
  // Whether a trace line goes anywhere: tracing is active or Msg points elsewhere. Callers
  // build costly trace texts only then.
  bool Tracing() const;
  // Switched on while `isservice` is not set, the old trace file is deleted first.
  void SetActive(bool on);

  // The default body of Msg.
  void WriteTrace(std::string_view s);

  // Secrets (passwords, keys, tokens) never reach either file: every occurrence is written
  // as "***". Empty texts are ignored; every other is kept, whatever its length. Where two
  // occurrences overlap, the longer secret is replaced (of two as long, the one given first).
  // A line is scanned once for all secrets, so the cost grows with the texts, not with the
  // number of secrets times the line (unless a secret holds "*", or secrets nested in each
  // other occur at most places of the line: then they are replaced one by one).
  // AddSecret, Secrets and Redact may run on several threads at once (a secret registered
  // by one while another writes a line): all they touch is held under one lock.
  void AddSecret(std::string_view secret) QRV_EXCLUDES(lock_);
  std::vector<std::string> Secrets() const QRV_EXCLUDES(lock_);  // in the order given
  size_t SecretCount() const QRV_EXCLUDES(lock_);
  std::string Redact(std::string_view s) const QRV_EXCLUDES(lock_);

  std::string filename = "tracemsg.txt";  // trace file; later lines follow a new name
  std::string Qrv_logfname;               // error-log file; "tracemsg.txt" when empty
  bool isservice = false;
  bool IsRapidPost = false;

 private:
  // Registers a file this object writes as one of the program's own (once per name).
  static void RegisterWritten(const std::string& file, std::string& last);

  struct TSecretIndex;
  // The index of secrets_ with its own copy of them, made on first use after a change and
  // handed out under the lock; null while there is no secret. A line is redacted from the
  // copy it was handed, outside the lock.
  std::shared_ptr<const TSecretIndex> Index() const QRV_EXCLUDES(lock_);

  bool active_ = false;
  std::string loggedTo_, tracedTo_;        // the files last registered
  mutable TMutex lock_;
  std::vector<std::string> secrets_ QRV_GUARDED_BY(lock_);       // in the order given
  std::unordered_set<std::string> known_ QRV_GUARDED_BY(lock_);  // the same, to refuse a second copy
  mutable std::shared_ptr<const TSecretIndex> index_ QRV_GUARDED_BY(lock_);  // of secrets_; reset by a change
};

}  // namespace qrv
