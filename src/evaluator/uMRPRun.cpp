/*
 * Plans in passes over MRPTABLE, with RunMRP setting the order. ExplodeDemands posts each demand's
 * rows under consecutive ids, NetRequirements builds one record per row, PlanDependentDemand
 * replans those records from parent to child, and WriteResults stores them. IList and BList point
 * at the same records in two orders, so a change made by ReplanItem through one is seen through
 * the other. An overflow travels as TRowOverflow to the pass, which marks the demand failed; its
 * rows are deleted between passes and netting starts over.
 */
#include "evaluator/uMRPRun.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UParse.h"
#include "evaluator/uBOM.h"
#include "evaluator/uEvalProvider.h"
#include "platform/uErrors.h"
#include "platform/uService.h"
#include "platform/uText.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr const char* kDefaultBOMSQL = "Select * from BOMTree where BOMId = :BOMID order by mtreeid";
constexpr const char* kDefaultStockParamSQL = "Select SafetyStock, LotSize from itemmaster where itemmasterid = :i";

// Oracle keeps its nvl and decode; every other engine gets the portable coalesce and case.
std::string DefaultSchRecSQL(const std::string& db) {
  // A sum over no rows is NULL in SQL, so it is turned into 0 here.
  const char* sum = db == "oracle" ? "Nvl" : "coalesce";
  // The range leaves out :s and takes in :e, so ranges laid end to end count a receipt once.
  return std::string("Select ") + sum + "(Sum(RecQty-IssQty),0) FROM SCHREC WHERE Itemid = :i and RecDate > :s and RecDate <= :e";
}

std::string DefaultStockSQL(const std::string& db) {
  // Rows marked 'p' add and all others subtract: a 'p' row of 10 and another row of 4 give 6.
  if (db == "oracle") return "Select nvl(sum(decode(plusorminus, 'p', qty, 0-qty)), 0) sumqty from stockvalue where sitemid = :i";
  return "Select coalesce(sum(case when plusorminus = 'p' then qty else 0-qty end), 0) sumqty from stockvalue where sitemid = :i";
}

// An empty result or a missing column counts as 0, so an item without a parameter row gets no
// safety stock and a lot size of 0, which means no rounding.
double FirstNumber(TXDS& ds, int column = 0) {
  if (ds.eof() || ds.FieldCount() <= column) return 0;
  return ds.Fields()[column].AsFloat();
}

// An index past the end appends at the end, not at that index. The level lists stay aligned
// because a row is checked to have its parent entry first, so its own index is at most the list's
// size.
void SetEntry(std::vector<std::string>& list, size_t index, const std::string& value) {
  if (index < list.size()) list[index] = value;
  else list.push_back(value);
}

// Equal to the bit: 0 and -0 are told apart, as the numbers computed from them may be.
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A number of one requirement row's computation that overflowed: its demand fails.
struct TRowOverflow {
  int Recid;
  std::string Message;
};

}  // namespace

// Both are defined here because the header only forward-declares TXDS, and destroying the
// unique_ptr members needs the full type.
TMRPRun::TMRPRun() = default;
TMRPRun::~TMRPRun() { ClearRecs(); }

TGeneralFunctions& TMRPRun::gf() const { return *dbm->gf; }
const FormatSettings& TMRPRun::Fs() const { return dbm->gf->ShortDateFormat; }

void TMRPRun::Trace(const std::string& line) const {
  if (gf().DoDebug && gf().DoDebug->Active()) gf().DoDebug->Msg(line);
}

// Puts the converted date in place of ":value" (6 characters) in the session's template, or
// returns it bare when the template has no such mark. It serves the trace lines; the statements
// get their dates as parameters.
std::string TMRPRun::DbLiteral(TDateTime d) const {
  std::string literal = gf().DbDateString;
  const std::string value = gf().ConvertToDBDateTime(gf().dbase, d);
  const size_t at = literal.find(":value");
  if (at == std::string::npos) return value;
  return literal.replace(at, 6, value);
}

