/*
 * Reads a report design from XML, runs its queries, lays the bands out as positioned texts on
 * pages and writes those pages as PDF, HTML, RTF, DOCX, XLSX or plain text. LoadFromFile comes
 * first, then PrepareReport, then Export or Print, which work from the pages that PrepareReport
 * left in pages_. Components are owned by comps_, and the parent, child and dataset links between
 * them are bare pointers that Forget has to undo before a single component is freed. Errors in
 * loading and preparing are gathered in Errors, while Export and Print throw.
 */
#include "print/uReportEngine.h"

#include <unistd.h>

#include "platform/uDataFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "database/uDriver.h"
#include "database/uXDS.h"
#include "platform/uCodePage.h"
#include "platform/uFileLimits.h"
#include "platform/uPaths.h"
#include "platform/uRichText.h"
#include "platform/uText.h"
#include "print/uPRComponents.h"
#include "print/uWordApp.h"
#include "print/uZipParts.h"
#include "session/uXmlDoc.h"

namespace qrv {

// ---- Components -------------------------------------------------------------------------

bool TfrxComponent::CarriesDataSet() const {
  // Data bands and views answer true. A plain Band answers false, although ReadNode gives it a
  // DataSetName too, because PreparePage prints it once without reading rows.
  switch (type_) {
    case TfrxObjectType::MasterData:
    case TfrxObjectType::DetailData:
    case TfrxObjectType::Memo:
    case TfrxObjectType::BarCode:
    case TfrxObjectType::Picture:
    case TfrxObjectType::Rich:
      return true;
    default:
      return false;
  }
}

namespace {

// Folds case byte by byte. The cast to unsigned char is needed because tolower is undefined for
// other negative values; in the C locale ASCII letters alone are folded.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool SameText(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

const std::map<std::string, TfrxParamType>& ParamTypeWords() {
  static const std::map<std::string, TfrxParamType> words = {
      {"string", TfrxParamType::ftString},     {"widestring", TfrxParamType::ftWideString},
      {"integer", TfrxParamType::ftInteger},   {"float", TfrxParamType::ftFloat},
      {"date", TfrxParamType::ftDate},         {"datetime", TfrxParamType::ftDateTime},
      {"boolean", TfrxParamType::ftBoolean},
  };
  return words;
}

}  // namespace

// Blanks around the word and its case don't matter. A missing or unlisted word gives ftUnknown
// rather than an error.
TfrxParamType ParamTypeFromText(std::string_view text) {
  auto it = ParamTypeWords().find(Lower(Trim(text)));
  return it == ParamTypeWords().end() ? TfrxParamType::ftUnknown : it->second;
}

std::string ParamTypeText(TfrxParamType type) {
  for (const auto& [word, t] : ParamTypeWords())
    if (t == type) return word;
  return "unknown";
}

// HasValue tells an empty text from no value at all: RunQuery sends the first as an empty string,
// and for the second turns to Expression or clears the parameter.
void TfrxParamItem::SetText(const std::string& v) {
  Value = v;
  IsDateTime = false;
  HasValue = true;
}

// The text is emptied because IsDateTime now makes DateTime the value. SetText leaves the old
// DateTime behind, so DateTime counts only while IsDateTime is true.
void TfrxParamItem::SetDateTime(TDateTime v) {
  DateTime = v;
  IsDateTime = true;
  Value.clear();
  HasValue = true;
}

std::string TfrxParamItem::AsText(const FormatSettings& fs) const {
  return IsDateTime ? DateTimeToStr(DateTime, fs) : Value;
}

TfrxParamItem* TfrxQuery::ParamByName(const std::string& name) {
  for (auto& p : Params)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

// Null and a dataset already listed are ignored. The list does not own its entries.
void TfrxDataSetList::Add(TfrxDataSet* ds) {
  if (ds && std::find(items_.begin(), items_.end(), ds) == items_.end()) items_.push_back(ds);
}

void TfrxDataSetList::Remove(TfrxDataSet* ds) { items_.erase(std::remove(items_.begin(), items_.end(), ds), items_.end()); }

// All names are tried before any user name. With a first dataset whose UserName is Orders and a
// second whose Name is orders, a search for Orders returns the second.
TfrxDataSet* TfrxDataSetList::Find(const std::string& name) const {
  for (auto* d : items_)
    if (SameText(d->Name, name)) return d;
  for (auto* d : items_)
    if (SameText(d->UserName, name)) return d;
  return nullptr;
}

std::string IReportEngine::ErrorsText() const {
  std::string r;
  for (size_t i = 0; i < Errors.size(); ++i) r += (i ? "\n" : "") + Errors[i];
  return r;
}

// ---- The stand-in -------------------------------------------------------------------------

namespace {

constexpr double kPageWidth = 595, kPageHeight = 842, kMargin = 28;

// One text placed on a prepared page (points from the page's top left).
struct TItem {
  std::string Kind = "memo";  // memo, barcode, picture, rich
  std::string Text;           // the memo's text with its values; RTF for rich
  double Left = 0, Top = 0, Width = 0, Height = 0;
};
struct TPage {
  std::vector<TItem> Items;
};

// The rows of one dataset as texts.
struct TRows {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
  // Case is ignored and the first match wins when a query returns two columns of one name. The -1
  // must be tested before the result serves as an index, as Lookup does.
  int Column(const std::string& name) const {
    for (size_t i = 0; i < Columns.size(); ++i)
      if (SameText(Columns[i], name)) return static_cast<int>(i);
    return -1;
  }
};

class TPreparedPages : public TfrxPreviewPages {
 public:
  std::vector<TPage> Pages;
  int Count() const override { return static_cast<int>(Pages.size()); }
  void SaveToFile(const std::string& path) override;
  std::string Xml() const {
    pugi::xml_document doc;
    auto root = doc.append_child("preparedreport");
    for (const auto& p : Pages) {
      auto pn = root.append_child("page");
      for (const auto& it : p.Items) {
        auto n = pn.append_child(it.Kind.c_str());
        n.append_attribute("left") = it.Left;
        n.append_attribute("top") = it.Top;
        n.append_attribute("width") = it.Width;
        n.append_attribute("height") = it.Height;
        n.text().set(XmlAllowedText(it.Text).c_str());
      }
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
  }
};

// The lines of a page: items of about the same top in one line, ordered by left.
std::vector<std::vector<const TItem*>> PageLines(const TPage& page) {
  // The pointers lead into page.Items, so the result lasts only while the page and its item list
  // stay unchanged.
  std::vector<const TItem*> items;
  for (const auto& it : page.Items) items.push_back(&it);
  std::stable_sort(items.begin(), items.end(), [](const TItem* a, const TItem* b) {
    if (std::fabs(a->Top - b->Top) >= 1) return a->Top < b->Top;
    return a->Left < b->Left;
  });
  std::vector<std::vector<const TItem*>> lines;
  double top = -1e9;
  for (const auto* it : items) {
    // The distance is taken from the top of the line's first item, not of the item before, so
    // small steps can't stretch a line without end. With a line opened at 100, a next item at
    // 100.6 joins it and one at 101 opens another.
    if (lines.empty() || std::fabs(it->Top - top) >= 1) {
      lines.emplace_back();
      top = it->Top;
    }
    lines.back().push_back(it);
  }
  return lines;
}

// The plain text of an item (a rich view's RTF read as text).
std::string PlainText(const TItem& it) { return it.Kind == "rich" ? ReadRtf(it.Text).Text() : it.Text; }

std::string LineText(const std::vector<const TItem*>& line) {
  std::string r;
  for (size_t i = 0; i < line.size(); ++i) r += (i ? " " : "") + PlainText(*line[i]);
  return r;
}

// A name with a slash is used as it is and DefaultPath is ignored; a bare name is joined to
// DefaultPath if there is one. An empty name is an error.
std::string ExportPath(const TfrxCustomExportFilter& f) {
  if (f.FileName.empty()) throw EReportEngineError("The export has no file name");
  if (f.FileName.find('/') != std::string::npos || f.DefaultPath.empty()) return f.FileName;
  return JoinPath(f.DefaultPath, f.FileName);
}

// Every file the engine writes: opened once inside `places` (what stands at the name never
// followed or replaced), written whole.
void WriteBytes(const std::string& path, std::string_view bytes, const TDataPlaces& places) {
  try {
    TFd out = OpenDataFileToWriteIn(path, places, TWriteMode::kTruncate);
    WriteAllToFd(out.get(), bytes, path);
    // Release gives the descriptor up so that the TFd destructor doesn't close it a second time.
    // The result of close is checked because a late write error may be reported only there.
    if (::close(out.Release()) != 0) throw EDataFileError(errno, "close");
  } catch (const EDataFileError& e) {
    // A zero code means no system error number came with the failure, so its own text is passed
    // on; otherwise the message just names the file.
    if (e.Code() == 0) throw EReportEngineError(e.what());
    throw EReportEngineError("The file " + path + " cannot be written");
  }
}

// The prepared pages go to the engine's own naming in the folder the run chose.
void TPreparedPages::SaveToFile(const std::string& path) { WriteBytes(path, Xml(), TDataPlaces::AnyPlace()); }

// A package is made whole in memory before its file is opened.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts,
              const TDataPlaces& places) {
  std::string bytes;
  try {
    bytes = ZipPackageBytes(parts);
  } catch (const EZipPackageError& e) {
    throw EReportEngineError("The file " + path + " cannot be written: " + e.what());
  }
  WriteBytes(path, bytes, places);
}

std::string ColumnName(int col) {
  std::string r;
  // Letters are counted without a zero digit, hence the step to a 1-based number and the col - 1
  // in each round. For 26, col becomes 27: the first round gives A and leaves 1, the second puts
  // another A in front, so the name is AA; 25 gives Z.
  for (++col; col > 0; col = (col - 1) / 26) r.insert(r.begin(), static_cast<char>('A' + (col - 1) % 26));
  return r;
}

// Holds the design, the prepared pages and the adopted export filters. Loading replaces the design
// but leaves the pages alone, so earlier pages can still be exported until PrepareReport is called
// with ClearLastReport.
class TStandInEngine : public IReportEngine {
 public:
  explicit TStandInEngine(TReportEngineOptions o) : opt_(std::move(o)) {}

  void LoadFromFile(const std::string& path, bool) override {
    // The old design goes first, so a load that fails leaves an empty design, not the former one.
    // The counter below counts attempts, failed ones too.
    Clear();
    ++loads_;
    // Opened once inside the places, its size told on the descriptor and the bytes read from
    // it: the parsed tree is bounded by the file's bytes, the objects by their count as they
    // are made.
    std::string bytes;
    try {
      const TDataFile file = TDataFile::Open(path, FilePlaces, "The report design");
      if (file.Size() > kMaxReportDesignBytes) {
        Errors.push_back("Error loading the report from " + ExtractFileName(path) + ": the file has " +
                         std::to_string(file.Size()) + " bytes, more than the limit of " +
                         std::to_string(kMaxReportDesignBytes) + " bytes of a report design");
        return;
      }
      bytes = ReadDataFile(file, kMaxReportDesignBytes);
    } catch (const EDataFileError& e) {
      // A file that doesn't exist is no error here: the design stays empty and Errors gets no
      // entry.
      if (e.Code() == ENOENT) return;
      Errors.push_back("Error loading the report from " + ExtractFileName(path) + ": " + e.what());
      return;
    } catch (const EPathError& e) {
      Errors.push_back("Error loading the report from " + ExtractFileName(path) + ": " + e.what());
      return;
    }
    pugi::xml_document doc;
    pugi::xml_parse_result r;
    try {
      r = ParseXml(doc, bytes, path, {}, pugi::parse_default);
    } catch (const std::exception& e) {
      Errors.push_back("Error loading the report from " + ExtractFileName(path) + ": " + e.what());
      return;
    }
    // Parsing can succeed without a report element, so both are tested.
    if (!r || !doc.child("report")) {
      Errors.push_back("Error loading the report from " + ExtractFileName(path) + ": " +
                       (r ? std::string("no report element") : std::string(r.description())));
      return;
    }
    try {
      for (auto n : doc.child("report").children()) ReadNode(n, nullptr, 1);
    } catch (const std::exception& e) {
      // The whole half-read design is dropped, since Add may have put a pointer into a parent's
      // Objects for a component that the exception then destroyed.
      Clear();
      Errors.push_back("Error loading the report from " + ExtractFileName(path) + ": " + e.what());
    }
  }
  unsigned LoadCount() const override { return loads_; }

  int ComponentCount() const override { return static_cast<int>(comps_.size()); }
  TfrxComponent* Component(int i) const override { return comps_.at(i).get(); }
  // Objects come in the order they were added, a parent ahead of its children. The pointers hold
  // until FreeComponent or the next load.
  std::vector<TfrxComponent*> GetAllObjects() const override {
    std::vector<TfrxComponent*> r;
    for (const auto& c : comps_) r.push_back(c.get());
    return r;
  }
  TfrxComponent* FindObject(const std::string& name) const override {
    for (const auto& c : comps_)
      if (SameText(c->Name, name)) return c.get();
    return nullptr;
  }
  void FreeComponent(TfrxComponent* c) override {
    auto it = std::find_if(comps_.begin(), comps_.end(), [c](const auto& p) { return p.get() == c; });
    if (it == comps_.end()) return;
    // The links and the name have to go before the erase, because both steps read c, which the
    // erase destroys.
    Forget(c);
    names_.erase(Lower(c->Name));
    comps_.erase(it);
  }
  TfrxDataSetList& DataSets() override { return dataSets_; }
  TfrxDataSetList& EnabledDataSets() override { return enabled_; }

  bool PrepareReport(bool ClearLastReport) override {
    // Without ClearLastReport the new pages follow the old ones, and pageBytes_ is kept too, so
    // both limits count all the pages together.
    if (ClearLastReport) {
      pages_.Pages.clear();
      pageBytes_ = 0;
    }
    // Rows are read afresh for each run, since query parameters may have changed in between. The
    // keys are addresses, too, and a freed dataset's address can be used again.
    rowsCache_.clear();
    try {
      for (const auto& c : comps_)
        if (c->Type() == TfrxObjectType::ReportPage) PreparePage(*c);
      return true;
    } catch (const std::exception& e) {
      // Pages finished before the error stay in pages_, so the false result is the sign that they
      // are incomplete.
      Errors.push_back(e.what());
      return false;
    }
  }

  bool Export(TfrxCustomExportFilter& filter) override {
    const std::string path = ExportPath(filter);
    // The casts rely on Kind() telling the true class of the filter. A failure reaches the caller
    // as an exception; false is never returned.
    switch (filter.Kind()) {
      case TfrxExportKind::PDF: ExportPdf(static_cast<TfrxPDFExport&>(filter), path, FilePlaces); break;
      case TfrxExportKind::HTML: ExportHtml(path); break;
      case TfrxExportKind::RTF: ExportRtf(path); break;
      case TfrxExportKind::DOCX: ExportDocx(path); break;
      case TfrxExportKind::XLSX: ExportXlsx(path); break;
      case TfrxExportKind::DotMatrix: ExportText(static_cast<TfrxDotMatrixExport&>(filter), path); break;
      default: throw EReportEngineError("This export filter is not available in this program");
    }
    return true;
  }

  TfrxPreviewPages& PreviewPages() override { return pages_; }

  bool Print() override {
    // The dialog is just reported to the trace. Printing here amounts to a PDF in the spool
    // folder, whose path is traced as well.
    if (PrintOptions.ShowDialog && !opt_.IsService) TraceLine("The print dialog is shown");
    std::string folder = opt_.SpoolFolder;
    // A folder of the program's own (0700, made new): never one planted at a fixed name.
    if (folder.empty())
      folder = OwnTempFolder("qrv-report-spool");
    else
      EnsureOwnFolder(ExtractFileDir(ExcludeTrailingPathDelimiter(folder)),
                      ExtractFileName(ExcludeTrailingPathDelimiter(folder)));
    // Made 0600 by its exclusive create; the export writes into it without changing its mode.
    const std::string file = MakeUniqueFile(folder, "report-", ".pdf").path;
    TfrxPDFExport pdf;
    // The target is limited to the spool folder rather than to FilePlaces, which need not contain
    // it.
    ExportPdf(pdf, file, TDataPlaces::Folders({folder}));
    TraceLine("Printed to " + file);
    return true;
  }

  void ShowPreparedReport() override {
    if (!opt_.IsService) TraceLine("The preview shows " + std::to_string(pages_.Count()) + " pages");
  }

 protected:
  void AdoptExportFilter(std::unique_ptr<TfrxCustomExportFilter> filter) override {
    // ExportFilters holds a bare pointer for callers, and filters_ keeps the object alive.
    ExportFilters.push_back(filter.get());
    filters_.push_back(std::move(filter));
  }

 private:
  void TraceLine(const std::string& s) const {
    if (opt_.Trace) opt_.Trace(s);
  }

  // A load replaces the design, its dataset lists among it.
  void Clear() {
    // The dataset lists point at components of comps_, so they must be emptied with it. Datasets
    // added from outside leave the lists as well and have to be added again after a load.
    comps_.clear();
    names_.clear();
    dataSets_.Clear();
    enabled_.Clear();
  }

  // Removes every reference to c held outside comps_.
  void Forget(TfrxComponent* c) {
    // Bands and views anywhere in the design may point at a dataset, so all components are
    // searched. Their DataSetName stays, so DataSetOf looks that name up afterwards and throws if
    // it no longer resolves.
    if (auto* ds = dynamic_cast<TfrxDataSet*>(c)) {
      dataSets_.Remove(ds);
      enabled_.Remove(ds);
      for (const auto& o : comps_) {
        if (auto* b = dynamic_cast<TfrxBand*>(o.get()); b && b->DataSet == ds) b->DataSet = nullptr;
        if (auto* v = dynamic_cast<TfrxView*>(o.get()); v && v->DataSet == ds) v->DataSet = nullptr;
      }
    }
    if (c->Parent) {
      auto& siblings = c->Parent->Objects;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), c), siblings.end());
    }
    // Children are not freed with their parent; they stay in comps_ without one.
    for (auto* child : c->Objects) child->Parent = nullptr;
  }

