/*
 * Turns the text of a batch file into typed steps and carries them out as started programs or
 * copies into a print spool. ParseBatchText maps the whole text first, so a refused line stops the
 * batch before its first step. RunBatchFile then walks the steps with a folder string of its own,
 * which the cd steps change and the other steps start from. Printing either starts lp or claims a
 * fresh name in the spool folder, and the recording launcher notes its calls instead of acting on
 * them.
 */
#include "platform/uProcessLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <sstream>
#include <thread>

#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"

extern char** environ;

namespace qrv {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void Refuse(std::string_view line) {
  throw EProcessError(
      fmt::format("The batch file line \"{}\" is not a command this system runs", line));
}

// The NUL is searched for apart, because the C string given to find_first_of would end at it. A
// lone "$" passes, as share names may hold one. ">" and "%" are missing here since a line may use
// them; ParseLine refuses them in the parameters.
bool HasForbidden(std::string_view text) {
  return text.find_first_of(";|&<^`\r\n") != std::string_view::npos ||
         text.find('\0') != std::string_view::npos || text.find("$(") != std::string_view::npos;
}

struct TToken {
  std::string Text;
  bool Redirect = false;  // ">target"
};

// Blank-separated words; "..." is one word without its quotes; ">" starts a redirection
// whose target is the next word.
std::vector<TToken> Tokenise(std::string_view line) {
  std::vector<TToken> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    TToken token;
    // A ">" counts as a redirection just at the start of a word: "f >prn" and "f > prn" give the
    // same two tokens, while "f>prn" is refused below.
    if (line[i] == '>') {
      token.Redirect = true;
      ++i;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    }
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] == '>') Refuse(line);
      // Quotes may open in the middle of a word: a"b c"d becomes the one word "ab cd". A pair of
      // quotes with nothing between them still yields a token, with empty text, so ParseLine has
      // to test for empty words.
      if (line[i] == '"') {
        std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) Refuse(line);
        std::string_view inner = line.substr(i + 1, close - i - 1);
        if (inner.find('>') != std::string_view::npos) Refuse(line);
        token.Text += inner;
        i = close + 1;
      } else {
        token.Text += line[i++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// %1..%9 replaced; any other "%" refuses the line.
std::string Substitute(const std::string& word, const std::vector<std::string>& params,
                       std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    // "%10" is parameter 1 followed by a "0", since one digit is taken. A parameter that was not
    // passed puts in nothing, and text put in is not scanned again.
    if (i + 1 >= word.size() || word[i + 1] < '1' || word[i + 1] > '9') Refuse(line);
    const std::size_t n = static_cast<std::size_t>(word[++i] - '1');
    if (n < params.size()) out += params[n];
  }
  return out;
}

// The share name becomes a subfolder of the spool, so it has to be one plain path component: no
// slash or backslash, and neither "." nor "..".
bool IsShareName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || c == '$';
  });
}

bool IsPrinterDevice(std::string_view target) {
  if (IEquals(target, "prn")) return true;
  return target.size() == 4 && IStartsWith(target, "lpt") && target[3] >= '1' && target[3] <= '9';
}