std::string TMRPRun::Num(double v) const { return FloatToStr(v, Fs()); }
std::string TMRPRun::Written(double v, const std::string& what) const { return FloatToStr(CheckFinite(v, what), Fs()); }
std::string TMRPRun::DateText(TDateTime d) const { return DateTimeToStr(d, Fs()); }

// For a lot size of 10, 25 gives the ratio 2.5, cut to 2 and raised to 3, so 30; 20 gives exactly
// 2 and stays 20. The cut goes toward zero, so a negative quantity would not be raised in size;
// both callers pass 0 or more.
double TMRPRun::RoundToLot(double Qty, double LotSize) {
  if (LotSize == 0) return Qty;
  const double ratio = Qty / LotSize;
  double whole = std::trunc(ratio);
  if (ratio - whole > 0) whole += 1;
  return whole * LotSize;
}

// Stock figures belong to the item and not to one demand, so the error is raised again as one that
// the netting pass does not catch, and the run ends.
double TMRPRun::ItemNumber(const std::function<double()>& read, double item, const char* what) const {
  try {
    return read();
  } catch (const ENotFinite& e) {
    throw EEvalError("The " + std::string(what) + " of item " + Num(item) + ": " + e.what());
  }
}

void TMRPRun::CheckItemFinite(double v, double item, const std::string& what) const {
  CheckFinite(v, "The " + what + " of item " + Num(item));
}

// The description is a callable, so its text is built only for a number that failed and not for
// every row. The row id goes with the error so that the catching pass can find the demand to
// blame.
template <class What>
double TMRPRun::RowNumber(double v, int recid, const What& what) const {
  if (std::isfinite(v)) return v;
  try {
    return CheckFinite(v, what());
  } catch (const ENotFinite& e) {
    throw TRowOverflow{recid, e.what()};
  }
}

// A binary search that relies on demands_ being in ascending id order. With the ranges 1 to 4 and
// 5 to 9, id 6 finds the last range starting at or before it, 5 to 9, and then checks the range's
// end. The pointer is good only while demands_ does not grow.
TMRPRun::TDemandRows* TMRPRun::DemandOfRow(int recid) {
  auto after = std::upper_bound(demands_.begin(), demands_.end(), recid,
                                [](int id, const TDemandRows& d) { return id < d.First; });
  if (after == demands_.begin()) return nullptr;
  TDemandRows& d = *std::prev(after);
  return recid <= d.Last ? &d : nullptr;
}

// Only marks and reports. The rows stay in MRPTABLE until DropFailedDemands, so a pass can go on
// and find further failures; it skips the rows of demands already marked.
void TMRPRun::FailDemand(TDemandRows& d, const std::string& why) {
  d.Failed = true;
  const std::string m = d.Label + " fails: " + why;
  FailedDemands.push_back(m);
  gf().DoDebug->LogQuietly(gf().Qrv_logstr, "uMRPRun", "RunMRP", m);
}

// Consecutive ids let one range delete remove exactly one demand's rows. Dropped keeps later
// rounds from deleting the same range again.
void TMRPRun::DropFailedDemands() {
  for (TDemandRows& d : demands_) {
    if (!d.Failed || d.Dropped) continue;
    Trace(">>Firing Sql - Delete from MRPTABLE rows " + std::to_string(d.First) + " to " + std::to_string(d.Last));
    Work->close();
    Work->SetSqlText("Delete from MRPTABLE where mrptableid >= " + std::to_string(d.First) +
                     " and mrptableid <= " + std::to_string(d.Last));
    Work->execsql();
    d.Dropped = true;
  }
}

// The pointer lists are emptied before records_, which owns what they point at.
void TMRPRun::ClearRecs() {
  IList.clear();
  BList.clear();
  IListAt.clear();
  replanned_.clear();
  records_.clear();
}

