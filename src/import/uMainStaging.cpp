// The staging table of a job: its columns, creation, the bulk load and the thread order.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "database/uDriver.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "import/uImportText.h"
#include "import/uMain.h"
#include "import/uStagingFile.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uMessageText.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"


namespace qrv {

using imp::Lower;
using imp::Trim;
using imp::Contains;

namespace {

// The file line each staged row came from: it keeps the rows in file order.
constexpr const char* kOrdinalColumn = "qrv_lineno";
// The width of ZnDataUploadJobs.temptablename in the projects' own tables.
constexpr size_t kMaxStagingName = 30;

struct TStatusColumn {
  const char* name;
  int width;
};
constexpr TStatusColumn kStatusColumns[] = {{"ZNDataImpStatus", 1000},
                                            {"ZnDataImpRemarks", 3000},
                                            {"starttime", 25},
                                            {"endtime", 25},
                                            {"ThreadOrder", 3}};

// Single quotes around the text, inner ones doubled.
std::string SingleQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Creates or replaces the program's own file, readable and writable by its owner only.
void WriteOwnerOnlyFile(const std::string& path, const std::string& text) {
  try {
    TFd fd = OpenOwnFile(path, TWriteMode::kTruncate, 0600);
    SetOwnFileMode(path, 0600);
    WriteAllToFd(fd.get(), text, path);
  } catch (const EDataFileError& e) {
    if (e.Code() == 0) throw;
    throw MakeInOutError(e.Code(), "Cannot write", path);
  }
}

}  // namespace

std::string TfmMain::StagingUserPart(const std::string& username) {
  std::string out = Lower(username);
  for (char& c : out) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!keep) c = '_';
  }
  return out;
}

std::string TfmMain::StagingColumnDef(const std::string& name, const std::string& typeletter,
                                      int width, int /*decimals*/) const {
  const std::string db = Engine();
  std::string def;
  if (db == "oracle")
    def = name + (typeletter == "t" ? " NClob" : " Varchar2(" + std::to_string(width) + ")");
  else if (db == "postgre")
    def = name + (typeletter == "t" ? " Text" : " Varchar(" + std::to_string(width) + ")");
  else
    return "";
  if (Lower(name) == "zndataimpstatus") def += " DEFAULT ('To be uploaded')";
  if (Lower(name) == "threadorder") def += " DEFAULT ('-1')";
  return def;
}

std::string TfmMain::LoaderFieldSpec(const std::string& name, const std::string& typeletter,
                                     int width) const {
  const std::string db = Engine();
  if (db != "oracle" && db != "postgre") return "";
  return name + (typeletter == "t" ? " CHAR(4000)" : " CHAR(" + std::to_string(width) + ")");
}

namespace {

// Fixed-width base 36 of the low digits of `value`: fixed widths keep the parts apart.
std::string Base36(unsigned long long value, int width) {
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value /= 36) out[static_cast<size_t>(i)] = digits[value % 36];
  return out;
}

// Each item of a list, trimmed, up to the first empty one, in one pass over the list.
template <class Fn>
void ForEachListedItem(const std::string& list, const std::string& separator, Fn&& fn) {
  for (size_t start = 0;;) {
    const size_t end = separator.empty() ? std::string::npos : list.find(separator, start);
    const std::string item = Trim(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (item.empty()) return;
    fn(item);
    if (end == std::string::npos) return;
    start = end + separator.size();
  }
}

}  // namespace

std::string TfmMain::MakeStagingSuffix(long long sessionKey, int count) const {
  // Milliseconds since 1970 (8 digits last until 2059), the database session (unique among the
  // server's live sessions, also across hosts) and this process's count of staging tables.
  const double days = gf().Now() - 25569.0;
  const auto ms = static_cast<unsigned long long>(std::llround(std::max(days, 0.0) * 86400000.0));
  return Base36(ms, 8) + Base36(static_cast<unsigned long long>(std::max(sessionKey, 0LL)), 5) +
         Base36(static_cast<unsigned long long>(std::max(count, 0)), 2);
}

