// The SQL of a record on the import path: one insert or update per table row, as text lines
// for a script the database runs later. Nothing here writes to the database; it only draws
// record ids and reads the server clock.

#include "database/uSqlLiteral.h"
#include "definitions/uStructDef.h"
#include "definitions/uRecordRules.h"
#include "definitions/uStructUtil.h"
#include "platform/uErrors.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using namespace structutil;

namespace {

// One TableList entry: the table name, "=", then four items, namely G for a grid, the frame
// number, and the first and last field positions, both inclusive.
struct TableLine {
  std::string table;
  bool grid = false;
  int frame = 0;
  int first = 0;
  int last = -1;
};

TableLine ParseTableLine(const std::string& line) {
  TableLine t;
  // A line without "=" is taken whole as the table name and leaves the four items empty.
  const size_t eq = line.find('=');
  t.table = line.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
  t.grid = NthItem(value, 1) == "G";
  t.frame = ToInt(NthItem(value, 2), "TableList " + line);
  t.first = ToInt(NthItem(value, 3), "TableList " + line);
  t.last = ToInt(NthItem(value, 4), "TableList " + line);
  return t;
}

}  // namespace

TStrings TStructDef::RecordIdText() const {
  return RecordIdList.Text(Formats(), gf() ? gf()->MaxRecid : 15);
}

// Walks TableList in order and turns each finished row into one statement. Consecutive single-row
// lines of one table share a row: for lines A, A and grid B, both A lines fill one row, which is
// closed when B is reached, and B then gives a statement per grid row.
void TStructDef::RapidSaveRow() {
  Trace("RapidSaveRow starts");
  RecordIdList.Clear();
  if (!SaveXDS) throw EDatabaseError("No database to write the record of " + Transid + " for");
  const FormatSettings& fs = Formats();
  std::string openTable;  // the single-row table whose row is open
  for (const std::string& line : TableList) {
    const TableLine t = ParseTableLine(line);
    if (Tracing()) Trace("CurTableName =" + t.table);
    // A grid on the table of the open single row would replace that row: close it first.
    if (!openTable.empty() && (t.table != openTable || t.grid)) {
      GenerateInsertQuery(openTable);
      openTable.clear();
    }
    if (!t.grid) {
      for (int i = t.first; i <= t.last; ++i) {
        TFld& f = *FieldAt(i);
        // Skipped fields are passed over before a row is opened, so a table with nothing to save
        // yields no statement.
        if (f.DataType == "i" || !f.SaveValue) continue;
        if (openTable.empty()) {
          // The first saved field decides between update and insert through its RecId; the RecId
          // of later fields in the same row is not consulted.
          SaveRow(t.table, 1, t.frame, f.RecId);
          openTable = t.table;
        }
        const TStoredColumnValue v =
            ColumnValueOf(f.FieldValue, IsIdPlaceholder(f, 1), f.DataType, f.SourceKey, f.IDValue, SourcePrimaryId,
                          SourceId, fs);
        SaveXDS->Submit(f.FieldName, v.Text, v.Type);
        // The resolved placeholder goes back into the field buffer, so later reads see the real
        // value: a source key keeps it as IDValue, other fields as text.
        if (v.Placeholder) {
          if (f.SourceKey) f.IDValue = v.Id;
          else f.FieldValue = v.Text;
        }
      }
      // The row stays open here because the next TableList line may add columns to it.
      continue;
    }
    const int rows = GetRowCount(t.frame);
    if (Tracing()) Trace("Frame no.=" + std::to_string(t.frame) + " Rowcount=" + std::to_string(rows));
    for (int row = 1; row <= rows; ++row) {
      if (Tracing()) Trace("Submitting value for rowno. " + std::to_string(row));
      bool open = false;
      for (int i = t.first; i <= t.last; ++i) {
        TFld& f = *FieldAt(i);
        if (!f.SaveValue) continue;
        const int k = f.FieldValList.IndexOfRow(row);
        if (!open) {
          // Zero makes SaveRow insert; an empty entry in RecIDList also reads as zero.
          double id = 0;
          if (row <= f.RecIDList.Count()) {
            // Record ids stay with positions; a row the field does not hold is looked up by
            // its number instead of reading outside the list.
            const int p = k >= 0 ? k : f.RecIDList.IndexOfRow(row);
            if (p >= 0 && p < f.RecIDList.Count()) id = f.RecIDList.Value(p).value_or(0);
          }
          SaveRow(t.table, row, t.frame, id);
          SaveXDS->Submit(t.table + "row", std::to_string(row), "n");
          open = true;
        }
        if (k < 0) {
          // The field holds no entry for the row.
          SaveXDS->Submit(f.FieldName, f.SourceKey || f.DataType == "n" ? "0" : "", f.SourceKey ? "n" : f.DataType);
          continue;
        }
        // The id list is searched by row number on its own, since the position k belongs to
        // FieldValList.
        const int ki = f.IDValList.IndexOfRow(row);
        const double idValue = ki < 0 ? 0 : f.IDValList.Value(ki).value_or(0);
        const TStoredColumnValue v =
            ColumnValueOf(f.FieldValList.Value(k), IsIdPlaceholder(f, row), f.DataType, f.SourceKey, idValue,
                          SourcePrimaryId, SourceId, fs);
        SaveXDS->Submit(f.FieldName, v.Text, v.Type);
        if (v.Placeholder) {
          if (!f.SourceKey) f.FieldValList.SetValue(k, v.Text);
          else if (ki >= 0) f.IDValList.SetValue(ki, v.Id);
        }
      }
      if (open) GenerateInsertQuery(t.table);
    }
  }
  // The last single-row table has no following line to close it.
  if (!openTable.empty()) GenerateInsertQuery(openTable);
  // Runs after the record's own statements are queued and its ids are listed in RecordIdList.
  if (SubmitMDMap) SubmitMDMap();
  Trace("RapidSaveRow ends");
}

