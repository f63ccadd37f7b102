// Walks over data-sized lists, each run at n and at 10 n: the ratio of the two times (counter
// "ratio") is about 10 for a walk in linear time and about 100 for one that scans or rebuilds
// per element.
//   - a form definition of n small single-row frames read (its table list made);
//   - n lines of a grid item that allows no duplicates, appended and checked one by one as the
//     import's walk does (each line's fields prepared, the value written back and checked);
//   - an action of n tasks walked;
//   - the count of an XML text of n elements before it is parsed;
//   - a fill of n result rows into a grid field: each row's key looked up (first row by key), then
//     the row added empty and its key written, as the import's fill does;
//   - a Word print's field list of n grid rows filled, then every row's markers replaced;
//   - a print document's field list of n grid rows filled, then walked by the merge's lookup;
//   - an RTF text of n runs in n / 2 distinct fonts and colours written;
//   - a text print of one table over an SQL source of n rows;
//   - a PDF layout of n records in one file: each record's group holds texts reading its own
//     data source's line (a value by key, a column total) and a value by name, placed and filled;
//   - a PDF grid of n data-source lines split over pages and printed, each part's rows read from
//     its source's lines;
//   - a grid of n rows trimmed and refilled: every other row deleted by a forward walk (as the
//     trim of empty rows goes), a row inserted before every other row, the rest deleted from
//     the end backward, and what remains deleted at the front one by one (as a fill clears);
//   - n lines of a grid item that allows no duplicates in the record store, walked by the save's
//     classic walk (each line's values found, entered, written back and checked);
//   - n store cells of one value under n / 10 parent rows, each checked for a duplicate under its
//     parent and written again, a row inserted and one deleted after every n / 10 checks (each of
//     those moves rows: a pass over the cells of its own);
//   - a Word print of one grid table of n rows (and of 10 n);
//   - the placeholders of a rich-edit text of n lines replaced one after another, by values as
//     wide as their places (range 1) and by narrower ones (range 0);
//   - 100 rows deleted one by one from a store grid of n rows (half in the middle, half at the
//     front, as a trim and a fill's clear go): each delete a pass over the cells, no sort;
//   - a transaction session's frame check over n grid rows whose quantity is zero in every other
//     row (each zero leaves its row as the walk goes on).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "actions/uDoCoreAction.h"
#include "database/uCaptureDriver.h"
#include "definitions/uStructDef.h"
#include "database/uDBManager.h"
#include "print/uPDFPrint.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uRichText.h"
#include "print/UDocObject.h"
#include "print/URichEditBuffer.h"
#include "print/uDosObject.h"
#include "print/uMSWord.h"
#include "print/uWordApp.h"
#include "session/uXmlDoc.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

#include "CaptureSession.h"

namespace qrv {
namespace {

using bench::CaptureSession;

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `run(n)` and `run(10 n)`; the figures go to the counters.
void AtNAndTenN(benchmark::State& state, const std::function<void(int)>& run) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double once = Seconds([&] { run(n); });
    const double ten = Seconds([&] { run(10 * n); });
    state.SetIterationTime(once + ten);
    state.counters["n_s"] = once;
    state.counters["10n_s"] = ten;
    state.counters["ratio"] = ten / once;
  }
}

std::shared_ptr<XmlDoc> Doc(const std::string& xml) {
  auto doc = std::make_shared<XmlDoc>();
  doc->LoadXml(xml);
  return doc;
}