// Needs a line with at least one word, because tokens[0] is read without a test; ParseBatchText
// passes over the blank ones. A form that matches no branch falls through to the refusal at the
// end.
TBatchStep ParseLine(std::string_view line, const std::vector<std::string>& params) {
  if (HasForbidden(line)) Refuse(line);
  // Every parameter is checked, even one this line does not use.
  for (const auto& p : params)
    if (HasForbidden(p) || p.find_first_of("\"%>") != std::string::npos) Refuse(line);
  std::vector<TToken> tokens = Tokenise(line);
  // Parameters go in after the line is split, so a value with blanks stays one word: with "my
  // file.txt" as the first parameter, zip a %1 still has three tokens.
  for (auto& t : tokens) t.Text = Substitute(t.Text, params, line);
  const std::string verb = LowerCase(tokens[0].Text);
  const bool anyRedirect =
      std::any_of(tokens.begin(), tokens.end(), [](const TToken& t) { return t.Redirect; });
  TBatchStep step;
  if (verb == "zip" && tokens.size() >= 3 && !anyRedirect) {
    for (const auto& t : tokens) {
      // A leading "-" would be read as an option, and zip has options that run commands.
      if (t.Text.empty() || t.Text[0] == '-') Refuse(line);
      step.Argv.push_back(t.Text);
    }
    // The verb was compared in lower case, but program names on PATH are case-sensitive, so "ZIP"
    // has to be started as "zip".
    step.Argv[0] = "zip";
    return step;
  }
  if (verb == "cd" && !anyRedirect) {
    std::size_t first = 1;
    if (tokens.size() > 1 && IEquals(tokens[1].Text, "/d")) first = 2;
    step.Kind = TBatchStep::TKind::ChangeDir;
    // An unquoted folder name with blanks arrives as several tokens and is joined again with
    // single blanks: cd /d My Files gives "My Files". A bare cd leaves Path empty, which
    // RunBatchFile takes as no change.
    for (std::size_t i = first; i < tokens.size(); ++i)
      step.Path += (i > first ? " " : "") + tokens[i].Text;
    return step;
  }
  if (verb == "type" && tokens.size() == 3 && !tokens[1].Redirect && tokens[2].Redirect &&
      !tokens[1].Text.empty() && IsPrinterDevice(tokens[2].Text)) {
    // Host and Share stay empty, and the empty Share is what tells Print that this goes to the
    // local printer.
    step.Kind = TBatchStep::TKind::Print;
    step.Path = tokens[1].Text;
    return step;
  }
  if (verb == "print" && tokens.size() == 3 && !anyRedirect && !tokens[2].Text.empty() &&
      IStartsWith(tokens[1].Text, "/d:\\\\")) {
    // The prefix tested above is five characters long, so the rest starts at the host:
    // /d:\\pc1\laser gives host "pc1" and share "laser". A further backslash would land in the
    // share name and be refused by IsShareName.
    std::string_view target = std::string_view(tokens[1].Text).substr(5);
    std::size_t slash = target.find('\\');
    if (slash == std::string_view::npos) Refuse(line);
    step.Host = target.substr(0, slash);
    step.Share = target.substr(slash + 1);
    if (!IsShareName(step.Host) || !IsShareName(step.Share)) Refuse(line);
    step.Kind = TBatchStep::TKind::Print;
    step.Path = tokens[2].Text;
    return step;
  }
  Refuse(line);
}

// With no folder given, the path stays relative to the process's current folder.
std::string Resolve(const std::string& dir, const std::string& path) {
  return dir.empty() ? path : JoinPath(dir, path);
}

