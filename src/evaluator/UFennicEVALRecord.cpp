// Record, image and SQL functions: the values of a field over the record, the variables an
// expression depends on, per-second keys, image references and files, re-saving records chosen
// by SQL and refreshing a field's selection.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseLibrary.h"
#include "evaluator/UParseText.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

bool IsYes(const std::string& s) { return s == "true" || s == "t"; }

// A value in single quotes, a quote in it doubled.
void AppendQuoted(std::string& out, std::string_view v) {
  out += '\'';
  for (char c : v) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
}

// An item of a list of values as it is written: the value, or the value in single quotes with a
// quote in it doubled.
struct TListItem {
  std::string_view value;
  bool quoted;

  size_t Size() const {
    return quoted ? value.size() + 2 + static_cast<size_t>(std::count(value.begin(), value.end(), '\''))
                  : value.size();
  }
  void AppendTo(std::string& out) const {
    if (quoted)
      AppendQuoted(out, value);
    else
      out += value;
  }
  // Calls each(char) for the item's characters until it returns false; false then.
  template <typename F>
  bool ForEachChar(F&& each) const {
    if (!quoted) {
      for (char c : value)
        if (!each(c)) return false;
      return true;
    }
    if (!each('\'')) return false;
    for (char c : value) {
      if (!each(c)) return false;
      if (c == '\'' && !each(c)) return false;
    }
    return each('\'');
  }
  // The item equals text.
  bool Equals(std::string_view text) const {
    if (text.size() != Size()) return false;
    size_t i = 0;
    return ForEachChar([&](char c) { return text[i++] == c; });
  }
  // The item stands between commas in list (its start and end count as commas); `read` counts
  // the characters compared.
  bool StandsIn(std::string_view list, std::uint64_t& read) const {
    const size_t size = Size();
    for (size_t start = 0; start + size <= list.size();) {
      size_t i = start;
      const bool same = ForEachChar([&](char c) {
        ++read;
        return list[i++] == c;
      });
      if (same && (start + size == list.size() || list[start + size] == ',')) return true;
      const size_t comma = list.find(',', start);
      read += (comma == std::string_view::npos ? list.size() : comma) - start;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return false;
  }
  std::uint64_t Hash() const {
    std::uint64_t h = kFnvOffset;
    ForEachChar([&](char c) {
      h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
      return true;
    });
    return h;
  }
  static std::uint64_t HashOf(std::string_view text) { return TListItem{text, false}.Hash(); }
  static constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
  static constexpr std::uint64_t kFnvPrime = 1099511628211ull;
};

// The comma-separated pieces of a list, kept as places in the list's text (the list only grows
// at its end, so a place stays valid): an item without a comma is one of them or not in constant
// time.
class TListPieces {
 public:
  explicit TListPieces(const std::string& list) : list_(list), set_(16, Hash{&list_}, Same{&list_}) {}
  bool Holds(const TListItem& item) const { return set_.find(item) != set_.end(); }
  // The text list[from, to) was appended: its pieces are added.
  void Add(size_t from, size_t to) {
    for (size_t start = from;;) {
      const size_t comma = list_.find(',', start);
      const size_t end = comma == std::string::npos || comma > to ? to : comma;
      set_.insert(TPlace{start, end - start});
      if (end == to) break;
      start = end + 1;
    }
  }

 private:
  struct TPlace {
    size_t at, size;
  };
  struct Hash {
    using is_transparent = void;
    const std::string* list;
    size_t operator()(const TPlace& p) const {
      return TListItem::HashOf(std::string_view(*list).substr(p.at, p.size));
    }
    size_t operator()(const TListItem& i) const { return i.Hash(); }
  };
  struct Same {
    using is_transparent = void;
    const std::string* list;
    std::string_view Text(const TPlace& p) const { return std::string_view(*list).substr(p.at, p.size); }
    bool operator()(const TPlace& a, const TPlace& b) const { return Text(a) == Text(b); }
    bool operator()(const TListItem& i, const TPlace& p) const { return i.Equals(Text(p)); }
    bool operator()(const TPlace& p, const TListItem& i) const { return i.Equals(Text(p)); }
  };
  const std::string& list_;
  std::unordered_set<TPlace, Hash, Same> set_;
};

// The table of a form's image field: both names must be identifiers, as the name is SQL text.
std::string ImageTable(const std::string& form, const std::string& field) {
  std::string table = Trim(form) + Trim(field);
  CheckSqlIdentifier(table, "image table");
  return table;
}

}  // namespace