// n single-row frames of one field each, over a few tables.
void BM_DefinitionOfManyFrames(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    std::string xml = "<root><frames cat=\"tstruct\"><a1>frames</a1></frames>";
    for (int i = 1; i <= n; ++i) {
      const std::string no = std::to_string(i);
      xml += "<dc" + no + " cat=\"dc\"><a3>" + no + "</a3><a5>t" + std::to_string(i % 7) + "</a5><a6>False</a6></dc" +
             no + "><f" + no + " cat=\"field\"><a1>f" + no + "</a1><a3>Character</a3><a4>5</a4><a5>0</a5><a6>accept</a6></f" + no +
             ">";
    }
    xml += "</root>";
    TStructDef def(static_cast<IStructureSource*>(nullptr), "frames", "", "", Doc(xml));
    benchmark::DoNotOptimize(def.TableList.size());
  });
}
BENCHMARK(BM_DefinitionOfManyFrames)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

const char* kOrderForm =
    "<root><ord cat=\"tstruct\"><a1>ord</a1><a2>Order</a2></ord>"
    "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ordh</a5><a6>False</a6></dc1>"
    "<custname cat=\"field\"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>"
    "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>ordl</a5><a6>True</a6></dc2>"
    "<item cat=\"field\"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>False</a15></item>"
    "<qty cat=\"field\"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty></root>";

void BM_NoDuplicatesLines(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    TValidate v(s.qrv.get());
    v.sdef = &def;
    pFld item = def.GetField("item"), qty = def.GetField("qty");
    def.SetFieldValue("custname", 1, "Ann", "", 0, 0, 0);
    for (int r = 1; r <= n; ++r) {
      def.SetFieldValue(item, r, "I" + std::to_string(r), "", 0, 0, 0);
      def.SetFieldValue(qty, r, "5", "", 0, 0, 0);
      v.RapidPrepareField(item, r);
      v.RapidPrepareField(qty, r);
    }
    benchmark::DoNotOptimize(v.ErrorStr.size());
  });
}
BENCHMARK(BM_NoDuplicatesLines)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_NoDuplicatesLinesOnTheStore(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    TStoreData store(&def, "ord", s.dbm.get());
    TValidate v(s.qrv.get());
    v.sdef = &def;
    v.SetStoreData(&store);
    pFld item = def.GetField("item"), qty = def.GetField("qty");
    store.SubmitValue(def.GetField("custname"), "custname", 1, "Ann", "", 0, 0, 0);
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue(item, "item", r, "I" + std::to_string(r), "", 0, 0, 0);
      store.SubmitValue(qty, "qty", r, "5", "", 0, 0, 0);
    }
    if (!v.FillAndValidate(false)) state.SkipWithError(v.ErrorStr.c_str());
  });
}
BENCHMARK(BM_NoDuplicatesLinesOnTheStore)->Arg(1'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_StoreCellsOfOneValue(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    TStoreData store(&def, "ord", nullptr);
    pFld item = def.GetField("item");
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue(item, "item", r, "same", "", 0, 0, 0);
      store.SetParentRowNo("item", r, r % (n / 10 + 1));
    }
    int held = 0;
    for (int r = 1; r <= n; ++r) {
      held += store.OtherRowHolds("item", "same", r, r % (n / 10 + 1));
      store.SubmitValue(item, "item", r, " SAME ", "", 0, 0, 0);
      if (r % (n / 10) == 0) {
        store.InsertRow(2, r);
        store.DeleteRow(2, r);
      }
    }
    benchmark::DoNotOptimize(held);
  });
}
BENCHMARK(BM_StoreCellsOfOneValue)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_ActionOfManyTasks(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    std::string xml = "<tasks localnum=\"1\">";
    for (int i = 0; i < n; ++i) xml += "<d" + std::to_string(i) + " op=\"5\" task=\"clear form\"/>";
    xml += "</tasks>";
    XmlDoc doc;
    doc.LoadXml(xml);
    TDoCoreAction act(s.qrv.get());
    act.root = doc.Root();
    act.Execute();
    benchmark::DoNotOptimize(act.cmdnode.size());
  });
}
BENCHMARK(BM_ActionOfManyTasks)->Arg(15'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_CountBeforeParsing(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    std::string xml = "<r>";
    for (int i = 0; i < n; ++i) xml += "<a b=\"1\"><![CDATA[<x/>]]></a>";
    xml += "</r>";
    XmlDoc doc;
    doc.LoadXml(xml);
    benchmark::DoNotOptimize(doc.Root());
  });
}
BENCHMARK(BM_CountBeforeParsing)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FillRowsByKey(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    TRowTextList keys;
    int found = 0;
    for (int i = 1; i <= n; ++i) {
      const std::string key = "k" + std::to_string(i % (n / 2 + 1));
      if (keys.FirstRowHolding(&TValidate::NoDuplicateKey, key) >= 0) {
        ++found;
        continue;
      }
      keys.Append(keys.Count() + 1, "");
      keys.SetValue(keys.Count() - 1, key);
    }
    benchmark::DoNotOptimize(found);
  });
}
BENCHMARK(BM_FillRowsByKey)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

