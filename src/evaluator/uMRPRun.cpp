#include "evaluator/uMRPRun.h"

#include <algorithm>
#include <cmath>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UParse.h"
#include "evaluator/uBOM.h"
#include "evaluator/uEvalProvider.h"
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
  const char* sum = db == "oracle" ? "Nvl" : "coalesce";
  return std::string("Select ") + sum + "(Sum(RecQty-IssQty),0) FROM SCHREC WHERE Itemid = :i and RecDate > :s and RecDate <= :e";
}

std::string DefaultStockSQL(const std::string& db) {
  if (db == "oracle") return "Select nvl(sum(decode(plusorminus, 'p', qty, 0-qty)), 0) sumqty from stockvalue where sitemid = :i";
  return "Select coalesce(sum(case when plusorminus = 'p' then qty else 0-qty end), 0) sumqty from stockvalue where sitemid = :i";
}

double FirstNumber(TXDS& ds, int column = 0) {
  if (ds.eof() || ds.FieldCount() <= column) return 0;
  return ds.Fields()[column].AsFloat();
}

void SetEntry(std::vector<std::string>& list, size_t index, const std::string& value) {
  if (index < list.size()) list[index] = value;
  else list.push_back(value);
}

}  // namespace

TMRPRun::TMRPRun() = default;
TMRPRun::~TMRPRun() { ClearRecs(); }

TGeneralFunctions& TMRPRun::gf() const { return *dbm->gf; }
const FormatSettings& TMRPRun::Fs() const { return dbm->gf->ShortDateFormat; }

void TMRPRun::Trace(const std::string& line) const {
  if (gf().DoDebug && gf().DoDebug->Active()) gf().DoDebug->Msg(line);
}

std::string TMRPRun::DbLiteral(TDateTime d) const {
  std::string literal = gf().DbDateString;
  const std::string value = gf().ConvertToDBDateTime(gf().dbase, d);
  const size_t at = literal.find(":value");
  if (at == std::string::npos) return value;
  return literal.replace(at, 6, value);
}

std::string TMRPRun::Num(double v) const { return FloatToStr(v, Fs()); }
std::string TMRPRun::DateText(TDateTime d) const { return DateTimeToStr(d, Fs()); }

double TMRPRun::RoundToLot(double Qty, double LotSize) {
  if (LotSize == 0) return Qty;
  const double ratio = Qty / LotSize;
  double whole = std::trunc(ratio);
  if (ratio - whole > 0) whole += 1;
  return whole * LotSize;
}

void TMRPRun::ClearRecs() {
  IList.clear();
  BList.clear();
  records_.clear();
}

void TMRPRun::RunMRP() {
  if (dbm == nullptr) throw EEvalError("The requirements run needs a database connection");
  Work = dbm->GetXDS();
  Work->Setbuffered(true);
  MRP = dbm->GetXDS();
  MRP->Setbuffered(true);
  SchRec = dbm->GetXDS();
  SchRec->Setbuffered(true);
  ReadMRPNode();
  OpenDemands();
  ExplodeDemands();
  NetRequirements();
  PlanDependentDemand();
  WriteResults();
}

void TMRPRun::ReadMRPNode() {
  const XmlDoc doc = LoadBOMDefinition(gf());
  XmlNode mrp = FindNode(doc.Root(), "mrp");
  // Shown in a box where a user sits: here the run ends before anything is emptied.
  if (!mrp) throw EServiceMessage("<mrp> tag is not found");
  const std::string& db = gf().dbase;
  auto pick = [&](const char* element, const std::string& fallback) {
    XmlNode node = FindNode(mrp, element);
    return node ? NodeText(node) : fallback;
  };
  LoadBOMSQL = pick("getbom", kDefaultBOMSQL);
  SchRecSQL = pick("getschrec", DefaultSchRecSQL(db));
  StockSQL = pick("getstock", DefaultStockSQL(db));
  StockParamSQL = pick("getstockparams", kDefaultStockParamSQL);
}

