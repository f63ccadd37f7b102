// Record, image and SQL functions: the values of a field over the record, the variables an
// expression depends on, per-second keys, image references and files, re-saving records chosen
// by SQL and refreshing a field's selection.
#include <fmt/format.h>

#include <filesystem>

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

std::string QuotedItem(const std::string& v) {
  std::string out = "'";
  for (char c : v) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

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
  std::string result;
  fStoreData->ForEachCell(name, [&](const TRecordCell& c) {
    if (c.Row < 0 || c.Value.empty()) return true;
    const std::string value(c.Value);
    const std::string item = quoted ? QuotedItem(value) : value;
    if (unique && ("," + result + ",").find("," + item + ",") != std::string::npos) return true;
    result += "," + item;
    return true;
  });
  result = Trim(result);
  if (!result.empty()) result.erase(0, 1);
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
  std::vector<std::string> callers;
  callers.swap(Varsused);
  struct Restore {
    std::vector<std::string>& target;
    std::vector<std::string>& saved;
    ~Restore() { target.swap(saved); }
  } restore{Varsused, callers};
  Evaluate(field.Expression);
  std::string used;
  for (size_t i = 0; i < Varsused.size(); ++i) {
    if (i > 0) used += ',';
    used += Varsused[i];
  }
  std::string result;
  for (int n = 1;; ++n) {
    const std::string item = Trim(GetCommaItem(used, n));
    if (item.empty()) break;
    if (("," + result + ",").find("," + item + ",") != std::string::npos) continue;
    if (TGeneralFunctions::IsSysVar(item) || parse::SameText(item, PFieldName)) continue;
    result += result.empty() ? item : "," + item;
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
        for (; !ds->eof(); ds->next()) bytes += ds->fieldbyname("img").RawText();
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
