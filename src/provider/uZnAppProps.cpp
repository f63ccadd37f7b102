// The mail settings of the application properties (the znprops row "app").
#include <string>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr const char* kMailItems[] = {"host", "port", "userid", "password"};

}  // namespace

std::string TZnProvider::SetAppProps(XmlNode enode) {
  // The mail password never reaches the trace or the error log.
  if (!ChildText(enode, "password").empty()) gf().DoDebug->AddSecret(ChildText(enode, "password"));
  gf().DoDebug->Msg("Saving Application Properties");
  XmlDocPtr doc = GetStructure("znprops", "app", "app", "");
  XmlNode top = doc->Root() ? doc->Root() : doc->CreateRoot("root");
  XmlNode mail = GetOrAddChild(GetOrAddChild(top, "props"), "mail");
  for (const char* item : kMailItems) SetNodeText(GetOrAddChild(mail, item), ChildText(enode, item));
  const std::string condition = "name = 'app'";
  auto ds = dbm->GetXDS();
  ds->AddOrEdit("znprops", condition);
  ds->Submit("name", "app", "c");
  ds->Submit("updatedon", NowText(), "c");
  ds->Submit("updusername", gf().username, "c");
  ds->Post();
  dbm->WriteMemo("props", "znprops", condition, doc->Xml(), false);
  return "done";
}

XmlDocPtr TZnProvider::GetAppProps() {
  gf().DoDebug->Msg("Getting Application Properties");
  auto answer = std::make_unique<XmlDoc>();
  XmlNode row = AddChild(answer->CreateRoot("root"), "row");
  SetAttr(row, "caption", "Mail Settings");
  XmlDocPtr doc = GetStructure("znprops", "app", "app", "");
  XmlNode mail = ChildNode(ChildNode(doc->Root(), "props"), "mail");
  if (!mail) return answer;
  for (const char* item : kMailItems) AddChild(row, item, ChildText(mail, item));
  return answer;
}

}  // namespace qrv
