// TValueStock: stock valuation of an item from the movement table `stockvalue` (weighted
// average "w" or first in, first out "f"). Every evaluator owns one; its owner sets `dbm` and
// the public inputs before each call and reads the results back from the public fields.
//
// The object keeps its movement and receipt cursors between calls: consecutive GetStockValue
// calls for one item and location walk consecutive movement rows (a running valuation), until
// InitStock, the query-mode switch or another item or location starts a new read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uFormatSettings.h"

namespace qrv {

class TDBManager;
class TXDS;

class TValueStock {
 public:
  TValueStock();
  ~TValueStock();
  TValueStock(const TValueStock&) = delete;
  TValueStock& operator=(const TValueStock&) = delete;

  // The next valuation reads the item's movements again.
  void InitStock();
  // Query mode reads every movement of the item regardless of date; switching it also drops
  // the cached item and the document row being valued.
  void SetQueryMode(bool on);
  bool QueryMode() const { return fQueryMode; }

  // The rate an issue of IssueQty on DocDate is costed at (0 for an IssueQty of 0 on the
  // walking paths). VMethod "w" or "f" (any case); any other gives 0. pLocid is a number
  // text (blank = 0); a location, company, branch or batch of 0 or less sets no condition.
  double GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                     const std::string& pLocid, double pCompid, double pBranchid, double pBatchid);
  // The value of the next movement of the running valuation.
  double GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                       const std::string& pLocid, double pCompid, double pBranchid, double pBatchid);
  // The closing quantity on DocDate ("f": what is left in the current layer); the received,
  // issued and opening figures are left in the public fields.
  double GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                         const std::string& pLocid, double pCompid, double pBranchid, double pBatchid);
  // The age profile of the closing stock over PeriodStr ("0-30,31-60"), left in SRange,
  // ERange and RValue; the result is always empty.
  std::string GetStockAge(double ItemId, TDateTime DocDate, const std::string& PeriodStr,
                          const std::string& pLocid);
  // "T", or "Not enough stock on <date>" when the document row would drive the item's stock
  // below zero on some date. Numbers and dates are texts in the session's format.
  std::string CheckStock(const std::string& pitemid, const std::string& poldid, const std::string& docdate,
                         const std::string& olddate, const std::string& porm, const std::string& pqty,
                         const std::string& poldqty, const std::string& dec, const std::string& plocid,
                         const std::string& poldlocid);

  // Inputs, set by the owner before each call.
  TDBManager* dbm = nullptr;  // borrowed
  double ParentDocId = 0;
  bool getcostrate_w_rebuild = true;
  std::string w_costquery;

  // Results of the last walk.
  double TotalValue = 0, TotalQty = 0, IQty = 0, IssueRate = 0;
  double Rec_StockQty = 0, Rec_StockValue = 0, Iss_StockQty = 0, Iss_StockValue = 0;
  double Op_StockQty = 0, Op_StockValue = 0;
  std::vector<std::string> SRange, ERange, RValue;  // stock-age periods

  double CachedItemId() const { return OldItemId; }

 private:
  struct TFilter;  // the item, bound date and the optional conditions of one read
  enum class TPricing { Running, CostRate };

  void CancelProbe();
  TXDS& Movements();
  TXDS& Receipts();
  void Run(TXDS& ds, const std::string& sql, const TFilter& f);
  std::string Conditions(const TFilter& f, bool blankAfterBranch) const;
  std::string WeightedSql(const TFilter& f, bool rebuild) const;
  void RunFifo(const TFilter& f);
  double CostQueryFirst(const TFilter& f, const char* column);

  bool RowMatches(TXDS& ds, const TFilter& f) const;
  double WeightedWalk(const TFilter& f, double IssueQty, bool forStockValue);
  void FifoOpeningWalk(const TFilter& f, bool forCostRate);
  void TakeFirstLayer(TXDS& ds);
  void LayerAdvance(double q, const TFilter& f, bool opening);
  double LayerPricing(double q, const TFilter& f, TPricing kind);
  void AfterRow(TXDS& ds, TDateTime DocDate);
  // A running figure (or `extra`) that overflowed raises ENotFinite naming the row of ds,
  // the running figures set back to 0.
  void CheckRunning(TXDS& ds, double extra = 0);

  std::string OneDateCheck(double item, double loc, const std::string& date, const std::string& porm,
                           double change);
  std::string TwoDateCheck(double item, double loc, const std::string& docdate,
                           const std::string& olddate, const std::string& porm, double qty, double oldqty);
  double Balance(double item, double loc, const std::string& date);
  void OpenLaterMovements(double item, double loc, const std::string& date);

  bool fQueryMode = false;
  bool ReadValues = false;
  double OldItemId = 0;
  double OldLocid = 0;
  // Made on first use, kept until destruction.
  std::unique_ptr<TXDS> StockValue;
  std::unique_ptr<TXDS> stockplus;
  std::unique_ptr<TXDS> work;
  double FIFOStartId = 0;
  std::string CancelStr;
  int csdec = 0;
};

}  // namespace qrv