void TMRPRun::RunMRP() {
  if (dbm == nullptr) throw EEvalError("The requirements run needs a database connection");
  FailedDemands.clear();
  Work = dbm->GetXDS();
  Work->Setbuffered(true);
  MRP = dbm->GetXDS();
  MRP->Setbuffered(true);
  SchRec = dbm->GetXDS();
  SchRec->Setbuffered(true);
  // Done before the transaction opens, so a missing definition ends the run with nothing changed.
  ReadMRPNode();
  // The emptying of MRPTABLE and every row written after it stand or fall together: a run
  // that fails leaves the last run's result.
  if (!dbm->Connection) throw EEvalError("The requirements run needs a database connection");
  TTransactionScope scope(*dbm->Connection, TTransactionScope::EKind::Transaction);
  OpenDemands();
  ExplodeDemands();
  // Each pass that fails a demand drops its rows and nets the others again without it; a pass
  // fails only demands not failed before, so the passes end.
  while (!(NetRequirements() && PlanDependentDemand())) DropFailedDemands();
  WriteResults();
  scope.Commit();
}

void TMRPRun::ReadMRPNode() {
  const XmlDoc doc = LoadBOMDefinition(gf());
  XmlNode mrp = FindNode(doc.Root(), "mrp");
  // Shown in a box where a user sits: here the run ends before anything is emptied.
  if (!mrp) throw EServiceMessage("<mrp> tag is not found");
  const std::string& db = gf().dbase;
  // The fallback stands in for a missing element only; an element that is present is taken even
  // when its text is empty.
  auto pick = [&](const char* element, const std::string& fallback) {
    XmlNode node = FindNode(mrp, element);
    return node ? NodeText(node) : fallback;
  };
  LoadBOMSQL = pick("getbom", kDefaultBOMSQL);
  // Parameters of this statement are bound by position, so a replacement must keep the order item,
  // start, end. The two stock statements get the item as their first parameter.
  SchRecSQL = pick("getschrec", DefaultSchRecSQL(db));
  StockSQL = pick("getstock", DefaultStockSQL(db));
  StockParamSQL = pick("getstockparams", kDefaultStockParamSQL);
}

void TMRPRun::OpenDemands() {
  Trace("st - " + DbLiteral(StartDate));
  Trace("ed - " + DbLiteral(EndDate));
  Demand = dbm->GetXDS();
  Demand->Setbuffered(true);
  // Both end dates are included, and demands of zero or less are left out.
  Demand->SetSqlText("Select * from Demand where DemandDate between :st and :ed and demandqty > 0");
  Demand->AssignParam(0, DateText(StartDate), "d");
  Demand->AssignParam(1, DateText(EndDate), "d");
  Demand->open();
}

void TMRPRun::ExplodeDemands() {
  Trace(">>Firing Sql - Delete from MRPTABLE");
  Work->close();
  Work->SetSqlText("Delete from MRPTABLE");
  Work->execsql();
  // Ids restart with each run, which the ranges in demands_ are built on.
  MRPTableId = 1;
  demands_.clear();
  const bool demandHasBom = Demand->findfield("bomid") != nullptr;
  for (Demand->first(); !Demand->eof(); Demand->next()) {
    // A demand whose numbers are not finite, or whose gross quantities overflow, fails alone:
    // none of its rows is written, so no other requirement is computed with it.
    std::vector<TPlannedRow> rows;
    try {
      if (Demand->fieldbyname("demandqty").AsFloat() == 0) continue;
      if (demandHasBom) BOMId = Demand->fieldbyname("bomid").AsString();
      else FindBOMId();
      OpenBOM();
      if (!BOM->isempty()) rows = ExplodeDemand();
      BOM->close();
    } catch (const ENotFinite& e) {
      if (BOM) BOM->close();
      // Nothing was posted for this demand, so the entry is a temporary that never enters demands_
      // and counts as dropped already.
      TDemandRows failed{0, 0, DemandLabel(), true, true};
      FailDemand(failed, e.what());
      continue;
    }
    if (rows.empty()) continue;
    // The range is taken before posting, since each posted row advances MRPTableId: a next id of 5
    // and three rows give 5 to 7. An empty plan is skipped above, as its range would end before it
    // starts.
    demands_.push_back({MRPTableId, MRPTableId + static_cast<int>(rows.size()) - 1, DemandLabel()});
    for (const TPlannedRow& r : rows) PostPlannedRow(r);
  }
}