std::string TFennicEVAL::GetAllValues(const std::string& FName, const std::string& Quoted,
                                      const std::string& UniqueVal) {
  const std::string name = parse::Lower(Trim(FName));
  const bool quoted = IsYes(parse::Lower(Trim(Quoted)));
  const bool unique = IsYes(parse::Lower(Trim(UniqueVal)));
  Used(name);
  if (fStoreData == nullptr) return {};
  // A value is skipped when its item (the value, or its quoted form), between commas, already
  // stands in the comma text of the list. An item without a comma stands there exactly when it
  // equals one of the list's comma-separated pieces, which a set of places in the list keeps; an
  // item holding a comma is compared at every piece's start, a step for each kilobyte read. The
  // item is compared as it would be written: nothing is built before its room is given.
  std::string result;
  TListPieces pieces(result);
  fStoreData->ForEachCell(name, [&](const TRecordCell& c) {
    ChargeStep();  // a cell visited is a step
    if (c.Row < 0 || c.Value.empty()) return true;
    const TListItem item{c.Value, quoted};
    if (unique) {
      if (c.Value.find(',') == std::string_view::npos) {
        if (pieces.Holds(item)) return true;
      } else {
        std::uint64_t read = 0;
        const bool stands = item.StandsIn(result, read);
        ChargeSteps(1 + read / 1024);
        if (stands) return true;
      }
    }
    ReserveBytes((result.empty() ? 0 : 1) + item.Size());
    if (!result.empty()) result += ',';
    const size_t at = result.size();
    item.AppendTo(result);
    if (unique) pieces.Add(at, result.size());
    return true;
  });
  // The list loses the blanks after its last item, never those before its first.
  while (!result.empty() && static_cast<unsigned char>(result.back()) <= ' ') result.pop_back();
  if (!result.empty() && quoted) gf->UsedQuotedStr = true;
  return result;
}

