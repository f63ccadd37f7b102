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
//   - a PDF layout's group of 32 texts whose keys are parts of one another ("p_1a", "p_1aa", ...),
//     over n data-source lines each holding all 32 keys, the texts' names in every line (0) or
//     in none (1), placed and filled; and (2) lines of 120 entries, each key asked for 120 names
//     that no line holds (3,840 texts);
//   - a requirements run of n demands of one product, each with a row of its one component dated
//     in the reverse of posting order: the component runs short at every row (short), or never
//     (stocked: every replan's new availability reaches the component's last row);
//   - a print document of n grid rows in n / 2 groups, every fourth description taking
//     continuation rows, merged into a fixed table of ten lines a page with page totals;
//   - a rich-edit text of n lines, each line looked up by number, written to and looked up by
//     position, as the merge walks template rows;
//   - a Word print of one grid table of n rows under a page head table over pages of 14 lines,
//     with totals carried forward and brought down on every page;
//   - a report grid of n rows copied into a new Word document (each cell's width, bold and
//     alignment set);
//   - a pop grid of n sub rows under n / 10 parent rows, walked by the save's classic walk (each
//     sub row's parent row and place among its parent's sub rows found, its values written back);
//   - the key of a parent row of n sub rows changed: every sub row's copy written, then its
//     sub rows looked up again;
//   - a store grid of n rows losing half its rows as a trim of extra rows does, then every other
//     row of the rest from the highest down (a fill's invalid rows), then the rest from the front
//     (a fill's clear): together, and the same one by one (at a smaller n);
//   - a transaction session's grid of n loaded rows of which n / 2 were submitted again, trimmed;
//   - a transaction session's frame check over n grid rows whose quantity is zero in every other
//     row (each zero leaves its row as the walk goes on);
//   - n values of each of two grid fields submitted to a transaction session one after another;
//   - the rows of a print document's list of n grid rows in n / 2 groups collated, a serial
//     number of the first row holding text and one record on a row far past the others;
//   - a firm-bind fill of a parent row of n sub rows from a query of the same n rows (every
//     tenth sub row's number stored empty): each sub row's query row found, each query row's;
//   - the session's sub rows of every parent row asked, n sub rows under n / 10 parent rows, a
//     sub row's copy written between two parents;
//   - a rapid import's store of n sub rows under n / 10 parent rows (values in the definition's
//     row buffer): every sub row's parent row found, a field other than the keys written between;
//   - a grid of n rows edited n times at its front and its end by turns, written in order and
//     with its last row written first (out of order);
//   - a grid of n rows written out of order (the last row first) renumbered n times: a row
//     inserted and a row deleted at its front by turns;
//   - a grid of n rows edited n times at a third and at two thirds of its rows by turns;
//   - a pop grid of n sub rows, each row's zero quantity taken out of its row in place and the
//     next row's sub rows looked up after it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "evaluator/uMRPRun.h"
#include "platform/uRichText.h"
#include "platform/uStringGrid.h"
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
#include "evaluator/EvalFixture.h"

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

