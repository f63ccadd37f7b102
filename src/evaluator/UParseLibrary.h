// What the further built-ins of TEVAL share: the datasets kept between calls and small helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/uXDS.h"
#include "platform/uDataFiles.h"

namespace qrv {

class TEVAL;
struct TAutoGenRec;

struct TEvalLibraryState {
  // posttotable: one search query per table (named by the table, lower-cased) and its search
  // fields, kept for the evaluator's life.
  std::vector<std::unique_ptr<TXDS>> CopyTables;
  std::unordered_map<std::string, std::string> CopyFields;  // table -> its search fields
  std::unique_ptr<TXDS> CopyPost;
  // automatic numbers
  std::unique_ptr<TXDS> ModTable;
  std::unique_ptr<TXDS> QSeq;
  std::unique_ptr<TXDS> QLockSeq;
  TAutoGenRec* autorec = nullptr;
};

// Private services of the further built-ins, with access to the evaluator's own members.
struct TEvalLibrary {
  // The provider's connection; raises "<function> needs a database connection" without one.
  static TConnection& RequireConnection(TEVAL& e, std::string_view function);
  // A new dataset on that connection with the label, in buffered mode.
  static std::unique_ptr<TXDS> NewDataset(TEVAL& e, std::string_view function, const std::string& label);
  // Every ":name" parameter bound from the variable of that name with its type letter.
  static void BindFromVariables(TEVAL& e, TXDS& ds);
  // {name} placeholders (when any), then the parameters, as the SQL functions fill a query.
  static void ReplaceParams(TEVAL& e, TXDS& ds);
  // Runs `run` on the connection as one statement of TTransactionScope (a savepoint of its own
  // inside an open PostgreSQL transaction), so that a refused statement leaves the caller's
  // transaction usable; the error is raised again after the rollback to the savepoint.
  static void Guarded(TEVAL& e, TConnection& c, const std::function<void()>& run);
  static void Log(TEVAL& e, std::string_view routine, std::string_view message);
  static void Trace(TEVAL& e, const std::string& line);
  static void ExecStatement(TEVAL& e, TXDS& ds);  // execsql, or open in remote mode
  // The ANSI code page of the session's local properties.
  static std::string CodePage(TEVAL& e);
  // A file an expression names, open for reading: in any place, but a regular file and none of
  // the program's own files (TDataFile::Open). A link in its last part is followed first; the
  // file it names is the one opened and checked. A link whose own name ends in ".pwd" is
  // refused; refusals name the path as given.
  // With `places`, the file (the link's target) must lie in them by its descriptor's resolved
  // path: a name from data reaches no file outside its folder through a link.
  static TDataFile OpenToRead(const std::string& path);
  static TDataFile OpenToRead(const std::string& path, const TDataPlaces& places);
  // The whole of an open file, read from its descriptor (ReadDataFile); a file of more than
  // kMaxReadBytes is refused, naming it, before its bytes are held.
  static constexpr std::uint64_t kMaxReadBytes = 256u << 20;
  static std::string ReadAll(const TDataFile& file);
  // The same, the bytes charged to the running evaluation of `eval` before they are read.
  static std::string ReadAll(TEVAL& eval, const TDataFile& file);

  // Built-ins without a method of their own (UParseCrypto.cpp, UParseFiles.cpp).
  static void RedisGet(TEVAL& e, const std::string& host, const std::string& key,
                       const std::string& pwd, std::string& result);
  static void RedisDelete(TEVAL& e, const std::string& host, const std::string& pattern,
                          const std::string& pwd);
  static std::string EncryptStr(TEVAL& e, const std::string& text);
  static std::string DecryptStr(TEVAL& e, const std::string& cipher);
  // Writes text and CR LF to file (appended when append is "true" and the file exists). The
  // file is held locked while it is written; only a lock another holds makes it "in use", and
  // a file this call made for it is removed again then. Where locks are not to be had (a share
  // answering ENOLCK) the file is written without one.
  static void CreateFile(TEVAL& e, const std::string& file, const std::string& text,
                         const std::string& append);
  // The lock CreateFile takes (flock LOCK_EX | LOCK_NB): 0, or -1 with errno. A test puts one
  // that answers as a share or another holder would; returns the one it replaces.
  using TFileLock = int (*)(int fd);
  static TFileLock SetCreateFileLock(TFileLock lock);
  static void RemoveFile(TEVAL& e, const std::string& file);
  static void CloneFile(TEVAL& e, const std::string& source, const std::string& target,
                        const std::string& keep);
  static void CloneDir(TEVAL& e, const std::string& source, const std::string& target);
  static void XCopyFile(TEVAL& e, const std::string& source, const std::string& target,
                        const std::string& replace);
  static void XCopyDir(TEVAL& e, const std::string& source, const std::string& target);
  static void DeleteDir(TEVAL& e, const std::string& folder);
  static std::string GetCsvHeader(TEVAL& e, const std::string& file);
  static std::string ExtractQueryParams(TEVAL& e, const std::string& text);
};

// The column text of constructtable for the engine (lower-case name; other engines get the
// Oracle forms).
std::string ColumnDefinition(const std::string& engine, const std::string& name,
                             const std::string& letter, int width, int decimals);

namespace parse {
// The spellers of amounts: the Indian grouping (lakh, crore) and the international one.
// `millions` suppresses the " and " after a hundreds digit.
std::string NumberToWords(const std::string& S, bool millions);
std::string NumberToWordsMillions(const std::string& S, bool millions);
}  // namespace parse

}  // namespace qrv
