#include "platform/uXlsxReader.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uNumberFormat.h"
#include "platform/uText.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace qrv {
namespace {

// The bytes of a part unpacked and parsed at a time.
constexpr std::size_t kBlockBytes = 65536;

class ZipArchive {
 public:
  // Opens `path`; failures name the workbook `shown`.
  ZipArchive(const std::string& path, const std::string& shown, std::uint64_t maxPartBytes)
      : path_(shown), maxPartBytes_(maxPartBytes) {
    int code = 0;
    TFd fd;
    try {
      fd = OpenOwnFileToRead(path, true);
    } catch (const EDataFileError& e) {
      FailWorkbook(path_, fmt::format("the file cannot be opened ({})", e.Code() != 0 ? std::strerror(e.Code()) : e.what()));
    }
    // damaged entries are caught by their checksums when read; a strict check would refuse
    // archives that spreadsheet programs open
    archive_ = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
    if (archive_) fd.Release();  // the archive closes it
    if (!archive_) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      std::string why = zip_error_strerror(&error);
      zip_error_fini(&error);
      FailWorkbook(path_, "the file is damaged or not a workbook (" + why + ")");
    }
  }
  ~ZipArchive() { zip_discard(archive_); }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool Has(const std::string& name) const { return Locate(name) >= 0; }
  // The entry `name` finds (its letter case ignored, as every lookup of a part does), -1 for none.
  zip_int64_t Entry(const std::string& name) const { return Locate(name); }

  // The part's bytes handed to `consume` in blocks as they are unpacked; the part is never
  // held whole.
  template <class Consume>
  void Stream(const std::string& name, Consume&& consume) const {
    zip_int64_t index = Locate(name);
    if (index < 0) FailWorkbook(path_, "the part " + name + " is missing");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
      FailWorkbook(path_, "cannot read the part " + name + ": " + zip_strerror(archive_));
    if (st.encryption_method != ZIP_EM_NONE) FailWorkbook(path_, "the workbook is password-protected");
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
        zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0), &zip_fclose);
    if (!file) FailWorkbook(path_, "cannot read the part " + name + ": " + zip_strerror(archive_));
    // a few kilobytes of zip may unpack to gigabytes: the stated size and the bytes read both count
    if ((st.valid & ZIP_STAT_SIZE) != 0) CheckPartSize(name, st.size);
    std::uint64_t read = 0;
    std::vector<char> buf(kBlockBytes);
    for (;;) {
      zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
      if (n < 0) FailWorkbook(path_, "the part " + name + " is damaged: " + zip_file_strerror(file.get()));
      read += static_cast<std::uint64_t>(n);
      if (n > 0) CheckPartSize(name, read);
      consume(std::string_view(buf.data(), static_cast<size_t>(n)));
      if (n == 0) break;
    }
  }

 private:
  zip_int64_t Locate(const std::string& name) const {
    return zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
  }

  void CheckPartSize(const std::string& name, std::uint64_t bytes) const {
    try {
      CheckFileLimit(bytes, maxPartBytes_, "maxzippartbytes", "The part " + name, "bytes or more");
    } catch (const EFileLimit& e) {
      FailWorkbook(path_, e.what());
    }
  }

  std::string path_;
  std::uint64_t maxPartBytes_;
  zip_t* archive_ = nullptr;
};

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// An attribute by local name (relationship ids carry a namespace prefix of the writer's
// choice); null when the element has none.
const char* Attr(const char** attrs, std::string_view local) {
  for (; attrs && *attrs; attrs += 2)
    if (LocalName(attrs[0]) == local) return attrs[1];
  return nullptr;
}
std::string AttrText(const char** attrs, std::string_view local, const char* otherwise = "") {
  const char* v = Attr(attrs, local);
  return v ? v : otherwise;
}
long long AttrInt(const char** attrs, std::string_view local, long long otherwise) {
  const char* v = Attr(attrs, local);
  return v ? std::strtoll(v, nullptr, 10) : otherwise;
}
bool AttrBool(const char** attrs, std::string_view local) {
  const char* v = Attr(attrs, local);
  return v && (*v == '1' || *v == 't' || *v == 'T' || *v == 'y' || *v == 'Y');
}

