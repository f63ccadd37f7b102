// TBOM: the exploded bills of materials of a project in `bomtree`. ExplodeBOM works off the
// queue `CreateBOM` (a new item is built from scratch, any other revised in place and in every
// structure that contains it); PrepareBOM copies one item's structure, as valid on a date, into
// a caller's table tagged with the connection number.
//
// The build and revision statements come from the `xbom` node of the bill-of-materials
// definition document (LoadBOMDefinition). A message the operation shows ends the current
// item's operation and is raised as EServiceMessage; database errors propagate. There is no
// transaction of its own: statements that ran stay applied.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/uFormatSettings.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TDBManager;
class TGeneralFunctions;
class TXDS;

// The bill-of-materials definition document: the file named by the local property "bomxml"
// (relative names below the start folder), by default "bom.xml" in the start folder. An empty
// document when there is no such file; a file that does not parse raises.
XmlDoc LoadBOMDefinition(TGeneralFunctions& gf);

class TBOM {
 public:
  TBOM();
  virtual ~TBOM();
  TBOM(const TBOM&) = delete;
  TBOM& operator=(const TBOM&) = delete;

  // Works off every queued item; a message of one item is logged and the next item follows.
  // An item whose structure holds a number that is not finite is logged and stays queued.
  void ExplodeBOM();
  // Itemid is one item id, or a select statement (its first six characters after blanks, in
  // any case) whose first column lists item ids. TableName must be an identifier.
  void PrepareBOM(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate);

  // Set by the creator.
  TDBManager* dbm = nullptr;      // borrowed
  TGeneralFunctions* gf = nullptr;  // borrowed: trace, error log, local properties
  std::function<std::string(const std::string&)> OnReplaceTempTable;

 private:
  void BuildBOM(const std::string& Itemid, const XmlDoc& doc);
  void ReviseBOM(const std::string& Itemid, const XmlDoc& doc);
  int RenumberTempBOM(const std::string& BomId, int StartOrder);
  void ApplyRevision(const std::string& ParentBomId, const std::string& Itemid);
  void PrepareItem(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate);
  void FilterByDate(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate);

  void RequireConnection() const;
  void Trace(const std::string& line) const;
  void TraceBuildParams(const std::string& p, int n, const std::string& x, int level) const;
  // A statement's parameters by name (any case): text unless the type letter says otherwise.
  struct TPrm {
    std::string name, value, type = "c";
  };
  std::unique_ptr<TXDS> Open(const std::string& sql, const std::vector<TPrm>& params);
  void Exec(TXDS& ds, const std::string& sql, const std::vector<TPrm>& params);
  void Exec(const std::string& sql, const std::vector<TPrm>& params);
  void Bind(TXDS& ds, const std::string& sql, const std::vector<TPrm>& params);
  // Runs a statement whose failure is passed over; false when it failed.
  bool Tolerant(const std::function<void()>& run);
  void CloseAll();

  std::unique_ptr<TXDS> work;
  std::list<std::string> ords;  // order numbers in the order the tree is renumbered
  // The ids from the root to the node being expanded; asked whether it holds an id (ASCII case
  // aside) without a walk.
  class TPath {
   public:
    void Reset(const std::string& root);
    void Clear();
    void Push(const std::string& id);
    void Pop();
    bool Holds(const std::string& id) const;

   private:
    std::vector<std::string> ids_;
    std::unordered_map<std::string, int> counts_;  // lower-case id -> times on the path
  };
  TPath parents;
  std::vector<std::unique_ptr<TXDS>> QList;
};

}  // namespace qrv
