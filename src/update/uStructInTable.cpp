/*
 * Flattens stored form definitions into database tables, with rows for the form, its fields,
 * frames, pop grids, maps and fill grids. saveallstruct lists the forms and passes them one by one
 * to Structwise, which deletes the old rows, loads the definition, runs the writers in a fixed
 * order and commits them as one unit. Writers report failure through ErrMsg, which Structwise
 * turns into an exception that rolls the form back, and the run goes on with the next form. A log
 * file that cannot be written raises EInOutError instead, which passes through the handlers and
 * ends the run. The datasets, sdef, the current nodes and the line buffers are members shared by
 * the writers.
 */
#include "update/uStructInTable.h"

#include <cerrno>
#include <cstring>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uGetDependencies.h"
#include "definitions/uStructDef.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "transaction/uDbCall.h"
#include "update/uStructInTableText.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

using namespace structtext;

// saveallstruct spells this name out again in its failure message, so the two have to change
// together.
const char* const kLogName = "dataupd.txt";

// The element a writer reads; a missing one fails the object being written.
XmlNode Required(XmlNode parent, const std::string& name) {
  // An empty parent counts as a missing child, so a caller may pass the result of an earlier
  // lookup unchecked.
  XmlNode n = parent ? ChildNode(parent, name) : XmlNode();
  if (!n) throw EUpdateError("The definition has no element " + name);
  return n;
}

}  // namespace

// Keeps the open log and the code page its lines are converted to, so WriteLog need not look the
// code page up again.
struct TstructInTable::LogFile {
  TFd out;
  std::string codePage;
};

// Two datasets are needed because saveDC still has an unposted row in x when SavePopDc writes its
// own row through xl. Creating the object also empties the log of an earlier run, and a log that
// cannot be opened makes construction fail, so no form is touched without one.
TstructInTable::TstructInTable(TZnProvider* Znpro) : qrv(Znpro) {
  x = qrv->dbm->GetXDS();
  xl = qrv->dbm->GetXDS();
  f = std::make_unique<LogFile>();
  f->codePage = LocalAnsiCodePage(gf().LocalProps);
  try {
    f->out = OpenOwnFile(kLogName, TWriteMode::kTruncate, 0666);
  } catch (const EDataFileError& e) {
    // A code of 0 carries no system error, so the exception's own text is used instead of
    // strerror.
    throw EInOutError(e.Code(), std::string("Cannot create file \"") + kLogName + "\". " +
                                    (e.Code() != 0 ? std::strerror(e.Code()) : e.what()));
  }
}

// Defined here and not in the header because LogFile is complete only in this file, and destroying
// the owned LogFile needs the complete type.
TstructInTable::~TstructInTable() = default;

TGeneralFunctions& TstructInTable::gf() const { return *qrv->dbm->gf; }

// Takes UTF-8 and writes it in the local ANSI code page with a CR LF ending. A write failure
// becomes EInOutError, which the writers catch ahead of std::exception and rethrow: otherwise a
// dead log would be treated as the fault of a single form.
void TstructInTable::WriteLog(const std::string& line) {
  try {
    WriteAllToFd(f->out.get(), Utf8ToAnsi(line, f->codePage) + "\r\n", kLogName);
  } catch (const EDataFileError&) {
    throw EInOutError(EIO, std::string("I/O error writing ") + kLogName);
  }
}

// Goes to the debug log, not to dataupd.txt, and does nothing when debugging is off, so a failure
// that users must see also needs WriteLog.
void TstructInTable::LogError(const std::string& routine, const std::string& message) const {
  if (qrv && gf().DoDebug) gf().DoDebug->LogQuietly(gf().Qrv_logstr, "uStructInTable", routine, message);
}

// Both values are quoted for the connected database type, but column goes into the SQL as it
// stands and must be a fixed column name. RowWhere(name, "mname", mname) selects the one map of
// that form.
std::string TstructInTable::RowWhere(const std::string& name, const std::string& column,
                                     const std::string& value) const {
  const std::string db = LowerCase(qrv->dbm->Connection->DbType);
  return "tstruct = " + QuoteLiteral(db, name) + " and " + column + " = " + QuoteLiteral(db, value);
}