// The elements the readers look at, by local name; every other one is Other. Elements are
// named by number while a part streams by: a sheet may hold millions of them.
enum class El : std::uint8_t {
  Other,
  Relationships, Relationship, workbook, workbookPr, bookViews, workbookView, sheets, sheet, styleSheet, numFmts, numFmt, cellXfs, xf, sst, si, t, r, worksheet, sheetData, row, c, v, f, is,
};

El ElementOf(std::string_view n) {
  auto is = [&](const char* name, El element) { return n == name ? element : El::Other; };
  switch (n.size()) {
    case 1:
      switch (n[0]) {
        case 'c': return El::c;
        case 'v': return El::v;
        case 'f': return El::f;
        case 't': return El::t;
        case 'r': return El::r;
        default: return El::Other;
      }
    case 2: return n[0] == 'i' ? is("is", El::is) : n[0] == 's' ? is("si", El::si) : is("xf", El::xf);
    case 3: return n[0] == 'r' ? is("row", El::row) : is("sst", El::sst);
    case 5: return is("sheet", El::sheet);
    case 6: return n[0] == 'n' ? is("numFmt", El::numFmt) : is("sheets", El::sheets);
    case 7: return n[0] == 'n' ? is("numFmts", El::numFmts) : is("cellXfs", El::cellXfs);
    case 8: return is("workbook", El::workbook);
    case 9: return n[0] == 'w' ? is("worksheet", El::worksheet) : n[0] == 's' ? is("sheetData", El::sheetData)
                                                                            : is("bookViews", El::bookViews);
    case 10: return n[0] == 'w' ? is("workbookPr", El::workbookPr) : is("styleSheet", El::styleSheet);
    case 12: return n[0] == 'w' ? is("workbookView", El::workbookView) : is("Relationship", El::Relationship);
    case 13: return is("Relationships", El::Relationships);
    default: return El::Other;
  }
}

// What reads one part as a stream of elements: it is told of each element as it starts and
// ends and of the text directly inside the open element; no tree of the part is built.
class TPartHandler {
 public:
  virtual ~TPartHandler() = default;
  virtual void Start(El name, const char** attrs) = 0;
  virtual void End(El /*name*/) {}
  virtual void Text(std::string_view /*text*/) {}

 protected:
  // The open elements from the root are exactly `path` (local names).
  bool At(std::initializer_list<El> path) const {
    return open_.size() == path.size() && std::equal(path.begin(), path.end(), open_.begin());
  }
  // The open element is `name` and the one around it `parent`.
  bool In(El parent, El name) const {
    return open_.size() >= 2 && open_.back() == name && open_[open_.size() - 2] == parent;
  }
  size_t Depth() const { return open_.size(); }
  El OpenAt(size_t index) const { return open_[index]; }

 private:
  friend class TPartParser;
  std::vector<El> open_;
};

// Office parts nest a dozen elements deep; a part nesting deeper is no workbook's, and the
// parser's memory grows with the depth.
constexpr size_t kMaxDepth = 256;

