/*
 * Turns a stored report template and one or more records into a file, a print, a preview or saved
 * pages. PrintZnreport wraps Run, which loads the template, fills and prepares it per record,
 * stops on engine errors, and then picks the way out by the flags and Output_Format. The steps
 * share the engine's prepared pages and the members Reportname, Output_Format, fastpath and
 * outfile, which later steps rewrite, so their order matters. The template work file is tracked in
 * templateFile_ and removed on success and on failure.
 */
#include "print/uZnfastRun.h"

#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

const char* const kSimilarFormat = " The Selected Print Documents should have similar output format. ";

bool IsTrueWord(const std::string& v) {
  const std::string l = LowerCase(v);
  return l == "t" || l == "true";
}

// Removes the file at the end of the scope (once the launcher has read it); a link put at its
// name meanwhile is removed itself, never what it names.
struct TRemoveFile {
  std::string path;
  // An exception leaving a destructor would end the program, so a failed removal is swallowed
  // here.
  ~TRemoveFile() {
    try {
      if (!path.empty()) RemoveOwnFile(path);
    } catch (const std::exception&) {
    }
  }
};

}  // namespace

// ---- Life cycle ----------------------------------------------------------------------------------

TZnfastRun::TZnfastRun(TZnProvider* znpro) : TZnfastStore(znpro) { connectZnfast(); }

TZnfastRun::~TZnfastRun() = default;

void TZnfastRun::connectZnfast() {
  TGeneralFunctions& g = gf();
  TReportEngineOptions options;
  options.IsService = g.IsService;
  options.CodePage = LocalAnsiCodePage(g.LocalProps);
  options.Session = &g;
  // The engine keeps a callback holding `this`, so the runner must stay at its address for as long
  // as the engine may trace.
  options.Trace = [this](const std::string& line) { Trace(line); };
  const TViewLimits limits = LocalViewLimits(g.LocalProps);
  options.MaxPages = limits.MaxReportPages;
  options.MaxPageBytes = limits.MaxReportBytes;
  frxReport = NewReportEngine(std::move(options));
  // Every filter registers with the engine in this order; the preview lists them so.
  frxExportPDF = &frxReport->CreateExportFilter<TfrxPDFExport>();
  frxHTMLExport = &frxReport->CreateExportFilter<TfrxHTMLExport>();
  frxRTFExport = &frxReport->CreateExportFilter<TfrxRTFExport>();
  frxDocxExport = &frxReport->CreateExportFilter<TfrxDOCXExport>();
  frxDotMatrixExport = &frxReport->CreateExportFilter<TfrxDotMatrixExport>();
  frxXLSXExport = &frxReport->CreateExportFilter<TfrxXLSXExport>();
  frxXMLExport = &frxReport->CreateExportFilter<TfrxOtherExport>(TfrxExportKind::XML);
  frxODTExport = &frxReport->CreateExportFilter<TfrxOtherExport>(TfrxExportKind::ODT);
  frxSimpleTextExport = &frxReport->CreateExportFilter<TfrxOtherExport>(TfrxExportKind::SimpleText);
  frxCSVExport = &frxReport->CreateExportFilter<TfrxOtherExport>(TfrxExportKind::CSV);
  // Mail and XLS register eleventh and twelfth, so TrimExportFilters, which keeps ten, drops just
  // these two. A filter added above them would push CSV out of the preview's list.
  frxMailExport = &frxReport->CreateExportFilter<TfrxOtherExport>(TfrxExportKind::Mail);
  frxXLSExport = &frxReport->CreateExportFilter<TfrxOtherExport>(TfrxExportKind::XLS);
  // In local-dataset mode the engine gets no database components; FillFromRecord runs the queries
  // and assigns their data instead. Otherwise the connection may be null here, when the provider
  // or its manager is missing.
  if (!g.QrvLocalDB) {
    TConnection* connection = Znpro1 && Znpro1->dbm ? Znpro1->dbm->Connection : nullptr;
    frxDBXComponents = std::make_unique<TfrxDBComponents>();
    frxDBXComponents->DefaultDatabase = connection;
    frxADOComponents = std::make_unique<TfrxDBComponents>();
    frxADOComponents->DefaultDatabase = connection;
    frxReport->DBXComponents = frxDBXComponents.get();
    frxReport->ADOComponents = frxADOComponents.get();
  }
  frxReport->EngineOptions.SilentMode = true;
  frxReport->EngineOptions.UseFileCache = true;
  frxReport->PreviewOptions.PictureCacheInFile = true;
}

