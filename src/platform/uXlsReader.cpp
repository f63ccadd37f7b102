/*
 * Turns the stream of records in a legacy workbook into the displayed cells of one worksheet.
 * ReadXlsSheet opens the compound file, checks the stream's size and hands its bytes to
 * BiffReader, which makes two passes: first the globals, then the records at the chosen sheet's
 * offset. RecordStream cuts the bytes into records and FieldReader decodes the fields of one. The
 * globals must come first, because cells refer by number to the formats and shared strings
 * collected there. One TSheetCells is shared by both passes: it takes the texts and is charged for
 * the memory the reader holds.
 */
#include "platform/uXlsReader.h"
#include "platform/uCodePage.h"
#include "platform/uCompoundFile.h"
#include "platform/uDataFiles.h"
#include "platform/uNumberFormat.h"
#include "platform/uText.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include <fmt/format.h>

namespace qrv {
namespace {

// Record types of the BIFF5 and BIFF8 streams.
enum : uint16_t {
  kFormula = 0x0006, kEof = 0x000A, kDateMode = 0x0022, kFilePass = 0x002F, kContinue = 0x003C,
  kWindow1 = 0x003D, kCodePage = 0x0042, kBoundSheet = 0x0085, kMulRk = 0x00BD, kRString = 0x00D6,
  kXf = 0x00E0, kSst = 0x00FC, kLabelSst = 0x00FD, kNumber = 0x0203, kLabel = 0x0204,
  kBoolErr = 0x0205, kString = 0x0207, kRk = 0x027E, kFormat = 0x041E, kBof = 0x0809,
};

// Thrown where the workbook's name is not at hand; ReadXlsSheet catches it and reports the reason
// under the shown name. It is not a std::exception, so a handler for those does not catch it.
struct Damaged {
  std::string why;
};

// A record with the data of the CONTINUE records that follow it. The parts stay apart because
// characters continued in the next record start again with a flags byte.
struct Record {
  // The parts are views into the workbook stream, so a record must not outlive the stream's bytes.
  uint16_t type = 0;
  std::vector<std::string_view> parts;
};

// The list of a record's parts grows with its CONTINUE records: it is charged to the sheet.
class RecordStream {
 public:
  RecordStream(std::string_view data, size_t at, TSheetCells& budget) : data_(data), at_(at), budget_(budget) {}

  // Refills `r` in place, so a FieldReader made for the previous record must not be used after
  // this call. Fewer than four bytes left cannot hold a record header and count as the end, so a
  // stream without an EOF record simply stops, while a header whose stated length overruns the
  // stream raises Damaged.
  bool Next(Record& r) {
    if (at_ + 4 > data_.size()) return false;
    r.type = Get16(at_);
    r.parts.clear();
    budget_.ReserveOne(r.parts);
    r.parts.push_back(Body());
    while (at_ + 4 <= data_.size() && Get16(at_) == kContinue) {
      budget_.ReserveOne(r.parts);
      r.parts.push_back(Body());
    }
    return true;
  }

 private:
  uint16_t Get16(size_t at) const {
    return static_cast<uint16_t>(static_cast<uint8_t>(data_[at]) | static_cast<uint8_t>(data_[at + 1]) << 8);
  }
  std::string_view Body() {
    const size_t len = Get16(at_ + 2);
    if (at_ + 4 + len > data_.size()) throw Damaged{"a record runs past the end of the workbook stream"};
    std::string_view body = data_.substr(at_ + 4, len);
    // Moves past the four header bytes and the data, so `at_` is at a record header again whenever
    // Next looks for a CONTINUE: a record at 100 with 20 bytes of data leaves it at 124.
    at_ += 4 + len;
    return body;
  }

  std::string_view data_;
  size_t at_;
  TSheetCells& budget_;
};

// Reads a record's fields in order, across its CONTINUE parts.
class FieldReader {
 public:
  explicit FieldReader(const Record& r) : parts_(r.parts) {}

