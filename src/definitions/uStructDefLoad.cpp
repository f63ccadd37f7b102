// Loading a saved record into the buffer: one query per table and frame, display values of
// source keys from their source tables, and the fields that are not stored.

#include <cmath>

#include "database/uSqlLiteral.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "platform/uErrors.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using namespace structutil;

namespace {

bool IsPlainIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_')) return false;
  return true;
}

// The members of the group that starts at `first`: same table and frame, not of type "i".
std::vector<pFld> GroupAt(const std::vector<std::unique_ptr<TFld>>& flds, size_t first,
                          size_t& end) {
  std::vector<pFld> group;
  const TFld& head = *flds[first];
  end = first;
  while (end < flds.size() && flds[end]->Tablename == head.Tablename &&
         flds[end]->FrameNo == head.FrameNo) {
    if (flds[end]->DataType != "i") group.push_back(flds[end].get());
    ++end;
  }
  return group;
}

}  // namespace

void TStructDef::RapidLoadTrans(double RecordId) {
  const FormatSettings& fs = Formats();
  Trace(">>Loading transaction " + Transid + " record " + FloatToStr(RecordId, fs));
  ClearList();
  RowCountList.assign(frames.size(), "0");
  ParentControl = 0;
  PrimaryTableId = Recid = RecordId;
  TableName.clear();
  FirstTableName.clear();
  RecordIdList.Clear();
  EntryDocLoaded = Cancelled = CancelledTrans = Deleted = false;
  CancelRemarks.clear();
  if (!DQLoad || !DQLoadQualified)
    throw EDatabaseError("No database to load the record of " + Transid + " from");
  Loading = true;
  // Whatever happens, later fills must not write old values and index-based references must
  // point at the fields in definition order again.
  struct Restore {
    TStructDef* d;
    bool sorted = false;
    ~Restore() {
      try {
        if (sorted) d->SortFlds(CompareFrameOrder);
      } catch (...) {
      }
      d->Loading = false;
    }
  } restore{this};
  SortFlds(CompareFrameTableOrder);
  restore.sorted = true;

  for (size_t i = 0; i < flds.size();) {
    TFld& head = *flds[i];
    if (head.Tablename.empty() || head.DataType == "i") {
      ++i;
      continue;
    }
    size_t end = i;
    const std::vector<pFld> group = GroupAt(flds, i, end);
    TableName = head.Tablename;
    if (FirstTableName.empty()) FirstTableName = TableName;
    LoadIntoDataSet(static_cast<int>(i));
    if (!DQLoad->isempty()) EntryDocLoaded = true;
    DQLoad->first();
    // A child load that finds no record has no record id: the source's id must not select
    // the rows of the other tables.
    if (ChildTrans && TableName == FirstTableName)
      Recid = DQLoad->isempty() ? 0 : DQLoad->fieldbyname(TableName + "Id").AsFloat();
    if (TableName == FirstTableName)
      ChildDoc = !DQLoad->isempty() && DQLoad->fieldbyname("SourceId").AsFloat() > 0 ? "T" : "F";
    if (DQLoad->isempty()) {
      for (pFld f : group) {
        if (static_cast<int>(RowCountList.size()) < f->FrameNo) RowCountList.push_back("0");
        else if (ToIntZ(RowCountList[f->FrameNo - 1], "RowCountList") < 0)
          RowCountList[f->FrameNo - 1] = "0";
      }
    } else {
      const int frameNo = head.FrameNo;
      int n = 1;
      for (DQLoad->first(); !DQLoad->eof(); DQLoad->next(), ++n) {
        const double rowId = DQLoad->fieldbyname(TableName + "id").AsFloat();
        RecordIdList.Add(frameNo, n, rowId, TableName);
        Trace("Loading from " + FloatToStr(rowId, fs) + " into frame " + std::to_string(frameNo) +
              ", row " + std::to_string(n));
        for (pFld f : group) {
          fld = f;
          if (static_cast<int>(RowCountList.size()) < f->FrameNo)
            RowCountList.push_back(std::to_string(n));
          else if (ToIntZ(RowCountList[f->FrameNo - 1], "RowCountList") < n)
            RowCountList[f->FrameNo - 1] = std::to_string(n);
          TXField& col = DQLoad->fieldbyname(f->FieldName);
          std::string value;
          double id = 0;
          if (f->SourceKey) {
            value = GetValueFromTable(n);
            id = col.AsFloat();
          } else if (f->DataType == "n") {
            value = FloatToStr(col.AsFloat(), fs);
          } else {
            value = col.AsString();
          }
          Trace(f->FieldName + " = " + value);
          if (id > 0) Trace("IdValue = " + FloatToStr(id, fs));
          SetFieldValue(f, n, value, value, id, id, rowId);
        }
      }
    }
    i = end;
  }

  for (auto& frame : frames) {
    if (RecordIdList.Find(frame->FrameNo, 1)) continue;
    double id = GetRecId(frame->FrameNo, 1);
    if (id == 0) id = GetTableId(frame->TableName);
    RecordIdList.Add(frame->FrameNo, 1, id, frame->TableName);
  }

  SortFlds(CompareFrameOrder);
  restore.sorted = false;
  Trace("Loading no-save fields");
  LoadNoSaveFields();
  DQLoad->close();
  DQLoadQualified->close();
  LastSavedRecordid = PrimaryTableId = Recid;
}

