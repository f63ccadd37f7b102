#pragma once
// The report-designer engine as the report runner drives it: a report of components
// (pages, data bands, memo, barcode, picture and rich-text views, query components with SQL
// and parameters), its data sets, the error list, loading a template, preparing pages,
// exporting them through export filters, saving the prepared pages, printing and the preview.
//
// The stand-in of this program (NewReportEngine) reads templates in an XML form of its own:
//   <report>
//     <query kind="dbx|ado" name="q1" username="Orders">
//       <sql>select ... where id = :id</sql>
//       <param name="id" datatype="integer" expression=""/>
//     </query>
//     <page name="Page1">
//       <band kind="title|header|footer|masterdata|detaildata" name="b1" dataset="q1">
//         <memo name="m1" dataset="q1" datafield="f" left="0" top="0" width="200"
//               height="14">[q1."f"]</memo>
//         <barcode .../> <picture .../> <rich .../>
//       </band>
//     </page>
//   </report>
// Preparing runs each data band's dataset (a query on the connection of its component set,
// or a report dataset over one of the program's datasets) and writes one band per row; a
// memo's "[ds."field"]" (or [ds.field]) takes the value of that row. Exports write PDF
// (libharu), RTF, DOCX, XLSX, HTML and text in the ANSI code page from the prepared pages.
//
// Ownership: the engine owns its components and export filters. Report datasets made by
// the caller (TfrxDBDataset) stay the caller's; the lists DataSets and EnabledDataSets only
// refer to them. One engine belongs to one thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uFileLimits.h"
#include "platform/uFormatSettings.h"

namespace qrv {

class TConnection;
class TGeneralFunctions;
class TXDS;

// What a template may give the stand-in to build: its file's bytes (the parsed tree takes some
// sixteen times them) and the objects made of it; past either, loading it adds an error naming
// the limit and keeps no object.
inline constexpr std::uint64_t kMaxReportDesignBytes = 16'777'216;
inline constexpr std::size_t kMaxReportDesignObjects = 1'000'000;

class EReportEngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TfrxObjectType {
  ReportPage,
  DataPage,
  Band,        // title, header, footer: no dataset
  MasterData,
  DetailData,
  Memo,
  BarCode,
  Picture,
  Rich,
  DBXQuery,
  ADOQuery,
  DBDataset,
};

class TfrxComponent {
 public:
  explicit TfrxComponent(TfrxObjectType type) : type_(type) {}
  virtual ~TfrxComponent() = default;
  TfrxComponent(const TfrxComponent&) = delete;
  TfrxComponent& operator=(const TfrxComponent&) = delete;

  TfrxObjectType Type() const { return type_; }
  // A band or a view: it has DataSet and DataSetName.
  bool CarriesDataSet() const;
  std::string Name;
  // The parent in the page tree (a band's page, a view's band); null for queries.
  TfrxComponent* Parent = nullptr;
  // The objects placed on this one, in order (not owned).
  std::vector<TfrxComponent*> Objects;

 private:
  TfrxObjectType type_;
};

// A data set of the report: a query component or a report dataset over a dataset of the
// program. Its UserName is the name the template's memos use.
class TfrxDataSet : public TfrxComponent {
 public:
  using TfrxComponent::TfrxComponent;
  std::string UserName;
};

enum class TfrxParamType { ftUnknown, ftString, ftWideString, ftInteger, ftFloat, ftDate, ftDateTime, ftBoolean };
// The data type word of a template ("string", "widestring", "integer", "float", "date",
// "datetime", "boolean"; anything else unknown) and back.
TfrxParamType ParamTypeFromText(std::string_view text);
std::string ParamTypeText(TfrxParamType type);

struct TfrxParamItem {
  std::string Name;
  TfrxParamType DataType = TfrxParamType::ftUnknown;
  // An expression the engine evaluates itself; a parameter with one gets no value here.
  std::string Expression;
  // The value: text, or a date and time.
  std::string Value;
  bool IsDateTime = false;
  TDateTime DateTime = 0;
  bool HasValue = false;
  void SetText(const std::string& v);
  void SetDateTime(TDateTime v);
  // The value as text (a date and time in the given format).
  std::string AsText(const FormatSettings& fs) const;
};

// A dbExpress (DBXQuery) or ADO (ADOQuery) query of the template.
class TfrxQuery : public TfrxDataSet {
 public:
  using TfrxDataSet::TfrxDataSet;
  std::string SQL;
  std::vector<TfrxParamItem> Params;
  TfrxParamItem* ParamByName(const std::string& name);  // ignoring case; null when none
  bool Active = false;
  void Close() { Active = false; }
};

// A report dataset reading a dataset of the program (TXDS, lent; its current filter holds).
class TfrxDBDataset : public TfrxDataSet {
 public:
  TfrxDBDataset() : TfrxDataSet(TfrxObjectType::DBDataset) {}
  TXDS* DataSet = nullptr;
};

// Master and detail data bands, and the other bands.
class TfrxBand : public TfrxComponent {
 public:
  using TfrxComponent::TfrxComponent;
  std::string DataSetName;
  TfrxDataSet* DataSet = nullptr;
  double Height = 20;
};

// Memo, barcode, picture and rich-text views.
class TfrxView : public TfrxComponent {
 public:
  using TfrxComponent::TfrxComponent;
  std::string DataSetName;
  TfrxDataSet* DataSet = nullptr;
  std::string DataField;
  std::string Text;  // memo and barcode text, picture file, rich text (RTF)
  double Left = 0, Top = 0, Width = 200, Height = 14;
};

// A list of data sets the report refers to (not owned).
class TfrxDataSetList {
 public:
  void Add(TfrxDataSet* ds);
  void Remove(TfrxDataSet* ds);
  void Clear() { items_.clear(); }
  // By Name, then by UserName, ignoring case; null when none.
  TfrxDataSet* Find(const std::string& name) const;
  int Count() const { return static_cast<int>(items_.size()); }
  TfrxDataSet* Item(int i) const { return items_.at(i); }

