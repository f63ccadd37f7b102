// Shared set-up of the session tests: forms stored (compressed) in tstructs of a real
// PostgreSQL database, a manager and provider on it, and sessions built in the creators' order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/DbTestUtil.h"
#include "database/uDBManager.h"
#include "definitions/StructTestSupport.h"
#include "provider/uZnProvider.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"
#include "store/StoreTestSupport.h"
#include "support/TestServers.h"
#include "transaction/uDbCall.h"

namespace qrv::test {

// A plain form: one header frame with a field per mode of entry, a grid frame, event bindings.
inline const char* const kPlainForm = R"(<root>
  <ordr cat="tstruct"><a1>ordr</a1><a2>Order</a2></ordr>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ordh</a5><a6>False</a6></dc1>
  <docno cat="field"><a1>docno</a1><a2>Doc No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>AutoGenerate</a6><a9>True</a9><a12>True</a12><a15>True</a15></docno>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></amount>
  <total cat="field"><a1>total</a1><a2>Total</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>Calculate</a6><a13>amount*2</a13><a9>True</a9><a12>True</a12><a15>True</a15></total>
  <label cat="field"><a1>label</a1><a2>Label</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>calculate</a6><a13>'x'</a13><a9>True</a9><a12>False</a12><a15>True</a15></label>
  <city cat="field"><a1>city</a1><a2>City</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>Select</a6><a7><a25><l>Pune</l><l>Goa</l></a25></a7><a9>True</a9><a12>True</a12><a15>True</a15></city>
  <party cat="field"><a1>party</a1><a2>Party</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>select</a6><a7><a22><l>select pname from party</l></a22></a7><a9>True</a9><a12>True</a12><a15>True</a15></party>
  <rate cat="field"><a1>rate</a1><a2>Rate</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>fill</a6><a7><a27>party</a27><a28>rate</a28><a29>party</a29></a7><a9>True</a9><a12>True</a12><a15>True</a15></rate>
  <memo cat="field"><a1>memo</a1><a2>Memo</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>display</a6><a9>True</a9><a12>True</a12><a15>True</a15></memo>
  <remark cat="field"><a1>remark</a1><a2>Remark</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a14>custname &lt;&gt; ''</a14><a9>True</a9><a12>True</a12><a15>True</a15></remark>
  <orddate cat="field"><a1>orddate</a1><a2>Date</a2><a3>Date/Time</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></orddate>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>ordl</a5><a6>True</a6></dc2>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
  <actions>
    <onload apply="After DBLoad"/>
    <plain/>
    <onsave apply="After save transaction" applyon="dc2"/>
  </actions>
</root>)";

// A source form with two generation maps into one target form, which has a posting map.
inline const char* const kSourceForm = R"(<root>
  <sord cat="tstruct"><a1>sord</a1><a2>Sales</a2></sord>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>sordh</a5><a6>False</a6></dc1>
  <sno cat="field"><a1>sno</a1><a2>No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sno>
  <samt cat="field"><a1>samt</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></samt>
  <g1 cat="genmap"><a1>g1</a1><a3>trgt</a3><a4>dc1</a4><a6>True</a6></g1>
  <g2 cat="genmap"><a1>g2</a1><a3>trgt</a3><a4>dc1</a4><a6>True</a6></g2>
  <g3 cat="genmap"><a1>g3</a1><a3>trgt</a3><a4>dc1</a4><a6>False</a6></g3>
</root>)";

// The posting map names the table custm with its columns code and balance, and the fields tcust
// and tamt of this form. CreateSessionTables creates that table, so a rename in one place needs
// the same rename in the other.
inline const char* const kTargetForm = R"(<root>
  <trgt cat="tstruct"><a1>trgt</a1><a2>Target</a2></trgt>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>trgth</a5><a6>False</a6></dc1>
  <tcust cat="field"><a1>tcust</a1><a2>Customer</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></tcust>
  <tamt cat="field"><a1>tamt</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></tamt>
  <md1 cat="mdmap"><a1>md1</a1><a16>False</a16><a3></a3><a4>balance</a4><a5>tamt</a5><a6>code</a6><a7>tcust</a7><a8>custm</a8><a9>Add</a9><a14>0</a14></md1>
</root>)";