  template <class T>
  T& Add(std::unique_ptr<T> c, pugi::xml_node n, TfrxComponent* parent) {
    c->Name = n.attribute("name").value();
    // Names are compared in lower case, so Memo1 and MEMO1 clash, while unnamed objects may occur
    // any number of times.
    if (!c->Name.empty() && !names_.insert(Lower(c->Name)).second)
      throw EReportEngineError("Duplicate name \"" + c->Name + "\"");
    c->Parent = parent;
    if (parent) parent->Objects.push_back(c.get());
    if (comps_.size() >= kMaxReportDesignObjects)
      throw EReportEngineError("it has more objects than the limit of " + std::to_string(kMaxReportDesignObjects) +
                               " objects of a report design");
    // The reference is taken before the move, after which c is null. The object keeps its address
    // when comps_ grows.
    T& ref = *c;
    comps_.push_back(std::move(c));
    return ref;
  }

  // `depth`: 1 for the report's own children.
  void ReadNode(pugi::xml_node n, TfrxComponent* parent, int depth) {
    if (depth > kMaxDataNesting)
      throw EReportEngineError("its objects nest deeper than the limit of " + std::to_string(kMaxDataNesting) + " levels");
    const std::string tag = n.name();
    if (tag == "query") {
      const std::string kind = Lower(n.attribute("kind").value());
      // Any kind other than ado, a missing one included, makes a DBX query. The type later picks
      // the connection in RunQuery.
      auto q = std::make_unique<TfrxQuery>(kind == "ado" ? TfrxObjectType::ADOQuery : TfrxObjectType::DBXQuery);
      q->UserName = n.attribute("username").value();
      q->SQL = n.child("sql").text().get();
      for (auto p : n.children("param")) {
        TfrxParamItem item;
        item.Name = p.attribute("name").value();
        item.DataType = ParamTypeFromText(p.attribute("datatype").value());
        item.Expression = p.attribute("expression").value();
        // The attribute's presence counts, not its content: an empty value attribute sets an empty
        // text, while a missing one leaves the parameter to its expression.
        if (p.attribute("value")) item.SetText(p.attribute("value").value());
        q->Params.push_back(std::move(item));
      }
      // A query gets no parent, even inside a datapage, so it is reached through the dataset lists
      // or comps_ and not through a page's Objects.
      auto& ref = Add(std::move(q), n, nullptr);
      if (ref.UserName.empty()) ref.UserName = ref.Name;
      dataSets_.Add(&ref);
      enabled_.Add(&ref);
    } else if (tag == "page" || tag == "datapage") {
      auto& page = Add(std::make_unique<TfrxComponent>(tag == "page" ? TfrxObjectType::ReportPage
                                                                    : TfrxObjectType::DataPage),
                       n, nullptr);
      for (auto c : n.children()) ReadNode(c, &page, depth + 1);
    } else if (tag == "band") {
      const std::string kind = Lower(n.attribute("kind").value());
      const TfrxObjectType t = kind == "masterdata"   ? TfrxObjectType::MasterData
                               : kind == "detaildata" ? TfrxObjectType::DetailData
                                                      : TfrxObjectType::Band;
      auto& b = Add(std::make_unique<TfrxBand>(t), n, parent);
      // The name is kept as text and resolved while printing, so a band may name a query that
      // stands later in the file.
      b.DataSetName = n.attribute("dataset").value();
      b.Height = n.attribute("height").as_double(20);
      for (auto c : n.children()) ReadNode(c, &b, depth + 1);
    } else if (tag == "memo" || tag == "barcode" || tag == "picture" || tag == "rich") {
      const TfrxObjectType t = tag == "memo"      ? TfrxObjectType::Memo
                               : tag == "barcode" ? TfrxObjectType::BarCode
                               : tag == "picture" ? TfrxObjectType::Picture
                                                  : TfrxObjectType::Rich;
      auto& v = Add(std::make_unique<TfrxView>(t), n, parent);
      v.DataSetName = n.attribute("dataset").value();
      v.DataField = n.attribute("datafield").value();
      v.Text = n.text().get();
      v.Left = n.attribute("left").as_double(0);
      v.Top = n.attribute("top").as_double(0);
      v.Width = n.attribute("width").as_double(200);
      v.Height = n.attribute("height").as_double(14);
    } else if (n.type() == pugi::node_element) {
      // An unknown element fails the load, while comments and stray text between the objects are
      // passed over.
      throw EReportEngineError("Unknown object \"" + tag + "\"");
    }
  }