// Reads the current row of Demand, so it must be called before the cursor moves on. The quantity
// is given as RawText because reading it as a number may be the very failure reported.
std::string TMRPRun::DemandLabel() const {
  return "The demand of item " + Demand->fieldbyname("itemid").AsString() + " dated " +
         Demand->fieldbyname("demanddate").AsString() + " (demandqty " + Demand->fieldbyname("demandqty").RawText() +
         ")";
}

// Used only when the Demand result has no bomid column. The first BOMMaster row wins, and an item
// without one leaves BOMId empty.
void TMRPRun::FindBOMId() {
  const double item = Demand->fieldbyname("itemid").AsFloat();
  Trace("i - " + Num(item));
  if (!BOMMast) {
    BOMMast = dbm->GetXDS();
    BOMMast->Setbuffered(true);
  }
  BOMMast->close();
  BOMMast->SetSqlText("Select Bomid from BOMMaster where itemid = :i");
  BOMMast->AssignParam(0, Num(item), "n");
  BOMMast->open();
  BOMId = BOMMast->eof() ? std::string() : BOMMast->Fields()[0].AsString();
  BOMMast->close();
}

// Parameters are matched by name, ignoring case, so the statement may hold them in any order. The
// session number is bound only when there is more than one parameter.
void TMRPRun::OpenBOM() {
  const std::string connectno = std::to_string(gf().SesCount);
  Trace("bomid - " + BOMId);
  Trace("connectno - " + connectno);
  if (!BOM) {
    BOM = dbm->GetXDS();
    BOM->Setbuffered(true);
  }
  BOM->close();
  BOM->SetSqlText(LoadBOMSQL);
  const std::vector<std::string>& names = BOM->GetParamNames();
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    if (IEquals(names[i], "bomid")) BOM->AssignParam(i, BOMId, "c");
    else if (names.size() > 1 && IEquals(names[i], "connectno")) BOM->AssignParam(i, connectno, "n");
  }
  BOM->open();
}

// Fills only what comes straight from the structure; ExplodeDemand adds the dates, quantity and
// level.
TMRPRun::TPlannedRow TMRPRun::StructureRow() const {
  Trace(">>Posting To MRP Table");
  Trace(BOM->fieldbyname("itemid").AsString());
  Trace("BOM Qty" + BOM->fieldbyname("bomqty").AsString());
  // Written as the engine gave them, but only when they are finite numbers.
  (void)BOM->fieldbyname("itemid").AsFloat();
  (void)BOM->fieldbyname("bomqty").AsFloat();
  TPlannedRow r;
  r.itemid = BOM->fieldbyname("itemid").AsString();
  r.bomqty = BOM->fieldbyname("bomqty").AsString();
  r.bomtreeid = BOM->fieldbyname("bomtreeid").AsString();
  return r;
}

// Takes the next id, so rows must be posted in the order of the plan and with no other posting
// between them. The finalqty of 0 stands until WriteResults.
void TMRPRun::PostPlannedRow(const TPlannedRow& r) {
  MRP->close();
  MRP->Append("mrptable");
  MRP->Submit("mrptableid", std::to_string(MRPTableId++), "c");
  MRP->Submit("itemid", r.itemid, "c");
  MRP->Submit("bomqty", r.bomqty, "c");
  MRP->Submit("finalqty", "0", "c");
  MRP->Submit("bomtreeid", r.bomtreeid, "c");
  MRP->Submit("reqdate", r.reqdate, "d");
  MRP->Submit("plandate", r.plandate, "d");
  MRP->Submit("Demandqty", r.demandqty, "c");
  MRP->Submit("mlevel", r.mlevel, "c");
  MRP->Post();
}

