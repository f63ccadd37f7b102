/*
 * Reads the connection file into a list of connection records and finds a record by name.
 * Constructing TPConnect settles the two paths and then loads: each element under the root becomes
 * one TConnection, its database text split into host, port and name, its driver defaulted and its
 * password decoded. A password that fails to decode does not stop the load; its error text waits
 * in the record until Params is called. The records belong to the list, so the pointers handed out
 * last no longer than it does.
 */
#include "database/uConnect.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "session/uRedis.h"
#include "session/uXmlDoc.h"

namespace qrv {

namespace {

// "database", "host/database" or "host:port/database"; the host may be a socket folder.
void SplitDbCon(const std::string& dbcon, TConnection& c) {
  // The last slash splits, so a socket folder keeps its own slashes: "/var/run/pg/sales" gives
  // host "/var/run/pg" and database "sales".
  const size_t slash = dbcon.rfind('/');
  if (slash == std::string::npos) {
    c.DbName = dbcon;
    return;
  }
  c.DbName = dbcon.substr(slash + 1);
  std::string host = dbcon.substr(0, slash);
  const size_t colon = host.rfind(':');
  // Only a colon followed by nothing but digits marks a port: "db1:5433" gives host db1 and port
  // 5433, while "db1:" and "db1:x" stay whole as the host.
  if (colon != std::string::npos && colon + 1 < host.size() &&
      std::all_of(host.begin() + colon + 1, host.end(), [](unsigned char ch) { return std::isdigit(ch); })) {
    c.DbPort = host.substr(colon + 1);
    host.resize(colon);
  }
  c.DbHost = host;
}

void Wipe(std::string& s) {
  if (!s.empty()) std::memset(s.data(), 0, s.size());
  s.clear();
}

}  // namespace

std::string DecodeStoredPassword(const std::string& stored) { return StoredPasswordToPlain(stored); }

TConnection::~TConnection() {
  Wipe(pwd_);
  Wipe(stored_);
}

void TConnection::SetStoredPwd(std::string stored) {
  Wipe(stored_);
  stored_ = std::move(stored);
}

void TConnection::SetDbPwd(std::string plain) {
  Wipe(pwd_);
  pwd_ = std::move(plain);
}

TConnectParams TConnection::Params() const {
  if (!pwdError_.empty()) throw EDatabaseError(pwdError_);
  return {DbType, DbHost, DbPort, DbName, DbUser, pwd_, Driver, dbtimeout};
}

std::string ProjectNameOf(const TConnection& c) {
  const std::string engine = LowerCase(c.DbType);
  return engine == "mysql" || engine == "mariadb" ? c.DbName : c.DbUser;
}

TPConnect::TPConnect(const std::string& fileName, const std::string& pwdFolder)
    : FileName(fileName.empty() ? CurrentFolder() + "znapps.xml" : fileName),
      PwdFolder(pwdFolder.empty() ? ProgramFolder() : pwdFolder) {
  // Data never reads, mails or moves the connection file.
  RegisterOwnFile(FileName);
  Load();
}

void TPConnect::Load() {
  if (!FileExists(FileName)) return;
  FileFound = true;
  XmlDoc doc;
  try {
    doc.LoadFromFile(FileName);
  } catch (const std::exception& e) {
    throw EDatabaseError("The connection file " + FileName + " cannot be read: " + e.what());
  }
  for (XmlNode n = doc.Root().first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    auto c = std::make_unique<TConnection>();
    c->ConnectionName = n.name();
    c->DbType = Trim(ChildTextI(n, "db"));
    SplitDbCon(Trim(ChildTextI(n, "dbcon")), *c);
    c->DbUser = Trim(ChildTextI(n, "dbuser"));
    // Needs DbType, DbName and DbUser, so it comes after all three are read.
    c->ProjectName = ProjectNameOf(*c);
    c->Driver = LowerCase(Trim(ChildTextI(n, "driver")));
    if (c->Driver.empty()) {
      const std::string t = LowerCase(c->DbType);
      c->Driver = (t == "ms sql" || t == "access") ? "ado" : "dbx";
    }
    c->MsDBverno = Trim(ChildTextI(n, "version"));
    std::string stored = ChildTextI(n, "pwd");
    if (stored.empty()) stored = ReadPasswordFile(c->DbUser);
    try {
      c->SetDbPwd(DecodeStoredPassword(stored));
    } catch (const std::exception&) {
      c->SetPwdError("The stored password of the connection \"" + c->ConnectionName + "\" cannot be read");
    }
    // Kept even when decoding failed, and moved only now because the decoding above still reads
    // it.
    c->SetStoredPwd(std::move(stored));
    Connections.push_back(std::move(c));
  }
}

std::string TPConnect::ReadPasswordFile(const std::string& user) const {
  // The login becomes part of a path here, so one that is no bare file name gives an empty text
  // instead of reaching a file in another folder.
  if (user.empty() || !IsBareFileName(user + ".pwd")) return {};
  const std::string path = JoinPath(PwdFolder, user + ".pwd");
  if (!FileExists(path)) return {};
  std::string text = ReadFileToString(path);
  // Only the first line counts, so a line end after the password does not become part of it.
  const size_t eol = text.find_first_of("\r\n");
  if (eol != std::string::npos) text.resize(eol);
  return text;
}

TConnection* TPConnect::GetConnectionRecord(const std::string& ConnectionName, int& Index) const {
  const std::string wanted = Trim(ConnectionName);
  for (size_t i = 0; i < Connections.size(); ++i) {
    if (Trim(Connections[i]->ConnectionName) == wanted) {
      Index = static_cast<int>(i);
      return Connections[i].get();
    }
  }
  Index = -1;
  return nullptr;
}

TConnection* TPConnect::GetConnectionRecord(const std::string& ConnectionName) const {
  int index = -1;
  return GetConnectionRecord(ConnectionName, index);
}

}  // namespace qrv
