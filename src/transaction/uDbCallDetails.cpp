// Detail structures saved with a transaction, the change history, the attachment files of a
// save and the checks of a grid frame.
#include <algorithm>

#include "database/uDriver.h"
#include "definitions/uStructDef.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

// A copy of a cell; what ties it to a field definition or a client stays at its initial value.
std::unique_ptr<TFieldRec> CopyFieldRec(const TFieldRec& s) {
  auto d = std::make_unique<TFieldRec>();
  d->TableName = s.TableName;
  d->FieldName = s.FieldName;
  d->DataType = s.DataType;
  d->RowNo = s.RowNo;
  d->Value = s.Value;
  d->IdValue = s.IdValue;
  d->OldValue = s.OldValue;
  d->OldIdValue = s.OldIdValue;
  d->FrameNo = s.FrameNo;
  d->RecordId = s.RecordId;
  d->PrimaryTable = s.PrimaryTable;
  d->Orders = s.Orders;
  d->OldRow = s.OldRow;
  d->SourceKey = s.SourceKey;
  d->ParentRowNo = s.ParentRowNo;
  d->OldParentRow = s.OldParentRow;
  d->ZeroValue = s.ZeroValue;
  return d;
}

}  // namespace

void TDbCall::DetailAddRow() {
  auto row = std::make_unique<TDetailRow>();
  row->RowNo = static_cast<int>(DetailData.size()) + 1;
  DetailData.push_back(std::move(row));
}

void TDbCall::StoreDataToFList(int RowNo) {
  TDetailRow& row = *DetailData.at(static_cast<size_t>(RowNo));
  row.Cells.clear();
  for (const auto& c : StoreData->FieldList) row.Cells.push_back(CopyFieldRec(*c));
}

void TDbCall::FListToStoreData(int Rowno) {
  const TDetailRow& row = *DetailData.at(static_cast<size_t>(Rowno));
  TStoreData& store = *StoreData;
  store.FieldList.clear();
  for (const auto& c : row.Cells) store.FieldList.push_back(CopyFieldRec(*c));
  // The field definitions' row indexes follow the new cells.
  store.AfterSort();
}

void TDbCall::SetRecordid(int RowNo, double Recid) { DetailData.at(static_cast<size_t>(RowNo))->RecordId = Recid; }

void TDbCall::SaveDetailStructs(XmlNode mnode) {
  Trace("Executing dbcall SaveDetailStructs");
  TStoreData& store = *StoreData;
  for (size_t i = 0; i < DetailData.size(); ++i) {
    TDetailRow& row = *DetailData[i];
    const int pos = static_cast<int>(i);
    if (!row.Cells.empty() && row.RowNo != -1) {
      XmlNode element = mnode.append_child("row");
      element.append_attribute("num") = std::to_string(row.RowNo).c_str();
      FListToStoreData(pos);
      store.MasterRecord = MasterRecord;
      store.SecondaryRecord = StrToFloat(SecRecList.at(static_cast<size_t>(row.RowNo - 1)), gf().ShortDateFormat);
      store.SetRecid(row.RecordId);
      ValidateAndSave();
      if (!ErrorStr.empty()) return;
      StoreDataToFList(pos);
      store.SetRecid(LastSavedId);
      if (LoadSDValue) LoadSDValue(element, &store);
      element.append_attribute("recordid") = NumberText(store.GetParentDocId(1, 1)).c_str();
    } else if (row.RecordId > 0) {
      FListToStoreData(pos);
      store.SetRecid(row.RecordId);
      DeleteData(row.RecordId);
    }
  }
  Trace("Executed dbcall SaveDetailStructs");
}

void TDbCall::SaveHistory(bool DeletedTrans, bool DetailStruct,
                          std::shared_ptr<std::vector<std::string>> ParentTrackList) {
  TStoreData& store = *StoreData;
  store.DetailStruct = DetailStruct;
  if (DetailStruct) store.SetChildTrackListToParent(std::move(ParentTrackList));
  store.MakeList(DeletedTrans);
}

void TDbCall::SaveHistoryTable(bool DeletedTrans) {
  TStoreData& store = *StoreData;
  store.tracklist->clear();
  if (Struct->track_chng) {
    store.PrepareHistoryDetails(DeletedTrans);
  } else {
    store.MakeList(DeletedTrans);
    store.SaveHistoryToTable(DeletedTrans);
  }
}

void TDbCall::SaveAttachments() {
  if (attachments.empty()) return;
  Trace("Saving attachments");
  const std::string id = NumberText(LastSavedId);
  const std::string table = Struct->SchemaName.empty() ? fTransid : Struct->SchemaName + "." + fTransid;
  for (const std::string& file : ItemsToFirstEmpty(attachments)) {
    // The answer is not looked at (a missing file is passed over); a failure of the database
    // reaches the save, which the provider reports through ErrorStr.
    znprovider->SetAttachments(table, id, file);
    if (!znprovider->ErrorStr.empty()) throw EDatabaseError(znprovider->ErrorStr);
  }
}

std::string TDbCall::ValidateFrame(int fno) {
  const TFrm& frame = *Struct->frames.at(static_cast<size_t>(fno - 1));
  if (!frame.AsGrid) return "";
  TStoreData& store = *StoreData;
  TValidate& v = *Validate;
  const int rows = store.GetRowCount(fno);
  const auto checkRows = [&] {
    for (int r = 1; r <= rows; ++r) {
      v.RegRow(fno, r);
      v.ActualRowNo = r;
      for (const auto& f : Struct->flds) {
        if (f->FrameNo != fno) continue;
        v.EnterField(f->FieldName, r);
        const std::string value = store.GetFieldValue(f->FieldName, r);
        v.ExitField(f->FieldName, r, value, 0);
        // A zero number is not kept as a cell of the row.
        const int i = store.GetFieldIndex(f->FieldName, r);
        if (i < 0) continue;
        const TFieldRec& cell = *store.FieldList[static_cast<size_t>(i)];
        if (cell.DataType == "n" && StrToFloat(cell.Value, gf().ShortDateFormat) == 0) store.TakeOutCell(i);
      }
    }
  };
  // A zero number leaves its row at once, so the rows after are checked without it; the list
  // is closed up once, when the walk ends or stops.
  try {
    checkRows();
  } catch (...) {
    store.EraseTakenOutCells();
    throw;
  }
  store.EraseTakenOutCells();
  return "";
}

}  // namespace qrv