std::string TfmMain::StagingTableName(const std::string& transid, const std::string& userPart,
                                      const std::string& suffix, bool withProcedure) {
  // The result tables of existing projects hold 30 characters; a job procedure's table is
  // "p_" + the name. The user part gives way, never the form.
  const size_t limit = withProcedure ? kMaxStagingName - 2 : kMaxStagingName;
  const size_t fixed = transid.size() + 1 + suffix.size();
  if (fixed > limit)
    throw std::runtime_error("The staging table name of form " + transid + " cannot be made within " +
                             std::to_string(limit) + " characters");
  return transid + userPart.substr(0, limit - fixed) + "_" + suffix;
}

int TfmMain::StagingSkipLines() const {
  return MapInFile ? std::max(HeaderRows, 1) : std::max(HeaderRows, 0);
}

std::string TfmMain::SelectScriptFor(const std::string& table, const std::string& columns) const {
  const std::string db = Engine();
  if (db == "postgre")
    return std::string("select row_number()over(") + (hasOrdinal_ ? "order by qrv_lineno" : "") +
           ") as qrv_impsno," + columns + (refusalsStaged_ ? std::string(",") + kStagingRefusalColumn : "") +
           " from " + table;
  if (db == "oracle") {
    if (!hasOrdinal_) return "select rownum as qrv_impsno," + columns + " from " + table;
    return "select rownum as qrv_impsno," + columns + " from (select * from " + table +
           " order by qrv_lineno) " + table;
  }
  return columns;
}

// Names that reach SQL from the job's definition row must be plain identifiers.
void TfmMain::CheckJobIdentifiers() const {
  const auto check = [](const std::string& value, const std::string& what) {
    if (!IsSqlIdentifier(value))
      throw std::runtime_error("The " + what + " \"" + value + "\" is not a valid name");
  };
  check(Transid, "form");
  if (Contains(Transid, ".")) throw std::runtime_error("The form \"" + Transid + "\" is not a valid name");
  if (!PrimaryFld.empty()) check(PrimaryFld, "primary field");
  if (!GroupFld.empty()) check(GroupFld, "group field");
  if (!ProcName.empty()) check(ProcName, "procedure");
}

void TfmMain::UpdateBackgroundAction() {
  Trace("UpdateBackgroundAction starts");
  Select_Script.clear();
  TempTableName.clear();
  hasOrdinal_ = false;
  refusalsStaged_ = false;
  stagingNames_.clear();
  try {
    CheckJobIdentifiers();
    const std::string db = Engine();
    std::string columns, defs, loader;
    const auto add = [&](const std::string& listed, const std::string& name,
                         const std::string& type, int width, int dec, const std::string& origin) {
      const std::string source = MapInFile ? " of " + ImportFile : " of the import definition";
      for (const std::string& n : {listed, name})
        if (!IsSqlIdentifier(n) || Contains(n, "."))
          throw std::runtime_error(origin + " \"" + TextInMessage(n) + "\"" + source + " is not a valid column name");
      columns += (columns.empty() ? "" : ",") + listed;
      // PostgreSQL stages every value whole: the field's width is checked per record in
      // validation, so one over-long value fails its record, not the job.
      defs += (defs.empty() ? "" : " , ") + StagingColumnDef(name, db == "postgre" ? "t" : type, width, dec);
      if (db == "oracle")
        loader += (loader.empty() ? "" : ",") + LoaderFieldSpec(name, type, width);
      else if (db == "postgre")
        loader += (loader.empty() ? "" : ",") + name;
      stagingNames_.push_back(name);
    };
    const auto stage = [&](TStructDef& def, const std::string& item, bool traced,
                           const std::string& origin) {
      pFld f = def.GetField(item);
      if (traced) Trace("Fieldname = " + TextInMessage(item));
      if (BindToTstruct || f) {
        if (!f) throw std::runtime_error("Field " + TextInMessage(item) + " not found.");
        if (traced) Trace("Getting colwidth from tstruct");
        add(MapInFile ? f->FieldName : item, f->FieldName, f->DataType, f->Width, f->Dec, origin);
      } else {
        if (traced) Trace("Setting setcolwidth for Fieldname = " + TextInMessage(item));
        add(item, item, "c", StdColWidth, 0, origin);
      }
    };

    if (MapInFile) {
      TStructDef def(provider.get(), Transid, "", "");
      Trace("Loading date from file to stinglist");
      const std::string header =
          ReadHeaderLine(ImportOpenFile().Fd(), ImportFile, LocalFileLimits(gf().LocalProps).MaxCsvRecordBytes);
      ForEachListedItem(header, FldSeperator, [&](const std::string& item) { stage(def, item, true, "Header item"); });
      if (columns.empty())
        throw std::runtime_error("The header line of " + ImportFile + " names no column");
    } else if (!Trim(MapFields).empty()) {
      TStructDef def(provider.get(), Transid, "", "");
      ForEachListedItem(MapFields, ",", [&](const std::string& item) { stage(def, item, false, "Map field"); });
    } else {
      throw std::runtime_error("The import definition of " + Transid + " / " + ActName +
                               " has no map fields");
    }

    Select_Script = columns;
    if (db == "oracle") defs += std::string(",") + kOrdinalColumn + " Number(15)";
    if (db == "postgre") defs += std::string(",") + kOrdinalColumn + " bigint," + kStagingRefusalColumn + " text";
    if (ProcName.empty())
      for (const TStatusColumn& s : kStatusColumns) defs += "," + StagingColumnDef(s.name, "c", s.width, 0);

    Trace("Create script = " + defs);
    TempTableName = CreateTempTableAndUploadDataFromCSV(defs, loader);
    if (!Select_Script.empty()) Select_Script = SelectScriptFor(TempTableName, Select_Script);
    if (!TempTableName.empty()) UpdateIntoZNEJobs(TempTableName, Select_Script);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    LogError("\\uMain\\UpdateBackgroundAction -", message);
    Trace(" Error while updating UpdateBackgroundAction : " + message);
    throw;
  }
}

