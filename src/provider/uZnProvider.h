#pragma once
// TZnProvider: the engine's facade over one database connection. Every engine object is
// made with a provider and reaches the database manager and the session context through
// it. One provider per connection and thread; its operations share the work datasets, so
// one ends before the next starts. Result documents belong to the caller.
//
// Query results (ExecSQL): "<root><schema>...</schema><data><row>...</row></data></root>",
// one schema child per column with type "n", "d" or "c"; a statement that is executed
// rather than opened gives the empty root. Parameter lists: see uZnQueryText.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class TDBManager;
class TGeneralFunctions;
class TXDS;

using XmlDocPtr = std::unique_ptr<XmlDoc>;

class TZnProvider {
 public:
  // `create`: the provider of pdbm's connection (borrowed; it must outlive the provider).
  explicit TZnProvider(TDBManager* pdbm);
  static std::unique_ptr<TZnProvider> create(TDBManager* pdbm);
  // `Destroy`: closes and frees the work datasets; never frees dbm.
  virtual ~TZnProvider();
  TZnProvider(const TZnProvider&) = delete;
  TZnProvider& operator=(const TZnProvider&) = delete;

  // ---- Query results --------------------------------------------------------------------
  // Runs SQLText with the parameter lists. A select (its first seven characters, lower-cased,
  // "select ", and on "ms sql" no "into" in it) is opened: schema, and data when WithData.
  // Anything else is executed and gives the empty root. Only a lost connection outside a
  // transaction is tried again (a few times); the first message is raised.
  XmlDocPtr ExecSQL(const std::string& SQLText, const std::string& ParamValues,
                    const std::string& ParamTypes, bool WithData);
  // Rows directly under root, no schema, no retries. UniqueVal is not used.
  XmlDocPtr GetOneRecord(const std::string& SQLText, const std::string& ParamValues,
                         const std::string& ParamTypes, const std::string& UniqueVal);
  XmlDocPtr GetBOMXML() { return nullptr; }

  // ---- Definition documents ---------------------------------------------------------------
  // The definition of kind `sname` named `name` (lower-case match), or captioned `caption`
  // when name is empty. A missing definition is "<root/>". tstructs are inflated; reading a
  // printprops definition fetches its template into <StartPath>Docs/ when a prints row has it.
  XmlDocPtr GetStructure(const std::string& sname, const std::string& name,
                         const std::string& caption, const std::string& purpose);
  // The per-user copy of `uname`, else the one of user "all".
  XmlDocPtr GetStructure(const std::string& sname, const std::string& name,
                         const std::string& caption, const std::string& purpose,
                         const std::string& uname);
  // The same for the copy that belongs to form `transid` (the shared copy has transid '').
  XmlDocPtr GetStructure(const std::string& sname, const std::string& name,
                         const std::string& caption, const std::string& purpose,
                         const std::string& uname, const std::string& transid);
  XmlDocPtr GetPage(const std::string& name, const std::string& caption,
                    const std::string& purpose) {
    return nullptr;
  }

  // ---- Schema changes ----------------------------------------------------------------------
  // Names must be identifiers (EDatabaseError otherwise). Database refusals are not raised:
  // each operation reports as its comment says. Inside an open PostgreSQL transaction every
  // statement runs under a savepoint of its own, so a refusal leaves the transaction usable.
  std::string GetJoinStr(const std::string& Fname, const std::string& DType, int Width,
                         int Dec, bool ToModify);
  // Traces and logs "TablesCreated ~ <table>  <message>" on a refusal.
  void CreateTable(const std::string& TableName, const std::string& FName);
  // The refusal goes to ErrorStr, traced and logged.
  void CreateField(const std::string& TableName, const std::string& FName,
                   const std::string& DType, int FWidth, int FDec);
  // "" on success; else the "Column[...] to be modified must be empty ..." text, with the
  // database's message in ErrorStr. Starts and ends a transaction only when none is open.
  std::string EditField(const std::string& TableName, const std::string& FName,
                        const std::string& DType, int FWidth, int FDec);
  void Deletefields(const std::string& TableName, const std::string& FieldName);
  // Traces and logs "Cannot Drop Table  ~ <table>  <message>" on a refusal.
  void DropTable(const std::string& TableName);
  void AddConstraint(const std::string& TableName, const std::string& Constraints);
  void DropConstraint(const std::string& TableName, const std::string& Constraints);
  // ms sql and oracle only (the last row's name); "" elsewhere. Errors are raised.
  std::string GetConstraintName(const std::string& Tablenm);
  // Probes that read no rows; any error means "not found".
  bool TableFound(const std::string& Tablename);
  // FldName may be a comma list: True only when every column exists.
  bool FieldFound(const std::string& FldName, const std::string& TblName);

