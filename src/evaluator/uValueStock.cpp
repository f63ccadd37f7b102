/*
 * Values the stock of an item from the rows of the stockvalue table, by weighted average ("w") or
 * first in, first out ("f"), and checks that a movement leaves no negative balance. A valuation
 * puts its bounds in a TFilter, opens the movements, and for "f" the receipts as a second cursor,
 * and walks them in date order while the running figures in the members are updated. Those figures
 * and both cursor positions outlive the call: GetStockValue goes on from them row by row, and
 * GetStockAge reads what GetClosingStock left. CancelProbe has to run before any statement is
 * built, because it sets the cancel condition they all carry. CheckStock keeps its own balance in
 * local variables and does not touch the running figures.
 */
#include "evaluator/uValueStock.h"

#include <cmath>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uErrors.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

// The bounds of one valuation. A location, company, branch or batch of 0 adds no condition in
// Conditions; item and date are also tested row by row in RowMatches.
struct TValueStock::TFilter {
  double item = 0;
  TDateTime date = 0;  // the bound ":d"
  double loc = 0, comp = 0, branch = 0, batch = 0;
};

namespace {

// The caller must rule out a qty of 0. Both signs are dropped, so a value of -50 over a quantity
// of 10 gives a rate of 5.
double Rate(double value, double qty) { return std::fabs(value) / std::fabs(qty); }

// The movement a row of ds is, for messages.
std::string Movement(TXDS& ds) {
  // The default cost query returns totals without this column, so the lookup must allow for a
  // missing field.
  const TXField* id = ds.findfield("stockvalueid");
  return id ? "the stock movement " + id->RawText() : std::string("the row of the stock query");
}

// A movement's number; one that is not finite fails naming the movement and the field.
double Num(TXDS& ds, const char* name) {
  const TXField& f = ds.fieldbyname(name);
  try {
    return f.AsFloat();
  } catch (const ENotFinite&) {
    throw ENotFinite("The field " + f.FieldName() + " of " + Movement(ds), f.RawText());
  }
}
TDateTime Date(TXDS& ds, const char* name) { return ds.fieldbyname(name).AsDateTime(); }
std::string PlusOrMinus(TXDS& ds) { return ds.fieldbyname("plusorminus").AsString(); }
// The weighted walks count a row as received only if it passes this test and take any other row as
// an issue.
bool IsReceipt(TXDS& ds) { return LowerCase(PlusOrMinus(ds)) == "p"; }
// The first-in-first-out walks take every row that is not an issue as a receipt.
bool IsFifoReceipt(TXDS& ds) { return LowerCase(PlusOrMinus(ds)) != "m"; }

// The rate is the average of the whole stock while quantity and average are above 0, otherwise the
// average of the receipts alone. A quantity sum of 4 worth 50 gives 12.5; if the sum is 0 and the
// receipts were 10 worth 120, the rate is 12.
constexpr const char* kDefaultCostQuery =
    "select case when sum(stock_qty)>0 and sum(stock_value)/sum(stock_qty)>0  then "
    "sum(stock_value)/sum(stock_qty) else sum(case when lower(plusorminus)='p'  then stock_value "
    "else 0 end)/sum(case when lower(plusorminus)='p'  then stock_qty else 0 end) end as rate, "
    "sum(stock_value) as stockvalue , sum(stock_qty) as stockqty from stockvalue ";

}  // namespace

TValueStock::TValueStock() = default;

TValueStock::~TValueStock() {
  SRange.clear();
  ERange.clear();
  RValue.clear();
  for (std::unique_ptr<TXDS>* ds : {&StockValue, &stockplus, &work}) ReleaseQuietly(*ds);
}

// Item 0 matches no real item, so the next GetStockValue for one walks the opening stock again
// instead of going on from the last row.
void TValueStock::InitStock() { OldItemId = 0; }

// Query mode leaves the date out of the valuation statements, so rows after the opening date stay
// available to GetStockValue. Clearing ParentDocId also turns off the special treatment of a
// document's own rows.
void TValueStock::SetQueryMode(bool on) {
  fQueryMode = on;
  OldItemId = 0;
  ParentDocId = 0;
}

// ---- Statements ---------------------------------------------------------------------------

