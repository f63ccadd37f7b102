// The store's image rows, tree links, the record-id hand-over to pending auto-generated values
// and the parent record id of a table.

#include <algorithm>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uRecordRules.h"
#include "definitions/uStructUtil.h"
#include "definitions/uZnStructureSource.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "provider/uZnProviderText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

using namespace structutil;

// ---- Images ---------------------------------------------------------------------------------------

TZnProvider* TStoreData::ImageProvider() const {
  // The store's own provider comes first, then the one behind the form definition. Having neither
  // is an error, so callers can use the result without a null test.
  if (Provider) return Provider;
  auto* source = structdef ? dynamic_cast<TZnStructureSource*>(structdef->znprovider) : nullptr;
  if (!source || !source->Provider()) throw std::logic_error("The record store has no provider to store images");
  return source->Provider();
}

// Forms whose images live as files elsewhere are left alone.
bool TStoreData::ImagesKeptElsewhere() const {
  return !QrvImagePath.empty() || (structdef && structdef->HasImgPath);
}

int TStoreData::CountAtSigns(const std::string& value) {
  int n = 0;
  // The last character is not counted, so "photo@" gives 0 and is treated as a plain value.
  // Writing the bound as i + 1 keeps an empty string from wrapping the unsigned size.
  for (size_t i = 0; i + 1 < value.size(); ++i) n += value[i] == '@' ? 1 : 0;
  return n;
}

// A value holding "@" lists segments "<name>,<number>(<text>)" separated by "@": the names,
// each taken before its segment's first comma, are the files.
std::string TStoreData::ImageFileList(const std::string& value) const {
  // Without a counted "@" the trimmed value is the list as it stands. Otherwise
  // "a.jpg,120(front)@b.jpg,80(back)" becomes "a.jpg,b.jpg".
  if (CountAtSigns(value) == 0) return Trim(value);
  std::string names;
  // The last segment ends at the value's size, which sets from one past it and stops the loop.
  for (size_t from = 0; from <= value.size();) {
    size_t at = value.find('@', from);
    if (at == std::string::npos) at = value.size();
    const std::string segment = value.substr(from, at - from);
    from = at + 1;
    // Blank segments, as left by a doubled or trailing "@", are passed over.
    if (Trim(segment).empty()) continue;
    const size_t comma = segment.find(',');
    if (comma == std::string::npos) throw EConvertError("'" + segment + "' names no image size");
    const size_t paren = segment.find('(', comma);
    // The number is parsed only to have malformed text rejected; its result is not kept. In
    // "a.jpg,120(front)" the part tested is "120".
    StrToFloat(Trim(segment.substr(comma + 1, paren == std::string::npos ? std::string::npos : paren - comma - 1)),
               Formats());
    names += (names.empty() ? "" : ",") + Trim(segment.substr(0, comma));
  }
  return names;
}

// Stores the files named in one cell under the last saved record, in a table per field: schema
// "c1", form "inv" and field "photo" give "c1invphoto". LastSavedRecordId must therefore be set
// before this is called.
void TStoreData::SaveCellImages(int i) {
  const TFieldRec& cell = *FieldList.at(i);
  if (ImgPath.empty() || Trim(cell.Value).empty() || ImagesKeptElsewhere()) return;
  const std::string table = fCompanyName + fTransType + cell.FieldName;
  for (const std::string& item : ItemsToFirstEmpty(ImageFileList(cell.Value))) {
    // The name has to pass this check before it is joined to ImgPath for reading the file.
    provider_text::CheckBareName(item, "image file");
    if (!FileExists(ImgPath + item))
      throw EDatabaseError("Error in saving images. File " + ImgPath + item + " not found. " +
                           "Please attach the file once again and save.");
    ImageProvider()->SaveImage(ImgPath, item, table, LastSavedRecordId);
  }
}

void TStoreData::DeleteImageRow(const std::string& table, const std::string& filename) {
  RequireDatabase();
  auto q = dbm_->GetXDS();
  q->DeleteRecord(table, "recordid = :rid and filename = :fname",
                  {{FloatToStr(LastSavedRecordId, Formats()), "n"}, {filename, "c"}});
}

