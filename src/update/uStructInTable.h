#pragma once
// TstructInTable: copies every stored form definition into the nine structure tables
// (qrvtstructs, qrvflds, qrvdc, qrvpopdc, qrvmdmaps, qrvgenmaps, qrvgenmapdtl, qrvfillgrid,
// qrvfgdtl), every row carrying the form's name in tstruct. A form is replaced as a whole:
// inside one transaction its old rows are deleted, its definition is loaded and parsed, its
// rows are written and the dependency analysis fills DepFlds and ParentFlds; a form that
// fails is rolled back and keeps the rows it had. Progress and failures go to the log file
// dataupd.txt in the current folder (ANSI code page, lines ended by CR LF).
//
// Row writers share one contract: one INSERT per object through x (pop grids through xl,
// while x still composes their frame row), multi-line values written afterwards as one
// UPDATE of the memo column on the row found by tstruct and the object's name; a failure is
// logged (error log and log file), kept in ErrMsg, and ends the writer. SavePopDc keeps its
// failure out of ErrMsg; a failure in a posting map's map text leaves saveMDMaps unreported.
//
// With ForKvd set, Structwise copies the form into records of the development module's forms
// instead, each part of the definition one record saved through a transaction session of that
// form (its own rules, events and auto numbers). The form's earlier development-module records
// are purged in the same transaction, so a form that fails keeps them. The sessions are members
// of the writer, made at each writer's start and freed at its end: no two threads share one.
//
// One object per run, on the caller's thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class TDBManager;
class TDbCall;
class TFennicEVAL;
class TGeneralFunctions;
class TGetDependencies;
class TStructDef;
class TXDS;
class TZnProvider;
struct TFld;
struct TPopgrid;

class TstructInTable {
 public:
  // Creates or empties dataupd.txt in the current folder; EInOutError when it cannot.
  explicit TstructInTable(TZnProvider* Znpro);
  ~TstructInTable();
  TstructInTable(const TstructInTable&) = delete;
  TstructInTable& operator=(const TstructInTable&) = delete;

  // Writes every row of tstructs (a form stored in parts once per part): "Data generated
  // successfully", or "Error in data generation. Please refer 'dataupd.txt' file." when a
  // form failed. The list is read whole before the first form; its failure raises.
  std::string saveallstruct();
  // Replaces the rows of one form; a failure is logged and named in FailedForms, not raised.
  // With ForKvd set it runs kvd_Structwise instead.
  void Structwise(const std::string& name);
  // Deletes the form's rows from the nine tables; a failing statement raises.
  void deleteexistdata(const std::string& name);

  // The row writers; Structwise calls them after it has loaded sdef.
  void SaveTStruct(const std::string& name);
  void saveflds(const std::string& name);
  void saveDC(const std::string& name);
  void SavePopDc(const std::string& name, TPopgrid* popgrid);
  void saveMDMaps(const std::string& name);
  void saveGenmaps(const std::string& name);
  void saveFillgrid(const std::string& name);

  // The development-module mode: purge, then the form, frame, field, map and fill-grid records.
  void kvd_Structwise(const std::string& name);
  // Deletes the form's development-module records; a failing statement is logged and skipped.
  void DeleteFromKvdTbl(const std::string& name);
  void kvd_savetstruct(const std::string& name);
  void kvd_ReSaveTStruct(const std::string& name);
  void kvd_saveDC(const std::string& name);
  void kvd_saveflds(const std::string& name);
  void kvd_saveMDMaps(const std::string& name);
  void kvd_saveGenmaps(const std::string& name);
  void kvd_saveFillgrid(const std::string& name);
  // Registers the copied form's fields up to sFldname with the checker's evaluator.
  void kvd_RegisterFields(const std::string& sFldname, TFennicEVAL* vParser);

  std::string ErrMsg;
  std::string getupdtime;  // updatedon of the form being written
  bool StoreDepIntoTable = false;
  bool ForKvd = false;
  std::unique_ptr<XmlDoc> sxml;  // a copy of the definition being written
  // The forms that failed since the start of the last saveallstruct, in order.
  std::vector<std::string> FailedForms;

 private:
  TGeneralFunctions& gf() const;
  // One line of the log file; a failed write raises EInOutError.
  void WriteLog(const std::string& line);
  // The error-log line "<prefix>\uStructInTable\<routine> - <message>".
  void LogError(const std::string& routine, const std::string& message) const;
  // "tstruct = '<name>' and <column> = '<value>'" as the engine's literals.
  std::string RowWhere(const std::string& name, const std::string& column, const std::string& value) const;
  void WriteMemo(TXDS& ds, const std::string& column, const std::string& table, const std::string& where,
                 const std::string& text);
  // The form's document element; raises when the form has no definition.
  XmlNode DefinitionRoot() const;

  // Sessions of the development-module forms: the running writer's, null outside a writer.
  void kvd_CreateCall(const std::string& transid);
  void kvd_CreateSelectCall(const std::string& transid);
  std::unique_ptr<TDbCall> MakeCall(const std::string& transid);
  void kvd_ReleaseQueries(TDbCall& session);
  void kvd_SubmitField(const std::string& name, const TFld& fld);
  void kvd_SubmitSelectField(const std::string& name, const TFld& fld);
  // The record cycle: submitted values validated and saved, then the session cleared.
  void kvd_SaveRecord(TDbCall& session);
  // "<caption>-(<t>)" when tstructs holds the form t, else t.
  std::string DecoratedName(const std::string& t);
  // The writer's error report after its session is freed.
  void kvd_Report(const std::string& tag, const std::string& prefix, const std::string& subject);
  // Runs one writer's body with its sessions freed afterwards and its failure reported.
  void kvd_Write(const std::string& tag, const std::string& prefix, const std::string& subject,
                 const std::function<void()>& body);
  // A form whose run failed: its transaction undone, the failure logged and the form noted.
  void FormFailed(const std::string& name, const std::string& message, TDBManager& dbm, const std::string& cn);

  TZnProvider* qrv;
  std::unique_ptr<TDbCall> dbcall;
  std::unique_ptr<TDbCall> sdbcall;
  double qrvdef_Tstuctid = 0;
  std::vector<std::string> sl;
  std::vector<std::string> caps;
  std::vector<std::string> purpose;
  std::vector<std::string> post;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TXDS> x;
  std::unique_ptr<TXDS> xl;
  struct LogFile;
  std::unique_ptr<LogFile> f;
  XmlNode xnode;
  XmlNode inode;
  XmlNode cnode;
};

}  // namespace qrv
