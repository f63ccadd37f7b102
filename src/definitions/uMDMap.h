#pragma once
// TMDMap: the posting maps ("mdmap") of one or more forms. A saved, deleted or approved
// transaction queues one posting per master row (every row of the map's source frame reaching
// that row adds to it), and DoUpdate writes the master rows, or, for the scheduled import,
// produces the statements that the import script runs later.
//
// One object per session or import thread; never shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "definitions/uStructTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TStructDef;
class TGeneralFunctions;

// One posting map definition: pair i is target[i] (operation character and master column),
// source[i] (source field, or "__autoinc"/"__autodec") and decs[i]; TargetTypes[i] is its
// type letter.
struct TDef {
  std::string Transid;  // source form, lower case
  std::string Table;    // master table; may carry a schema prefix
  std::string ControlField;
  std::string TargetTypes;
  std::string TreeTable;
  std::string TreeLink;
  std::string CompanyName;  // schema prefix of Table ("schema." or empty)
  TStrings target;
  TStrings source;
  TStrings decs;
  int32_t SourceFrame = 0;
  bool Append = false;
  bool Tree = false;
  bool InitOnDel = false;
  bool PostOnApprove = false;
  bool PostOnReject = false;
};
using pDef = TDef*;

// One queued posting, that is one master row, identified by its key text SQLString
// ("<table> where  <col>=<literal> and ...").
struct TData {
  std::string SQLString;
  std::string table;
  std::string TargetTypes;
  TStrings target;
  TStrings source;
  TStrings value;  // accumulated; a removed highest/lowest is prefixed by "~@*"
  TStrings decs;
  bool Append = false;
  bool NoChange = false;
  bool Positive = true;
  pDef def = nullptr;
};
using pData = TData*;

using TGetFieldData = std::function<void(const std::string& FieldName, int RowNo, pFieldData FieldData)>;
using TGetRowcount = std::function<int(int FrameNo)>;

class TMDMap {
 public:
  TMDMap();
  ~TMDMap();
  TMDMap(const TMDMap&) = delete;
  TMDMap& operator=(const TMDMap&) = delete;

  // Adds the definitions of pStruct: its "mdmap" nodes (a failing node is traced as
  // "LoadDef - <message>" and skipped) and the "{mdmap" sections of its ExprSetList (errors
  // there propagate). Remembers pStruct for later field checks and database access.
  void LoadDef(TStructDef* pStruct);
  void ClearDataList();
  std::vector<std::unique_ptr<TDef>>& GetDefList() { return defs; }
  void ShowDefList();

  // Queues the postings (Delete False) or reversals (Delete True) of every map of Transid.
  void Submit(const std::string& Transid, bool Delete);
  // The same for the maps marked OnApprove/OnReject only, by the decision in WorkFlow.
  void SubmitOnApprove(const std::string& transid, bool Delete);
  // Queues the reversal of one row of frame FrameNo.
  void DeleteRow(const std::string& transid, int FrameNo, int RowNo);
  // Executes and empties the queue; in rapid mode DataQryStr then holds the statements.
  void DoUpdate();
  void ShowDataList(int i);

  // The queue, for owners that inspect it before DoUpdate.
  const std::vector<std::unique_ptr<TData>>& DataList() const { return datalist; }

  TGetFieldData GetFieldData;
  TGetRowcount GetRowCount;
  bool NewTrans = true;  // set by owners; the posting does not read it
  std::string CompanyName;
  std::string WorkFlow;  // "approve", "reject" or empty
  bool SetInitOld = true;
  bool HasWorkFlow = false;
  bool ForRapidImport = false;
  TStrings DataQryStr;

 private:
  // ---- Definitions (uMDMap.cpp) -------------------------------------------------------
  void ReadFieldNode(XmlNode node);
  int GetSourceFrame(XmlNode node);
  std::string GetSchemaName(const std::string& form);
  std::string GetColumnType(const std::string& table, const std::string& column);
  pDef FindDef(const std::string& transid, const std::string& table, const std::string& control,
               const std::string& key, const std::string& search);
  void LoadTextDefs(const TStrings& lines);
  void ReadDefLine(const std::string& line);
  void SetTargetTypes(TDef& d);
  static void SetAutoIncDec(TDef& d, size_t i);

  // ---- Posting (uMDMapPost.cpp) -------------------------------------------------------
  bool TakeDefinition(const TDef& d, bool onApproveOnly);
  void SubmitDefinition(bool Delete);
  void GetWhereStr(int RowNo, std::string& newText, std::string& oldText);
  void GetKeyValues(const std::string& field, int RowNo, const std::string& type,
                    std::string& newValue, std::string& oldValue);
  std::string FormatKeyValue(const std::string& value, const std::string& type) const;
  void AddData(const std::string& keyText, int RowNo);
  int GetDataColumn(TData& d, size_t pair);
  void PostNew(TData& d, int RowNo);
  void PostOld(TData& d, int RowNo);
  int CompareValues(const std::string& a, const std::string& b, const std::string& type) const;
  void UpdateTree(size_t index);
  void GetTreeParents(const TData& d, const std::string& linkColumn);
  void PostData(TData& d);
  void RapidPostData(TData& d);
  void PostMaxMin(TData& d, size_t column, bool rowExists);
  // The recount of a removed extreme: "max(<field>) from <table> where ..." (or min); empty
  // when the key or the source table is unknown.
  std::string RecountQuery(const TData& d, size_t column, bool highest);
  void ReadField(const std::string& name, int RowNo);
  double Num(const std::string& s) const;
  // v with decs decimals; NaN or an infinity raises ENotFinite "<what> holds ..., not a finite
  // number", so that no posting writes a value that is not a number.
  std::string NumText(double v, const std::string& decs, const std::string& what) const;
  static std::string RowFieldName(const std::string& field, int RowNo);
  static std::string MasterColumnName(const TData& d, size_t column);
  std::string TypeOf(const TData& d, size_t column) const;
  std::string SqlLiteral(const std::string& value, const std::string& type, bool inInsert) const;
  std::string LockStatement(const std::string& table, const std::string& cond,
                            const std::string& keyText) const;

  TGeneralFunctions* gf() const;
  void Trace(const std::string& s) const;
  void LogError(const std::string& routine, const std::string& message) const;
  TXDS& Work(std::unique_ptr<TXDS>& ds);
  std::string DbType() const;

  pData data = nullptr;
  pData sdata = nullptr;
  pDef def = nullptr;
  std::vector<std::unique_ptr<TData>> datalist;
  std::vector<std::unique_ptr<TDef>> defs;
  std::unique_ptr<TFieldData> FieldData;
  bool positive = true;
  bool Treecall = false;
  bool ControlChanged = false;
  bool LinkChanged = false;
  bool InitOld = false;
  std::unique_ptr<TXDS> QUAL, QUA, Upd, w, QTree, QMaxMin, QUS;
  TStrings Parents;
  std::string ParentId;
  std::string MTransid;
  TStructDef* sdef = nullptr;
  pFld fld = nullptr;
  XmlNode map;
};

}  // namespace qrv