const char* const kGridColumns[] = {"item", "qty", "rate"};

void BM_WordFieldListOfManyRows(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    TMSWord word;
    for (int r = 1; r <= n; ++r)
      for (const char* column : kGridColumns) word.AddToList(column, r, "c", column + std::to_string(r), 0);
    word.InTable = true;
    std::size_t printed = 0;
    for (int r = 1; r <= n; ++r) {
      for (const char* column : kGridColumns) printed += word.GetFieldValue(column).size();
      if (r % 100 == 0) printed += word.AllRowsPrinted();
    }
    benchmark::DoNotOptimize(printed);
  });
}
BENCHMARK(BM_WordFieldListOfManyRows)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PrintDocumentFieldsOfManyRows(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    Tprintdocument doc;
    for (int r = 1; r <= n; ++r)
      for (const char* column : kGridColumns) doc.AddToList(2, column, "c", 10, 0, column + std::to_string(r), r, true);
    std::size_t printed = 0;
    for (int r = 1; r <= n; ++r)
      for (const char* column : kGridColumns) printed += doc.GetFieldvalue(column) ? doc.value.size() : 0;
    benchmark::DoNotOptimize(printed);
  });
}
BENCHMARK(BM_PrintDocumentFieldsOfManyRows)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_RtfOfManyFontsAndColours(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    TRichDocument doc;
    for (int i = 0; i < n; ++i) {
      TFont font;
      font.Name = "F" + std::to_string(i % (n / 2));
      font.Color = static_cast<TColor>(i % (n / 2));
      doc.Lines.push_back(TRichLine{{{"x", font}}});
    }
    benchmark::DoNotOptimize(WriteRtf(doc).size());
  });
}
BENCHMARK(BM_RtfOfManyFontsAndColours)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_TextPrintOfManySqlRows(benchmark::State& state) {
  CaptureSession s;
  s.dbm->gf->StartPath = s.dir;
  AtNAndTenN(state, [&](int n) {
    TDbResult rows = TCaptureCatalogue::Row({"g", "h"}, {std::string("0"), std::string("0")});
    rows.rows.clear();
    for (int i = 1; i <= n; ++i) rows.rows.push_back({std::to_string(i), std::to_string(10 * i)});
    s.capture->Answer("from bench_rows", rows, 1);
    TValidate v(s.qrv.get());
    XmlDoc sources;
    sources.LoadXml("<datasource><sql>select g, h from bench_rows</sql></datasource>");
    TDosObject dos;
    dos.dbm = s.dbm.get();
    dos.validate = &v;
    dos.AutoGrow = true;
    dos.DSourceNode = sources.Root();
    dos.FormatLines = {"<ph>", "HEAD", "</ph>", "<table name=t source=sql1>", "{sql1.g}|{sql1.h}", "</table>"};
    dos.PrepareDoc();
    benchmark::DoNotOptimize(dos.PrintString.size());
  });
}
BENCHMARK(BM_TextPrintOfManySqlRows)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// A Word print of one grid table (item, amount, a total row) growing with n data rows.
void BM_WordGridTableOfManyRows(benchmark::State& state) {
  CaptureSession s;
  s.dbm->gf->StartPath = s.dir;
  const std::string tpl = s.dir + "grid.docx";
  std::ofstream(s.dir + "make.py") << "import sys, docx\nd = docx.Document()\nt = d.add_table(rows=3, cols=2)\n"
                                      "for r, row in enumerate([['Item', 'Amount'], ['~item', '~amount'], ['Total', '~#amount']]):\n"
                                      "    for c, text in enumerate(row): t.cell(r, c).text = text\n"
                                      "d.add_paragraph('End')\nd.save(sys.argv[1])\n";
  if (std::system(("PYENV_VERSION=system python3 '" + s.dir + "make.py' '" + tpl + "'").c_str()) != 0) {
    state.SkipWithError("python-docx could not make the template");
    return;
  }
  AtNAndTenN(state, [&](int n) {
    TMSWord word;
    word.dbm = s.dbm.get();
    TDocxWordOptions options;
    options.SpoolFolder = s.dir + "spool";
    word.WordApp = [options] { return NewDocxWordApp(options); };
    for (int r = 1; r <= n; ++r) {
      word.AddToList("item", r, "c", "item" + std::to_string(r), 0);
      word.AddToList("amount", r, "n", std::to_string(r), 0);
    }
    word.AutoGrow = true;
    word.GridTables = "1";
    word.SaveFile = s.dir + "out.docx";
    word.FillDoc(tpl, false);
    benchmark::DoNotOptimize(word.PrintJobException.size());
  });
}
BENCHMARK(BM_WordGridTableOfManyRows)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);