  // Every other read comes down to this one, so a field may straddle two parts and a read past the
  // last part raises Damaged. The loop, rather than a single step, also passes over empty parts.
  uint8_t U8() {
    while (part_ < parts_.size() && pos_ >= parts_[part_].size()) NextPart();
    if (part_ >= parts_.size()) throw Damaged{"a record is shorter than its contents"};
    return static_cast<uint8_t>(parts_[part_][pos_++]);
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
  uint64_t U64() { return static_cast<uint64_t>(U32()) | static_cast<uint64_t>(U32()) << 32; }
  double F64() {
    const uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Goes byte by byte so that it crosses parts; a length taken from a damaged file ends in Damaged
  // at the record's end, however large it is.
  void Skip(size_t n) {
    while (n-- > 0) U8();
  }
  std::string Bytes(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(U8()));
    return out;
  }

  // BIFF8 characters as UTF-8: one byte each (the low half of UTF-16) or two; a part that
  // continues the characters begins with its own flags byte.
  std::string Chars(size_t count, bool wide) {
    std::string out;
    uint32_t highSurrogate = 0;
    for (size_t i = 0; i < count; ++i) {
      // Looked at before each character, since the width can change at a part's border: of ten
      // characters with six in the first part, the seventh turn steps to the next part, reads its
      // flags byte and takes the last four in the width given there. With no further part, the
      // read below raises Damaged.
      if (part_ < parts_.size() && pos_ >= parts_[part_].size() && part_ + 1 < parts_.size()) {
        NextPart();
        wide = (U8() & 1) != 0;
      }
      uint32_t unit = wide ? U16() : U8();
      if (unit >= 0xD800 && unit < 0xDC00) {
        highSurrogate = unit;
        continue;
      }
      if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate) {
        // Joins two UTF-16 units into one character: 0xD83D then 0xDE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. The high half waits in `highSurrogate`, outside the width switch,
        // so a pair may be split between parts; a high half with no low half after it is dropped.
        unit = 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
      }
      highSurrogate = 0;
      AppendUtf8(out, unit);
    }
    return out;
  }

  // A BIFF8 string: character count (one or two bytes), flags, then rich-text runs and
  // phonetic data that are skipped.
  std::string Unicode(bool shortCount) {
    const size_t count = shortCount ? U8() : U16();
    const uint8_t flags = U8();
    // Both lengths stand before the characters but the data they measure stands after them, so
    // they are kept until the text is read. Without the two skips the next string of a shared
    // string table would start in the wrong place.
    const uint16_t runs = (flags & 0x08) ? U16() : 0;
    const uint32_t ext = (flags & 0x04) ? U32() : 0;
    std::string text = Chars(count, (flags & 0x01) != 0);
    Skip(4u * runs);
    Skip(ext);
    return text;
  }

  // Empty parts at the tail count as nothing left, so ReadSst does not start a string there.
  bool AtEnd() const {
    for (size_t p = part_; p < parts_.size(); ++p)
      if ((p == part_ ? pos_ : 0) < parts_[p].size()) return false;
    return true;
  }

 private:
  void NextPart() {
    ++part_;
    pos_ = 0;
  }

  const std::vector<std::string_view>& parts_;
  size_t part_ = 0, pos_ = 0;
};

// A code outside the list is shown as #N/A rather than failing the workbook.
std::string ErrorText(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#N/A";
  }
}

// Unpacks a number squeezed into 32 bits. Bit 1 chooses a signed 30-bit integer over the top 30
// bits of a double (the rest being zero), and bit 0 asks for a division by 100. So 49383 = 12345 *
// 4 + 3 gives 123.45, and 0x3FF00000 gives 1.0.
double RkValue(uint32_t rk) {
  double v;
  if (rk & 0x02) {
    // Shifted as a signed value so that negative integers keep their sign.
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 0x01) ? v / 100 : v;
}

// `offset` counts from the start of the workbook stream and should lead to the sheet's own BOF
// record, which ReadSheet checks.
struct SheetEntry {
  std::string name;
  uint32_t offset = 0;
  bool worksheet = false;
};

// Serves one Read: the finished sheet is moved out of it. It keeps references to the path and the
// options, so both must outlive it.
class BiffReader {
 public:
  // `sheet` has the stream's memory charged already.
  BiffReader(const std::string& path, const TWorkbookCsvOptions& options, std::string stream, TSheetCells sheet)
      : path_(path), options_(options), stream_(std::move(stream)), sheet_(std::move(sheet)) {}

  TSheetCells Read() {
    ReadGlobals();
    return ReadSheet(ChooseSheet());
  }

