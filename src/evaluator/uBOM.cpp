/*
 * Builds and maintains exploded bills of materials in bomtree, using SQL statements taken from a
 * definition document. ExplodeBOM reads the queue and sends each item to BuildBOM, which walks the
 * structure depth first, or to ReviseBOM, which splices new components in and then has
 * ApplyRevision replace the item's part in other structures. PrepareBOM is a separate path: it
 * copies a finished structure through a scratch table and filters the copy by date. The order
 * numbers carry the tree: a row's descendants follow it directly with higher level numbers, and
 * the range updates and deletes rely on this. bomtemp is a shared work table that the revision
 * steps empty before use.
 */
#include "evaluator/uBOM.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uService.h"
#include "platform/uText.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

XmlDoc LoadBOMDefinition(TGeneralFunctions& gf) {
  std::string name = Trim(LocalProp(gf.LocalProps, "bomxml"));
  if (name.empty()) name = "bom.xml";
  std::filesystem::path path(name);
  // A relative name is taken from the start folder, not from the process's current directory; an
  // absolute one is used as it stands.
  if (path.is_relative()) path = std::filesystem::path(gf.StartPath) / path;
  // The definition is a file of the program's own, of a setting: read without following a link
  // planted at its name; a missing one is an empty definition.
  XmlDoc doc;
  std::string bytes;
  if (ReadOwnFileIfAny(path.string(), bytes)) doc.LoadFileBytes(bytes, path.string());
  return doc;
}

namespace {

// The text of a statement element under the xbom node, or the message when it is missing.
std::string Statement(XmlNode xbom, std::string_view element, const std::string& missing) {
  XmlNode node = FindNode(xbom, element);
  if (!node) throw EServiceMessage(missing);
  return NodeText(node);
}

// A missing or null column means no. Case and outer blanks do not matter, so " Yes " counts as
// yes.
bool HasBOM(TXDS& q) {
  TXField* f = q.findfield("hasbom");
  if (f == nullptr || f->IsNull()) return false;
  const std::string v = LowerCase(Trim(f->AsString()));
  return v == "t" || v == "true" || v == "y" || v == "yes" || v == "1";
}

}  // namespace

void TBOM::TPath::Reset(const std::string& root) {
  Clear();
  Push(root);
}

void TBOM::TPath::Clear() {
  ids_.clear();
  counts_.clear();
}

void TBOM::TPath::Push(const std::string& id) {
  ids_.push_back(id);
  ++counts_[LowerCase(id)];
}

void TBOM::TPath::Pop() {
  if (ids_.empty()) return;
  // Push counted the same lower-case key, so the lookup finds it. The entry is erased at zero
  // because Holds tests for the key's presence, not for its count.
  const auto it = counts_.find(LowerCase(ids_.back()));
  if (--it->second == 0) counts_.erase(it);
  ids_.pop_back();
}

bool TBOM::TPath::Holds(const std::string& id) const { return counts_.contains(LowerCase(id)); }

TBOM::TBOM() = default;

TBOM::~TBOM() {
  CloseAll();
  ords.clear();
  parents.Clear();
}

void TBOM::Trace(const std::string& line) const {
  if (gf && gf->DoDebug && gf->DoDebug->Active()) gf->DoDebug->Msg(line);
}

// The caller owns the open dataset. Callers read RecordCount and go back to the first row after a
// pass, as BuildBOM does.
std::unique_ptr<TXDS> TBOM::Open(const std::string& sql, const std::vector<TPrm>& params) {
  auto ds = dbm->GetXDS();
  ds->Setbuffered(true);
  Bind(*ds, sql, params);
  ds->open();
  return ds;
}

void TBOM::Exec(TXDS& ds, const std::string& sql, const std::vector<TPrm>& params) {
  Bind(ds, sql, params);
  ds.execsql();
}

