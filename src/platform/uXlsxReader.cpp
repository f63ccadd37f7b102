#include "platform/uXlsxReader.h"
#include "platform/uCodePage.h"
#include "platform/uNumberFormat.h"
#include "platform/uText.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <pugixml.hpp>

namespace qrv {
namespace {

class ZipArchive {
 public:
  ZipArchive(const std::string& path, std::uint64_t maxPartBytes) : path_(path), maxPartBytes_(maxPartBytes) {
    int code = 0;
    // damaged entries are caught by their checksums when read; a strict check would refuse
    // archives that spreadsheet programs open
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive_) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      std::string why = zip_error_strerror(&error);
      zip_error_fini(&error);
      FailWorkbook(path, "the file is damaged or not a workbook (" + why + ")");
    }
  }
  ~ZipArchive() { zip_discard(archive_); }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool Has(const std::string& name) const { return Locate(name) >= 0; }

  std::string Read(const std::string& name) const {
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
    std::string data;
    char buf[65536];
    for (;;) {
      zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
      if (n < 0) FailWorkbook(path_, "the part " + name + " is damaged: " + zip_file_strerror(file.get()));
      if (n == 0) break;
      CheckPartSize(name, data.size() + static_cast<std::uint64_t>(n));
      data.append(buf, static_cast<size_t>(n));
    }
    return data;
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

bool Is(const pugi::xml_node& node, std::string_view local) {
  return node.type() == pugi::node_element && LocalName(node.name()) == local;
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node c : node.children())
    if (Is(c, local)) return c;
  return {};
}

// An attribute by local name (relationship ids carry a namespace prefix of the writer's choice).
pugi::xml_attribute Attr(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a : node.attributes())
    if (LocalName(a.name()) == local) return a;
  return {};
}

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

class XlsxReader {
 public:
  XlsxReader(const std::string& path, const TWorkbookCsvOptions& options)
      : path_(path), options_(options), zip_(path, options.Limits.MaxZipPartBytes) {}

  TSheetCells ReadSheet() {
    const std::string workbookPart = FindWorkbookPart();
    pugi::xml_document workbook;
    Parse(workbookPart, workbook);
    const pugi::xml_node wb = Child(workbook, "workbook");
    date1904_ = Attr(Child(wb, "workbookPr"), "date1904").as_bool(false);
    auto rels = ReadRelationships(workbookPart);
    for (const auto& [id, rel] : rels) {
      if (EndsWith(rel.type, "/sharedStrings")) ReadSharedStrings(rel.target);
      if (EndsWith(rel.type, "/styles")) ReadStyles(rel.target);
    }
    return ReadCells(ChooseSheet(wb, rels));
  }

 private:
  static bool EndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  void Parse(const std::string& part, pugi::xml_document& doc) const {
    const std::string data = zip_.Read(part);
    pugi::xml_parse_result r = doc.load_buffer(data.data(), data.size(),
                                               pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!r) FailWorkbook(path_, fmt::format("the part {} is damaged ({})", part, r.description()));
  }

  std::map<std::string, Relationship> ReadRelationships(const std::string& part) const {
    std::map<std::string, Relationship> out;
    const std::string relsPart = PartFolder(part) + "_rels/" + part.substr(PartFolder(part).size()) + ".rels";
    if (!zip_.Has(relsPart)) return out;
    pugi::xml_document doc;
    Parse(relsPart, doc);
    for (pugi::xml_node r : Child(doc, "Relationships").children()) {
      if (!Is(r, "Relationship")) continue;
      if (std::string(r.attribute("TargetMode").as_string()) == "External") continue;
      out[r.attribute("Id").as_string()] = {r.attribute("Type").as_string(),
                                            ResolveTarget(part, r.attribute("Target").as_string())};
    }
    return out;
  }

  std::string FindWorkbookPart() const {
    for (const auto& [id, rel] : ReadRelationships(""))
      if (EndsWith(rel.type, "/officeDocument")) return rel.target;
    if (zip_.Has("xl/workbook.xml")) return "xl/workbook.xml";
    FailWorkbook(path_, "the file holds no workbook");
  }