void TValueStock::CancelProbe() {
  // A dataset made on another connection than the owner's current one is made again.
  if (!work || work->Connection() != dbm->Connection) {
    work = dbm->GetXDS();
    work->Setbuffered(true);
  }
  work->close();
  work->SetSqlText("Select * from stockvalue where stockvalueid = 0");
  work->open();
  // The table is opened just to see whether it has this column. The text is appended to later
  // statements and starts with a blank and "and", so it must follow an existing where clause.
  CancelStr = work->findfield("cancel") ? " and CANCEL <> 'T' " : "";
  work->close();
}

// A dataset made anew has lost its place in the walk; a changed connection therefore also ends
// what GetStockValue could go on from.
TXDS& TValueStock::Movements() {
  if (!StockValue || StockValue->Connection() != dbm->Connection) {
    StockValue = dbm->GetXDS();
    StockValue->Name = "StockValue" + StockValue->Name;
  }
  return *StockValue;
}

TXDS& TValueStock::Receipts() {
  if (!stockplus || stockplus->Connection() != dbm->Connection) {
    stockplus = dbm->GetXDS();
    stockplus->Name = "Stockplus";
    stockplus->Setbuffered(true);
  }
  return *stockplus;
}

// Binds by the parameter names found in the text, so the statements may leave out conditions or
// order them freely. Names match in any case: i, l, c, br and d have their own bounds, and any
// other name receives the batch.
void TValueStock::Run(TXDS& ds, const std::string& sql, const TFilter& f) {
  const FormatSettings& fs = dbm->gf->ShortDateFormat;
  ds.Setbuffered(true);
  ds.close();
  ds.SetSqlText(sql);
  const std::vector<std::string>& names = ds.GetParamNames();
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    const std::string name = LowerCase(names[i]);
    if (name == "d") {
      ds.AssignParam(i, DateTimeToStr(f.date, fs), "d");
      continue;
    }
    const double v = name == "i" ? f.item : name == "l" ? f.loc : name == "c" ? f.comp
                   : name == "br" ? f.branch : f.batch;
    ds.AssignParam(i, FloatToStr(v, fs), "n");
  }
  ds.open();
}

std::string TValueStock::Conditions(const TFilter& f, bool blankAfterBranch) const {
  std::string s;
  if (f.loc > 0) s += " and Locid=:l ";
  if (f.comp > 0) s += " and Compid=:c ";
  if (f.branch > 0) s += blankAfterBranch ? " and Branchid=:br " : " and Branchid=:br";
  if (f.batch > 0) s += blankAfterBranch ? " and batchid=:bt " : " and batchid=:bt";
  return s + CancelStr;
}

// With rebuild the text returns the single movements in walking order, otherwise one row of
// totals. A w_costquery that is not blank replaces the default; it must have no where clause of
// its own, since one is appended, and must supply the columns rate and stockqty that the callers
// read.
std::string TValueStock::WeightedSql(const TFilter& f, bool rebuild) const {
  std::string sql;
  if (rebuild) {
    sql = fQueryMode ? "Select * from stockvalue where itemid = :i "
                     : "Select * from stockvalue where itemid = :i and DOCDATE <= :d ";
  } else {
    sql = Trim(w_costquery).empty() ? std::string(kDefaultCostQuery) : w_costquery;
    sql += fQueryMode ? " where itemid = :i " : " where itemid = :i and DOCDATE <= :d ";
  }
  sql += Conditions(f, false);
  if (rebuild) sql += " order by DOCDATE, DOCTIME";
  return sql;
}

// Opens both cursors over the same bounds and order. The walks depend on this: the movements say
// what was issued, while the receipts cursor stands on the layer that issues are drawn from.
void TValueStock::RunFifo(const TFilter& f) {
  const std::string& lower = dbm->gf->SQLLower;
  std::string all, plus;
  if (fQueryMode) {
    all = "Select * from STOCKVALUE where itemid= :i ";
    plus = "Select * from STOCKVALUE where itemid= :i and " + lower + "(plusorminus) = 'p' ";
  } else {
    all = "Select * from STOCKVALUE where ITEMID = :i and DOCDATE <= :d and LOCID=:l";
    plus = "Select * from STOCKVALUE where itemid= :i and docdate <= :d and " + lower +
           "(plusorminus) = 'p' and locid=:l";
  }
  const std::string tail = Conditions(f, true) + " order by DOCDATE, DOCTIME";
  Run(Movements(), all + tail, f);
  Run(Receipts(), plus + tail, f);
}

// Returns 0 when the query yields no row.
double TValueStock::CostQueryFirst(const TFilter& f, const char* column) {
  TXDS& ds = Movements();
  Run(ds, WeightedSql(f, false), f);
  if (ds.eof()) return 0;
  return Num(ds, column);
}