void TStructDef::LoadIntoDataSet(int FirstField) {
  const FormatSettings& fs = Formats();
  MasterTableName = PrimaryTable;
  size_t end = 0;
  const std::vector<pFld> group = GroupAt(flds, static_cast<size_t>(FirstField), end);
  const std::string& T = TableName;
  CheckSqlIdentifier(companyname + T, "table");
  std::string select;
  if (T == FirstTableName) {
    select = "Select a." + T + "id, a.SourceId ";
    if (IsMapNameDefined) select += ", a.mapname ";
    if (IsCancelDefined) select += ", a.cancel, a.cancelremarks ";
    if (IsCreatedOnDefined) select += ", a.CreatedOn, a.CreatedBy ";
    if (IsModifiedOnDefined) select += ", a.ModifiedOn ";
    if (IsUserNameDefined) select += ", a.UserName ";
    if (IsSiteNoDefined) select += ", a.SiteNo ";
  } else {
    select = "Select a." + T + "id";
  }
  TConnection* c = DQLoad->Connection();
  const bool above2012 = c && c->MsDBverno == "Above 2012";
  for (pFld f : group) {
    CheckSqlIdentifier(f->FieldName, "column");
    if (above2012 && f->DataType == "t")
      select += ", cast(a." + f->FieldName + " as text) as " + f->FieldName;
    else
      select += ", a." + f->FieldName;
  }
  const std::string rowColumn = LowerCase(T + "row");
  if (!group.empty() && group.back()->AsGrid && LowerCase(select).find(rowColumn) == std::string::npos &&
      !IEquals(T, PrimaryTable))
    select += ",a." + T + "row";
  std::string order;
  if (LowerCase(select).find(rowColumn) != std::string::npos) order = " Order by " + rowColumn;

  const bool access = gf() && gf()->dbase == "access";
  auto tableText = [&](const std::string& table) {
    return access ? UpperCase(companyname + "\"" + table + "\"") + " as " : UpperCase(companyname + table);
  };
  const std::string recid = FloatToStr(Recid, fs);
  std::string from, where;
  if (!MasterTableName.empty() && MasterTableName != FirstTableName) {
    CheckSqlIdentifier(companyname + MasterTableName, "table");
    from = " from " + tableText(T) + " a, " + tableText(MasterTableName) + " b";
    where = " where b." + FirstTableName + "id = " + recid + " and a." + MasterTableName +
            "id = b." + MasterTableName + "id";
  } else {
    from = " from " + tableText(T) + " a";
    if (ChildTrans && T == FirstTableName)
      where = " where a.SourceId = " + FloatToStr(PrimaryTableId, fs) +
              " and a.mapname = " + QuoteLiteral(gf() ? gf()->dbase : "", MapName);
    else
      where = " where a." + FirstTableName + "id = " + recid;
  }
  const std::string sql = select + from + where + order;
  DQLoad->close();
  DQLoad->Setbuffered(true);
  DQLoad->SetSqlText(sql);
  try {
    DQLoad->open();
  } catch (const std::exception& e) {
    if (gf() && gf()->DoDebug) {
      try {
        gf()->DoDebug->Log(gf()->Qrv_logstr + "\\uStoreData\\LoadIntoDataSet - " + e.what());
      } catch (...) {
      }
    }
    throw EDatabaseError("Unable to load. SQL : " + sql);
  }
  DQLoad->first();
  if (T == FirstTableName && !DQLoad->isempty()) {
    if (IsCancelDefined) {
      Cancelled = DQLoad->fieldbyname("cancel").AsBoolean();
      CancelRemarks = DQLoad->fieldbyname("cancelremarks").AsString();
      CancelledTrans = Cancelled;
    }
    if (IsMapNameDefined) MapName = DQLoad->fieldbyname("MapName").AsString();
    SourceId = DQLoad->fieldbyname("Sourceid").AsFloat();
    if (IsCreatedOnDefined) {
      TXField& on = DQLoad->fieldbyname("CreatedOn");
      CreatedOn = on.IsNull() ? std::string() : DateTimeToStr(on.AsDateTime(), fs);
      CreatedBy = DQLoad->fieldbyname("CreatedBy").AsString();
    }
    if (IsUserNameDefined) SUserName = DQLoad->fieldbyname("UserName").AsString();
    if (IsSiteNoDefined) SSiteNo = DQLoad->fieldbyname("SiteNo").AsString();
    if (IsModifiedOnDefined) {
      TXField& on = DQLoad->fieldbyname("ModifiedOn");
      SModifiedOn = on.IsNull() ? std::string() : DateTimeToStr(on.AsDateTime(), fs);
    }
  }
  if (ParentControl == 0 && !DQLoad->isempty())
    if (TXField* pc = DQLoad->findfield("qrv_parentcontrol"))
      ParentControl = static_cast<int>(pc->AsInteger());
  if (IEquals(T, PrimaryTable) && DQLoad->isempty() && !ChildTrans)
    throw EDatabaseError("Data stored in " + T + " is improper. Cannot load transaction");
}