// One part fed to expat block by block as it is unpacked. A failure inside a handler stops the
// parser and is raised again once expat has returned.
//
// expat reports a comment, a processing instruction or a start tag with its attributes only when
// it is whole, and scans an unfinished one again from its start whenever bytes are fed. So each
// token reported (text aside, which the text limits bound) and the bytes fed since the event a
// handler was last called for began count against `maxxmltokenbytes` (and the sheet's memory,
// as expat holds them), and while a token longer than a block is unfinished the blocks are held
// and fed only once they double what expat holds: each byte is scanned a bounded number of times.
class TPartParser {
 public:
  TPartParser(const std::string& workbook, const std::string& part, TPartHandler& handler, TSheetCells& budget,
              std::uint64_t maxTokenBytes)
      : workbook_(workbook), part_(part), handler_(handler), budget_(budget), maxTokenBytes_(maxTokenBytes),
        parser_(XML_ParserCreate(nullptr)) {
    if (!parser_) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser_, &OnText);
    XML_SetEntityDeclHandler(parser_, &OnEntity);
    XML_SetDefaultHandlerExpand(parser_, &OnOther);
  }
  ~TPartParser() {
    XML_ParserFree(parser_);
    budget_.Release(charged_ + (held_.capacity() > std::string().capacity() ? held_.capacity() - std::string().capacity() : 0));
  }
  TPartParser(const TPartParser&) = delete;
  TPartParser& operator=(const TPartParser&) = delete;

  void Feed(std::string_view block) {
    const bool last = block.empty();
    if (waiting_ && !last) {
      budget_.Append(held_, block);
      if (held_.size() < heldTarget_) return;
      Parse(held_, false);
      held_.clear();
      return;
    }
    if (!held_.empty()) {
      Parse(held_, false);
      held_.clear();
    }
    Parse(block, last);
  }

 private:
  void Parse(std::string_view bytes, bool last) {
    const bool parsed = XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), last) != XML_STATUS_ERROR;
    fed_ += bytes.size();
    if (parsed) {
      const std::uint64_t unreported = fed_ - lastEvent_;
      if (unreported > charged_) {
        budget_.Charge(unreported - charged_);
        charged_ = unreported;
      }
      if (unreported > maxTokenBytes_) FailToken(unreported);
      waiting_ = unreported > kBlockBytes;
      heldTarget_ = static_cast<std::size_t>(unreported);
      return;
    }
    if (failure_) std::rethrow_exception(failure_);
    const std::string why = refusal_.empty() ? XML_ErrorString(XML_GetErrorCode(parser_)) : refusal_;
    FailWorkbook(workbook_, fmt::format("the part {} is damaged ({}, line {})", part_, why,
                                        XML_GetCurrentLineNumber(parser_)));
  }
  [[noreturn]] void FailToken(std::uint64_t bytes) const {
    try {
      CheckFileLimit(bytes, maxTokenBytes_, "maxxmltokenbytes", "An XML token of the part " + part_, "bytes or more");
    } catch (const EFileLimit& e) {
      FailWorkbook(workbook_, e.what());
    }
    FailWorkbook(workbook_, "an XML token is too long");  // not reached: bytes > the limit
  }
  // A handler is called for a token (or for text, when `token` is false).
  void Called(bool token) {
    lastEvent_ = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_));
    if (!token) return;
    const int bytes = XML_GetCurrentByteCount(parser_);
    if (bytes > 0 && static_cast<std::uint64_t>(bytes) > maxTokenBytes_) Guarded([&] { FailToken(static_cast<std::uint64_t>(bytes)); });
  }

  // expat may still call a handler or two after it was stopped
  bool Stopped() const { return failure_ || !refusal_.empty(); }
  template <class Step>
  void Guarded(Step&& step) {
    if (Stopped()) return;
    try {
      step();
    } catch (...) {
      failure_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }
  void Refuse(std::string why) {
    refusal_ = std::move(why);
    XML_StopParser(parser_, XML_FALSE);
  }
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
    auto& p = *static_cast<TPartParser*>(self);
    p.Called(true);
    if (p.Stopped()) return;
    if (p.handler_.open_.size() >= kMaxDepth) return p.Refuse(fmt::format("elements nested more than {} deep", kMaxDepth));
    p.Guarded([&] {
      p.handler_.open_.push_back(ElementOf(LocalName(name)));
      p.handler_.Start(p.handler_.open_.back(), attrs);
    });
  }
  static void XMLCALL OnEnd(void* self, const XML_Char* name) {
    auto& p = *static_cast<TPartParser*>(self);
    p.Called(true);
    p.Guarded([&] {
      p.handler_.End(p.handler_.open_.back());
      p.handler_.open_.pop_back();
    });
  }
  static void XMLCALL OnText(void* self, const XML_Char* text, int len) {
    auto& p = *static_cast<TPartParser*>(self);
    p.Called(false);
    p.Guarded([&] { p.handler_.Text(std::string_view(text, static_cast<size_t>(len))); });
  }
  // Entities declared in a part could expand a few bytes into gigabytes; no workbook declares any.
  static void XMLCALL OnEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<TPartParser*>(self)->Refuse("it declares entities");
  }
  static void XMLCALL OnOther(void* self, const XML_Char*, int) { static_cast<TPartParser*>(self)->Called(true); }

  const std::string& workbook_;
  const std::string& part_;
  TPartHandler& handler_;
  TSheetCells& budget_;
  std::uint64_t maxTokenBytes_;
  XML_Parser parser_;
  std::exception_ptr failure_;
  std::string refusal_;
  std::uint64_t fed_ = 0;        // bytes given to expat
  std::uint64_t lastEvent_ = 0;  // where the event a handler was last called for began
  std::uint64_t charged_ = 0;    // the most bytes expat held unreported, charged to the budget
  bool waiting_ = false;
  std::string held_;           // blocks not yet fed while a token is unfinished
  std::size_t heldTarget_ = 0;
};