// Opens a row in SaveXDS, as an update when RecordId is nonzero and otherwise as an insert with a
// fresh id. Rows of the primary table also get the audit, map and site columns. The caller submits
// the remaining columns and then calls GenerateInsertQuery.
void TStructDef::SaveRow(const std::string& table, int RowNo, int FrameNo, double RecordId) {
  Trace("SaveRow begins");
  const FormatSettings& fs = Formats();
  const bool primary = IEquals(table, PrimaryTable);
  if (RecordId != 0) {
    CheckSqlIdentifier(table, "table");
    SaveXDS->Edit(companyname + table, table + "id=" + FloatToStr(RecordId, fs));
    NewRecid = RecordId;
    if (primary) NewTrans = false;
  } else {
    // Clearing the id of the previous row makes AppendNewRow draw a new one.
    NewRecid = 0;
    AppendNewRow(table);
    if (primary) NewTrans = true;
  }
  if (primary) {
    // Set before any dependent row is appended, because AppendNewRow writes PrimaryTableId as the
    // parent link; the primary table therefore has to come first in TableList.
    PrimaryTableId = Recid = LastSavedRecordid = NewRecid;
    TConnection* c = SaveXDS->Connection();
    if (!c || !c->OnServerTime)
      throw EDatabaseError("No server clock on the connection of " + Transid);
    TDateTime now = c->OnServerTime();
    if (timezone_diff != 0) now += timezone_diff;
    // One stamp serves both createdon and modifiedon, so they are equal on a new record.
    const std::string stamp = DateTimeToStr(now, fs);
    const std::string user = gf() ? gf()->username : std::string();
    // An update leaves the creation columns as they are.
    if (NewTrans && IsCreatedOnDefined) {
      SaveXDS->Submit("createdby", user, "c");
      SaveXDS->Submit("createdon", stamp, "d");
    }
    if (IsUserNameDefined) SaveXDS->Submit("username", user, "c");
    if (IsCancelDefined) SaveXDS->Submit("cancel", "F", "c");
    if (IsModifiedOnDefined) {
      SaveXDS->Submit("modifiedon", stamp, "d");
      SModifiedOn = stamp;
    }
    if (IsMapNameDefined) SaveXDS->Submit("mapname", MapName, "c");
    SaveXDS->Submit("sourceid", FloatToStr(SourceId, fs), "n");
    if (IsAppDescDefined && !HasWorkFlow) {
      SaveXDS->Submit("app_desc", "1", "c");
      SaveXDS->Submit("app_level", "1", "c");
    }
    if (IsSiteNoDefined) {
      // A Siteno field on the form takes precedence over the session's site number.
      pFld site = GetField("Siteno");
      const std::string siteNo =
          site ? site->FieldValue : std::to_string(gf() ? gf()->SiteNo : 0);
      SaveXDS->Submit("siteno", siteNo, "n");
      if (Tracing()) Trace("SiteNo " + siteNo);
      SSiteNo = siteNo;
    }
  }
  // Added once NewRecid is final; GetParentDocId later finds the id by frame and row.
  RecordIdList.Add(FrameNo, RowNo, NewRecid, table);
  Trace("SaveRow ends");
}