// ---- Walks --------------------------------------------------------------------------------

bool TValueStock::RowMatches(TXDS& ds, const TFilter& f) const {
  // The end is tested first because no field can be read there. A date past the bound ends the
  // walk, which is sound only because the rows come ordered by DOCDATE.
  return !ds.eof() && Num(ds, "itemid") == f.item && Date(ds, "docdate") <= f.date;
}

// Receipts re-average the rate and issues leave at the rate in force. Receive 10 worth 100 (rate
// 10), issue 4 (6 left, worth 60), receive 6 worth 90: 12 worth 150, so the rate is 12.5 and an
// IssueQty of 2 returns 25. The cursor stays on the first row not counted, where GetStockValue
// picks up.
double TValueStock::WeightedWalk(const TFilter& f, double IssueQty, bool forStockValue) {
  TXDS& ds = Movements();
  Run(ds, WeightedSql(f, true), f);
  TotalQty = TotalValue = IssueRate = 0;
  if (forStockValue) Op_StockQty = Op_StockValue = 0;
  const bool ownRows = ParentDocId > 0;
  ds.first();
  while (RowMatches(ds, f)) {
    if (IsReceipt(ds)) {
      TotalQty += Num(ds, "qty");
      TotalValue += Num(ds, "stockvalue");
      // The rate keeps its sign for GetStockValue but is made positive for GetCostRate. At a
      // quantity of 0 the previous rate stays in force, which also avoids the division.
      if (TotalQty != 0) IssueRate = forStockValue ? TotalValue / TotalQty : Rate(TotalValue, TotalQty);
    } else {
      // The break at the end of the loop stops ahead of any later row of the document, so this
      // replacement is reached only when the very first row belongs to it.
      IQty = ownRows && Num(ds, "sourceid") == ParentDocId ? IssueQty : Num(ds, "qty");
      TotalQty -= IQty;
      TotalValue -= IQty * IssueRate;
    }
    if (forStockValue) {
      Op_StockQty = TotalQty;
      Op_StockValue = TotalValue;
    }
    CheckRunning(ds);
    ds.next();
    // The document's own movements and everything after them are not counted.
    if (ownRows && !ds.eof() && Num(ds, "sourceid") == ParentDocId) break;
  }
  return IssueQty * IssueRate;
}

// Loads the first receipt as the current layer. FIFOStartId other than 0 tells the other methods
// that a layer exists; the receipts cursor already stands on that receipt after RunFifo.
void TValueStock::TakeFirstLayer(TXDS& ds) {
  FIFOStartId = Num(ds, "stockvalueid");
  TotalQty += Num(ds, "qty");
  TotalValue += Num(ds, "stockvalue");
  if (TotalQty != 0) IssueRate = Rate(TotalValue, TotalQty);
}

// TotalQty and TotalValue hold what is left of the current layer, not the whole stock; Op_StockQty
// and Op_StockValue hold the whole. With receipts of 10 worth 50 and 10 worth 60, an issue of 12
// uses up the first layer and takes 2 from the second: the layer keeps 8 worth 48, and the opening
// stock is 20 - 12 = 8 worth 110 - 50 - 12 = 48.
void TValueStock::FifoOpeningWalk(const TFilter& f, bool forCostRate) {
  TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
  ReadValues = false;
  RunFifo(f);
  TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
  if (!forCostRate) Op_StockQty = Op_StockValue = 0;
  TXDS& ds = Movements();
  ds.first();
  if (!ds.eof() && IsFifoReceipt(ds)) TakeFirstLayer(ds);
  const bool ownRows = ParentDocId > 0;
  while (RowMatches(ds, f)) {
    const double qty = Num(ds, "qty");
    if (IsFifoReceipt(ds)) {
      // Later receipts are not added to the layer here; LayerAdvance fetches them from the
      // receipts cursor once the current layer is used up. Adding them in both places would count
      // them twice.
      if (FIFOStartId == 0) TakeFirstLayer(ds);
      if (!forCostRate) {
        Op_StockQty += qty;
        Op_StockValue += Num(ds, "stockvalue");
      }
    } else if (qty <= TotalQty) {
      TotalQty -= qty;
      TotalValue -= qty * IssueRate;
      if (!forCostRate) {
        Op_StockQty -= qty;
        Op_StockValue -= qty * IssueRate;
      }
    } else {
      // The rest of the layer goes out at its own rate before the next layer replaces IssueRate;
      // IQty is what the following layers still have to cover.
      IQty = qty - TotalQty;
      TotalValue -= TotalQty * IssueRate;
      if (!forCostRate) {
        Op_StockValue -= TotalQty * IssueRate;
        Op_StockQty -= TotalQty;
      }
      TotalQty = 0;
      LayerAdvance(IQty, f, !forCostRate);
    }
    CheckRunning(ds);
    ds.next();
    if (forCostRate && ownRows && !ds.eof() && Num(ds, "sourceid") == ParentDocId) break;
  }
}