 private:
  void ReadGlobals() {
    RecordStream records(stream_, 0, sheet_);
    Record r;
    if (!records.Next(r) || r.type != kBof) throw Damaged{"the workbook stream does not begin with a BOF record"};
    FieldReader bof(r);
    const uint16_t version = bof.U16();
    if (version != 0x0500 && version != 0x0600)
      FailWorkbook(path_, "the workbook is in a spreadsheet format older than BIFF5, which is not supported");
    // Decides how strings are read from here on: BIFF8 ones carry flags and Unicode characters,
    // BIFF5 ones are plain bytes in a code page.
    biff8_ = version == 0x0600;
    while (records.Next(r) && r.type != kEof) {
      FieldReader f(r);
      switch (r.type) {
        case kFilePass: FailWorkbook(path_, "the workbook is password-protected");
        // BIFF5 names and format codes are decoded as their records arrive, so this value affects
        // only the records after it; until then the default of the member holds.
        case kCodePage: codePage_ = f.U16(); break;
        case kDateMode: date1904_ = f.U16() == 1; break;
        case kWindow1:
          // Only the first window's tab is taken; later WINDOW1 records leave it alone.
          if (!activeTab_) {
            f.Skip(10);
            activeTab_ = f.U16();
          }
          break;
        case kBoundSheet: {
          SheetEntry e;
          e.offset = f.U32();
          f.U8();  // visibility
          e.worksheet = f.U8() == 0;
          e.name = biff8_ ? f.Unicode(true) : Decode(f.Bytes(f.U8()));
          if (sheets_.size() >= kMaxSheets) FailWorkbook(path_, fmt::format("the workbook lists more than {} sheets", kMaxSheets));
          sheet_.ReserveOne(sheets_);
          sheet_.Charge(HeapBytes(e.name));
          // Sheets that are not worksheets are listed too, because the active tab is an index over
          // all of them.
          sheets_.push_back(std::move(e));
          break;
        }
        case kFormat: {
          const uint16_t id = f.U16();
          std::string code = biff8_ ? f.Unicode(false) : Decode(f.Bytes(f.U8()));
          sheet_.Charge(kTreeNodeBytes + sizeof(std::pair<const int, std::string>) + HeapBytes(code));
          // A format id given twice keeps the later code.
          formats_[id] = std::move(code);
          break;
        }
        case kXf:
          f.U16();  // font
          if (xfFormats_.size() >= kMaxCellFormats)
            FailWorkbook(path_, fmt::format("the workbook has more than {} cell formats", kMaxCellFormats));
          sheet_.ReserveOne(xfFormats_);
          // Cells name an XF by its position, so each XF record must add exactly one entry, in
          // file order.
          xfFormats_.push_back(f.U16());
          break;
        case kSst: ReadSst(f); break;
        default: break;
      }
    }
  }

  void ReadSst(FieldReader& f) {
    f.U32();  // references
    const uint32_t unique = f.U32();
    // each string held once, as the sheet's text of that number, for all the cells showing it
    for (uint32_t i = 0; i < unique && !f.AtEnd(); ++i) {
      sheet_.AddText(f.Unicode(false));
      ++sharedCount_;
    }
  }

  const SheetEntry& ChooseSheet() const {
    // A requested name that matches no worksheet is a failure; it does not fall back to the active
    // or first sheet.
    if (!options_.SheetName.empty()) {
      for (const SheetEntry& e : sheets_)
        if (e.worksheet && IEquals(e.name, options_.SheetName)) return e;
      FailWorkbook(path_, fmt::format("it has no worksheet named \"{}\"", options_.SheetName));
    }
    if (activeTab_ && *activeTab_ < sheets_.size() && sheets_[*activeTab_].worksheet) return sheets_[*activeTab_];
    for (const SheetEntry& e : sheets_)
      if (e.worksheet) return e;
    FailWorkbook(path_, "the workbook has no worksheet");
  }

  // BIFF5 text is in the workbook's code page.
  std::string Decode(const std::string& bytes) const {
    if (codePage_ == 1200 || codePage_ == 367) return AnsiToUtf8(bytes, "1252");
    // Builds the converter's name from the number, so 1251 becomes "CP1251"; the two numbers
    // tested here have a name of their own.
    const std::string name = codePage_ == 32768 || codePage_ == 10000 ? "MACINTOSH" : fmt::format("CP{}", codePage_);
    try {
      return AnsiToUtf8(bytes, codePage_ == 1252 ? "1252" : name);
    } catch (const ECodePageError& e) {
      FailWorkbook(path_, fmt::format("it holds text that cannot be read in code page {}: {}", codePage_, e.what()));
    }
  }

  std::string String16(FieldReader& f) const { return biff8_ ? f.Unicode(false) : Decode(f.Bytes(f.U16())); }

