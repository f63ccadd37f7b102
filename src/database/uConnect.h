#pragma once
// The connection file znapps.xml and the connection records it describes.
//
// <connections>
//   <myproject>                      element name: the connection name
//     <db>postgre</db>               database type, kept as written
//     <dbcon>host:port/dbname</dbcon> database; "dbname" alone uses the client defaults
//     <dbuser>proj</dbuser>          schema user, also the login
//     <driver>dbx</driver>           "dbx" or "ado"; empty: by the database type
//     <version>Above 2012</version>  SQL Server version class
//     <pwd>...</pwd>                 stored password; empty: the file <dbuser>.pwd
//   </myproject>                     beside the program holds it
// </connections>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/uDriver.h"
#include "platform/uFormatSettings.h"

namespace qrv {

// The error raised when a statement meets a connection that is not open.
inline constexpr const char* kNoConnection =
    "Database connection not established. Please varify connection parameters and DB connectivity";

// The plain password of a stored password text (from <pwd> or a .pwd file): the session's
// stored password form, or a plain text without its mark.
std::string DecodeStoredPassword(const std::string& stored);

class TConnection {
 public:
  TConnection() = default;
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  ~TConnection();

  std::string ConnectionName;
  std::string ProjectName;  // the project's schema: see ProjectNameOf
  std::string DbType;       // as read: "oracle", "ms sql", "mysql", "mariadb", "postgre", "access"
  std::string Driver;       // "dbx" or "ado"
  std::string DbName;       // database (service) name
  std::string DbHost;
  std::string DbPort;
  std::string DbUser;
  std::string MsDBverno;    // "Above 2012" reads long text through a cast
  int ConnectNo = 0;        // this connection's number, claimed at connect (1..9999)
  int SiteNo = 0;
  double LastNo = 0;        // running number of the last record id given out
  double IdBlockEnd = 0;    // the running numbers up to here are reserved in connectinfo
  int dbtimeout = 0;
  // The session asks for lower-case names: stored procedures are called by their name in
  // lower case instead of upper case.
  bool LowerCaseNames = false;
  // The last savepoint number given out on this connection (TTransactionScope's names).
  int SavepointNo = 0;
  // MySQL/MariaDB named locks taken for the open transaction: released when it ends (commit or
  // roll-back through the database manager or a transaction scope), so they last as long as a
  // row lock would.
  std::vector<std::string> TransactionLocks;

  // The database password in plain form. Kept out of every text the record produces.
  const std::string& DbPwd() const { return pwd_; }
  void SetDbPwd(std::string plain);
  // The password as the connection file or the .pwd file stores it (the stored form or a
  // plain text): a secret as much as the plain one.
  const std::string& StoredPwd() const { return stored_; }
  void SetStoredPwd(std::string stored);
  // A password that could not be read: connecting raises this text.
  void SetPwdError(std::string text) { pwdError_ = std::move(text); }

  // The driver's open connection; null until connected.
  std::unique_ptr<IDbConnection> Db;
  bool Connected() const { return Db != nullptr; }
  // Into the database manager: a new driver connection after a lost one, and the server time.
  std::function<void(TConnection&)> OnReconnect;
  std::function<TDateTime()> OnServerTime;

  // Raises the password error, if any.
  TConnectParams Params() const;

 private:
  std::string pwd_;
  std::string stored_;
  std::string pwdError_;
};
using pConnection = TConnection*;

// The schema that holds the project's tables, as a connection record of the file names it: the
// schema user; on MySQL and MariaDB, where a schema is a database, the connection's database.
std::string ProjectNameOf(const TConnection& c);

class TPConnect {
 public:
  // An empty list when the file is missing; a malformed file raises EDatabaseError naming it.
  // Defaults: znapps.xml in the current folder, .pwd files in the program's folder.
  explicit TPConnect(const std::string& fileName = {}, const std::string& pwdFolder = {});

  std::string FileName;
  bool FileFound = false;
  std::vector<std::unique_ptr<TConnection>> Connections;
  TConnection* Connection = nullptr;  // the current one

  // The record whose name equals ConnectionName after trimming both, or null with Index -1.
  TConnection* GetConnectionRecord(const std::string& ConnectionName, int& Index) const;
  TConnection* GetConnectionRecord(const std::string& ConnectionName) const;

  std::string PwdFolder;  // where <dbuser>.pwd is looked for

 private:
  void Load();
  std::string ReadPasswordFile(const std::string& user) const;
};

}  // namespace qrv
