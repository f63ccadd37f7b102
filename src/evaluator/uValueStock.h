// TValueStock: stock valuation of an item from the movement table `stockvalue` (weighted
// average "w" or first in, first out "f"). Every evaluator owns one; its owner sets `dbm` and
// the public inputs before each call and reads the results back from the public fields.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