  // The dataset a band or view names: its own, else the name looked up in DataSets.
  TfrxDataSet* DataSetOf(TfrxDataSet* own, const std::string& name) {
    // A pointer set on the component wins over the name. No name at all gives null, meaning no
    // data, but a name that isn't found is an error.
    if (own) return own;
    if (name.empty()) return nullptr;
    TfrxDataSet* ds = dataSets_.Find(name);
    if (!ds) throw EReportEngineError("Could not find dataset \"" + name + "\"");
    return ds;
  }

  const TRows& RowsOf(TfrxDataSet& ds) {
    // Each dataset is read once per PrepareReport, however often its bands repeat. RunDataBand
    // holds the returned reference while nested bands add further entries, which std::map allows
    // because its elements don't move.
    auto it = rowsCache_.find(&ds);
    if (it != rowsCache_.end()) return it->second;
    TRows rows;
    if (auto* q = dynamic_cast<TfrxQuery*>(&ds)) rows = RunQuery(*q);
    else if (auto* d = dynamic_cast<TfrxDBDataset*>(&ds)) rows = ReadDataSet(*d);
    return rowsCache_.emplace(&ds, std::move(rows)).first->second;
  }

  static TRows FromXds(TXDS& x) {
    TRows rows;
    // Columns and rows are filled in the same Fields() order, so the column number Lookup finds
    // here fits each row.
    for (const auto& f : x.Fields()) rows.Columns.push_back(f.FieldName());
    for (x.first(); !x.eof(); x.next()) {
      std::vector<std::string> row;
      for (const auto& f : x.Fields()) row.push_back(f.AsString());
      rows.Rows.push_back(std::move(row));
    }
    return rows;
  }

