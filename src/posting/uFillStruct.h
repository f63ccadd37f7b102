#pragma once
// TFillStruct: a fill task. A small XML document (the fill document) fills the rows of one grid
// frame of the transaction from an SQL result or from another grid of the same transaction,
// deciding by a key field which rows stay, which are overwritten and how far, which are added
// and which are deleted, and lets the validator recompute what depends on the filled fields.
//
// The steps are written once here; where the transaction's values and rows live is a backend
// (the protected virtual operations): TRapidFillStruct (uRapidFillStruct.h) is the definition
// buffer of the import path, TStoreFillStruct (uStoreFillStruct.h) the record store.
//
// One object serves one Fill call on its caller's thread.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "definitions/uStructTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TStoreData;
class TStructDef;
class TValidate;
class TXDS;
class TZnProvider;

class TFillStruct {
 public:
  TFillStruct();
  virtual ~TFillStruct();
  TFillStruct(const TFillStruct&) = delete;
  TFillStruct& operator=(const TFillStruct&) = delete;

  // Runs every step of ActionNode in document order. A malformed step or any failure underneath
  // raises with its message; the changes of earlier steps stay.
  void Fill();
  // "dc<n>" of the frames the fill touched, comma separated, in the order first touched.
  std::string DCNames() const;

  TZnProvider* qrv = nullptr;       // borrowed
  TValidate* validate = nullptr;    // borrowed
  TStoreData* StoreData = nullptr;  // borrowed; its structdef is the form definition
  XmlNode ActionNode;
  bool NewTrans = false;
  TStrings DcList;
  bool bValidate = true;  // read from the step attribute "validate"; nothing consults it

 protected:
  // ---- Backend ---------------------------------------------------------------------------------
  virtual std::string GetFieldValue(const std::string& name, int row) = 0;
  virtual void SubmitFieldValue(pFld field, int row, const std::string& value) = 0;
  virtual void RefreshField(pFld field, int row) = 0;
  virtual void RegRow(int frame, int row) = 0;
  virtual int GetRowCount(int frame) = 0;
  virtual void InsertRow(int frame, int row) = 0;
  virtual void AddGridRow(int frame) = 0;
  virtual void DeleteRow(int frame, int row) = 0;
  virtual void ClearGridRows(int frame) = 0;
  virtual void DeleteInvalidRows(int frame) = 0;
  // The row of frame whose key field holds KeyValue; -1 when none. Sets clientData.
  virtual int FindRowByKey(const std::string& KeyName, const std::string& KeyValue, int frame) = 0;
  virtual bool HasFieldValue(pFld field, int row) = 0;

  TStructDef& Def() const;

  // ---- The steps -----------------------------------------------------------------------------
  void FillFieldsFromResultSet();
  void FillFieldsFromDc(int FrameNo);
  void LoadMap(const std::string& text);
  bool CanAddRow() const;
  bool CanDeleteRow();
  bool CanChangeField(const std::string& FieldName) const;
  void AssignFieldValue(pFld f, const std::string& Value, int RowNo);
  void MarkAssigned(const std::string& FieldName, int RowNo);
  bool ParentsAssigned(const std::string& FieldName, int RowNo);
  void DeleteUnmatchedRows(int FrameNo);
  void ClearFrameRowChanges(int FrameNo);
  void CompleteRow(int FrameNo, int RowNo);
  void RefreshDependentFields(const std::string& FieldName, int RowNo);
  void AddDc(int FrameNo);
  bool IsGridFrame(int FrameNo) const;
  std::unordered_set<std::string> ResultKeys();  // the key column of the result, lower case
  void Trace(const std::string& s) const;
  void LogError(const std::string& routine, const std::string& message) const;

  TStrings SQL;
  TStrings Map;
  std::unique_ptr<TXDS> FillQry;
  std::string KeyFld, OnNew, OnDelete, OnApplyChange, OnIgnoreChange, FillOn, DelCond, FillFrom;
  int curFrmNo = -1;
  std::unordered_set<int> AddedRows;  // rows of curFrmNo this fill inserted
  TStrings AssignedList;
  bool clientData = true;
};

}  // namespace qrv
