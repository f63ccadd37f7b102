// The completion of the JSON-for-web document: the hidden flags and group headings of a
// structure request at the end of the data, the component properties a host copies into
// "reporthf", and the wrapper text with the paging counters.
#include <stdexcept>

#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

std::string NodeName(XmlNode n) {
  switch (n.type()) {
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    default: return n.name();
  }
}

// A text node's text; an element's text when it holds only text, else "".
std::string NodeValue(XmlNode n) {
  if (n.type() != pugi::node_element) return n.value();
  std::string text;
  for (XmlNode c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) return "";
    text += c.value();
  }
  return text;
}

void AddAttributes(TJSONObject& o, XmlNode n) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    o.AddPair(a.name(), std::string("@") + a.value());
}

void AddText(TJSONObject& o, XmlNode n) {
  const std::string value = NodeValue(n);
  if (!value.empty()) o.AddPair("text", value);
}

std::shared_ptr<TJSONObject> Counter(const std::string& name, const std::string& value) {
  auto o = std::make_shared<TJSONObject>();
  o->AddPair(name, value);
  return o;
}

}  // namespace

void TFennicQuery::CompleteHeadRowJSONforWeb() {
  if (!JsonData || JsonData->Count() < 2) return;
  const auto head = std::dynamic_pointer_cast<TJSONObject>(JsonData->Pair(1).second);
  if (!head) return;
  for (const auto& c : Cols) {
    Trace("Rehiding column " + c->columnname);
    if (const auto o = std::dynamic_pointer_cast<TJSONObject>(head->Get(c->columnname)))
      o->ReplacePair("@hide", c->hidden ? "true" : "false");
  }
  const auto heads = std::dynamic_pointer_cast<TJSONObject>(head->Get("pivotghead"));
  if (!heads) return;
  auto list = std::make_shared<TJSONArray>();
  heads->AddPair("head", list);
  if (pivot < 0 && rfixedrow < 2) {
    head->RemovePair("pivotghead");
    return;
  }
  Trace("Creating Pivot Group Heading");
  bool met = false;
  const std::vector<GroupHead> walk =
      GroupHeadWalk(pivot >= 0 ? HiddenInWalk::OwnEntry : HiddenInWalk::LikeAny, pivot >= 0, met);
  if (!met) {
    head->RemovePair("pivotghead");
    return;
  }
  for (const GroupHead& h : walk) {
    auto o = std::make_shared<TJSONObject>();
    o->AddPair("sn", std::to_string(h.sn)).AddPair("@snno", std::to_string(h.snno));
    if (!h.ghead.empty()) o->AddPair("ghead", h.ghead);
    o->AddPair("en", std::to_string(h.en)).AddPair("@enno", std::to_string(h.enno));
    list->Add(o);
  }
}

void TFennicQuery::SetCompPropsJSONforWeb(XmlNode cnode) {
  if (!JsonData || JsonData->Count() == 0) return;
  const auto& first = JsonData->Pair(0);
  const auto target = std::dynamic_pointer_cast<TJSONObject>(first.second);
  if (!target) throw std::runtime_error("Invalid class typecast: the member \"" + first.first + "\" is no object");
  AddAttributes(*target, cnode);
  for (XmlNode c = cnode.first_child(); c; c = c.next_sibling()) {
    auto o = std::make_shared<TJSONObject>();
    target->AddPair(NodeName(c), o);
    AddAttributes(*o, c);
    if (!c.first_child()) {
      AddText(*o, c);
      continue;
    }
    for (XmlNode g = c.first_child(); g; g = g.next_sibling()) {
      auto inner = std::make_shared<TJSONObject>();
      o->AddPair(NodeName(g), inner);
      AddAttributes(*inner, g);
      AddText(*inner, g);
    }
  }
}

std::string TFennicQuery::SetTotalRowsJSONforWeb() const {
  const TGeneralFunctions& g = gf();
  TJSONObject wrapper;
  if (JsonData) wrapper.AddPair("data", JsonData);
  int count = g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow - 1;
  if (xmlrc > 1 && g.pagination_pagesize > xmlrc - 1) count = xmlrc - 1;
  if (pagesize != -1) wrapper.AddPair("pagesize", Counter("pagesize", std::to_string(g.pagination_pagesize)));
  wrapper.AddPair("reccount", Counter("reccount", std::to_string(count)));
  if (pivot >= 0) wrapper.AddPair("pivot", Counter("pivot", "true"));
  return wrapper.ToString();
}

}  // namespace qrv