std::string TZnfastRun::StartPath() const { return IncludeTrailingPathDelimiter(gf().StartPath); }

IProcessLauncher& TZnfastRun::launcher() {
  // The caller's launcher wins. The runner's own one is made at first need and then kept, so it
  // stays with the start folder known at that moment.
  if (Launcher) return *Launcher;
  if (!ownLauncher_) ownLauncher_ = std::make_unique<TSpawnLauncher>(StartFolderPrintSpool(gf().StartPath));
  return *ownLauncher_;
}

// 0 stands for "no record": callers then leave the id out of file names.
double TZnfastRun::LastSavedRecordId() const { return storedata ? storedata->LastSavedRecordId : 0; }

std::string TZnfastRun::RecordIdText() const { return FloatToStr(LastSavedRecordId(), gf().ShortDateFormat); }

// ---- The run -----------------------------------------------------------------------------------------

void TZnfastRun::PrintZnreport() {
  try {
    Run();
  } catch (const std::exception& e) {
    // Covers a failure at any step of Run. After a run that already removed the file this does
    // nothing, because the path is cleared with the removal.
    DeleteTemplateFile();
    Trace(std::string("Exeception on  : ") + e.what());
    throw;
  }
}

void TZnfastRun::Run() {
  frxReport->Errors.clear();
  frxReport->FilePlaces = Places;
  fastpath = NormaliseOutputFolder(fastpath);
  // Made only inside the run's places, each part reached without a link.
  if (!fastpath.empty()) MakeDataFolder(fastpath, Places);
  if (Reclist && !Reclist->empty()) {
    RunRecordList();
  } else {
    LoadTemplate(Reportname);
    Trace(Reportname + " is loaded from zantorreports");
    FillFromRecord();
    PrepareFastReport(true);
  }
  // Preparing can leave errors in the engine's list without raising them. They are checked before
  // any output, so a report with errors is neither printed nor exported; the list was cleared at
  // the start so that an earlier run's errors do not count.
  const std::string errors = frxReport->ErrorsText();
  if (!Trim(errors).empty()) throw std::runtime_error(errors);
  if (exportfp3) {
    SavePreparedPages();
    return;
  }
  ChooseOutputFormat();
  const std::string word = LowerCase(Trim(Output_Format));
  // "dos" goes on to Output even when printing is wanted, since it prints through a text file and
  // a batch file.
  if ((DoFastPrint || IsDirectPrint) && word != "dos") {
    // The dialog is left out only when IsDirectPrint is set and ShowPrintDialogForPrint is not;
    // with DoFastPrint alone it is shown.
    frxReport->PrintOptions.ShowDialog = ShowPrintDialogForPrint || !IsDirectPrint;
    frxReport->Print();
  } else {
    Trace("Output Format :" + Output_Format);
    Trace("Embeddedfont :" + Embeddedfont);
    std::string given = ExtractFileName(Trim(outfile));
    // The id goes in front of the wished name, or of the report name when none was wished: with id
    // 125, "bill.pdf" becomes "125-bill.pdf", and report "bill" becomes "125-bill". Reportname is
    // changed for good, so the caller must set it again before the next run.
    if (parser && IsTrueWord(parser->GetVarValue("qrv_fastreportwithrecid")) && LastSavedRecordId() != 0) {
      const std::string id = RecordIdText();
      if (!Trim(given).empty())
        given = id + "-" + given;
      else
        Reportname = id + "-" + Reportname;
    }
    Output(given);
  }
  DeleteTemplateFile();
  Trace("Outfile: " + outfile);
  // Comes last because Output may have changed both fastpath and outfile.
  if (SavefrToDB) SaveFastReportInToDB(Structname, RecordIdText(), Output_Format, fastpath, outfile);
}

void TZnfastRun::RunRecordList() {
  CheckListEntries(*Reclist, "recordid");
  const bool perRecordReports = F_PrintFormList && !F_PrintFormList->empty();
  double previous = 0;
  std::string loaded, format;
  for (std::size_t i = 0; i < Reclist->size(); ++i) {
    const double id = StrToFloat((*Reclist)[i], gf().ShortDateFormat);
    // The store is loaded again only when the id changes: for 7, 7, 9 SetRecid is called with the
    // first 7 and with 9. Equal ids must therefore stand side by side to gain from this.
    if (id != previous) {
      if (SetRecid) SetRecid(id);
      previous = id;
    }
    if (perRecordReports) {
      CheckListEntries(*F_PrintFormList, "report");
      // The two lists run in step; a form list shorter than the record list makes at() throw.
      Reportname = LowerCase(Trim(F_PrintFormList->at(i)));
      Trace("Multiple printdocument - " + Reportname);
      if (Reportname != loaded) {
        GetOutputFormat();
        // All records' pages end up in one document, so one format must fit them all: a "pdf"
        // report followed by a "docx" one raises. The check runs only when the report name
        // changes, because the format belongs to the report.
        if (!format.empty() && format != Output_Format) throw std::runtime_error(kSimilarFormat);
        format = Output_Format;
        loaded = Reportname;
        LoadTemplate(Reportname);
      }
    } else if (Reportname != loaded) {
      loaded = Reportname;
      LoadTemplate(Reportname);
    }
    FillFromRecord();
    // The first record starts the document: pages of an earlier run never join it.
    PrepareFastReport(i == 0);
  }
}

