#pragma once
// TTreeObj: the tree tables of a tree form. The tree table holds one row per node, numbered by
// treeorder so that listing by it gives the tree depth-first (a node's descendants follow it
// directly); the link table holds, for every node, one row per ancestor. The caller owns the
// database transaction: adding and removing a node lock the tree rows from the parent's order
// on, and the locks last until the caller commits or rolls back. Database errors reach the
// caller (except in UpdateParentid). The tables are expected to exist.

#include <memory>
#include <string>

#include "transaction/uDbCallHooks.h"

namespace qrv {

class TGeneralFunctions;
class TXDS;

class TTreeObj : public ITreeKeeper {
 public:
  // The table names must be SQL identifiers; DBM and qrv are borrowed.
  explicit TTreeObj(const TTreeKeeperSettings& s);

  // The node gets the place after its parent's last descendant (the end of the tree for a
  // top-level node or an unknown parent), every node from there on moves down one place, and
  // the node gets one link row per ancestor.
  void TreeAdd(const std::string& Name, const std::string& gori, const std::string& transid,
               const std::string& ptable, const std::string& pfield, double Parent, double Treeid,
               double recid) override;
  void TreeEdit(double Treeid, const std::string& newname) override;
  // Only the node's own rows go; the nodes after it move up one place. A node that is not
  // there changes nothing.
  void TreeDel(double Treeid, double Parent, double Recordid) override;
  // A node is named by its own name and its parent's ("Root" at the top). The node and its
  // descendants move as one block to the place of nm2 (moving up) or to just before it
  // (moving down); the nodes in between make room. Nothing moves when either node is not
  // found or nm2 lies inside the moved block. treename is not used.
  void SortN(const std::string& nm1, const std::string& nm2, double Treeid, double parent,
             const std::string& pname, const std::string& treename) override;
  std::string FixTreeLink() override;
  double GetPRecordid(double treeid) override;
  // Two statements through the provider; a failing one is logged and the other still runs.
  void UpdateParentid(double recid, double PRecordid, const std::string& PrimaryTable,
                      const std::string& tparent) override;
  bool duplicate(const std::string& nm, double pid) override;
  // Treeid 0: the node of record Recordid; a record without a node has no children.
  bool isChildExists(double Treeid, double Recordid) override;

  TDBManager* DBM = nullptr;
  TZnProvider* qrv = nullptr;
  std::string TreeTable;
  std::string TreeLink;

 private:
  // The order a new child of Parent gets.
  int NextTreeOrder(double Parent);
  // The tree order of node Treeid; 0 when there is none.
  double OrderOf(double Treeid);
  // The order of the node named nm whose parent is named pname; 0 when there is none.
  double OrderByNames(const std::string& nm, const std::string& pname);
  // Number of rows of the node at `order` of depth `level` and its descendants.
  int BlockSize(double order, double level);
  // Locks the tree rows from `order` on (all rows for 0 or less); the dataset holds the lock
  // only as long as the caller's transaction does.
  std::unique_ptr<TXDS> LockFrom(double order, const std::string& gap = " ");
  void AddLinks(double parent, double child);

  std::unique_ptr<TXDS> NewQuery() const;
  void Run(const std::string& sql) const;
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  std::string Quoted(const std::string& s) const;
};

}  // namespace qrv