// Needs the structure with every parent before its children. ReqDateList and QtyList hold, at
// index level - 1, the planned date and gross quantity of the latest row of that level. A demand
// of 10 for day 30 with a lead time of 5 is planned for day 25; a child with bomqty 3 and lead
// time 2 is then required on day 25, planned for day 23, with a gross quantity of 30.
std::vector<TMRPRun::TPlannedRow> TMRPRun::ExplodeDemand() {
  std::vector<TPlannedRow> rows;
  const TDateTime Dd = Demand->fieldbyname("demanddate").AsDateTime();
  const double Dq = Demand->fieldbyname("demandqty").AsFloat();
  auto plan = [&](TPlannedRow r, TDateTime req, TDateTime planned, double qty, const std::string& level) {
    const std::string q = Written(qty, "The gross quantity of item " + r.itemid + " at level " + level);
    Trace("Reqdate - " + DateText(req));
    Trace("Plandate - " + DateText(planned));
    Trace("DemanQty - " + q);
    Trace("Mlevel - " + level);
    r.reqdate = DateText(req);
    r.plandate = DateText(planned);
    r.demandqty = q;
    r.mlevel = level;
    rows.push_back(std::move(r));
  };
  BOM->first();
  const TDateTime firstPlan = Dd - BOM->fieldbyname("leadtime").AsFloat();
  // The first structure row stands for the demanded item itself: it takes the demand's quantity as
  // it is, not multiplied by its bomqty.
  plan(StructureRow(), Dd, firstPlan, Dq, BOM->fieldbyname("mlevel").AsString());
  ReqDateList.assign({DateText(firstPlan)});
  QtyList.assign({Num(Dq)});
  for (BOM->next(); !BOM->eof(); BOM->next()) {
    TPlannedRow row = StructureRow();
    const int L = static_cast<int>(BOM->fieldbyname("mlevel").AsInteger());
    if (L < 2) throw EServiceMessage("Improper bom tree");
    // A row of level 3 finds its parent, level 2, at index 1. Level 1 belongs to the first row
    // alone, hence the check above, which also keeps this subtraction from wrapping around.
    const size_t parent = static_cast<size_t>(L - 2);
    if (parent >= ReqDateList.size())
      throw EEvalError("The structure row of item " + BOM->fieldbyname("itemid").AsString() + " at level " +
                       std::to_string(L) + " has no parent row one level up");
    // Dates and quantities are carried as text and read back, so a child is computed from the same
    // text that its parent row posts.
    const TDateTime R = StrToDateTime(ReqDateList[parent], Fs());
    const double Q = StrToFloat(QtyList[parent], Fs());
    const TDateTime P = R - BOM->fieldbyname("leadtime").AsFloat();
    const double G = Q * BOM->fieldbyname("bomqty").AsFloat();
    plan(std::move(row), R, P, G, std::to_string(L));
    // Replaces the entry of an earlier sibling, so the children that follow read this row as their
    // parent.
    SetEntry(ReqDateList, static_cast<size_t>(L - 1), DateText(P));
    SetEntry(QtyList, static_cast<size_t>(L - 1), rows.back().demandqty);
  }
  return rows;
}

// Work is shared with the other item lookups and the deletes, so the number is taken out and the
// dataset closed before returning.
double TMRPRun::StockOnHand(double item) {
  Trace("itemid - " + Num(item));
  Work->close();
  Work->SetSqlText(StockSQL);
  if (Work->ParamCount() > 0) Work->AssignParam(0, Num(item), "c");
  Work->open();
  const double qty = FirstNumber(*Work);
  Work->close();
  return qty;
}

