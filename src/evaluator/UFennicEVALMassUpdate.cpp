// TFennicEVAL::DoMassUpdate: one change applied to the nodes of many stored form definitions,
// with the relational field table kept alongside and a summary file for the host.
#include <optional>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseText.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

TFennicEVAL::TMassChange ChangeOf(const std::string& changewhat) {
  struct Row {
    const char *what, *code, *column;
  };
  static const Row rows[] = {{"caption", "a2", "caption"},
                             {"expression", "a13", "expression"},
                             {"validation", "a14", "valexpr"},
                             {"sql", "a22", "fldsql"},
                             {"source field in genmap", "a8", "srcfld"},
                             {"source field in mdmap", "a5", "srcfld"},
                             {"source field in fillgrid", "a7", "srcfld"}};
  TFennicEVAL::TMassChange c;
  for (const Row& r : rows)
    if (changewhat == r.what) {
      c.code = r.code;
      c.column = r.column;
    }
  return c;
}

// Every occurrence of `search` (ignoring case) replaced by `replace`.
std::string ReplaceAllText(const std::string& text, const std::string& search, const std::string& replace) {
  if (search.empty()) return text;
  const std::string lowerText = parse::Lower(text), lowerSearch = parse::Lower(search);
  std::string out;
  size_t from = 0;
  for (size_t at = lowerText.find(lowerSearch); at != std::string::npos;
       at = lowerText.find(lowerSearch, from)) {
    out.append(text, from, at - from);
    out += replace;
    from = at + search.size();
  }
  return out + text.substr(from);
}

std::string JoinedChildren(XmlNode e) {
  if (!FirstElement(e)) return NodeText(e);
  std::string s;
  for (XmlNode c = FirstElement(e); c; c = NextElement(c)) {
    if (!s.empty()) s += "\r\n";
    s += NodeText(c);
  }
  return s;
}

}  // namespace

void TFennicEVAL::DoMassUpdate() {
  IRecordAccess* store = StoreData();
  if (!WorkOnStoreData || store == nullptr || dbm == nullptr) return;
  auto value = [&](const char* name) {
    std::string v;
    store->FindCell(name, 1, [&](const TRecordCell& c) {
      v.assign(c.Value);
      return true;
    });
    return v;
  };

  // The summary is the program's own file of a fixed name: a link, FIFO or device planted at the
  // name is refused, never followed or waited on.
  const std::string summaryPath = gf->StartPath + "Results.txt";
  TFd summaryFd;
  try {
    summaryFd = OpenOwnFile(summaryPath, TWriteMode::kTruncate);
  } catch (const EDataFileError& e) {
    throw EEvalError("Cannot create " + summaryPath + ": " + e.what());
  }
  auto summary = [&](const std::string& text) { WriteAllToFd(summaryFd.get(), text, summaryPath); };
  std::unique_ptr<TZnProvider> provider = TZnProvider::create(dbm);
  std::unique_ptr<TXDS> fields = dbm->GetXDS();
  std::unique_ptr<TXDS> rows = dbm->GetXDS();
  rows->Setbuffered(true);
  rows->SetSqlText("select * from Qrv_AppMgr order by tstruct");
  rows->open();

  TMassChange change = ChangeOf(parse::Lower(value("changewhat")));
  change.search = value("searchstr");
  change.replace = value("replacestr");
  change.readonly = parse::Lower(value("readonly"));
  change.visible = parse::Lower(value("visible"));

  summary("Change Management Console Update Summary\n************************************\n");

  const std::string conn = gf->connectionname;
  XmlDocPtr doc;
  std::string form;
  // Each form's changes are all or nothing.
  std::optional<TTransactionScope> formChanges;
  auto finish = [&] {
    summary("Updating Tstruct : " + form + "\n");
    if (!OnCallStoreDependency) {
      // Nothing is saved, so the field-table changes of this form are undone as well.
      formChanges->RollBack();
      return;
    }
    std::string error;
    try {
      error = OnCallStoreDependency(*doc, form);
      if (error.empty()) provider->SetStructure("tstructs", form, "", *doc, false);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error.empty()) {
      formChanges->RollBack();
      summary("Error : " + error + "\n\n");
    } else {
      formChanges->Commit();
      summary("Tstruct : " + form + " has been updated successfully.\n\n");
    }
  };

  try {
    for (; !rows->eof(); rows->next()) {
      const std::string rowForm = rows->fieldbyname("tstruct").AsString();
      if (doc && rowForm != form) {
        finish();
        doc.reset();
      }
      if (!doc) {
        form = rowForm;
        doc = provider->GetStructure("tstructs", form, "", "");
        SetAttr(doc->Root(), "mupd", "y");
        SetAttr(doc->Root(), "mupddt", DateToStr(gf->Now(), gf->ShortDateFormat));
        formChanges.emplace(*dbm, conn);
      }
      const std::string fname = parse::Lower(rows->fieldbyname("fname").AsString());
      XmlNode node = FindNode(doc->Root(), fname);
      if (!node) continue;
      UpdateMassNode(node, change, form, fname, *fields);
    }
    if (doc) finish();
  } catch (...) {
    formChanges.reset();
    throw;
  }
  summaryFd.Reset();
  if (OnShowReport) OnShowReport();
}

void TFennicEVAL::UpdateMassNode(XmlNode node, const TMassChange& change, const std::string& form,
                                 const std::string& fname, TXDS& fields) {
  std::string newValue;
  if (change.code == "a22") {
    // A missing a7 or a22 reads empty and is created when written.
    XmlNode a22 = ChildNode(ChildNode(node, "a7"), "a22");
    const std::string current = Trim(JoinedChildren(a22));
    newValue = change.search.empty() && !change.replace.empty()
                   ? change.replace
                   : ReplaceAllText(current, change.search, change.replace);
    if (!a22) a22 = GetOrAddChild(GetOrAddChild(node, "a7"), "a22");
    while (a22.first_child()) a22.remove_child(a22.first_child());
    for (size_t at = 0; at < newValue.size(); at += 100) AddChild(a22, "l", newValue.substr(at, 100));
  } else if (XmlNode e = change.code.empty() ? XmlNode() : ChildNode(node, change.code)) {
    newValue = change.search.empty() && !change.replace.empty()
                   ? change.replace
                   : ReplaceAllText(NodeText(e), change.search, change.replace);
    SetNodeText(e, newValue);
  }
  if (change.readonly != "n/a")
    if (XmlNode e = ChildNode(node, "a10")) SetNodeText(e, change.readonly == "yes" ? "True" : "False");
  if (change.visible != "n/a")
    if (XmlNode e = ChildNode(node, "a8")) SetNodeText(e, change.visible == "yes" ? "False" : "True");

  try {
    const TBindValues where{{form, "c"}, {fname, "c"}};
    fields.Edit("qrvflds", "tstruct = :t and fname = :f", where);
    if (!change.column.empty() && change.column != "fldsql") fields.Submit(change.column, newValue, "c");
    if (change.visible != "n/a") fields.Submit("hidden", change.visible == "yes" ? "F" : "T", "c");
    if (change.readonly != "n/a") fields.Submit("readonly", change.readonly == "yes" ? "T" : "F", "c");
    fields.Post();
    if (change.column == "fldsql")
      fields.WriteStream("fldSQl", "qrvflds", "tstruct = :t and fname = :f", newValue, false, where);
  } catch (const std::exception& e) {
    TraceLine(std::string("Error while updating QrvFlds table. ") + e.what());
  }
}

}  // namespace qrv
