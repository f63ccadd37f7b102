// The validator's auto-number entry: previews, prefix switches, values kept for a generation
// map, the kept-value records of deferred numbering and the local-dataset mode's day counters.

#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

using structutil::Trim;

void TValidate::GetAutoGenValue(int RowNo) {
  if (gf().QrvLocalDB) {
    LDSGetAutoGenNo(RowNo, false, false, false);
    return;
  }
  if (!fStoreData) return;
  const std::string name = fld->FieldName;
  if (FieldValue.empty()) {
    FieldValue = fStoreData->GetLastNo(name, true);
  } else if (FieldValue[0] == ':') {
    fStoreData->SetPrefix("", name, FieldValue.substr(1));
    FieldValue = fStoreData->GetLastNo(name, true);
  } else if (FromMap) {
    fStoreData->NoAutoGen(name);
    if (gf().PostAutoGen) QueueModAutoGen(RowNo);
  }
}

void TValidate::QueueModAutoGen(int RowNo) {
  if (!fStoreData) return;
  auto rec = std::make_unique<TAutoGenRec>();
  rec->Transid = fStoreData->TransType();
  rec->FieldName = fld->FieldName;
  rec->Schema = fStoreData->CompanyName();
  rec->TableName = fld->Tablename;
  rec->RType = "mod";
  rec->Value = FieldValue;
  rec->RecordId = fStoreData->GetParentDocId(fld->FrameNo, RowNo);
  rec->Rowno = RowNo;
  rec->Active = true;
  rec->RecordidUpdated = true;
  gf().AutoGenData.push_back(std::move(rec));
}

namespace {

int IndexOfName(const std::vector<std::string>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].rfind(name + "=", 0) == 0) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Number: prefix + today as yyyymmdd + the day's counter (padded to the width field's value);
// yesterday's line of the prefix is dropped. With UpdateLastNo the counter is kept in the
// session's list and the list written to its file.
void TValidate::LDSGetAutoGenNo(int RowNo, bool UpdateLastNo, bool DoForceRefresh, bool bDoDec) {
  if (!fStoreData || !fld) return;
  FieldValue = fStoreData->GetFieldValue(fld->FieldName, RowNo);
  if (!FieldValue.empty() && !UpdateLastNo && !DoForceRefresh) return;
  std::string prefix;
  if (!sdef->LDSPrefixFld.empty() && sdef->GetField(sdef->LDSPrefixFld))
    prefix = fStoreData->GetFieldValue(sdef->LDSPrefixFld, RowNo);
  if (prefix.empty()) prefix = std::to_string(gf().SiteNo) + UpperCase(fStoreData->TransType());
  const TDateTime today = Today ? Today() : gf().Now();
  std::vector<std::string>& list = gf().LDSAutoGenList;
  const int yesterday = IndexOfName(list, prefix + FormatDateTime("yyyymmdd", today - 1, gf().ShortDateFormat));
  if (yesterday >= 0) list.erase(list.begin() + yesterday);
  const std::string key = prefix + FormatDateTime("yyyymmdd", today, gf().ShortDateFormat);
  int n = 0, position = 0;
  const int line = IndexOfName(list, key);
  if (line >= 0) {
    n = StrToInt(Trim(list[line].substr(key.size() + 1)));
    position = line;
    if (UpdateLastNo) list.erase(list.begin() + line);
  }
  int width = 0;
  if (!sdef->LDSAutoGenDigitFld.empty() && sdef->GetField(sdef->LDSAutoGenDigitFld)) {
    const std::string w = Trim(fStoreData->GetFieldValue(sdef->LDSAutoGenDigitFld, RowNo));
    if (!w.empty()) width = StrToInt(w);
  }
  const int counter = bDoDec ? (n > 0 ? n - 1 : n) : n + 1;
  const std::string count = std::to_string(counter);
  std::string value =
      key + (width > static_cast<int>(count.size()) ? std::string(width - count.size(), '0') : std::string()) + count;
  if (fld->Width > 0 && static_cast<int>(value.size()) > fld->Width) value = value.substr(value.size() - fld->Width);
  FieldValue = value;
  Parser->RegisterVar(fld->FieldName, TypeLetter(fld->DataType), FieldValue);
  fStoreData->SubmitValue(fld, fld->FieldName, RowNo, FieldValue, "", 0, 0, 0);
  if (!UpdateLastNo) return;
  list.insert(list.begin() + std::min(position, static_cast<int>(list.size())), key + "=" + count);
  if (gf().LDSAutoGen.empty()) return;
  // The counters' file is the program's own: a link, FIFO or device planted at its name is
  // refused, never followed or waited on.
  std::string text;
  for (const std::string& l : list) (text += l) += '\n';
  WriteOwnFile(gf().LDSAutoGen, text, TWriteMode::kTruncate);
}

}  // namespace qrv