std::string PartFolder(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string ResolveTarget(const std::string& sourcePart, std::string target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::vector<std::string> segs;
  std::string joined = PartFolder(sourcePart) + target;
  std::stringstream in(joined);
  std::string seg;
  while (std::getline(in, seg, '/')) {
    if (seg == "..") { if (!segs.empty()) segs.pop_back(); }
    else if (!seg.empty() && seg != ".") segs.push_back(seg);
  }
  std::string out;
  for (const auto& s : segs) out += (out.empty() ? "" : "/") + s;
  return out;
}

constexpr long kMaxColumns = 16384;  // column XFD, the last a worksheet has

struct Relationship {
  std::string type, target;
};

class RelsHandler : public TPartHandler {
 public:
  RelsHandler(const std::string& part, std::map<std::string, Relationship>& out, TSheetCells& budget)
      : part_(part), out_(out), budget_(budget) {}
  void Start(El, const char** attrs) override {
    if (!At({El::Relationships, El::Relationship})) return;
    if (AttrText(attrs, "TargetMode") == "External") return;
    std::string id = AttrText(attrs, "Id");
    Relationship rel{AttrText(attrs, "Type"), ResolveTarget(part_, AttrText(attrs, "Target"))};
    budget_.Charge(kTreeNodeBytes + sizeof(std::pair<const std::string, Relationship>) + HeapBytes(id) +
                   HeapBytes(rel.type) + HeapBytes(rel.target));
    out_[std::move(id)] = std::move(rel);
  }

 private:
  const std::string& part_;
  std::map<std::string, Relationship>& out_;
  TSheetCells& budget_;
};

struct SheetListing {
  std::string name, id;
};

// The workbook part: its date system, the active tab and the list of sheets.
class WorkbookHandler : public TPartHandler {
 public:
  WorkbookHandler(const std::string& path, TSheetCells& budget) : path_(path), budget_(budget) {}
  void Start(El, const char** attrs) override {
    if (At({El::workbook, El::workbookPr}) && !sawPr_) {
      sawPr_ = true;
      date1904 = AttrBool(attrs, "date1904");
    } else if (At({El::workbook, El::bookViews, El::workbookView}) && !sawView_) {
      sawView_ = true;
      activeTab = AttrInt(attrs, "activeTab", 0);
    } else if (At({El::workbook, El::sheets, El::sheet})) {
      if (sheets.size() >= kMaxSheets) FailWorkbook(path_, fmt::format("the workbook lists more than {} sheets", kMaxSheets));
      SheetListing listing{AttrText(attrs, "name"), AttrText(attrs, "id")};
      budget_.ReserveOne(sheets);
      budget_.Charge(HeapBytes(listing.name) + HeapBytes(listing.id));
      sheets.push_back(std::move(listing));
    }
  }
  bool date1904 = false;
  long long activeTab = 0;
  std::vector<SheetListing> sheets;

 private:
  const std::string& path_;
  TSheetCells& budget_;
  bool sawPr_ = false, sawView_ = false;
};

class StylesHandler : public TPartHandler {
 public:
  StylesHandler(const std::string& path, std::map<int, std::string>& formats, std::vector<int>& xfs, TSheetCells& budget)
      : path_(path), formats_(formats), xfs_(xfs), budget_(budget) {}
  void Start(El, const char** attrs) override {
    if (At({El::styleSheet, El::numFmts, El::numFmt})) {
      std::string code = AttrText(attrs, "formatCode");
      budget_.Charge(kTreeNodeBytes + sizeof(std::pair<const int, std::string>) + HeapBytes(code));
      formats_[static_cast<int>(AttrInt(attrs, "numFmtId", 0))] = std::move(code);
    } else if (At({El::styleSheet, El::cellXfs, El::xf})) {
      if (xfs_.size() >= kMaxCellFormats)
        FailWorkbook(path_, fmt::format("the workbook has more than {} cell formats", kMaxCellFormats));
      budget_.ReserveOne(xfs_);
      xfs_.push_back(static_cast<int>(AttrInt(attrs, "numFmtId", 0)));
    }
  }

 private:
  const std::string& path_;
  std::map<int, std::string>& formats_;
  std::vector<int>& xfs_;
  TSheetCells& budget_;
};

// _xHHHH_ escapes decoded where the text lies; a character of UTF-8 is never longer than its
// escape, so the text only shrinks. Gives the decoded length.
size_t DecodeEscapes(char* s, size_t n) {
  if (std::string_view(s, n).find("_x") == std::string_view::npos) return n;
  size_t out = 0;
  std::string utf8;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '_' && i + 6 < n && s[i + 1] == 'x' && s[i + 6] == '_' &&
        std::all_of(s + i + 2, s + i + 6, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      unsigned cp = 0;
      std::from_chars(s + i + 2, s + i + 6, cp, 16);
      utf8.clear();
      AppendUtf8(utf8, cp);
      for (char c : utf8) s[out++] = c;
      i += 6;
    } else {
      s[out++] = s[i];
    }
  }
  return out;
}
void DecodeEscapes(std::string& s) { s.resize(DecodeEscapes(s.data(), s.size())); }

