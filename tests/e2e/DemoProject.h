/*
 * Sets up a demo import project on disk and in a database, then drives the real program against it
 * as child processes. A test constructs the project over an open test database, queues jobs,
 * starts the program and waits for it, then reads the outcome back through SQL queries and the
 * files left in the input folder. The working folder path is the shared state: the configuration,
 * the job rows and the child's current directory are all built from it. The text helpers at the
 * top turn arbitrary strings and bytes into SQL literals for those steps.
 */
#pragma once
// The demo project (demo/) in a fresh database with a working folder of its own, and the real
// program run over it, one process per run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session/uCompress.h"
#include "support/ProgramCopy.h"
#include "support/TestServers.h"

namespace qrv::test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a test can print a log that was never
// written.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An output stream creates no folders, hence the parents come first. The temporary stream closes
// at the end of its statement, so the content is written out before a program is started on it.
inline void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Doubles each single quote: O'Neil becomes 'O''Neil'.
inline std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

inline std::string HexLiteral(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "'";
  // The bytes must be unsigned: 0xC3 is 195, giving digits 12 and 3, so "c3". A negative char
  // would index before the table.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + "'";
}

inline void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains the
  // searched text is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

inline constexpr const char* kNoWorker = "No import worker is available";

// The demo project in a fresh database, its pending job removed, and a working folder with
// znapps.xml (connection "demo") and znprops.xml.
class DemoProject {
 public:
  explicit DemoProject(const PgTestDatabase& db) : db_(db) {
    // mkdtemp overwrites the six X's in place, so it needs a writable string, and each project
    // gets a folder of its own.
    std::string tmpl = (fs::temp_directory_path() / "qrve2e.XXXXXX").string();
    dir_ = std::string(mkdtemp(tmpl.data())) + "/";
    db.Exec(ReadText(std::string(QRV_SQL_DIR) + "/platform_tables.sql"));
    db.Exec(ReadText(std::string(QRV_SQL_DIR) + "/procedures.sql"));
    std::string project = ReadText(std::string(QRV_DEMO_DIR) + "/project.sql");
    // The :'name' placeholders are psql syntax that the server does not understand, so they are
    // filled in as literals before the script is sent.
    ReplaceAll(project, ":'dord_hex'", HexLiteral(Form("form_dord.xml")));
    ReplaceAll(project, ":'dtask_hex'", HexLiteral(Form("form_dtask.xml")));
    ReplaceAll(project, ":'scriptfolder'", Literal(dir_ + "scripts/"));
    ReplaceAll(project, ":'jobfolder'", Literal(InFolder()));
    db.Exec(project);
    db.Exec("delete from znimportjobs");
    WriteText(dir_ + "znapps.xml", "<connections><demo><db>postgre</db><dbcon>" + db.server().host + ":" +
                                       db.server().port + "/" + db.name() + "</dbcon><dbuser>" +
                                       db.server().user + "</dbuser><pwd>unused</pwd></demo></connections>");
    WriteText(dir_ + "znprops.xml", "<root><threadstartdelay>0</threadstartdelay></root>");
    fs::create_directories(InFolder());
  }
  ~DemoProject() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test process.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  DemoProject(const DemoProject&) = delete;
  DemoProject& operator=(const DemoProject&) = delete;

  // Ends in a slash because callers append file names directly.
  std::string InFolder() const { return dir_ + "in/"; }

  // Tests override single defaults with designated initializers, which must follow the declaration
  // order here.
  struct Job {
    std::string jobid = "J1", username = "admin", actname = "ordersimport", filename = "orders.csv";
    int threads = 2, ordseq = 0;
  };
  void AddJob(const Job& j, const std::string& content) const {
    // The file is written before its row exists, so a program already running never sees a job
    // whose file is still to come.
    WriteText(InFolder() + j.filename, content);
    db_.Exec("insert into znimportjobs (jobid, status, username, ttransid, actname, threadcount, dbdirpath, "
             "filepath, filename, ordseq) values (" + Literal(j.jobid) + ", null, " + Literal(j.username) +
             ", 'dord', " + Literal(j.actname) + ", " + std::to_string(j.threads) + ", " +
             Literal(dir_ + "scripts/") + ", " + Literal(InFolder()) + ", " + Literal(j.filename) + ", " +
             std::to_string(j.ordseq) + ")");
  }