void TValueStock::LayerAdvance(double q, const TFilter& f, bool opening) {
  // An issue before any receipt is not valued.
  if (FIFOStartId == 0) return;
  TXDS& rc = Receipts();
  // The layer under the cursor has just been emptied by the caller, so the step comes before the
  // first read.
  rc.next();
  while (RowMatches(rc, f)) {
    TotalQty += Num(rc, "qty");
    TotalValue += Num(rc, "stockvalue");
    if (TotalQty != 0) IssueRate = Rate(TotalValue, TotalQty);
    const double take = q <= TotalQty ? q : TotalQty;
    TotalQty -= take;
    TotalValue -= take * IssueRate;
    if (opening) {
      Op_StockQty -= take;
      Op_StockValue -= take * IssueRate;
    }
    CheckRunning(rc);
    // A layer that covers the rest keeps its remainder in TotalQty, and the cursor stays on it for
    // the next issue.
    if (q <= take) return;
    q -= take;
    TotalQty = 0;
    rc.next();
  }
  // What no layer covers is dropped.
}

// Prices q from the current layer onward and uses the layers up as it goes. With 10 left at rate 5
// and a next layer of 10 worth 60, a q of 12 costs 50 + 12 = 62 and leaves 8 worth 48. It returns
// 0 when no receipt was ever loaded.
double TValueStock::LayerPricing(double q, const TFilter& f, TPricing kind) {
  if (FIFOStartId == 0) return 0;
  TXDS& rc = Receipts();
  double value = 0;
  while (RowMatches(rc, f)) {
    // ReadValues means the cursor has moved to a layer whose figures are not loaded yet. It
    // survives the call, so if the layers ended at the date bound, a later call with a later bound
    // loads the waiting layer first.
    if (kind == TPricing::Running && ReadValues) {
      TotalQty = Num(rc, "qty");
      TotalValue = Num(rc, "stockvalue");
      if (TotalQty != 0) IssueRate = Rate(TotalValue, TotalQty);
    }
    if (q <= TotalQty) {
      value += q * IssueRate;
      TotalQty -= q;
      TotalValue -= q * IssueRate;
      q = 0;
      ReadValues = false;
      CheckRunning(rc, value);
      break;
    }
    value += TotalQty * IssueRate;
    TotalValue -= TotalQty * IssueRate;
    q -= TotalQty;
    TotalQty = 0;
    CheckRunning(rc, value);
    rc.next();
    ReadValues = true;
    // The cost rate loads the next layer at once, and only if it lies within the bounds, so that
    // otherwise IssueRate keeps the last layer's rate for the remainder priced below.
    if (kind == TPricing::CostRate && RowMatches(rc, f)) {
      TotalQty = Num(rc, "qty");
      TotalValue = Num(rc, "stockvalue");
      if (TotalQty != 0) IssueRate = Rate(TotalValue, TotalQty);
    }
  }
  // What no layer covers is priced at the last rate: 25 out of layers of 10 at 5 and 10 at 6 gives
  // 50 + 60 + 5 * 6 = 140.
  if (q > 0) value += q * IssueRate;
  return value;
}

// Call this before moving the cursor, since the message names the row ds stands on. The extra
// figure is for a sum that is not a member, such as the value being priced.
void TValueStock::CheckRunning(TXDS& ds, double extra) {
  // The array holds copies, so the value passed to CheckFinite is still the offending one after
  // the members have been cleared.
  const std::pair<const char*, double> figures[] = {
      {"quantity", TotalQty},
      {"value", TotalValue},
      {"rate", IssueRate},
      {"issue quantity", IQty},
      {"received quantity", Rec_StockQty},
      {"received value", Rec_StockValue},
      {"issued quantity", Iss_StockQty},
      {"issued value", Iss_StockValue},
      {"opening quantity", Op_StockQty},
      {"opening value", Op_StockValue},
      {"priced value", extra}};
  for (const auto& [what, v] : figures) {
    if (std::isfinite(v)) continue;
    const std::string name = "The running " + std::string(what) + " after " + Movement(ds);
    // No figure that overflowed is kept for the next call to go on from.
    TotalQty = TotalValue = IssueRate = IQty = 0;
    Op_StockQty = Op_StockValue = Rec_StockQty = Rec_StockValue = Iss_StockQty = Iss_StockValue = 0;
    CheckFinite(v, name);
  }
}