void TMRPRun::OpenDemands() {
  Trace("st - " + DbLiteral(StartDate));
  Trace("ed - " + DbLiteral(EndDate));
  Demand = dbm->GetXDS();
  Demand->Setbuffered(true);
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
  MRPTableId = 1;
  const bool demandHasBom = Demand->findfield("bomid") != nullptr;
  for (Demand->first(); !Demand->eof(); Demand->next()) {
    if (Demand->fieldbyname("demandqty").AsFloat() == 0) continue;
    if (demandHasBom) BOMId = Demand->fieldbyname("bomid").AsString();
    else FindBOMId();
    OpenBOM();
    if (!BOM->isempty()) ExplodeDemand();
    BOM->close();
  }
}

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

void TMRPRun::PostMRPRow() {
  Trace(">>Posting To MRP Table");
  Trace(BOM->fieldbyname("itemid").AsString());
  Trace("BOM Qty" + BOM->fieldbyname("bomqty").AsString());
  MRP->close();
  MRP->Append("mrptable");
  MRP->Submit("mrptableid", std::to_string(MRPTableId++), "c");
  MRP->Submit("itemid", BOM->fieldbyname("itemid").AsString(), "c");
  MRP->Submit("bomqty", BOM->fieldbyname("bomqty").AsString(), "c");
  MRP->Submit("finalqty", "0", "c");
  MRP->Submit("bomtreeid", BOM->fieldbyname("bomtreeid").AsString(), "c");
}

void TMRPRun::ExplodeDemand() {
  const TDateTime Dd = Demand->fieldbyname("demanddate").AsDateTime();
  const double Dq = Demand->fieldbyname("demandqty").AsFloat();
  auto write = [&](TDateTime req, TDateTime plan, double qty, const std::string& level) {
    Trace("Reqdate - " + DateText(req));
    Trace("Plandate - " + DateText(plan));
    Trace("DemanQty - " + Num(qty));
    Trace("Mlevel - " + level);
    MRP->Submit("reqdate", DateText(req), "d");
    MRP->Submit("plandate", DateText(plan), "d");
    MRP->Submit("Demandqty", Num(qty), "c");
    MRP->Submit("mlevel", level, "c");
    MRP->Post();
  };
  BOM->first();
  PostMRPRow();
  const TDateTime firstPlan = Dd - BOM->fieldbyname("leadtime").AsFloat();
  write(Dd, firstPlan, Dq, BOM->fieldbyname("mlevel").AsString());
  ReqDateList.assign({DateText(firstPlan)});
  QtyList.assign({Num(Dq)});
  for (BOM->next(); !BOM->eof(); BOM->next()) {
    PostMRPRow();
    const int L = static_cast<int>(BOM->fieldbyname("mlevel").AsInteger());
    if (L < 2) {
      MRP->ClearEdit();
      throw EServiceMessage("Improper bom tree");
    }
    const size_t parent = static_cast<size_t>(L - 2);
    if (parent >= ReqDateList.size()) {
      MRP->ClearEdit();
      throw EEvalError("The structure row of item " + BOM->fieldbyname("itemid").AsString() + " at level " +
                       std::to_string(L) + " has no parent row one level up");
    }
    const TDateTime R = StrToDateTime(ReqDateList[parent], Fs());
    const double Q = StrToFloat(QtyList[parent], Fs());
    const TDateTime P = R - BOM->fieldbyname("leadtime").AsFloat();
    const double G = Q * BOM->fieldbyname("bomqty").AsFloat();
    write(R, P, G, std::to_string(L));
    SetEntry(ReqDateList, static_cast<size_t>(L - 1), DateText(P));
    SetEntry(QtyList, static_cast<size_t>(L - 1), Num(G));
  }
}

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

