/*
 * Keeps the tree table's treeorder and treelevel and the ancestor rows of the link table in step
 * while nodes are added, removed, renamed and moved. A subtree is never looked up through its
 * links: it is the run of rows that follow a node in treeorder with a greater treelevel, so
 * gap-free numbering and correct levels carry the whole design. Adding, deleting and sorting hold
 * a dataset from LockFrom open while they renumber, and they neither commit nor roll back
 * themselves. The lookups read a single row through TRowReader and take a missing row as 0.
 */
#include "transaction/uTreeObj.h"

#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Numbers go into the statements in the default number format.
std::string Num(double v) { return FloatToStr(v, FormatSettings()); }

// The first row of a select, or none.
struct TRowReader {
  // The select runs during construction. If it throws, the destructor does not run, but the
  // dataset is still released by its unique_ptr.
  explicit TRowReader(std::unique_ptr<TXDS> q, const std::string& sql) : ds(std::move(q)) {
    ds->SetSqlText(sql);
    ds->open();
  }
  ~TRowReader() { CloseQuietly(ds.get()); }
  bool Found() const { return !ds->eof(); }
  // A missing row and a stored 0 both give 0 here, so callers that must tell them apart ask Found
  // first.
  double Number(const std::string& field) const { return Found() ? ds->fieldbyname(field).AsFloat() : 0; }
  std::unique_ptr<TXDS> ds;
};

}  // namespace

TTreeObj::TTreeObj(const TTreeKeeperSettings& s)
    : DBM(s.DBM), qrv(s.qrv), TreeTable(s.TreeTable), TreeLink(s.TreeLink) {
  // gf() dereferences DBM and its gf without a further test, so both are required here once for
  // every later call.
  if (DBM == nullptr || !DBM->gf) throw std::invalid_argument("The tree keeper needs a database manager");
  // Both names are joined into the SQL text as they stand, since a table name cannot be passed as
  // a statement parameter; a name that is no identifier has to stop here.
  CheckSqlIdentifier(TreeTable, "table");
  CheckSqlIdentifier(TreeLink, "table");
}

TGeneralFunctions& TTreeObj::gf() const { return *DBM->gf; }

void TTreeObj::Trace(const std::string& s) const {
  TGeneralFunctions& g = gf();
  if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(s);
}

// Each caller gets a dataset of its own, so a lock or a node list can stay open while other
// statements run.
std::unique_ptr<TXDS> TTreeObj::NewQuery() const {
  std::unique_ptr<TXDS> q = DBM->GetXDS();
  q->Setbuffered(true);
  return q;
}

void TTreeObj::Run(const std::string& sql) const {
  std::unique_ptr<TXDS> q = NewQuery();
  q->SetSqlText(sql);
  q->execsql();
}

std::string TTreeObj::Quoted(const std::string& s) const { return QuoteLiteral(gf().dbase, s); }

// The lock is a select of the rows to be renumbered. Nothing is inserted between the table name
// and forupdate, so for ms sql that text must bring its own leading separator; other engines take
// it at the end of the statement.
std::unique_ptr<TXDS> TTreeObj::LockFrom(double order, const std::string& gap) {
  std::unique_ptr<TXDS> lock = NewQuery();
  const std::string& forupdate = gf().forupdate;
  if (order <= 0)
    lock->SetSqlText("select * from " + TreeTable + forupdate);
  else if (gf().dbase == "ms sql")  // a table hint, which stands after the table's name
    lock->SetSqlText("select * from " + TreeTable + forupdate + "where treeorder>=" + Num(order));
  else
    lock->SetSqlText("select * from " + TreeTable + gap + "where treeorder>=" + Num(order) + forupdate);
  lock->open();
  return lock;
}

double TTreeObj::OrderOf(double Treeid) {
  return TRowReader(NewQuery(), "select treeorder from " + TreeTable + " where treeid=" + Num(Treeid))
      .Number("treeorder");
}

// ---- Adding and removing nodes ----------------------------------------------------------------