std::string TFennicEVAL::GetDependency(const std::string& PFieldName) {
  Used(PFieldName);
  if (fStoreData == nullptr) return {};
  TRecordField field;
  if (!fStoreData->GetField(PFieldName, field)) {
    TraceLine("   Invalid Fieldname.");
    return {};
  }
  // The list is the expression's own: it starts empty and the caller's list comes back after.
  TUsedNames callers;
  callers.swap(Varsused);
  struct Restore {
    TUsedNames& target;
    TUsedNames& saved;
    ~Restore() { target.swap(saved); }
  } restore{Varsused, callers};
  Evaluate(field.Expression);
  // The names met, read as the items of their comma text: each once, and none after the first
  // empty one.
  std::string result;
  std::unordered_set<std::string> taken;
  const auto take = [&](std::string_view piece) {
    std::string item = Trim(piece);
    if (item.empty()) return false;
    if (taken.count(item) > 0) return true;
    if (TGeneralFunctions::IsSysVar(item) || parse::SameText(item, PFieldName)) return true;
    ReserveBytes((result.empty() ? 0 : 1) + item.size());
    if (!result.empty()) result += ',';
    result += item;
    taken.insert(std::move(item));
    return true;
  };
  for (const std::string& name : Varsused) {
    for (size_t from = 0;;) {
      const size_t comma = name.find(',', from);
      const std::string_view piece =
          std::string_view(name).substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      if (!take(piece)) return result;
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  return result;
}

std::string TFennicEVAL::RandomNo() {
  const DateTimeParts t = DecodeDateTime(gf->Now());
  const std::string stamp = fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", t.Year, t.Month, t.Day, t.Hour,
                                        t.Minute, t.Second);
  if (stamp == lastRandomNo) {
    ++nownum;
  } else {
    nownum = 1;
    lastRandomNo = stamp;
  }
  return LeftPad(std::to_string(gf->SiteNo), gf->LenMaxSiteNo, '0') + stamp +
         LeftPad(std::to_string(nownum), 4, '0') + LeftPad(std::to_string(gf->SesCount), 4, '0');
}

void TFennicEVAL::SaveImage(const std::string& Transid, const std::string& FieldName, double RecordId,
                            const std::string& FileName) {
  TraceLine("   Executing SaveImage Procedure");
  try {
    if (dbm == nullptr) throw EEvalError("No database manager for the evaluator's datasets");
    const std::string table = ImageTable(Transid, FieldName);
    const std::string where = "recordid=" + numtext(RecordId);
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    ds->SetSqlText("select ftype, img from " + table + " where " + where + " order by blobno");
    OpenWithinRoom(*ds);
    if (!ds->isempty()) {
      const std::filesystem::path target(FileName);
      const std::filesystem::path folder = target.parent_path();
      const std::string path = (folder / target.filename()).string() + "." + ds->fieldbyname("ftype").AsString();
      // The name comes from an expression: an own file, a link, a FIFO or a device there is
      // refused before its folder is made or anything is written.
      CheckFileForData(path);
      CheckDataFileTarget(path);
      bool made = true;
      if (!folder.empty()) {
        try {
          MakeDataFolder(folder.string(), TDataPlaces::AnyPlace());
        } catch (const EDataFileError& e) {
          if (e.Code() == 0) throw;  // a refusal says why
          made = false;
        }
      }
      if (!made) {
        TraceLine("     Error in SaveImage. Filepath '" + folder.string() + "' does not exist.");
      } else {
        std::string bytes;
        for (; !ds->eof(); ds->next()) {
          const std::string& piece = ds->fieldbyname("img").RawText();
          ChargeBytes(piece.size());  // the picture is held whole before it is written
          bytes += piece;
        }
        ds->close();
        const TFd out = OpenDataFileToWrite(path, TWriteMode::kTruncate, 0644);
        WriteAllToFd(out.get(), bytes, path);
        TraceLine("     Image has been saved to " + path);
      }
    }
    ds->close();
  } catch (const std::exception& e) {
    LogRoutine("SaveImage", e.what());
    TraceLine(std::string("     Error in SaveImage. ") + e.what());
  }
}

std::string TFennicEVAL::GetSourceImage(const std::string& Transid, const std::string& ImgFldName,
                                        double Recid) {
  Used(ImgFldName);
  const std::string id = Trim(numtext(Recid));
  if (!Trim(GetVarValue("QrvImagePath")).empty()) return Transid + "\\" + ImgFldName + "," + id;
  return Transid + ImgFldName + "," + id;
}

void TFennicEVAL::SqlReSave(const std::string& SQLText) {
  if (dbm == nullptr || !OnLoadAndSave) return;
  TraceLine("   Executing SQlReSave Procedure");
  std::unique_ptr<TXDS> ds = dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText(SQLText);
  TEvalLibrary::ReplaceParams(*this, *ds);
  OpenWithinRoom(*ds);
  if (!ds->isempty() && ds->findfield("transid") != nullptr && ds->findfield("recordid") != nullptr) {
    for (ds->first(); !ds->eof(); ds->next()) {
      const std::string transid = ds->fieldbyname("transid").AsString();
      const std::string recordid = ds->fieldbyname("recordid").AsString();
      const std::string answer = OnLoadAndSave(transid, recordid, "f");
      if (answer.empty()) continue;
      TraceLine("    Error is resaving. Transid=" + transid + " recordid=" + recordid);
      TraceLine("    " + answer);
    }
  }
  ds->close();
}

void TFennicEVAL::FetchData(const std::string& FldName) {
  if (fStoreData != nullptr) fStoreData->RefreshSelection(FldName);
}

}  // namespace qrv
