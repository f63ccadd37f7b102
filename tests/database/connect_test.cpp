// The connection file znapps.xml and its records.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DbTestUtil.h"
#include "session/uRedis.h"

namespace qrv {
namespace {

using test::ScratchDir;
using test::WriteZnapps;
using test::ZnappsEntry;

// Three entries that differ in what they leave out: the port, the host or the driver. Each shows
// what the record holds in place of the missing element.
TEST(TPConnect, ReadsEveryElement) {
  ScratchDir dir;
  const std::string file =
      WriteZnapps(dir, ZnappsEntry("proj", "postgre", "/tmp/sock dir:5433/projdb", "projuser", "pw1", "", "") +
                           ZnappsEntry("sales", "MS SQL", "dbhost/salesdb", "sa", "pw2", "Above 2012", "") +
                           ZnappsEntry("local", "postgre", "localdb", "u", "", "", "ado"));
  TPConnect c(file, dir.path());
  // Stops the test when the count is wrong, since the entries are then reached by index.
  ASSERT_EQ(c.Connections.size(), 3u);
  const TConnection& p = *c.Connections[0];
  EXPECT_EQ(p.ConnectionName, "proj");
  EXPECT_EQ(p.DbType, "postgre");
  // A host can be the folder of a socket, with slashes and a blank in it, so the text cannot
  // simply be cut at its first slash: "/tmp/sock dir:5433/projdb" gives the host, the port 5433
  // and the database projdb.
  EXPECT_EQ(p.DbHost, "/tmp/sock dir");
  EXPECT_EQ(p.DbPort, "5433");
  EXPECT_EQ(p.DbName, "projdb");
  EXPECT_EQ(p.DbUser, "projuser");
  EXPECT_EQ(p.ProjectName, "projuser");
  EXPECT_EQ(p.Driver, "dbx");
  EXPECT_EQ(p.DbPwd(), "pw1");
  const TConnection& s = *c.Connections[1];
  EXPECT_EQ(s.DbType, "MS SQL");  // kept as written
  EXPECT_EQ(s.DbHost, "dbhost");
  EXPECT_EQ(s.DbPort, "");
  // With no driver in the entry, MS SQL gets "ado" where the PostgreSQL entry above got "dbx". An
  // explicit "ado", as in the third entry, wins over that default.
  EXPECT_EQ(s.Driver, "ado");
  EXPECT_EQ(s.MsDBverno, "Above 2012");
  const TConnection& l = *c.Connections[2];
  // Without a slash the whole text is the database name, and the host stays empty.
  EXPECT_EQ(l.DbHost, "");
  EXPECT_EQ(l.DbName, "localdb");
  EXPECT_EQ(l.Driver, "ado");
}

// The schema of the project's tables: the schema user, but the database where a schema is one.
TEST(TPConnect, TheProjectNameIsTheDatabaseOnMySqlAndMariaDbOnly) {
  ScratchDir dir;
  const struct {
    const char* db;
    const char* projectName;
  } cases[] = {{"postgre", "projuser"}, {"oracle", "projuser"}, {"ms sql", "projuser"},
               {"mysql", "projdb"},     {"MariaDB", "projdb"},  {"mariadb", "projdb"}};
  std::string entries;
  for (size_t i = 0; i < std::size(cases); ++i)
    entries += ZnappsEntry("c" + std::to_string(i), cases[i].db, "host:1/projdb", "projuser");
  TPConnect c(WriteZnapps(dir, entries), dir.path());
  ASSERT_EQ(c.Connections.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Checks the stored field and the function against the same value, so the two cannot drift
    // apart. "MariaDB" in mixed case must be recognised like "mariadb".
    EXPECT_EQ(c.Connections[i]->ProjectName, cases[i].projectName) << cases[i].db;
    EXPECT_EQ(ProjectNameOf(*c.Connections[i]), cases[i].projectName) << cases[i].db;
  }
}

TEST(TPConnect, LookupTrimsButMatchesCase) {
  ScratchDir dir;
  TPConnect c(WriteZnapps(dir, ZnappsEntry("a", "postgre", "x") + ZnappsEntry("proj", "postgre", "y")), dir.path());
  // Starts at a value that is no valid result, so the checks show that the lookup sets the index
  // both when it finds the name (1) and when it does not (-1).
  int index = 99;
  EXPECT_EQ(c.GetConnectionRecord(" proj ", index), c.Connections[1].get());
  EXPECT_EQ(index, 1);
  EXPECT_EQ(c.GetConnectionRecord("PROJ", index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST(TPConnect, MissingFileGivesEmptyListAndBadFileRaises) {
  ScratchDir dir;
  // A missing file is no error: FileFound tells it apart from a file that lists no connections. A
  // file that exists but is not well formed raises instead.
  TPConnect none(dir.File("znapps.xml"), dir.path());
  EXPECT_FALSE(none.FileFound);
  EXPECT_TRUE(none.Connections.empty());
  WriteStringToFile(dir.File("bad.xml"), "<connections><a>");
  EXPECT_THROW(TPConnect(dir.File("bad.xml"), dir.path()), EDatabaseError);
}

TEST(TPConnect, PasswordFileOfTheSchemaUserWhenPwdIsEmpty) {
  ScratchDir dir;
  // The line end is not part of the password: the connection must give "filepw".
  WriteStringToFile(dir.File("projuser.pwd"), "filepw\n");
  WriteStringToFile(dir.File("other.pwd"), "otherpw");
  TPConnect c(WriteZnapps(dir, ZnappsEntry("a", "postgre", "x", "projuser", "") +
                                   ZnappsEntry("b", "postgre", "x", "other", "given") +
                                   ZnappsEntry("c", "postgre", "x", "../projuser", "")),
              dir.path());
  EXPECT_EQ(c.Connections[0]->DbPwd(), "filepw");
  // A password in the entry wins over the password file of the same user, which holds "otherpw".
  EXPECT_EQ(c.Connections[1]->DbPwd(), "given");
  EXPECT_EQ(c.Connections[2]->DbPwd(), "");  // a user name is no path
}

TEST(TPConnect, StoredPasswordFormIsDecoded) {
  ScratchDir dir;
  const std::string stored = PlainToStoredPassword("Plain-Pw");
  WriteStringToFile(dir.File("fileuser.pwd"), stored + "\n");
  // The third entry has the mark of a stored password but damaged content. Building the manager
  // must still succeed, so that the other connections stay usable.
  TDBManager dbm(WriteZnapps(dir, ZnappsEntry("a", "postgre", "x", "u", stored) +
                                      ZnappsEntry("b", "postgre", "x", "fileuser", "") +
                                      ZnappsEntry("c", "postgre", "x", "u", std::string(kStoredPasswordMark) + "%%%")),
                 dir.path());
  dbm.gf->DoDebug->Qrv_logfname = dir.File("e.txt");
  EXPECT_EQ(dbm.Connect->Connections[0]->DbPwd(), "Plain-Pw");
  EXPECT_EQ(dbm.Connect->Connections[1]->DbPwd(), "Plain-Pw");
  // Neither file holds the plain text, so the decoded password must itself have been registered
  // for masking.
  EXPECT_EQ(dbm.gf->DoDebug->Redact("x Plain-Pw"), "x ***");
  // a damaged stored form fails that connection only, without showing the text
  EXPECT_THROW(dbm.ConnectToDatabase("c"), EDatabaseError);
  EXPECT_NE(dbm.ErrorStr.find("stored password of the connection \"c\""), std::string::npos) << dbm.ErrorStr;
  EXPECT_EQ(dbm.ErrorStr.find("%%%"), std::string::npos);
}

// The stored form opens the database as the plain password does: it is a secret too, whether
// it stands in the connection file or in a password file.
TEST(TPConnect, StoredPasswordFormIsRegisteredAsSecret) {
  // Two different passwords, so that each place is checked by its own value and one cannot hide
  // the failure of the other.
  ScratchDir dir;
  const std::string inFile = PlainToStoredPassword("File-Pw");
  const std::string inEntry = PlainToStoredPassword("Entry-Pw");
  WriteStringToFile(dir.File("fileuser.pwd"), inFile + "\n");
  TDBManager dbm(WriteZnapps(dir, ZnappsEntry("a", "postgre", "x", "u", inEntry) +
                                      ZnappsEntry("b", "postgre", "x", "fileuser", "")),
                 dir.path());
  for (const std::string& stored : {inEntry, inFile}) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(dbm.gf->DoDebug->Redact("read " + stored + " ok"), "read *** ok");
  }
}

TEST(TPConnect, PasswordIsRegisteredAsSecret) {
  ScratchDir dir;
  TDBManager dbm(WriteZnapps(dir, ZnappsEntry("a", "postgre", "x", "u", "Pw-123")), dir.path());
  EXPECT_EQ(dbm.gf->DoDebug->Redact("connect with Pw-123"), "connect with ***");
  // Masking applies to text that passes through Redact; the parameters for the connection carry
  // the real password, or no login would work.
  const TConnectParams p = dbm.Connect->Connections[0]->Params();
  EXPECT_EQ(p.password, "Pw-123");
  EXPECT_EQ(p.user, "u");
}

}  // namespace
}  // namespace qrv