// Long texts go into a row that already exists, so the row has to be posted before this is called
// with a condition that finds it.
void TstructInTable::WriteMemo(TXDS& ds, const std::string& column, const std::string& table,
                               const std::string& where, const std::string& text) {
  ds.WriteStream(column, table, where, text, false);
}

// Structwise sets sdef before any writer runs. The writers fetch the root again through this
// method because some of them empty xnode when they finish; saveDC is the exception and relies on
// the xnode it finds.
XmlNode TstructInTable::DefinitionRoot() const {
  XmlNode root = sdef && sdef->XML() ? sdef->XML()->Root() : XmlNode();
  if (!root) throw EUpdateError("The form " + sdef->Transid + " has no stored definition");
  return root;
}

// FailedForms, not ErrMsg, decides the returned message: Structwise clears ErrMsg for a later
// form, so a failure followed by a success would otherwise be lost.
std::string TstructInTable::saveallstruct() {
  ErrMsg.clear();
  FailedForms.clear();
  // The list is read to its end and closed before the first form is written, so no cursor on
  // tstructs stays open across the forms' transactions.
  std::vector<std::pair<std::string, std::string>> forms;
  {
    auto list = qrv->dbm->GetXDS();
    list->Setbuffered(true);
    list->SetSqlText("select name,updatedon from tstructs");
    list->open();
    for (list->first(); !list->eof(); list->next())
      forms.emplace_back(list->fieldbyname("name").AsString(), list->fieldbyname("updatedon").AsString());
    list->close();
  }
  for (const auto& [name, updatedon] : forms) {
    // Handed over through the member: SaveTStruct stores it as UpdatedOn, so it must be set before
    // Structwise runs for that form.
    getupdtime = updatedon;
    Structwise(name);
  }
  return FailedForms.empty() ? "Data generated successfully"
                             : "Error in data generation. Please refer 'dataupd.txt' file.";
}

// Saves one form, all or nothing. An ordinary failure is recorded by FormFailed and the method
// returns normally, so a caller learns of it from FailedForms or ErrMsg; only a log failure is
// thrown onward.
void TstructInTable::Structwise(const std::string& name) {
  if (ForKvd) return kvd_Structwise(name);
  TDBManager& dbm = *qrv->dbm;
  const std::string& cn = gf().connectionname;
  sdef.reset();
  std::unique_ptr<TGetDependencies> deps;
  try {
    // The old rows go in the same transaction as the new ones: a form that fails keeps them.
    // Inside a caller's transaction the form has a savepoint of its own.
    TTransactionScope scope(dbm, cn);
    WriteLog("Updating tstruct " + name);
    deleteexistdata(name);
    sdef = std::make_unique<TStructDef>(qrv, name, "", "");
    // Throws when the form has no stored definition. The delete above is then rolled back, so the
    // form's old rows survive.
    xnode = DefinitionRoot();
    sxml = std::make_unique<XmlDoc>();
    // Going through text makes sxml a separate document, so changes to it do not reach the one
    // that sdef holds.
    sxml->LoadXml(NodeXml(xnode));
    deps = std::make_unique<TGetDependencies>(qrv, name, sdef->XML());
    deps->StoreInTable = true;
    // The loop below takes any text in ErrMsg as a failure, so a message left by an earlier form
    // would fail this one at its first writer.
    ErrMsg.clear();
    struct Writer {
      void (TstructInTable::*fn)(const std::string&);
      const char* prefix;
    };
    // The order matters: saveDC reads the xnode that saveflds leaves behind, and saveMDMaps
    // empties it. The prefix tells which step failed: if saveDC leaves "X", the form is logged as
    // "Error in - name: save dc - X".
    static const Writer kWriters[] = {{&TstructInTable::SaveTStruct, "save tstruct - "},
                                      {&TstructInTable::saveflds, "save fields - "},
                                      {&TstructInTable::saveDC, "save dc - "},
                                      {&TstructInTable::saveMDMaps, "save mdmaps - "},
                                      {&TstructInTable::saveGenmaps, "save genmaps - "},
                                      {&TstructInTable::saveFillgrid, "save fillgrids - "}};
    for (const Writer& w : kWriters) {
      (this->*w.fn)(name);
      // Writers swallow their own exceptions, so without this check a half-written form would
      // reach the commit.
      if (!ErrMsg.empty()) throw EUpdateError(w.prefix + ErrMsg);
    }
    // Dependencies are part of the same unit: an error here also takes back the rows the six
    // writers have just posted.
    deps->GetDependencies();
    if (!deps->ErrStr.empty()) throw EUpdateError("GetDependencies - " + deps->ErrStr);
    scope.Commit();
  } catch (const EInOutError&) {
    // The log file cannot take the failure line either (the scope has rolled the form back).
    sdef.reset();
    // saveallstruct has no handler, so this ends the whole run and the remaining forms are not
    // visited.
    throw;
  } catch (const std::exception& e) {
    // By this point the scope inside the try block has been destroyed and the form rolled back, so
    // the failure is recorded after the database is back in its earlier state.
    FormFailed(name, e.what(), dbm, cn);
    return;
  }
  sdef.reset();
  xnode = inode = cnode = XmlNode();
}

