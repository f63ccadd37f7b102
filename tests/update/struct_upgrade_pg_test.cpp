// The definition upgrade on stored forms and report views.
#include <gtest/gtest.h>

#include "iview/uiViewXML.h"
#include "update/DefinitionsPgEnv.h"
#include "update/uPropsXML.h"
#include "update/uStructUpgrade.h"

namespace qrv {
namespace {

// The tests store forms and report views, run the upgrade over them, and compare the child element
// names of the stored objects with those of freshly built templates, so most expected lists follow
// the templates instead of repeating them. Forms are measured against TPropsXML and report views
// against TiViewXML. A row whose updatedon was set to 'old' beforehand shows whether the upgrade
// saved it. Object order and names matter, because a property is checked both for being there and
// for its place.
std::vector<std::string> Keys(XmlNode obj) {
  std::vector<std::string> out;
  for (XmlNode n = FirstElement(obj); n; n = NextElement(n)) out.push_back(n.name());
  return out;
}

std::vector<std::string> TemplateKeys(const char* category) {
  TPropsXML t;
  auto doc = t.ConstructXML();
  return Keys(ChildNode(doc->Root(), category));
}

// The names are copied out within this one expression, so nothing refers to the template document
// after the return.
std::vector<std::string> IViewKeys(const char* category) {
  TiViewXML t;
  return Keys(ChildNode(t.ConstructXML().Root(), category));
}

// An object of the category holding every template property with its default.
std::string FullObject(const char* name, const char* category) {
  TPropsXML t;
  auto doc = t.ConstructXML();
  std::string xml = std::string("<") + name + " cat=\"" + category + "\">";
  // Only names and text are copied, in template order. Template attributes are dropped, which the
  // upgrade must accept as a match.
  for (XmlNode p = FirstElement(ChildNode(doc->Root(), category)); p; p = NextElement(p)) {
    const std::string text = NodeText(p);
    // A property with text d becomes <a4>d</a4> and one without text becomes <a4/>. The text goes
    // in as it stands, so the template defaults must hold no markup characters.
    xml += text.empty() ? "<" + std::string(p.name()) + "/>" : "<" + std::string(p.name()) + ">" + text + "</" + p.name() + ">";
  }
  return xml + "</" + name + ">";
}

class StructUpgradePg : public test::DefinitionsPg {
 protected:
  // Each call builds its own TStructUpgrade, so the list copied to failed holds the failures of
  // this pass alone.
  void Upgrade(IUserFeedback* pb = nullptr, std::vector<std::string>* failed = nullptr) {
    TStructUpgrade up;
    up.qrv = &qrv();
    up.pb = pb;
    up.Execute();
    if (failed) *failed = up.FailedDefinitions;
  }
  // Writes the marker by plain SQL, so the definition itself stays as stored. Call it after Store
  // and before Upgrade.
  void Stamp(const char* table, const char* name) {
    Exec(std::string("update ") + table + " set updatedon = 'old' where name = '" + name + "'");
  }
  std::string Stamped(const char* table, const char* name) {
    return Scalar(std::string("select updatedon from ") + table + " where name = '" + name + "'");
  }
};

TEST_F(StructUpgradePg, AMatchingDefinitionIsNotSavedAndAChangedOneIs) {
  const std::string header = FullObject("so", "tstruct");
  // The header and the dc object match their templates, and the actions object holds an unknown
  // property x that must not count as a difference.
  Store("tstructs", "so", "Sales", "<root name=\"so\" caption=\"Sales\">" + header + FullObject("dc1", "dc") +
                                       "<a cat=\"actions\"><x/></a></root>");
  Store("tstructs", "po", "Purchase", "<root name=\"po\" caption=\"Purchase\"><dc1 cat=\"dc\"><a1>d</a1></dc1></root>");
  Stamp("tstructs", "so");
  Stamp("tstructs", "po");
  const std::string before = Load("tstructs", "so");
  Upgrade();
  EXPECT_EQ(Stamped("tstructs", "so"), "old");
  EXPECT_EQ(Load("tstructs", "so"), before);
  EXPECT_NE(Stamped("tstructs", "po"), "old");
  EXPECT_EQ(Keys(ChildNode(Doc("tstructs", "po")->Root(), "dc1")), TemplateKeys("dc"));
  // Both forms are traced, saved or not. The form so was stored first, yet Purchase is expected
  // first, so the order is not that of storing.
  EXPECT_EQ(Trace("Upgrading TStruct "), (std::vector<std::string>{"Upgrading TStruct Purchase", "Upgrading TStruct Sales"}));
  EXPECT_EQ(Trace("Structure upgradation is over").size(), 1u);
}

TEST_F(StructUpgradePg, FormObjectsLoseUnknownPropertiesAndGainMissingOnesInPlace) {
  Store("tstructs", "so", "Sales",
        "<root name=\"so\"><h cat=\"tstruct\"><a1>so</a1><zz1>x</zz1><a2>Sales</a2><zz2/></h>"
        "<dc1 cat=\"dc\"><a1>frame</a1><a3>3</a3></dc1>"
        "<act cat=\"actions\"><zz>1</zz></act><c cat=\"comps\"><b1 img=\"x\"/></c><d cat=\"dtasks\">t,</d></root>");
  Upgrade();
  auto doc = Doc("tstructs", "so");
  XmlNode h = ChildNode(doc->Root(), "h");
  EXPECT_EQ(Keys(h), TemplateKeys("tstruct"));
  EXPECT_EQ(ChildText(h, "a1"), "so");
  EXPECT_EQ(ChildText(h, "a2"), "Sales");
  EXPECT_EQ(ChildText(h, "a20"), "False");  // not the template's True
  EXPECT_EQ(ChildText(h, "a28"), "None");
  EXPECT_EQ(NodeXml(ChildNode(h, "a4")), "<a4/>");  // no template attributes
  XmlNode dc = ChildNode(doc->Root(), "dc1");
  const auto keys = Keys(dc);
  ASSERT_GE(keys.size(), 3u);
  // The object held a1 and a3. The missing a2 goes between them, not at the end, and a3 keeps its
  // value.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3), (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(ChildText(dc, "a3"), "3");
  EXPECT_EQ(ChildText(dc, "a7"), "True");
  EXPECT_EQ(NodeXml(ChildNode(doc->Root(), "act")), "<act cat=\"actions\"><zz>1</zz></act>");
  EXPECT_EQ(NodeXml(ChildNode(doc->Root(), "c")), "<c cat=\"comps\"><b1 img=\"x\"/></c>");
  EXPECT_EQ(NodeXml(ChildNode(doc->Root(), "d")), "<d cat=\"dtasks\">t,</d>");
}

TEST_F(StructUpgradePg, ReportViewObjectsTakeAMissingPropertyAtTheEndWhenItIsTheLastPosition) {
  const auto sql = IViewKeys("sql");
  ASSERT_GE(sql.size(), 3u);
  const std::string x = sql[0], y = sql[1], z = sql[2];
  // In r1 the second property is missing and an unknown one stands last; r2 only lacks the
  // properties after the second. The other three objects have a category that is not upgraded, or
  // none.
  Store("iviews", "v1", "View",
        "<root name=\"v1\"><r1 cat=\"sql\"><" + x + ">x</" + x + "><" + z + ">z</" + z + "><qq/></r1>"
        "<r2 cat=\"sql\"><" + x + ">x</" + x + "><" + y + ">y</" + y + "></r2>"
        "<b cat=\"buttons\"><qq/></b><n><qq/></n><o cat=\"other\"><qq/></o></root>");
  Upgrade();
  auto doc = Doc("iviews", "v1");
  // The missing y belongs at index 1, which in r1 is the last position, held by z. It therefore
  // lands after z, giving x, z, y and then the rest, unlike a form object, where a2 goes before
  // a3.
  std::vector<std::string> xzy = {x, z, y};
  for (size_t i = 3; i < sql.size(); ++i) xzy.push_back(sql[i]);
  EXPECT_EQ(Keys(ChildNode(doc->Root(), "r1")), xzy);
  EXPECT_EQ(Keys(ChildNode(doc->Root(), "r2")), sql);
  EXPECT_EQ(ChildText(ChildNode(doc->Root(), "r1"), z), "z");
  for (const char* untouched : {"b", "n", "o"})
    EXPECT_EQ(Keys(ChildNode(doc->Root(), untouched)), std::vector<std::string>{"qq"}) << untouched;
}

TEST_F(StructUpgradePg, AFailingFormEndsThePassTheViewsStillRunAndTheRolesComeBack) {
  const char* names[] = {"fa", "fb", "fc", "fd", "fe"};
  for (const char* n : names) {
    // The capital letter matters: an object of category actions is left alone, while Actions makes
    // its form fail.
    const std::string cat = std::string(n) == "fc" ? "Actions" : "dc";
    Store("tstructs", n, std::string("Form ") + n, "<root><o cat=\"" + cat + "\"><a1>v</a1></o></root>");
    Stamp("tstructs", n);
  }
  Store("iviews", "v1", "View", "<root><r1 cat=\"sql\"><qq/></r1></root>");
  // The upgrade runs with other roles for a time. A value unlike the default shows that it is put
  // back even when a form fails.
  gf().userroles = "clerk";
  TRecordingFeedback pb;
  std::vector<std::string> failed;
  Upgrade(&pb, &failed);
  EXPECT_EQ(gf().userroles, "clerk");
  // The second letter gives the place in the pass: fa and fb were saved before the failure, while
  // fc, fd and fe keep the marker.
  for (const char* n : names) EXPECT_EQ(Stamped("tstructs", n) == "old", n[1] >= 'c') << n;
  EXPECT_EQ(Keys(ChildNode(Doc("iviews", "v1")->Root(), "r1")), IViewKeys("sql"));
  EXPECT_EQ(failed, std::vector<std::string>{"tstructs fc"});
  EXPECT_EQ(Trace("Error in upgrading"), std::vector<std::string>{"Error in upgrading tstruct Form fc(fc)."});
  EXPECT_EQ(pb.Calls, std::vector<std::string>{"message: Error in upgrading tstruct Form fc(fc)."});
  EXPECT_NE(u_->s->ErrorLog().find("\\uStructUpgrade\\UpgradeTStruct - "), std::string::npos);
  EXPECT_EQ(Trace("Structure upgradation is over").size(), 1u);
}

TEST_F(StructUpgradePg, TheStepCountsTheFailedFormAndAServiceMessageDoesNotStopTheViews) {
  Store("tstructs", "fa", "A", "<root><o><a1>v</a1></o></root>");  // no category at all
  Store("iviews", "v1", "View", "<root><r1 cat=\"sql\"><qq/></r1></root>");
  // The message about the failed form reaches this feedback through the manager. The view's keys
  // below show that the pass went on after it.
  TServiceFeedback service;
  auto m = Manager({"upgradetstruct"});
  m->pb = &service;
  EXPECT_EQ(m->execUpdate(), 1);  // once per run: the later rows skip it
  EXPECT_EQ(Keys(ChildNode(Doc("iviews", "v1")->Root(), "r1")), IViewKeys("sql"));
  EXPECT_EQ(Trace("Executing upgradeTstruct").size(), 1u);
}

TEST_F(StructUpgradePg, WithNothingStoredOnlyTheClosingLineIsWritten) {
  Upgrade();
  // The prefix matches form and view lines alike, so an empty list means that neither kind was
  // visited.
  EXPECT_EQ(Trace("Upgrading "), std::vector<std::string>{});
  EXPECT_EQ(Trace("Structure upgradation is over").size(), 1u);
}

}  // namespace
}  // namespace qrv