void BM_RichEditPlaceholdersOfManyLines(benchmark::State& state) {
  const bool sameWidth = state.range(1) != 0;
  AtNAndTenN(state, [sameWidth](int n) {
    TRichEditBuffer text;
    for (int i = 0; i < n; ++i) text.AppendPlainLine("Row <amount> of <name____>");
    TFont font;
    int at = 0;
    for (int open; (open = text.Find("<", at)) != TRichEditBuffer::npos;) {
      const int close = text.Find(">", open);
      const std::string value = sameWidth ? std::string(close - open + 1, '7') : "7";
      text.Replace(open, close + 1, value, font);
      at = open + static_cast<int>(value.size());
    }
    benchmark::DoNotOptimize(text.Length());
  });
}
BENCHMARK(BM_RichEditPlaceholdersOfManyLines)->Args({10'000, 1})->Args({10'000, 0})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

const char* const kPdfBands =
    "<pdf name=\"bench\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
    "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"700\">";

void BM_PdfLookupsOfManyRecords(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    std::string xml = kPdfBands;
    TStringList lines;
    for (int i = 1; i <= n; ++i) {
      const std::string no = std::to_string(i), source = "p_" + no + "items";
      lines.push_back(source + ",T,$$qty__" + no + "$$v" + no + "__x$$$$");
      xml += "<p" + no + "><c name=\"q" + no + "\" type=\"textbox\" top=\"0\" left=\"0\" width=\"50\" height=\"10\" "
             "field=\"qty\" sourcesql=\"" + source + "\"/><c name=\"t" + no + "\" type=\"textbox\" top=\"10\" left=\"0\" "
             "width=\"50\" height=\"10\" field=\"#qty\" sourcesql=\"" + source + "\"/><c name=\"v" + no +
             "\" type=\"textbox\" top=\"20\" left=\"0\" width=\"50\" height=\"10\" field=\"v" + no + "\"/></p" + no + ">";
    }
    xml += "</controls></page></pdf>";
    XmlDoc doc;
    doc.LoadXml(xml);
    TPDFPrint pdf(s.dbm.get());
    pdf.PDFXML = &doc;
    pdf.enode = doc.Root();
    pdf.FromSQLResultSet = std::move(lines);
    pdf.PlaceControls();
    benchmark::DoNotOptimize(pdf.pgcount);
  });
}
BENCHMARK(BM_PdfLookupsOfManyRecords)->Arg(1'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PdfGridOverPages(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStringList lines;
    for (int i = 1; i <= n; ++i) lines.push_back("s,T,$$a__row" + std::to_string(i) + "$$$$");
    XmlDoc doc;
    doc.LoadXml(std::string(kPdfBands) + "<p1><g name=\"g\" type=\"grid\" top=\"0\" left=\"10\" width=\"200\" height=\"20\" rows=\"" +
                std::to_string(n + 1) + "\" trcount=\"1\" rowheight=\"10\" cols=\"1\" colnames=\"a,\" colwidths=\"100,\" "
                "startrow=\"0\" datasource=\"s\"/></p1></controls></page></pdf>");
    TPDFPrint pdf(s.dbm.get());
    pdf.PDFXML = &doc;
    pdf.enode = doc.Root();
    pdf.FromSQLResultSet = std::move(lines);
    pdf.PlaceControls();
    pdf.RemoveRepeatedBands();
    pdf.PReport1->FileName = s.dir + "grid.pdf";
    pdf.PReport1->BeginDoc();
    for (TPRPage* p : pdf.Pages()) pdf.PReport1->Print(*p);
    pdf.PReport1->EndDoc();
    benchmark::DoNotOptimize(pdf.pgcount);
  });
}
BENCHMARK(BM_PdfGridOverPages)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_GridRowsDeletedAndInserted(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    constexpr int kLines = 2;
    for (int r = 1; r <= n; ++r) {
      def.SetFieldValue("item", r, "I" + std::to_string(r), "", 0, 0, 0);
      def.SetFieldValue("qty", r, "5", "", r, 0, 0);
    }
    for (int r = 1; r <= def.GetRowCount(kLines); ++r) def.DeleteRow(kLines, r);
    for (int r = 1; r <= def.GetRowCount(kLines); r += 2) def.InsertRow(kLines, r);
    for (int r = def.GetRowCount(kLines); r > n / 4; r -= 2) def.DeleteRow(kLines, r);
    while (def.GetRowCount(kLines) > 0) def.DeleteRow(kLines, 1);
    benchmark::DoNotOptimize(def.GetRowCount(kLines));
  });
}
BENCHMARK(BM_GridRowsDeletedAndInserted)->Arg(20'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_StoreRowsTrimmed(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    TStoreData store(&def, "ord", nullptr);
    pFld item = def.GetField("item"), qty = def.GetField("qty");
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue(item, "item", r, "I" + std::to_string(r), "", 0, 0, 0);
      store.SubmitValue(qty, "qty", r, "5", "", 0, 0, 0);
    }
    for (int k = 0; k < 50; ++k) store.DeleteRow(2, n / 2);
    for (int k = 0; k < 50; ++k) store.DeleteRow(2, 1);
    benchmark::DoNotOptimize(store.GetRowCount(2));
  });
}
BENCHMARK(BM_StoreRowsTrimmed)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FrameCheckWithZeroNumbers(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TDbCall call;
    call.Dbm = s.dbm.get();
    call.znprovider = s.qrv.get();
    call.sxml = Doc(kOrderForm);
    call.SetTransid("ord");
    TStoreData& store = *call.StoreData;
    pFld item = call.Struct->GetField("item"), qty = call.Struct->GetField("qty");
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue(item, "item", r, "I" + std::to_string(r), "", 0, 0, 0);
      store.SubmitValue(qty, "qty", r, r % 2 ? "0" : "5", "", 0, 0, 0);
    }
    call.ValidateFrame(2);
    if (call.StoreData->RowCount(2) != n) state.SkipWithError("rows lost");
  });
}
BENCHMARK(BM_FrameCheckWithZeroNumbers)->Arg(500)->Arg(2'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qrv
