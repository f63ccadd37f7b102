// A project database and a working folder for the program's tests: the platform tables and
// procedures of sql/postgres, the application properties, one form ("sord") with its
// definition and tables, znapps.xml / znprops.xml, and helpers to add jobs and run the
// program (in this process or as the real binary).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session/uCompress.h"
#include "support/ProgramCopy.h"
#include "support/TestServers.h"

namespace qrv::test {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}


// The form "sord": a header frame (table sorder) and an item grid (table sorderdt).
inline const char* kSordDefinition = R"(<root primaryfield="ordno">
  <sord cat="tstruct"><a1>sord</a1><a2>Sales Order</a2></sord>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>sorder</a5><a6>False</a6></dc1>
  <ordno cat="field"><a1>ordno</a1><a2>Order</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>False</a9><a12>True</a12><a15>True</a15></ordno>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>40</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <orddate cat="field"><a1>orddate</a1><a2>Date</a2><a3>Date/Time</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></orddate>
  <dc2 cat="dc"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>sorderdt</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></item>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
  <notes cat="field"><a1>notes</a1><a2>Notes</a2><a3>Text</a3><a4>2000</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></notes>
</root>)";

// A file of the form "sord": two orders, the first of two items.
inline const char* kTwoOrders =
    "ordno,custname,item,qty\n"
    "A1,Acme,bolt,2\n"
    "A1,Acme,nut,3\n"
    "B7,Beta,gear,1\n";

// The posted orders as "ordno:custname,..." and their items as "ordno:row:item:qty,...".
inline std::string Headers(const PgTestDatabase& db) {
  return db.Scalar("select coalesce(string_agg(ordno || ':' || custname, ',' order by ordno), '') from sorder");
}
inline std::string Items(const PgTestDatabase& db) {
  return db.Scalar("select coalesce(string_agg(h.ordno || ':' || d.sorderdtrow || ':' || d.item || ':' || d.qty, ',' "
                   "order by h.ordno, d.sorderdtrow), '') from sorderdt d join sorder h on h.sorderid = d.sorderid");
}

// The local properties of a run that starts its workers at once.
inline const char* kNoStartDelay = "<root><threadstartdelay>0</threadstartdelay></root>";

inline std::string SqlFile(const std::string& name) { return ReadText(std::string(QRV_SQL_DIR) + "/" + name); }

// One import definition row; columns not given keep these defaults.
struct ImportDef {
  std::string transid = "sord", actname = "ordimp", mapinfile = "t", primaryfield = "ordno",
              groupfield = "ordno", fieldseperator = ",", mapfields = "", procname = "",
              bindtotstruct = "t";
  int headerrows = 1, stdcolumnwidth = 0, impprocessmode = 0;
};

struct ImportJob {
  std::string jobid, username = "admin", transid = "sord", actname = "ordimp", filename;
  int threadcount = 1, ordseq = 0;
};

class ImportEnv {
 public:
  explicit ImportEnv(const PgTestDatabase& db, const std::string& localProps = kNoStartDelay)
      : db_(db) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvimp.XXXXXX").string();
    dir_ = std::string(mkdtemp(tmpl.data())) + "/";
    db.Exec(SqlFile("platform_tables.sql"));
    db.Exec(SqlFile("procedures.sql"));
    db.Exec("insert into znprops (name, props, blobno) values ('app', "
            "'<root><app><appvars><company value=\"Acme\"/></appvars></app></root>', 1)");
    db.Exec("insert into tstructs (name, caption, props, blobno) values ('sord', 'Sales Order', "
            "decode('" + Hex(TCompress::CompressString(kSordDefinition)) + "', 'hex'), 1)");
    // The primary table lacks the standard column createdby, so a job's post fails and its staging
    // table stays for inspection; tests that post call CreatePostableTables() first.
    db.Exec("create table sorder (sorderid numeric(16), ordno varchar(20), custname varchar(40), "
            "orddate date, createdon timestamp, username varchar(30), siteno integer)");
    db.Exec("create table sorderdt (sorderdtid numeric(16), sorderid numeric(16), sorderdtrow integer, "
            "item varchar(30), qty numeric(10,2), notes text)");
    WriteText(dir_ + "znapps.xml",
              "<connections><proj><db>postgre</db><dbcon>" + db.server().host + ":" + db.server().port +
                  "/" + db.name() + "</dbcon><dbuser>" + db.server().user +
                  "</dbuser><pwd>unused</pwd></proj></connections>");
    WriteText(dir_ + "znprops.xml", localProps);
    std::filesystem::create_directories(InFolder());
  }
  ~ImportEnv() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ImportEnv(const ImportEnv&) = delete;
  ImportEnv& operator=(const ImportEnv&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string InFolder() const { return dir_ + "in/"; }
  const PgTestDatabase& Db() const { return db_; }

  void AddDef(const ImportDef& d) const {
    db_.Exec("insert into znimportdef values ('" + d.transid + "', '" + d.actname + "', 'f', '" + d.mapinfile +
             "', " + std::to_string(d.headerrows) + ", '" + d.primaryfield + "', '" + d.groupfield + "', '" +
             d.fieldseperator + "', '" + d.mapfields + "', '" + d.procname + "', '" + d.bindtotstruct + "', " +
             std::to_string(d.stdcolumnwidth) + ", 'f', 't', " + std::to_string(d.impprocessmode) + ")");
  }
  // Writes the file into the input folder and adds the pending job.
  void AddJob(const ImportJob& j, const std::string& content) const {
    WriteText(InFolder() + j.filename, content);
    db_.Exec("insert into znimportjobs (jobid, status, username, ttransid, actname, threadcount, dbdirpath, "
             "filepath, filename, ordseq) values ('" + j.jobid + "', null, '" + j.username + "', '" +
             j.transid + "', '" + j.actname + "', " + std::to_string(j.threadcount) + ", '" + dir_ +
             "scripts', '" + InFolder() + "', '" + j.filename + "', " + std::to_string(j.ordseq) + ")");
  }
  // The form's tables with the standard columns a post writes.
  void CreatePostableTables() const {
    db_.Exec("drop table sorder");
    db_.Exec("create table sorder (sorderid numeric(16), ordno varchar(20), custname varchar(40), "
             "orddate date, createdby varchar(30), createdon timestamp, modifiedby varchar(30), "
             "modifiedon timestamp, username varchar(30), sourceid numeric(16), siteno integer, "
             "cancel varchar(1), mapname varchar(30))");
  }
  std::string JobStatus(const std::string& jobid) const {
    return db_.Scalar("select coalesce(status, '<null>') from znimportjobs where jobid = '" + jobid + "'");
  }
  std::string ErrorLog() const { return ReadText(dir_ + "RapidImportLog/RapidImportErrorlog.txt"); }

  // Runs the real program in the working folder; returns its exit code.
  int RunBinary(const std::vector<std::string>& args) const {
    return WaitForExit(StartProgram(ProgramIn(QRV_IMPORT_BIN, dir_ + "bin"), args, dir_));
  }

 private:
  const PgTestDatabase& db_;
  std::string dir_;
};

}  // namespace qrv::test
