// Report-view definitions rebuilt from the designer and relational tables, on real PostgreSQL
// and MariaDB servers.
#include "iview/uCreateIviewStructure.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "iview/KvdTestEnv.h"
#include "iview/uCreateIview.h"
#include "iview/uiViewXML.h"
#include "provider/uZnProvider.h"

namespace qrv {
namespace {

// Two lines ending in CR LF, with three result columns and two parameters. kParams gives each
// parameter as name=type, and the names must match the :pfrom and :pcity used here.
constexpr const char* kSql = "select a, d, s from t\r\nwhere d >= :pfrom and s = :pcity\r\n";
constexpr const char* kParams = "pfrom=d,pcity=c";

class RebuildTest : public test::KvdEngineTest {
 protected:
  // Fills the designer tables, those with the prefix kvd_, from the fixed SQL text, and returns
  // the error text, which is empty on success. Rebuild then reads these rows.
  std::string Design(const std::string& name) {
    TCreateIview c(&qrv());
    return c.CreateIview(name, name + " caption", kSql, kParams);
  }
  // Rebuilds `name` as the save callback does (or with the prefix and service given).
  std::string Rebuild(const std::string& name, const std::string& defPg = "", const std::string& prefix = "kvd_",
                      const std::string& service = "CreateStruct_kvd", XmlNode act = {}, XmlNode dtask = {}) {
    // The prefix chooses the tables that are read: kvd_ for the designer's, an empty one for the
    // relational ones. All settings are made before CreateAndSaveIviewStructure, which does the
    // whole run.
    TCreateIviewStructure r(&qrv());
    r.TblPrefix = prefix;
    r.servicename = service;
    r.actnode = act;
    r.dtasknode = dtask;
    r.CreateAndSaveIviewStructure(name, defPg);
    // The definition is copied through its XML text because the builder goes away at the end of
    // this method, while the checks read doc afterwards.
    doc.LoadXml(r.Definition().Xml());
    return r.errormsg;
  }
  XmlNode Obj(const std::string& name) const { return ChildNode(doc.Root(), name); }
  std::string Prop(const std::string& obj, const std::string& code) const { return ChildText(Obj(obj), code); }
  // Joins the roles of one object in name order, so the result does not depend on the order of the
  // inserts. The two servers have different functions for this. With no rows, both give null,
  // which shows as <null>.
  std::string Access(const std::string& sname, const std::string& stype) const {
    return Scalar("select " +
                  std::string(Pg() ? "string_agg(rname, '|' order by rname)"
                                   : "group_concat(rname order by rname separator '|')") +
                  " from znuseraccess where sname = " + Lit(sname) + " and stype = " + Lit(stype));
  }