void TStructDef::AppendNewRow(const std::string& table) {
  const FormatSettings& fs = Formats();
  CheckSqlIdentifier(table, "table");
  SaveXDS->Append(companyname + table);
  if (NewRecid == 0) {
    if (!znprovider) throw EDatabaseError("No database connection to draw a record id for " + table);
    NewRecid = znprovider->NewRecordId();
  }
  SaveXDS->Submit(table + "id", FloatToStr(NewRecid, fs), "n");
  if (Tracing()) Trace("RecordId = " + FloatToStr(NewRecid, fs));
  // Rows of other tables carry the primary record's id; the primary table has already submitted
  // that column as its own id.
  if (!IEquals(table, PrimaryTable))
    SaveXDS->Submit(PrimaryTable + "id", FloatToStr(PrimaryTableId, fs), "n");
}

// Must run before the next Edit or Append, since the statement comes from the row SaveXDS
// currently holds; tname serves only the trace.
void TStructDef::GenerateInsertQuery(const std::string& tname) {
  if (Tracing()) Trace("Generating script for tablename " + tname);
  // The builder's own table keeps the schema prefix, so a map posting into another
  // company's schema writes there.
  QueryStrList.push_back(SaveXDS->GenerateInsertQuery(SaveXDS->GetTable()));
}

// Sets the map name and source ids that SaveRow and the column values read during the save, then
// resets them so that a later ordinary save does not inherit them.
void TStructDef::RapidStoreChildTrans(const std::string& pMapName, double pSourceId,
                                      double pSrcPrimaryId) {
  MapName = pMapName;
  SourceId = PublicSourceId = pSourceId;
  SourcePrimaryId = pSrcPrimaryId;
  RapidSaveRow();
  MapName.clear();
  SourceId = SourcePrimaryId = MapParentRecordId = PublicSourceId = 0;
}

// Queues a delete for each grid position beyond the new row count. With five old rows and three
// new ones, positions 3 and 4 are deleted by their ids in RecIDList.
void TStructDef::DeleteExtraRows() {
  const FormatSettings& fs = Formats();
  for (auto& frame : frames) {
    if (!frame->AsGrid) continue;
    pFld first = nullptr;
    // The first field of the frame that has a table stands for the whole grid, giving the table
    // name, row counts and record ids.
    for (auto& f : flds) {
      if (f->FrameNo == frame->FrameNo && !f->Tablename.empty()) {
        first = f.get();
        break;
      }
    }
    if (!first) continue;
    CheckSqlIdentifier(companyname + first->Tablename, "table");
    for (int p = first->FieldValList.Count(); p < first->OldFieldValList.Count(); ++p) {
      const double id = p < first->RecIDList.Count() ? first->RecIDList.Value(p).value_or(0) : 0;
      QueryStrList.push_back("Delete from " + companyname + first->Tablename + " where " +
                             first->Tablename + "id=" + FloatToStr(id, fs));
    }
    frame->Rowcount = first->FieldValList.Count();
  }
}

// Answers from the rows SaveRow has listed since RapidSaveRow last cleared the list; 0 means no
// such row was written.
double TStructDef::GetParentDocId(int FrameNo, int RowNo) const {
  const TRecordIdLine* l = RecordIdList.Find(FrameNo, RowNo);
  return l ? l->RecordId : 0;
}

double TStructDef::GetTableId(const std::string& TblName) const {
  return FirstTableRowId(frames, TblName, [this](int frame) { return GetParentDocId(frame, 1); });
}

}  // namespace qrv