  // An XF's format, looked up once per XF and parsed once per format id.
  const TNumberFormat& FormatOfXf(uint16_t xf) {
    // The reference handed out stays valid while more formats are added, since a std::map does not
    // move its elements. An XF number beyond the list falls back to format id 0.
    auto it = xfCache_.find(xf);
    if (it != xfCache_.end()) return it->second;
    const int id = xf < xfFormats_.size() ? xfFormats_[xf] : 0;
    sheet_.Charge(kTreeNodeBytes + sizeof(std::pair<const uint16_t, TNumberFormat>));
    return xfCache_.emplace(xf, formatsById_.Of(id)).first->second;
  }

  void AddNumber(TSheetCells& sheet, uint16_t row, uint16_t col, uint16_t xf, double v) {
    // Records count rows and columns from 0 and the sheet from 1, so row 0, column 2 becomes row
    // 1, column 3.
    sheet.AddCell(long(row) + 1, long(col) + 1, FormatOfXf(xf).Show(v, date1904_));
  }
  void AddText(TSheetCells& sheet, uint16_t row, uint16_t col, uint16_t xf, std::string_view text) {
    sheet.AddCell(long(row) + 1, long(col) + 1, FormatOfXf(xf), text);
  }
  void AddShared(TSheetCells& sheet, uint16_t row, uint16_t col, uint16_t xf, TSheetTexts::Id id) {
    const TNumberFormat& format = FormatOfXf(xf);
    // A format that leaves text alone lets the cell point at the shared string by number; only
    // other formats need a text of the cell's own.
    if (format.ShowsTextUnchanged()) sheet.AddCell(long(row) + 1, long(col) + 1, id);
    else sheet.AddCell(long(row) + 1, long(col) + 1, format, sheet.Texts()[id]);
  }

  TSheetCells ReadSheet(const SheetEntry& entry) {
    if (entry.offset >= stream_.size()) throw Damaged{fmt::format("worksheet \"{}\" lies outside the stream", entry.name)};
    RecordStream records(stream_, entry.offset, sheet_);
    Record r;
    if (!records.Next(r) || r.type != kBof) throw Damaged{fmt::format("worksheet \"{}\" has no BOF record", entry.name)};
    TSheetCells& sheet = sheet_;
    struct Pending {
      uint16_t row, col, xf;
    };
    std::optional<Pending> pendingString;  // a formula whose text result follows in STRING
    while (records.Next(r) && r.type != kEof) {
      FieldReader f(r);
      switch (r.type) {
        case kNumber: case kRk: case kLabelSst: case kLabel: case kRString: case kBoolErr: case kFormula: {
          // All of these record types open with the same three fields, so ReadCell starts at the
          // value itself.
          const uint16_t row = f.U16(), col = f.U16(), xf = f.U16();
          ReadCell(r.type, f, sheet, row, col, xf, pendingString);
          break;
        }
        case kMulRk: {
          const uint16_t row = f.U16();
          uint16_t col = f.U16();
          // Row and first column take four bytes and the last column two at the end; between them
          // lie six bytes per cell. A record of 24 bytes thus holds (24 - 6) / 6 = 3 cells.
          const size_t count = (r.parts.front().size() - 6) / 6;
          for (size_t i = 0; i < count; ++i, ++col) {
            const uint16_t xf = f.U16();
            AddNumber(sheet, row, col, xf, RkValue(f.U32()));
          }
          break;
        }
        case kString:
          // A STRING record counts only after a formula that announced one, and the reset keeps a
          // second STRING from writing the same cell again.
          if (pendingString) AddText(sheet, pendingString->row, pendingString->col, pendingString->xf, String16(f));
          pendingString.reset();
          break;
        default: break;
      }
    }
    sheet.Finish();
    return std::move(sheet);
  }