  // Holds the definition from the latest Rebuild; Obj and Prop read from it, so they have to be
  // called before the next one.
  XmlDoc doc;
};
QRV_ON_EVERY_ENGINE(RebuildTest);

// The cases fill this by position: after the check come defPg, prefix, service, roles and stored.
// A new field in the middle would shift the values of the cases that set the later ones.
struct RebuildCase {
  const char* name;
  std::vector<std::string> edits;  // statements run before the rebuild; {v} is the view's name
  std::function<void(const std::string& view)> check;
  const char* defPg = "";
  const char* prefix = "kvd_";
  const char* service = "CreateStruct_kvd";
  const char* roles = "sales";
  bool stored = false;  // the view is stored before the rebuild
};

std::string Replace(std::string s, const std::string& view) {
  // Each search starts again from the beginning, so the loop ends only because the view names do
  // not contain {v} themselves.
  for (size_t at; (at = s.find("{v}")) != std::string::npos;) s.replace(at, 3, view);
  return s;
}

TEST_P(RebuildTest, DefinitionFromTheDesignerRows) {
  if (!Ready()) return;
  // The values differ on purpose: T and t have to come back as True, while F, Y, f and null have
  // to come back as False. That gives the two True and four False entries expected below.
  const std::string flags =
      "update kvd_iviewmain set GRAND_TOTAL = 'T', DISPLAY_PARAMS = 't', ROW_SEPERATOR = 'F', LINE_SPACE = 'Y', "
      "CONDENSED = 'f', PRINT_LOGO = null where INAME = '{v}'";
  const std::vector<RebuildCase> cases = {
      {"no main row", {"delete from kvd_iviewmain where INAME = '{v}'"},
       [this](const std::string& v) {
         // Without a main row the definition falls back to defaults, and the view is stored all
         // the same.
         EXPECT_EQ(Prop("iview", "a0"), "iView1");
         EXPECT_EQ(Prop("iview", "a42"), "clskyblue");
         EXPECT_FALSE(HasAttr(Obj("iview"), "parrange"));
         EXPECT_EQ(Count("iviews", "name = '" + v + "'"), "1");
       }},
      {"two main rows",
       {"insert into kvd_iviewmain (kvd_iviewmainid, INAME, CAPTION, HEADER1) values (999999999999999, '{v}', 'Second', "
        "'second')"},
       [this](const std::string& v) {
         // The row that Design wrote wins over the added one with the large id, both in the
         // definition and in the caption stored with the view.
         EXPECT_EQ(Prop("iview", "b9"), v);
         EXPECT_EQ(Prop("iview", "a2"), v + " caption");
         EXPECT_EQ(Scalar("select caption from iviews where name = '" + v + "'"), v + " caption");
       }},
      {"flags, texts and types",
       {flags, "update kvd_iviewmain set HEADING_COLOR = '', Page_Size = 20, OPEN_FORM = '', ViewType = '' where INAME = '{v}'",
        "update kvd_iviewparams set DTYPE = 'd' where INAME = '{v}' and PNAME = 'pfrom'",
        "update kvd_iviewparams set DTYPE = null where INAME = '{v}' and PNAME = 'pcity'",
        "update kvd_iviewcols set DATATYPE = 'D' where INAME = '{v}' and F_NAME = 'a'",
        "update kvd_iviewcols set DATATYPE = 'C' where INAME = '{v}' and F_NAME = 'd'"},
       [this](const std::string&) {
         // The three empty texts were set to '' by the update and must stay empty. a42 shows the
         // difference from the case with no main row, where it is clskyblue.
         const std::map<std::string, std::string> want = {{"a11", "True"},  {"a57", "True"}, {"a10", "False"},
                                                          {"a18", "False"}, {"a19", "False"}, {"a33", "False"},
                                                          {"a42", ""},      {"a51", ""},      {"b38", ""}};
         for (const auto& [code, value] : want) EXPECT_EQ(Prop("iview", code), value) << code;
         // A lower-case d and a null are both read as Numeric for parameters. For the columns,
         // capital D gives Date/Time and C gives Character.
         EXPECT_EQ(Prop("pfrom", "a4"), "Numeric");
         EXPECT_EQ(Prop("pcity", "a4"), "Numeric");
         EXPECT_EQ(Prop("a", "a4"), "Date/Time");
         EXPECT_EQ(Prop("d", "a4"), "Character");
         EXPECT_EQ(Prop("s", "a4"), "Character");
       }},
      {"cell fonts",
       {"update kvd_iviewcols set SET_CELLFONT = 'a>1~bold@#a<0~red@#' where INAME = '{v}' and F_NAME = 'a'",
        "update kvd_iviewcols set SET_CELLFONT = 'd>1~bold@#@#d<0~red' where INAME = '{v}' and F_NAME = 'd'"},
       [this](const std::string&) {
         // In the stored text ~ separates a condition from its style and @# closes the rule, so
         // two rules give two s elements in the same order.
         EXPECT_EQ(NodeXml(ChildNode(Obj("a"), "a22")),
                   "<a22><s textstyle=\"bold\">a&gt;1</s><s textstyle=\"red\">a&lt;0</s></a22>");
         // Here an empty entry follows the first rule, and the text after it, which has no closing
         // @#, gives no element.
         EXPECT_EQ(NodeXml(ChildNode(Obj("d"), "a22")), "<a22><s textstyle=\"bold\">d&gt;1</s></a22>");
       }},
      {"sql lines",
       {"insert into kvd_iviewsql (kvd_iviewsqlid, INAME, SNAME, ORDNO, SCRIPTTEXT, CAT, TYPE, TASK) values "
        "(2, '{v}', 'row2', 2, '', 'expr', 'x', 'Task2')"},
       [this](const std::string&) {
         const XmlNode a2 = ChildNode(Obj("row1"), "a2");
         EXPECT_EQ(ChildText(a2, "l1"), "where d >= :pfrom and s = :pcity");
         EXPECT_FALSE(ChildNode(a2, "l2"));
         EXPECT_EQ(Attr(Obj("row2"), "cat"), "expr");
         // The script text of row2 is empty, so there are no line elements under a2. Its category
         // and task still come from the row.
         EXPECT_FALSE(FirstElement(ChildNode(Obj("row2"), "a2")));
         EXPECT_TRUE(ChildNode(Obj("row2"), "a3")) << "an expression gets the sql section's properties";
         EXPECT_EQ(Prop("row2", "a1"), "Task2");
       }},
      {"dependencies",
       {"update kvd_iviewparams set SCRIPTTEXT = 'select s from t where d >= :pfrom and a = :nosuch and :pfrom = 1', "
        "DEPS = 'stale' where INAME = '{v}' and PNAME = 'pcity'",
        "update kvd_iviewparams set SCRIPTTEXT = 'select 1 from t' where INAME = '{v}' and PNAME = 'pfrom'"},
       [this](const std::string&) {
         // The parameter's SQL names :pfrom twice and also :nosuch, which is no parameter of the
         // view. The count is 1, so the repeat and the unknown name do not add to it.
         EXPECT_EQ(Attr(ChildNode(Obj("pcity"), "a11"), "pcount"), "1");
         EXPECT_FALSE(HasAttr(ChildNode(Obj("pfrom"), "a11"), "pcount"));
         // The link is recorded on the parameter depended on: pfrom lists pcity. The text 'stale'
         // in DEPS does not turn up in either parameter, as the lists follow from the SQL.
         EXPECT_EQ(NodeXml(ChildNode(Obj("pfrom"), "a15")), "<a15><s>pcity</s></a15>");
         EXPECT_EQ(NodeXml(ChildNode(Obj("pcity"), "a15")), "<a15/>");
       }},
      {"hyperlinks",
       {"insert into kvd_iviewhyplink (kvd_iviewhyplinkid, INAME, HYPNAME, SNAME, HYPSOURCE, POPUP, HYPREFRESH, LOADNAME, "
        "ordno) values (1, '{v}', 'h1', 'f1', 'a', 't', 'F', null, 1), (2, '{v}', 'h2', 'f2', 's', 'T', 'T', 'T', 2)",
        "insert into kvd_iviewhypparval (kvd_iviewhypparvalid, INAME, HYPNAME, FIELD, PARVALUE) values "
        "(1, '{v}', 'h2', 'x', ':a'), (2, '{v}', 'h2', 'y', ':s'), (3, '{v}', 'h2', 'z', '1')"},
       [this](const std::string&) {
         const XmlNode links = Obj("hyperlinks");
         // Flags are read in either case, t giving True, and the null LOADNAME gives False. h1 has
         // no parameter rows and therefore no child elements.
         EXPECT_EQ(NodeXml(ChildNode(links, "h1")), "<h1 sname=\"f1\" source=\"a\" pop=\"True\" refresh=\"False\" load=\"False\"/>");
         const XmlNode h2 = ChildNode(links, "h2");
         // A link's parameters become p1, p2 and so on in row order, n holding the field and v the
         // value. The third row gives p3 with z, and there is no p4.
         EXPECT_EQ(Attr(ChildNode(h2, "p3"), "n"), "z");
         EXPECT_EQ(Attr(ChildNode(h2, "p2"), "v"), ":s");
         EXPECT_FALSE(ChildNode(h2, "p4"));
       }},
      {"components by category",
       {"update kvd_iviewbuttons set PTYPE = 'lbl', BCOLOR = 'clRed', HINT = 'h' where INAME = '{v}' and BUTTON_NAME = 'x__head'",
        "update kvd_iviewbuttons set CAT = 'img', BFILE = 'f.bmp' where INAME = '{v}' and BUTTON_NAME = 'btn6'"},
       [this](const std::string&) {
         const XmlNode comps = Obj("comps");
         EXPECT_EQ(Attr(comps, "LocalNum"), "9");
         EXPECT_EQ(Attr(comps, "btn"), "6");
         // The category decides which attributes are written. This txt component has its hint set
         // to h in the table, yet no hint attribute is expected, while its type and colour are.
         EXPECT_EQ(NodeXml(ChildNode(comps, "x__head")),
                   "<x__head caption=\"RebuildCaption\" cat=\"txt\" tlhw=\"7,5,24,75\" parent=\"pnlButton\" "
                   "font=\"Tahoma,12,clWindowText,tfff\" def=\"left\" type=\"lbl\" align=\"none\" color=\"clRed\"/>");
         // Changed to img, the button gets hint and file attributes, but neither a font nor a
         // type.
         EXPECT_EQ(NodeXml(ChildNode(comps, "btn6")),
                   "<btn6 caption=\"\" cat=\"img\" tlhw=\"7,1,20,20\" parent=\"btnPanel\" hint=\"Tasks\" file=\"f.bmp\"/>");
         EXPECT_EQ(Attr(ChildNode(comps, "btn1"), "task"), "print");
       }},
      {"a failing section is logged and the rest stored",
       {"insert into kvd_iviewsubtotals (kvd_iviewsubtotalsid, INAME, KEY_COLUMN, ordno, Total_Ontop) values "
        "(1, '{v}', 's', 1, 't'), (2, '{v}', '1x', 2, 'F'), (3, '{v}', 'a', 3, 'F')"},
       [this](const std::string& v) {
         // The element's name is the key column plus st. The row with s comes first and gives sst;
         // 1x would give 1xst, which is no valid XML name because it starts with a digit, and that
         // ends the section before a is reached.
         EXPECT_EQ(Attr(Obj("sst"), "totalontop"), "True");
         EXPECT_FALSE(Obj("ast")) << "the rows after the failing one are not read";
         // The hyperlinks object shows that the sections after the failing one are still built.
         // Rebuild itself returns no error for this case; the failure is found in the log.
         EXPECT_TRUE(Obj("hyperlinks"));
         EXPECT_NE(s_->ErrorLog().find("\\uCreateIviewStructure\\AddSubTotalNodes - Invalid XML name: \"1xst\""),
                   std::string::npos);
         EXPECT_EQ(Count("iviews", "name = '" + v + "'"), "1");
       }},
      {"a new view with a page", {}, [this](const std::string& v) {
         // The role default is skipped within the list, so a and b get access. TRUE in capitals is
         // accepted as the wish for a page.
         EXPECT_EQ(Access(v, "i"), "a|b");
         EXPECT_EQ(Count("znpages", "name = 'PageIv" + v + "'"), "1");
         // The service CreateStruct_kvd also copies the definition into the IVIEW* tables: one
         // main row and one row for each of the two parameters.
         EXPECT_EQ(Count("IVIEWMAIN", "INAME = '" + v + "'"), "1");
         EXPECT_EQ(Count("IVIEWPARAMS", "INAME = '" + v + "'"), "2");
       }, "TRUE", "kvd_", "CreateStruct_kvd", "a,default,b"},
      {"a new view without a page", {}, [this](const std::string& v) {
         // The empty entry ends the role list before b is reached. The text yes does not count as
         // true, so no page is made.
         EXPECT_EQ(Access(v, "i"), "a");
         EXPECT_EQ(Count("znpages"), "0");
       }, "yes", "kvd_", "CreateStruct_kvd", "a,,b"},
      {"a stored view", {}, [this](const std::string& v) {
         // A view that is already stored gets neither access rows nor a page, although the roles
         // and the page flag are both given.
         EXPECT_EQ(Access(v, "i"), "<null>");
         EXPECT_EQ(Count("znpages"), "0");
       }, "true", "kvd_", "CreateStruct_kvd", "Default,x", true},
      {"CreateStruct writes no IVIEW* rows", {}, [this](const std::string& v) {
         EXPECT_EQ(Count("IVIEWMAIN"), "0");
         EXPECT_EQ(Count("iviews", "name = '" + v + "'"), "1");
         EXPECT_EQ(Access(v, "i"), "Default|x") << "only the whole role default is skipped";
       }, "", "kvd_", "CreateStruct", "Default,x"},
  };
  int n = 0;
  for (const RebuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has a view of its own, so designer rows and stored definitions left by earlier
    // cases do not mix with it.
    const std::string v = "Rebuild" + std::to_string(++n);
    gf().userroles = "sales";
    ASSERT_EQ(Design(v), "");
    // Access rows, pages and main rows are cleared after Design and before the rebuild, because
    // the checks count what the rebuild adds, some of them without naming the view.
    Exec("delete from znuseraccess");
    Exec("delete from znpages");
    Exec("delete from IVIEWMAIN");
    Exec("update kvd_iviewbuttons set CAPTION = 'RebuildCaption' where BUTTON_NAME = 'x__head'");
    for (const std::string& e : c.edits) Exec(Replace(e, v));
    // The view has to be stored before Rebuild runs, since that is when it is judged to be new or
    // not.
    if (c.stored) {
      XmlDoc d;
      d.LoadXml("<root><iview cat=\"iview\"/></root>");
      qrv().SetStructure("iviews", v, "old", d, false);
    }
    // The case's roles are set only now, after Design has run with sales.
    gf().userroles = c.roles;
    EXPECT_EQ(Rebuild(v, c.defPg, c.prefix, c.service), "");
    c.check(v);
  }
}

TEST_P(RebuildTest, TheRelationalTablesAreNeverWrittenFromThemselves) {
  if (!Ready()) return;
  TCreateIview c(&qrv());
  // This call fills the IVIEW* tables, the ones that a rebuild with an empty prefix reads.
  ASSERT_EQ(c.CreateIviewXML("rel", "Rel", kSql, kParams, ""), "");
  // The edits make the table rows differ from the stored definition, so the checks can tell which
  // of the two was read and whether the rows were written over.
  Exec("update IVIEWMAIN set HEADER2 = 'edited'");
  Exec("update IVIEWPARAMS set VALUE = 'v1' where PNAME = 'pfrom'");
  // A row the rebuild cannot read: a copy from the rebuilt document would drop it.
  Exec("insert into IVIEWCOLS (INAME, F_NAME, Colcat, ordno) values ('rel', '1x', 'querycol', 9)");
  // The service is the one that copies to IVIEW* after a designer rebuild; with an empty prefix
  // the source and the target would be the same tables, so the copy must not take place.
  ASSERT_EQ(Rebuild("rel", "", "", "CreateStruct_kvd"), "");
  EXPECT_EQ(Prop("iview", "b10"), "edited");
  EXPECT_EQ(Prop("pfrom", "a56"), "v1") << "the relational layout's parameter value is VALUE";
  EXPECT_EQ(Attr(ChildNode(Obj("comps"), "x__head"), "type"), "");
  EXPECT_EQ(Scalar("select HEADER2 from IVIEWMAIN where INAME = 'rel'"), "edited");
  // The columns a, d and s plus the added 1x make four. Had the tables been refilled from the
  // rebuilt document, the unreadable row would be gone.
  EXPECT_EQ(Count("IVIEWCOLS", "INAME = 'rel'"), "4");
  EXPECT_TRUE(Obj("d")) << "the columns before the unreadable one are read";
}

TEST_P(RebuildTest, ActionsAndDesignTasksAreCarriedOverAsCopies) {
  if (!Ready()) return;
  ASSERT_EQ(Design("act"), "");
  XmlDoc old;
  // These two sections are handed to the rebuild as nodes of another document, which stays alive
  // during the call. They have to reach both the definition in memory and the stored one.
  old.LoadXml("<root><actions><a1 x=\"1\">run</a1></actions><dtasks><t1/></dtasks></root>");
  ASSERT_EQ(Rebuild("act", "", "kvd_", "CreateStruct_kvd", ChildNode(old.Root(), "actions"),
                    ChildNode(old.Root(), "dtasks")),
            "");
  EXPECT_EQ(NodeXml(Obj("actions")), "<actions><a1 x=\"1\">run</a1></actions>");
  EXPECT_EQ(NodeXml(Obj("dtasks")), "<dtasks><t1/></dtasks>");
  EXPECT_TRUE(ChildNode(old.Root(), "actions")) << "the caller's document keeps its nodes";
  XmlDocPtr stored = qrv().GetStructure("iviews", "act", "", "");
  EXPECT_EQ(NodeXml(ChildNode(stored->Root(), "actions")), "<actions><a1 x=\"1\">run</a1></actions>");
}

// ---- Round trips ------------------------------------------------------------------------------

// The differences of b against a, by elements, texts and non-empty attributes: "+path" an
// element only b has, "-path" one only a has, "path: x != y" a text or attribute that differs.
void Diff(XmlNode a, XmlNode b, const std::string& path, std::vector<std::string>& out) {
  // Attr gives an empty text for a missing attribute, so one that b lacks is reported in the same
  // form as one that differs. Attributes that are empty in a are passed over.
  for (const pugi::xml_attribute& at : a.attributes()) {
    const std::string v = at.value();
    if (!v.empty() && Attr(b, at.name()) != v) out.push_back(path + "@" + at.name() + ": " + v + " != " + Attr(b, at.name()));
  }
  for (const pugi::xml_attribute& at : b.attributes()) {
    if (*at.value() && !HasAttr(a, at.name())) out.push_back(path + "@" + at.name() + ": + " + at.value());
  }
  // Texts are compared for leaves only, that is when neither side has child elements. An empty
  // text against 0 gives "/iview/a35:  != 0".
  if (!FirstElement(a) && !FirstElement(b) && NodeText(a) != NodeText(b))
    out.push_back(path + ": " + NodeText(a) + " != " + NodeText(b));
  // Children are matched by name and not by position, so another order among them is no
  // difference. A child missing from b is reported once, and the walk does not go down into it.
  for (XmlNode c = FirstElement(a); c; c = NextElement(c)) {
    const XmlNode d = ChildNode(b, c.name());
    if (!d)
      out.push_back("-" + path + "/" + c.name());
    else
      Diff(c, d, path + "/" + c.name(), out);
  }
  for (XmlNode d = FirstElement(b); d; d = NextElement(d))
    if (!ChildNode(a, d.name())) out.push_back("+" + path + "/" + d.name());
}

// Starts at the roots with an empty path, so an entry for the root's own attribute begins with @
// and one for anything below it with a slash.
std::vector<std::string> Diff(const XmlDoc& a, const XmlDoc& b) {
  std::vector<std::string> out;
  Diff(a.Root(), b.Root(), "", out);
  return out;
}

TEST_P(RebuildTest, RoundTrips) {
  if (!Ready()) return;
  // The document the generator makes of the texts, stored and copied to the IVIEW* tables.
  TCreateIview gen(&qrv());
  ASSERT_EQ(gen.CreateIviewXML("trip", "Trip", kSql, kParams, ""), "");
  XmlDoc made;
  // The stored text is copied into a document of its own, because the rebuilds further down store
  // a new definition under the same name.
  made.LoadXml(qrv().GetStructure("iviews", "trip", "", "")->Xml());
  // The same texts through the designer tables.
  Exec("delete from iviews");
  // The stored row has just been deleted, so the definition read after the next rebuild can only
  // come from the designer tables.
  TCreateIview designer(&qrv());
  ASSERT_EQ(designer.CreateIview("trip", "Trip", kSql, kParams), "");
  ASSERT_EQ(Rebuild("trip"), "");
  XmlDoc viaDesigner;
  viaDesigner.LoadXml(qrv().GetStructure("iviews", "trip", "", "")->Xml());
  // Where reading is not the inverse of writing: flags come back as True or False (also where
  // the generated object had no such property or attribute), codes the template's section lacks
  // are appended, an empty number is written as 0 (the dataset's rule), and the empty
  // hyperlinks object comes back.
  const std::vector<std::string> known = {
      "@pform: + no",
      "/iview/a35:  != 0", "/iview/b22:  != 0", "+/iview/a65", "+/iview/a66",
      "/comps@pnlheight: + 0",
      "/pfrom/a6@sugg: + False", "+/pfrom/a67", "+/pfrom/a68", "+/pfrom/a16",
      "/pcity/a6@sugg: + False", "+/pcity/a67", "+/pcity/a68", "+/pcity/a16",
      "+/a/a22", "+/d/a22", "+/s/a22",
      "+/hyperlinks",
  };
  // The store's own stamps on the root are not the definition's.
  const auto stamps = [](std::vector<std::string> d) {
    // rfind with position 0 is a test for a prefix. Entries for the root's attributes are the ones
    // that start with @, so an attribute of the same name deeper in the document would still be
    // reported.
    std::erase_if(d, [](const std::string& s) {
      for (const char* stamp : {"@createdon", "@createdby", "@updatedon", "@updatedby", "@importedon", "@importedby"})
        if (s.rfind(stamp, 0) == 0) return true;
      return false;
    });
    return d;
  };
  // The lists must agree entry by entry and in the order in which Diff reports them. A known
  // difference that disappears fails the test just as a new one does.
  EXPECT_EQ(stamps(Diff(made, viaDesigner)), known);
  // The stored definition copied to IVIEW* and rebuilt from there gives the original.
  ASSERT_EQ(Rebuild("trip", "", "", "CreateStruct_kvd"), "");
  // The second trip is compared with the result of the first and not with the generator's
  // document, so the differences listed above do not come up again.
  XmlDoc viaTables;
  viaTables.LoadXml(qrv().GetStructure("iviews", "trip", "", "")->Xml());
  // The designer left the parameters' width empty; the relational copy writes it as 0.
  EXPECT_EQ(stamps(Diff(viaDesigner, viaTables)), (std::vector<std::string>{"/pfrom/a67:  != 0", "/pcity/a67:  != 0"}));
}

}  // namespace
}  // namespace qrv
