// The mail tests' session (a real PostgreSQL database), the loopback SMTP peer of
// scripts/servers.sh and received mails read back with Python's email package.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/DbTestUtil.h"
#include "database/uDBManager.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "mail/uXSMTP.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "session/uBase64.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv::test {

using nlohmann::json;

struct SmtpPeer {
  std::string host, other, ca, inbox, user, password;
};

inline std::optional<SmtpPeer> FindSmtpPeer() {
  auto env = [](const char* n) { const char* v = std::getenv(n); return std::string(v ? v : ""); };
  SmtpPeer p{env("QRV_SMTP_HOST"), env("QRV_SMTP_OTHER"), env("QRV_SMTP_CA"),
             env("QRV_SMTP_INBOX"), env("QRV_SMTP_USER"), env("QRV_SMTP_PASSWORD")};
  if (p.host.empty() || p.inbox.empty()) return std::nullopt;
  return p;
}

inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  ::pclose(f);
  return out;
}

// The mail file parsed by Python's email package.
inline json ReadMail(const std::string& emlPath) {
  const std::string script = std::string(QRV_FIXTURES) + "/../mail/read_mail.py";
  const std::string out = RunCommand("PYENV_VERSION=system python3 '" + script + "' '" + emlPath + "'");
  return json::parse(out);
}

// The value of the first header `name` as RFC 2047 decodes it, comments and quotes kept.
inline std::string DecodedHeader(const json& mail, const std::string& name) {
  for (const auto& h : mail["decoded_headers"])
    if (h[0] == name) return h[1];
  return "<no " + name + " header>";
}

inline std::string AttachmentBytes(const json& a) { return DecodeBase64(a["data"].get<std::string>()); }

// `unzip -l` of an archive's bytes: the names it lists, in order.
inline std::vector<std::string> ZipNames(const std::string& bytes, const std::string& scratch) {
  const std::string path = scratch + "/probe.zip";
  WriteStringToFile(path, bytes);
  const std::string out = RunCommand("unzip -Z1 '" + path + "' 2>&1");
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      if (i > start) names.push_back(out.substr(start, i - start));
      start = i + 1;
    }
  }
  std::filesystem::remove(path);
  return names;
}

inline std::string UniqueAddress() {
  static std::mt19937_64 rng{std::random_device{}()};
  return "t" + std::to_string(rng() % 1000000000000ULL) + "@example.test";
}

// A mail the peer holds for one of a test's recipients. The peer writes "<n>.eml.part" and
// "<n>.json", then renames the first to "<n>.eml" (scripts/smtp-peer.py): a mail is read only once
// its ".eml" is in place, and its ".json" is whole by then.
struct TInboxMail {
  std::string eml;
  json meta;  // port, tls, login, mail_from, rcpt_tos
};

// The mails in place that name one of `rcpts` among their recipients, in the order received.
inline std::vector<TInboxMail> MailsInPlace(const SmtpPeer& peer, const std::vector<std::string>& rcpts) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(peer.inbox))
    if (e.path().extension() == ".eml") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::vector<TInboxMail> mine;
  for (const std::string& f : files) {
    std::ifstream in(f.substr(0, f.size() - 4) + ".json");
    json meta = json::parse(in, nullptr, false);
    if (meta.is_discarded()) continue;
    bool named = false;
    for (const auto& r : meta["rcpt_tos"])
      named = named || std::find(rcpts.begin(), rcpts.end(), r.get<std::string>()) != rcpts.end();
    if (named) mine.push_back({f, std::move(meta)});
  }
  return mine;
}

struct TReceived {
  json meta;         // port, tls, login, mail_from, rcpt_tos
  json mail;         // ReadMail of the message
  std::string file;  // the message as the peer stored it
};

// The mails the peer received for `rcpt`, waiting up to 10 s for `count` of them.
inline std::vector<TReceived> MailsFor(const SmtpPeer& peer, const std::string& rcpt, std::size_t count = 1) {
  std::vector<TReceived> found;
  for (int attempt = 0; attempt < 200; ++attempt) {
    found.clear();
    for (TInboxMail& m : MailsInPlace(peer, {rcpt})) found.push_back({std::move(m.meta), ReadMail(m.eml), m.eml});
    if (found.size() >= count) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return found;
}

// What a session and the attachment catalogue read.
inline void CreateMailTables(const PgTestDatabase& db) {
  db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
  db.Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3))");
  db.Exec("create table prints (name varchar(30), caption varchar(50), sname varchar(30), printdoctype varchar(10), "
          "blobno numeric(3))");
  db.Exec("create table pdfprops (transid varchar(30), caption varchar(50), name varchar(30))");
  db.Exec("create table znfastlink (transid varchar(30), caption varchar(50), output varchar(10))");
}

