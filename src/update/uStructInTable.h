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
// One object per run, on the caller's thread.

#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class TGeneralFunctions;
class TGetDependencies;
class TStructDef;
class TXDS;
class TZnProvider;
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
  // With ForKvd set it raises: the development-module mode is not part of this program.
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

  TZnProvider* qrv;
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