class XlsxReader {
 public:
  XlsxReader(const std::string& path, const TWorkbookCsvOptions& options)
      : path_(options.Shown(path)), options_(options), zip_(path, path_, options.Limits.MaxZipPartBytes),
        sheet_(path_, options.Limits) {}

  TSheetCells ReadSheet() {
    const std::string workbookPart = FindWorkbookPart();
    WorkbookHandler workbook(path_, sheet_);
    Parse(workbookPart, workbook);
    date1904_ = workbook.date1904;
    auto rels = ReadRelationships(workbookPart);
    // a part is read once however many relationships name it, in whatever spelling: by its entry
    std::set<zip_int64_t> read;
    for (const auto& [id, rel] : rels) {
      const bool strings = EndsWith(rel.type, "/sharedStrings"), styles = EndsWith(rel.type, "/styles");
      if (!strings && !styles) continue;
      const zip_int64_t entry = zip_.Entry(rel.target);
      if (entry < 0 || read.count(entry)) continue;
      sheet_.Charge(kTreeNodeBytes + sizeof(entry));
      read.insert(entry);
      if (strings) ReadSharedStrings(rel.target);
      if (styles) ReadStyles(rel.target);
    }
    ReadCells(ChooseSheet(workbook, rels));
    return std::move(sheet_);
  }

 private:
  static bool EndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  void Parse(const std::string& part, TPartHandler& handler) {
    TPartParser parser(path_, part, handler, sheet_, options_.Limits.MaxXmlTokenBytes);
    zip_.Stream(part, [&](std::string_view block) { parser.Feed(block); });
  }