// Writing the log comes last because it can throw: by then the form is already in FailedForms and
// the definition and nodes are released.
void TstructInTable::FormFailed(const std::string& name, const std::string& message, TDBManager& dbm,
                                const std::string& cn) {
  LogError("Structwise", message);
  ErrMsg = "Error in - " + name + ": " + message;
  FailedForms.push_back(name);
  sdef.reset();
  xnode = inode = cnode = XmlNode();
  WriteLog(ErrMsg);
}

// Covers the nine tables the writers below fill. A further table written there must be added here
// too, or a second run would leave its old rows beside the new ones.
void TstructInTable::deleteexistdata(const std::string& name) {
  const std::string literal = QuoteLiteral(LowerCase(qrv->dbm->Connection->DbType), name);
  for (const char* table : {"qrvtstructs", "qrvflds", "qrvdc", "qrvpopdc", "qrvmdmaps", "qrvgenmaps", "qrvgenmapdtl",
                            "qrvfillgrid", "qrvfgdtl"})
    qrv->ExecSQL(std::string("delete from ") + table + " where tstruct = " + literal, "", "", false);
}

// Writes the single qrvtstructs row, mostly from sdef; the tracking lists and the purpose come
// from the XML itself.
void TstructInTable::SaveTStruct(const std::string& name) {
  try {
    xnode = DefinitionRoot();
    // The form header is found by position, as the first element under the root, not by its name.
    inode = FirstElement(xnode);
    WriteLog(" Updating TStruct :" + name);
    const XmlNode a6 = ChildNode(inode, "a6");
    x->Append("qrvtstructs");
    x->Submit("tstruct", name, "c");
    x->Submit("caption", sdef->Caption, "c");
    x->Submit("SaveCtrlFld", sdef->savecontrol, "c");
    x->Submit("DelCtrlFld", sdef->delcontrol, "c");
    x->Submit("Attach", TF(sdef->attach), "c");
    x->Submit("SearchCond", sdef->SearchCond, "c");
    x->Submit("ListView", TF(sdef->ListView), "c");
    x->Submit("SchemaName", sdef->SchemaName, "c");
    x->Submit("WorkFlow", TF(sdef->WorkFlow), "c");
    x->Submit("Traceability", TF(sdef->Traceability), "c");
    x->Submit("AllFlds", TF(Attr(a6, "aflds") == "t"), "c");
    x->Submit("TrackChanges", TF(sdef->track_chng), "c");
    // The texts below a22 become one comma-separated value: children holding qty and rate give
    // "qty,rate". TrackUsers is built the same way from a21.
    x->Submit("TrackFlds", Joined(ChildTexts(ChildNode(a6, "a22")), ","), "c");
    x->Submit("AllUsers", TF(Attr(a6, "ausers") == "t"), "c");
    x->Submit("TrackUsers", Joined(ChildTexts(ChildNode(a6, "a21")), ","), "c");
    x->Submit("UpdatedOn", getupdtime, "c");
    x->Post();
    purpose = ChildTexts(ChildNode(inode, "a59"));
    const std::string text = LinesText(purpose);
    // A purpose of nothing but blanks is skipped, while any other is stored untrimmed. It comes
    // after Post because the memo is written into the row just posted.
    if (!Trim(text).empty())
      WriteMemo(*x, "purpose", "qrvtstructs", "tstruct = " + QuoteLiteral(LowerCase(qrv->dbm->Connection->DbType), name),
                text);
  } catch (const EInOutError&) {
    throw;
  } catch (const std::exception& e) {
    // x serves the next form as well, so the half-filled row must not stay in it.
    x->ClearEdit();
    LogError("savetstruct", e.what());
    WriteLog("Error in tstruct - " + name + ": " + e.what());
    ErrMsg = e.what();
  }
}