// Read by column position: the first column is the safety stock and the second the lot size,
// whatever their names.
void TMRPRun::StockParams(double item, double& Safe, double& LotSize) {
  Trace("itemid - " + Num(item));
  Work->close();
  Work->SetSqlText(StockParamSQL);
  if (Work->ParamCount() > 0) Work->AssignParam(0, Num(item), "c");
  Work->open();
  Safe = FirstNumber(*Work, 0);
  LotSize = FirstNumber(*Work, 1);
  Work->close();
}

double TMRPRun::ScheduledReceipts(double Item, TDateTime FromDate, TDateTime ToDate) {
  Trace("itemid - " + Num(Item));
  Trace("s - " + DbLiteral(FromDate));
  Trace("e - " + DbLiteral(ToDate));
  SchRec->close();
  SchRec->SetSqlText(SchRecSQL);
  const int n = SchRec->ParamCount();
  if (n > 0) SchRec->AssignParam(0, Num(Item), "c");
  if (n > 1) SchRec->AssignParam(1, DateText(FromDate), "d");
  if (n > 2) SchRec->AssignParam(2, DateText(ToDate), "d");
  SchRec->open();
  const double qty = FirstNumber(*SchRec);
  SchRec->close();
  return qty;
}

// Carries one running availability A through each item's rows. With a stock of 20, a lot size of
// 10 and demands of 15 and 12, the first row needs nothing and leaves 5; the second needs 7, is
// covered by a lot of 10 and leaves 3. Safety stock is only recorded here and enters the need in
// ReplanItem.
bool TMRPRun::NetRequirements() {
  ClearRecs();
  bool sound = true;
  MRP->close();
  // The order is essential: a change of item resets the running values, and receipts are added
  // over rising dates.
  MRP->SetSqlText("Select * from MRPTABLE order by ITEMID, REQDATE");
  MRP->open();
  // As the start of an item's first range it brings in every receipt after this date up to the
  // first required date.
  const TDateTime kNoDate = EncodeDate(1900, 1, 1);
  bool first = true;
  double item = 0, A = 0, S = 0, Z = 0;
  size_t itemRows = 0;
  TDateTime W = kNoDate;
  for (MRP->first(); !MRP->eof(); MRP->next()) {
    const int recid = static_cast<int>(MRP->fieldbyname("mrptableid").AsInteger());
    TDemandRows* demand = DemandOfRow(recid);
    if (demand && demand->Failed) continue;
    const double rowItem = MRP->fieldbyname("itemid").AsFloat();
    if (first || rowItem != item) {
      first = false;
      item = rowItem;
      itemRows = 0;
      W = kNoDate;
      A = ItemNumber([&] { return StockOnHand(item); }, item, "stock");
      // StockParams hands back its two numbers through S and Z; the 0.0 only satisfies the type
      // that ItemNumber expects.
      ItemNumber([&] { StockParams(item, S, Z); return 0.0; }, item, "stock parameters");
      if (Z < 0)
        throw EEvalError("The item " + Num(item) + " has the lot size " + Num(Z) + ", below 0: the run stops");
    }
    const TDateTime req = MRP->fieldbyname("reqdate").AsDateTime();
    // Rows of the same date share one reading, so receipts are not added twice. Required dates 5
    // and 9 read the receipts up to 5, then those after 5 up to 9.
    if (req != W) {
      A += ItemNumber([&] { return ScheduledReceipts(item, W, req); }, item, "scheduled receipts");
      CheckItemFinite(A, item, "availability");
      W = req;
    }
    if (++itemRows > MaxItemRows)
      throw EEvalError("The item " + Num(item) + " has more than " + std::to_string(MaxItemRows) +
                       " requirement rows in the run, the limit of rows of one item in a requirements run");
    auto rec = std::make_unique<TMRec>();
    // The availability before this row's own demand is taken from it, which is where a replan of
    // the row starts.
    rec->AvlQty = A;
    const double D = MRP->fieldbyname("demandqty").AsFloat();
    // Computed aside and taken only when every number is finite; an overflow fails the row's
    // demand and leaves the availability as the rows before it left it.
    double N = 0, after = 0;
    try {
      auto row = [&] { return "row " + std::to_string(recid) + " of item " + Num(item); };
      N = RowNumber(D - A, recid, [&] { return "The need of " + row() + " (demand " + Num(D) + ", available " + Num(A) + ")"; });
      if (N > 0) {
        after = 0;
      } else {
        N = 0;
        after = RowNumber(A - D, recid, [&] { return "The availability after " + row(); });
      }
      // What the lot rounding adds beyond the need stays available.
      const double lot = RowNumber(RoundToLot(N, Z), recid, [&] {
        return "The lot rounding of " + row() + " (need " + Num(N) + ", lot size " + Num(Z) + ")";
      });
      after = RowNumber(after + lot - N, recid, [&] { return "The availability after " + row(); });
    } catch (const TRowOverflow& o) {
      // A row outside every posted range has no demand that could fail alone, so the whole run
      // ends.
      if (!demand) throw EEvalError(o.Message);
      FailDemand(*demand, o.Message);
      sound = false;
      continue;
    }
    A = after;
    rec->Recid = recid;
    rec->ItemId = item;
    rec->FinalQty = N;
    rec->Safe = S;
    rec->LSize = Z;
    rec->DemandQty = D;
    // The lists hold plain pointers. They stay valid when records_ grows, because each record has
    // its own allocation.
    IList.push_back(rec.get());
    BList.push_back(rec.get());
    records_.push_back(std::move(rec));
  }
  MRP->close();
  return sound;
}

