#include "session/uDoDebug.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"

namespace qrv {

namespace {

constexpr const char* kDefaultFile = "tracemsg.txt";
constexpr const char* kRedacted = "***";

// The entry as it goes to the file: an empty line first for ">>" entries.
std::string Entry(std::string_view s) {
  std::string out;
  if (s.substr(0, 2) == ">>") out += '\n';
  out += s;
  out += '\n';
  return out;
}

// An error-log entry stays on one line: a message's own line breaks (a server's message with
// its statement and caret lines) become " | "; trailing ones are dropped.
std::string OneLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n' && s[i] != '\r') {
      out += s[i];
      continue;
    }
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    out += " | ";
  }
  return out;
}

// The default trace event: WriteTrace of its object.
struct TWriteTrace {
  TDoDebug* self;
  void operator()(const std::string& s) const { self->WriteTrace(s); }
};

}  // namespace

TDoDebug::TDoDebug() { Msg = TWriteTrace{this}; }

bool TDoDebug::Tracing() const { return active_ || (Msg && !Msg.target<TWriteTrace>()); }

void TDoDebug::Log(std::string_view s) {
  if (isservice && !IsRapidPost) return;
  const std::string file = Qrv_logfname.empty() ? std::string(kDefaultFile) : Qrv_logfname;
  RegisterWritten(file, loggedTo_);
  AppendToFile(file, Entry(OneLine(Redact(s))));
}

void TDoDebug::LogQuietly(std::string_view entry) noexcept {
  try {
    Log(entry);
  } catch (const std::exception& e) {
    try {
      if (Tracing()) Msg("The error log cannot be written (" + std::string(e.what()) + "): " + Redact(entry));
    } catch (...) {
      // The trace is the last place left to say so.
    }
  } catch (...) {
  }
}

void TDoDebug::LogQuietly(std::string_view head, std::string_view tag, std::string_view message) noexcept {
  try {
    std::string entry;
    entry.reserve(head.size() + tag.size() + message.size());
    entry.append(head).append(tag).append(message);
    LogQuietly(entry);
  } catch (...) {
  }
}

void TDoDebug::LogQuietly(std::string_view head, std::string_view unit, std::string_view routine,
                          std::string_view message) noexcept {
  try {
    std::string entry;
    entry.reserve(head.size() + unit.size() + routine.size() + message.size() + 5);
    entry.append(head).append("\\").append(unit).append("\\").append(routine).append(" - ").append(message);
    LogQuietly(entry);
  } catch (...) {
  }
}

void TDoDebug::SetActive(bool on) {
  if (on && !active_ && !isservice) ::unlink((filename.empty() ? kDefaultFile : filename.c_str()));
  active_ = on;
}

void TDoDebug::WriteTrace(std::string_view s) {
  if (!active_) return;
  try {
    const std::string file = filename.empty() ? std::string(kDefaultFile) : filename;
    RegisterWritten(file, tracedTo_);
    AppendToFile(file, Entry(Redact(s)));
  } catch (...) {
    // Tracing must never break the run.
  }
}

void TDoDebug::RegisterWritten(const std::string& file, std::string& last) {
  if (file == last) return;
  // The file is one of the program's own from now on: data never reads, mails or moves it.
  RegisterOwnFile(file);
  last = file;
}

void TDoDebug::AddSecret(std::string_view secret) {
  if (secret.empty()) return;
  if (std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) return;
  secrets_.emplace_back(secret);
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string TDoDebug::Redact(std::string_view s) const {
  std::string out(s);
  for (const std::string& secret : secrets_) {
    size_t pos = 0;
    while ((pos = out.find(secret, pos)) != std::string::npos) {
      out.replace(pos, secret.size(), kRedacted);
      pos += 3;
    }
  }
  return out;
}

}  // namespace qrv