// Writes one qrvflds row per field in sdef->flds and stops at the first failure. The fields after
// it are left out, which does no harm because Structwise then rolls back the whole form.
void TstructInTable::saveflds(const std::string& name) {
  xnode = DefinitionRoot();
  for (const auto& fp : sdef->flds) {
    const TFld& fl = *fp;
    try {
      sl.clear();
      inode = ChildNode(xnode, fl.FieldName);
      WriteLog(" Updating Field :" + fl.FieldName);
      x->Append("qrvflds");
      x->Submit("tstruct", name, "c");
      x->Submit("Itype", "Fields", "c");
      x->Submit("Fname", fl.FieldName, "c");
      x->Submit("caption", fl.Caption, "c");
      x->Submit("datatype", fl.DataType, "c");
      // Fields of type "t" get the fixed width 99999 whatever their own Width is; a field of
      // another type with Width 10 gets "10".
      x->Submit("datawidth", fl.DataType == "t" ? "99999" : std::to_string(fl.Width), "n");
      x->Submit("modeofentry", fl.ModeofEntry, "c");
      x->Submit("expression", fl.cexp, "c");
      x->Submit("valexpr", fl.cvalexp, "c");
      x->Submit("srcTf", fl.Sourcetable, "c");
      x->Submit("srcFld", fl.SourceField, "c");
      x->Submit("flddecimal", std::to_string(fl.Dec), "n");
      // The same name saveDC stores as Dname, so frame 2 is "dc2" in both tables and the rows can
      // be matched.
      x->Submit("dcname", "dc" + std::to_string(fl.FrameNo), "c");
      x->Submit("frmno", std::to_string(fl.FrameNo), "n");
      x->Submit("AsGrid", TF(fl.AsGrid), "c");
      x->Submit("Hidden", TF(fl.hidden), "c");
      x->Submit("readonly", TF(fl.readonly), "c");
      x->Submit("savevalue", TF(fl.SaveValue), "c");
      x->Submit("ordno", std::to_string(fl.orderno), "n");
      x->Submit("customdatatype", fl.CustType, "c");
      x->Submit("stype", fl.SelType, "c");
      x->Submit("AllowEmpty", TF(fl.Empty), "c");
      // The definition holds the opposite sense, hence the negation: NoDuplicate set means
      // AllowDuplicate is false.
      x->Submit("AllowDuplicate", TF(!fl.NoDuplicate), "c");
      x->Submit("TabStop", TF(fl.Tabstop), "c");
      x->Submit("SetCarry", TF(fl.SetCarry), "c");
      x->Submit("ApplyComma", TF(fl.ApplyComma), "c");
      x->Submit("OnlyPositive", TF(fl.OnlyPositive), "c");
      x->Submit("ClientValidate", TF(fl.ClientValidation), "c");
      x->Submit("Mask", fl.Mask, "c");
      x->Submit("Pattern", fl.Pattern, "c");
      x->Submit("Hint", fl.Hint, "c");
      // A zero character means none is set. It becomes an empty string here, since a one-character
      // string would hold the zero byte itself.
      x->Submit("PWordChar", fl.pwchar == '\0' ? std::string() : std::string(1, fl.pwchar), "c");
      x->Submit("SrcKey", TF(fl.SourceKey), "c");
      x->Submit("SgWidth", fl.sgwidth, "c");
      x->Submit("SgHeight", std::to_string(fl.sgheight), "n");
      x->Submit("CField", fl.CField, "c");
      x->Submit("SrcTrans", fl.SourceTransid, "c");
      x->Submit("SCol", std::to_string(fl.searchcol), "c");
      x->Submit("AutoSelect", TF(fl.Autoselect), "c");
      x->Submit("LinkField", fl.LinkField, "c");
      x->Submit("Suggestive", TF(fl.Suggestive), "c");
      x->Submit("CType", fl.ComponentType, "c");
      x->Submit("DispType", fl.Kind, "c");
      x->Submit("Sep", fl.Separator, "c");
      x->Submit("Font", fl.FontStr, "c");
      x->Submit("Color", fl.ColorStr, "c");
      x->Submit("tlhw", fl.tlhw, "c");
      x->Submit("lbltlhw", fl.lbltlhw, "c");
      x->Submit("RefreshOnSave", TF(fl.Refresh), "c");
      if (fl.SearchSQL) x->Submit("SearchSQL", LinesText(*fl.SearchSQL), "c");
      if (fl.displaydetail) x->Submit("DispDet", LinesText(*fl.displaydetail), "c");
      x->Submit("TableName", fl.Tablename, "c");
      // Filled for list fields that have a query object, with the rows joined by a bar: Yes and No
      // give "Yes|No". Other fields get an empty value.
      x->Submit("ListValues", fl.FromList && fl.QSelect ? Joined(fl.QSelect->Rows, "|") : std::string(), "c");
      // Packs the rows under a7/a41 into one value: six codes per row joined by "|", rows joined
      // by "~#@~". Two rows give v1|v2|v3|v4|v5|v6~#@~w1|w2|w3|w4|w5|w6. A reader can tell the
      // values apart only by position, so the order of the codes must not change.
      if (LowerCase(fl.ModeofEntry) == "autogenerate" && inode) {
        std::vector<std::string> parts;
        for (XmlNode row = FirstElement(ChildNode(ChildNode(inode, "a7"), "a41")); row; row = NextElement(row)) {
          cnode = row;
          std::vector<std::string> values;
          for (const char* code : {"a42", "a53", "a43", "a44", "a45", "a54"}) values.push_back(ChildText(row, code));
          parts.push_back(Joined(values, "|"));
        }
        x->Submit("AutoGenDet", Joined(parts, "~#@~"), "c");
      }
      // The earlier lookup accepted a missing element, but this one does not: a field without an
      // element in the XML fails here, before its row is posted.
      purpose = ChildTexts(ChildNode(Required(xnode, fl.FieldName), "a59"));
      if (!Trim(LinesText(purpose)).empty()) x->Submit("purpose", LinesText(purpose), "c");
      x->Post();
      // sl was cleared at the top of the loop, so a field without SQL writes no memo instead of
      // repeating that of the field before it.
      if (fl.SQL) sl = *fl.SQL;
      const std::string text = LinesText(sl);
      if (!text.empty()) WriteMemo(*x, "fldSQl", "qrvflds", RowWhere(name, "FName", fl.FieldName), text);
    } catch (const EInOutError&) {
      throw;
    } catch (const std::exception& e) {
      x->ClearEdit();
      LogError("saveflds", e.what());
      WriteLog("Error in - " + fl.FieldName + ": " + e.what());
      ErrMsg = e.what();
      return;
    }
  }
}