// Runs only after a netting pass without failures, so each row of MRPTABLE has a record and the
// table and BList can be walked in step. Ids put parents before children, and a child's
// requirement is its parent's planned quantity times bomqty, no longer the gross quantity: a
// parent planned at 30 with a bomqty of 2 asks for 60.
bool TMRPRun::PlanDependentDemand() {
  bool sound = true;
  MRP->close();
  MRP->SetSqlText("Select * from MRPTABLE order by MRPTABLEID");
  MRP->open();
  // Brings BList from item order into id order, the order of the rows just opened.
  std::stable_sort(BList.begin(), BList.end(), [](const TMRec* a, const TMRec* b) { return a->Recid < b->Recid; });
  IListAt.clear();
  for (size_t k = 0; k < IList.size(); ++k) IListAt.emplace(IList[k]->Recid, k);
  std::vector<std::string> levels;
  size_t i = 0;
  for (MRP->first(); !MRP->eof() && i < BList.size(); MRP->next(), ++i) {
    const int L = static_cast<int>(MRP->fieldbyname("mlevel").AsInteger());
    const double item = MRP->fieldbyname("itemid").AsFloat();
    const int recid = static_cast<int>(MRP->fieldbyname("mrptableid").AsInteger());
    TDemandRows* demand = DemandOfRow(recid);
    if (demand && demand->Failed) continue;
    try {
      if (L > 1) {
        const size_t parent = static_cast<size_t>(L - 2);
        if (parent >= levels.size())
          throw EEvalError("The requirement row " + std::to_string(recid) + " has no parent row one level up");
        const double G = RowNumber(StrToFloat(levels[parent], Fs()) * MRP->fieldbyname("bomqty").AsFloat(), recid, [&] {
          return "The gross requirement of row " + std::to_string(recid) + " of item " + Num(item);
        });
        ReplanItem(recid, G, item);
      } else {
        ReplanItem(recid, MRP->fieldbyname("demandqty").AsFloat(), item);
        // A new top row starts a new structure, whose children must not find parents of the one
        // before.
        levels.clear();
      }
    } catch (const TRowOverflow& o) {
      // The row whose number overflowed names the demand that fails, also when another row's
      // replanning reached it.
      TDemandRows* culprit = DemandOfRow(o.Recid);
      if (!culprit) throw EEvalError(o.Message);
      FailDemand(*culprit, o.Message);
      sound = false;
      continue;
    }
    // Read after the replan, so children build on the quantity that was just planned, lot rounding
    // included.
    SetEntry(levels, static_cast<size_t>(std::max(L - 1, 0)), Num(BList[i]->FinalQty));
  }
  MRP->close();
  return sound;
}

