// Update steps that rewrite stored definitions: the alignment of report-view columns, the
// print-form flag of forms, the page order moved from the page rows into the definitions and
// back into page-order columns.

#include <algorithm>
#include <exception>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

// Takes the handles up front, so the loops below do not depend on sibling links while they work on
// the nodes.
std::vector<XmlNode> Elements(XmlNode parent) {
  std::vector<XmlNode> out;
  for (XmlNode n = FirstElement(parent); n; n = NextElement(n)) out.push_back(n);
  return out;
}

// The page-order columns of znpages, in their order.
const std::vector<TUpdOp>& PageOrderColumns() {
  // Shared by two steps: createpageOrder lends the ones it needs, and UpdatePorderOneTime adds all
  // six and judges by the failures whether there is work left. Each entry must hold exactly one
  // column, since both read columns[0].
  static const std::vector<TUpdOp> ops = {
      UpdAdd("znpages", {"img", "varchar2(50)"}, "alter table znpages add (img varchar2(50))"),
      UpdAdd("znpages", {"visible", "char(1)"}, "alter table znpages add (visible char(1))"),
      UpdAdd("znpages", {"type", "char(1)"}, "alter table znpages add (type char(1))"),
      UpdAdd("znpages", {"parent", "varchar2(15)"}, "alter table znpages add (parent varchar2(15))"),
      UpdAdd("znpages", {"ordno", "numeric(3)"}, "alter table znpages add (ordno numeric(3))"),
      UpdAdd("znpages", {"levelno", "numeric(3)"}, "alter table znpages add (levelno numeric(3))"),
  };
  return ops;
}

// The page's parent as the page order writes it: a "-" takes everything before it and the
// one character after it along.
std::string ParentName(const std::string& text) {
  const size_t dash = text.find('-');
  // "x- Sales" has its dash at 1, so the text from 3 on, "Sales", is kept. The min covers a dash
  // at the very end: for "ab-" the start would be 4 in a text of 3, and substr would raise.
  return Trim(dash == std::string::npos ? text : text.substr(std::min(text.size(), dash + 2)));
}

}  // namespace

void TupdateMgr::alignmentcorrection() {
  gf().DoDebug->Msg("Executing AlignmentCorrection");
  XmlDocPtr list = qrv->GetAllStructures("iviews");
  for (XmlNode item : Elements(list->Root())) {
    const std::string name = item.name();
    XmlDocPtr doc = qrv->GetStructure("iviews", name, "", "");
    for (XmlNode c : Elements(doc->Root())) {
      const std::string cat = Attr(c, "cat");
      if (cat != "querycol" && cat != "column") continue;
      const std::string type = ChildText(c, "a4");
      // Numeric columns keep their a14. The type "n" is matched as written, "numeric" in any
      // letter case; with another type a14 is created if needed and set to "Left".
      if (type != "n" && LowerCase(type) != "numeric") SetNodeText(GetOrAddChild(c, "a14"), "Left");
    }
    // Each definition is written back, changed or not. Nothing is caught here, so a failure ends
    // the step with the earlier definitions already saved.
    qrv->SetStructure("iviews", name, NodeText(item), *doc, false);
  }
}

void TupdateMgr::updateprintform() {
  gf().DoDebug->Msg("Executing UpdatePrintForm");
  XmlDocPtr list = qrv->GetAllStructures("tstructs");
  for (XmlNode item : Elements(list->Root())) {
    const std::string name = item.name();
    XmlDocPtr doc = qrv->GetStructure("tstructs", name, "", "");
    // Print rows name the form with a leading "t", and both sides are compared in lower case: the
    // form Ord1 is looked up as "tord1". One matching row is enough for "yes".
    auto prints = OpenQuery("select distinct caption,name,printdoctype from prints where " + gf().SQLLower +
                            "(sname) = " + Quote("t" + Trim(LowerCase(name))));
    SetAttr(doc->Root(), "pform", prints->eof() ? "no" : "yes");
    prints->close();
    qrv->SetStructure("tstructs", name, NodeText(item), *doc, false);
  }
}