// "F\*.*" or "F/*.*": the files of folder F (relative to dir), sorted; other words as they are.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& argv,
                                         const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& arg : argv) {
    if (arg.size() > 4 && (arg.ends_with("\\*.*") || arg.ends_with("/*.*"))) {
      // Cuts off the separator and "*.*". The names found keep the folder as it was written, not
      // the resolved one, because the program is started in dir: F\*.* with b.txt and a.txt
      // becomes F/a.txt F/b.txt. A folder with no files makes the word vanish from the arguments.
      const std::string folder = arg.substr(0, arg.size() - 4);
      std::vector<std::string> files;
      const std::string at = Resolve(dir, folder);
      std::vector<TFolderEntry> entries;
      try {
        entries = ListFolder(at);
      } catch (const EPathError&) {
        // A folder that cannot be read lists no file.
      }
      // A link counts as the regular file it names, as the zip program takes it.
      for (const TFolderEntry& e : entries)
        if (e.probe.IsRegular() || (e.probe.kind == TPathKind::kLink && ProbePath(at + "/" + e.name, true).IsRegular()))
          files.push_back(folder + "/" + e.name);
      std::sort(files.begin(), files.end());
      out.insert(out.end(), files.begin(), files.end());
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

std::string ReadBytes(const std::string& path) {
  try {
    return ReadOwnFile(path, kOwnFileReadLimit, true);
  } catch (const EDataFileError& e) {
    throw EProcessError(fmt::format("Cannot open the batch file \"{}\": {}", path,
                                    e.Code() != 0 ? std::strerror(e.Code()) : e.what()));
  }
}

// Copies file into folder under its own name, or name~1, name~2 ... when that is taken.
void CopyIntoSpool(const std::string& file, const std::string& spoolRoot, const std::string& folder) {
  if (!ForceDirectories(ExtractFilePath(ExcludeTrailingPathDelimiter(spoolRoot))))
    throw EProcessError(fmt::format("Cannot create the print spool folder \"{}\"", folder));
  try {
    // The spool and its share folders are the program's own: 0700, never a link.
    const std::string root = ExcludeTrailingPathDelimiter(spoolRoot);
    // The folder is passed on relative to the parent of the root: for root /a/PrintSpool and
    // folder /a/PrintSpool/laser that is PrintSpool/laser. The trailing delimiter has to go first,
    // or parent_path would give the root itself.
    EnsureOwnFolder(ExtractFilePath(root), fs::path(folder).lexically_relative(fs::path(root).parent_path()).string());
  } catch (const EPathError& e) {
    throw EProcessError(fmt::format("Cannot create the print spool folder \"{}\": {}", folder, e.what()));
  }
  // The source is opened before a target is created, so a file that cannot be read leaves no empty
  // entry in the spool.
  TFd in;
  try {
    in = OpenOwnFileToRead(file, true);
  } catch (const EPathError&) {
    throw EProcessError(fmt::format("Cannot open the print file \"{}\"", file));
  }
  const fs::path name = fs::path(file).filename();
  // Creating the file is itself the test for a free name, with no separate check before it:
  // job.txt, then job~1.txt, then job~2.txt.
  for (int n = 0;; ++n) {
    fs::path target = fs::path(folder) / name;
    if (n > 0) target.replace_filename(name.stem().string() + "~" + std::to_string(n) +
                                       name.extension().string());
    TFd out;
    try {
      out = OpenWorkFile(target.string(), TWriteMode::kCreateNew, 0600);
    } catch (const EDataFileError& e) {
      // A name taken by anything (a link or a FIFO too) is passed over.
      if (e.Code() == EEXIST || e.Code() == 0) continue;
      throw EProcessError(fmt::format("Cannot write \"{}\": {}", target.string(), std::strerror(e.Code())));
    }
    try {
      CopyFdToFd(in.get(), out.get(), file, target.string());
      // Some write errors are reported no earlier than at close, so its result counts too. Release
      // gives up the descriptor first, so that it is not closed twice. On failure the partial copy
      // is removed.
      if (::close(out.Release()) != 0) throw EDataFileError(errno, "");
    } catch (const EDataFileError&) {
      out.Reset();
      RemoveOwnFile(target.string());
      throw EProcessError(fmt::format("Cannot write \"{}\"", target.string()));
    }
    return;
  }
}

class TSpawnActions {
 public:
  TSpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~TSpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Gives the exit status, or 128 plus the signal number (137 for signal 9), or -1 when the wait
// itself fails. A wait interrupted by a signal is begun again.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::vector<TBatchStep> ParseBatchText(std::string_view text,
                                       const std::vector<std::string>& params) {
  std::vector<TBatchStep> steps;
  for (const std::string& raw : SplitLines(text)) {
    const std::string_view line = TrimView(raw);
    if (!line.empty()) steps.push_back(ParseLine(line, params));
  }
  return steps;
}

void IProcessLauncher::OpenFile(const std::string& path, const std::vector<std::string>& params,
                                const std::string& workDir) {
  if (IEquals(ExtractFileExt(path), ".bat")) {
    // The call is virtual, so a launcher that records sees the batch file here as well.
    RunBatchFile(path, params, workDir, false);
    return;
  }
  // Without the "./" a name that starts with "-" would be read by xdg-open as an option. The
  // parameters have no use on this path.
  Start({"xdg-open", path.starts_with("-") ? "./" + path : path}, workDir, false);
}

int TSpawnLauncher::Start(const std::vector<std::string>& argv, const std::string& workDir,
                          bool wait) {
  if (argv.empty() || argv[0].empty()) throw EProcessError("No program to start");
  TSpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  // The folder is changed in the child alone; this process stays where it is.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), workDir.c_str());
  std::vector<char*> args;
  // The pointers borrow from argv's strings, which outlive the spawn call, and the list must end
  // in a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not consulted.
  const int err = ::posix_spawnp(&pid, argv[0].c_str(), actions.get(), nullptr, args.data(), environ);
  if (err != 0)
    throw EProcessError(fmt::format("Cannot start \"{}\": {}", argv[0], std::strerror(err)));
  if (wait) return WaitFor(pid);
  // A child nobody waits for would remain as a zombie until this process ends, so a detached
  // thread collects it.
  std::thread([pid] { WaitFor(pid); }).detach();
  return 0;
}

void TSpawnLauncher::RunBatchFile(const std::string& path, const std::vector<std::string>& params,
                                  const std::string& workDir, bool wait) {
  const std::vector<TBatchStep> steps =
      ParseBatchText(AnsiToUtf8(ReadBytes(Resolve(workDir, path))), params);
  std::string dir = workDir;
  for (const auto& step : steps) {
    switch (step.Kind) {
      case TBatchStep::TKind::ChangeDir:
        if (step.Path.empty()) break;
        dir = Resolve(dir, step.Path);
        if (!DirectoryExists(dir))
          throw EProcessError(fmt::format("The folder \"{}\" does not exist", dir));
        break;
      case TBatchStep::TKind::Run:
        // Wildcards are expanded now and not while parsing, so they see the folder set by earlier
        // cd steps and files already made by earlier programs. The exit status is not looked at:
        // the next step follows a failed program too.
        Start(ExpandWildcards(step.Argv, dir), dir, wait);
        break;
      case TBatchStep::TKind::Print:
        Print(step, dir, wait);
        break;
    }
  }
}

TPrintSpool StartFolderPrintSpool(const std::string& startPath) {
  return {JoinPath(startPath, "PrintSpool"), ""};
}

void TSpawnLauncher::Print(const TBatchStep& step, const std::string& dir, bool wait) {
  // The path is made absolute because lp is started in dir, where a path relative to this
  // process's folder would name another file.
  const std::string file = fs::absolute(Resolve(dir, step.Path)).string();
  if (!FileExists(file))
    throw EProcessError(fmt::format("The print file \"{}\" does not exist", file));
  // A print to a share goes to the spool folder even when a queue is set.
  if (step.Share.empty() && !spool_.Queue.empty()) {
    Start({"lp", "-d", spool_.Queue, "-o", "raw", file}, dir, wait);
    return;
  }
  if (spool_.Folder.empty()) throw EProcessError("No print spool folder is set");
  CopyIntoSpool(file, spool_.Folder, step.Share.empty() ? spool_.Folder : JoinPath(spool_.Folder, step.Share));
}

int TRecordingLauncher::Start(const std::vector<std::string>& argv, const std::string& workDir,
                              bool wait) {
  // The values follow the field order of TCall: the three empty ones are BatchPath, BatchText and
  // Params.
  Calls.push_back({argv, {}, {}, {}, workDir, wait});
  return ExitCode;
}

void TRecordingLauncher::RunBatchFile(const std::string& path,
                                      const std::vector<std::string>& params,
                                      const std::string& workDir, bool wait) {
  // The text is taken at once, as the caller may change or delete the file later. It is not
  // parsed, so lines that ParseBatchText would refuse are recorded too, and an unreadable file is
  // recorded with empty text.
  std::string text;
  try {
    ReadOwnFileIfAny(Resolve(workDir, path), text, kOwnFileReadLimit, true);
  } catch (const EPathError&) {
    text.clear();
  }
  Calls.push_back({{}, path, text, params, workDir, wait});
}

}  // namespace qrv