// The bytes are read as unsigned, because a plain char from 0x80 up can be negative and would
// index before the start of digits. Every byte gives exactly two digits, keeping a leading zero:
// 0x0A becomes "0a" and 0xAF becomes "af".
inline std::string HexBytes(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The compressed form is binary, so it travels as hex text that PostgreSQL decodes; quotes inside
// the form therefore cannot break the statement. The name goes in as it is and must hold no quote.
// The tstructs table has no key, so storing a name twice leaves two rows rather than replacing the
// first.
inline void StoreForm(const PgTestDatabase& db, const std::string& name, const std::string& xml) {
  db.Exec("insert into tstructs values ('" + name + "', '" + name + "', decode('" +
          HexBytes(TCompress::CompressString(xml)) + "', 'hex'), 1)");
}

// The platform tables and the forms' tables on a fresh database.
inline void CreateSessionTables(const PgTestDatabase& db) {
  CreateSequenceTables(db);
  // This table must exist before the StoreForm calls at the end, which insert into it.
  db.Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3))");
  db.Exec("create table transdefmaster (transid varchar(10), transdesc varchar(50))");
  // The columns follow the header fields of kPlainForm, except label, the one field there whose
  // a12 is False, which has no column. A field added to the form with a12 True would need its
  // column here too.
  db.Exec("create table ordh (ordhid numeric(16), docno varchar(20), custname varchar(30), amount numeric(10), "
          "total numeric(10), city varchar(20), party varchar(20), rate numeric(10,2), memo varchar(20), "
          "remark varchar(20), orddate timestamp)");
  db.Exec("create table ordl (ordlid numeric(16), ordhid numeric(16), ordlrow integer, qty numeric(10))");
  db.Exec("create table sordh (sordhid numeric(16), sno varchar(20), samt numeric(10))");
  db.Exec("create table trgth (trgthid numeric(16), tcust varchar(20), tamt numeric(10))");
  db.Exec("create table custm (code varchar(20), balance numeric(12,2))");
  StoreForm(db, "ordr", kPlainForm);
  StoreForm(db, "sord", kSourceForm);
  StoreForm(db, "trgt", kTargetForm);
}

// A manager and provider on the test database, as a worker has them.
struct SessionContext {
  explicit SessionContext(const PgTestDatabase& db) {
    const auto& s = db.server();
    // The connection is called pg here, and the same name is used for connectionname, for
    // ConnectToDatabase and by the tests that start or roll back a transaction. They must all
    // agree.
    file = WriteZnapps(dir, ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    // These settings belong to the manager's shared functions object and are made before
    // ConnectToDatabase, so the log and trace paths already point into the scratch directory while
    // it connects.
    TGeneralFunctions& g = *dbm->gf;
    g.DoDebug->Qrv_logfname = dir.File("errors.txt");
    g.DoDebug->filename = dir.File("trace.txt");
    g.IsService = true;
    // The slash at the end matters: the attachment test builds its file names by adding them
    // straight to StartPath.
    g.StartPath = dir.path() + "/";
    g.connectionname = "pg";
    g.username = "alice";
    dbm->ConnectToDatabase("pg");
    // The provider is given a bare pointer to the manager, so it is made after it and, being
    // declared after it, destroyed before it.
    provider = std::make_unique<TZnProvider>(dbm.get());
  }
  // The creators' order: create, manager and provider, then the form.
  std::unique_ptr<TDbCall> Session(const std::string& transid) {
    // No form document is set on the session, so the transid has to be that of a form stored with
    // StoreForm. The session borrows the manager and provider and must be gone before this context
    // is.
    auto call = std::make_unique<TDbCall>();
    call->Dbm = dbm.get();
    call->znprovider = provider.get();
    call->SetTransid(transid);
    return call;
  }
  TGeneralFunctions& gf() { return *dbm->gf; }

  // Members are destroyed in reverse order, so the directory, declared first, outlives the manager
  // whose log files lie in it.
  ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> provider;
};

struct SessionTest : ::testing::Test {
  void SetUp() override {
    auto found = FindPgServer();
    // Without a server the test is skipped, unless servers are required, when it fails instead, so
    // a run that must cover PostgreSQL cannot pass by skipping. Both macros return from this
    // function alone and leave db and ctx null, so a SetUp or TearDown built on this one must
    // check ctx before using it.
    if (!found) {
      if (ServersRequired()) FAIL() << "PostgreSQL test server not set";
      GTEST_SKIP() << "no PostgreSQL test server (run scripts/test.sh)";
    }
    // The tables and stored forms are in place before the context connects. ctx is declared after
    // db, so the manager and its connection go away before the database object does.
    db = std::make_unique<PgTestDatabase>(*found);
    CreateSessionTables(*db);
    ctx = std::make_unique<SessionContext>(*db);
  }
  std::unique_ptr<PgTestDatabase> db;
  std::unique_ptr<SessionContext> ctx;
};

}  // namespace qrv::test