// Does not fetch the root itself but uses the xnode left by saveflds, so it has to run after that
// method and before saveMDMaps, which empties it.
void TstructInTable::saveDC(const std::string& name) {
  for (const auto& fp : sdef->frames) {
    const TFrm& fr = *fp;
    const std::string dc = "dc" + std::to_string(fr.FrameNo);
    try {
      x->Append("qrvdc");
      x->Submit("tstruct", name, "c");
      x->Submit("Dname", dc, "c");
      WriteLog("  Updating DC: " + dc);
      x->Submit("Dcno", std::to_string(fr.FrameNo), "n");
      x->Submit("caption", fr.caption, "c");
      x->Submit("tablename", fr.TableName, "c");
      x->Submit("asgrid", TF(fr.AsGrid), "c");
      x->Submit("allowchange", TF(fr.AllowChange), "c");
      x->Submit("allowempty", TF(fr.AllowEmpty), "c");
      x->Submit("AddRow", TF(fr.AllowAddRow), "c");
      x->Submit("DeleteRow", TF(fr.AllowDeleteRow), "c");
      if (fr.Popup) {
        x->Submit("popup", "T", "c");
        // Runs while the frame's own row is still open in x, which is why SavePopDc uses xl. A
        // PopIndex outside the list, negative ones included, makes at() throw and so fails the
        // form.
        SavePopDc(name, sdef->popgrids.at(static_cast<size_t>(fr.PopIndex)).get());
      } else {
        x->Submit("popup", "F", "c");
      }
      inode = Required(xnode, dc);
      purpose = ChildTexts(ChildNode(inode, "a59"));
      if (!Trim(LinesText(purpose)).empty()) x->Submit("purpose", LinesText(purpose), "c");
      x->Post();
    } catch (const EInOutError&) {
      throw;
    } catch (const std::exception& e) {
      x->ClearEdit();
      LogError("saveDC", e.what());
      WriteLog("Error in - " + dc + ": " + e.what());
      ErrMsg = e.what();
      return;
    }
  }
}