  TRows RunQuery(TfrxQuery& q) {
    TfrxDBComponents* set = q.Type() == TfrxObjectType::ADOQuery ? ADOComponents : DBXComponents;
    if (!set || !set->DefaultDatabase)
      throw EReportEngineError(q.Name + ": the query has no database connection");
    auto x = TXDS::create("frx" + q.Name, nullptr, set->DefaultDatabase, opt_.Session);
    x->SetSqlText(q.SQL);
    for (const auto& name : x->GetParamNames()) {
      TfrxParamItem* p = q.ParamByName(name);
      if (!p) throw EReportEngineError(q.Name + ": the parameter \"" + name + "\" is not defined");
      TXParam xp = x->parambyname(name);
      // A set value comes first, then a non-blank expression, and with neither the parameter is
      // cleared. This has to be done before the open below.
      if (!p->HasValue && !Trim(p->Expression).empty()) xp.SetAsString(ExpressionValue(p->Expression));
      else if (!p->HasValue) xp.Clear();
      else if (p->IsDateTime) xp.SetAsDateTime(p->DateTime);
      else xp.SetAsString(p->Value);
    }
    try {
      OpenWithinReportBytes(*x, q.Name);
    } catch (const EReportEngineError&) {
      // These errors already start with the query's name, which the handler below would put in
      // front again.
      throw;
    } catch (const std::exception& e) {
      RethrowAs<EReportEngineError>(q.Name + ": " + e.what());
    }
    q.Active = true;
    TRows rows = FromXds(*x);
    x->close();
    return rows;
  }