// A session on a database of its own: manager, provider and evaluator, start folder and base
// folder in a scratch folder, tracing on.
struct MailSession {
  explicit MailSession(const PgTestDatabase& db) {
    const auto& s = db.server();
    file = WriteZnapps(dir, ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    TGeneralFunctions& g = *dbm->gf;
    g.DoDebug->Qrv_logfname = dir.File("errors.txt");
    g.DoDebug->filename = dir.File("trace.txt");
    g.DoDebug->SetActive(true);
    g.IsService = true;
    g.StartPath = dir.File("start") + "/";
    g.ZantorPath = dir.File("base") + "/";
    ForceDirectories(g.StartPath);
    ForceDirectories(g.ZantorPath + "temp");
    g.connectionname = "pg";
    g.username = "alice";
    g.MailFrom = "sender@example.test";
    dbm->ConnectToDatabase("pg");
    provider = std::make_unique<TZnProvider>(dbm.get());
    evalProvider = std::make_unique<TDBEvalProvider>(dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), dbm.get());
  }
  TGeneralFunctions& gf() { return *dbm->gf; }
  std::string Trace() const { return FileExists(dir.File("trace.txt")) ? ReadFileToString(dir.File("trace.txt")) : ""; }
  std::string ErrorLog() const {
    return FileExists(dir.File("errors.txt")) ? ReadFileToString(dir.File("errors.txt")) : "";
  }
  // Local properties from the given children, e.g. "<smtpcafile>..</smtpcafile>".
  void SetLocalProps(const std::string& children) {
    gf().ZnProps.LoadXml("<root>" + children + "</root>");
    gf().LocalProps = gf().ZnProps.Root();
  }
  void UsePeer(const SmtpPeer& peer, const std::string& port, bool withLogin) {
    gf().MailHost = peer.host;
    gf().MailPort = port;
    gf().MailUserId = withLogin ? peer.user : "";
    gf().MailPassword = withLogin ? peer.password : "";
    SetLocalProps("<smtpcafile>" + peer.ca + "</smtpcafile>");
  }
  std::unique_ptr<TXSMTP> Mail(const std::string& type = "tstruct", const std::string& name = "ordr") {
    auto m = std::make_unique<TXSMTP>();
    m->Znpro = provider.get();
    m->Parser = parser.get();
    m->StructType = type;
    m->StructName = name;
    return m;
  }

  ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> provider;
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> parser;
};

// A mail node from its children's XML.
struct MailNode {
  explicit MailNode(const std::string& children) { doc.LoadXml("<mail>" + children + "</mail>"); }
  XmlNode node() { return doc.Root(); }
  XmlDoc doc;
};

inline std::string Child(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}

// The usual node: msoutlook "false", the given recipient, an empty cc, a subject.
inline std::string BasicNode(const std::string& to, const std::string& subject, const std::string& more = "") {
  return Child("msoutlook", "false") + Child("mailto", to) + Child("cc", "") + Child("subject", subject) + more;
}

struct MailTest : ::testing::Test {
  void SetUp() override {
    auto pg = FindPgServer();
    auto smtp = FindSmtpPeer();
    if (!pg || !smtp) {
      if (ServersRequired()) FAIL() << "PostgreSQL or SMTP test server not set";
      GTEST_SKIP() << "no PostgreSQL or SMTP test server (run scripts/test.sh)";
    }
    peer = *smtp;
    db = std::make_unique<PgTestDatabase>(*pg);
    CreateMailTables(*db);
    s = std::make_unique<MailSession>(*db);
    s->UsePeer(peer, "2525", false);
  }
  SmtpPeer peer;
  std::unique_ptr<PgTestDatabase> db;
  std::unique_ptr<MailSession> s;
};

}  // namespace qrv::test