  std::map<std::string, Relationship> ReadRelationships(const std::string& part) {
    std::map<std::string, Relationship> out;
    const std::string relsPart = PartFolder(part) + "_rels/" + part.substr(PartFolder(part).size()) + ".rels";
    if (!zip_.Has(relsPart)) return out;
    RelsHandler handler(part, out, sheet_);
    Parse(relsPart, handler);
    return out;
  }

  std::string FindWorkbookPart() {
    for (const auto& [id, rel] : ReadRelationships(""))
      if (EndsWith(rel.type, "/officeDocument")) return rel.target;
    if (zip_.Has("xl/workbook.xml")) return "xl/workbook.xml";
    FailWorkbook(path_, "the file holds no workbook");
  }

  // The named worksheet; without a name the active one (the workbook view's active tab counts
  // every sheet), or the first worksheet when the active tab is none.
  std::string ChooseSheet(const WorkbookHandler& wb, const std::map<std::string, Relationship>& rels) const {
    std::optional<std::string> first, active;
    long long tab = 0;
    for (const SheetListing& sheet : wb.sheets) {
      const long long index = tab++;
      auto rel = rels.find(sheet.id);
      if (rel == rels.end() || !EndsWith(rel->second.type, "/worksheet")) continue;
      if (!options_.SheetName.empty()) {
        if (IEquals(sheet.name, options_.SheetName)) return rel->second.target;
        continue;
      }
      if (!first) first = rel->second.target;
      if (index == wb.activeTab) active = rel->second.target;
    }
    if (active) return *active;
    if (first) return *first;
    if (options_.SheetName.empty()) FailWorkbook(path_, "the workbook has no worksheet");
    FailWorkbook(path_, fmt::format("it has no worksheet named \"{}\"", options_.SheetName));
  }

  // Each string item becomes one text of the sheet, the number of its item.
  class SharedStringsHandler : public TPartHandler {
   public:
    explicit SharedStringsHandler(TSheetCells& sheet) : sheet_(sheet) {}
    // the item's text is read straight into the sheet's texts, where it stays
    void Start(El, const char**) override {}
    void Text(std::string_view text) override {
      // rich text runs joined, phonetic guides left out
      if (!At({El::sst, El::si, El::t}) && !At({El::sst, El::si, El::r, El::t})) return;
      sheet_.AppendText(text);
    }
    void End(El name) override {
      if (name != El::si || !At({El::sst, El::si})) return;
      const size_t bytes = sheet_.Texts().OpenText().size();
      if (bytes > 0) sheet_.Texts().KeepOpen(DecodeEscapes(sheet_.Texts().OpenData(), bytes));
      sheet_.CloseText();
    }

   private:
    TSheetCells& sheet_;
  };

  void ReadSharedStrings(const std::string& part) {
    if (!zip_.Has(part)) return;
    SharedStringsHandler handler(sheet_);
    Parse(part, handler);
    sharedCount_ = sheet_.Texts().Count();
  }

  void ReadStyles(const std::string& part) {
    if (!zip_.Has(part)) return;
    StylesHandler handler(path_, customFormats_, xfFormats_, sheet_);
    Parse(part, handler);
  }

  // A style's format, looked up once per style and parsed once per format id (styles share a
  // parsed format); a style that is none is General.
  const TNumberFormat& StyleFormat(int styleIndex, bool forDate) {
    const int key = forDate ? -1 - styleIndex : styleIndex;
    auto it = parsedStyles_.find(key);
    if (it != parsedStyles_.end()) return it->second;
    const bool known = styleIndex >= 0 && styleIndex < static_cast<int>(xfFormats_.size());
    TNumberFormat format = formats_.Of(known ? xfFormats_[static_cast<size_t>(styleIndex)] : -1);
    if (forDate && !format.IsDate()) format = ShortDateFormat();
    sheet_.Charge(kTreeNodeBytes + sizeof(std::pair<const int, TNumberFormat>));
    return parsedStyles_.emplace(key, std::move(format)).first->second;
  }
  const TNumberFormat& ShortDateFormat() {
    if (!shortDate_) shortDate_ = TNumberFormat(options_.ShortDateFormat);
    return *shortDate_;
  }