void TZnfastRun::LoadTemplate(const std::string& name) {
  const TGeneralFunctions& g = gf();
  // Lower-casing the whole condition also lowers the quoted name, which makes the match with the
  // lowered caption ignore case: "Bill" is looked up as "bill".
  const std::string where = LowerCase(g.SQLLower + "(caption) = " + QuoteLiteral(g.dbase, name));
  const std::string file = GetReportTemplateFile(where);
  // Each fetch writes a file of its own; the one of an earlier report is no longer needed.
  DeleteTemplateFile();
  // Noted before loading, so that the file is still removed when LoadFromFile throws. Likewise the
  // old file is dropped only after the new fetch worked; if the fetch throws, PrintZnreport
  // removes the old one.
  templateFile_ = file;
  frxReport->LoadFromFile(file, false);
}

void TZnfastRun::FillFromRecord() {
  SetParamValues();
  if (!gf().QrvLocalDB) return;
  // Collected again for each record, as a list run may have loaded another template since the last
  // one.
  FrxObjects = frxReport->GetAllObjects();
  ExecuteQueryAndAssignDataSet();
}

void TZnfastRun::DeleteTemplateFile() {
  // The work file this run wrote into its output folder; a failure leaves it there.
  if (!templateFile_.empty()) {
    try {
      RemoveDataFile(templateFile_, Places);
    } catch (const EPathError& e) {
      Trace(e.what());
    }
  }
  // Cleared even when the removal failed, so a later call does not try the same file again.
  templateFile_.clear();
}

void TZnfastRun::ChooseOutputFormat() {
  // The HTML flag beats everything. A format already set is kept only when the run is not
  // scheduled and the session does not ask for a fresh lookup.
  if (SaveFastRepAsHtml)
    Output_Format = "html";
  else if (Output_Format.empty() || isScheduled || gf().CallGetOutputFormat)
    GetOutputFormat();
}

void TZnfastRun::SavePreparedPages() {
  const TGeneralFunctions& g = gf();
  // The caller's folder is replaced by the session's folder for prepared pages, and the caller
  // reads the new value back. For user "ann", record 125 and outfile "bill.pdf" the name is
  // "ann_125_bill.fp3"; a known client IP goes in front with a hyphen.
  fastpath = g.FrPrintPath;
  const std::string name = ChangeFileExt(ExtractFileName(outfile), "");
  outfile = LastSavedRecordId() != 0 ? g.username + "_" + RecordIdText() + "_" + name + ".fp3"
                                     : g.username + "_" + name + ".fp3";
  if (!g.ClientIP.empty()) outfile = g.ClientIP + "-" + outfile;
  const std::string path = SafeJoinInside(IncludeTrailingPathDelimiter(fastpath), outfile);
  DeleteTemplateFile();
  frxReport->PreviewPages().SaveToFile(path);
}

// ---- Prepare and export ---------------------------------------------------------------------------

template <class TBody>
void TZnfastRun::WithImageServer(const char* what, TBody&& body) {
  Trace(std::string("frx ") + what + " executing.");
  const std::string server = GetImageServerPath();
  // Disconnects on every way out, also when the body throws. The path stays empty until mapping
  // has succeeded, so a skipped or failed mapping is not disconnected.
  struct TMapped {
    TGeneralFunctions& g;
    std::string path;
    ~TMapped() {
      if (!path.empty()) g.DisconnectMap(path, false);
    }
  } mapped{gf(), ""};
  if (IsReportHasFileServerImage() && !server.empty() && !gf().sMapUserName.empty() && !gf().sMapPassword.empty())
    mapped.path = MapNetWorkDrive(server);
  body();
  Trace(std::string("frx ") + what + " ends.");
}