  // The named worksheet; without a name the active one (the workbook view's active tab counts
  // every sheet), or the first worksheet when the active tab is none.
  std::string ChooseSheet(const pugi::xml_node& wb, const std::map<std::string, Relationship>& rels) const {
    const long activeTab = Attr(Child(Child(wb, "bookViews"), "workbookView"), "activeTab").as_int(0);
    std::optional<std::string> first, active;
    long tab = 0;
    for (pugi::xml_node sheet : Child(wb, "sheets").children()) {
      if (!Is(sheet, "sheet")) continue;
      const long index = tab++;
      const std::string name = sheet.attribute("name").as_string();
      auto rel = rels.find(Attr(sheet, "id").as_string());
      if (rel == rels.end() || !EndsWith(rel->second.type, "/worksheet")) continue;
      if (!options_.SheetName.empty()) {
        if (IEquals(name, options_.SheetName)) return rel->second.target;
        continue;
      }
      if (!first) first = rel->second.target;
      if (index == activeTab) active = rel->second.target;
    }
    if (active) return *active;
    if (first) return *first;
    if (options_.SheetName.empty()) FailWorkbook(path_, "the workbook has no worksheet");
    FailWorkbook(path_, fmt::format("it has no worksheet named \"{}\"", options_.SheetName));
  }

  // Rich text runs joined; phonetic guides left out; _xHHHH_ escapes decoded.
  static std::string StringItemText(const pugi::xml_node& si) {
    std::string text;
    for (pugi::xml_node n : si.children()) {
      if (Is(n, "t")) text += n.text().get();
      if (Is(n, "r")) text += Child(n, "t").text().get();
    }
    return DecodeEscapes(text);
  }