void TTreeObj::TreeAdd(const std::string& Name, const std::string& gori, const std::string& transid,
                       const std::string& ptable, const std::string& pfield, double Parent,
                       double Treeid, double recid) {
  // Parent 0 leaves order 0 and level 1, which makes LockFrom take the whole table. A parent that
  // is not found gives the same two values, because Number returns 0.
  double parentOrder = 0, level = 1;
  if (Parent > 0) {
    TRowReader p(NewQuery(), "select treeorder,treelevel from " + TreeTable + " where treeid=" + Num(Parent));
    parentOrder = p.Number("treeorder");
    level = p.Number("treelevel") + 1;
  }
  std::unique_ptr<TXDS> lock = LockFrom(parentOrder);

  // The place is worked out under the lock, and the shift comes before the insert: done
  // afterwards, it would move the new row as well. With order 5, the old rows 5 and 6 become 6 and
  // 7 and leave 5 free.
  const int order = NextTreeOrder(Parent);
  Run("update " + TreeTable + " set treeorder=treeorder+1 where treeorder>=" + std::to_string(order));

  std::unique_ptr<TXDS> ins = NewQuery();
  ins->Append(TreeTable);
  ins->Submit("treeid", Num(Treeid), "n");
  ins->Submit("parent", Num(Parent), "n");
  ins->Submit("recordid", Num(recid), "n");
  ins->Submit("treeorder", std::to_string(order), "n");
  ins->Submit("treelevel", Num(level), "n");
  ins->Submit("name", Name, "c");
  ins->Submit("gori", gori, "c");
  ins->Submit("transid", transid, "c");
  ins->Submit("ptable", ptable, "c");
  ins->Submit("pField", pfield, "c");
  ins->Post();

  // Link rows left under this treeid go first, so that AddLinks does not add to an older set of
  // ancestors.
  std::unique_ptr<TXDS> del = NewQuery();
  del->SetSqlText("delete from " + TreeLink + " where child = :recid");
  del->AssignParam(0, Num(Treeid), "n");
  del->execsql();
  AddLinks(Parent, Treeid);
  lock->close();
}

// The links of `child`: those of its parent, then the parent itself.
void TTreeObj::AddLinks(double parent, double child) {
  // Only the parent's own rows are copied, so they must be complete before a child is linked. If
  // node 7 has the ancestors 1 and 3, a child 9 gets the pairs 1-9, 3-9 and then 7-9. A parent of
  // 0 adds no row for itself.
  std::unique_ptr<TXDS> links = NewQuery();
  links->SetSqlText("select parent,child from " + TreeLink + " where child=:parent");
  links->AssignParam(0, Num(parent), "n");
  links->open();
  std::unique_ptr<TXDS> ins = NewQuery();
  ins->SetSqlText("insert into " + TreeLink + " (parent, child) values ( :parent , :child )");
  auto insert = [&](double p) {
    ins->AssignParam(0, Num(p), "n");
    ins->AssignParam(1, Num(child), "n");
    ins->execsql();
    Trace(Num(p) + "  " + Num(child));
  };
  for (; !links->eof(); links->next()) insert(links->fieldbyname("parent").AsFloat());
  links->close();
  if (parent > 0) insert(parent);
}

// Walks the rows after the parent until one is no deeper than it. With the parent at order 2,
// level 1, and rows 3, 4, 5 of levels 2, 3, 1, the walk ends at 5 and the result is 5. A parent
// without children gives its own order plus one.
int TTreeObj::NextTreeOrder(double Parent) {
  TRowReader p(NewQuery(), "select treeid,treeorder,treelevel from " + TreeTable + " where treeid=" + Num(Parent));
  if (p.Number("treeid") > 0) {
    const double parentOrder = p.Number("treeorder");
    const double parentLevel = p.Number("treelevel");
    std::unique_ptr<TXDS> q = NewQuery();
    q->SetSqlText("select * from " + TreeTable + " where treeorder > " + Num(parentOrder) +
                  " order by treeorder,treelevel");
    q->open();
    double last = parentOrder;
    for (; !q->eof() && q->fieldbyname("treelevel").AsFloat() > parentLevel; q->next())
      last = q->fieldbyname("treeorder").AsFloat();
    q->close();
    return static_cast<int>(last) + 1;
  }
  // max over an empty table is null; SqlNull turns it into 0, so the first node gets order 1.
  TRowReader end(NewQuery(), "select " + gf().SqlNull + "(max(treeorder),0) cnt from " + TreeTable);
  return static_cast<int>(end.Number("cnt")) + 1;
}