void TZnfastRun::PrepareFastReport(bool ClearLastReport) {
  WithImageServer("PrepareReoprt", [&] { frxReport->PrepareReport(ClearLastReport); });
}

void TZnfastRun::ExportFastReport(TfrxCustomExportFilter& filter) {
  WithImageServer("ExportReoprt", [&] { frxReport->Export(filter); });
}

void TZnfastRun::TrimExportFilters() {
  while (frxReport->ExportFilters.size() > 10) frxReport->ExportFilters.pop_back();
}

// ---- Outputs ------------------------------------------------------------------------------------------

void TZnfastRun::ExportFile(TfrxCustomExportFilter& filter, const std::string& name, const char* traceText) {
  // A name made of the report's or the caller's name stays a bare name of the output folder.
  SafeJoinInside(IncludeTrailingPathDelimiter(fastpath), name);
  filter.FileName = name;
  // Holds the bare name; the folder is in fastpath, so any change of fastpath must come before
  // this call.
  outfile = filter.FileName;
  filter.DefaultPath = fastpath;
  filter.ShowDialog = false;
  filter.ShowProgress = false;
  ExportFastReport(filter);
  Trace(traceText);
}

void TZnfastRun::Output(const std::string& given) {
  const TZnExport kind = ZnExportOf(Output_Format);
  if (kind == TZnExport::None) return;
  if (kind == TZnExport::Dos) {
    DosOutput();
    return;
  }
  bool givenWithoutExt = false;
  const std::string name = ZnExportFileName(kind, Reportname, given, Output_Format, givenWithoutExt);
  switch (kind) {
    case TZnExport::Pdf: {
      TfrxPDFExport& f = *frxExportPDF;
      f.EmbeddedFonts = LowerCase(Trim(Embeddedfont)) == "t";
      f.UserPassword = storedata ? Trim(storedata->GetFieldValue("pdf_password", 1)) : "";
      f.Compressed = true;
      f.Quality = 30;
      f.PrintOptimized = true;
      f.Background = true;
      // Must precede ExportFile, which takes the folder from fastpath. By this step "/out/"
      // becomes "/out/PDF/", while a folder already ending in "pdf" is kept.
      if (gf().IsService && givenWithoutExt) fastpath = ServicePdfFolder(fastpath, Places);
      ExportFile(f, name, "PDF Exported");
      break;
    }
    case TZnExport::Rtf:
      frxRTFExport->SuppressPageHeadersFooters = true;
      frxRTFExport->HeaderFooterMode = TfrxHeaderFooterMode::hfPrint;
      ExportFile(*frxRTFExport, name, "Ms-word Exported");
      break;
    case TZnExport::Docx:
      ExportFile(*frxDocxExport, name, "Docx Exported");
      break;
    case TZnExport::Html:
      frxHTMLExport->Background = true;
      if (gf().IsService) fastpath = NormaliseOutputFolder(fastpath);
      ExportFile(*frxHTMLExport, name, "HTML Exported");
      break;
    case TZnExport::Xlsx:
      frxXLSXExport->ExportPageBreaks = true;
      frxXLSXExport->EmptyLines = true;
      frxXLSXExport->Wysiwyg = false;
      ExportFile(*frxXLSXExport, name, "XLSX Exported");
      break;
    default:
      break;
  }
}

void TZnfastRun::DosOutput() {
  // Neither DOS way leaves a file for the caller, so the wished name is emptied.
  outfile.clear();
  if (!DoFastPrint) {
    frxReport->PreviewOptions.Buttons = pbPrint | pbSave | pbExport | pbZoom | pbFind | pbOutline | pbTools |
                                        pbNavigator | pbExportQuick;
    TrimExportFilters();
    frxReport->ShowPreparedReport();
    Trace("DOS Preview created.");
    return;
  }
  const std::string start = StartPath();
  // A text file of its own per print: prints of other threads and processes never share one.
  const std::string text = CreateUniqueFile(start, "DPfile", ".txt");
  TfrxDotMatrixExport& f = *frxDotMatrixExport;
  f.ShowDialog = false;
  f.ShowProgress = false;
  f.FileName = text;
  f.SaveToFile = true;
  f.PageBreaks = false;
  ExportFastReport(f);
  Trace("DOS Exported");
  const std::string batch = CreatePrintBatchFile(text);
  if (batch.empty()) throw std::runtime_error("Unable to find 'Handle.bat' file.");
  // The batch file runs in the start folder; this process's own folder never changes.
  TRemoveFile remove{start + batch};
  launcher().OpenFile(start + batch, {}, start);
}

}  // namespace qrv
