// Open tasks: forms, report views and pages, after the access checks.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "database/uSqlLiteral.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

std::string WithoutColon(const std::string& s) { return !s.empty() && s[0] == ':' ? s.substr(1) : s; }

std::string ReplaceQuotes(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"')
      out += "^^dq";
    else
      out += c;
  }
  return out;
}

void DropTail(std::string& s, size_t n) { s.erase(s.size() - std::min(n, s.size())); }

bool Blank(char c) { return c >= 1 && c <= ' '; }

// Variable (left of "=") and parameter name (right of it); both empty without "=".
std::pair<std::string, std::string> Pair(const std::string& item) {
  const size_t eq = item.find('=');
  if (eq == std::string::npos) return {};
  return {item.substr(0, eq), item.substr(eq + 1)};
}

}  // namespace

// The items of a "|"-separated pair text: outside double quotes a blank or control character
// also ends an item and leading blanks are skipped; a quoted item keeps them ("" is one ").
std::vector<std::string> TDoCoreAction::PairItems(const std::string& text) {
  std::vector<std::string> items;
  size_t p = 0;
  const size_t n = text.size();
  while (p < n && Blank(text[p])) ++p;
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != '|') ++p;
      item = text.substr(start, p - start);
    }
    items.push_back(item);
    while (p < n && Blank(text[p])) ++p;
    if (p < n && text[p] == '|') {
      if (p + 1 == n) items.emplace_back();
      ++p;
      while (p < n && Blank(text[p])) ++p;
    }
  }
  return items;
}

std::string TDoCoreAction::VarValue(const std::string& name) {
  return CoreParser ? CoreParser->GetVarValue(name) : std::string();
}

bool TDoCoreAction::FormAccess(const std::string& form) {
  // "default" as a whole role of the list skips the check; "nodefault" is a role like any other.
  if (qrv->HasDefaultRole()) return true;
  tmpxml = qrv->CheckStructureAccess("tstructs", form);
  return tmpxml != nullptr;
}

void TDoCoreAction::SetContainer(const std::string& showin, const std::string& visible, bool lower) {
  Container = lower ? LowerCase(showin) : showin;
  if (Container == "popup") Container = "pop";
  if ((lower ? LowerCase(visible) : visible) == "false") Container.clear();
}

namespace {

std::string FormNameOf(TDoCoreAction& a, const std::string& name) {
  if (!name.empty() && name[0] == ':') return a.CoreParser ? a.CoreParser->GetVarValue(name.substr(1)) : "";
  return name;
}

}  // namespace

std::string TDoCoreAction::OpenTstructTask(XmlNode node, const std::string& mode) {
  Trace("open tstruct " + NodeXml(node));
  std::string form = FormNameOf(*this, ChildText(node, "name"));
  if (form.empty()) form = FormNameOf(*this, ChildText(node, "caption"));
  if (!FormAccess(form)) throw std::runtime_error("User does not have access to the structure...");
  std::string result = mode + "," + form + ",";
  SetContainer(ChildText(node, "showin"), ChildText(node, "visible"), true);
  result += Container + ",";
  XmlNode params = ChildNode(node, "fieldvalues");
  Trace("Result : " + result);
  if (mode == "open") {
    createcmdnode("opentstruct", form);
    AddPair("showin", Container);
    Moved_To_Other_Page = true;
    if (params && FirstElement(params)) {
      std::string names, values;
      for (XmlNode c = FirstElement(params); c; c = NextElement(c)) {
        names += WithoutColon(LowerCase(Attr(c, "n"))) + "###";
        values += ReplaceQuotes(VarValue(WithoutColon(Attr(c, "v")))) + "###";
      }
      DropTail(names, 3);
      DropTail(values, 3);
      AddPair("pname", names);
      AddPair("pvalue", values);
    }
    cmdnode += "},";
    return result;
  }
  if (!LoadDataInAction) throw std::runtime_error("LoadDataInAction is not assigned");
  const std::string answer = LoadDataInAction(form, params);
  Trace("After Load Data s=" + answer + " t=" + form);
  if (answer == form) return result;
  return result + LoadTstructCommand(form);
}

std::string TDoCoreAction::LoadTstructCommand(const std::string& form) {
  const std::string recid = VarValue("recordid");
  Trace("v=" + recid);
  if (recid == "0" || recid.empty()) {
    createmsgnode("Recordid not available to load the transaction.");
  } else {
    createcmdnode("loadtstruct", form);
    AddPair("showin", Container);
    AddPair("pname", "recordid");
    AddPair("pvalue", recid);
    cmdnode += "},";
  }
  return "recordid=" + VarValue("recordid");
}

