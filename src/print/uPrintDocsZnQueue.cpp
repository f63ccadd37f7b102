// The form bundles and SQL markers the print definitions take from the print-job queue.

#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "mail/uDefinitionParams.h"
#include "print/uPrintDocs.h"
#include "provider/uZnProvider.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

// Returns the bundle kept for this exact name, building it on the first request. Both paths also
// set Dbobj, so the bundle last asked for becomes the current one.
printdocs::pDbObj TPrintDocs::GetDbObj(const std::string& name) {
  Trace("Getting DbObj");
  for (auto& o : DbObjs)
    if (o->name == name) return Dbobj = o.get();
  auto o = std::make_unique<printdocs::TDbObj>();
  o->name = name;
  o->sdef = std::make_unique<TStructDef>(Qrv, name, "", "");
  o->sd = std::make_unique<TStoreData>(o->sdef.get(), name, Qrv->dbm);
  // The validator owns the bundle's evaluator.
  o->val = std::make_unique<TValidate>(Qrv);
  TValidate& v = *o->val;
  v.sdef = o->sdef.get();
  v.SetStoreData(o->sd.get());
  BindEnterFieldProc(*o->sdef, v);
  TFennicEVAL& p = *v.Parser;
  for (auto& f : o->sdef->flds) {
    // Just the first character of DataType is used, and a field with an empty one is registered as
    // 'c'.
    p.RegisterVar(f->FieldName, f->DataType.empty() ? 'c' : f->DataType[0], "");
    if (!f->cexp.empty()) f->Exprn = p.Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = p.Prepare(f->cvalexp);
  }
  // The bundle joins the list after its expressions are prepared, so an exception above leaves no
  // half-built entry to be found later.
  DbObjs.push_back(std::move(o));
  return Dbobj = DbObjs.back().get();
}

std::string TPrintDocs::ReplaceSQLVars(const std::string& sql) { return FillSqlMarkers(sql, *parser, *Qrv); }

}  // namespace qrv