// Order, level and links refer to ids and stay valid after a rename; SortN, however, finds nodes
// by name and needs the new one from then on.
void TTreeObj::TreeEdit(double Treeid, const std::string& newname) {
  std::unique_ptr<TXDS> q = NewQuery();
  q->Edit(TreeTable, "treeid=" + Num(Treeid));
  q->Submit("name", newname, "c");
  q->Post();
}

void TTreeObj::TreeDel(double Treeid, double Parent, double Recordid) {
  double order = 0;
  bool found = false;
  // A positive Recordid takes precedence: the Treeid and Parent passed in are replaced by those of
  // the record's node.
  if (Recordid > 0) {
    TRowReader n(NewQuery(), "select treeorder,treeid,parent from " + TreeTable + " where Recordid=" + Num(Recordid));
    found = n.Found();
    order = n.Number("treeorder");
    Treeid = n.Number("treeid");
    Parent = n.Number("parent");
  } else {
    TRowReader n(NewQuery(), "select treeorder from " + TreeTable + " where treeid=" + Num(Treeid));
    found = n.Found();
    order = n.Number("treeorder");
  }
  // Without a node there is nothing to close up: moving the other nodes would corrupt them.
  if (!found) return;
  const double parentOrder = Parent > 0 ? OrderOf(Parent) : 0;
  std::unique_ptr<TXDS> lock = LockFrom(parentOrder, "  ");
  std::unique_ptr<TXDS> del = NewQuery();
  del->SetSqlText("delete from " + TreeLink + " where child = :child");
  del->AssignParam(0, Num(Treeid), "n");
  del->execsql();
  Run("delete from " + TreeTable + " where treeid=" + Num(Treeid));
  // Uses the order read before the row was deleted. After removing order 4, rows 5 and 6 become 4
  // and 5, which keeps the numbering without a gap.
  Run("update " + TreeTable + " set treeorder=treeorder-1 where treeorder>" + Num(order));
  lock->close();
}

// ---- Reordering ---------------------------------------------------------------------------------

double TTreeObj::OrderByNames(const std::string& nm, const std::string& pname) {
  // The node and its parent row by a left join, written the same for every engine; the two
  // names are compared one by one rather than joined into one text.
  const std::string sql = "select a.treeorder from " + TreeTable + " a left join " + TreeTable +
                          " b on a.parent = b.treeid where a.name=" + Quoted(nm) + " and " + gf().SqlNull +
                          "(b.name,'Root')=" + Quoted(pname);
  // The left join yields a null parent name for a top-level node, and SqlNull turns it into
  // 'Root', the name the caller passes for the top.
  return TRowReader(NewQuery(), sql).Number("treeorder");
}

// Starts at 1 for the node itself and stops at the first row that is not deeper. For level 2
// followed by levels 3, 4, 3, 2 the size is 4.
int TTreeObj::BlockSize(double order, double level) {
  std::unique_ptr<TXDS> q = NewQuery();
  q->SetSqlText("select treeorder,treelevel from " + TreeTable + " where treeorder > " + Num(order) +
                " order by treeorder");
  q->open();
  int size = 1;
  for (; !q->eof() && q->fieldbyname("treelevel").AsFloat() > level; q->next()) ++size;
  q->close();
  return size;
}

void TTreeObj::SortN(const std::string& nm1, const std::string& nm2, double Treeid, double parent,
                     const std::string& pname, const std::string& /*treename*/) {
  const double parentOrder = parent > 0 ? OrderOf(parent) : 0;
  std::unique_ptr<TXDS> lock = LockFrom(parentOrder);
  const double b = OrderByNames(nm1, pname);
  const double d = OrderByNames(nm2, pname);
  // The level comes from Treeid while the block starts at the node named nm1, so both must mean
  // the same node; otherwise the block would end at the wrong row.
  const double level =
      TRowReader(NewQuery(), "select treelevel from " + TreeTable + " where treeid=" + Num(Treeid)).Number("treelevel");
  const int size = b > 0 ? BlockSize(b, level) : 0;
  const double blockEnd = b + size - 1;
  if (b <= 0 || d <= 0 || (d >= b && d <= blockEnd)) {
    lock->close();
    return;
  }
  const std::string s = std::to_string(size);
  // Each move is one update, so both groups are computed from the old orders and cannot be shifted
  // twice. Up: b=5, size 2, d=3 sends 5 and 6 to 3 and 4, and 3 and 4 to 5 and 6. Down: b=3, size
  // 2, d=7 sends 3 and 4 to 5 and 6, and 5 and 6 to 3 and 4, while the node at 7 stays.
  if (d < b) {
    // The block takes d on; the nodes from d to b - 1 move down by the block's size.
    Run("update " + TreeTable + " set treeorder = case when treeorder >= " + Num(b) + " then treeorder - " +
        Num(b - d) + " else treeorder + " + s + " end where treeorder >= " + Num(d) +
        " and treeorder <= " + Num(blockEnd));
  } else {
    // The block ends just before d; the nodes after it up to d - 1 move up by its size.
    Run("update " + TreeTable + " set treeorder = case when treeorder <= " + Num(blockEnd) +
        " then treeorder + " + Num(d - 1 - blockEnd) + " else treeorder - " + s + " end where treeorder >= " +
        Num(b) + " and treeorder < " + Num(d));
  }
  lock->close();
}