// Follows the opening stock while rows are dated before DocDate and then leaves it alone. After 10
// received and 4 issued earlier the opening is 6, and an issue on DocDate itself does not change
// it. It must run after the row has been added to the received or issued figures.
void TValueStock::AfterRow(TXDS& ds, TDateTime DocDate) {
  if (Date(ds, "docdate") >= DocDate) return;
  Op_StockQty = Rec_StockQty - Iss_StockQty;
  Op_StockValue = Rec_StockValue - Iss_StockValue;
}

// ---- Public valuations --------------------------------------------------------------------

double TValueStock::GetCostRate(double ItemId, TDateTime DocDate, double IssueQty,
                                const std::string& VMethod, const std::string& pLocid, double pCompid,
                                double pBranchid, double pBatchid) {
  CancelProbe();
  const std::string method = LowerCase(VMethod);
  const TFilter f{ItemId, DocDate, dbm->gf->strtofloatz(pLocid), pCompid, pBranchid, pBatchid};
  double result = 0;
  if (method == "w") {
    if (getcostrate_w_rebuild) {
      const double v = WeightedWalk(f, IssueQty, false);
      // The walk returns a value for the whole quantity, so it is divided back to a rate per unit;
      // 62 for 12 units gives about 5.17. A quantity of 0 gives 0 instead of a division by zero.
      result = IssueQty == 0 ? 0 : v / IssueQty;
    } else {
      result = CostQueryFirst(f, "rate");
    }
  } else if (method == "f") {
    FifoOpeningWalk(f, true);
    const double v = LayerPricing(IssueQty, f, TPricing::CostRate);
    result = IssueQty == 0 ? 0 : v / IssueQty;
  } else {
    return 0;
  }
  OldItemId = ItemId;
  return result;
}

// Values one movement per call. The first call for an item and location walks the opening stock,
// and each further call takes the row under the cursor and steps on, so calls must follow the
// order of the rows. The weighted cost query path does no walk and depends on no earlier call.
double TValueStock::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty,
                                  const std::string& VMethod, const std::string& pLocid, double pCompid,
                                  double pBranchid, double pBatchid) {
  CancelProbe();
  const std::string method = LowerCase(VMethod);
  if (method != "w" && method != "f") return 0;
  const double loc = dbm->gf->strtofloatz(pLocid);
  // One unit of TDateTime is a day, so the opening stock ends the day before DocDate.
  const TFilter opening{ItemId, DocDate - 1, loc, pCompid, pBranchid, pBatchid};
  // Only item and location are compared. With another date, method, company, branch or batch the
  // current walk simply goes on, unless InitStock or SetQueryMode was called in between.
  const bool cacheMiss = ItemId != OldItemId || loc != OldLocid;
  double result = 0;
  if (method == "w" && !getcostrate_w_rebuild) {
    result = CostQueryFirst(opening, "rate") * IssueQty;
  } else {
    if (cacheMiss) {
      if (method == "w") WeightedWalk(opening, IssueQty, true);
      else FifoOpeningWalk(opening, false);
    }
    TXDS& ds = Movements();
    result = method == "w" ? IssueRate * IssueQty : 0;
    if (!ds.eof() && Num(ds, "itemid") == ItemId) {
      const double qty = Num(ds, "qty");
      if (method == "w") {
        if (IsReceipt(ds)) {
          TotalQty += qty;
          TotalValue += Num(ds, "stockvalue");
          if (TotalQty != 0) IssueRate = Rate(TotalValue, TotalQty);
          // A receipt is worth what its row records; the average rate applies to issues alone.
          result = Num(ds, "stockvalue");
        } else {
          TotalQty -= qty;
          TotalValue -= qty * IssueRate;
        }
      } else if (IsFifoReceipt(ds)) {
        result = Num(ds, "stockvalue");
      } else {
        // The bound here is DocDate itself, so receipts of the same day can cover the issue
        // although the opening walk left them out.
        const TFilter bound{ItemId, DocDate, loc, pCompid, pBranchid, pBatchid};
        result = LayerPricing(IssueQty, bound, TPricing::Running);
      }
      CheckRunning(ds);
    }
    if (!ds.eof()) ds.next();
  }
  OldItemId = ItemId;
  OldLocid = loc;
  return result;
}

