#include "print/UTprovideprintdata.h"

#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uText.h"
#include "print/UDocObject.h"
#include "print/uMSWord.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {
// Data-source values: their own frame, no width, single values.
constexpr int kDataSourceFrame = 99;
}  // namespace

TProvidePrintdata::TProvidePrintdata(TZnProvider* ZnPro) : qrv(ZnPro) {}

TProvidePrintdata::~TProvidePrintdata() {
  SlNoFrameNos.clear();
  if (InputSQL) InputSQL->close();
  InputSQL.reset();
  if (Doctable) Doctable->close();
  Doctable.reset();
}

void TProvidePrintdata::PrintTransaction() {
  if (!Printdoc) throw std::logic_error("The print data provider has no print document");
  AddRecordValues();
  AddDataSourceRows();
  SlNoFrameNos.clear();
}

void TProvidePrintdata::AddRecordValues() {
  if (!StoreData) return;
  for (const auto& cell : StoreData->FieldList) {
    // Every cell of a loaded record has a field definition; one without passes width 0,
    // no decimals and not grid.
    pFld f = StoreData->structdef ? StoreData->structdef->GetField(cell->FieldName) : nullptr;
    Printdoc->AddToList(cell->FrameNo, cell->FieldName, cell->DataType, f ? f->Width : 0, f ? f->Dec : 0,
                        cell->Value, cell->RowNo, f ? f->AsGrid : false);
  }
}

void TProvidePrintdata::AddDataSourceRows() {
  TMSWord word;
  word.SD = StoreData;
  word.dbm = qrv ? qrv->dbm : nullptr;
  word.parser = Parser;
  enode = XML ? XML->Root() : XmlNode();
  xnode = enode ? enode.child("datasource") : XmlNode();
  if (!xnode) return;
  for (XmlNode child = xnode.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string text = NodeText(child);
    if (!Trim(text).empty()) word.LoadPrintSQL("sql1", text);
  }
  for (const TMSWord::TFieldRec* r : word.fieldlistA)
    Printdoc->AddToList(kDataSourceFrame, r->FieldName, r->DataType, 0, r->Decimals, r->Value, r->RowNo, false);
}

void TProvidePrintdata::SetDocTableId(int value) {
  fDocTableId = value;
  if (!qrv || !qrv->dbm) throw std::logic_error("The print data provider has no database manager");
  TDBManager& dbm = *qrv->dbm;
  if (!Doctable) Doctable = dbm.GetXDS();
  Doctable->close();
  Doctable->SetSqlText("SELECT * FROM DOCTABLE WHERE DOCTABLEID = " + std::to_string(value));
  Doctable->open();
  DOCNAME = Doctable->fieldbyname("DOCNAME").AsString();
  DOCTYPE = Doctable->fieldbyname("DOCTYPE").AsString();

  if (!InputSQL) InputSQL = dbm.GetXDS();
  InputSQL->close();
  const std::string L = dbm.gf->SQLLower;
  InputSQL->SetSqlText("SELECT IPS.INPUTSQLID,IPS.SQLTEXT FROM INPUTSQL IPS \nWHERE " + L +
                       "(ips.transid)=:doctype and " + L + "(ips.fieldname)=:docname");
  InputSQL->parambyname("DOCTYPE").SetAsString(LowerCase(DOCTYPE));
  InputSQL->parambyname("DOCNAME").SetAsString(LowerCase(DOCNAME));
  InputSQL->open();
  InputSQL->first();
}

}  // namespace qrv
