// A provider session on a test database of either engine with the report-view tables of
// sql/postgres/iview_tables.sql, run from a scratch current directory (the copier writes
// its error-log files there).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "iview/uiViewXML.h"
#include "provider/ProviderTestEnv.h"

namespace qrv::test {

// The statements of a SQL file: "--" lines dropped, split at ";" ending a line.
inline std::vector<std::string> SqlStatements(const std::string& path) {
  std::ifstream in(path);
  std::string line, current;
  std::vector<std::string> out;
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) == 0) continue;
    current += line + "\n";
    if (!line.empty() && line.back() == ';') {
      out.push_back(current.substr(0, current.size() - 2));
      current.clear();
    }
  }
  return out;
}

class IviewEngineTest : public OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().Exec("create table znprops (name varchar(50) not null, caption varchar(250), props " + db().memo +
              ", blobno numeric(3) not null default 1, createdon text, createdby text, updatedon text, "
              "updatedby text, importedon text, importedby text)");
    for (const auto& s : SqlStatements(std::string(QRV_FIXTURES) + "/../../sql/postgres/iview_tables.sql")) {
      db().Exec(s);
    }
    s_ = OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(s_->folder.Path());
  }
  void TearDown() override {
    if (!old_.empty()) std::filesystem::current_path(old_);
  }
  bool Ready() const { return s_ != nullptr; }
  bool Pg() const { return GetParam() == "postgre"; }
  TZnProvider& qrv() { return *s_->qrv; }
  TGeneralFunctions& gf() { return s_->gf(); }
  void Exec(const std::string& sql) const { db().Exec(sql); }
  // A literal of the tests' own statements on the engine.
  std::string Lit(const std::string& value) const {
    std::string out = "'";
    for (char c : value) {
      if (c == '\'') out += "''";
      else if (c == '\\' && !Pg()) out += "\\\\";
      else out += c;
    }
    return out + "'";
  }
  std::string Scalar(const std::string& sql) const { return db().Scalar(sql); }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<ProviderSession> s_;
  std::filesystem::path old_;
};

// A definition as a designer makes one: every object filled from the template's defaults.
class ViewBuilder {
 public:
  ViewBuilder(const std::string& name, const std::string& caption) {
    TiViewXML t;
    tmpl_.LoadXml(t.ConstructXML().Xml());
    doc.LoadXml("<root></root>");
    SetAttr(doc.Root(), "name", name);
    SetAttr(doc.Root(), "caption", caption);
    view = Add("iview", "iview", "iview");
    SetNodeText(ChildNode(view, "a0"), name);
    comps = AddChild(doc.Root(), "comps");
    SetAttr(comps, "cat", "comps");
    SetAttr(comps, "LocalNum", "9");
    SetAttr(comps, "btn", "1");
  }
  // A new object `name` of kind `cat` with the defaults of template section `section`.
  XmlNode Add(const std::string& name, const std::string& cat, const std::string& section) {
    XmlNode n = AddChild(doc.Root(), name);
    SetAttr(n, "cat", cat);
    AddDefProps(tmpl_, section, n);
    return n;
  }
  XmlNode Column(const std::string& name, const std::string& cat) {
    XmlNode n = Add(name, cat, cat == "querycol" ? "querycol" : "column");
    SetNodeText(ChildNode(n, "a2"), name);
    if (cat == "querycol") SetNodeText(ChildNode(n, "a1"), "Task1");
    return n;
  }
  XmlNode Param(const std::string& name, const std::string& ord) {
    XmlNode n = Add("p" + ord, "params", "params");
    SetAttr(n, "ord", ord);
    SetNodeText(ChildNode(n, "a0"), name);
    SetNodeText(ChildNode(n, "a1"), "Task1");
    return n;
  }
  static void Set(XmlNode obj, const std::string& code, const std::string& value) {
    SetNodeText(GetOrAddChild(obj, code), value);
  }
  static void Drop(XmlNode obj, const std::string& code) { obj.remove_child(ChildNode(obj, code)); }

  XmlDoc doc;
  XmlNode view, comps;

 private:
  XmlDoc tmpl_;
};

}  // namespace qrv::test
