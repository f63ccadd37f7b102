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

struct TTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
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
  // A value is skipped when its item, between commas, already stands in the comma text of the
  // list. An item without a comma stands there exactly when it equals one of the list's
  // comma-separated pieces, which a set keeps; an item holding a comma is searched for in the
  // text, a step for each kilobyte read.
  std::string result;
  std::unordered_set<std::string, TTextHash, std::equal_to<>> pieces;
  std::string item;
  fStoreData->ForEachCell(name, [&](const TRecordCell& c) {
    ChargeStep();  // a cell visited is a step
    if (c.Row < 0 || c.Value.empty()) return true;
    item.clear();
    if (quoted)
      AppendQuoted(item, c.Value);
    else
      item.assign(c.Value);
    if (unique) {
      if (item.find(',') == std::string::npos) {
        if (pieces.find(item) != pieces.end()) return true;
      } else {
        ChargeSteps(1 + result.size() / 1024);
        const std::string_view list(result);
        const size_t at = list.find(item);
        // The item must stand between commas (the list's start and end count as commas).
        for (size_t from = at; from != std::string_view::npos; from = list.find(item, from + 1)) {
          const bool opens = from == 0 || list[from - 1] == ',';
          const bool closes = from + item.size() == list.size() || list[from + item.size()] == ',';
          if (opens && closes) return true;
        }
      }
    }
    ReserveBytes((result.empty() ? 0 : 1) + item.size());
    if (!result.empty()) result += ',';
    result += item;
    if (unique) {
      for (size_t from = 0;;) {
        const size_t comma = item.find(',', from);
        pieces.emplace(item.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    }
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
    ds->open();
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
  ds->open();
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