// Returns a quantity; the value, received, issued and opening figures remain in the members for
// the caller to read.
double TValueStock::GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                                    const std::string& pLocid, double pCompid, double pBranchid,
                                    double pBatchid) {
  CancelProbe();
  const std::string method = LowerCase(VMethod);
  const TFilter f{ItemId, DocDate, dbm->gf->strtofloatz(pLocid), pCompid, pBranchid, pBatchid};
  double result = 0;
  auto resetFigures = [this] {
    TotalQty = TotalValue = IssueRate = 0;
    Rec_StockQty = Rec_StockValue = Iss_StockQty = Iss_StockValue = Op_StockQty = Op_StockValue = 0;
  };
  if (method == "w" && getcostrate_w_rebuild) {
    TXDS& ds = Movements();
    Run(ds, WeightedSql(f, true), f);
    resetFigures();
    ds.first();
    while (RowMatches(ds, f)) {
      const double qty = Num(ds, "qty");
      if (IsReceipt(ds)) {
        const double value = Num(ds, "stockvalue");
        TotalQty += qty;
        TotalValue += value;
        Rec_StockQty += qty;
        Rec_StockValue += value;
        if (TotalQty != 0) IssueRate = Rate(TotalValue, TotalQty);
      } else {
        IQty = qty;
        TotalQty -= IQty;
        TotalValue -= IQty * IssueRate;
        Iss_StockQty += IQty;
        Iss_StockValue += IQty * IssueRate;
      }
      AfterRow(ds, DocDate);
      CheckRunning(ds);
      ds.next();
    }
    result = TotalQty;
  } else if (method == "w") {
    result = CostQueryFirst(f, "stockqty");
  } else if (method == "f") {
    RunFifo(f);
    resetFigures();
    FIFOStartId = 0;
    ReadValues = false;
    TXDS& ds = Movements();
    ds.first();
    while (RowMatches(ds, f)) {
      const double qty = Num(ds, "qty");
      if (IsFifoReceipt(ds)) {
        if (FIFOStartId == 0) TakeFirstLayer(ds);
        Rec_StockQty += qty;
        Rec_StockValue += Num(ds, "stockvalue");
      } else {
        Iss_StockQty += qty;
        if (qty <= TotalQty) {
          TotalQty -= qty;
          TotalValue -= qty * IssueRate;
          Iss_StockValue += qty * IssueRate;
        } else {
          // Pricing must begin with what is left of the current layer. With ReadValues true it
          // would load that layer's full quantity again.
          ReadValues = false;
          IQty = qty;
          Iss_StockValue += LayerPricing(IQty, f, TPricing::Running);
        }
      }
      AfterRow(ds, DocDate);
      CheckRunning(ds);
      ds.next();
    }
    result = TotalQty;
  } else {
    return 0;
  }
  OldItemId = ItemId;
  return result;
}

// The ages are delivered in RValue, one quantity for each range of PeriodStr; the returned text is
// empty on all paths. "0-30,31-60" gives the starts 0 and 31 and the ends 30 and 60. An empty
// item, such as one after a trailing comma, ends the list.
std::string TValueStock::GetStockAge(double ItemId, TDateTime DocDate, const std::string& PeriodStr,
                                     const std::string& pLocid) {
  SRange.clear();
  ERange.clear();
  RValue.clear();
  size_t start = 0;
  while (start <= PeriodStr.size()) {
    const size_t comma = PeriodStr.find(',', start);
    const std::string item = PeriodStr.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.empty()) break;
    const size_t dash = item.find('-');
    SRange.push_back(Trim(item.substr(0, dash)));
    ERange.push_back(dash == std::string::npos ? std::string() : Trim(item.substr(dash + 1)));
    RValue.push_back("0");
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  GetClosingStock(ItemId, DocDate, "f", pLocid, 0, 0, 0);
  TXDS& rc = Receipts();
  // After the closing walk the receipts cursor stands on the oldest layer that still has stock,
  // the one counted only in part below.
  FIFOStartId = rc.eof() ? 0 : Num(rc, "stockvalueid");
  // TotalQty held just the remainder of the current layer, so the whole stock is worked out again:
  // receipts of 10 and 10 less an issue of 4 give 16, where the layer alone has 6.
  TotalQty = Rec_StockQty - Iss_StockQty;
  if (TotalQty <= 0 || rc.isempty()) return {};
  const FormatSettings& fs = dbm->gf->ShortDateFormat;
  std::vector<double> counted(RValue.size(), 0);
  // Under first in, first out the newest receipts are the ones still held, so the stock is spread
  // from the last receipt backwards. For 16 in stock the newest receipt takes 10 and the oldest
  // open layer the remaining 6, which ends the loop.
  rc.last();
  for (;;) {
    if (Num(rc, "itemid") != ItemId) break;
    // Dropping the time of day makes the age a count of calendar days: day 100.25 less day 99.9
    // gives 1, not 0.35.
    const double age = std::floor(DocDate) - std::floor(Date(rc, "docdate"));
    if (age >= 0) {
      double qty = Num(rc, "stockvalueid") == FIFOStartId ? TotalQty : Num(rc, "qty");
      TotalQty -= qty;
      if (TotalQty < 0) {
        TotalQty = 0;
        qty = 0;
      }
      for (size_t k = 0; k < SRange.size(); ++k) {
        if (StrToInt(SRange[k]) <= age && age <= StrToInt(ERange[k])) {
          counted[k] += qty;
          RValue[k] = FloatToStr(counted[k], fs);
          break;
        }
      }
      if (TotalQty == 0) break;
    }
    if (rc.bof()) break;
    rc.prior();
  }
  return {};
}