bool TBOM::Tolerant(const std::function<void()>& run) {
  // Inside an open PostgreSQL transaction a failing statement would abort the whole
  // transaction: it runs under a savepoint of its own.
  if (!dbm->Connection) throw EDatabaseError(kNoConnection, true);
  // The connection test stands outside this block, so a missing connection raises instead of being
  // reported as a failed statement. When run throws, Commit is not reached.
  try {
    TTransactionScope guard(*dbm->Connection, TTransactionScope::EKind::Statement);
    run();
    guard.Commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Works from the statement's own parameter names: entries the statement does not mention are
// ignored, and a parameter without an entry is not assigned. This lets the definition's statements
// use just some of the values offered. The dataset is closed first because BuildBOM reuses one for
// many statements.
void TBOM::Bind(TXDS& ds, const std::string& sql, const std::vector<TPrm>& params) {
  ds.close();
  ds.SetSqlText(sql);
  const std::vector<std::string>& names = ds.GetParamNames();
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    for (const TPrm& p : params) {
      if (!IEquals(p.name, names[i])) continue;
      ds.AssignParam(i, p.value, p.type);
      break;
    }
  }
}

void TBOM::Exec(const std::string& sql, const std::vector<TPrm>& params) {
  auto ds = dbm->GetXDS();
  Exec(*ds, sql, params);
}

void TBOM::CloseAll() {
  for (auto& q : QList)
    if (q) q->close();
  QList.clear();
}

// ---- Explosion ----------------------------------------------------------------------------

void TBOM::RequireConnection() const {
  if (dbm == nullptr || gf == nullptr) throw std::runtime_error("The bill of materials needs a database connection");
}

void TBOM::ExplodeBOM() {
  RequireConnection();
  const XmlDoc doc = LoadBOMDefinition(*gf);
  Trace(">>Executing Explode BOM");
  struct TQueued {
    std::string itemid, action;
  };
  std::vector<TQueued> queue;
  {
    // The queue is read to its end and its dataset released before any item runs, since the loop
    // below deletes from the same table.
    auto q = Open("Select * from CreateBOM", {});
    for (q->first(); !q->eof(); q->next())
      queue.push_back({q->fieldbyname("itemid").AsString(), q->fieldbyname("bomaction").AsString()});
  }
  for (const TQueued& item : queue) {
    try {
      // Any action other than "new", an empty one included, is a revision.
      if (LowerCase(item.action) == "new") BuildBOM(item.itemid, doc);
      else ReviseBOM(item.itemid, doc);
    } catch (const EServiceMessage& e) {
      // The item's operation ended with its message; its queue rows go all the same.
      gf->DoDebug->Log(gf->Qrv_logstr + "\\uBOM\\ExplodeBOM - " + e.what());
      Trace(e.what());
    } catch (const ENotFinite& e) {
      // A structure row whose number is not finite fails its item alone; the item stays
      // queued, to be built again once the row is repaired.
      gf->DoDebug->Log(gf->Qrv_logstr + "\\uBOM\\ExplodeBOM - The item " + item.itemid + " fails: " + e.what());
      // Skips the delete below, which is what keeps the item queued.
      continue;
    }
    // Removes all queue rows with this id. A second entry already read into the list above is
    // still processed.
    Exec("delete from createbom where itemid=:id", {{"id", item.itemid}});
  }
}

void TBOM::TraceBuildParams(const std::string& p, int n, const std::string& x, int level) const {
  Trace("prmparentid - " + p);
  Trace("prmorderno - " + std::to_string(n));
  Trace("prmbomid - " + x);
  Trace("prmlevelno - " + std::to_string(level));
}

// Walks the structure without recursion. QList is the stack of open component lists and parents
// holds the id each list belongs to, so the two are pushed and popped together. P is the node
// being expanded, N the number of rows stored so far and K the position in ords of the component
// at hand. Rows are stored level by level as they are met, then renumbered into tree order from
// ords.
void TBOM::BuildBOM(const std::string& Itemid, const XmlDoc& doc) {
  // The two zeros are end markers: the first stands for the root, and neither is renumbered.
  // Components go in between them.
  ords.assign({"0", "0"});
  auto place = ords.begin();  // the place numbered placeAt
  size_t placeAt = 0;
  XmlNode xbom = FindNode(doc.Root(), "xbom");
  if (!xbom) throw EServiceMessage("Unable to find the xbom node in XML");
  const std::string S = Statement(xbom, "createbom", "Unable to find the createbom node in xbom Node");

  Trace("id - " + Itemid);
  work = dbm->GetXDS();
  Exec(*work, "delete from bomtree where bomid=:id", {{"id", Itemid}});

  const std::string& X = Itemid;
  std::string P = X;
  int N = 0;
  size_t K = 0;
  // Captures P and N by reference, so each call passes their values of that moment.
  auto params = [&](int level) {
    return std::vector<TPrm>{{"prmparentid", P}, {"prmorderno", std::to_string(N)}, {"prmbomid", X},
                             {"prmlevelno", std::to_string(level)}};
  };
  TraceBuildParams(P, N, X, 1);
  QList.push_back(Open(S, params(1)));
  parents.Reset(X);

  bool cycle = false;
  for (;;) {
    TXDS& top = *QList.back();
    if (!top.isempty()) {
      const int depth = static_cast<int>(QList.size());
      TraceBuildParams(P, N, X, depth);
      // Runs the statement again with the P and N its list was opened with. The order numbers read
      // from the list must match the stored rows, because the renumbering finds rows by them. The
      // level given here is the one the stored rows get.
      Exec(*work, "Insert into bomtree " + S, params(depth));
      N += top.RecordCount();
      ++K;
      // The components go in together at the K-th place, which only moves forward.
      std::vector<std::string> components;
      for (top.first(); !top.eof(); top.next()) components.push_back(top.fieldbyname("orderno").AsString());
      // Places follow tree order. If the root holds A and B, stored as 1 and 2, and A holds C,
      // stored as 3, then ords goes from 0,1,2,0 to 0,1,3,2,0: C lands right behind A. List
      // iterators survive insertion, so the walk to the place goes on from the last one.
      for (const size_t at = std::min(K, ords.size()); placeAt < at; ++placeAt) ++place;
      place = ords.insert(place, components.begin(), components.end());
      // The first component of a list is expanded next, whatever its HasBOM.
      top.first();
      P = top.fieldbyname("childid").AsString();
    } else {
      // An empty list means the node has no components: it leaves the stack and the path, and the
      // search goes back to the nearest list with another component to expand.
      QList.pop_back();
      parents.Pop();
      bool found = false;
      while (!QList.empty() && !found) {
        TXDS& q = *QList.back();
        for (q.next(); !q.eof(); q.next()) {
          // Counts skipped components too, because each one has its own place in ords. Without
          // this the next insertion would land behind the wrong component.
          ++K;
          if (HasBOM(q)) {
            P = q.fieldbyname("childid").AsString();
            found = true;
            break;
          }
        }
        if (!found) {
          QList.pop_back();
          parents.Pop();
        }
      }
      // The stack has run empty, so the tree is complete. A root without components gets here in
      // the first round with nothing stored.
      if (!found) break;
    }
    const int level = static_cast<int>(QList.size());
    TraceBuildParams(P, N, X, level);
    QList.push_back(Open(S, params(level)));
    // An id already on the path from the root would expand for ever. The same part in two separate
    // branches is allowed, since its id is popped when its branch ends. The root itself is on the
    // path, so a part that contains itself is caught as well.
    const bool seen = parents.Holds(P);
    if (seen) {
      CloseAll();
      cycle = true;
      break;
    }
    parents.Push(P);
  }

  if (cycle) {
    ords.clear();
    parents.Clear();
    // The rows stored so far stay with their temporary numbers.
    throw EServiceMessage("Cyclic reference encountered in BOMTree. Parent Id " + P);
  }
  size_t i = 0;
  for (const std::string& oldno : ords) {
    // Skips both end markers. The test reads i before the increment for the first entry and after
    // it for the last, so the entry at index 1 has i = 2 and gets -1.
    if (i++ == 0 || i == ords.size()) continue;
    const std::string newno = std::to_string(-static_cast<long long>(i - 1));
    Trace("newno - " + newno);
    Trace("oldno - " + oldno);
    Trace("bomid - " + X);
    // Negative numbers keep new values apart from old ones still to be looked up. With ords
    // 0,1,3,2,0 the rows become 1 to -1, 3 to -2 and 2 to -3; writing a plain 2 for row 3 would
    // let the next update catch it again. The sign is dropped once all are done.
    Exec(*work, "update bomtree set orderno = :newno where orderno = :oldno and bomid=:bomid",
         {{"newno", newno, "n"}, {"oldno", oldno, "n"}, {"bomid", X}});
  }
  // Only this root's rows: another root's rows keep what they hold.
  Exec(*work, "update bomtree set orderno = abs(orderno) where orderno < 0 and bomid=:bomid", {{"bomid", X}});
  CloseAll();
  ords.clear();
  parents.Clear();
  work.reset();
}

// ---- Revision -----------------------------------------------------------------------------

void TBOM::ReviseBOM(const std::string& Itemid, const XmlDoc& doc) {
  const std::string& X = Itemid;
  XmlNode xbom = FindNode(doc.Root(), "xbom");
  if (!xbom) throw EServiceMessage("xbom tag is not found in xml doc");
  const std::string mod = Statement(xbom, "revisemod", "<revisemod> tag is not found in <xbom> node");
  Exec("Insert into bomtree " + mod, {{"parentid", X}});
  // Turns positive the rows that the revisemod statement numbered below zero.
  Exec("update bomtree set orderno=abs(orderno) where orderno<0 and bomid=:itemid", {{"itemid", X}});

  const std::string count = Statement(xbom, "revisecount", "<revisecount> tag is not found in <xbom> tag");
  // Takes the number of rows the statement returns, not a value in them. It is the upper limit of
  // rno below.
  const int n = Open(count, {{"parentid", X}})->RecordCount();
  const std::string added = Statement(xbom, "revisenew", "<revisenew> tag is not found in <xbom> tag");
  // Sum of the shifts made by earlier rounds. T is used as a number from before those shifts, so T
  // + U is where the component stands now.
  int U = 0;
  for (int i = 1; i <= n; ++i) {
    Exec("delete from bomtemp", {});
    Exec("insert into bomtemp " + added, {{"parentid", X}, {"rno", std::to_string(i)}});
    auto temp = Open("select * from bomtemp", {});
    // A round that yields no component changes nothing, so U stays as it is.
    if (temp->eof()) continue;
    const int T = static_cast<int>(temp->fieldbyname("orderno").AsInteger());
    const std::string C = temp->fieldbyname("childid").AsString();
    Exec("update bomtemp set orderno = orderno + :uorderno", {{"uorderno", std::to_string(U), "n"}});
    // Adds the component's own structure beside its new row. Until the bomid is rewritten below, C
    // in that column marks these rows, and both the renumbering and the level change select by it.
    Exec("insert into bomtemp select * from bomtree where bomid = :prmbomid", {{"prmbomid", C}});
    // G is the room the insertion needs: with T = 3, U = 0 and two rows below C, they become 4 and
    // 5 and G is 3.
    const int G = RenumberTempBOM(C, T + U);
    Exec("update bomtemp set levelno = levelno+1 where bomid = :childid", {{"childid", C}});
    Exec("update bomtemp set bomid = :bomid where bomid = :childid", {{"bomid", X}, {"childid", C}});
    // Opens the gap before the insert, or the new rows would move as well. In the example the old
    // row 3 goes to 6, leaving 3 to 5 free, and a later component with T = 5 is placed at 8.
    Exec("update bomtree set orderno = orderno + :uorderno where bomid = :bomid and orderno >= :porderno",
         {{"uorderno", std::to_string(G)}, {"bomid", X}, {"porderno", std::to_string(T + U)}});
    Exec("insert into bomtree select * from bomtemp", {});
    U += G;
  }

  std::vector<std::string> roots;
  auto collect = [&](const std::string& sql) {
    auto q = Open(sql, {{"itemid", X}});
    for (q->first(); !q->eof(); q->next()) roots.push_back(q->fieldbyname("ChangeBOM").AsString());
  };
  // ApplyRevisions is optional: a project without it revises every structure holding X.
  Tolerant([&] { collect("Select ParentId as ChangeBOM from ApplyRevisions where bomid = :itemid"); });
  // Also reached when ApplyRevisions exists but has no row for X.
  if (roots.empty()) collect("Select BOMID as ChangeBOM from BOMTree where ChildId = :itemid");
  for (const std::string& root : roots) ApplyRevision(root, X);
}

// Numbers the rows of one structure in bomtemp on from StartOrder + 1, in their present order, and
// returns the row count plus one for the component's own row. With StartOrder 3 and rows A, a
// second dated A, and B, the numbers are 4, 4 and 5 and the result is 4. Shared numbers make the
// result larger than the range used, which leaves a gap but no overlap.
int TBOM::RenumberTempBOM(const std::string& BomId, int StartOrder) {
  auto rows = Open("select * from bomtemp where BOMId = :prmbomid order by orderno", {{"prmbomid", BomId}});
  struct TRow {
    std::string parent, child, order;
  };
  std::vector<TRow> list;
  for (rows->first(); !rows->eof(); rows->next())
    list.push_back({rows->fieldbyname("parentid").AsString(), rows->fieldbyname("childid").AsString(),
                    rows->fieldbyname("orderno").AsString()});
  int number = StartOrder + 1;
  for (size_t i = 0; i < list.size(); ++i) {
    Exec("update bomtemp set orderno = :prmuord where bomid = :prmbomid and parentid = :prmparentid and "
         "childid = :prmchildid and orderno = :prmord",
         {{"prmuord", std::to_string(number), "n"},
          {"prmbomid", BomId},
          {"prmparentid", list[i].parent},
          {"prmchildid", list[i].child},
          {"prmord", list[i].order, "n"}});
    // Dated versions of one component share a number.
    const bool sameNext = i + 1 < list.size() && list[i + 1].parent == list[i].parent &&
                          list[i + 1].child == list[i].child;
    if (!sameNext) ++number;
  }
  return static_cast<int>(list.size()) + 1;
}

// Replaces the rows below each occurrence of Itemid in one structure with the item's current rows
// from bomtree. The occurrence's own row stays, and the rows behind the part move by the
// difference in size.
void TBOM::ApplyRevision(const std::string& ParentBomId, const std::string& Itemid) {
  const std::string& B = ParentBomId;
  Exec("delete from bomtemp", {});
  struct TOccurrence {
    long long order, level;
  };
  std::vector<TOccurrence> found;
  {
    auto q = Open("Select * from BOMTree where BOMId = :BOMId and ChildId = :ItemId", {{"BOMId", B}, {"ItemId", Itemid}});
    for (q->first(); !q->eof(); q->next())
      found.push_back({q->fieldbyname("orderno").AsInteger(), q->fieldbyname("levelno").AsInteger()});
  }
  // From the last occurrence back, so the numbers of the earlier ones stay valid while the
  // rows behind a replaced part move.
  std::sort(found.begin(), found.end(), [](const TOccurrence& a, const TOccurrence& b) { return a.order > b.order; });
  // Gives no value both for an empty result and for a null, which is what Min and Max return over
  // no rows.
  auto scalar = [&](const std::string& sql, const std::vector<TPrm>& params) -> std::optional<long long> {
    auto q = Open(sql, params);
    if (q->eof() || q->FieldCount() == 0 || q->Fields()[0].IsNull()) return std::nullopt;
    return q->Fields()[0].AsInteger();
  };
  for (const TOccurrence& o : found) {
    const std::string O = std::to_string(o.order), L = std::to_string(o.level);
    Exec("Insert into bomtemp select * from bomtree where BOMId = :Itemid", {{"Itemid", Itemid}});
    // The old part is what stands below the occurrence up to the next row at its level or
    // above; an occurrence without rows below it replaces nothing but itself.
    const auto next = scalar("Select Min(OrderNo) As MaxOrd from BOMTree where BOMId = :BomId and OrderNo > "
                             ":StartOrder and LevelNo <= :LevelNo",
                             {{"BomId", B}, {"StartOrder", O, "n"}, {"LevelNo", L, "n"}});
    // The last number that can belong to the old part. Without a following row at this level or
    // above, 32000 serves as the upper bound, and the next query narrows it to the last row
    // present.
    const long long E = next ? *next - 1 : 32000;
    // Falls back to the occurrence itself when nothing stands below it; the delete range then
    // starts after its end and removes nothing.
    const long long oldEnd =
        scalar("Select Max(OrderNo) from BOMTree where BOMId = :BomId and OrderNo > :StartOrder and OrderNo <= :EndOrder",
               {{"BomId", B}, {"StartOrder", O, "n"}, {"EndOrder", std::to_string(E), "n"}})
            .value_or(o.order);
    // The highest number in the item's own structure, which counts from 1, or 0 when the item has
    // no rows left.
    const long long newEnd = scalar("Select Max(OrderNo) from BOMTemp", {}).value_or(0);
    // For an occurrence at 2 with old rows 3 to 5 and a new structure numbered to 5, the shift is
    // 5 - (5 - 2) = 2: row 6 moves to 8 and the new rows take 3 to 7. With no new rows it is -3,
    // and row 6 closes up to 3.
    const long long shift = newEnd - (oldEnd - o.order);
    Exec("Delete from BOMTree where BOMId = :Bomid and OrderNo >= :StartOrder and OrderNo <= :EndOrder",
         {{"Bomid", B}, {"StartOrder", std::to_string(o.order + 1), "n"}, {"EndOrder", std::to_string(oldEnd), "n"}});
    Exec("Update BOMTree Set OrderNo = OrderNo + :RCount where BOMId = :BOMId and OrderNo > :EndOrder",
         {{"RCount", std::to_string(shift), "n"}, {"BOMId", B}, {"EndOrder", std::to_string(oldEnd), "n"}});
    // Turns the item's own numbers and levels into positions below the occurrence: row 1 at level
    // 1 under an occurrence at 2, level 1, becomes row 3 at level 2.
    Exec("Update BOMTemp set OrderNo = :StartOrder + OrderNo, BOMId = :BOMId, LevelNo = LevelNo + :ParentLevel",
         {{"StartOrder", O, "n"}, {"BOMId", B}, {"ParentLevel", L, "n"}});
    Exec("insert into bomtree select * from bomtemp", {});
    // The next occurrence copies the item's rows afresh, so none with this one's numbers may
    // remain.
    Exec("delete from bomtemp", {});
  }
}

// ---- Prepared structures ------------------------------------------------------------------

void TBOM::PrepareBOM(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate) {
  RequireConnection();
  // The name is joined into the SQL text, where a parameter cannot stand for a table.
  CheckSqlIdentifier(TableName, "table name");
  const std::string head = LowerCase(Trim(Itemid).substr(0, 6));
  if (head != "select") {
    PrepareItem(TableName, Itemid, EffectiveDate);
    return;
  }
  const std::string sql = OnReplaceTempTable ? OnReplaceTempTable(Itemid) : Itemid;
  // The ids are collected before the first item is prepared, so the caller's query is no longer
  // open while tables are created and dropped.
  std::vector<std::string> items;
  {
    auto q = Open(sql, {});
    for (q->first(); !q->eof(); q->next()) items.push_back(q->Fields()[0].AsString());
  }
  for (const std::string& item : items) PrepareItem(TableName, item, EffectiveDate);
}

void TBOM::PrepareItem(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate) {
  const std::string n = std::to_string(gf->SesCount);
  // The connection number in the name keeps the scratch tables of different connections apart:
  // number 12 uses btemp12.
  const std::string W = "btemp" + n;
  // MySQL and MariaDB commit an open transaction before CREATE, ALTER and DROP of a table, but
  // not before CREATE and DROP of a temporary one: there the scratch table is temporary and
  // made with its connectno column (an ALTER would commit even on a temporary table).
  const std::string engine = LowerCase(dbm->DbType());
  const bool my = engine == "mysql" || engine == "mariadb";
  const std::string drop = my ? "drop temporary table " : "drop table ";
  Trace(">>Executing Prepare BOM-");
  // The scratch table may not exist.
  Tolerant([&] { Exec(drop + W, {}); });
  if (my)
    Exec("create temporary table " + W + " as select b.*, cast(null as decimal(5)) as connectno from bomtree b "
         "where 1=0", {});
  else
    Exec("create table " + W + " as select * from bomtree where 1=0", {});
  Trace("itemid - " + Itemid);
  // bomtree holds just the components, so the item itself is added as a root row at order 0 and
  // level 0, with itself as parent.
  Exec("insert into " + W + " (orderno, parentid, childid, bomid, parentqty, childqty, levelno) values "
       "(0,:itemid,:itemid,:itemid, 1,1,0)",
       {{"itemid", Itemid}});
  Trace("itemid - " + Itemid);
  if (my) {
    Exec("insert into " + W + " select b.*, null from bomtree b where bomid = :itemid", {{"itemid", Itemid}});
  } else {
    Exec("insert into " + W + " select * from bomtree where bomid = :itemid", {{"itemid", Itemid}});
    // Added after the fill, because the select from bomtree has no value for this column. The
    // temporary table has it from the start and gets a null there instead.
    Exec("alter table " + W + " add connectno numeric(5)", {});
  }
  Trace("c - " + n);
  Exec("update " + W + " set connectno=:c", {{"c", n, "n"}});
  Trace("cno - " + n);
  Trace("id - " + Itemid);
  // Clears what an earlier call on this connection left for the same item; other connections and
  // items keep their rows.
  Exec("delete from " + TableName + " where connectno=:cno and bomid=:id", {{"cno", n, "n"}, {"id", Itemid}});
  // Columns are matched by position, so the target table needs those of bomtree in the same order,
  // with connectno last.
  Exec("Insert into " + TableName + " select * from " + W, {});
  Exec(drop + W, {});
  FilterByDate(TableName, Itemid, EffectiveDate);
  // Moves the root from order 0 and level 0 to 1 and 1, and the rest along with it.
  Exec("update " + TableName + " set orderno=orderno+1, levelno=levelno+1 where connectno=:cno and bomid=:id",
       {{"cno", n, "n"}, {"id", Itemid}});
}

// Leaves one version of each component, the latest dated on or before D, and drops the components
// that are deleted or not yet valid along with what stands below them. It walks the rows by order
// number and then date, with cur as the version last accepted for judging. With versions of
// January, March and June and a D in April, March replaces January, June is removed, and March
// remains.
void TBOM::FilterByDate(const std::string& TN, const std::string& Itemid, TDateTime D) {
  const std::string n = std::to_string(gf->SesCount);
  const FormatSettings& fs = gf->ShortDateFormat;
  auto rows = Open("Select * from " + TN + " where bomid = :bomid and connectno = :cno order by orderno, effectivedate",
                   {{"bomid", Itemid}, {"cno", n, "n"}});
  const std::string tail = " and bomid=:bomid and connectno=:cno";
  auto remove = [&](const std::string& where, const std::string& ono, const std::string& edate) {
    std::vector<TPrm> params{{"ono", ono, "n"}, {"bomid", Itemid}, {"cno", n, "n"}};
    // An empty date leaves the parameter out, for the condition that selects by order number
    // alone.
    if (!edate.empty()) params.push_back({"edate", edate, "d"});
    Exec("delete from " + TN + " where " + where + tail, params);
  };
  struct TCurrent {
    std::string parent, child, order, date;
    double level = 0;
  } cur;
  bool skipSet = false;
  double skipLevel = 0;
  auto dateText = [&](TDateTime d) { return DateTimeToStr(d, fs); };
  // Makes a row the current version and judges it. A row dated after D, or one with the status d,
  // is removed, and its level is noted so that the deeper rows behind it go too.
  auto take = [&](TXDS& r) {
    cur = {r.fieldbyname("parentid").AsString(), r.fieldbyname("childid").AsString(),
           r.fieldbyname("orderno").AsString(), dateText(r.fieldbyname("effectivedate").AsDateTime()),
           r.fieldbyname("levelno").AsFloat()};
    if (r.fieldbyname("effectivedate").AsDateTime() > D) {
      remove("orderno = :ono and effectivedate = :edate", cur.order, cur.date);
      skipSet = true;
      skipLevel = cur.level;
    } else if (r.fieldbyname("rstatus").AsString() == "d") {
      // Takes along any earlier dated rows that share the order number.
      remove("orderno = :ono and effectivedate <= :edate", cur.order, cur.date);
      skipSet = true;
      skipLevel = cur.level;
    }
  };
  rows->first();
  if (rows->eof()) return;
  take(*rows);
  for (rows->next(); !rows->eof(); rows->next()) {
    TXDS& r = *rows;
    const TDateTime date = r.fieldbyname("effectivedate").AsDateTime();
    if (r.fieldbyname("parentid").AsString() == cur.parent && r.fieldbyname("childid").AsString() == cur.child) {
      // A later-dated version of the current component.
      if (date > D) {
        remove("orderno = :ono and effectivedate = :edate", r.fieldbyname("orderno").AsString(), dateText(date));
        // cur stays on the version already judged, so further versions are still compared with it.
        continue;
      }
      // This version is valid by D and later than the current one, which it supersedes.
      remove("orderno = :ono and effectivedate = :edate", cur.order, cur.date);
      // A live version after a deleted one brings the component back, so the rows below it must
      // not be skipped.
      if (r.fieldbyname("rstatus").AsString() != "d") skipSet = false;
    }
    if (skipSet) {
      // Deeper rows belong to the removed component. The first row at its level or above ends the
      // skipping and is judged in its own right.
      if (r.fieldbyname("levelno").AsFloat() > skipLevel) {
        remove("orderno = :ono", r.fieldbyname("orderno").AsString(), "");
        continue;
      }
      skipSet = false;
    }
    take(r);
  }
}

}  // namespace qrv
