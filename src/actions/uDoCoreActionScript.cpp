// User-defined tasks: the evaluator events this object serves and the expression sets.

#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "platform/uFormatSettings.h"
#include "platform/uStringGrid.h"
#include "platform/uText.h"

namespace qrv {

namespace {

// One evaluator event served by the action object: how it is bound and unbound.
struct TBinding {
  void (*bind)(TDoCoreAction& a, TFennicEVAL& p);
  void (*unbind)(TFennicEVAL& p);
};

template <auto Field>
void Clear(TFennicEVAL& p) {
  p.*Field = nullptr;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

std::string Marker(const std::string& line) {
  const std::string m = LowerCase(Trim(line));
  return m == "@start" || m == "@row" || m == "@end" ? m : std::string();
}

}  // namespace

namespace {

// The events a script reaches through this object; the handlers of the tasks that come later
// add their rows here.
const std::vector<TBinding>& Bindings() {
  using A = TDoCoreAction;
  using P = TFennicEVAL;
  static const std::vector<TBinding> table = {
      {[](A& a, P& p) {
         p.OnSetCaption = [&a](const std::string& f, const std::string& c) { a.OnSetCaption(f, c); };
       },
       Clear<&P::OnSetCaption>},
      {[](A& a, P& p) {
         p.OnDownLoadAttachment = [&a](const std::string& t, const std::string& r, const std::string& n,
                                       const std::string& f) { a.DownLoadAttachment(t, r, n, f); };
       },
       Clear<&P::OnDownLoadAttachment>},
      {[](A& a, P& p) { p.OnSendToSign = a.OnUpdateDigiSign; }, Clear<&P::OnSendToSign>},
      {[](A& a, P& p) { p.OnLoadAndSave = a.LoadAndSave; }, Clear<&P::OnLoadAndSave>},
      {[](A& a, P& p) {
         p.OnOpenTstruct = [&a](const std::string& n, const std::string& s, const std::string& v,
                                const std::string& f) { return a.OnOpenTstruct(n, s, v, f); };
       },
       Clear<&P::OnOpenTstruct>},
      {[](A& a, P& p) {
         p.OnOpenIview = [&a](const std::string& n, const std::string& s, const std::string& v,
                              const std::string& f) { return a.OnOpenIview(n, s, v, f); };
       },
       Clear<&P::OnOpenIview>},
      {[](A& a, P& p) {
         p.OnViewAttachment = [&a](const std::string& n) { return a.OnViewAttachment(n); };
       },
       Clear<&P::OnViewAttachment>},
      // Evaluator callbacks.
      {[](A& a, P& p) { p.OnSaveJSONData = [&a](const std::string& j) { return a.SaveJSONData(j); }; },
       Clear<&P::OnSaveJSONData>},
      {[](A& a, P& p) {
         p.OnGetJsonValue = [&a](const std::string& j, const std::string& n1, const std::string& n2,
                                 const std::string& n3, const std::string& n4, const std::string& n5) {
           return a.GetJsonValue(j, n1, n2, n3, n4, n5);
         };
       },
       Clear<&P::OnGetJsonValue>},
      {[](A& a, P& p) {
         p.OnCreateIview = [&a](const std::string& n, const std::string& c, const std::string& sql,
                                const std::string& prm) { return a.CreateIview(n, c, sql, prm); };
       },
       Clear<&P::OnCreateIview>},
      {[](A& a, P& p) {
         p.OnSaveIview = [&a](const std::string& n, const std::string& pg) { return a.SaveIview(n, pg); };
       },
       Clear<&P::OnSaveIview>},
      {[](A& a, P& p) { p.OnDeleteIview = [&a](const std::string& n) { return a.DeleteIview(n); }; },
       Clear<&P::OnDeleteIview>},
      {[](A& a, P& p) { p.OnSendEMail = [&a](const std::string& d) { a.SendEMail(d); }; },
       Clear<&P::OnSendEMail>},
      {[](A& a, P& p) {
         p.OnZnImport = [&a](const std::string& d, const std::string& f, const std::string& u) {
           a.ZnImport(d, f, u);
         };
       },
       Clear<&P::OnZnImport>},
      {[](A& a, P& p) { p.OnZnExecuteAPI = [&a](const std::string& d) { return a.ZnExecuteAPI(d); }; },
       Clear<&P::OnZnExecuteAPI>},
      // Transaction tasks.
      {[](A& a, P& p) { p.OnSave = [&a](const std::string& t) { return a.DoSave(t); }; }, Clear<&P::OnSave>},
      {[](A& a, P& p) {
         p.OnPost = [&a](const std::string& n, const std::string& g, const std::string& f) {
           return a.DoPost(n, g, f);
         };
       },
       Clear<&P::OnPost>},
      {[](A& a, P& p) {
         p.OnCancelTransaction = [&a](const std::string& t, const std::string& r, const std::string& rem) {
           return a.DoCancelTransaction(t, r, rem);
         };
       },
       Clear<&P::OnCancelTransaction>},
      {[](A& a, P& p) {
         p.OnDeleteTransaction = [&a](const std::string& t, const std::string& r) {
           return a.DoDeleteTransaction(t, r);
         };
       },
       Clear<&P::OnDeleteTransaction>},
      {[](A& a, P& p) {
         p.OnLoadTransaction = [&a](const std::string& n, const std::string& c, const std::string& s,
                                    const std::string& v, const std::string& f) {
           return a.DoLoadTransaction(n, c, s, v, f);
         };
       },
       Clear<&P::OnLoadTransaction>},
      {[](A& a, P& p) {
         p.OnShowMessage = [&a](const std::string& m, const std::string& c) { return a.OnShowMessage(m, c); };
       },
       Clear<&P::OnShowMessage>},
      {[](A& a, P& p) {
         p.OnCSVImporting = [&a](const std::string& n, const std::string& pf, const std::string& gf,
                                 const std::string& fv, const std::string& mf, const std::string& sep) {
           return a.OnCSVImporting(n, pf, gf, fv, mf, sep);
         };
       },
       Clear<&P::OnCSVImporting>},
      {[](A& a, P& p) {
         p.OnImportIntoGrid = [&a](const std::string& t, const std::string& fv, const std::string& sep,
                                   const std::string& mf) { return a.OnImportIntoGrid(t, fv, sep, mf); };
       },
       Clear<&P::OnImportIntoGrid>},
      {[](A& a, P& p) {
         p.OnSQLPost = [&a](const std::string& sql, const std::string& t, const std::string& g, const std::string& pf,
                            const std::string& n) { return a.SQLPost(sql, t, g, pf, n); };
       },
       Clear<&P::OnSQLPost>},
      // Print tasks.
      {[](A& a, P& p) {
         p.OnPdf = [&a](const std::string& s, const std::string& f, const std::string& n, const std::string& sh,
                        const std::string& d, const std::string& pp, const std::string& db) {
           return a.DoPdf(s, f, n, sh, d, pp, db);
         };
       },
       Clear<&P::OnPdf>},
      {[](A& a, P& p) {
         p.OnPrintForm = [&a](const std::string& s, const std::string& f) { return a.DoPrintForm(s, f); };
       },
       Clear<&P::OnPrintForm>},
      {[](A& a, P& p) {
         p.OnPreviewForm = [&a](const std::string& s, const std::string& f, const std::string& n,
                                const std::string& db) { return a.DoPreviewForm(s, f, n, db); };
       },
       Clear<&P::OnPreviewForm>},
      {[](A& a, P& p) {
         p.OnPostFromIview = [&a](const std::string& t, const std::string& g, const std::string& pf,
                                  const std::string& m) { return a.PostFromIview(t, g, pf, m); };
       },
       Clear<&P::OnPostFromIview>},
      {[](A& a, P& p) { p.OnZnPrint = [&a](const std::string& d) { return a.ZnPrint(d); }; },
       Clear<&P::OnZnPrint>},
  };
  return table;
}

}  // namespace

void TDoCoreAction::BindEvents(TFennicEVAL& p) {
  for (const TBinding& b : Bindings()) b.bind(*this, p);
  for (TFennicEVAL* known : boundParsers_)
    if (known == &p) return;
  boundParsers_.push_back(&p);
}

void TDoCoreAction::UnbindEvents(TFennicEVAL& p) const {
  for (const TBinding& b : Bindings()) b.unbind(p);
}

void TDoCoreAction::RunLines(const std::vector<std::string>& lines) {
  // The evaluator keeps no pointer to the lines once they ran or failed.
  struct Reset {
    TFennicEVAL* p;
    ~Reset() { p->ExprSet = nullptr; }
  } reset{CoreParser};
  CoreParser->ExprSet = &lines;
  CoreParser->EvalExprSet(0);
}

void TDoCoreAction::EvalUserDefinedTask(XmlNode n) {
  XmlNode set = FirstElement(n);
  if (!set || CoreParser == nullptr) return;
  BindEvents(*CoreParser);
  Trace("Assigning expression set to parser");
  std::vector<std::string> lines;
  for (XmlNode c = FirstElement(set); c; c = NextElement(c)) lines.push_back(NodeText(c));
  bool sections = false;
  if (SelectedRowList && stype == "iviews")
    for (const std::string& l : lines) sections = sections || !Marker(l).empty();
  if (sections) {
    Trace("Expression: " + Joined(lines));
    EvalExprSetForRows(lines);
    return;
  }
  Trace("Expression : " + Joined(lines));
  CoreParser->raiseonactionerr = breakonerror;
  RunLines(lines);
}

void TDoCoreAction::EvalExprSetForRows(const std::vector<std::string>& lines) {
  std::vector<std::string> start, rows, end;
  std::vector<std::string>* section = nullptr;
  for (const std::string& l : lines) {
    const std::string m = Marker(l);
    if (m == "@start")
      section = &start;
    else if (m == "@row")
      section = &rows;
    else if (m == "@end")
      section = &end;
    else if (section != nullptr)
      section->push_back(l);
  }
  if (!start.empty()) RunLines(start);
  if (!rows.empty()) {
    for (int r = 0; r < SelectedRowList->RowCount(); ++r) {
      const std::string& cell = static_cast<const TStringGrid&>(*SelectedRowList).Cells(0, r);
      RegisterIviewRowVars(StrToInt(cell));
      RunLines(rows);
    }
  }
  if (!end.empty()) RunLines(end);
}

}  // namespace qrv
