#include "session/uDoDebug.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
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

// Adds `entry` to the own file `file` (the error log, the trace); a failure is the input/output
// error the run recognises ("I/O error <n>: ..."), naming the file.
void AppendOwn(const std::string& file, std::string_view entry) {
  try {
    WriteOwnFile(file, entry, TWriteMode::kAppend);
  } catch (const EDataFileError& e) {
    if (e.Code() != 0) throw MakeInOutError(e.Code(), "cannot write", file);
    throw EInOutError(EIO, fmt::format("I/O error {}: {}", EIO, e.what()));
  }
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
  AppendOwn(file, Entry(OneLine(Redact(s))));
  RegisterWritten(file, loggedTo_);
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
  if (on && !active_ && !isservice) {
    try {
      RemoveOwnFile(filename.empty() ? std::string(kDefaultFile) : filename);
    } catch (const EPathError&) {
      // A trace that cannot be removed is written on.
    }
    tracedTo_.clear();  // the next trace is a new file: registered again by its device and inode
  }
  active_ = on;
}

void TDoDebug::WriteTrace(std::string_view s) {
  if (!active_) return;
  try {
    const std::string file = filename.empty() ? std::string(kDefaultFile) : filename;
    AppendOwn(file, Entry(Redact(s)));
    RegisterWritten(file, tracedTo_);
  } catch (...) {
    // Tracing must never break the run.
  }
}

void TDoDebug::RegisterWritten(const std::string& file, std::string& last) {
  if (file == last) return;
  // The file is one of the program's own from now on: data never reads, mails or moves it.
  // Registered once it exists, so that its device and inode are known under any name.
  RegisterOwnFile(file);
  last = file;
}

// All secrets in one automaton (Aho-Corasick): a line is scanned once, and every occurrence of
// every secret is found at its end.
struct TDoDebug::TSecretIndex {
  struct TNode {
    std::vector<std::pair<unsigned char, int>> next;  // by byte
    int fail = 0;   // the longest proper suffix that is a node
    int found = -1; // the longest proper suffix that ends a secret, -1 none
    int rank = -1;  // the secret ending here, by rank in `order`
    int depth = 0;
  };
  std::vector<TNode> nodes{1};
  std::vector<std::string> secrets;  // a copy of secrets_ as it was when the index was made
  std::vector<size_t> order;         // indices of secrets: longest first, of equal length as given
  bool starred = false;              // a secret holds "*", which may match a "***" written

  int Child(int n, unsigned char c) const {
    const auto& next = nodes[n].next;
    const auto it = std::lower_bound(next.begin(), next.end(), std::make_pair(c, -1));
    return it != next.end() && it->first == c ? it->second : -1;
  }
  int Step(int n, unsigned char c) const {
    for (;;) {
      const int m = Child(n, c);
      if (m >= 0) return m;
      if (n == 0) return 0;
      n = nodes[n].fail;
    }
  }

  explicit TSecretIndex(std::vector<std::string> given) : secrets(std::move(given)) {
    for (const std::string& secret : secrets) starred = starred || secret.find('*') != std::string::npos;
    order.resize(secrets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return secrets[a].size() > secrets[b].size(); });
    for (size_t rank = 0; rank < order.size(); ++rank) {
      int n = 0;
      for (const char ch : secrets[order[rank]]) {
        const auto c = static_cast<unsigned char>(ch);
        int m = Child(n, c);
        if (m < 0) {
          m = static_cast<int>(nodes.size());
          auto& next = nodes[n].next;
          next.insert(std::lower_bound(next.begin(), next.end(), std::make_pair(c, -1)), {c, m});
          nodes.emplace_back();
          nodes.back().depth = nodes[n].depth + 1;
        }
        n = m;
      }
      nodes[n].rank = static_cast<int>(rank);
    }
    // Breadth first, so that a node's suffixes are linked before it.
    std::vector<int> queue{0};
    for (size_t q = 0; q < queue.size(); ++q) {
      const int u = queue[q];
      for (const auto& [c, v] : nodes[u].next) {
        const int f = u == 0 ? 0 : Step(nodes[u].fail, c);
        nodes[v].fail = f;
        nodes[v].found = nodes[f].rank >= 0 ? f : nodes[f].found;
        queue.push_back(v);
      }
    }
  }
};

TDoDebug::~TDoDebug() = default;

void TDoDebug::AddSecret(std::string_view secret) {
  if (secret.empty()) return;
  TLockGuard lock(lock_);
  if (!known_.emplace(secret).second) return;
  secrets_.emplace_back(secret);
  index_.reset();
}

std::vector<std::string> TDoDebug::Secrets() const {
  TLockGuard lock(lock_);
  return secrets_;
}

size_t TDoDebug::SecretCount() const {
  TLockGuard lock(lock_);
  return secrets_.size();
}

std::shared_ptr<const TDoDebug::TSecretIndex> TDoDebug::Index() const {
  TLockGuard lock(lock_);
  if (secrets_.empty()) return nullptr;
  if (!index_) index_ = std::make_shared<const TSecretIndex>(secrets_);
  return index_;
}

std::string TDoDebug::Redact(std::string_view s) const {
  if (s.empty()) return std::string(s);
  const std::shared_ptr<const TSecretIndex> held = Index();
  if (!held) return std::string(s);
  const TSecretIndex& index = *held;
  // The rule itself: each secret in turn, wherever it stands in what is left. Taken where a
  // secret holding "*" may match a "***" already written, and where secrets nested in each
  // other occur so often that their occurrences would take more memory than a few lines.
  const auto oneByOne = [&] {
    std::string out(s);
    for (const size_t i : index.order) {
      const std::string& secret = index.secrets[i];
      for (size_t pos = 0; (pos = out.find(secret, pos)) != std::string::npos; pos += 3)
        out.replace(pos, secret.size(), kRedacted);
    }
    return out;
  };
  if (index.starred) return oneByOne();
  struct THit {
    int rank;
    size_t start, end;
  };
  std::vector<THit> hits;
  const size_t maxHits = 4 * s.size() + 4096;
  for (size_t i = 0, n = 0; i < s.size(); ++i) {
    n = static_cast<size_t>(index.Step(static_cast<int>(n), static_cast<unsigned char>(s[i])));
    for (int t = index.nodes[n].rank >= 0 ? static_cast<int>(n) : index.nodes[n].found; t >= 0;
         t = index.nodes[t].found) {
      if (hits.size() == maxHits) return oneByOne();
      hits.push_back({index.nodes[t].rank, i + 1 - static_cast<size_t>(index.nodes[t].depth), i + 1});
    }
  }
  if (hits.empty()) return std::string(s);
  // The order of replacing one secret after another: by rank, each from the left; an
  // occurrence overlapping one already taken is gone from the text by then.
  std::sort(hits.begin(), hits.end(),
            [](const THit& a, const THit& b) { return a.rank != b.rank ? a.rank < b.rank : a.start < b.start; });
  std::map<size_t, size_t> taken;  // start -> end
  for (const THit& h : hits) {
    const auto after = taken.upper_bound(h.start);
    if (after != taken.end() && after->first < h.end) continue;
    if (after != taken.begin() && std::prev(after)->second > h.start) continue;
    taken.emplace_hint(after, h.start, h.end);
  }
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (const auto& [start, end] : taken) {
    out.append(s.substr(at, start - at)).append(kRedacted);
    at = end;
  }
  return out.append(s.substr(at));
}

}  // namespace qrv
