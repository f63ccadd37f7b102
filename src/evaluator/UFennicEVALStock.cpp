// The evaluator's stock functions: the stock object gets the evaluator's connection and
// settings before each valuation, and its totals come back as the stock variables.
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uBOM.h"
#include "evaluator/uValueStock.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"

namespace qrv {

// Dereferences valuestock without a test, so the callers return 0 for a null one before they get
// here.
void TFennicEVAL::PrepareValueStock() {
  // Only an explicit "f"/"false" switches the rebuild off; an undefined variable leaves it on.
  const std::string rebuild = LowerCase(GetVarValue("m_getcostrate_w_rebuild"));
  // The comparison is made in lower case: "FALSE" and "f" give false, while "no", "0" or an empty
  // value give true.
  valuestock->getcostrate_w_rebuild = !(rebuild == "f" || rebuild == "false");
  valuestock->w_costquery = GetVarValue("m_w_costquery");
  valuestock->dbm = dbm;
}

// The index test keeps an undefined name, whose value would read as empty text, away from
// StrToInt.
int TFennicEVAL::IntVarOr1(const std::string& name) {
  if (VarIndexOf(name) < 0) return 1;
  return StrToInt(GetVarValue(name));
}

double TFennicEVAL::GetCostRate(double ItemId, TDateTime DocDate, double IssueQty,
                                const std::string& VMethod, const std::string& plocid, double pCompid,
                                double pBranchid, double pBatchid) {
  // Without store data there is no row to take a parent document from, so the rate is 0 unless the
  // stock object is in query mode.
  if (!valuestock || !(fStoreData != nullptr || valuestock->QueryMode())) return 0;
  PrepareValueStock();
  const int frame = IntVarOr1("ActiveFrame");
  const int row = IntVarOr1("ActiveRow");
  // Written on each call, 0 included, because the stock object outlives the call and would
  // otherwise keep the parent of an earlier row.
  valuestock->ParentDocId =
      fStoreData != nullptr && GetVarValue("recordid") != "0" ? fStoreData->GetParentDocId(frame, row) : 0;
  return valuestock->GetCostRate(ItemId, DocDate, IssueQty, VMethod, plocid, pCompid, pBranchid, pBatchid);
}

double TFennicEVAL::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty,
                                  const std::string& VMethod, const std::string& plocid, double pCompid,
                                  double pBranchid, double pBatchid) {
  if (!valuestock) return 0;
  PrepareValueStock();
  // Clears the parent that an earlier GetCostRate may have left in the same stock object.
  valuestock->ParentDocId = 0;
  const double v =
      valuestock->GetStockValue(ItemId, DocDate, IssueQty, VMethod, plocid, pCompid, pBranchid, pBatchid);
  // A plain evaluation reads its variables while it splits the text, before a call runs, so these
  // totals reach a later pass and not the words of the same text.
  RegisterVar("Op_StockQty", 'n', numtext(valuestock->Op_StockQty));
  RegisterVar("Op_StockValue", 'n', numtext(valuestock->Op_StockValue));
  return v;
}

double TFennicEVAL::GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                                    const std::string& plocid, double pCompid, double pBranchid,
                                    double pBatchid) {
  if (!valuestock) return 0;
  PrepareValueStock();
  valuestock->ParentDocId = 0;
  const double v = valuestock->GetClosingStock(ItemId, DocDate, VMethod, plocid, pCompid, pBranchid, pBatchid);
  RegisterVar("Op_StockQty", 'n', numtext(valuestock->Op_StockQty));
  RegisterVar("Op_StockValue", 'n', numtext(valuestock->Op_StockValue));
  RegisterVar("Rec_StockQty", 'n', numtext(valuestock->Rec_StockQty));
  RegisterVar("Rec_StockValue", 'n', numtext(valuestock->Rec_StockValue));
  RegisterVar("Iss_StockQty", 'n', numtext(valuestock->Iss_StockQty));
  RegisterVar("Iss_StockValue", 'n', numtext(valuestock->Iss_StockValue));
  return v;
}

// The caller owns the object, which works with this evaluator's connection, session data and
// temporary-table handler.
std::unique_ptr<TBOM> TFennicEVAL::CreateBOMObject() {
  auto bom = std::make_unique<TBOM>();
  bom->dbm = dbm;
  bom->gf = gf;
  bom->OnReplaceTempTable = OnReplaceTempTable;
  return bom;
}

}  // namespace qrv
