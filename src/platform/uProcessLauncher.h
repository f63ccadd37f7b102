#pragma once
// Starting programs and batch files. Nothing here runs a shell: a program is started from an
// argument vector, and a batch file is read and each of its lines mapped to an argument
// vector or a file copy. A line of any other form is refused before anything of the batch
// file runs. The process's own current folder is never changed: callers pass the folder.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// A program that cannot be started, a batch file that cannot be read or holds a line of an
// unknown form, a print file that cannot be spooled.
class EProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where printing goes. Local prints (`type f >prn`) are copied into Folder, or handed to
// `lp -d <Queue> -o raw <f>` when Queue is set; a print to the share \\host\share goes to the
// subfolder Folder/<share>/. A copy never replaces a spooled file: "f.txt" becomes "f~1.txt".
struct TPrintSpool {
  std::string Folder;
  std::string Queue;
};

// The print spool of the program's own launchers, decided here once: the subfolder
// "PrintSpool" of the run's start folder (made when a print first needs it), no queue.
TPrintSpool StartFolderPrintSpool(const std::string& startPath);

// One mapped batch file line.
struct TBatchStep {
  enum class TKind { ChangeDir, Run, Print };
  TKind Kind = TKind::Run;
  std::vector<std::string> Argv;  // Run: the program and its arguments
  std::string Path;               // ChangeDir: the folder ("" stays); Print: the file
  std::string Host, Share;        // Print to a network share; empty for the local printer
};

// The lines known (blank lines are skipped; a name may be in double quotes or bare):
//   zip "<base>"   "<file>"          zip "<F>"   "<F>\*.*"  (every file of folder F)
//   cd [/d] <folder>                 type <file> >prn   (or >lpt1 .. >lpt9)
//   print /d:\\<host>\<share> <file>
// %1..%9 stand for params. A line holding ; | & < ^ a back-tick, "$(", another "%" or ">",
// or a host or share name other than letters, digits, "-", "_", "." and "$", is refused:
// EProcessError "The batch file line \"<line>\" is not a command this system runs".
std::vector<TBatchStep> ParseBatchText(std::string_view text,
                                       const std::vector<std::string>& params);

class IProcessLauncher {
 public:
  virtual ~IProcessLauncher() = default;

  // Starts argv[0] (looked up on PATH unless it holds a "/") in workDir ("" = the current
  // folder) with no terminal: input and output are /dev/null, errors go to our stderr.
  // With wait, returns its exit status (128 + signal when killed); without, 0 once started
  // (the process is reaped in the background). Raises EProcessError when it cannot start.
  virtual int Start(const std::vector<std::string>& argv, const std::string& workDir,
                    bool wait) = 0;

  // Runs the batch file at path (relative to workDir unless absolute): its text is read in
  // Windows-1252, parsed by ParseBatchText and its steps run in order from workDir; with
  // wait, the programs it starts are waited for.
  virtual void RunBatchFile(const std::string& path, const std::vector<std::string>& params,
                            const std::string& workDir, bool wait) = 0;

  // The shell's "open", without waiting: a ".bat" file runs as RunBatchFile, any other file
  // is handed to xdg-open.
  void OpenFile(const std::string& path, const std::vector<std::string>& params,
                const std::string& workDir);
};

// The launcher of this program: posix_spawn, and the print spool above.
class TSpawnLauncher : public IProcessLauncher {
 public:
  explicit TSpawnLauncher(TPrintSpool spool = {}) : spool_(std::move(spool)) {}
  int Start(const std::vector<std::string>& argv, const std::string& workDir,
            bool wait) override;
  void RunBatchFile(const std::string& path, const std::vector<std::string>& params,
                    const std::string& workDir, bool wait) override;

 private:
  void Print(const TBatchStep& step, const std::string& dir, bool wait);
  TPrintSpool spool_;
};

// For tests: records every call, runs nothing. Start returns ExitCode.
class TRecordingLauncher : public IProcessLauncher {
 public:
  struct TCall {
    std::vector<std::string> Argv;  // Start; empty for a batch file
    std::string BatchPath;          // RunBatchFile
    std::string BatchText;          // the batch file's bytes at the time of the call
    std::vector<std::string> Params;
    std::string WorkDir;
    bool Wait = false;
  };
  int Start(const std::vector<std::string>& argv, const std::string& workDir,
            bool wait) override;
  void RunBatchFile(const std::string& path, const std::vector<std::string>& params,
                    const std::string& workDir, bool wait) override;

  std::vector<TCall> Calls;
  int ExitCode = 0;
};

}  // namespace qrv