  // ---- Record edit locks (zntranscontrol; znmtranscontrol for the mobile service) ----------
  // Active only with gf.Qrv_LockOnRead and a user name not beginning with "portal". A
  // record id given as text must be a numeric literal (EProviderError otherwise).
  bool CheckExistanceInTransControl(const std::string& recid, const std::string& transid);
  // Removes this session's locks, then inserts the lock row.
  void InsertIntoTransControl(const std::string& transid, double recid);
  void DeleteTransControl();
  // Empty suser: this session's lock of the record; otherwise every session's.
  void DeleteTransControl(const std::string& recid, const std::string& transid,
                          const std::string& suser);
  void InsertIntoTransCheck() {}
  void DeleteFromTransCheck() {}
  bool ValidateTransCheck() { return true; }

  // ---- Remote mode: never switched on in this program; these do nothing ----------------
  void RemoteSetStructure(const std::string& sname, const XmlDoc& doc) {}
  void RemoteAddConstraint(const std::string& TableName, const std::string& Constraints) {}
  void RemoteDropConstraint(const std::string& TableName, const std::string& Constraints) {}
  std::string RemoteEditField(const std::string& TableName, const std::string& FName,
                              const std::string& DType, int FWidth, int FDec) {
    return "";
  }
  void RemoteSetPrintTemplate(const std::string& name, const std::string& fileName) {}
  std::string RemoteReadMemo(const std::string& fname, const std::string& table,
                             const std::string& where) {
    return "";
  }
  void DownLoadFile(const std::string& filename, const std::string& tempfile) {}
  void RemoteSaveWorkflow(const std::string& name, const std::string& caption,
                          const std::string& WXML) {}
  std::string RemoteServerDateTime() { return ""; }
  void RemoteSetPrefix(const std::string& transid, const std::string& fldname,
                       const std::string& prefix) {}

  // ---- Fields --------------------------------------------------------------------------
  std::unique_ptr<TXDS> x;            // definition rows (per-user lookups, store, lists)
  std::unique_ptr<TXDS> q;            // ExecSQL, GetOneRecord, the DDL statements
  std::unique_ptr<TXDS> forcds;
  std::unique_ptr<TXDS> xTransCheck;
  XmlNode xnode;                      // the element ExecSQL is filling
  std::string CreatedOn, CreatedBy, ImportedOn, ImportedBy;
  std::string prev_pwds;
  TDBManager* dbm = nullptr;
  std::string GetStructName, GetStructCaption;
  std::string GetPageName, GetPageCaption, GetPageImg, GetPageVisible;
  std::string savedimages;
  int32_t GetPageOrdNo = 0;
  bool bImportPrintDoc = false;
  std::string ErrorStr;

  // Attempts of ExecSQL when the connection is lost.
  static constexpr int kExecSQLAttempts = 3;

 private:
  TGeneralFunctions& gf() const;
  bool ConnectionLost(const std::exception& e) const;
  std::string Engine() const;
  XmlDocPtr XMLFromText(const std::string& text);
  void CopyPrintTemplate(const std::string& name, const std::string& fileName);
  // The chunks of `column` of the rows matching `condition`, joined in blobno order.
  // Read here, not through the manager's chunk reader, because the bytes of a compressed
  // definition must come back untouched. `found` tells whether any row matched.
  std::string ReadChunked(const std::string& column, const std::string& table,
                          const std::string& condition,
                          const std::vector<std::pair<std::string, std::string>>& params,
                          bool* found = nullptr);
  XmlDocPtr ReadUserCopy(const std::string& sname, const std::string& name,
                         const std::string& caption, const std::string& uname,
                         const std::string* transid);
  // The statement on q with the parameter lists bound (once, before any attempt).
  void PrepareWorkQuery(const std::string& SQLText, const std::string& ParamValues,
                        const std::string& ParamTypes);
  void FillResult(XmlDoc& doc, bool WithData);
  // Runs `run` inside a savepoint of its own when a PostgreSQL transaction is open, rolled
  // back to on failure; the error is raised again.
  void Guarded(const std::function<void()>& run);
  void RunOnWorkDataset(const std::string& sql);

  // Locks
  bool LocksActive() const;
  std::string LockTable() const;
  std::string LockSessionId() const;
  std::string Quoted(const std::string& value) const;

  int savepointNo_ = 0;
};

}  // namespace qrv