// Unlike the other writers it leaves ErrMsg alone: a pop grid that cannot be saved is logged, and
// the form is still committed without it. A log failure is still passed on.
void TstructInTable::SavePopDc(const std::string& name, TPopgrid* popgrid) {
  // Flags in qrvpopdc are lower-case t and f, while the popup column of qrvdc takes T and F.
  const auto t = [](bool b) { return std::string(b ? "t" : "f"); };
  // On PostgreSQL a failed statement would end the form's transaction; the pop grid's own
  // savepoint keeps the form's other rows.
  const auto guarded = [&](const auto& step) {
    TTransactionScope scope(*qrv->dbm, gf().connectionname, TTransactionScope::EKind::Statement);
    step();
    scope.Commit();
  };
  try {
    sl.clear();
    const TPopgrid& p = *popgrid;
    const std::string dc = "dc" + std::to_string(p.FrameNo);
    // The row and its autofill text are two guarded steps, so if the text fails the row already
    // posted is kept.
    guarded([&] {
      xl->Append("qrvpopdc");
      xl->Submit("tstruct", name, "c");
      xl->Submit("frameno", std::to_string(p.FrameNo), "n");
      xl->Submit("dcname", dc, "c");
      xl->Submit("parent", p.Parent, "c");
      xl->Submit("parentfield", p.ParentField, "c");
      xl->Submit("heading", p.Heading, "c");
      xl->Submit("popcond", p.Popcond, "c");
      xl->Submit("autoshow", t(p.AutoShow), "c");
      xl->Submit("firmbind", t(p.FirmBind), "c");
      xl->Submit("keycols", p.keyCols, "c");
      xl->Submit("dispfield", p.DispField, "c");
      xl->Submit("sumformat", p.SumFormat, "c");
      xl->Submit("delimiter", p.Delimiter, "c");
      xl->Submit("addrow", t(p.AutoFillFld), "c");
      xl->Submit("showbuttons", p.ShowButtons, "c");
      xl->Post();
    });
    if (p.AutoFill) sl = *p.AutoFill;
    const std::string text = LinesText(sl);
    if (!text.empty()) guarded([&] { WriteMemo(*xl, "autofill", "qrvpopdc", RowWhere(name, "dcname", dc), text); });
  } catch (const EInOutError&) {
    throw;
  } catch (const std::exception& e) {
    xl->ClearEdit();
    LogError("SavePopDc", e.what());
    WriteLog("Error in - " + name + ": " + e.what());
  }
}

