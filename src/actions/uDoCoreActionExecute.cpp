// The action interpreter and the task dispatcher.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "evaluator/UParse.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

std::vector<XmlNode> Elements(XmlNode parent) {
  std::vector<XmlNode> out;
  for (XmlNode c = FirstElement(parent); c; c = NextElement(c)) out.push_back(c);
  return out;
}

bool StartsWithErrorMarker(const std::string& s) { return s.rfind("@error*", 0) == 0; }

// The walk's list of do nodes lent to the tasks while it lives (a nested walk lends its own).
class TLentNodes {
 public:
  TLentNodes(const std::vector<XmlNode>*& slot, XmlNode& rootSlot, const std::vector<XmlNode>& nodes, XmlNode root)
      : slot_(slot), rootSlot_(rootSlot), saved_(slot), savedRoot_(rootSlot) {
    slot = &nodes;
    rootSlot = root;
  }
  ~TLentNodes() {
    slot_ = saved_;
    rootSlot_ = savedRoot_;
  }
  TLentNodes(const TLentNodes&) = delete;
  TLentNodes& operator=(const TLentNodes&) = delete;

 private:
  const std::vector<XmlNode>*& slot_;
  XmlNode& rootSlot_;
  const std::vector<XmlNode>* saved_;
  XmlNode savedRoot_;
};

}  // namespace

const std::vector<XmlNode>& TDoCoreAction::TaskNodes(std::vector<XmlNode>& own) const {
  if (walkNodes_ && walkRoot_ == root) return *walkNodes_;
  own = Elements(root);
  return own;
}

// ---- The walk ---------------------------------------------------------------------------------

