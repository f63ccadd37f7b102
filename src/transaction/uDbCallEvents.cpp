// Event actions of the transaction session: the bound actions run through the action engine or
// only their script steps in the session's evaluator, and the handlers those scripts reach (the
// SQL post and the fill).
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uImportFactory.h"
#include "database/uDBManager.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "posting/uStoreFillStruct.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

// The binding is for Event (any letter case) and, when Element is given, for that element.
bool Matches(const TEventRec& rec, const std::string& Event, const std::string& Element) {
  if (LowerCase(rec.Event) != LowerCase(Event)) return false;
  return Element.empty() || LowerCase(rec.Element) == LowerCase(Element);
}

bool IsScriptTask(XmlNode step) {
  if (Attr(step, "op") != "5") return false;
  const std::string task = LowerCase(Attr(step, "task"));
  return task == "user defined task" || task == "scripts";
}

}  // namespace

std::string TDbCall::RunEventActions(const std::string& Event, const std::string& Element) {
  std::unique_ptr<TDoCoreAction> own;
  TDoCoreAction* a = act;
  if (a == nullptr) {
    own = std::make_unique<TDoCoreAction>(znprovider);
    a = own.get();
  }
  a->SetParser(Parser.get());
  // The evaluator goes back to the session whatever the engine raises.
  struct TGiveBack {
    TDoCoreAction* a;
    ~TGiveBack() { a->ReSetParser(); }
  } giveBack{a};
  a->stype = "tstructs";
  a->sName = fTransid;
  a->StoreData = StoreData.get();
  a->RecId = FloatToStr(LastSavedId, FormatSettings());
  Trace("Execute action from dbcall");
  std::string result;
  for (const TEventRec& rec : EventList) {
    if (!Matches(rec, Event, Element)) continue;
    a->root = ChildNode(ActNode, rec.Action);
    result = a->Execute();
    if (result.rfind("@error*", 0) == 0) {
      ErrorStr = result.substr(7);
      Trace("Result from action after save : " + ErrorStr);
    } else {
      Trace("Result from action after save : " + result);
    }
  }
  return result;
}

std::string TDbCall::ExecuteEventAction(const std::string& Event, const std::string& Element) {
  for (const TEventRec& rec : EventList) {
    if (!Matches(rec, Event, Element)) continue;
    XmlNode a = ChildNode(ActNode, rec.Action);
    if (!a || !FirstElement(a)) continue;
    XmlNode step = FirstElement(a);
    // A first step without content ends the run for every later binding too.
    if (!FirstElement(step)) break;
    if (!IsScriptTask(step)) continue;
    XmlNode t = FirstElement(step);
    if (!FirstElement(t)) break;
    BreakOnError = Attr(a, "breakonerror") == "yes";
    std::vector<std::string> lines;
    for (XmlNode l = FirstElement(FirstElement(t)); l; l = NextElement(l)) lines.push_back(NodeText(l));

    TFennicEVAL& p = *Parser;
    p.OnSQLPost = [this](const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                         const std::string& PrimaryField, const std::string& SQLName) {
      return SQLPost(SQLText, Target, GroupField, PrimaryField, SQLName);
    };
    p.OnFill = [this](const std::string& xmlstring) { DoFillStruct(xmlstring); };
    struct TRelease {
      TFennicEVAL& p;
      ~TRelease() { p.ExprSet = nullptr; }
    } release{p};
    p.ExprSet = &lines;
    p.EvalExprSet(0);

    if (!p.ExpSqlFileName.empty() || !p.FilesGeneratedByFunctions.empty()) {
      std::string files = p.ExpSqlFileName.empty() ? p.FilesGeneratedByFunctions
                                                   : p.ExpSqlFileName + "," + p.FilesGeneratedByFunctions;
      files.pop_back();
      AddCmdNode("openfile", files);
      cmdnode += "},";
    }
  }
  return "";
}

void TDbCall::AddCmdNode(const std::string& cmd, const std::string& cmdval) {
  cmdnode += "{\"cmd\":\"" + TDoCoreAction::JsonText(cmd) + "\",\"cmdval\":\"" + TDoCoreAction::JsonText(cmdval) + "\"";
}

std::string TDbCall::SQLPost(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                             const std::string& PrimaryField, const std::string& SQLName) {
  if (Trim(SQLText).empty()) return "";
  try {
    TValidate* v = EventValidate();
    TSqlResultPost r;
    r.SQLText = SQLText;
    r.Target = Target;
    r.GroupField = GroupField;
    r.PrimaryField = PrimaryField;
    r.SQLName = SQLName;
    r.PrimaryId = v != nullptr && v->StoreData() != nullptr ? v->StoreData()->LastSavedRecordId : 0;
    r.BreakOnError = BreakOnError;
    r.IsScheduled = IsScheduled;
    std::unique_ptr<IImportEngine> engine = CreateImportEngine(znprovider);
    engine->ReadFromSqlResult(r, v);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (znprovider != nullptr && znprovider->dbm != nullptr && znprovider->dbm->gf) {
      TGeneralFunctions& g = *znprovider->dbm->gf;
      g.DoDebug->Log(g.Qrv_logstr + "\\uDbcall\\SQLPost - " + message);
      // A limit met within the post fails the record that started the chain, not only this post.
      g.Work.PassLimit();
    }
    return "@error*" + message + " in " + Target;
  }
  return "";
}

void TDbCall::DoFillStruct(const std::string& xmlstring) {
  XmlDoc doc;
  doc.LoadXml(xmlstring);
  TStoreFillStruct fill;
  fill.qrv = znprovider;
  fill.validate = EventValidate();
  fill.StoreData = StoreData.get();
  fill.NewTrans = StoreData ? StoreData->NewTrans : false;
  fill.ActionNode = doc.Root();
  fill.Fill();
}

void TDbCall::SetEventValidate(TValidate* RecValidate) { lentValidate_ = RecValidate; }

void TDbCall::ResetEventValidate() { lentValidate_ = nullptr; }

TValidate* TDbCall::EventValidate() const { return lentValidate_ != nullptr ? lentValidate_ : MainValidate; }

}  // namespace qrv