// ---- Stock check --------------------------------------------------------------------------

double TValueStock::Balance(double item, double loc, const std::string& date) {
  const std::string& db = dbm->gf->dbase;
  // Oracle keeps its decode and Access its iif; every other engine reads the portable case.
  const std::string signedQty = db == "oracle"   ? "decode(plusorminus,'p',qty,-qty)"
                                : db == "access" ? "iif(plusorminus='p',qty,-qty)"
                                                 : "case when plusorminus='p' then qty else -qty end";
  std::string sql = "Select sum(" + signedQty + ") from stockvalue where itemid=:i and docdate <= :d";
  if (loc != 0) sql += " and locid=:l";
  sql += CancelStr;
  auto ds = dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText(sql);
  const FormatSettings& fs = dbm->gf->ShortDateFormat;
  ds->AssignParam(0, FloatToStr(item, fs), "n");
  ds->AssignParam(1, date, "d");
  if (loc != 0) ds->AssignParam(2, FloatToStr(loc, fs), "n");
  ds->open();
  const double balance = ds->eof() || ds->FieldCount() == 0 ? 0 : ds->Fields()[0].AsFloat();
  ds->close();
  return balance;
}

// Takes rows strictly after the date, where Balance stops, so no row is counted twice. It relies
// on CancelProbe having created the work dataset.
void TValueStock::OpenLaterMovements(double item, double loc, const std::string& date) {
  std::string sql = loc != 0 ? "select * from stockvalue where itemid = :i and docdate > :d and locid=:l "
                             : "select * from stockvalue where itemid = :i and docdate > :d ";
  sql += CancelStr + " order by  DOCDATE, DOCTIME";
  const FormatSettings& fs = dbm->gf->ShortDateFormat;
  work->close();
  work->SetSqlText(sql);
  work->AssignParam(0, FloatToStr(item, fs), "n");
  work->AssignParam(1, date, "d");
  if (loc != 0) work->AssignParam(2, FloatToStr(loc, fs), "n");
  work->open();
  work->first();
}

// Applies a change on one date and then replays the later movements, because the change shifts
// every balance after it. With 5 in stock, an issue raised by 4 leaves 1, and a later issue of 2
// would bring it to -1 and is reported with its date. The result is "T" or the message.
std::string TValueStock::OneDateCheck(double item, double loc, const std::string& date,
                                      const std::string& porm, double change) {
  double balance = Balance(item, loc, date);
  // Rounding after each step keeps a tiny binary remainder below zero from being taken for a
  // shortage.
  balance = TGeneralFunctions::PRound(porm == "p" ? balance + change : balance - change, csdec);
  if (balance < 0) return "Not enough stock on " + date;
  OpenLaterMovements(item, loc, date);
  for (; !work->eof(); work->next()) {
    const double qty = Num(*work, "qty");
    balance = TGeneralFunctions::PRound(PlusOrMinus(*work) == "p" ? balance + qty : balance - qty, csdec);
    if (balance < 0) return "Not enough stock on " + work->fieldbyname("docdate").AsString();
  }
  return "T";
}

