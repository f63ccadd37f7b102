#pragma once
// How the action engine reaches the import engine, which lives in a higher layer: the program
// fills the slot at start, and the action engine creates its engine through it. A
// worker's data-upload job reaches the engine as one TImportRequest, built once and passed
// down unchanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uSlot.h"
#include "session/uSessionTypes.h"

namespace qrv {

class TDataFile;
class TFennicEVAL;
class TValidate;
class TZnProvider;

// The six import counters of one post, in the order the job summary lists them.
struct TImportCounters {
  int32_t InsCnt = 0;
  int32_t UpdCnt = 0;
  int32_t InsCntWithErr = 0;
  int32_t UpdCntWithErr = 0;
  int32_t TotCnt = 0;
  int32_t FailedCount = 0;
};

// One worker's post of one data-upload job row.
struct TImportRequest {
  // The run's settings, set once for the worker.
  std::string ImpJobId;  // the job whose "inprogress" rows the worker posts
  std::string Start_ThreadID, End_ThreadID;
  std::string RapidImportPath;
  bool IgnoreFldException = false;
  bool OnlyAppend = true;
  bool ForZnImportFunc = false;
  TImpProcessMode ImpProcessMode = pmProcessWithError;
  // When set, the select script staged by this run: a job row whose stored script differs is
  // refused, and this text is what the post runs.
  std::optional<std::string> ExpectedSelectScript;

  // The job row's settings, read by the data-upload job.
  std::string ActJobId;
  std::string Transid;
  std::string TempTableName;
  std::string SelectScript;
  std::string PrimaryField;
  std::string GroupField;
  std::string SQLName;
};

// A script's post of an SQL result into another form, run as a user-defined task inside the
// caller's open transaction (no map list, the SQL post's own report).
struct TSqlResultPost {
  std::string SQLText;
  std::string Target;  // the form the rows become transactions of
  std::string GroupField;
  std::string PrimaryField;  // matches a row to an existing record
  std::string SQLName;
  double PrimaryId = 0;  // the record id of the calling transaction
  bool BreakOnError = false;
  bool IsScheduled = false;
};

// One import task of an action (delimited file, worksheet, SQL result or report-view rows): the
// reader, its source and the settings the task gives the classic reader.
struct TClassicRead {
  enum class TReader { Csv, Excel, SqlResult, IviewRows };
  TReader Reader = TReader::Csv;
  std::string Source;  // the file (Csv), the workbook (Excel, its first sheet), the SQL (SqlResult)
  // Csv: the checked file Source names, read from its descriptor (borrowed); without it Source
  // is opened as the expression functions open a file they are named.
  const TDataFile* SourceFile = nullptr;
  std::string Target;  // the form
  std::string GroupField;
  std::string PrimaryField;
  std::string Hline;  // "hline": the first non-blank line is a heading
  // Entries "target=source". A worksheet read with MapInFile and no entries maps each heading,
  // as "<heading>=col_<i>" (i from 0).
  std::vector<std::string> MapList;
  std::string MapString;  // IviewRows: a comma list of entries; empty maps every column by name
  std::string Separator = ",";
  std::string ReportFile;  // empty: the engine's own
  bool MapInFile = false;
  bool RemoteUse = false;
  bool IsScheduled = false;
  std::string ActionName;
  // SQL results.
  bool AsUserDefinedTask = false;
  bool ActSqlpost = false;
  bool DoSqlMapFields = true;
  bool BreakOnError = false;
  bool IsCSVDataUpload = false;
  std::string TempTableName;
  std::string SQLName;
  double PrimaryId = 0;
  // IviewRows: the column names (each followed by ",") and row `row` (1-based) of the result.
  std::function<std::string()> GetColNames;
  std::function<void(int row, std::vector<std::string>& names, std::vector<std::string>& values)> GetIViewRow;
};

// What a script's import or API call hands on of the action that runs the script.
struct TScriptCall {
  TFennicEVAL* MainParser = nullptr;  // borrowed: the script's evaluator
  std::string SchJobid, ActionName, ScriptName;
  bool ForZnScript = false;
  int CallNo = 1;  // which ZnImport call of the script job this is, from 1
};

class IImportEngine {
 public:
  virtual ~IImportEngine() = default;
  virtual TImportCounters Counters() const = 0;
  // Posts the request's share of its staging rows; raises with the post's failure. mainValidate
  // is the caller's and borrowed.
  virtual void RapidPost(const TImportRequest& r, TValidate* mainValidate) = 0;
  // Reads the rows of r.SQLText into transactions of r.Target; raises with the post's failure.
  // An engine without the classic readers refuses.
  virtual void ReadFromSqlResult(const TSqlResultPost& /*r*/, TValidate* /*mainValidate*/) {
    throw std::runtime_error("The SQL-result import is not available in this program");
  }
  // Runs the task's reader; its failures are the reader's. mainValidate is borrowed (SQL results).
  virtual void ClassicRead(const TClassicRead& /*r*/, TValidate* /*mainValidate*/) {
    throw std::runtime_error("The classic import is not available in this program");
  }
  // A script's import of a file by an import definition; raises its failure.
  virtual void ZnImport(const TScriptCall& /*c*/, const std::string& /*ZnImpDefName*/,
                        const std::string& /*SourceFilePathAndName*/, const std::string& /*ZnImpUserName*/) {
    throw std::runtime_error("The script's import is not available in this program");
  }
  // A script's call of an API definition: its answer; raises its failure.
  virtual std::string ZnExecuteAPI(const TScriptCall& /*c*/, const std::string& /*ExecAPIDefName*/) {
    throw std::runtime_error("The script's API call is not available in this program");
  }
};

using TImportFactory = std::function<std::unique_ptr<IImportEngine>(TZnProvider* ZnPro)>;

// Filled by RegisterImportEngine, src/import/uImport.cpp.
inline TSlot<TImportFactory> gImportEngineSlot("import engine");
inline TSlot<TImportFactory>& ImportEngineSlot() { return gImportEngineSlot; }

// An empty factory empties the slot.
inline void RegisterImportFactory(TImportFactory factory) { ImportEngineSlot().Set(std::move(factory)); }

// A new import engine on the provider (borrowed); raises when the slot is empty.
inline std::unique_ptr<IImportEngine> CreateImportEngine(TZnProvider* ZnPro) {
  TImportFactory f = ImportEngineSlot().Get();
  if (!f) throw std::logic_error("No import engine is registered");
  return f(ZnPro);
}

}  // namespace qrv