std::string TStructDef::GetValueFromTable(int RowNo) {
  DQLoadQualified->close();
  DQLoadQualified->Setbuffered(true);
  const std::string S = UpperCase(fld->SourceField);
  std::string Q = UpperCase(fld->Sourcetable);
  const size_t dot = Q.find('.');
  const std::string K = dot == std::string::npos ? Q : Q.substr(dot + 1);
  const std::string idText = DQLoad->fieldbyname(fld->FieldName).AsString();
  const std::string failure =
      "Unable to load. SQL : Select " + S + " from " + Q + " Where " + K + "id = " + idText;
  // A select field left empty points at no source record: nothing to look up.
  double id = 0;
  if (idText.empty() || !TryStrToFloat(idText, Formats(), id) || id == 0) return {};
  auto fail = [&](const std::string& message) -> std::string {
    if (gf() && gf()->DoDebug) {
      try {
        gf()->DoDebug->Log(gf()->Qrv_logstr + "\\uStoreData\\GetValueFromTable - " + message);
      } catch (...) {
      }
    }
    throw EDatabaseError(failure);
  };
  if (!fld->CField.empty()) {
    if (pFld cf = GetField(fld->CField)) {
      std::string schema = GetFieldValue(cf, RowNo);
      if (schema.empty()) schema = GetFieldValue(cf, 1);
      schema = Trim(schema);
      if (!schema.empty()) {
        if (!IsPlainIdentifier(schema)) return fail("Invalid schema name \"" + schema + "\"");
        Q = schema + "." + Q;
      }
    }
  }
  if (!IsSqlIdentifier(S) || !IsSqlIdentifier(Q) || !IsNumericLiteral(idText))
    return fail("Invalid source of " + fld->FieldName);
  const bool access = gf() && gf()->dbase == "access";
  const std::string sql = "Select " + S + " from " + (access ? "\"" + Q + "\"" : Q) + " Where " +
                          K + "id = " + idText;
  try {
    DQLoadQualified->SetSqlText(sql);
    DQLoadQualified->open();
    DQLoadQualified->first();
    std::string v;
    if (!DQLoadQualified->isempty() && DQLoadQualified->FieldCount() > 0)
      v = DQLoadQualified->Fields()[0].AsString();
    DQLoadQualified->close();
    return v;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

void TStructDef::LoadNoSaveFields() {
  for (auto& p : flds) {
    TFld& f = *p;
    if (!IsBlank(f.Tablename)) continue;
    const int rows = f.FrameNo >= 1 && f.FrameNo <= static_cast<int>(RowCountList.size())
                         ? ToIntZ(RowCountList[f.FrameNo - 1], "RowCountList")
                         : 0;
    const bool isOld = f.FieldName.size() > 3 && LowerCase(f.FieldName.substr(0, 3)) == "old";
    for (int n = 1; n <= rows; ++n) {
      std::string value;
      if (isOld) {
        value = GetFieldValue(std::string_view(f.FieldName).substr(3), n);
        Trace(f.FieldName + " row = " + std::to_string(n) + " Value = " + value);
      }
      SetFieldValue(&f, n, value, value, 0, 0, 0);
    }
  }
}

void TStructDef::RapidLoadChildTrans(const std::string& pMapName, double pSourceId) {
  MapName = pMapName;
  SourceId = PublicSourceId = pSourceId;
  RapidLoadTrans(pSourceId);
  MapName.clear();
  SourceId = MapParentRecordId = 0;
  ChildDoc = "F";
}

}  // namespace qrv