void TMRPRun::NetRequirements() {
  ClearRecs();
  MRP->close();
  MRP->SetSqlText("Select * from MRPTABLE order by ITEMID, REQDATE");
  MRP->open();
  const TDateTime kNoDate = EncodeDate(1900, 1, 1);
  bool first = true;
  double item = 0, A = 0, S = 0, Z = 0;
  TDateTime W = kNoDate;
  for (MRP->first(); !MRP->eof(); MRP->next()) {
    const double rowItem = MRP->fieldbyname("itemid").AsFloat();
    if (first || rowItem != item) {
      first = false;
      item = rowItem;
      W = kNoDate;
      A = StockOnHand(item);
      StockParams(item, S, Z);
    }
    const TDateTime req = MRP->fieldbyname("reqdate").AsDateTime();
    if (req != W) {
      A += ScheduledReceipts(item, W, req);
      W = req;
    }
    auto rec = std::make_unique<TMRec>();
    rec->AvlQty = A;
    const double D = MRP->fieldbyname("demandqty").AsFloat();
    double N = D - A;
    if (N > 0) {
      A = 0;
    } else {
      N = 0;
      A -= D;
    }
    // What the lot rounding adds beyond the need stays available.
    A += RoundToLot(N, Z) - N;
    rec->Recid = static_cast<int>(MRP->fieldbyname("mrptableid").AsInteger());
    rec->ItemId = item;
    rec->FinalQty = N;
    rec->Safe = S;
    rec->LSize = Z;
    rec->DemandQty = D;
    IList.push_back(rec.get());
    BList.push_back(rec.get());
    records_.push_back(std::move(rec));
  }
  MRP->close();
}

void TMRPRun::PlanDependentDemand() {
  MRP->close();
  MRP->SetSqlText("Select * from MRPTABLE order by MRPTABLEID");
  MRP->open();
  std::stable_sort(BList.begin(), BList.end(), [](const TMRec* a, const TMRec* b) { return a->Recid < b->Recid; });
  std::vector<std::string> levels;
  size_t i = 0;
  for (MRP->first(); !MRP->eof() && i < BList.size(); MRP->next(), ++i) {
    const int L = static_cast<int>(MRP->fieldbyname("mlevel").AsInteger());
    const double item = MRP->fieldbyname("itemid").AsFloat();
    const int recid = static_cast<int>(MRP->fieldbyname("mrptableid").AsInteger());
    if (L > 1) {
      const size_t parent = static_cast<size_t>(L - 2);
      if (parent >= levels.size())
        throw EEvalError("The requirement row " + std::to_string(recid) + " has no parent row one level up");
      const double G = StrToFloat(levels[parent], Fs()) * MRP->fieldbyname("bomqty").AsFloat();
      ReplanItem(recid, G, item);
    } else {
      ReplanItem(recid, MRP->fieldbyname("demandqty").AsFloat(), item);
      levels.clear();
    }
    SetEntry(levels, static_cast<size_t>(std::max(L - 1, 0)), Num(BList[i]->FinalQty));
  }
  MRP->close();
}

void TMRPRun::ReplanItem(int Recid, double Qty, double Item) {
  auto found = std::find_if(IList.begin(), IList.end(), [&](const TMRec* r) { return r->Recid == Recid; });
  if (found == IList.end()) return;
  size_t k = static_cast<size_t>(found - IList.begin());
  double A = IList[k]->AvlQty;
  // Every later requirement of the item is replanned from the new availability.
  while (k < IList.size() && IList[k]->ItemId == Item) {
    TMRec& r = *IList[k];
    r.AvlQty = A;
    const double F = RoundToLot(std::max(Qty + r.Safe - A, 0.0), r.LSize);
    r.FinalQty = F;
    A = A + F - Qty;
    r.DemandQty = Qty;
    if (++k < IList.size()) Qty = IList[k]->DemandQty;
  }
}

void TMRPRun::WriteResults() {
  MRP->close();
  MRP->SetSqlText("Select * from MRPTABLE order by MRPTABLEID");
  MRP->open();
  std::vector<double> ids;
  for (MRP->first(); !MRP->eof(); MRP->next()) ids.push_back(MRP->fieldbyname("mrptableid").AsFloat());
  MRP->close();
  auto writer = dbm->GetXDS();
  for (size_t i = 0; i < ids.size() && i < BList.size(); ++i) {
    writer->Edit("mrptable", "mrptableid=" + FloatToStr(ids[i], FormatSettings{}));
    writer->Submit("finalqty", Num(BList[i]->FinalQty), "c");
    writer->Submit("avlqty", Num(BList[i]->AvlQty), "c");
    writer->Submit("actualqty", Num(BList[i]->DemandQty), "c");
    writer->Post();
  }
}

}  // namespace qrv