  // Runs the program in the working folder; returns its exit code.
  int Run(std::vector<std::string> args = {"demo", "admin"}) const { return Wait(Start(std::move(args))); }
  // Starts the program in `folder` (the working folder when empty) and returns its process id.
  pid_t Start(std::vector<std::string> args = {"demo", "admin"}, const std::string& folder = "") const {
    const std::string cwd = folder.empty() ? dir_ : folder;
    std::string program = ProgramIn(QRV_IMPORT_BIN, dir_ + "bin");
    const pid_t pid = fork();
    if (pid == 0) {
      // The child leaves through _exit, which skips the exit handlers and buffered output copied
      // from the test process. A failed chdir and a failed exec both show up as exit code 127.
      if (chdir(cwd.c_str()) != 0) _exit(127);
      // The pointers refer to strings that stay alive until execv, and the list must end in a null
      // pointer: program, "demo", "admin", null.
      std::vector<char*> argv{program.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }
  // The exit code, or -1 for a process ended by a signal.
  static int Wait(pid_t pid) {
    int status = 0;
    // This also reaps the process, so wait once for each started pid.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Dir() const { return dir_; }
  const PgTestDatabase& Db() const { return db_; }

  std::string Q(const std::string& sql) const { return db_.Scalar(sql); }
  std::string Status(const std::string& jobid = "J1") const {
    return Q("select coalesce(status, '<null>') from znimportjobs where jobid = " + Literal(jobid));
  }
  std::string Upload(const std::string& jobid = "J1") const {
    // Joins both columns so that one prefix check covers them, as in "Success|Total Records:2,
    // ...". In SQL a null in either column makes the whole result null.
    return Q("select status || '|' || remarks from ZnDataUploadJobs where jobid = " + Literal(jobid));
  }
  bool NoWorker(const std::string& jobid = "J1") const {
    return Upload(jobid).find(kNoWorker) != std::string::npos;
  }
  // ordno:custname:row:item:qty:amount of every posted line.
  std::string Lines() const {
    // The fixed ordering makes the text comparable whatever order the threads posted in, and
    // coalesce turns the null of an empty aggregate into an empty string.
    return Q("select coalesce(string_agg(h.ordno || ':' || h.custname || ':' || d.dorderdtrow || ':' || d.item || ':' "
             "|| d.qty || ':' || d.amount, ',' order by h.ordno, d.dorderdtrow), '') "
             "from dorder h join dorderdt d on d.dorderid = h.dorderid");
  }
  std::string Tasks() const {
    return Q("select coalesce(string_agg(item || ':' || amount || ':' || mapname, ',' order by item), '') from dtask");
  }
  std::string Failed(const std::string& jobid = "J1") const {
    return Q("select coalesce(string_agg(primaryfield || '=' || status, ' | ' order by primaryfield), '') "
             "from ZnFailedRecords where jobid = " + Literal(jobid));
  }
  std::string ErrorLog() const { return ReadText(dir_ + "RapidImportLog/RapidImportErrorlog.txt"); }
  bool Exists(const std::string& relative) const { return fs::exists(InFolder() + relative); }

 private:
  static std::string Form(const std::string& name) {
    // The compressed form is binary, which is why the constructor passes it on as hex.
    return TCompress::CompressString(ReadText(std::string(QRV_DEMO_DIR) + "/" + name));
  }
  // Held by reference: the database must be declared before the project and outlive it.
  const PgTestDatabase& db_;
  std::string dir_;
};

// A folder of its own outside the working folder, removed at the end.
class OutsideFolder {
 public:
  OutsideFolder() {
    std::string tmpl = (fs::temp_directory_path() / "qrvout.XXXXXX").string();
    dir_ = std::string(mkdtemp(tmpl.data())) + "/";
  }
  ~OutsideFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& Path() const { return dir_; }

 private:
  std::string dir_;
};

// A job row of the demo's orders import naming `folder` and `file` as written.
inline void AddJobAt(const DemoProject& p, const std::string& jobid, const std::string& folder,
                     const std::string& file, int ordseq = 0) {
  // Unlike AddJob this writes no file; the caller puts one in place if the job needs it.
  p.Db().Exec(
      "insert into znimportjobs (jobid, status, username, ttransid, actname, threadcount, dbdirpath, "
      "filepath, filename, ordseq) values (" +
      Literal(jobid) + ", null, 'admin', 'dord', 'ordersimport', 1, " + Literal(p.Dir() + "scripts/") + ", " +
      Literal(folder) + ", " + Literal(file) + ", " + std::to_string(ordseq) + ")");
}

}  // namespace qrv::test