  static bool ParseRef(std::string_view ref, long& row, long& col) {
    size_t i = 0;
    long c = 0, r = 0;
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
      c = c * 26 + (LowerChar(ref[i]) - 'a' + 1);
      if (c > kMaxColumns) return false;
      ++i;
    }
    if (i == 0 || i == ref.size()) return false;
    auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (res.ec != std::errc() || res.ptr != ref.data() + ref.size() || r < 1 || r > 1048576) return false;
    row = r;
    col = c;
    return true;
  }

  // A cell as its elements were read: its attributes, which children it has and their texts.
  struct Cell {
    long row = 0, col = 0;
    std::string ref, type;
    int style = 0;
    bool hasV = false, hasF = false, hasIs = false;
    std::string v, f;  // the text of <is> is read straight into the sheet's texts, as the open text
  };

  // A cell's own text, decoded where it was read and copied once, into the sheet's texts.
  void AddText(Cell& c, std::string& text) {
    DecodeEscapes(text);
    sheet_.AddCell(c.row, c.col, StyleFormat(c.style, false), text);
  }

  void AddCell(Cell& c) {
    auto fail = [&](const std::string& what) { FailWorkbook(path_, fmt::format("cell {} {}", c.ref, what)); };
    if (c.type == "inlineStr" || (c.hasIs && !c.hasF)) {
      TSheetTexts& texts = sheet_.Texts();
      texts.KeepOpen(DecodeEscapes(texts.OpenData(), texts.OpenText().size()));
      return sheet_.AddOpenCell(c.row, c.col, StyleFormat(c.style, false));
    }
    sheet_.Texts().KeepOpen(0);  // an <is> beside a formula's result is not shown
    // a formula's empty text result is saved as <v/> with type "str"; anything else empty has no result
    if (c.hasF && (!c.hasV || (c.v.empty() && c.type != "str"))) {
      fail(fmt::format("holds the formula ={} without a saved result; open and save the workbook in a "
                       "spreadsheet program first",
                       c.f));
    }
    const std::string& value = c.v;
    if (c.type == "s") {
      if (value.empty()) return sheet_.AddCell(c.row, c.col, std::string_view());  // <v/>: some writers save an empty string so
      long index = -1;
      std::from_chars(value.data(), value.data() + value.size(), index);
      if (index < 0 || static_cast<size_t>(index) >= sharedCount_) fail("refers to a missing shared string");
      const auto id = static_cast<TSheetTexts::Id>(index);
      const TNumberFormat& format = StyleFormat(c.style, false);
      if (format.ShowsTextUnchanged()) return sheet_.AddCell(c.row, c.col, id);
      return sheet_.AddCell(c.row, c.col, format, sheet_.Texts()[id]);
    }
    if (c.type == "str") return AddText(c, c.v);
    if (c.type == "e") return sheet_.AddCell(c.row, c.col, value);
    if (c.type == "b") return sheet_.AddCell(c.row, c.col, value == "1" || value == "true" ? "TRUE" : "FALSE");
    if (value.empty()) return sheet_.AddCell(c.row, c.col, std::string_view());
    if (c.type == "d") {
      auto serial = SerialFromIso(value, date1904_);
      if (!serial) fail("holds the unreadable date " + value);
      return sheet_.AddCell(c.row, c.col, StyleFormat(c.style, true).Show(*serial, date1904_));
    }
    double number = 0;
    auto res = std::from_chars(value.data(), value.data() + value.size(), number);
    if (res.ec != std::errc() || res.ptr != value.data() + value.size()) fail("holds the unreadable number " + value);
    sheet_.AddCell(c.row, c.col, StyleFormat(c.style, false).Show(number, date1904_));
  }

  class SheetHandler : public TPartHandler {
   public:
    explicit SheetHandler(XlsxReader& reader) : reader_(reader) {}
    void Start(El name, const char** attrs) override {
      if (name == El::Other) return;  // the most of a hostile part: checked first
      if (name == El::row && At({El::worksheet, El::sheetData, El::row})) return StartRow(attrs);
      if (!inCell_) {
        if (name == El::c && At({El::worksheet, El::sheetData, El::row, El::c})) StartCell(attrs);
        return;
      }
      if (Depth() != 5) {
        if (Depth() == 6 && name == El::t && In(El::is, El::t)) inlineText_ = true;
        else if (Depth() == 7 && name == El::t && In(El::r, El::t) && OpenAt(4) == El::is) inlineText_ = true;
        return;
      }
      if (name == El::v) cell_.hasV = true, text_ = &cell_.v;
      else if (name == El::f) cell_.hasF = true, text_ = &cell_.f;
      else if (name == El::is) cell_.hasIs = true;
    }
    void Text(std::string_view text) override {
      if (!text_ && !inlineText_) return;
      TSheetCells& sheet = reader_.sheet_;
      sheet.CheckTextBytes(cell_.v.size() + cell_.f.size() + sheet.Texts().OpenText().size() + text.size());
      if (inlineText_) sheet.AppendText(text);
      else sheet.Append(*text_, text);
    }
    void End(El) override {
      text_ = nullptr;
      inlineText_ = false;
      if (inCell_ && Depth() == 4) {
        inCell_ = false;
        if (cell_.hasV || cell_.hasIs || cell_.hasF) reader_.AddCell(cell_);
      }
    }

   private:
    void StartRow(const char** attrs) {
      rowIndex_ = Attr(attrs, "r") ? AttrInt(attrs, "r", 0) : rowIndex_ + 1;
      if (rowIndex_ < 1 || rowIndex_ > 1048576)
        FailWorkbook(reader_.path_, fmt::format("row number {} is out of range", rowIndex_));
      col_ = 0;
    }
    void StartCell(const char** attrs) {
      inCell_ = true;
      cell_.row = static_cast<long>(rowIndex_);
      cell_.ref = AttrText(attrs, "r");
      cell_.type = AttrText(attrs, "t", "n");
      cell_.style = static_cast<int>(AttrInt(attrs, "s", 0));
      cell_.hasV = cell_.hasF = cell_.hasIs = false;
      cell_.v.clear();
      cell_.f.clear();
      if (cell_.ref.empty()) {
        if (++col_ > kMaxColumns)
          FailWorkbook(reader_.path_, fmt::format("row {} has more than {} columns", cell_.row, kMaxColumns));
      } else if (!ParseRef(cell_.ref, cell_.row, col_)) {
        FailWorkbook(reader_.path_, fmt::format("the cell reference {} is not valid", cell_.ref));
      }
      cell_.col = col_;
      if (cell_.ref.empty()) cell_.ref = fmt::format("R{}C{}", cell_.row, cell_.col);
    }

    XlsxReader& reader_;
    long long rowIndex_ = 0;
    long col_ = 0;
    bool inCell_ = false;
    Cell cell_;
    std::string* text_ = nullptr;
    bool inlineText_ = false;
  };

  void ReadCells(const std::string& sheetPart) {
    SheetHandler handler(*this);
    Parse(sheetPart, handler);
    sheet_.Finish();
  }

  std::string path_;
  const TWorkbookCsvOptions& options_;
  ZipArchive zip_;
  bool date1904_ = false;
  TSheetCells sheet_;
  size_t sharedCount_ = 0;
  std::map<int, std::string> customFormats_;
  std::vector<int> xfFormats_;
  TSheetFormats formats_{sheet_, customFormats_, options_.ShortDateFormat};
  std::map<int, TNumberFormat> parsedStyles_;
  std::optional<TNumberFormat> shortDate_;
};

}  // namespace

TSheetCells ReadXlsxSheet(const std::string& path, const TWorkbookCsvOptions& options) {
  return XlsxReader(path, options).ReadSheet();
}

}  // namespace qrv
