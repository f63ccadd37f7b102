// The import walk on one staged row of ten fields: one select field served from the field's
// query cache, one calculated field, eight accepted values. The database is the capture
// driver, so the figure is the validator's own cost per row.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "database/uCaptureDriver.h"
#include "database/uDBManager.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "provider/uZnProvider.h"
#include "session/uXmlDoc.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {
namespace {

std::string Field(const std::string& name, const std::string& type, int width, int dec, const std::string& mode) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type + "</a3><a4>" +
         std::to_string(width) + "</a4><a5>" + std::to_string(dec) + "</a5><a6>" + mode +
         "</a6><a9>True</a9><a12>True</a12><a15>True</a15></" + name + ">";
}

std::string FormXml() {
  std::string x = "<root><bench cat=\"tstruct\"><a1>bench</a1><a2>Bench</a2></bench>"
                  "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>benchh</a5><a6>False</a6></dc1>";
  x += Field("code", "Character", 10, 0, "select");
  x += Field("qty", "Numeric", 10, 2, "accept");
  x += Field("rate", "Numeric", 12, 2, "accept");
  x += Field("total", "Numeric", 14, 2, "calculate");
  for (int i = 1; i <= 6; ++i) x += Field("c" + std::to_string(i), "Character", 20, 0, "accept");
  return x + "</root>";
}

struct BenchSession {
  BenchSession() {
    dir = (std::filesystem::temp_directory_path() / ("qrvbench" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/znapps.xml";
    std::ofstream(file) << "<connections><cap><db>postgre</db><dbcon>host/capdb</dbcon><dbuser>proj</dbuser>"
                           "<driver></driver><version></version><pwd></pwd></cap></connections>";
    catalogue = std::make_shared<TCaptureCatalogue>();
    for (const char* q : {"localtimestamp", "sysdate", "getdate()", "now()"})
      catalogue->Answer(q, TCaptureCatalogue::Row({"t"}, {std::string("2024-04-03 10:11:12")}, FieldKind::DateTime));
    catalogue->Answer("from items", TCaptureCatalogue::Row({"code"}, {std::string("A1")}));
    dbm = std::make_unique<TDBManager>(file, dir);
    dbm->gf->DoDebug->Qrv_logfname = dir + "/errors.txt";
    dbm->gf->IsService = true;
    dbm->DriverFactory = CaptureDriverFactory(catalogue);
    dbm->ConnectToDatabase("cap");
    provider = std::make_unique<TZnProvider>(dbm.get());
    auto doc = std::make_shared<XmlDoc>();
    doc->LoadXml(FormXml());
    sdef = std::make_unique<TStructDef>(provider.get(), "bench", "", "", doc);
    store = std::make_unique<TStoreData>(sdef.get(), "bench", dbm.get());
    store->ForRapidImport = true;
    v = std::make_unique<TValidate>(provider.get());
    v->sdef = sdef.get();
    v->SetStoreData(store.get());
    pFld code = sdef->GetField("code");
    const std::string sql = "select code from items where grp = :grp";
    code->SQL = std::make_unique<TStrings>(TStrings{sql});
    code->QSelect = std::make_unique<TDefQuery>();
    code->QSelect->SetCommandText(sql);
    code->searchcol = 0;
    sdef->GetField("total")->Exprn = v->Parser->Prepare("qty * rate");
    BindEnterFieldProc(*sdef, *v);
    v->Parser->RegisterVar("grp", 'c', "g1");
  }
  ~BenchSession() {
    v.reset();
    store.reset();
    sdef.reset();
    provider.reset();
    dbm.reset();
    std::filesystem::remove_all(dir);
  }
  void Stage() {
    auto set = [&](const char* name, const std::string& value) {
      sdef->SetFieldValue(sdef->GetField(name), 1, value, "", 0, 0, 0);
    };
    set("code", "A1");
    set("qty", "3");
    set("rate", "12.5");
    set("total", "");
    for (int i = 1; i <= 6; ++i) set(("c" + std::to_string(i)).c_str(), "text value " + std::to_string(i));
  }

  std::string dir;
  std::shared_ptr<TCaptureCatalogue> catalogue;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> v;
};

void BM_RapidFillAndValidate(benchmark::State& state) {
  BenchSession s;
  for (auto _ : state) {
    s.Stage();
    if (!s.v->RapidFillAndValidate(false)) state.SkipWithError(s.v->ErrorStr.c_str());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["statements"] = static_cast<double>(s.catalogue->Statements.size());
}
BENCHMARK(BM_RapidFillAndValidate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qrv