// The stored movement is still in the table at its old date, so the check takes it back there and
// adds the new quantity at the new date. An issue of 5 moved to a later day as 6 gives +5 at the
// earlier date and -6 at the later one; moved to an earlier day, it gives -6 first and +5 later.
std::string TValueStock::TwoDateCheck(double item, double loc, const std::string& docdate,
                                      const std::string& olddate, const std::string& porm, double qty,
                                      double oldqty) {
  const FormatSettings& fs = dbm->gf->ShortDateFormat;
  const bool receipt = porm == "p";
  const bool movedLater = StrToDateTime(olddate, fs) <= StrToDateTime(docdate, fs);
  const std::string& early = movedLater ? olddate : docdate;
  const std::string& late = movedLater ? docdate : olddate;
  const TDateTime lateDate = StrToDateTime(late, fs);
  // At the earlier date one side of the move applies, at the later date the other.
  const double atEarly = movedLater ? (receipt ? -oldqty : oldqty) : (receipt ? qty : -qty);
  const double atLate = movedLater ? (receipt ? qty : -qty) : (receipt ? -oldqty : oldqty);

  double balance = TGeneralFunctions::PRound(Balance(item, loc, early) + atEarly, csdec);
  if (balance < 0) return "Not enough stock on " + early;
  OpenLaterMovements(item, loc, early);
  bool lateApplied = false;
  for (; !work->eof(); work->next()) {
    const TDateTime rowDate = Date(*work, "docdate");
    const bool rowIsIssue = PlusOrMinus(*work) == "m";
    // A receipt's change applies ahead of all rows of the later date. An issue's change waits for
    // the first issue of that date, so receipts sorted before it already count.
    const bool reached = receipt ? rowDate >= lateDate
                                 : (rowDate == lateDate && rowIsIssue) || rowDate > lateDate;
    if (!lateApplied && reached) {
      balance = TGeneralFunctions::PRound(balance + atLate, csdec);
      lateApplied = true;
    }
    const double rowQty = Num(*work, "qty");
    balance = TGeneralFunctions::PRound(PlusOrMinus(*work) == "p" ? balance + rowQty : balance - rowQty, csdec);
    if (balance < 0) return "Not enough stock on " + work->fieldbyname("docdate").AsString();
  }
  // No row reached the later date, so the second half of the move is still open and must be
  // checked on its own.
  if (!lateApplied) {
    balance = TGeneralFunctions::PRound(balance + atLate, csdec);
    if (balance < 0) return "Not enough stock on " + late;
  }
  return "T";
}

std::string TValueStock::CheckStock(const std::string& pitemid, const std::string& poldid,
                                    const std::string& docdate, const std::string& olddate,
                                    const std::string& porm, const std::string& pqty,
                                    const std::string& poldqty, const std::string& dec,
                                    const std::string& plocid, const std::string& poldlocid) {
  CancelProbe();
  const FormatSettings& fs = dbm->gf->ShortDateFormat;
  const double item = StrToFloat(pitemid, fs);
  const double oldItem = StrToFloat(poldid, fs);
  const double qty = StrToFloat(pqty, fs);
  const double oldQty = StrToFloat(poldqty, fs);
  const double loc = dbm->gf->strtofloatz(plocid);
  const double oldLoc = dbm->gf->strtofloatz(poldlocid);
  csdec = dec.empty() ? 2 : StrToInt(dec);
  // Invalid dates raise before anything is read.
  StrToDateTime(docdate, fs);
  if (!olddate.empty()) StrToDateTime(olddate, fs);

  const bool sameItem = oldItem == 0 || oldItem == item;
  const bool sameLoc = oldLoc == 0 || loc == 0 || oldLoc == loc;
  if (sameItem && sameLoc) {
    // The balance already contains the stored movement, so only the difference counts: an issue
    // changed from 3 to 7 is checked as a further 4.
    if (olddate.empty() || olddate == docdate) return OneDateCheck(item, loc, docdate, porm, qty - oldQty);
    return TwoDateCheck(item, loc, docdate, olddate, porm, qty, oldQty);
  }
  // With another item or location, the old place gives the movement up and the new place takes it
  // in full. Taking back a receipt can leave the old place short, so it is checked first, and its
  // message is returned without checking the new one.
  std::string result = OneDateCheck(oldItem, oldLoc, olddate.empty() ? docdate : olddate, porm, 0 - oldQty);
  if (result == "T") result = OneDateCheck(item, loc, docdate, porm, qty);
  return result;
}

}  // namespace qrv