void BM_PdfOverlappingKeysInEveryLine(benchmark::State& state) {
  CaptureSession s;
  const int mode = static_cast<int>(state.range(1));
  const int names = mode == 2 ? 120 : 1, entries = mode == 2 ? 120 : 20;
  AtNAndTenN(state, [&](int n) {
    std::string xml = std::string(kPdfBands) + "<p1>", key = "p_1";
    for (int j = 1; j <= 32; ++j) {
      key += "a";
      for (int m = 0; m < names; ++m) {
        const std::string no = std::to_string(j) + "_" + std::to_string(m);
        const std::string field = mode != 0 ? "g" + no : "f" + std::to_string(j % 20);
        xml += "<c name=\"t" + no + "\" type=\"textbox\" top=\"0\" left=\"0\" width=\"50\" height=\"10\" "
               "field=\"" + field + "\" sourcesql=\"" + key + "\"/>";
      }
    }
    xml += "</p1></controls></page></pdf>";
    TStringList lines;
    for (int i = 1; i <= n; ++i) {
      std::string line = key + ",T,$$";
      for (int e = 0; e < entries; ++e) line += "f" + std::to_string(e) + "__" + std::to_string(i) + "$$";
      lines.push_back(line + "$$");
    }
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
BENCHMARK(BM_PdfOverlappingKeysInEveryLine)->Args({10'000, 0})->Args({10'000, 1})->Args({1'000, 2})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// MRPTABLE as the run reads it, n demands of item 1 each with its row of item 2 (1.1 per item 1)
// dated a day before the demand posted before it; stock and parameters the same for both items.
void RequirementsOfOneComponent(int n, const std::string& stock) {
  CaptureSession s;
  std::ofstream(s.dir + "bom.xml") << "<bom><mrp/></bom>";
  s.dbm->gf->StartPath = s.dir;
  TDbResult byId, byDate;
  for (const char* c : {"mrptableid", "itemid", "bomqty", "reqdate", "demandqty", "mlevel"})
    byId.columns.push_back({c, c[0] == 'r' ? FieldKind::DateTime : FieldKind::Float, 0});
  byDate.columns = byId.columns;
  auto date = [](int k) {
    const std::chrono::year_month_day d{std::chrono::sys_days{std::chrono::days{20000 - k}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u 00:00:00", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return std::string(text);
  };
  for (int k = 0; k < n; ++k) {
    const std::string qty = std::to_string(1 + k % 7) + ".3";
    byId.rows.push_back({std::to_string(2 * k + 1), "1", "1", date(k), qty, "1"});
    byId.rows.push_back({std::to_string(2 * k + 2), "2", "1.1", date(k), std::to_string((1 + k % 7) * 1.1 + 0.33), "2"});
  }
  for (int item = 1; item <= 2; ++item)
    for (int k = n - 1; k >= 0; --k) byDate.rows.push_back(byId.rows[static_cast<size_t>(2 * k + item - 1)]);
  s.capture->Answer("order by ITEMID, REQDATE", byDate);
  s.capture->Answer("order by MRPTABLEID", byId);
  s.capture->Answer("from stockvalue", TCaptureCatalogue::Row({"sumqty"}, {stock}, FieldKind::Float));
  s.capture->Answer("from itemmaster", TCaptureCatalogue::Row({"safetystock", "lotsize"}, {std::string("0"), std::string("0")}, FieldKind::Float));
  s.capture->Answer("FROM SCHREC", TCaptureCatalogue::Row({"q"}, {std::string("0")}, FieldKind::Float));
  TMRPRun run;
  run.dbm = s.dbm.get();
  run.RunMRP();
  benchmark::DoNotOptimize(s.capture->Statements.size());
}

void BM_RequirementsShort(benchmark::State& state) {
  AtNAndTenN(state, [](int n) { RequirementsOfOneComponent(n, "0"); });
}
BENCHMARK(BM_RequirementsShort)->Arg(2'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_RequirementsStocked(benchmark::State& state) {
  AtNAndTenN(state, [](int n) { RequirementsOfOneComponent(n, "1000000000"); });
}
BENCHMARK(BM_RequirementsStocked)->Arg(2'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PrintDocumentGroupedWithPageTotals(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    Tprintdocument doc;
    TRichEditBuffer templ, work;
    doc.TmpRichEdit = &templ;
    doc.RichEdit = &work;
    doc.PrintType = "D";
    doc.Print = true;
    for (int r = 1; r <= n; ++r) {
      doc.AddToList(2, "grp", "c", 6, 0, "G" + std::to_string(r % (n / 2)), r, true);
      doc.AddToList(2, "s.no", "c", 6, 0, std::to_string(r), r, true);
      doc.AddToList(2, "amt", "nT", 10, 2, std::to_string(r % 97), r, true);
      doc.AddToList(2, "desc", "c", 14, 0, r % 4 ? "short" : "a description of some length", r, true);
    }
    doc.GroupFieldName = "grp";
    doc.sumlist = {"amt"};
    templ.SetLines({"{TABLESTART}", "{grp   }{s.no  }{desc          }{amt       }", "", "", "", "", "", "", "", "",
                    "", "{TABLEEND}"});
    doc.PrepareDoc();
    benchmark::DoNotOptimize(doc.lstTemp.size());
  });
}
BENCHMARK(BM_PrintDocumentGroupedWithPageTotals)->Arg(100)->Arg(1'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_RichEditLineLookupsOfManyLines(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    TRichEditBuffer text;
    for (int i = 0; i < n; ++i) text.AppendPlainLine("{TABLESTART} row {amount}");
    TFont font;
    long sum = 0;
    for (int line = 0; line < text.LineCount(); ++line) {
      const int start = text.LineStart(line);
      text.InsertText(start, "</TRStart>", font);
      text.InsertText(text.LineEnd(line), "{TR-End}", font);
      sum += text.LineOf(text.LineEnd(line));
    }
    benchmark::DoNotOptimize(sum);
  });
}
BENCHMARK(BM_RichEditLineLookupsOfManyLines)->Arg(1'000)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_WordGridUnderAPageHeadOfManyRows(benchmark::State& state) {
  CaptureSession s;
  s.dbm->gf->StartPath = s.dir;
  const std::string tpl = s.dir + "paged.docx";
  std::ofstream(s.dir + "make_paged.py")
      << "import sys, docx\nd = docx.Document()\nh = d.add_table(rows=1, cols=2)\n"
         "h.cell(0, 0).text = 'Company'\nh.cell(0, 1).text = '~company'\nd.add_paragraph('Lines')\n"
         "t = d.add_table(rows=3, cols=2)\n"
         "for r, row in enumerate([['Item', 'Amount'], ['~item', '~amount'], ['Total', '~#amount']]):\n"
         "    for c, text in enumerate(row): t.cell(r, c).text = text\n"
         "d.add_paragraph('End ~company')\nd.save(sys.argv[1])\n";
  if (std::system(("PYENV_VERSION=system python3 '" + s.dir + "make_paged.py' '" + tpl + "'").c_str()) != 0) {
    state.SkipWithError("python-docx could not make the template");
    return;
  }
  test::SessionOnlyProvider provider;
  TEVAL eval(&provider);
  eval.RegisterVar("PrintBDTotal", 'c', "T");
  eval.RegisterVar("TotalCaptionColumn", 'c', "1");
  eval.RegisterVar("cfcaption", 'c', "C/F");
  eval.RegisterVar("bdcaption", 'c', "B/D");
  AtNAndTenN(state, [&](int n) {
    TMSWord word;
    word.dbm = s.dbm.get();
    word.parser = &eval;
    TDocxWordOptions options;
    options.SpoolFolder = s.dir + "spool";
    options.Layout = TWordLayout{14, 80, 6.0};
    word.WordApp = [options] { return NewDocxWordApp(options); };
    for (int r = 1; r <= n; ++r) {
      word.AddToList("item", r, "c", "item" + std::to_string(r), 0);
      word.AddToList("amount", r, "n", std::to_string(r), 0);
    }
    word.AddToList("company", 1, "c", "Acme", 0);
    word.AutoGrow = true;
    word.GridTables = "2";
    word.PageHeadTable = "1";
    word.SaveFile = s.dir + "paged.docx.out.docx";
    word.FillDoc(tpl, false);
    if (!word.PrintJobException.empty()) state.SkipWithError(word.PrintJobException.c_str());
    benchmark::DoNotOptimize(word.PageNo);
  });
}
BENCHMARK(BM_WordGridUnderAPageHeadOfManyRows)->Arg(200)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_WordCopyOfAReportGrid(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStringGrid sg;
    sg.SetColCount(5);
    sg.SetRowCount(n);
    sg.ColWidths = {10, 80, 60, 70, 10};
    sg.FixedRows = 1;
    for (int r = 0; r < n; ++r)
      for (int c = 1; c < 4; ++c) sg.Cells(c, r) = "v" + std::to_string(r) + "_" + std::to_string(c);
    TMSWord word;
    word.dbm = s.dbm.get();
    word.SG = &sg;
    word.ColNames = {"item", "qty", "amount"};
    word.AlignList = {"Left", "Right", "Centre"};
    word.SaveFile = s.dir + "grid-copy";
    word.CopyIViewToWord();
    benchmark::DoNotOptimize(word.SaveFile.size());
  });
}
BENCHMARK(BM_WordCopyOfAReportGrid)->Arg(300)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

const char* kPopForm =
    "<root><popf cat=\"tstruct\"><a1>popf</a1><a2>Pop</a2></popf>"
    "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ph</a5><a6>False</a6></dc1>"
    "<docref cat=\"field\"><a1>docref</a1><a2>Ref</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></docref>"
    "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>pl</a5><a6>True</a6></dc2>"
    "<item cat=\"field\"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>10</a4><a5>0</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></item>"
    "<dc3 cat=\"dc\"><a1>dc3</a1><a2>Batches</a2><a3>3</a3><a5>pb</a5><a6>True</a6></dc3>"
    "<sub3_item cat=\"field\"><a1>sub3_item</a1><a2>Item</a2><a3>Character</a3><a4>10</a4><a5>0</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sub3_item>"
    "<bqty cat=\"field\"><a1>bqty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></bqty></root>";

void AddPopGrid(TStructDef& def) {
  auto pg = std::make_unique<TPopgrid>();
  pg->FrameNo = 3;
  pg->ParentFrameNo = 2;
  pg->Parent = "dc2";
  pg->ParentField = "item";
  def.popgrids.push_back(std::move(pg));
  def.frames[2]->Popup = true;
  def.frames[2]->PopIndex = 0;
  def.frames[1]->PopParent = 0;
  def.GetField("item")->IsParentField = true;
  def.GetField("item")->PopIndex = 0;
}

void BM_PopGridSubRowsWalked(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "popf", "", "", Doc(kPopForm));
    AddPopGrid(def);
    TStoreData store(&def, "popf", s.dbm.get());
    TValidate v(s.qrv.get());
    v.sdef = &def;
    v.SetStoreData(&store);
    const int parents = n / 10;
    store.SubmitValue(def.GetField("docref"), "docref", 1, "R", "", 0, 0, 0);
    for (int p = 1; p <= parents; ++p) store.SubmitValue(def.GetField("item"), "item", p, "P" + std::to_string(p), "", 0, 0, 0);
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue(def.GetField("sub3_item"), "sub3_item", r, "P" + std::to_string(r % parents + 1), "", 0, 0, 0);
      store.SubmitValue(def.GetField("bqty"), "bqty", r, "5", "", 0, 0, 0);
    }
    if (!v.FillAndValidate(false)) state.SkipWithError(v.ErrorStr.c_str());
  });
}
BENCHMARK(BM_PopGridSubRowsWalked)->Arg(1'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PopGridParentKeyChanged(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "popf", "", "", Doc(kPopForm));
    AddPopGrid(def);
    TStoreData store(&def, "popf", s.dbm.get());
    TValidate v(s.qrv.get());
    v.sdef = &def;
    v.SetStoreData(&store);
    store.SubmitValue(def.GetField("item"), "item", 1, "P2", "", 0, 0, 0);
    for (int r = 1; r <= n; ++r) store.SubmitValue(def.GetField("sub3_item"), "sub3_item", r, "P1", "", 0, 0, 0);
    v.UpdatePopParentChanges(def.GetField("item"), "P2", "P1", 1);
    if (v.GetActualRows(3, TStrings{"sub3_item=P2"}).empty()) state.SkipWithError("no row moved");
  });
}
BENCHMARK(BM_PopGridParentKeyChanged)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Half the rows trimmed, every other row of the rest from the highest down, then the rest
// cleared; `together` through the store's batch, else one row at a time as the callers did.
void StoreRowsDeletedInThreeWays(benchmark::State& state, bool together) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    TStoreData store(&def, "ord", nullptr);
    pFld item = def.GetField("item"), qty = def.GetField("qty");
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue(item, "item", r, "I" + std::to_string(r), "", 0, 0, 100 + r);
      store.SubmitValue(qty, "qty", r, "5", "", 0, 0, 100 + r);
    }
    const int kept = n / 2;
    std::vector<int> odd;
    for (int r = kept; r >= 1; --r)
      if (r % 2) odd.push_back(r);
    const int rest = kept - static_cast<int>(odd.size());
    if (together) {
      store.DeleteRows(2, kept + 1, n - kept);
      store.DeleteRows(2, odd);
      store.DeleteRows(2, 1, rest, true);
    } else {
      for (int k = 0; k < n - kept; ++k) store.DeleteRow(2, kept + 1);
      for (int r : odd) store.DeleteRow(2, r);
      for (int k = 0; k < rest; ++k) store.DeleteRow(2, 1, k == 0);
    }
    benchmark::DoNotOptimize(store.GetRowCount(2));
  });
}
void BM_StoreRowsDeletedTogether(benchmark::State& state) { StoreRowsDeletedInThreeWays(state, true); }
void BM_StoreRowsDeletedOneByOne(benchmark::State& state) { StoreRowsDeletedInThreeWays(state, false); }
BENCHMARK(BM_StoreRowsDeletedTogether)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StoreRowsDeletedOneByOne)->Arg(300)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_DbCallTrimExtraRows(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TDbCall call;
    call.Dbm = s.dbm.get();
    call.znprovider = s.qrv.get();
    call.sxml = Doc(kOrderForm);
    call.SetTransid("ord");
    TStoreData& store = *call.StoreData;
    pFld qty = call.Struct->GetField("qty");
    for (int r = 1; r <= n; ++r) store.SubmitValue(qty, "qty", r, std::to_string(r), "", 0, 0, 100 + r);
    call.maxrows = {"*", std::to_string(n)};
    call.NewMaxRows = {"*", std::to_string(n / 2)};
    call.TrimExtraRows();
    benchmark::DoNotOptimize(store.GetRowCount(2));
  });
}
BENCHMARK(BM_DbCallTrimExtraRows)->Arg(2'000)->Arg(20'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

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

// n values of one grid field submitted to a session, as a transaction's rows come: each value's
// row is one past the name's submissions so far.
void BM_SubmitValuesOfOneGrid(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TDbCall call;
    call.Dbm = s.dbm.get();
    call.znprovider = s.qrv.get();
    call.sxml = Doc(kOrderForm);
    call.SetTransid("ord");
    for (int r = 1; r <= n; ++r) {
      call.SubmitValue("item", "I" + std::to_string(r), "", 0, 0, 0);
      call.SubmitValue("qty", "5", "", 0, 0, 0);
    }
    if (call.LastRowNo != n) state.SkipWithError("rows lost");
  });
}
BENCHMARK(BM_SubmitValuesOfOneGrid)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PrintDocumentCollatedWithATextSerial(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    Tprintdocument doc;
    for (int r = 1; r <= n; ++r) {
      doc.AddToList(2, "grp", "c", 6, 0, "G" + std::to_string(r % (n / 2)), r, true);
      doc.AddToList(2, "s.no", "c", 6, 0, r == 1 ? "first" : std::to_string(r), r, true);
      doc.AddToList(2, "amt", "n", 10, 2, std::to_string(r % 97), r, true);
    }
    doc.AddToList(2, "note", "c", 6, 0, "end", 1 << 30, true);
    doc.GroupFieldName = "grp";
    doc.sumlist = {"amt"};
    doc.CollateGroups();
    benchmark::DoNotOptimize(doc.Fieldlist.size());
  });
}
BENCHMARK(BM_PrintDocumentCollatedWithATextSerial)->Arg(100)->Arg(1'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PopGridFirmBindOfManyRows(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "popf", "", "", Doc(kPopForm));
    AddPopGrid(def);
    def.popgrids[0]->FirmBind = true;
    def.popgrids[0]->AutoFill = std::make_unique<TStrings>(TStrings{"select sub3_item, bqty from bench_pop"});
    TStoreData store(&def, "popf", s.dbm.get());
    TValidate v(s.qrv.get());
    v.sdef = &def;
    v.SetStoreData(&store);
    TDbResult rows = TCaptureCatalogue::Row({"sub3_item", "bqty"}, {std::string("P1"), std::string("0")});
    rows.columns[1].kind = FieldKind::Float;
    rows.rows.clear();
    store.SubmitValue(def.GetField("item"), "item", 1, "P1", "", 0, 0, 0);
    for (int r = 1; r <= n; ++r) {
      rows.rows.push_back({std::string("P1"), std::to_string(r)});
      store.SubmitValue(def.GetField("sub3_item"), "sub3_item", r, "P1", "", 0, 0, 0);
      store.SubmitValue(def.GetField("bqty"), "bqty", r, std::to_string(r), "", 0, 0, 0);
      if (r % 10 == 0) store.PutCellValue(*store.FieldList[store.GetFieldIndex("bqty", r)], "");
    }
    s.capture->Answer("from bench_pop", rows, 1);
    if (!v.FillPopupAll(3, 1)) state.SkipWithError(v.ErrorStr.c_str());
    if (store.GetRowCount(3) != n || !store.GetFieldValue("bqty", 10).empty()) state.SkipWithError("sub rows added or deleted");
  });
}
BENCHMARK(BM_PopGridFirmBindOfManyRows)->Arg(500)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PopGridSessionSubRowsOfEveryParent(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TDbCall call;
    call.Dbm = s.dbm.get();
    call.znprovider = s.qrv.get();
    call.sxml = Doc(kPopForm);
    call.SetTransid("popf");
    AddPopGrid(*call.Struct);
    const int parents = n / 10;
    for (int p = 1; p <= parents; ++p) call.StoreData->SubmitValue("item", p, "P" + std::to_string(p), "", 0, 0, 0);
    for (int r = 1; r <= n; ++r) call.StoreData->SubmitValue("sub3_item", r, "P" + std::to_string(r % parents + 1), "", 0, 0, 0);
    size_t found = 0;
    std::vector<std::string> list;
    for (int p = 1; p <= parents; ++p) {
      call.GetParentValue(0, p, list);
      const std::string rows = call.GetActualRows(0, list);
      found += rows.empty() ? 0 : 1 + std::count(rows.begin(), rows.end(), ',');
      call.StoreData->SubmitValue("sub3_item", p, "P" + std::to_string(p % parents + 1), "", 0, 0, 0);
    }
    if (found != static_cast<size_t>(n)) state.SkipWithError("sub rows missed");
  });
}
BENCHMARK(BM_PopGridSessionSubRowsOfEveryParent)->Arg(1'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PopGridRapidParentOfEverySubRow(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "popf", "", "", Doc(kPopForm));
    AddPopGrid(def);
    TStoreData store(&def, "popf", s.dbm.get());
    store.ForRapidImport = true;
    TValidate v(s.qrv.get());
    v.sdef = &def;
    v.SetStoreData(&store);
    const auto put = [&](const char* name, int row, const std::string& value) {
      store.SubmitValue(def.GetField(name), name, row, value, "", 0, 0, 0);
      def.SetFieldValue(name, row, value, "", 0, 0, 0);
    };
    const int parents = n / 10;
    for (int p = 1; p <= parents; ++p) put("item", p, "P" + std::to_string(p));
    for (int r = 1; r <= n; ++r) put("sub3_item", r, "P" + std::to_string(r % parents + 1));
    long sum = 0;
    for (int r = 1; r <= n; ++r) {
      sum += v.GetParentActiveRowNo(r, 0);
      def.SetFieldValue("bqty", r, std::to_string(r), "", 0, 0, 0);
    }
    if (sum == 0) state.SkipWithError("no parent row found");
  });
}
BENCHMARK(BM_PopGridRapidParentOfEverySubRow)->Arg(1'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The rows of the order's grid: row `first` written before the others when given.
void WriteGridRows(TStructDef& def, int n, int first) {
  auto write = [&](int r) {
    def.SetFieldValue("item", r, "I" + std::to_string(r), "", 0, 0, 0);
    def.SetFieldValue("qty", r, "5", "", r, 0, 0);
  };
  if (first > 0) write(first);
  for (int r = 1; r <= n; ++r)
    if (r != first) write(r);
}

// Arg 1: 0 rows written in order, 1 the last row written first.
void BM_GridRowsEditedAtFrontAndEnd(benchmark::State& state) {
  CaptureSession s;
  const bool outOfOrder = state.range(1) == 1;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    constexpr int kLines = 2;
    WriteGridRows(def, n, outOfOrder ? n : 0);
    for (int k = 0; k < n; ++k) {
      def.DeleteRow(kLines, k % 2 == 0 ? 1 : def.GetRowCount(kLines));
      def.InsertRow(kLines, k % 2 == 0 ? def.GetRowCount(kLines) : 1);
    }
    benchmark::DoNotOptimize(def.GetRowCount(kLines));
  });
}
BENCHMARK(BM_GridRowsEditedAtFrontAndEnd)->Args({2'000, 0})->Args({2'000, 1})->Args({20'000, 0})->Args({20'000, 1})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_GridRowsOutOfOrderRenumbered(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    constexpr int kLines = 2;
    WriteGridRows(def, n, n);
    for (int k = 0; k < n; ++k) {
      if (k % 2 == 0) def.InsertRow(kLines, 1);
      else def.DeleteRow(kLines, 1);
    }
    benchmark::DoNotOptimize(def.GetRowCount(kLines));
  });
}
BENCHMARK(BM_GridRowsOutOfOrderRenumbered)->Arg(20'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_GridRowsEditedAtTwoMiddlePlaces(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    constexpr int kLines = 2;
    WriteGridRows(def, n, 0);
    for (int k = 0; k < n; ++k) {
      const int row = (k % 2 == 0 ? 1 : 2) * def.GetRowCount(kLines) / 3 + 1;
      def.DeleteRow(kLines, row);
      def.InsertRow(kLines, row);
    }
    benchmark::DoNotOptimize(def.GetRowCount(kLines));
  });
}
BENCHMARK(BM_GridRowsEditedAtTwoMiddlePlaces)->Arg(2'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PopSubRowsAfterCellsTakenOut(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "popf", "", "", Doc(kPopForm));
    AddPopGrid(def);
    TStoreData store(&def, "popf", s.dbm.get());
    TValidate v(s.qrv.get());
    v.sdef = &def;
    v.SetStoreData(&store);
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue(def.GetField("sub3_item"), "sub3_item", r, "P" + std::to_string(r), "", 0, 0, 0);
      store.SubmitValue(def.GetField("bqty"), "bqty", r, "0", "", 0, 0, 0);
    }
    for (int r = 1; r < n; ++r) {
      store.TakeOutCell(store.GetFieldIndex("bqty", r));
      if (v.GetActualRows(3, TStrings{"sub3_item=P" + std::to_string(r + 1), "bqty=0"}) != std::to_string(r + 1))
        state.SkipWithError("sub row not found");
    }
    store.EraseTakenOutCells();
  });
}
BENCHMARK(BM_PopSubRowsAfterCellsTakenOut)->Arg(2'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qrv