// ---- Links and lookups --------------------------------------------------------------------------

std::string TTreeObj::FixTreeLink() {
  Run("delete from " + TreeLink);
  std::unique_ptr<TXDS> nodes = NewQuery();
  // Treeorder puts a parent before its descendants, so its links are already rebuilt when AddLinks
  // copies them. Level 1 nodes have no ancestors and are left out.
  nodes->SetSqlText("select name,parent,treeid,Treelevel from " + TreeTable + " where treelevel > 1 order by treeorder");
  nodes->open();
  for (; !nodes->eof(); nodes->next()) {
    Trace("Fixing Link for " + nodes->fieldbyname("name").AsString() + " Treelevel " +
          nodes->fieldbyname("treelevel").AsString());
    AddLinks(nodes->fieldbyname("parent").AsFloat(), nodes->fieldbyname("treeid").AsFloat());
  }
  nodes->close();
  return "Finished successfully";
}

// Gives 0 when the node does not exist.
double TTreeObj::GetPRecordid(double treeid) {
  return TRowReader(NewQuery(), "select recordid from " + TreeTable + " where treeid=" + Num(treeid)).Number("recordid");
}

void TTreeObj::UpdateParentid(double recid, double PRecordid, const std::string& PrimaryTable,
                              const std::string& tparent) {
  // The identifier and provider checks sit inside the try, so a bad table name or a missing
  // provider is logged like a failing statement instead of reaching the caller.
  const auto run = [&](const std::string& sql) {
    try {
      CheckSqlIdentifier(PrimaryTable, "table");
      if (qrv == nullptr) throw std::logic_error("The tree keeper has no provider");
      qrv->ExecSQL(sql, "", "", false);
    } catch (const std::exception& e) {
      const std::string line = gf().Qrv_logstr + "\\uTreeObj\\UpdateParentid - " + e.what();
      gf().DoDebug->Log(line);
      Trace(line);
    }
  };
  // The key column is the table's name followed by "id": for a table customer the condition is on
  // customerid.
  const std::string where = " where " + PrimaryTable + "id=" + Num(recid);
  run("update " + PrimaryTable + " set parentid=" + Num(PRecordid) + where);
  run("update " + PrimaryTable + " set parentval=" + Quoted(tparent) + where);
}

// Looks only among the children of pid and ignores letter case, lowering the stored name in the
// database and the given one here. The same name under another parent does not count.
bool TTreeObj::duplicate(const std::string& nm, double pid) {
  const std::string sql = "select count(*) cnt from " + TreeTable + " where parent=" + Num(pid) + " and " +
                          gf().SQLLower + "(name)=" + Quoted(LowerCase(nm));
  return TRowReader(NewQuery(), sql).Number("cnt") > 0;
}

bool TTreeObj::isChildExists(double Treeid, double Recordid) {
  Trace("Executing isChildExists");
  if (Treeid == 0) {
    TRowReader n(NewQuery(), "select treeid from " + TreeTable + " where recordid=" + Num(Recordid));
    // A record without a node has no children: counting parent 0 would count the top level.
    if (!n.Found()) {
      Trace("Cnt - 0");
      return false;
    }
    Treeid = n.Number("treeid");
  }
  // Counts direct children only, which is enough because a deeper descendant implies one.
  const double cnt =
      TRowReader(NewQuery(), "select count(*) cnt from " + TreeTable + " where parent=" + Num(Treeid)).Number("cnt");
  Trace("Cnt - " + Num(cnt));
  return cnt > 0;
}

}  // namespace qrv