// Moves img and visible from the page rows into each page's definition and into one page-order
// document, then drops the old columns. The drop must come last because the rows are the source of
// those values. A failure is traced and counted, not raised.
void TupdateMgr::createpageOrder() {
  gf().DoDebug->Msg("Executing CreatePageOrder");
  // PostgreSQL and MySQL: the provider's page save reads the page-order columns, which a
  // project made from empty gets only at 7.4.3.0. The missing ones are made for the move and
  // dropped with the old columns, so that step still finds them missing and converts the page
  // order.
  const TUpdEngine e = Engine();
  const bool mysql = e == TUpdEngine::MySql;
  std::vector<TUpdColumn> lent;
  if (e == TUpdEngine::Postgre || mysql)
    for (const TUpdOp& op : PageOrderColumns()) {
      const TUpdColumn& c = op.table.columns[0];
      // img and visible are never lent, because the move reads their stored values. That leaves
      // type, parent, ordno and levelno, and only those the table lacks, so a project's own
      // columns are not dropped as lent ones.
      if (c.name != "img" && c.name != "visible" && !qrv->FieldFound(c.name, "znpages")) lent.push_back(c);
    }
  // Joins the drops into a single statement: type and parent on PostgreSQL give "ALTER TABLE
  // ZNPAGES DROP COLUMN IF EXISTS type, DROP COLUMN IF EXISTS parent". With nothing lent, no
  // statement is sent.
  const auto dropLent = [&] {
    std::string sql;
    for (const auto& c : lent) {
      // MySQL has no "if exists" here: ordno goes with the old columns already
      if (mysql && !qrv->FieldFound(c.name, "znpages")) continue;
      sql += (sql.empty() ? " " : ", ") + std::string(mysql ? "DROP COLUMN " : "DROP COLUMN IF EXISTS ") + c.name;
    }
    if (!sql.empty()) qrv->ExecSQL("ALTER TABLE ZNPAGES" + sql, "", "", false);
  };
  try {
    // MySQL gets one statement per column, so a failure can leave part of them made; dropLent
    // copes by looking up each column before dropping it.
    if (!lent.empty() && mysql)
      for (const auto& c : lent) qrv->ExecSQL(UpdAddColumnSql("znpages", c, e), "", "", false);
    else if (!lent.empty())
      qrv->ExecSQL(UpdAddColumnsPgSql("znpages", lent), "", "", false);
    auto ds = OpenQuery("select name,img,visible,caption from znpages where blobno=1 ");
    XmlDoc order;
    order.LoadXml("<root></root>");
    for (; !ds->eof(); ds->next()) {
      const std::string name = ds->fieldbyname("name").AsString();
      const std::string caption = ds->fieldbyname("caption").AsString();
      const std::string img = ds->fieldbyname("img").AsString();
      const std::string visible = ds->fieldbyname("visible").AsString();
      XmlDocPtr page = qrv->GetStructure("znpages", name, "", "");
      SetAttr(page->Root(), "img", img);
      SetAttr(page->Root(), "visible", visible);
      qrv->SetStructure("znpages", name, caption, *page, false);
      // The element is named after the page and holds its caption as text, the form in which
      // UpdatePorderOneTime reads it back.
      XmlNode entry = AddChild(order.Root(), name, caption);
      SetAttr(entry, "img", img);
      SetAttr(entry, "visible", visible);
    }
    // The schema update's own copy of the order, beside it.
    WriteOwnFile("pageorder.xml", order.FileText(), TWriteMode::kTruncate, 0666);
    qrv->SetStructure("znprops", "pageorder", "pageorder", order, false);
    std::string drop;
    switch (e) {
      case TUpdEngine::MsSql: drop = "ALTER TABLE ZNPAGES DROP COLUMN IMG,VISIBLE,ORDNO"; break;
      case TUpdEngine::MySql: drop = "ALTER TABLE ZNPAGES DROP COLUMN IMG, DROP COLUMN VISIBLE, DROP COLUMN ORDNO"; break;
      case TUpdEngine::Postgre:
        drop = "ALTER TABLE ZNPAGES DROP COLUMN IF EXISTS IMG, DROP COLUMN IF EXISTS VISIBLE, DROP COLUMN IF EXISTS ORDNO";
        break;
      default: drop = "ALTER TABLE ZNPAGES DROP (IMG,VISIBLE,ORDNO)";
    }
    qrv->ExecSQL(drop, "", "", false);
    dropLent();
  } catch (const std::exception& e) {
    gf().DoDebug->Msg(std::string("Firing SQL - select * from znpages where blobno=1 order by ordno  <error> ") + e.what());
    CountFailureOf(e);
    try {
      // Lent columns left behind would count as already there in UpdatePorderOneTime, which could
      // then skip its conversion.
      dropLent();
    } catch (const std::exception&) {
      // the step's own error is the one counted
    }
  }
}