std::string TDoCoreAction::OnOpenTstruct(const std::string& pName, const std::string& pShowing,
                                         const std::string& pVisible, const std::string& pFieldValues) {
  Trace("open tstruct : " + pName);
  const std::string form = FormNameOf(*this, pName);
  if (!FormAccess(form)) throw std::runtime_error("User does not have access to the structure...");
  std::string result = act + "," + form + ",";
  SetContainer(pShowing, pVisible, false);
  result += Container + ",";
  Trace("Result : " + result);
  createcmdnode("opentstruct", form);
  AddPair("showin", Container);
  Moved_To_Other_Page = true;
  if (!pFieldValues.empty()) {
    std::string names, values;
    for (const std::string& item : PairItems(pFieldValues)) {
      const auto [variable, param] = Pair(item);
      names += WithoutColon(param) + "###";
      values += ReplaceQuotes(VarValue(WithoutColon(variable))) + "###";
    }
    DropTail(names, 3);
    DropTail(values, 3);
    AddPair("pname", names);
    AddPair("pvalue", values);
  }
  cmdnode += "},";
  return result;
}

std::string TDoCoreAction::OpenIviewTask(XmlNode node) {
  Trace("n node" + NodeXml(node));
  const std::string iview = ChildText(node, "name");
  std::string result = iview + ",";
  Trace(result);
  SetContainer(ChildText(node, "showin"), ChildText(node, "visible"), true);
  result += Container + ",";
  XmlNode params = ChildNode(node, "fieldvalues");
  Trace(result);
  Moved_To_Other_Page = true;
  createcmdnode("openiview", iview);
  AddPair("showin", Container);
  if (params) {
    std::string names, values;
    for (XmlNode c = FirstElement(params); c; c = NextElement(c)) {
      names += WithoutColon(Attr(c, "n")) + "###";
      values += VarValue(WithoutColon(Attr(c, "v"))) + "###";
    }
    DropTail(names, 3);
    DropTail(values, 3);
    AddPair("pname", names);
    AddPair("pvalue", values);
  }
  cmdnode += "},";
  return result;
}

std::string TDoCoreAction::OnOpenIview(const std::string& pName, const std::string& pShowIn,
                                       const std::string& pVisible, const std::string& pFieldValues) {
  Trace("Open Iview : " + pName);
  std::string result = pName + ",";
  SetContainer(pShowIn, pVisible, false);
  result += Container + ",";
  Moved_To_Other_Page = true;
  createcmdnode("openiview", pName);
  AddPair("showin", Container);
  if (!pFieldValues.empty()) {
    std::string names, values;
    for (const std::string& item : PairItems(pFieldValues)) {
      const auto [variable, param] = Pair(item);
      names += WithoutColon(param) + "###";
      values += VarValue(WithoutColon(variable)) + "###";
    }
    DropTail(names, 3);
    DropTail(values, 3);
    AddPair("pname", names);
    AddPair("pvalue", values);
  }
  cmdnode += "},";
  return "openiview," + result;
}

std::string TDoCoreAction::OpenPageTask(XmlNode node, const std::string& command) {
  Trace("n node" + NodeXml(node));
  const std::string page = ChildText(node, "name");
  if (page.empty()) return "";
  std::string result = page + ",";
  if (!qrv->HasDefaultRole() && !qrv->CheckStructureAccess("znpages", page))
    throw std::runtime_error("Open/Load Page action failed since user does not have access to the page...");
  std::string forms;
  try {
    XmlDocPtr def = qrv->GetStructure("znpages", page, "", "");
    if (def)
      for (XmlNode c = FirstElement(def->Root()); c; c = NextElement(c))
        if (Attr(c, "cat") == "tstruct") forms += Attr(c, "transid") + ",";
  } catch (const std::exception&) {
    // the list only feeds the trace line
  }
  Trace("Structures in Page : " + forms);
  createcmdnode(command, page);
  AddPair("showin", Container);
  if (XmlNode params = ChildNode(node, "fieldvalues")) {
    std::string names, values;
    for (XmlNode c = FirstElement(params); c; c = NextElement(c)) {
      names += WithoutColon(LowerCase(Attr(c, "n"))) + ",";
      values += VarValue(WithoutColon(Attr(c, "v"))) + ",";
    }
    DropTail(names, 1);
    DropTail(values, 1);
    AddPair("pname", names);
    AddPair("pvalue", values);
  }
  cmdnode += "},";
  Moved_To_Other_Page = true;
  Trace(result);
  result.pop_back();
  return result;
}

void TDoCoreAction::BuildInUserRoles() {
  TGeneralFunctions& g = gf();
  std::string list;
  const std::string& roles = g.userroles;
  size_t start = 0;
  while (start <= roles.size()) {
    const size_t comma = roles.find(',', start);
    const std::string item = roles.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.empty()) break;
    list += (list.empty() ? "" : ",") + QuoteLiteral(g.dbase, item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  g.inuserroles = list;
}

}  // namespace qrv