// Walks the XML directly and takes the root's children whose cat is mdmap. The map is known by its
// element name, not by its a1, both in the row and in the conditions for the memos.
void TstructInTable::saveMDMaps(const std::string& name) {
  xnode = DefinitionRoot();
  for (XmlNode child = FirstElement(xnode); child; child = NextElement(child)) {
    inode = child;
    if (Attr(child, "cat") != "mdmap") continue;
    const std::string mname = child.name();
    try {
      sl.clear();
      purpose.clear();
      WriteLog("  Updating mdmap: " + mname);
      // Matches the exact text True, so "true", "T" or an empty value all count as false.
      const auto flag = [&](const char* code) { return TF(ChildText(child, code) == "True"); };
      x->Append("qrvmdmaps");
      x->Submit("tstruct", name, "c");
      x->Submit("mname", mname, "c");
      x->Submit("caption", ChildText(child, "a2"), "c");
      x->Submit("extended", flag("a16"), "c");
      x->Submit("mastrans", ChildText(child, "a3"), "c");
      x->Submit("masfld", ChildText(child, "a4"), "c");
      x->Submit("detfld", ChildText(child, "a5"), "c");
      x->Submit("msrcfld", ChildText(child, "a6"), "c");
      x->Submit("dtlsrcfld", ChildText(child, "a7"), "c");
      x->Submit("mastable", ChildText(child, "a8"), "c");
      x->Submit("updatetype", ChildText(child, "a9"), "c");
      x->Submit("ctrlfield", ChildText(child, "a11"), "c");
      x->Submit("masdec", ChildText(child, "a14"), "n");
      x->Submit("mdappend", flag("a12"), "c");
      x->Submit("InitonDel", flag("a13"), "c");
      x->Submit("onapprove", flag("a17"), "c");
      x->Submit("onreject", flag("a18"), "c");
      x->Post();
      purpose = ChildTexts(ChildNode(child, "a59"));
      if (!Trim(LinesText(purpose)).empty())
        WriteMemo(*x, "purpose", "qrvmdmaps", RowWhere(name, "mname", mname), LinesText(purpose));
    } catch (const EInOutError&) {
      throw;
    } catch (const std::exception& e) {
      x->ClearEdit();
      LogError("saveMDMaps", e.what());
      WriteLog("Error in - " + mname + ": " + e.what());
      ErrMsg = e.what();
      xnode = inode = cnode = XmlNode();
      return;
    }
    // A failure in the map text reaches Structwise as it is.
    cnode = Required(child, "a15");
    sl = ChildTexts(cnode);
    const std::string text = LinesText(sl);
    if (!text.empty()) WriteMemo(*x, "maptext", "qrvmdmaps", RowWhere(name, "mname", mname), text);
  }
  // Later writers cannot rely on xnode after this; saveGenmaps and saveFillgrid fetch the root
  // again.
  xnode = inode = cnode = XmlNode();
}

// Writes one qrvgenmaps row per genmap element and then one qrvgenmapdtl row per map line below
// its a8. The header row is posted first, which frees x for the detail rows.
void TstructInTable::saveGenmaps(const std::string& name) {
  xnode = DefinitionRoot();
  for (XmlNode child = FirstElement(xnode); child; child = NextElement(child)) {
    inode = child;
    if (Attr(child, "cat") != "genmap") continue;
    const std::string gname = ChildText(child, "a1");
    try {
      sl.clear();
      purpose.clear();
      post.clear();
      WriteLog("  Updating GenMap: " + gname);
      const auto flag = [&](const char* code) { return TF(ChildText(child, code) == "True"); };
      x->Append("qrvgenmaps");
      x->Submit("tstruct", name, "c");
      x->Submit("gname", gname, "c");
      x->Submit("caption", ChildText(child, "a2"), "c");
      x->Submit("qrvschema", ChildText(child, "a7"), "c");
      x->Submit("basedondc", ChildText(child, "a4"), "c");
      x->Submit("ctrlFldname", ChildText(child, "a5"), "c");
      x->Submit("Targettstr", ChildText(child, "a3"), "c");
      x->Submit("active", flag("a6"), "c");
      x->Submit("onapprove", flag("a17"), "c");
      x->Submit("onreject", flag("a18"), "c");
      x->Post();
      // The memos find the row by the element's name, which is not always its a1.
      const std::string where = RowWhere(name, "GName", child.name());
      purpose = ChildTexts(ChildNode(child, "a59"), true);
      if (!LinesText(purpose).empty()) WriteMemo(*x, "purpose", "qrvgenmaps", where, LinesText(purpose));
      post = ChildTexts(ChildNode(child, "a9"));
      if (!LinesText(post).empty()) WriteMemo(*x, "onpost", "qrvgenmaps", where, LinesText(post));
      cnode = Required(child, "a8");
      // A child's name is the target field and its text the source field: an element qty with the
      // text oqty and trow 1 gives tarfld qty, srcfld oqty and trow 1. An empty a8 gives no detail
      // rows.
      for (XmlNode d = FirstElement(cnode); d; d = NextElement(d)) {
        x->Append("qrvgenmapdtl");
        x->Submit("tstruct", name, "c");
        x->Submit("gname", gname, "c");
        x->Submit("tarfld", d.name(), "c");
        x->Submit("srcfld", NodeText(d), "c");
        x->Submit("trow", Attr(d, "trow"), "n");
        x->Submit("srow", Attr(d, "srow"), "n");
        x->Submit("control", Attr(d, "control"), "c");
        x->Submit("dgroup", Attr(d, "group"), "c");
        x->Submit("dtype", Attr(d, "type"), "c");
        x->Submit("ord", Attr(d, "ord"), "c");
        x->Submit("id", TF(Attr(d, "id") == "True"), "c");
        x->Post();
      }
    } catch (const EInOutError&) {
      throw;
    } catch (const std::exception& e) {
      x->ClearEdit();
      LogError("saveGenMaps", e.what());
      WriteLog("Error in - " + gname + ": " + e.what());
      ErrMsg = e.what();
      // Leaves the loop instead of returning, so the nodes are still cleared below; ErrMsg then
      // makes Structwise roll the form back.
      break;
    }
  }
  xnode = inode = cnode = XmlNode();
}