void TupdateMgr::UpdatePorderOneTime() {
  const TUpdEngine e = Engine();
  int failed = 0;
  for (const TUpdOp& op : PageOrderColumns()) {
    StepProgress();
    // PostgreSQL's guarded form cannot fail: a column already there counts as a failure here.
    if (e == TUpdEngine::Postgre && qrv->FieldFound(op.table.columns[0].name, "znpages")) {
      ++failed;
      continue;
    }
    if (!RunGuarded(UpdOpSql(op, e), TTrace::B2)) ++failed;
  }
  // Six failures out of six are taken to mean that the columns exist and the order was converted
  // before. A single column added is enough to go on.
  if (failed == static_cast<int>(PageOrderColumns().size())) return;

  XmlDoc order;
  std::string text;
  if (!OpenQuery("select * from znprops where name = 'pageorder'")->eof())
    qrv->dbm->ReadMemo("props", "znprops", "name = 'pageorder'", "", "", text);
  // A missing row or a blank text becomes an empty root, so the loop has no entries and only the
  // closing update runs.
  order.LoadXml(Trim(text).empty() ? "<root/>" : text);

  // A page's levelno is the number of headings met so far. For heading, page, page, heading, page
  // the ordno values run 1 to 5 and the levelno values are 1, 1, 1, 2, 2; a page before the first
  // heading gets 0.
  int headings = 0;
  int i = 0;
  for (XmlNode entry : Elements(order.Root())) {
    // Counted before the try, so an entry that fails still uses up its number and the later ones
    // keep their positions.
    ++i;
    try {
      StepProgress();
      const std::string name = entry.name();
      const std::string caption = NodeText(entry);
      // Any one of three marks makes a heading: a name starting with "head" in any letter case,
      // group "true" in any case, or a parent of exactly "nil".
      const bool heading = LowerCase(Trim(name.substr(0, 4))) == "head" || LowerCase(Attr(entry, "group")) == "true" ||
                           Attr(entry, "parent") == "nil";
      std::string type = "p", parent;
      if (heading) {
        type = "h";
        ++headings;
      } else {
        parent = ParentName(Attr(entry, "parent"));
      }
      const std::string ordno = std::to_string(i), levelno = std::to_string(headings);
      std::string img = Attr(entry, "img"), visible = Attr(entry, "visible");
      // The order's own attributes win; only an empty one is filled from the page's definition,
      // where createpageOrder also wrote both values.
      if (img.empty() || visible.empty()) {
        if (XmlDocPtr page = qrv->GetPage(name, "", ""); page && page->Root()) {
          if (img.empty()) img = Attr(page->Root(), "img");
          if (visible.empty()) visible = Attr(page->Root(), "visible");
        }
      }
      auto found = qrv->dbm->GetXDS();
      found->Setbuffered(true);
      found->SetSqlText("select name from znpages where name = :pname");
      found->parambyname("pname").SetAsString(name);
      found->open();
      // Decides between update and insert. An existing row keeps its caption, while a new one
      // takes the caption from the order and is written with blobno 1.
      const bool exists = !found->eof();
      found->close();
      if (exists)
        qrv->ExecSQL("update znpages set type = " + Quote(type) + ",parent = " + Quote(parent) + ",ordno = " +
                         Quote(ordno) + ",levelno = " + Quote(levelno) + ",img = " + Quote(img) +
                         ",visible = " + Quote(visible) + " where name = " + Quote(name),
                     "", "", true);
      else
        qrv->ExecSQL("insert into znpages(name,caption,type,parent,img,visible,ordno,levelno,blobno) values( " +
                         Quote(name) + "," + Quote(caption) + "," + Quote(type) + "," + Quote(parent) + "," +
                         Quote(img) + "," + Quote(visible) + "," + Quote(ordno) + "," + Quote(levelno) + ",1" + ")",
                     "", "", true);
    } catch (const std::exception& e) {
      CountFailureOf(e);  // this entry only; not traced
    }
  }
  // Also reaches rows the order does not name, whose newly added visible is still null. It stands
  // outside the guard of the entries, so an error here leaves the method.
  qrv->ExecSQL("update znpages set visible = " + Quote("F") + " where visible is null", "", "", true);
}

}  // namespace qrv