// Deletes the image rows whose names were in a field's old values but are no longer in its current
// ones. Names are gathered over all rows of the field's frame first, so an image moved from row 1
// to row 2 is kept.
void TStoreData::DeleteImages() {
  if (ImagesKeptElsewhere() || !structdef) return;
  for (const std::string& entry : structdef->ImgFldList) {
    const size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    // Entries have the form "field" or "field=kind"; those of kind "i" are skipped.
    if (eq != std::string::npos && entry.substr(eq + 1) == "i") continue;
    pFld f = structdef->GetField(name);
    if (!f) continue;
    std::vector<std::string> before, now;
    const int rows = GetRowCount(f->FrameNo);
    for (int row = 1; row <= rows; ++row) {
      const PFieldRec c = GetFieldRec(name, row);
      if (!c) continue;
      for (const std::string& item : ItemsToFirstEmpty(ImageFileList(c->OldValue))) before.push_back(item);
      for (const std::string& item : ItemsToFirstEmpty(ImageFileList(c->Value))) now.push_back(item);
    }
    for (const std::string& item : now) {
      // Each current name cancels out one old name, ignoring case. Old "a, b, b" against current
      // "b" leaves "a" and "b" to delete.
      auto it = std::find_if(before.begin(), before.end(), [&](const std::string& b) { return IEquals(b, item); });
      if (it != before.end()) before.erase(it);
    }
    for (const std::string& item : before) DeleteImageRow(fCompanyName + fTransType + f->FieldName, item);
  }
  DeleteRemovedRowImages();
}

void TStoreData::DeleteRemovedRowImages() {
  if (ImagesKeptElsewhere()) return;
  for (const auto& c : FieldList) {
    // Only removed rows that had a row number before count; an OldRow of 0 is passed over.
    if (c->RowNo != -1 || c->OldRow == 0) continue;
    // In frame 2 only the field "dc2_image" qualifies, so other fields of a removed row are
    // ignored here.
    const std::string field = "dc" + std::to_string(c->FrameNo) + "_image";
    if (LowerCase(c->FieldName) != field) continue;
    for (const std::string& item : ItemsToFirstEmpty(ImageFileList(c->OldValue)))
      DeleteImageRow(fCompanyName + fTransType + field, item);
  }
}

// ---- Tree links ------------------------------------------------------------------------------------

void TStoreData::UpdateTreeLinks(const std::string& mode) {
  if (!structdef) return;
  // The table list and the parent-field list are read in step, counting from 1. The first pair
  // lacking either name ends the walk, whereas a parent field without a cell in row 1 skips just
  // its own pair.
  for (int i = 1;; ++i) {
    const std::string table = Trim(NthItem(structdef->treetables, i));
    const std::string parent = Trim(NthItem(structdef->treeparents, i));
    if (table.empty() || parent.empty()) break;
    const PFieldRec cell = GetFieldRec(parent, 1);
    if (!cell) continue;
    // The chosen parent's record is the key: the new record takes its parents.
    if (mode == "add")
      AddTreeLinks(table, LastSavedRecordId, cell->IdValue);
    else
      DeleteTreeLinks(table, PrimaryTableId);
  }
}

// Gives child the same parents that key has. If key 7 has rows with parents 1 and 3, child 9 gets
// (1,9) and (3,9); 7 itself becomes a parent only if the table also holds the row (7,7).
void TStoreData::AddTreeLinks(const std::string& table, double child, double key) {
  RequireDatabase();
  CheckSqlIdentifier(table, "tree table");
  if (!tparents) {
    tparents = dbm_->GetXDS();
    // Buffered because the loop below inserts into the same table it is reading from.
    tparents->Setbuffered(true);
  }
  if (!tlink) tlink = dbm_->GetXDS();
  tparents->close();
  tparents->SetSqlText("select * from " + table + " where child=:id");
  tparents->AssignParam(0, FloatToStr(key, Formats()), "n");
  tparents->open();
  const std::string childText = FloatToStr(child, Formats());
  for (tparents->first(); !tparents->eof(); tparents->next()) {
    tlink->ClearEdit();
    tlink->Append(table);
    tlink->Submit("parent", tparents->fieldbyname("parent").AsString(), "n");
    tlink->Submit("child", childText, "n");
    tlink->Post();
  }
  tparents->close();
  tlink->close();
}

void TStoreData::DeleteTreeLinks(const std::string& table, double id) {
  RequireDatabase();
  if (!tlink) tlink = dbm_->GetXDS();
  // Removes the rows where the record is the child; rows naming it as a parent stay.
  tlink->DeleteRecord(table, "child=:id", {{FloatToStr(id, Formats()), "n"}});
}

// ---- Record ids for pending values and of a table --------------------------------------------------

void TStoreData::SetAutoGenRecordIds(int r) {
  if (!gf_) return;
  for (auto& e : gf_->AutoGenData) {
    // Only entries of this form and row that are still waiting for an id are considered. The flag
    // set below keeps a later call from overwriting an id already handed over.
    if (e->Transid != fTransType || e->Rowno != r || e->RecordidUpdated) continue;
    if (LowerCase(e->Schema) == LowerCase(fCompanyName) && LowerCase(e->TableName) == LowerCase(TableName)) {
      e->RecordId = NewRecId;
      e->RecordidUpdated = true;
    }
  }
}

double TStoreData::GetTableParentDocId(const std::string& table) const {
  if (!structdef) return 0;
  // The search over the frames asks for each parent id in row 1 only; without a form definition
  // the answer is 0.
  return FirstTableRowId(structdef->frames, table, [this](int frame) { return GetParentDocId(frame, 1); });
}

}  // namespace qrv
