#include "print/uZnfastStore.h"

#include <stdexcept>

#include "database/uXDS.h"
#include "database/uDBManager.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {
[[noreturn]] void NotYet(const char* what) { throw std::runtime_error(std::string(what) + " is being built"); }
}  // namespace

std::string ZnfastdocsDDL(const std::string&) { NotYet("ZnfastdocsDDL"); }

TZnfastStore::TZnfastStore(TZnProvider* znpro) : Znpro1(znpro) {}
TZnfastStore::~TZnfastStore() = default;

void TZnfastStore::ReadFastReport(const std::string&, const std::string&, const std::string&) { NotYet("ReadFastReport"); }
void TZnfastStore::WriteFastReport(const std::string&, const std::string&, const std::string&) { NotYet("WriteFastReport"); }
void TZnfastStore::SetParamValues() { NotYet("SetParamValues"); }
std::string TZnfastStore::GetReportTemplateFile(const std::string&) { NotYet("GetReportTemplateFile"); }
void TZnfastStore::GetOutputFormat() { NotYet("GetOutputFormat"); }
bool TZnfastStore::IsReportHasFileServerImage() { NotYet("IsReportHasFileServerImage"); }
void TZnfastStore::SaveFastReportInToDB(const std::string&, const std::string&, const std::string&,
                                        const std::string&, const std::string&) {
  NotYet("SaveFastReportInToDB");
}
void TZnfastStore::ExecuteQueryAndAssignDataSet() { NotYet("ExecuteQueryAndAssignDataSet"); }
std::string TZnfastStore::ReplaceSQLPlaceholders(const std::string& sql) { return sql; }
void TZnfastStore::CopyQueryParams(TfrxQuery&, TXDS&) {}
void TZnfastStore::BindClientDataSet(TfrxDBDataset&, TXDS&) {}
void TZnfastStore::AssignQueryDataSet(const std::string&, const std::string&) {}
void TZnfastStore::AssignBandDataSet(const std::string&) {}
void TZnfastStore::AssignObjectDataSet(TfrxComponent&, TfrxDataSet*) {}
void TZnfastStore::BindMemoToField(TfrxDataSet&, TfrxComponent&) {}
std::string TZnfastStore::StripDupSuffix(const std::string& name) { return name; }
void TZnfastStore::LoadLocalDataSets() {}
TGeneralFunctions& TZnfastStore::gf() const { return *Znpro1->dbm->gf; }
void TZnfastStore::Trace(const std::string& line) const { gf().DoDebug->Msg(line); }
std::string TZnfastStore::KeptSql(TfrxQuery& q) { return q.SQL; }

}  // namespace qrv