// Takes the fill grids from sdef and just their purpose from the XML. The grid's fname is its key
// in both tables and the name of its element, while its name is stored as the caption.
void TstructInTable::saveFillgrid(const std::string& name) {
  xnode = DefinitionRoot();
  for (const auto& gp : sdef->fgs) {
    const TFg& g = *gp;
    try {
      sl.clear();
      caps.clear();
      WriteLog("  Updating Fillgrid: " + g.name);
      x->Append("qrvfillgrid");
      x->Submit("tstruct", name, "c");
      x->Submit("fgname", g.fname, "c");
      x->Submit("caption", g.name, "c");
      x->Submit("fromiview", TF(g.FromIView), "c");
      x->Submit("multiselect", TF(g.MultiSelect), "c");
      x->Submit("AutoShow", TF(g.AutoShow), "c");
      x->Submit("validat", TF(g.ValidateRow), "c");
      x->Submit("ExeOnSave", TF(g.ExecuteOnSave), "c");
      x->Submit("firmbind", TF(g.firmbind), "c");
      x->Submit("footer", g.FooterStr, "c");
      x->Submit("valexpr", g.VExp, "c");
      x->Submit("selecton", g.SelectOn, "c");
      // Frames are stored here as bare numbers, so frame 2 is "2" and not the "dc2" used in
      // qrvflds and qrvdc.
      x->Submit("tardc", std::to_string(g.TargetFrame), "c");
      x->Submit("srcdc", std::to_string(g.SourceFrame), "c");
      x->Submit("addrows", std::to_string(g.AddRows), "c");
      x->Submit("GFld", g.Groupfield, "c");
      x->Submit("PList", g.ParamNames, "c");
      inode = ChildNode(Required(xnode, g.fname), "a59");
      purpose = ChildTexts(inode);
      if (!Trim(LinesText(purpose)).empty()) x->Submit("purpose", LinesText(purpose), "c");
      x->Post();
      // The query text is stored for buffered queries alone. Splitting and rejoining it gives the
      // memo the same line ends as the other texts.
      if (g.q && g.q->Buffered) {
        sl = SplitLines(g.q->CommandText);
        WriteMemo(*x, "FGSQL", "qrvfillgrid", RowWhere(name, "fgName", g.fname), LinesText(sl));
      }
      if (g.Map) sl = *g.Map;
      if (g.Caps) caps = *g.Caps;
      for (size_t i = 0; i < sl.size(); ++i) {
        const auto [tarfld, srcfld] = NameValue(sl[i]);
        x->Append("qrvfgdtl");
        x->Submit("tstruct", name, "c");
        x->Submit("fgname", g.fname, "c");
        x->Submit("tarfld", tarfld, "c");
        x->Submit("srcfld", srcfld, "c");
        // Captions are matched to map lines by position. With no captions the column is not
        // submitted; with fewer captions than lines the form fails, so three lines and two
        // captions stop at index 2. Surplus captions are ignored.
        if (!caps.empty()) {
          if (i >= caps.size())
            throw EUpdateError("List index out of bounds (" + std::to_string(i) + ")");
          x->Submit("caption", NameValue(caps[i]).second, "c");
        }
        x->Post();
      }
    } catch (const EInOutError&) {
      throw;
    } catch (const std::exception& e) {
      x->ClearEdit();
      LogError("saveFillgrid", e.what());
      WriteLog("Error in - " + g.name + ": " + e.what());
      ErrMsg = e.what();
      break;
    }
  }
  xnode = XmlNode();
}

}  // namespace qrv