  // A template because `Pending` is local to ReadSheet and cannot be named here; it is deduced
  // from the argument.
  template <class Pending>
  void ReadCell(uint16_t type, FieldReader& f, TSheetCells& sheet, uint16_t row, uint16_t col, uint16_t xf,
                std::optional<Pending>& pendingString) {
    switch (type) {
      case kNumber: AddNumber(sheet, row, col, xf, f.F64()); break;
      case kRk: AddNumber(sheet, row, col, xf, RkValue(f.U32())); break;
      case kLabel: case kRString: AddText(sheet, row, col, xf, String16(f)); break;
      case kLabelSst: {
        const uint32_t index = f.U32();
        // Shared strings occupy the sheet's first text numbers, so the index serves directly as a
        // text id once it is known to be below their count.
        if (index >= sharedCount_) throw Damaged{fmt::format("cell R{}C{} refers to a missing shared string", row + 1, col + 1)};
        AddShared(sheet, row, col, xf, static_cast<TSheetTexts::Id>(index));
        break;
      }
      case kBoolErr: {
        const uint8_t value = f.U8();
        const bool isError = f.U8() != 0;
        sheet.AddCell(long(row) + 1, long(col) + 1, isError ? ErrorText(value) : std::string(value ? "TRUE" : "FALSE"));
        break;
      }
      case kFormula: {
        // the saved result: a double, or a marker 0xFFFF in the top bytes with the kind in the first
        const uint64_t bits = f.U64();
        // A double with 0xFFFF on top would be a NaN, so the marker takes no ordinary number away.
        if ((bits >> 48) != 0xFFFF) {
          double v;
          std::memcpy(&v, &bits, sizeof v);
          AddNumber(sheet, row, col, xf, v);
          break;
        }
        // The first byte of the file is the lowest of `bits`: 01 00 01 00 00 00 FF FF gives kind 1
        // and value 1, shown as TRUE.
        const uint8_t kind = static_cast<uint8_t>(bits & 0xFF), value = static_cast<uint8_t>((bits >> 16) & 0xFF);
        // Nothing is added yet for a text result; the cell's place and format wait for the STRING
        // record. An empty text is a kind of its own and needs no such record.
        if (kind == 0) pendingString = Pending{row, col, xf};
        else if (kind == 1) sheet.AddCell(long(row) + 1, long(col) + 1, value ? "TRUE" : "FALSE");
        else if (kind == 2) sheet.AddCell(long(row) + 1, long(col) + 1, ErrorText(value));
        else if (kind == 3) AddText(sheet, row, col, xf, "");
        break;
      }
      default: break;
    }
  }

  const std::string& path_;
  const TWorkbookCsvOptions& options_;
  std::string stream_;
  bool biff8_ = true, date1904_ = false;
  uint16_t codePage_ = 1252;
  std::optional<uint16_t> activeTab_;
  std::vector<SheetEntry> sheets_;
  std::map<int, std::string> formats_;
  std::vector<int> xfFormats_;
  TSheetCells sheet_;
  // Must stay below `sheet_` and `formats_`, which it is constructed from: members are initialised
  // in the order of their declaration.
  TSheetFormats formatsById_{sheet_, formats_, options_.ShortDateFormat};
  std::map<uint16_t, TNumberFormat> xfCache_;
  uint32_t sharedCount_ = 0;  // the shared strings are the sheet's first texts
};

}  // namespace

TSheetCells ReadXlsSheet(const std::string& path, const TWorkbookCsvOptions& options) {
  const std::string& shown = options.Shown(path);
  try {
    // Declared before the compound file that reads through it, so the descriptor is closed only
    // after that object is gone.
    TFd fd;
    try {
      fd = OpenOwnFileToRead(path, true);
    } catch (const EDataFileError& e) {
      FailWorkbook(shown, fmt::format("the file cannot be opened ({})", e.Code() != 0 ? std::strerror(e.Code()) : e.what()));
    }
    const TCompoundFile file(fd.get());
    // an encrypted .xlsx is a compound file holding the encrypted package
    if (file.Has("EncryptedPackage")) FailWorkbook(shown, "the workbook is password-protected");
    const char* name = file.Has("Workbook") ? "Workbook" : "Book";
    // The size is asked for first, so that a stream over the limit is refused and an accepted one
    // charged before its bytes are fetched.
    const std::optional<std::uint64_t> size = file.StreamSize(name);
    if (!size) FailWorkbook(shown, "the file holds no workbook");
    try {
      CheckFileLimit(*size, options.Limits.MaxZipPartBytes, "maxzippartbytes",
                     fmt::format("The {} stream of {}", name, shown), "bytes");
    } catch (const EFileLimit& e) {
      FailWorkbook(shown, e.what());
    }
    TSheetCells sheet(shown, options.Limits);
    sheet.Charge(*size);  // the stream, held while the sheet is read
    return BiffReader(shown, options, std::move(*file.Stream(name)), std::move(sheet)).Read();
  } catch (const ECompoundFileError& e) {
    FailWorkbook(shown, fmt::format("the file is damaged or not a workbook ({})", e.what()));
  } catch (const Damaged& e) {
    FailWorkbook(shown, fmt::format("the workbook is damaged ({})", e.why));
  }
}

}  // namespace qrv