std::string TfmMain::CreateTempTableAndUploadDataFromCSV(const std::string& columndefs,
                                                         const std::string& loaderfields) {
  try {
    TempTableName = StagingTableName(Transid, StagingUserPart(gf().username),
                                     MakeStagingSuffix(StagingSessionKey(), ++stagingCount_), !ProcName.empty());
    Trace(" Creating tempory table " + TempTableName);
    const std::string db = Engine();
    if (db == "postgre") {
      CreateAndLoadStagingTable(columndefs, loaderfields);
    } else if (db == "oracle") {
      provider->ExecSQL("Create table " + TempTableName + "(" + columndefs + ")", "", "", false);
      hasOrdinal_ = true;
      WriteOracleLoaderFiles(loaderfields);
    } else {
      // Nothing else brings the file into the table: an empty staging table would post nothing and
      // the job would still end as a success.
      throw std::runtime_error("The data file " + ImportFile + " cannot be loaded into a staging table on a " + db +
                               " database: the bulk load exists for oracle and postgre only");
    }

    if (!ProcName.empty()) {
      UpdateIntoZNEJobs(TempTableName, "");
      CallStoredProc();
    }

    // Every staged row gets the thread that posts it, also without a group field.
    auto xds = dbm->GetXDS();
    xds->StoredProcExec("pr_executescript_thread_new",
                        TempTableName + "~ThreadOrder~" + GroupFld + "~" + std::to_string(WorkerCount()),
                        "");
    return TempTableName;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    LogError("\\uMain\\CreateTempTableAndUploadDataFromCSV -", message);
    Trace(" Error while executing CreateTempTableAndUploadDataFromCSV : " + message);
    RethrowWithMessage("Error in creating tempory table :" + message);
  }
}

// One transaction creates and fills the table, so the load writes its rows frozen, and a
// failed load leaves no table behind; inside the job's own staging transaction it is that one.
// The table is scratch: a server crash empties it.
void TfmMain::CreateAndLoadStagingTable(const std::string& columndefs, const std::string& copyColumns) {
  TGeneralFunctions& g = gf();
  std::optional<TTransactionScope> own;
  if (!dbm->InTransaction()) own.emplace(*dbm, g.connectionname);
  try {
    provider->ExecSQL("Create unlogged table " + TempTableName + "(" + columndefs + ")", "", "", false);
    hasOrdinal_ = true;
    LoadStagingFile(copyColumns);
    if (own) own->Commit();
  } catch (const std::exception&) {
    hasOrdinal_ = false;
    own.reset();  // rolls back its own transaction; a rollback failure is not the one to report
    throw;
  }
}