  // The stand-in evaluates literal expressions only: a quoted text or a number.
  static std::string ExpressionValue(const std::string& expr) {
    std::string e = Trim(expr);
    if (e.size() >= 2 && (e.front() == '\'' || e.front() == '"') && e.back() == e.front()) {
      std::string r;
      // The outer quotes are left out and a doubled quote inside counts as one: 'it''s' becomes
      // it's. The test on i + 2 keeps the closing quote from being taken as the second of a pair.
      for (size_t i = 1; i + 1 < e.size(); ++i) {
        r += e[i];
        if (e[i] == e.front() && i + 2 < e.size() && e[i + 1] == e.front()) ++i;
      }
      return r;
    }
    return e;
  }

  TRows ReadDataSet(TfrxDBDataset& d) {
    if (!d.DataSet) throw EReportEngineError(d.Name + ": the report dataset reads no dataset");
    // A dataset already open is read as it stands. One opened here stays open, and in both cases
    // the cursor is left at the end.
    if (!d.DataSet->Active()) OpenWithinReportBytes(*d.DataSet, d.Name);
    return FromXds(*d.DataSet);
  }

  // The rows are read one by one while they fit in the report's bytes; the rest is never held.
  void OpenWithinReportBytes(TXDS& x, const std::string& name) {
    // The destructor below lifts the bound on each way out, by exception too, because a dataset
    // read through ReadDataSet lives on and its other readers must not inherit the limit.
    x.MaxBytes = opt_.MaxPageBytes;
    struct TUnbound {
      TXDS& x;
      ~TUnbound() { x.MaxBytes = TXDS::kAllRows; }
    } unbound{x};
    x.open();
    // Rows still waiting mean that the bound stopped the reading. A cut result is refused as a
    // whole instead of printing part of the rows.
    if (!x.MoreRows()) return;
    x.close();
    throw EReportEngineError(name + ": the rows of the query hold more than the limit maxreportbytes = " +
                             std::to_string(opt_.MaxPageBytes) + " bytes");
  }