  static std::string DecodeEscapes(const std::string& s) {
    if (s.find("_x") == std::string::npos) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
          std::all_of(s.begin() + long(i) + 2, s.begin() + long(i) + 6,
                      [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        unsigned cp = static_cast<unsigned>(std::stoul(s.substr(i + 2, 4), nullptr, 16));
        AppendUtf8(out, cp);
        i += 6;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  }

  void ReadSharedStrings(const std::string& part) {
    if (!zip_.Has(part)) return;
    pugi::xml_document doc;
    Parse(part, doc);
    for (pugi::xml_node si : Child(doc, "sst").children())
      if (Is(si, "si")) shared_.push_back(StringItemText(si));
  }

  void ReadStyles(const std::string& part) {
    if (!zip_.Has(part)) return;
    pugi::xml_document doc;
    Parse(part, doc);
    const pugi::xml_node ss = Child(doc, "styleSheet");
    for (pugi::xml_node f : Child(ss, "numFmts").children())
      if (Is(f, "numFmt")) customFormats_[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").as_string();
    for (pugi::xml_node xf : Child(ss, "cellXfs").children())
      if (Is(xf, "xf")) xfFormats_.push_back(xf.attribute("numFmtId").as_int());
  }

  // Formats parsed once per style, as a sheet uses few of them for many cells.
  const TNumberFormat& StyleFormat(int styleIndex, bool forDate) const {
    const int key = forDate ? -1 - styleIndex : styleIndex;
    auto it = parsedStyles_.find(key);
    if (it != parsedStyles_.end()) return it->second;
    TNumberFormat format(FormatCode(styleIndex));
    if (forDate && !format.IsDate()) format = TNumberFormat(options_.ShortDateFormat);
    return parsedStyles_.emplace(key, std::move(format)).first->second;
  }

  std::string FormatCode(int styleIndex) const {
    if (styleIndex < 0 || styleIndex >= static_cast<int>(xfFormats_.size())) return "General";
    const int id = xfFormats_[static_cast<size_t>(styleIndex)];
    return ResolveFormatCode(id, customFormats_, options_.ShortDateFormat);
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

  std::string CellText(const pugi::xml_node& c, const std::string& ref) const {
    const std::string type = c.attribute("t").as_string("n");
    const pugi::xml_node v = Child(c, "v");
    const pugi::xml_node f = Child(c, "f");
    const std::string value = v.text().get();
    const int style = c.attribute("s").as_int(0);
    auto text = [&](const std::string& t) { return StyleFormat(style, false).ShowText(t); };
    if (type == "inlineStr" || (Child(c, "is") && !f)) return text(StringItemText(Child(c, "is")));
    // a formula's empty text result is saved as <v/> with type "str"; anything else empty has no result
    if (f && (!v || (value.empty() && type != "str"))) {
      FailWorkbook(path_, fmt::format("cell {} holds the formula ={} without a saved result; open and save "
                              "the workbook in a spreadsheet program first",
                              ref, f.text().get()));
    }
    if (type == "s") {
      if (value.empty()) return "";  // <v/>: some writers save an empty string so
      long index = -1;
      std::from_chars(value.data(), value.data() + value.size(), index);
      if (index < 0 || index >= static_cast<long>(shared_.size()))
        FailWorkbook(path_, fmt::format("cell {} refers to a missing shared string", ref));
      return text(shared_[static_cast<size_t>(index)]);
    }
    if (type == "str") return text(DecodeEscapes(value));
    if (type == "e") return value;
    if (type == "b") return value == "1" || value == "true" ? "TRUE" : "FALSE";
    if (value.empty()) return "";
    if (type == "d") {
      auto serial = SerialFromIso(value, date1904_);
      if (!serial) FailWorkbook(path_, fmt::format("cell {} holds the unreadable date {}", ref, value));
      return StyleFormat(style, true).Show(*serial, date1904_);
    }
    double number = 0;
    auto res = std::from_chars(value.data(), value.data() + value.size(), number);
    if (res.ec != std::errc() || res.ptr != value.data() + value.size())
      FailWorkbook(path_, fmt::format("cell {} holds the unreadable number {}", ref, value));
    return StyleFormat(style, false).Show(number, date1904_);
  }

  TSheetCells ReadCells(const std::string& sheetPart) const {
    pugi::xml_document doc;
    Parse(sheetPart, doc);
    const pugi::xml_node data = Child(Child(doc, "worksheet"), "sheetData");
    TSheetCells sheet;
    long rowIndex = 0;
    for (pugi::xml_node row : data.children()) {
      if (!Is(row, "row")) continue;
      rowIndex = row.attribute("r") ? row.attribute("r").as_llong() : rowIndex + 1;
      if (rowIndex < 1 || rowIndex > 1048576) FailWorkbook(path_, fmt::format("row number {} is out of range", rowIndex));
      long col = 0;
      for (pugi::xml_node c : row.children()) {
        if (!Is(c, "c")) continue;
        long r = rowIndex;
        std::string ref = c.attribute("r").as_string();
        if (ref.empty()) {
          if (++col > kMaxColumns) FailWorkbook(path_, fmt::format("row {} has more than {} columns", r, kMaxColumns));
        } else if (!ParseRef(ref, r, col)) {
          FailWorkbook(path_, fmt::format("the cell reference {} is not valid", ref));
        }
        if (ref.empty()) ref = fmt::format("R{}C{}", r, col);
        const bool hasValue = Child(c, "v") || Child(c, "is") || Child(c, "f");
        if (!hasValue) continue;
        sheet.cells.push_back({r, col, CellText(c, ref)});
      }
    }
    sheet.Finish();
    return sheet;
  }

  std::string path_;
  const TWorkbookCsvOptions& options_;
  ZipArchive zip_;
  bool date1904_ = false;
  std::vector<std::string> shared_;
  std::map<int, std::string> customFormats_;
  std::vector<int> xfFormats_;
  mutable std::map<int, TNumberFormat> parsedStyles_;
};

}  // namespace

TSheetCells ReadXlsxSheet(const std::string& path, const TWorkbookCsvOptions& options) {
  return XlsxReader(path, options).ReadSheet();
}

}  // namespace qrv