// Starts from the availability stored on the row and carries the change through the item's later
// rows, which stand together in IList. With 5 available, a requirement of 12, a safety stock of 4
// and a lot size of 10, the need is 11, the plan 20, and 13 pass on to the next row.
void TMRPRun::ReplanItem(int Recid, double Qty, double Item) {
  const auto found = IListAt.find(Recid);
  if (found == IListAt.end()) return;
  size_t k = found->second;
  double A = IList[k]->AvlQty;
  // Every later requirement of the item is replanned from the new availability; the records
  // change only when every row's numbers are finite. A row the walks left chained, reached with
  // the availability and quantity it holds, would be written as it stands to the item's last
  // row: the walk ends there.
  replanned_.clear();
  while (k < IList.size() && IList[k]->ItemId == Item) {
    TMRec& r = *IList[k];
    if (r.Chained && SameBits(A, r.AvlQty) && SameBits(Qty, r.DemandQty)) break;
    auto row = [&] { return "row " + std::to_string(r.Recid) + " of item " + Num(Item); };
    const double need = RowNumber(Qty + r.Safe - A, r.Recid, [&] {
      return "The need of " + row() + " (requirement " + Num(Qty) + ", safety stock " + Num(r.Safe) + ", available " +
             Num(A) + ")";
    });
    const double F = RowNumber(RoundToLot(std::max(need, 0.0), r.LSize), r.Recid, [&] {
      return "The lot rounding of " + row() + " (need " + Num(need) + ", lot size " + Num(r.LSize) + ")";
    });
    // Collected and not yet stored: an overflow further down leaves the function with all records
    // as they were.
    replanned_.push_back({&r, A, F, Qty});
    A = RowNumber(A + F - Qty, r.Recid, [&] { return "The availability after " + row(); });
    if (++k < IList.size()) Qty = IList[k]->DemandQty;
  }
  for (const TReplanned& p : replanned_) {
    p.rec->AvlQty = p.avl;
    p.rec->FinalQty = p.final;
    p.rec->DemandQty = p.qty;
    p.rec->Chained = true;
  }
}

// Pairs ids and records by position, which holds because both are in id order and the rows of
// failed demands are gone by now.
void TMRPRun::WriteResults() {
  MRP->close();
  MRP->SetSqlText("Select * from MRPTABLE order by MRPTABLEID");
  MRP->open();
  std::vector<double> ids;
  for (MRP->first(); !MRP->eof(); MRP->next()) ids.push_back(MRP->fieldbyname("mrptableid").AsFloat());
  // The ids are read out and the dataset closed before the first edit, so no row is changed under
  // an open read of the table.
  MRP->close();
  auto writer = dbm->GetXDS();
  for (size_t i = 0; i < ids.size() && i < BList.size(); ++i) {
    // The key becomes part of the statement's condition, so it is written with default settings
    // and not in the session's number format.
    writer->Edit("mrptable", "mrptableid=" + FloatToStr(ids[i], FormatSettings{}));
    const std::string row = "row " + FloatToStr(ids[i], FormatSettings{});
    // The planned quantity goes to finalqty, the availability before the row to avlqty and the
    // replanned requirement to actualqty; the demandqty posted by the explosion is left as it was.
    writer->Submit("finalqty", Written(BList[i]->FinalQty, "The finalqty of " + row), "c");
    writer->Submit("avlqty", Written(BList[i]->AvlQty, "The avlqty of " + row), "c");
    writer->Submit("actualqty", Written(BList[i]->DemandQty, "The actualqty of " + row), "c");
    writer->Post();
  }
}

}  // namespace qrv
