// TMRPRun: one material requirements planning run, started by "domrp". Every demand dated
// within [StartDate, EndDate] is exploded through its item's structure into `MRPTABLE` (one row
// per structure row: required date, planned start, gross quantity); the rows of each item are
// then netted in date order against stock on hand, scheduled receipts, safety stock and the lot
// size, and the planned, available and gross quantities are written back.
//
// The structure, scheduled-receipt, stock and stock-parameter statements come from the `mrp`
// node of the bill-of-materials definition document; a missing child keeps its default. Without
// the node the run raises "<mrp> tag is not found" before it touches MRPTABLE.
//
// The run is one transaction (joined under a savepoint when the caller holds one open): any
// error leaves MRPTABLE as the last run left it. A demand whose quantity, lead time or
// structure quantities are not finite, or any of whose numbers overflows (gross need, the need
// with safety stock, lot rounding, netting, replanning), fails alone: its message, naming the
// demand row and the value, goes to the error log and to FailedDemands, its rows leave
// MRPTABLE, and the netting passes run again without it, so every other demand is planned as
// if it had never been there. Stock, scheduled receipts, safety stock or a lot size that are
// not finite, a negative lot size, or stock and receipts whose sum overflows, end the run
// naming the item; so do more than MaxItemRows rows of one item.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/uFormatSettings.h"

namespace qrv {

class TDBManager;
class TEvalProvider;
class TGeneralFunctions;
class TXDS;

class TMRPRun {
 public:
  TMRPRun();
  virtual ~TMRPRun();
  TMRPRun(const TMRPRun&) = delete;
  TMRPRun& operator=(const TMRPRun&) = delete;

  TDBManager* dbm = nullptr;     // borrowed
  TEvalProvider* qrv = nullptr;  // borrowed
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  // Rows of one item netted in one run; past it the run ends naming the item. A replan walks the
  // item's later rows, so an item of m rows costs up to m * m / 2 steps.
  static constexpr size_t kMaxItemRows = 100000;
  size_t MaxItemRows = kMaxItemRows;
  std::function<void(const std::string&)> SetProgress;  // the run raises no progress
  std::vector<std::string> FailedDemands;  // the last run's demands that failed alone

  virtual void RunMRP();

  // Whole multiples of LotSize covering Qty; Qty itself for a LotSize of 0.
  static double RoundToLot(double Qty, double LotSize);

  // The statements in force after ReadMRPNode.
  std::string LoadBOMSQL, StockSQL, SchRecSQL, StockParamSQL;

 private:
  struct TMRec {
    int Recid = 0;
    double ItemId = 0, FinalQty = 0, Safe = 0, LSize = 0, AvlQty = 0, DemandQty = 0;
    // Written by a replan that went on from here to the item's last row (or to a row that was
    // so itself): from this availability and quantity it would write the same numbers again.
    bool Chained = false;
  };

  // A structure row as it is written into MRPTABLE, all of it computed before any is written.
  struct TPlannedRow {
    std::string itemid, bomqty, bomtreeid, reqdate, plandate, demandqty, mlevel;
  };

  // The MRPTABLE rows one demand posted (consecutive ids) and how its messages name it.
  struct TDemandRows {
    int First = 0, Last = 0;
    std::string Label;
    bool Failed = false, Dropped = false;
  };

  void ReadMRPNode();
  void OpenDemands();
  void ExplodeDemands();
  std::string DemandLabel() const;  // the current demand row, as messages name it
  void FindBOMId();
  void OpenBOM();
  std::vector<TPlannedRow> ExplodeDemand();
  TPlannedRow StructureRow() const;
  void PostPlannedRow(const TPlannedRow& r);
  // read(), whose number that is not finite raises naming the item and what was read.
  double ItemNumber(const std::function<double()>& read, double item, const char* what) const;
  void CheckItemFinite(double v, double item, const std::string& what) const;
  // The netting passes: false when a demand failed in them (its rows are then still to drop).
  bool NetRequirements();
  double StockOnHand(double item);
  void StockParams(double item, double& Safe, double& LotSize);
  double ScheduledReceipts(double Item, TDateTime FromDate, TDateTime ToDate);
  bool PlanDependentDemand();
  void ReplanItem(int Recid, double Qty, double Item);
  // v when finite; otherwise raises the overflow of requirement row `recid`, named by what().
  template <class What>
  double RowNumber(double v, int recid, const What& what) const;
  TDemandRows* DemandOfRow(int recid);
  void FailDemand(TDemandRows& d, const std::string& why);
  void DropFailedDemands();
  void WriteResults();
  void ClearRecs();

  TGeneralFunctions& gf() const;
  const FormatSettings& Fs() const;
  void Trace(const std::string& line) const;
  std::string DbLiteral(TDateTime d) const;
  std::string Num(double v) const;
  // The text of a number the run writes; not finite raises ENotFinite naming `what`.
  std::string Written(double v, const std::string& what) const;
  std::string DateText(TDateTime d) const;

  std::unique_ptr<TXDS> Demand, MRP, BOM, BOMMast, Work, SchRec;
  std::string BOMId;
  int MRPTableId = 1;
  std::vector<std::string> ReqDateList, QtyList;
  std::vector<TDemandRows> demands_;              // in posting order
  std::vector<std::unique_ptr<TMRec>> records_;  // owns every record
  std::vector<TMRec*> IList;                      // by item and required date
  std::vector<TMRec*> BList;                      // by Recid for the second pass
  std::unordered_map<int, size_t> IListAt;        // Recid -> its first place in IList
  struct TReplanned {
    TMRec* rec;
    double avl, final, qty;
  };
  std::vector<TReplanned> replanned_;  // one replan's rows; kept for its room between replans
};

using TMRPRunFactory = std::function<std::unique_ptr<TMRPRun>()>;

}  // namespace qrv