  struct TContext {
    // One row in print. Rows points into rowsCache_, and the innermost band's entry stands at the
    // back of the vector.
    TfrxDataSet* DataSet;
    const TRows* Rows;
    size_t Row;
  };

  // "[ds."field"]" and [ds.field] by the rows being printed, else the dataset's first row.
  std::string Expand(const std::string& text, const std::vector<TContext>& ctx) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      const size_t open = text.find('[', i);
      if (open == std::string::npos) break;
      // The first closing bracket ends the mark, so a field name can't contain one. Inserted
      // values are not scanned again: with a name of A[1], the text Hi [q.name]! becomes Hi A[1]!.
      const size_t close = text.find(']', open);
      if (close == std::string::npos) break;
      out += text.substr(i, open - i);
      const std::string inner = text.substr(open + 1, close - open - 1);
      std::string value;
      // A bracket that names no known dataset is kept with its brackets, so ordinary text such as
      // [x] prints as written.
      if (Lookup(inner, ctx, value)) out += value;
      else out += text.substr(open, close - open + 1);
      i = close + 1;
    }
    out += text.substr(std::min(i, text.size()));
    return out;
  }

  bool Lookup(const std::string& inner, const std::vector<TContext>& ctx, std::string& value) {
    const size_t dot = inner.find('.');
    // False means that this is no field reference. A known dataset with an unknown field throws
    // instead, so a misspelt field doesn't pass as plain text.
    if (dot == std::string::npos) return false;
    const std::string dsName = Trim(inner.substr(0, dot));
    std::string field = Trim(inner.substr(dot + 1));
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
      std::string f;
      for (size_t k = 1; k + 1 < field.size(); ++k) {
        f += field[k];
        if (field[k] == '"' && field[k + 1] == '"') ++k;
      }
      field = f;
    }
    TfrxDataSet* ds = nullptr;
    const TRows* rows = nullptr;
    size_t row = 0;
    // The search runs from the innermost row outwards, so a detail's current row wins over a
    // master row of the same dataset.
    for (auto it = ctx.rbegin(); it != ctx.rend(); ++it)
      if (SameText(it->DataSet->Name, dsName) || SameText(it->DataSet->UserName, dsName)) {
        ds = it->DataSet;
        rows = it->Rows;
        row = it->Row;
        break;
      }
    if (!ds) {
      ds = dataSets_.Find(dsName);
      if (!ds) return false;
      rows = &RowsOf(*ds);
    }
    const int col = rows->Column(field);
    if (col < 0) throw EReportEngineError("Field \"" + field + "\" not found in dataset \"" + dsName + "\"");
    // A dataset with no rows gives an empty text rather than an error.
    value = row < rows->Rows.size() ? rows->Rows[row][col] : "";
    return true;
  }

  // ---- Pages -----------------------------------------------------------------------------
  void NewPage() {
    // The limit is tested before the page is added: with MaxPages at 100, the 101st page fails and
    // 100 stay.
    if (pages_.Pages.size() >= opt_.MaxPages)
      throw EReportEngineError(
          FileLimitText(pages_.Pages.size() + 1, opt_.MaxPages, "maxreportpages", "The prepared report", "pages"));
    pages_.Pages.emplace_back();
    y_ = kMargin;
  }

  // An item is held until the export: it is counted before it is kept.
  void ChargeItem(const TItem& item) {
    // The structure's own size is charged along with its texts, so many empty items use up the
    // limit as well.
    const std::uint64_t bytes = sizeof(TItem) + item.Kind.size() + item.Text.size();
    if (pageBytes_ + bytes > opt_.MaxPageBytes)
      throw EReportEngineError(
          FileLimitText(pageBytes_ + bytes, opt_.MaxPageBytes, "maxreportbytes", "The prepared report", "bytes"));
    pageBytes_ += bytes;
  }

  void PrintBand(const TfrxBand& band, const std::vector<TContext>& ctx) {
    // A page that is still empty takes the band however high it is; otherwise a band higher than
    // the page would leave a blank page before it. With y_ at 800, a height of 20 gives 820, past
    // 842 - 28 = 814, so a page with items is left and y_ starts again at 28.
    if (y_ + band.Height > kPageHeight - kMargin && !pages_.Pages.back().Items.empty()) NewPage();
    for (auto* o : band.Objects) {
      auto* v = dynamic_cast<TfrxView*>(o);
      if (!v) continue;
      TItem item;
      item.Kind = v->Type() == TfrxObjectType::Memo      ? "memo"
                  : v->Type() == TfrxObjectType::BarCode ? "barcode"
                  : v->Type() == TfrxObjectType::Picture ? "picture"
                                                         : "rich";
      std::string text = v->Text;
      // Text written in the view wins over DataField. The field is turned into a mark such as
      // [q1."name"], so Expand handles both forms by the same rules.
      if (Trim(text).empty() && !v->DataField.empty()) {
        TfrxDataSet* ds = DataSetOf(v->DataSet, v->DataSetName);
        if (ds) text = "[" + ds->Name + ".\"" + v->DataField + "\"]";
      }
      item.Text = Expand(text, ctx);
      item.Left = kMargin + v->Left;
      item.Top = y_ + v->Top;
      item.Width = v->Width;
      item.Height = v->Height;
      ChargeItem(item);
      pages_.Pages.back().Items.push_back(std::move(item));
    }
    // The band's own height moves the position, whatever the heights of its views.
    y_ += band.Height;
  }

  void PreparePage(const TfrxComponent& page) {
    NewPage();
    std::vector<TContext> ctx;
    const auto& objs = page.Objects;
    for (size_t i = 0; i < objs.size(); ++i) {
      auto* band = dynamic_cast<TfrxBand*>(objs[i]);
      // Detail bands are run by the master ahead of them, so they are passed over here, and one
      // without such a master prints nothing.
      if (!band || band->Type() == TfrxObjectType::DetailData) continue;
      if (band->Type() != TfrxObjectType::MasterData) {
        PrintBand(*band, ctx);
        continue;
      }
      // The detail bands that follow a master band print after each of its rows.
      std::vector<TfrxBand*> details;
      for (size_t k = i + 1; k < objs.size(); ++k) {
        auto* d = dynamic_cast<TfrxBand*>(objs[k]);
        // The first object that isn't a detail band ends the group, so a plain band between two
        // details cuts off the second.
        if (!d || d->Type() != TfrxObjectType::DetailData) break;
        details.push_back(d);
      }
      RunDataBand(*band, ctx, [&](std::vector<TContext>& inner) {
        for (auto* d : details) RunDataBand(*d, inner, {});
      });
    }
  }

  void RunDataBand(TfrxBand& band, std::vector<TContext>& ctx,
                   const std::function<void(std::vector<TContext>&)>& afterRow) {
    TfrxDataSet* ds = DataSetOf(band.DataSet, band.DataSetName);
    // Without a dataset the band and its details print once. With a dataset of no rows neither
    // prints.
    if (!ds) {
      PrintBand(band, ctx);
      if (afterRow) afterRow(ctx);
      return;
    }
    const TRows& rows = RowsOf(*ds);
    for (size_t r = 0; r < rows.Rows.size(); ++r) {
      // The row must be in ctx while the band and its details print, and be gone before the next
      // one. A detail goes through all its own rows for each master row: 3 master rows and 4
      // detail rows give 3 + 12 bands.
      ctx.push_back({ds, &rows, r});
      PrintBand(band, ctx);
      if (afterRow) afterRow(ctx);
      ctx.pop_back();
    }
  }

  // ---- Exports ---------------------------------------------------------------------------
  bool InStandardEncoding() const {
    for (const auto& p : pages_.Pages) {
      for (const auto& it : p.Items) {
        try {
          // The conversion is made for its exception alone; the first text that the code page
          // can't hold settles the answer.
          Utf8ToAnsi(PlainText(it), kDefaultAnsiCodePage);
        } catch (const ECodePageError&) {
          return false;
        }
      }
    }
    return true;
  }
  void ExportPdf(const TfrxPDFExport& f, const std::string& path, const TDataPlaces& places) {
    TPReport report;
    report.FileName = path;
    report.Places = places;
    // Fonts left out of the file carry only the standard encoding: a text beyond it needs them in.
    report.EmbedFonts = f.EmbeddedFonts || !InStandardEncoding();
    report.Compressed = f.Compressed;
    report.UserPassword = f.UserPassword;
    try {
      report.BeginDoc();
      for (const auto& p : pages_.Pages) {
        // One owner serves one page and ends with the round, after Print, so page components don't
        // pile up over a long report.
        TPROwner owner;
        auto& page = owner.Make<TPRPage>("", static_cast<int>(kPageWidth), static_cast<int>(kPageHeight));
        for (const auto& it : p.Items) {
          auto& t = owner.Make<TPRText>("");
          t.SetParent(&page);
          t.Text = PlainText(it);
          t.Font.Size = 10;
          // Items keep their own positions here instead of going through PageLines. The casts drop
          // the fraction, so 41.7 becomes 41.
          t.Left = static_cast<int>(it.Left);
          t.Top = static_cast<int>(it.Top);
          t.Width = static_cast<int>(it.Width);
          t.Height = static_cast<int>(it.Height);
        }
        report.Print(page);
      }
      report.EndDoc();
    } catch (const EPRComponentError& e) {
      throw EReportEngineError(e.what());
    }
  }

  void ExportHtml(const std::string& path) {
    std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Report</title></head><body>\n";
    for (size_t i = 0; i < pages_.Pages.size(); ++i) {
      h += "<div class=\"page\" id=\"page" + std::to_string(i + 1) + "\">\n";
      for (const auto& line : PageLines(pages_.Pages[i])) {
        h += "<p>";
        // Rich text is read as plain text before the escaping, which keeps a < in the data from
        // starting a tag.
        for (size_t k = 0; k < line.size(); ++k)
          h += std::string(k ? " " : "") + "<span>" + XmlEscaped(PlainText(*line[k])) + "</span>";
        h += "</p>\n";
      }
      h += "</div>\n";
    }
    h += "</body></html>\n";
    WriteBytes(path, h, FilePlaces);
  }

  void ExportRtf(const std::string& path) {
    TRichDocument doc;
    for (const auto& p : pages_.Pages)
      for (const auto& line : PageLines(p)) {
        TRichLine l;
        l.Runs.push_back({LineText(line), {}});
        doc.Lines.push_back(std::move(l));
      }
    try {
      // WriteRtf runs before WriteBytes opens the file, so a text it can't encode leaves the
      // target untouched.
      WriteBytes(path, WriteRtf(doc), FilePlaces);
    } catch (const ECodePageError& e) {
      throw EReportEngineError(e.what());
    }
  }

  void ExportDocx(const std::string& path) {
    try {
      TDocxWordOptions options;
      options.SavePlaces = FilePlaces;
      auto app = NewDocxWordApp(std::move(options));
      auto doc = app->DocumentsAdd();
      std::string text;
      for (size_t i = 0; i < pages_.Pages.size(); ++i) {
        // A form feed stands between pages and a carriage return between lines, with none after
        // the last, so the text doesn't end in an extra page or paragraph.
        if (i) text += "\f";
        const auto lines = PageLines(pages_.Pages[i]);
        for (size_t k = 0; k < lines.size(); ++k) text += (k ? "\r" : "") + LineText(lines[k]);
      }
      auto range = doc->Range();
      range->SetText(text);
      doc->SaveAs(path);
      doc->Close();
    } catch (const EOleError& e) {
      throw EReportEngineError(e.what());
    }
  }

  void ExportXlsx(const std::string& path) {
    std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // The number runs on over all pages, since they share one sheet.
    int row = 0;
    for (const auto& p : pages_.Pages)
      for (const auto& line : PageLines(p)) {
        ++row;
        sheet += "<row r=\"" + std::to_string(row) + "\">";
        for (size_t c = 0; c < line.size(); ++c) {
          // A cell's column follows from its place in the line, not from its Left, so the second
          // item stands in B even if it is far to the right. Inline strings keep the text in the
          // cell, which spares a shared strings part.
          const std::string ref = ColumnName(static_cast<int>(c)) + std::to_string(row);
          sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                   XmlEscaped(PlainText(*line[c])) + "</t></is></c>";
        }
        sheet += "</row>";
      }
    sheet += "</sheetData></worksheet>";
    // The parts refer to each other by path and id: .rels leads to xl/workbook.xml, whose rId1
    // leads to worksheets/sheet1.xml, and the content types name the same paths. Renaming a part
    // means changing all of these together.
    WriteZip(path,
             {{"[Content_Types].xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
               "</Types>"},
              {"_rels/.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"xl/workbook.xml\"/></Relationships>"},
              {"xl/workbook.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheets><sheet name=\"Report\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
              {"xl/_rels/workbook.xml.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
               "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
              {"xl/worksheets/sheet1.xml", sheet}},
             FilePlaces);
  }

  void ExportText(const TfrxDotMatrixExport& f, const std::string& path) {
    std::string text;
    for (size_t i = 0; i < pages_.Pages.size(); ++i) {
      if (i && f.PageBreaks) text += "\f";
      for (const auto& line : PageLines(pages_.Pages[i])) text += LineText(line) + "\r\n";
    }
    try {
      // The whole text is converted before the file is opened, so a character that the conversion
      // refuses raises the error and leaves the target as it was.
      WriteBytes(path, Utf8ToAnsi(text, opt_.CodePage), FilePlaces);
    } catch (const ECodePageError& e) {
      throw EReportEngineError(e.what());
    }
  }

  TReportEngineOptions opt_;
  std::vector<std::unique_ptr<TfrxComponent>> comps_;
  std::set<std::string> names_;  // of the loaded objects, lower-cased: a name is used once
  std::vector<std::unique_ptr<TfrxCustomExportFilter>> filters_;
  // ReadNode puts each query in both lists; DataSetOf and Lookup search dataSets_ alone.
  TfrxDataSetList dataSets_, enabled_;
  TPreparedPages pages_;
  std::map<const TfrxDataSet*, TRows> rowsCache_;
  unsigned loads_ = 0;
  // Top of the next band on the last page, in points.
  double y_ = kMargin;
  std::uint64_t pageBytes_ = 0;  // charged for the items of pages_
};

}  // namespace

// The engine class is local to this file, so callers reach it through the interface and own the
// result.
std::unique_ptr<IReportEngine> NewReportEngine(TReportEngineOptions options) {
  return std::make_unique<TStandInEngine>(std::move(options));
}

}  // namespace qrv