std::string TDoCoreAction::Execute() {
  Error_msg.clear();
  failmessage.clear();
  std::string result;
  breakonerror = false;
  SavefrToDB = false;
  // A page change of an earlier walk must not shorten this one.
  Moved_To_Other_Page = false;
  if (HasAttr(root, "failmessage") && !Attr(root, "failmessage").empty()) failmessage = Attr(root, "failmessage");
  if (HasAttr(root, "breakonerror") && Attr(root, "breakonerror") == "yes") breakonerror = true;
  TGeneralFunctions& g = gf();
  const std::string actionName = root ? root.name() : "";
  g.execActName = actionName;
  Trace("");
  Trace("");
  Trace("");
  Trace("Starting Action Execution - " + actionName);

  bool raised = false;
  try {
    bool cur = true, done = false;
    const std::vector<XmlNode> nodes = Elements(root);
    const TLentNodes lent(walkNodes_, walkRoot_, nodes, root);
    size_t i = 0;
    for (;;) {
      if (i >= nodes.size()) throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
      XmlNode node = nodes[i];
      const int code = StrToInt(Attr(node, "op"));
      op = static_cast<TOpset>(code);
      switch (code) {
        case osIf:
          cur = done = EvalCondition(node);
          break;
        case osElseif:
          cur = done ? false : !cur;
          if (cur) cur = done = EvalCondition(node);
          break;
        case osElse:
          if (done) {
            cur = false;
          } else {
            cur = !cur;
            done = cur;
          }
          break;
        case osAnd:
          if (cur) cur = EvalCondition(node);
          break;
        case osOr:
          if (!cur) cur = EvalCondition(node);
          break;
        case osEnd:
          cur = true;
          done = false;
          break;
        case osDo:
          if (cur) result = ExecTask(static_cast<int>(i));
          break;
        default:
          break;
      }
      if (result == "Exceptions") break;
      ++i;
      if (i == nodes.size() || Moved_To_Other_Page) break;
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
    raised = true;
  }

  if (!Error_msg.empty()) {
    const std::string message = Error_msg;
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\Execute - " + message);
    g.execActName.clear();
    Error_msg.clear();
    // The caller reads a carried error from the result itself.
    if (!raised && StartsWithErrorMarker(result)) return result;
    throw std::runtime_error(breakonerror && !failmessage.empty() ? failmessage : message);
  }
  Trace("Action Execution over - " + actionName);
  Trace("");
  Trace("");
  Trace("");
  g.execActName.clear();
  return result;
}

bool TDoCoreAction::GetCResult(XmlNode n) { return EvalCondition(n); }

bool TDoCoreAction::EvalCondition(XmlNode n) {
  std::string s = Trim(Attr(n, "exprset"));
  if (!s.empty()) {
    const size_t p = s.find('-');
    const std::string v = p == std::string::npos ? std::string() : Trim(s.substr(0, p));
    std::string expr = p == std::string::npos ? s : s.substr(p + 1);
    if (CoreParser == nullptr) return false;
    CoreParser->GetVarValue(v);
    if (LowerCase(CoreParser->LastVarType) == "d") {
      // The literals become dates; the answers {T} and {F} stay answers.
      std::string dated;
      for (size_t i = 0; i < expr.size(); ++i) {
        const char c = expr[i];
        if (c == '{' && i + 2 < expr.size() && expr[i + 2] == '}' && std::string_view("TtFf").find(expr[i + 1]) !=
                                                                          std::string_view::npos) {
          dated += expr.substr(i, 3);
          i += 2;
        } else if (c == '{') {
          dated += "ctod({";
        } else if (c == '}') {
          dated += "})";
        } else {
          dated += c;
        }
      }
      expr = dated;
    }
    CoreParser->Evaluate(expr);
    return IsTrueResult(CoreParser->Value);
  }
  s = Trim(NodeText(n));
  Trace("Evaluating " + s);
  if (s.empty()) return true;
  return TextCondition(s);
}

bool TDoCoreAction::TextCondition(const std::string& s) {
  static const char* const kOperators[] = {"<=", ">=", "=", "<>", "<", ">", "Between", "Not Contains", "Contains"};
  std::string oper;
  size_t at = std::string::npos;
  for (const char* o : kOperators) {
    at = s.find(o);
    if (at != std::string::npos) {
      oper = o;
      break;
    }
  }
  if (oper.empty()) return false;
  const std::string name = Trim(s.substr(0, at));
  std::string rest = s.substr(at + oper.size());
  if (oper == "=" || oper == "<" || oper == ">") rest = rest.substr(0, rest.find(oper[0]));
  std::string R = Trim(rest);

  Trace("Value of " + name);
  std::string L = CoreParser ? CoreParser->GetVarValue(name) : std::string();
  if (L.empty()) L = "''";
  Trace("is " + L);

  if (oper == "Between") {
    // Open in the definition language: "lo,hi" holds for lo <= value <= hi, as texts; a bound
    // beginning with ":" is read like any other parameter value.
    const size_t comma = R.find(',');
    std::string lo = Trim(R.substr(0, comma));
    std::string hi = comma == std::string::npos ? std::string() : Trim(R.substr(comma + 1));
    if (!lo.empty() && lo[0] == ':') lo = GetParamValue(lo);
    if (!hi.empty() && hi[0] == ':') hi = GetParamValue(hi);
    return lo <= L && L <= hi;
  }
  if (!R.empty() && R[0] == ':') R = GetParamValue(R);
  if (oper == "=") return L == R;
  if (oper == "<>") return L != R;
  if (oper == "<") return L < R;
  if (oper == ">") return L > R;
  if (oper == "<=") return L <= R;
  if (oper == ">=") return L >= R;
  if (oper == "Contains") return L.find(R) != std::string::npos;
  return L.find(R) == std::string::npos;  // Not Contains
}

// ---- The dispatcher ---------------------------------------------------------------------------

struct TDoCoreAction::TTaskRow {
  const char* keyword;
  std::string (*run)(TDoCoreAction& a, XmlNode pnode, int i);
};

void TDoCoreAction::Command(const std::string& cmd, const std::string& val) {
  createcmdnode(cmd, val);
  cmdnode += "},";
}

void TDoCoreAction::AddPair(const std::string& key, const std::string& value) {
  cmdnode += ",\"" + JsonText(key) + "\":\"" + JsonText(value) + "\"";
}

std::string TDoCoreAction::AsMessage(const std::string& result) {
  createmsgnode(result);
  return result;
}

namespace {

[[noreturn]] void Unassigned(const char* event) { throw std::runtime_error(std::string(event) + " is not assigned"); }

}  // namespace

const std::vector<TDoCoreAction::TTaskRow>& TDoCoreAction::TaskTable() {
  using A = TDoCoreAction;
  auto nothing = [](A&, XmlNode, int) -> std::string { return ""; };
  auto script = [](A& a, XmlNode p, int) { return a.RunUserDefinedTask(p); };
  auto deleteData = [](A& a, XmlNode, int) {
    if (!a.DeleteDataInAction) Unassigned("DeleteDataInAction");
    std::string r = a.DeleteDataInAction();
    if (r == "done") {
      a.Command("refreshpage", "done");
      r = "refresh";
    }
    return r;
  };
  auto attach = [](A& a, XmlNode p, int) {
    const std::string r = a.AttachTask(p);
    a.createmsgnode(r);
    return r;
  };
  auto ftpJob = [](A& a, XmlNode p, int) { return a.AsMessage(a.doFtpJob(p)); };
  static const std::vector<TTaskRow> table = {
      {"open tstruct", [](A& a, XmlNode p, int) { return a.OpenTstructTask(p, "open"); }},
      {"load transaction", [](A& a, XmlNode p, int) { return a.OpenTstructTask(p, "load"); }},
      {"open iview", [](A& a, XmlNode p, int) { return "openiview," + a.OpenIviewTask(p); }},
      {"save",
       [](A& a, XmlNode, int) {
         if (!a.SaveFromAction) Unassigned("SaveFromAction");
         return a.SaveFromAction();
       }},
      {"delete row", deleteData},
      {"delete transaction", deleteData},
      {"cancel transaction", [](A& a, XmlNode, int) {
         if (!a.CancelDataInAction) Unassigned("CancelDataInAction");
         std::string r = a.CancelDataInAction();
         a.Command("refreshpage", r);
         return r == "done" ? std::string("refresh") : r;
       }},
      {"user defined task", script},
      {"scripts", script},
      {"post", [](A& a, XmlNode p, int) {
         if (!a.PostIviewFromAction) Unassigned("PostIviewFromAction");
         const std::string r = a.PostIviewFromAction(p);
         a.Trace("Error1 : " + r);
         if (r != "done") throw std::runtime_error(r);
         return r;
       }},
      {"refresh", [](A& a, XmlNode p, int) {
         XmlNode first = FirstElement(p);
         if (!first) throw std::out_of_range("List index out of bounds (0)");
         std::string v = NodeText(first);
         if (v.empty()) v = "refresh";
         a.Command("refresh", v);
         return v;
       }},
      {"new", [](A& a, XmlNode, int) {
         a.Command("new", "new");
         return std::string();
       }},
      {"email", [](A& a, XmlNode p, int) { return a.SendMail(p); }},
      {"csv import", [](A& a, XmlNode p, int) {
         const std::string r = a.CSVImport(p);
         a.Trace("csv import completed.");
         return r;
       }},
      {"excel import", [](A& a, XmlNode p, int) {
         const std::string r = a.ExcelImport(p);
         a.Trace("Excel import completed.");
         a.OpenResultsFile();
         return r;
       }},
      {"dbf import", [](A& a, XmlNode, int) {
         a.Trace("dbf import completed.");
         if (FileExists(a.gf().StartPath + "Results.txt")) a.Command("openfile", "Results.txt");
         return std::string();
       }},
      {"post from sql result", [](A& a, XmlNode p, int) {
         const std::string r = a.SQLResultImport(p);
         a.Trace("SQL Result Import completed.");
         a.OpenResultsFile();
         return r;
       }},
      {"import into grid", [](A& a, XmlNode p, int) { return a.CopyCSVToDC(p); }},
      {"send", [](A& a, XmlNode p, int) { return a.SendMessage(p); }},
      {"set value", [](A& a, XmlNode p, int) {
         if (a.StoreData != nullptr) {
           if (!a.SetValueInAction) Unassigned("SetValueInAction");
           a.SetValueInAction(p);
         }
         return std::string();
       }},
      {"fill", [](A& a, XmlNode p, int) {
         if (a.StoreData != nullptr) {
           if (!a.DoFillInAction) Unassigned("DoFillInAction");
           a.DoFillInAction(p);
         }
         return std::string();
       }},
      {"field access", [](A& a, XmlNode p, int) {
         a.FieldAccessTask(p);
         return std::string();
       }},
      {"show message", [](A& a, XmlNode p, int) { return a.AsMessage(a.showUserMessage(p)); }},
      {"page load", [](A& a, XmlNode p, int) { return "pageload," + a.OpenPageTask(p, "loadpage"); }},
      {"page open", [](A& a, XmlNode p, int) { return "pageopen," + a.OpenPageTask(p, "openpage"); }},
      {"pdf", [](A& a, XmlNode p, int) { return a.PdfTask(p); }},
      {"doattach", attach},
      {"attach", attach},
      {"view attachment", [](A& a, XmlNode p, int) { return a.ViewAttachmentTask(p); }},
      {"print form", [](A& a, XmlNode p, int) { return a.PrintFormTask(p); }},
      {"preview form", [](A& a, XmlNode p, int) { return a.PreviewFormTask(p); }},
      {"data syncronize", nothing},
      {"exchange data", nothing},
      {"ftp upload/download ", ftpJob},
      {"ftp import/export", ftpJob},
      {"ftp file delete", [](A& a, XmlNode p, int) { return a.AsMessage(a.doftpfiledel(p)); }},
      {"ftp folder create", [](A& a, XmlNode p, int) { return a.AsMessage(a.doftpfoldercreate(p)); }},
      {"close window", [](A& a, XmlNode, int) {
         a.Command("close", "close window");
         return std::string();
       }},
      {"clear form", [](A& a, XmlNode, int) {
         a.Command("clear", "clear form");
         return std::string();
       }},
      {"xcall", [](A& a, XmlNode p, int i) {
         std::vector<XmlNode> own;
         const std::vector<XmlNode>& nodes = a.TaskNodes(own);
         const std::string id = i >= 0 && static_cast<size_t>(i) < nodes.size() ? Attr(nodes[i], "id") : "";
         return a.doXCall(p, i + 1, id);
       }},
      {"xml import", [](A&, XmlNode, int) { return std::string("XML file Imported"); }},
  };
  return table;
}

std::string TDoCoreAction::RunUserDefinedTask(XmlNode pnode) {
  EvalUserDefinedTask(pnode);
  if (CoreParser != nullptr &&
      (!CoreParser->ExpSqlFileName.empty() || !CoreParser->FilesGeneratedByFunctions.empty())) {
    std::string v = CoreParser->ExpSqlFileName.empty()
                        ? CoreParser->FilesGeneratedByFunctions
                        : CoreParser->ExpSqlFileName + "," + CoreParser->FilesGeneratedByFunctions;
    v.pop_back();
    Command("openfile", v);
  }
  if (gf().CopyTrans) Command("copytrans", "true");
  return "";
}

std::string TDoCoreAction::ExecTask(int i) {
  Error_msg.clear();
  std::string result;
  try {
    XmlNode task = root;
    if (HasAttr(root, "localnum")) {
      std::vector<XmlNode> own;
      const std::vector<XmlNode>& nodes = TaskNodes(own);
      if (i < 0 || static_cast<size_t>(i) >= nodes.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
      task = nodes[i];
    }
    name = task ? task.name() : "";
    act = LowerCase(Attr(task, "task"));
    Trace("Executing task - " + act);
    XmlNode pnode = FirstElement(task) ? FirstElement(task) : task;
    for (const TTaskRow& row : TaskTable()) {
      if (act == row.keyword) {
        result = row.run(*this, pnode, i);
        break;
      }
    }
    Trace("Executing task " + act + " over");
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\ExecTask - " + Error_msg);
    if (breakonerror) throw;
    gf().Work.PassLimit();
    Trace("Error in Executing task " + act);
    createmsgnode(Error_msg);
    Trace(Error_msg);
    if (StartsWithErrorMarker(Error_msg)) return Error_msg;
    throw;
  }
  return result;
}

}  // namespace qrv