namespace {

// The database's text holds no NUL byte and only well-formed UTF-8: a value that is neither is
// staged as null, and the record carries "File <file>, line <n>, field <name>: <why>" for each
// such value in its refusal column, which fails its transaction when the workers post it.
std::optional<std::string> RefuseBadText(TStagingRecord& record, const TStagingFileReader& reader,
                                         const std::string& file, int64_t line) {
  std::optional<std::string> refusal;
  for (size_t i = 0; i < record.size(); ++i) {
    if (!record[i]) continue;
    const std::string_view why = StagingTextFault(*record[i]);
    if (why.empty()) continue;
    refusal = (refusal ? *refusal + "; " : std::string()) + "File " + file + ", line " + std::to_string(line) +
              ", field " + reader.FieldName(i) + ": " + std::string(why);
    record[i].reset();
  }
  return refusal;
}

}  // namespace

size_t TfmMain::GroupColumnIndex() const {
  if (GroupFld.empty()) return stagingNames_.size();
  const std::string group = Lower(GroupFld);
  size_t i = 0;
  while (i < stagingNames_.size() && Lower(stagingNames_[i]) != group) ++i;
  return i;
}

void TfmMain::LoadStagingFile(const std::string& copyColumns) {
  const size_t columnCount = stagingNames_.size();
  TStagingFileReader reader(ImportOpenFile().Fd(), ImportFile, FldSeperator, StagingSkipLines(),
                            {columnCount, LocalFileLimits(gf().LocalProps).MaxCsvRecordBytes});
  reader.NameFields(stagingNames_);
  // Without a job procedure the load writes each row's thread itself, so the deal afterwards
  // finds its work done and rewrites no row: with one worker every row goes to "0", with more
  // the groups are dealt here (the deal procedure deals again whatever it does not find
  // complete, e.g. when the group field is no staged column).
  const int workers = WorkerCount();
  const size_t groupColumn = GroupColumnIndex();
  const bool dealt = ProcName.empty() && (workers == 1 || groupColumn < stagingNames_.size());
  TThreadDeal deal(workers);
  int64_t records = 0;
  bool done = false;
  std::string readError;
  TStagingRecord record;
  int64_t line = 0;
  refusalsStaged_ = false;
  firstRefusal_.clear();
  const auto fail = [&](const std::string& what) {
    readError = "File " + ImportFile + ", line " + std::to_string(line) + what;
    throw EStagingFileError(readError);
  };
  const TCopySource source = [&](std::string& chunk) -> bool {
    try {
      while (!done && chunk.size() < (1u << 20)) {
        if (!reader.Next(record, line)) {
          done = true;
          break;
        }
        if (record.size() != columnCount)
          fail(", field " + reader.FieldName(std::min(record.size(), columnCount)) + ": " +
               std::to_string(record.size()) + " values for " + std::to_string(columnCount) + " columns");
        std::optional<std::string> refusal = RefuseBadText(record, reader, ImportFile, line);
        if (refusal && !refusalsStaged_) firstRefusal_ = *refusal;
        if (refusal) refusalsStaged_ = true;
        record.emplace_back(std::to_string(line));
        record.push_back(std::move(refusal));
        if (dealt && workers == 1) record.emplace_back("0");
        else if (dealt) record.emplace_back(deal.ThreadOf(record[groupColumn]));
        AppendCopyTextRow(chunk, record);
        ++records;
      }
    } catch (const EStagingFileError& e) {
      readError = e.what();
      throw;
    }
    return !chunk.empty();
  };
  auto xds = dbm->GetXDS();
  int64_t copied = 0;
  try {
    copied = xds->CopyFrom("COPY " + TempTableName + "(" + copyColumns + "," + kOrdinalColumn + "," +
                               kStagingRefusalColumn + (dealt ? ",ThreadOrder" : "") + ") FROM STDIN WITH (FREEZE)",
                           source);
  } catch (const std::exception&) {
    if (!readError.empty()) throw std::runtime_error(readError);
    throw;
  }
  if (copied != records)
    throw std::runtime_error("The staging table " + TempTableName + " holds " + std::to_string(copied) +
                             " of the " + std::to_string(records) + " data lines of " + ImportFile);
}