 private:
  std::vector<TfrxDataSet*> items_;
};

// ---- Export filters ---------------------------------------------------------------------

enum class TfrxExportKind { PDF, HTML, RTF, DOCX, DotMatrix, XLSX, XML, ODT, SimpleText, CSV, Mail, XLS };

class TfrxCustomExportFilter {
 public:
  explicit TfrxCustomExportFilter(TfrxExportKind kind) : kind_(kind) {}
  virtual ~TfrxCustomExportFilter() = default;
  TfrxExportKind Kind() const { return kind_; }
  std::string FileName;     // a bare name, or a full path
  std::string DefaultPath;  // the folder of a bare FileName
  bool ShowDialog = true;
  bool ShowProgress = true;

 private:
  TfrxExportKind kind_;
};

class TfrxPDFExport : public TfrxCustomExportFilter {
 public:
  TfrxPDFExport() : TfrxCustomExportFilter(TfrxExportKind::PDF) {}
  bool EmbeddedFonts = false;
  // A secret: never traced. Empty: no password. The owner password of each file is random.
  std::string UserPassword;
  bool Compressed = true;
  int Quality = 95;
  bool PrintOptimized = false;
  bool Background = false;
};

class TfrxHTMLExport : public TfrxCustomExportFilter {
 public:
  TfrxHTMLExport() : TfrxCustomExportFilter(TfrxExportKind::HTML) {}
  bool Background = false;
};

enum class TfrxHeaderFooterMode { hfText, hfPrint, hfNone };
class TfrxRTFExport : public TfrxCustomExportFilter {
 public:
  TfrxRTFExport() : TfrxCustomExportFilter(TfrxExportKind::RTF) {}
  bool SuppressPageHeadersFooters = false;
  TfrxHeaderFooterMode HeaderFooterMode = TfrxHeaderFooterMode::hfText;
};

class TfrxDOCXExport : public TfrxCustomExportFilter {
 public:
  TfrxDOCXExport() : TfrxCustomExportFilter(TfrxExportKind::DOCX) {}
};

class TfrxXLSXExport : public TfrxCustomExportFilter {
 public:
  TfrxXLSXExport() : TfrxCustomExportFilter(TfrxExportKind::XLSX) {}
  bool ExportPageBreaks = false;
  bool EmptyLines = false;
  bool Wysiwyg = true;
};

class TfrxDotMatrixExport : public TfrxCustomExportFilter {
 public:
  TfrxDotMatrixExport() : TfrxCustomExportFilter(TfrxExportKind::DotMatrix) {}
  bool SaveToFile = false;
  bool PageBreaks = true;
};

// XML, ODT, simple text, CSV, mail and XLS: registered for the preview's list; exporting
// through one fails with an error text.
class TfrxOtherExport : public TfrxCustomExportFilter {
 public:
  using TfrxCustomExportFilter::TfrxCustomExportFilter;
};

// ---- The engine -------------------------------------------------------------------------

// A component set: the connection its queries run on (lent).
struct TfrxDBComponents {
  TConnection* DefaultDatabase = nullptr;
};

struct TfrxEngineOptions {
  bool SilentMode = false;
  bool UseFileCache = false;
};

enum TfrxPreviewButton : unsigned {
  pbPrint = 1u << 0,
  pbLoad = 1u << 1,
  pbSave = 1u << 2,
  pbExport = 1u << 3,
  pbZoom = 1u << 4,
  pbFind = 1u << 5,
  pbOutline = 1u << 6,
  pbPageSetup = 1u << 7,
  pbTools = 1u << 8,
  pbEdit = 1u << 9,
  pbNavigator = 1u << 10,
  pbExportQuick = 1u << 11,
};

struct TfrxPreviewOptions {
  bool PictureCacheInFile = false;
  unsigned Buttons = 0xFFFu;
};

struct TfrxPrintOptions {
  bool ShowDialog = true;
};

class TfrxPreviewPages {
 public:
  virtual ~TfrxPreviewPages() = default;
  virtual int Count() const = 0;
  // The prepared pages in the engine's prepared-report form (XML); a write failure raises
  // EReportEngineError naming the file.
  virtual void SaveToFile(const std::string& path) = 0;
};

class IReportEngine {
 public:
  virtual ~IReportEngine() = default;

