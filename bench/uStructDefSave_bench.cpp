// The import path's text work per transaction: the SQL of a record and the statements of its
// posting maps, on a statement-capturing connection (no server), so only this code is timed.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "database/uCaptureDriver.h"
#include "database/uDBManager.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "provider/uZnProvider.h"

#include "CaptureSession.h"

namespace {

using namespace qrv;
using bench::CaptureSession;

std::shared_ptr<XmlDoc> InvoiceForm() {
  auto doc = std::make_shared<XmlDoc>();
  doc->LoadXml(
      "<root><inv cat=\"tstruct\"><a1>inv</a1></inv>"
      "<dc1 cat=\"dc\"><a3>1</a3><a5>inv</a5><a6>False</a6></dc1>"
      "<invno cat=\"field\"><a1>invno</a1><a3>Character</a3><a4>20</a4><a5>0</a5><a12>True</a12></invno>"
      "<note cat=\"field\"><a1>note</a1><a3>Text</a3><a4>200</a4><a5>0</a5><a12>True</a12></note>"
      "<dc2 cat=\"dc\"><a3>2</a3><a5>invd</a5><a6>True</a6></dc2>"
      "<cust cat=\"field\"><a1>cust</a1><a3>Character</a3><a4>20</a4><a5>0</a5><a12>True</a12></cust>"
      "<amount cat=\"field\"><a1>amount</a1><a3>Numeric</a3><a4>14</a4><a5>2</a5><a12>True</a12></amount>"
      "<idate cat=\"field\"><a1>idate</a1><a3>Date/Time</a3><a4>10</a4><a5>0</a5><a12>True</a12></idate>"
      "</root>");
  return doc;
}

void Fill(TStructDef& def, int rows) {
  def.ClearList();
  def.SetFieldValue("invno", 1, "A1", "", 0, 0, 0);
  def.SetFieldValue("note", 1, "O'Brien's note", "", 0, 0, 0);
  for (int r = 1; r <= rows; ++r) {
    def.SetFieldValue("cust", r, "C" + std::to_string(r % 7), "", 0, 0, 0);
    def.SetFieldValue("amount", r, std::to_string(r) + ".25", "", 0, 0, 0);
    def.SetFieldValue("idate", r, "05/03/2024", "", 0, 0, 0);
  }
}

void BM_RapidSaveRow(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  CaptureSession s;
  TStructDef def(s.qrv.get(), "inv", "inv", "", InvoiceForm());
  for (auto _ : state) {
    Fill(def, rows);
    def.QueryStrList.clear();
    def.RapidSaveRow();
    benchmark::DoNotOptimize(def.QueryStrList.back());
  }
  state.SetItemsProcessed(state.iterations() * (rows + 1));
}
BENCHMARK(BM_RapidSaveRow)->Arg(10)->Arg(200);

// Seven customers, so every posting gathers several rows.
void BM_PostingMapStatements(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  CaptureSession s;
  TStructDef def(s.qrv.get(), "inv", "inv", "", InvoiceForm());
  TMDMap map;
  map.LoadDef(&def);
  auto d = std::make_unique<TDef>();
  d->Transid = "inv";
  d->Table = "custm";
  d->SourceFrame = 2;
  d->target = {"@code", "+balance", ">maxamt", "<lastdate"};
  d->source = {"cust", "amount", "amount", "idate"};
  d->decs = {"0", "2", "2", "0"};
  d->TargetTypes = "cnnd";
  map.GetDefList().push_back(std::move(d));
  map.GetFieldData = [&](const std::string& n, int r, pFieldData fd) { def.GetFieldData(n, r, fd); };
  map.GetRowCount = [&](int f) { return def.GetRowCount(f); };
  map.ForRapidImport = true;
  Fill(def, rows);
  for (auto _ : state) {
    map.Submit("inv", false);
    map.DoUpdate();
    benchmark::DoNotOptimize(map.DataQryStr.size());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PostingMapStatements)->Arg(10)->Arg(200);

}  // namespace