std::string TfmMain::ControlFileText(const std::string& loaderfields) const {
  const std::string eol = "\r\n";
  return "OPTIONS (SKIP=" + std::to_string(StagingSkipLines()) + ")" + eol + "LOAD DATA " + eol +
         "INFILE " + SingleQuoted(ImportFile) + eol + "INTO TABLE " + TempTableName + eol +
         "FIELDS TERMINATED BY " + SingleQuoted(FldSeperator) + eol + "TRAILING NULLCOLS" + eol +
         "(" + eol + loaderfields + "," + kOrdinalColumn + " RECNUM" + eol + ")" + eol;
}

std::string TfmMain::BatchFileText(const std::string& controlFile) const {
  const std::string user = connection ? connection->ProjectName : "";
  const std::string pwd = connection ? connection->DbPwd() : "";
  const std::string dbname = connection ? connection->DbName : "";
  return "sqlldr " + user + "/" + pwd + "@" + dbname + " control=" + SingleQuoted(controlFile) +
         " log=" + SingleQuoted(controlFile + ".log") + "\r\n";
}

void TfmMain::WriteOracleLoaderFiles(const std::string& loaderfields) {
  const std::string control = StartPath + "temp/" + TempTableName + ".ctl";
  const std::string batch = StartPath + "temp/" + TempTableName + ".bat";
  WriteOwnerOnlyFile(control, ControlFileText(loaderfields));
  WriteOwnerOnlyFile(batch, BatchFileText(control));
  if (!FileExists(batch)) throw std::runtime_error("SQLLoader batch file is not available.");
  // The batch file carries the password: it goes as soon as the loader has ended.
  struct Remove {
    std::string path;
    ~Remove() {
      try {
        RemoveOwnFile(path);
      } catch (const EPathError&) {
      }
    }
  } removeBatch{batch};
  const std::string user = connection ? connection->ProjectName : "";
  const std::string pwd = connection ? connection->DbPwd() : "";
  const std::string dbname = connection ? connection->DbName : "";
  // The log-in goes in a parameter file only its owner reads: a command line is visible to
  // every user of the machine.
  const std::string parameters = StartPath + "temp/" + TempTableName + ".par";
  WriteOwnerOnlyFile(parameters, "userid=" + user + "/" + pwd + "@" + dbname + "\n");
  const Remove removeParameters{parameters};
  RunAndWait({"sqlldr", "parfile=" + parameters, "control=" + control, "log=" + control + ".log"});
}

void TfmMain::RunAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("No program to run");
  try {
    TSpawnLauncher().Start(argv, "", true);
  } catch (const EProcessError& e) {
    throw std::runtime_error(e.what());
  }
}

void TfmMain::CallStoredProc() {
  try {
    const std::string source = TempTableName;
    auto xds = dbm->GetXDS();
    xds->StoredProcExec(ProcName, source + "~" + "p_" + source, "");
    TempTableName = "p_" + source;
    Select_Script = StagingColumnList(TempTableName);
    AddStatusColumns();
  } catch (const std::exception& e) {
    LogError("\\uMain\\CallStoredProc -", e.what());
    throw;
  }
}

std::string TfmMain::StagingColumnList(const std::string& table) {
  auto xds = dbm->GetXDS();
  xds->SetSqlText("select * from " + table + " where 1=2");
  xds->open();
  std::string columns;
  hasOrdinal_ = false;
  bool refusalColumn = false;
  for (const TXField& f : xds->Fields()) {
    if (Lower(f.FieldName()) == kOrdinalColumn) {
      hasOrdinal_ = true;
      continue;
    }
    if (Lower(f.FieldName()) == kStagingRefusalColumn) {
      refusalColumn = true;
      continue;
    }
    columns += (columns.empty() ? "" : ",") + f.FieldName();
  }
  xds->close();
  // Without the column a refused value would reach the workers as null and its record post.
  if (refusalsStaged_ && !refusalColumn)
    throw std::runtime_error("The job procedure " + ProcName + " must copy the column " + kStagingRefusalColumn +
                             ": " + firstRefusal_);
  return columns;
}

void TfmMain::AddStatusColumns() {
  for (const TStatusColumn& s : kStatusColumns) {
    provider->CreateField(TempTableName, s.name, "c", s.width, 0);
    if (!provider->ErrorStr.empty())
      throw std::runtime_error("Cannot add column " + std::string(s.name) + " to " + TempTableName +
                               ": " + provider->ErrorStr);
  }
}

}  // namespace qrv