  TfrxEngineOptions EngineOptions;
  TfrxPreviewOptions PreviewOptions;
  TfrxPrintOptions PrintOptions;
  // The component sets of the dbExpress and ADO queries (lent; null: no such set, and
  // preparing a query of that kind leaves an error text).
  TfrxDBComponents* DBXComponents = nullptr;
  TfrxDBComponents* ADOComponents = nullptr;
  // The places the design is read in and the exports written in: each file is opened once in
  // a folder reached from its place without a link, what stands at its name never followed.
  TDataPlaces FilePlaces = TDataPlaces::AnyPlace();

  // Loading and preparing errors; failures never raise from LoadFromFile or PrepareReport.
  std::vector<std::string> Errors;
  // The errors joined by "\n".
  std::string ErrorsText() const;

  // Replaces the design with the template file, read inside FilePlaces. A missing file loads an
  // empty report; an unreadable or refused one leaves the empty report and a text in Errors.
  virtual void LoadFromFile(const std::string& path, bool showProgress = false) = 0;
  // Counts the loads: components of an earlier load are gone once it changes.
  virtual unsigned LoadCount() const = 0;

  // The report's components in template order (queries, pages, their bands and views).
  virtual int ComponentCount() const = 0;
  virtual TfrxComponent* Component(int i) const = 0;
  // Every object of the report in template order (queries, pages, bands, views).
  virtual std::vector<TfrxComponent*> GetAllObjects() const = 0;
  // By name, ignoring case; null when none.
  virtual TfrxComponent* FindObject(const std::string& name) const = 0;
  // Frees a component of the report; bands and views that used it lose their dataset, and
  // the dataset lists forget it.
  virtual void FreeComponent(TfrxComponent* c) = 0;

  virtual TfrxDataSetList& DataSets() = 0;
  virtual TfrxDataSetList& EnabledDataSets() = 0;

  // Runs the data bands and makes the pages; with ClearLastReport false the new pages are
  // added to those prepared before. False with a text in Errors on failure.
  virtual bool PrepareReport(bool ClearLastReport = true) = 0;
  // Writes the prepared pages through the filter to DefaultPath + FileName (FileName when it
  // holds a folder). Raises EReportEngineError on failure.
  virtual bool Export(TfrxCustomExportFilter& filter) = 0;
  virtual TfrxPreviewPages& PreviewPages() = 0;
  // Spools the prepared pages as one PDF to the printer's spool folder.
  virtual bool Print() = 0;
  // The preview window; in service mode it does nothing.
  virtual void ShowPreparedReport() = 0;

  // The export filters registered with this engine, in order of creation. Removing an entry
  // unregisters the filter; the engine still owns it.
  std::vector<TfrxCustomExportFilter*> ExportFilters;
  template <class T, class... Args>
  T& CreateExportFilter(Args&&... args) {
    auto f = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *f;
    AdoptExportFilter(std::move(f));
    return ref;
  }

 protected:
  virtual void AdoptExportFilter(std::unique_ptr<TfrxCustomExportFilter> filter) = 0;
};

struct TReportEngineOptions {
  // The session runs as a service: no dialog, no preview window.
  bool IsService = true;
  // Where Print spools its files (made when missing); the temporary folder's
  // "qrv-report-spool" when empty.
  std::string SpoolFolder;
  // Text exports are written in this code page.
  std::string CodePage = std::string(kDefaultAnsiCodePage);
  // The session the queries' datasets belong to (lent): their formats of dates and numbers.
  TGeneralFunctions* Session = nullptr;
  // Lines the stand-in writes where a person would have seen something.
  std::function<void(const std::string&)> Trace;
  // What the prepared pages may hold before they are exported ("maxreportpages" and
  // "maxreportbytes" of TViewLimits, counting each item with its text); past either,
  // PrepareReport fails naming the setting.
  std::uint64_t MaxPages = TViewLimits{}.MaxReportPages;
  std::uint64_t MaxPageBytes = TViewLimits{}.MaxReportBytes;
};

// The stand-in engine.
std::unique_ptr<IReportEngine> NewReportEngine(TReportEngineOptions options = {});

}  // namespace qrv
