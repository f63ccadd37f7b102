// The development-module mode of TstructInTable: each part of a stored form becomes a record of
// one development-module form, saved through a transaction session of that form.
#include <algorithm>
#include <cctype>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uErrors.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"
#include "update/uStructInTable.h"
#include "update/uStructInTableText.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

using namespace structtext;

// A node the writer needs: a missing one fails the writer by name.
XmlNode Needed(XmlNode parent, const std::string& child, const std::string& form) {
  XmlNode n = parent ? ChildNode(parent, child) : XmlNode();
  if (!n) throw EUpdateError("Node " + child + " is missing in " + form);
  return n;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// One submission of the development-module convention: no old value, no ids.
void Put(TDbCall& call, const std::string& field, const std::string& value) {
  call.SubmitValue(field, value, "", 0, 0, 0);
}

}  // namespace

std::unique_ptr<TDbCall> TstructInTable::MakeCall(const std::string& transid) {
  auto call = std::make_unique<TDbCall>();
  call->Dbm = qrv->dbm;
  call->znprovider = qrv;
  call->SetTransid(transid);
  return call;
}

void TstructInTable::kvd_CreateCall(const std::string& transid) { dbcall = MakeCall(transid); }

void TstructInTable::kvd_CreateSelectCall(const std::string& transid) { sdbcall = MakeCall(transid); }

void TstructInTable::kvd_ReleaseQueries(TDbCall& session) {
  if (!session.Struct) return;
  for (const auto& fp : session.Struct->flds) {
    if (fp->QSelect && fp->Refresh) {
      fp->QSelect->Close();
      fp->QSelect->SetBuffered(true);
    }
  }
  for (const auto& g : session.Struct->fgs) {
    if (g->q) {
      g->q->Close();
      g->q->SetBuffered(true);
    }
  }
}

void TstructInTable::kvd_SaveRecord(TDbCall& session) {
  session.ValidateAndSave();
  if (!session.ErrorStr.empty()) throw EUpdateError(session.ErrorStr);
}

// Every writer: its sessions live for the writer alone, a failure leaves its text in ErrMsg
// (reported with the writer's tag, prefix and subject), and a failing log file stops the run.
void TstructInTable::kvd_Write(const std::string& tag, const std::string& prefix, const std::string& subject,
                               const std::function<void()>& body) {
  try {
    body();
  } catch (const EInOutError&) {
    dbcall.reset();
    sdbcall.reset();
    throw;
  } catch (const std::exception& e) {
    ErrMsg = e.what();
  }
  dbcall.reset();
  sdbcall.reset();
  kvd_Report(tag, prefix, subject);
}

void TstructInTable::kvd_Report(const std::string& tag, const std::string& prefix, const std::string& subject) {
  if (ErrMsg.empty()) return;
  if (gf().DoDebug) gf().DoDebug->Log(gf().Qrv_logstr + "\\uStructInTable\\" + tag + " - " + ErrMsg);
  ErrMsg = prefix + subject + ": " + ErrMsg;
  WriteLog(ErrMsg);
}

std::string TstructInTable::DecoratedName(const std::string& t) {
  const std::string db = LowerCase(qrv->dbm->Connection->DbType);
  xl->close();
  xl->SetSqlText("select caption from tstructs where name=" + QuoteLiteral(db, t));
  xl->open();
  std::string out = t;
  if (!xl->eof()) out = xl->fieldbyname("caption").AsString() + "-(" + t + ")";
  xl->close();
  return out;
}

void TstructInTable::kvd_Structwise(const std::string& name) {
  TDBManager& dbm = *qrv->dbm;
  const std::string& cn = gf().connectionname;
  sdef.reset();
  try {
    // The purge shares the form's transaction: a form that fails keeps its earlier records.
    // Inside a caller's transaction the form has a savepoint of its own.
    TTransactionScope scope(dbm, cn);
    ErrMsg.clear();
    DeleteFromKvdTbl(name);
    sdef = std::make_unique<TStructDef>(qrv, name, "", "");
    xnode = DefinitionRoot();
    struct Writer {
      void (TstructInTable::*fn)(const std::string&);
      const char* prefix;
    };
    static const Writer kWriters[] = {{&TstructInTable::kvd_savetstruct, "save tstruct - "},
                                      {&TstructInTable::kvd_saveDC, "save dc - "},
                                      {&TstructInTable::kvd_saveflds, "save fields - "},
                                      {&TstructInTable::kvd_ReSaveTStruct, "save tstruct - "},
                                      {&TstructInTable::kvd_saveMDMaps, "save mdmaps - "},
                                      {&TstructInTable::kvd_saveGenmaps, "save genmaps - "},
                                      {&TstructInTable::kvd_saveFillgrid, "save fillgrids - "}};
    for (const Writer& w : kWriters) {
      if (w.fn == &TstructInTable::kvd_ReSaveTStruct && sdef->savecontrol.empty() && sdef->delcontrol.empty())
        continue;
      (this->*w.fn)(name);
      if (!ErrMsg.empty()) throw EUpdateError(w.prefix + ErrMsg);
    }
    scope.Commit();
  } catch (const EInOutError&) {
    dbcall.reset();
    sdbcall.reset();
    sdef.reset();
    throw;
  } catch (const std::exception& e) {
    dbcall.reset();
    sdbcall.reset();
    FormFailed(name, e.what(), dbm, cn);
    return;
  }
  sdef.reset();
  xnode = inode = cnode = XmlNode();
}

void TstructInTable::DeleteFromKvdTbl(const std::string& name) {
  TGeneralFunctions& g = gf();
  g.DoDebug->Msg("DeleteFromKvdTbl module starts");
  const std::string db = LowerCase(qrv->dbm->Connection->DbType);
  const std::string q = QuoteLiteral(db, name);
  const std::string statements[] = {
      "delete from qrvdef_tstruct where ntransid =" + q,
      "delete from qrvdef_dc  where stransid = " + q,
      "delete from coretstructdtls where coretstructhdrid in (select coretstructhdrid from coretstructhdr where "
      "stransid= " + q + ")",
      "delete from coretstructhdr where stransid = " + q,
      "delete from qrvdef_mdmap where stransid = " + q,
      "delete from qrvdef_genmapdtl where qrvdef_genmapid in (select qrvdef_genmapid from qrvdef_genmap where "
      "stransid = " + q + ")",
      "delete from qrvdef_genmaprowctrl where qrvdef_genmapid in (select qrvdef_genmapid from qrvdef_genmap where "
      "stransid = " + q + ")",
      "delete from qrvdef_genmap where stransid = " + q,
      "delete from qrvdef_fillgriddtl where qrvdef_fillgridid in (select qrvdef_fillgridid from qrvdef_fillgrid where "
      "stransid = " + q + ")",
      "delete from qrvdef_fillgrid where stransid = " + q,
      "delete from tstruct_mst_details where mastertransid = " + q};
  // On PostgreSQL a failed statement would end the form's transaction: each delete has its own
  // savepoint, so a failing one is skipped and the others still count.
  for (const std::string& sql : statements) {
    try {
      TTransactionScope scope(*qrv->dbm, g.connectionname, TTransactionScope::EKind::Statement);
      qrv->ExecSQL(sql, "", "", false);
      scope.Commit();
    } catch (const EInOutError&) {
      throw;
    } catch (const std::exception& e) {
      LogError("DeleteFromKvdTbl", e.what());
      g.DoDebug->Msg(e.what());
      WriteLog(e.what());
    }
  }
  g.DoDebug->Msg("DeleteFromKvdTbl module ends");
}

void TstructInTable::kvd_savetstruct(const std::string& name) {
  kvd_Write("kvd_savetstruct", "Error in tstruct - ", name, [&] {
      inode = FirstElement(xnode);
      WriteLog(" Updating TStruct :" + name);
      kvd_CreateCall("ad__t");
      TDbCall& c = *dbcall;
      const XmlNode a6 = ChildNode(inode, "a6");
      Put(c, "ntransid", name);
      Put(c, "caption", sdef->Caption);
      Put(c, "ttrackchanges", TF(sdef->track_chng));
      Put(c, "trackchangesmadeby",
          sdef->track_chng && Attr(a6, "ausers") != "t" ? "Selected Users" : "All Users");
      for (const std::string& u : ChildTexts(ChildNode(a6, "a21"))) Put(c, "selected_user", u);
      Put(c, "trackchangesfield", sdef->track_chng && !sdef->TrackAllFields ? "Selected Fields" : "All Fields");
      for (const std::string& fl : sdef->TrackFieldsList) Put(c, "fields", fl);
      Put(c, "tattachment", TF(sdef->attach));
      Put(c, "tlistview", TF(sdef->ListView));
      Put(c, "schema", sdef->SchemaName);
      Put(c, "tworkflow", TF(sdef->WorkFlow));
      Put(c, "purpose", LinesText(ChildTexts(ChildNode(inode, "a59"))).substr(0, 1000));
      Put(c, "triggergmap", "F");
      kvd_SaveRecord(c);
      qrvdef_Tstuctid = c.LastSavedId;
      c.Clear();
      kvd_ReleaseQueries(c);
  });
}

void TstructInTable::kvd_ReSaveTStruct(const std::string& name) {
  kvd_Write("kvd_ReSaveTStruct", "Error in update tstruct - ", name, [&] {
      inode = FirstElement(xnode);
      WriteLog(" Updating TStruct :" + name);
      kvd_CreateCall("ad__t");
      TDbCall& c = *dbcall;
      c.LoadData(qrvdef_Tstuctid);
      // Only two header fields change: the session would drop the loaded grid rows (the tracked
      // users and fields) that are not submitted again.
      c.maxrows.clear();
      c.NewMaxRows.clear();
      Put(c, "savecontrolfield", sdef->savecontrol);
      Put(c, "deletecontrolfield", sdef->delcontrol);
      kvd_SaveRecord(c);
      c.Clear();
      kvd_ReleaseQueries(c);
  });
}

void TstructInTable::kvd_saveDC(const std::string& name) {
  std::string subject;
  kvd_Write("ksvd_saveDC", "Error in - ", subject, [&] {
      kvd_CreateCall("ad__d");
      TDbCall& c = *dbcall;
      std::string earlier;
      for (const auto& fp : sdef->frames) {
        const TFrm& fr = *fp;
        const std::string dcname = "dc" + std::to_string(fr.FrameNo);
        subject = dcname;
        WriteLog("  Updating DC: " + dcname);
        Put(c, "stransid", name);
        Put(c, "ctdc", std::to_string(fr.FrameNo));
        Put(c, "name", dcname);
        Put(c, "caption", fr.caption);
        Put(c, "tablename", fr.TableName);
        Put(c, "asgrid", TF(fr.AsGrid));
        Put(c, "allowchange", TF(fr.AllowChange));
        Put(c, "allowempty", TF(fr.AllowEmpty));
        Put(c, "adddcrows", TF(fr.AllowAddRow));
        Put(c, "deletedcrows", TF(fr.AllowDeleteRow));
        Put(c, "popup", TF(fr.Popup));
        inode = Needed(xnode, dcname, name);
        const std::string text = LinesText(ChildTexts(ChildNode(inode, "a59")));
        if (!Trim(text).empty()) Put(c, "purpose", text.substr(0, 500));
        Put(c, "tdcs", earlier);
        earlier += (earlier.empty() ? "" : ",") + dcname;
        Put(c, "alldcs", earlier);
        kvd_SaveRecord(c);
        c.Clear();
        kvd_ReleaseQueries(c);
      }
  });
}

void TstructInTable::kvd_RegisterFields(const std::string& sFldname, TFennicEVAL* vParser) {
  if (!sdef || !vParser) return;
  try {
    for (const auto& fp : sdef->flds) {
      const std::string t = UpperCase(fp->DataType);
      std::string dummy;
      if (t == "C" || t == "T") dummy = "1";
      else if (t == "N") dummy = "197509";
      else if (t == "D") dummy = "01/01/2002";
      else return;
      vParser->RegisterVar(fp->FieldName, static_cast<char>(std::tolower(static_cast<unsigned char>(t[0]))), dummy);
      if (fp->FieldName == sFldname) return;
    }
  } catch (const std::exception& e) {
    if (std::string(e.what()).empty()) return;
    throw;
  }
}

void TstructInTable::kvd_saveflds(const std::string& name) {
  std::string subject;
  kvd_Write("kvd_saveflds", "Error in - ", subject, [&] {
      kvd_CreateCall("NF_AG");
      kvd_CreateSelectCall("mntss");
      const auto handler = [this](const std::string& f, TFennicEVAL* p) { kvd_RegisterFields(f, p); };
      if (dbcall->Validate) dbcall->Validate->RegisterFieldsFromSdef = handler;
      if (sdbcall->Validate) sdbcall->Validate->RegisterFieldsFromSdef = handler;
      xnode = DefinitionRoot();
      for (const auto& fp : sdef->flds) {
        const TFld& fl = *fp;
        subject = fl.FieldName;
        WriteLog(" Updating Field :" + fl.FieldName);
        TDbCall& c = fl.ModeofEntry != "select" ? *dbcall : *sdbcall;
        if (&c == dbcall.get()) kvd_SubmitField(name, fl);
        else kvd_SubmitSelectField(name, fl);
        kvd_SaveRecord(c);
        c.Clear();
        kvd_ReleaseQueries(c);
      }
  });
}

namespace {

// What both field forms take alike, after "stransid".
struct FieldCommon {
  std::string dcselect, dcname, datatype, datawidth, purpose;
  bool frameGrid = false;
};

FieldCommon Common(const TStructDef& sdef, const TFld& fl, XmlNode node) {
  FieldCommon c;
  const size_t at = static_cast<size_t>(fl.FrameNo - 1);
  if (fl.FrameNo < 1 || at >= sdef.frames.size())
    throw EUpdateError("The field " + fl.FieldName + " has no frame " + std::to_string(fl.FrameNo));
  const TFrm& fr = *sdef.frames[at];
  c.dcselect = fr.caption + "(dc" + std::to_string(fr.FrameNo) + ")";
  c.dcname = "dc" + std::to_string(fr.FrameNo);
  c.frameGrid = fr.AsGrid;
  const std::string& t = fl.DataType;
  c.datatype = t == "n" ? "Numeric" : t == "d" ? "Date/Time" : t == "i" ? "Image" : t == "t" ? "Text" : "Character";
  c.datawidth = t == "t" ? "99999" : std::to_string(fl.Width);
  const std::string text = LinesText(ChildTexts(ChildNode(node, "a59")));
  if (!Trim(text).empty()) c.purpose = text.substr(0, 100);
  return c;
}

std::string PwChar(const TFld& fl) { return fl.pwchar == '\0' ? std::string() : std::string(1, fl.pwchar); }

}  // namespace

void TstructInTable::kvd_SubmitField(const std::string& name, const TFld& fl) {
  inode = ChildNode(xnode, fl.FieldName);
  TDbCall& c = *dbcall;
  Put(c, "stransid", name);
  const FieldCommon k = Common(*sdef, fl, inode);
  const std::string& t = fl.DataType;
  Put(c, "customdatatype", t == "n"   ? (fl.Dec > 0 ? "Decimal Number" : "Whole Number")
                           : t == "d" ? "Date"
                           : t == "i" ? "Image"
                           : t == "t" ? "Rich Text"
                           : fl.ModeofEntry == "autogenerate" ? "Auto Generate"
                                                              : "Simple Text");
  Put(c, "dcselect", k.dcselect);
  Put(c, "dcname", k.dcname);
  Put(c, "asgrid", TF(k.frameGrid));
  Put(c, "name", fl.FieldName);
  Put(c, "caption", fl.DefCaption);
  Put(c, "datatype", k.datatype);
  Put(c, "datawidth", k.datawidth);
  Put(c, "fdecimal", std::to_string(fl.Dec));
  Put(c, "savevale", TF(fl.SaveValue));
  if (!k.purpose.empty()) Put(c, "purpose", k.purpose);
  const std::string moe = ChildText(inode, "a6");
  Put(c, "modeofentry", moe.empty() ? "Accept" : moe);
  if (fl.ModeofEntry != "fill") {
    Put(c, "suggestive", TF(fl.Suggestive));
  } else {
    Put(c, "suggstive_fill", TF(fl.Suggestive));
    Put(c, "master", fl.LinkField);
    Put(c, "source", fl.SourceField);
    Put(c, "sourcetable", fl.Sourcetable);
  }
  if (fl.SQL && !Trim(LinesText(*fl.SQL)).empty()) Put(c, "sql_editor_detail", LinesText(*fl.SQL));
  Put(c, "refreshonsave", TF(fl.Refresh));
  Put(c, "autoselect", TF(fl.Autoselect));
  Put(c, "exp_editor_expression", fl.cexp);
  Put(c, "exp_editor_validateexpression", fl.cvalexp);
  Put(c, "allowempty", TF(fl.Empty));
  Put(c, "allowduplicate", TF(!fl.NoDuplicate));
  Put(c, "onlypositive", TF(fl.OnlyPositive));
  Put(c, "clienvalidation", TF(fl.ClientValidation));
  Put(c, "readonly", TF(fl.readonly));
  Put(c, "setcarry", TF(fl.SetCarry));
  Put(c, "ordno", std::to_string(fl.orderno));
  Put(c, "fldordno", std::to_string(fl.orderno));
  Put(c, "hidden", TF(fl.hidden));
  Put(c, "applycomma", TF(fl.ApplyComma));
  Put(c, "tabstop", TF(fl.Tabstop));
  Put(c, "mask", fl.Mask);
  Put(c, "pattern", fl.Pattern);
  Put(c, "pwdchar", PwChar(fl));
  Put(c, "hint", fl.Hint);
  if (fl.SearchSQL) Put(c, "searchsql", LinesText(*fl.SearchSQL));
  if (fl.displaydetail) Put(c, "displaydetails", LinesText(*fl.displaydetail));
  const std::string word = fl.ComponentType == "cb"                 ? "Check box"
                           : fl.ComponentType.empty() && t == "t" ? "Memo"
                                                                  : "";
  if (!word.empty()) {
    Put(c, "componenttype", word);
    Put(c, "separator", fl.Separator);
  }
  if (LowerCase(fl.ModeofEntry) == "autogenerate") {
    const XmlNode a41 = ChildNode(ChildNode(inode, "a7"), "a41");
    if (a41) {
      // Each row builds the text anew: the last one's values are what is submitted.
      std::string seq;
      for (XmlNode row = FirstElement(a41); row; row = NextElement(row)) {
        cnode = row;
        std::vector<std::string> values;
        for (const char* code : {"a42", "a53", "a44", "a45", "a54"}) values.push_back(ChildText(row, code));
        seq = Joined(values, "|");
      }
      Put(c, "Def_Sequence", seq);
    }
  }
}

void TstructInTable::kvd_SubmitSelectField(const std::string& name, const TFld& fl) {
  inode = ChildNode(xnode, fl.FieldName);
  TDbCall& c = *sdbcall;
  Put(c, "stransid", name);
  const FieldCommon k = Common(*sdef, fl, inode);
  Put(c, "customdatatype", "DropDown");
  Put(c, "dcselect", k.dcselect);
  Put(c, "dcname", k.dcname);
  Put(c, "asgrid", TF(fl.AsGrid));
  Put(c, "name", fl.FieldName);
  Put(c, "caption", fl.DefCaption);
  Put(c, "datatype", k.datatype);
  Put(c, "datawidth", k.datawidth);
  Put(c, "fdecimal", std::to_string(fl.Dec));
  Put(c, "savevale", TF(fl.SaveValue));
  if (!fl.Kind.empty()) Put(c, "radiotype", fl.Kind == "h" ? "Horizontal" : "Vertical");
  if (!k.purpose.empty()) Put(c, "purpose", k.purpose);
  Put(c, "modeofentry", fl.SelType == "l"   ? "Select From List"
                        : fl.SelType == "t" ? "Select From Form"
                                            : "Select From Sql");
  const XmlNode a7 = Needed(inode, "a7", name);
  Put(c, "selectform", ChildText(a7, "a40"));
  Put(c, "fromtransid", fl.SourceTransid);
  Put(c, "selectfield", fl.SourceField);
  Put(c, "tname", fl.Tablename);
  const std::vector<std::string> values = ChildTexts(ChildNode(a7, "a25"));
  if (!values.empty()) {
    for (const std::string& v : values) Put(c, "listofvalues", v);
    Put(c, "def_list", Joined(values, ","));
  }
  const std::string sql = fl.SQL ? LinesText(*fl.SQL) : std::string();
  const std::string combo =
      fl.txtSelection || LowerCase(sql).find("dynamicfilter") != std::string::npos ? "F" : "T";
  const auto window = [&](const char* width, const char* height) {
    if (AllDigits(fl.sgwidth)) Put(c, width, fl.sgwidth);
    if (fl.sgheight > 0) Put(c, height, std::to_string(fl.sgheight));
  };
  if (fl.SelType == "t") {
    Put(c, "sql_editor_sqltextform", sql);
    Put(c, "refreshonsave_form", TF(fl.Refresh));
    Put(c, "autoselect_form", TF(fl.Autoselect));
    Put(c, "combobox_form", combo);
    window("windowwidth_form", "windowheight_form");
  } else if (fl.SelType == "s" || fl.SelType == "p") {
    Put(c, "sql_editor_test", sql);
    Put(c, "savenormalized", TF(fl.SourceKey));
    Put(c, "refreshonsav", TF(fl.Refresh));
    Put(c, "autoselect_sql", TF(fl.Autoselect));
    Put(c, "combobox_sql", combo);
    window("windowwidth", "windowheight");
  }
  Put(c, "sourcefield", fl.SourceField);
  Put(c, "sourcetable", fl.Sourcetable);
  Put(c, "exp_editor_expression", fl.cexp);
  Put(c, "exp_editor_validateexpression", fl.cvalexp);
  Put(c, "allowempty", TF(fl.Empty));
  Put(c, "AllowDuplicate", TF(!fl.NoDuplicate));
  Put(c, "onlypositive", TF(fl.OnlyPositive));
  Put(c, "clienvalidation", TF(fl.ClientValidation));
  Put(c, "hidden", TF(fl.hidden));
  Put(c, "readonly", TF(fl.readonly));
  Put(c, "setcarry", TF(fl.SetCarry));
  Put(c, "applycomma", TF(fl.ApplyComma));
  Put(c, "hint", fl.Hint);
  if (fl.SearchSQL) Put(c, "searchsql", LinesText(*fl.SearchSQL));
  if (fl.displaydetail) Put(c, "displaydetails", LinesText(*fl.displaydetail));
  Put(c, "tabstop", TF(fl.Tabstop));
  Put(c, "mask", fl.Mask);
  Put(c, "pattern", fl.Pattern);
  Put(c, "pwdchar", PwChar(fl));
  if (!fl.ComponentType.empty()) {
    Put(c, "componenttype", fl.ComponentType == "rb" ? (fl.Kind == "h" ? "RadioGroupHorizontal" : "RadioGroupVertical")
                            : fl.ComponentType == "cl" ? "Check List"
                                                       : "");
    Put(c, "separator", fl.Separator);
  }
  Put(c, "ordno", std::to_string(fl.orderno));
  Put(c, "fldordno", std::to_string(fl.orderno));
}

void TstructInTable::kvd_saveMDMaps(const std::string& name) {
  std::string subject;
  kvd_Write("kvd_saveMDMaps", "Error in - ", subject, [&] {
      kvd_CreateCall("ad_md");
      TDbCall& c = *dbcall;
      xnode = DefinitionRoot();
      for (XmlNode child = FirstElement(xnode); child; child = NextElement(child)) {
        inode = child;
        if (Attr(child, "cat") != "mdmap") continue;
        const std::string mname = child.name();
        subject = mname;
        sl.clear();
        purpose.clear();
        WriteLog("  Updating mdmap: " + mname);
        const auto flag = [&](const char* code) { return TF(ChildText(child, code) == "True"); };
        Put(c, "stransid", name);
        Put(c, "name", mname);
        Put(c, "ctmd", mname.size() > 5 ? mname.substr(5, 3) : std::string());
        Put(c, "caption", ChildText(child, "a2"));
        Put(c, "mastertransaction", DecoratedName(ChildText(child, "a3")));
        Put(c, "masterfield", ChildText(child, "a4"));
        Put(c, "detailfield", ChildText(child, "a5"));
        Put(c, "mastersearchfield", ChildText(child, "a6"));
        Put(c, "detailsearchfield", ChildText(child, "a7"));
        Put(c, "mastertable", ChildText(child, "a8"));
        Put(c, "updatetype", ChildText(child, "a9"));
        Put(c, "controlfield", ChildText(child, "a11"));
        cnode = Needed(child, "a15", name);
        sl = ChildTexts(cnode);
        if (!LinesText(sl).empty()) Put(c, "maptext", LinesText(sl));
        purpose = ChildTexts(ChildNode(child, "a59"));
        if (!Trim(LinesText(purpose)).empty()) Put(c, "purpose", LinesText(purpose));
        Put(c, "extended", flag("a16"));
        Put(c, "append", flag("a12"));
        Put(c, "initondel", flag("a13"));
        Put(c, "onapprove", flag("a17"));
        Put(c, "onreject", flag("a18"));
        kvd_SaveRecord(c);
        c.Clear();
        kvd_ReleaseQueries(c);
      }
  });
  xnode = inode = cnode = XmlNode();
}

void TstructInTable::kvd_saveGenmaps(const std::string& name) {
  std::string subject;
  kvd_Write("kvd_saveGenmaps", "Error in - ", subject, [&] {
      kvd_CreateCall("ad_ge");
      TDbCall& c = *dbcall;
      xnode = DefinitionRoot();
      for (XmlNode child = FirstElement(xnode); child; child = NextElement(child)) {
        inode = child;
        if (Attr(child, "cat") != "genmap") continue;
        subject = child.name();
        sl.clear();
        purpose.clear();
        WriteLog("  Updating GenMap: " + subject);
        const std::string gname = ChildText(child, "a1");
        const auto flag = [&](const char* code) { return TF(ChildText(child, code) == "True"); };
        Put(c, "stransid", name);
        Put(c, "ctgm", gname.size() > 6 ? gname.substr(6, 3) : std::string());
        Put(c, "name", gname);
        Put(c, "caption", ChildText(child, "a2"));
        Put(c, "dcname", ChildText(child, "a4"));
        Put(c, "targettstruct", DecoratedName(ChildText(child, "a3")));
        Put(c, "basedondc", ChildText(child, "a4"));
        Put(c, "schemaoftarget", ChildText(child, "a7"));
        Put(c, "controlfieldname", ChildText(child, "a5"));
        Put(c, "active", flag("a6"));
        Put(c, "onapprove", flag("a17"));
        Put(c, "onreject", flag("a18"));
        purpose = ChildTexts(ChildNode(child, "a59"), true);
        Put(c, "purpose", LinesText(purpose));
        post = ChildTexts(ChildNode(child, "a9"));
        Put(c, "onpost", LinesText(post));
        std::string group;
        if (XmlNode a8 = ChildNode(child, "a8")) {
          cnode = a8;
          for (XmlNode d = FirstElement(a8); d; d = NextElement(d)) {
            const std::string type = LowerCase(Attr(d, "type"));
            const std::string from = type == "field" ? "Field" : type == "value" ? "Value" : "Id";
            Put(c, "sourcefrom", from);
            if (from == "Field") {
              Put(c, "fsource", NodeText(d));
              Put(c, "source", "");
            } else {
              Put(c, "source", NodeText(d));
              Put(c, "fsource", "");
            }
            Put(c, "targetfield", d.name());
            Put(c, "sourcedcasgridui", LowerCase(Attr(d, "srow")) == "0" ? "Yes" : "No");
            Put(c, "targetrow", Attr(d, "trow"));
            group = Attr(d, "group");
            const std::string control = Attr(d, "control");
            const bool known = std::any_of(sl.begin(), sl.end(), [&](const std::string& e) {
              return LowerCase(NameValue(e).first) == LowerCase(control);
            });
            if (!control.empty() && !known) sl.push_back(control + "=" + Attr(d, "trow") + "," + Attr(d, "ord"));
          }
        }
        Put(c, "groupfield", group);
        for (const std::string& e : sl) {
          const auto [control, value] = NameValue(e);
          Put(c, "rowcontrolfield", control);
          Put(c, "rtargetrow", value.substr(0, value.find(',')));
        }
        sl.clear();
        kvd_SaveRecord(c);
        c.Clear();
        kvd_ReleaseQueries(c);
      }
  });
  xnode = inode = cnode = XmlNode();
}

void TstructInTable::kvd_saveFillgrid(const std::string& name) {
  std::string subject;
  kvd_Write("kvd_saveFillgrid", "Error in - ", subject, [&] {
      kvd_CreateCall("ad_fg");
      TDbCall& c = *dbcall;
      xnode = DefinitionRoot();
      for (const auto& gp : sdef->fgs) {
        const TFg& g = *gp;
        subject = g.name;
        sl.clear();
        caps.clear();
        WriteLog("  Updating Fillgrid: " + g.name);
        Put(c, "stransid", name);
        Put(c, "name", g.fname);
        Put(c, "caption", g.name);
        Put(c, "dcname", g.TargetDcName);
        Put(c, "purpose", LinesText(ChildTexts(ChildNode(ChildNode(xnode, g.fname), "a59"))));
        if (g.q) sl = SplitLines(g.q->CommandText);
        Put(c, "sql_editor_sql", g.q ? LinesText(sl) : std::string());
        Put(c, "targetdc", g.TargetDcName);
        Put(c, "multiselect", TF(g.MultiSelect));
        Put(c, "AutoShow", TF(g.AutoShow));
        Put(c, "vvalidate", TF(g.ValidateRow));
        Put(c, "executeonsave", TF(g.ExecuteOnSave));
        Put(c, "firmbind", TF(g.firmbind));
        Put(c, "sourcedc", g.SourceDcName);
        Put(c, "selecton", g.SelectOn);
        Put(c, "footerstring", g.FooterStr);
        Put(c, "exp_editor_validateexpression", g.VExp);
        Put(c, "addrows", g.cAddRows);
        Put(c, "autoselectallrows", TF(g.SelectAllRows));
        Put(c, "grpfield", g.Groupfield);
        if (g.Caps) caps = *g.Caps;
        if (g.Map) {
          for (size_t k = 0; k < g.Map->size(); ++k) {
            const auto [target, source] = NameValue((*g.Map)[k]);
            Put(c, "sourcefield", source);
            // A caption list shorter than the map gives the rows it lacks empty captions.
            Put(c, "sourcecaption", k < caps.size() ? NameValue(caps[k]).second : std::string());
            Put(c, "targetfield", target);
          }
        }
        kvd_SaveRecord(c);
        c.Clear();
        kvd_ReleaseQueries(c);
      }
  });
  xnode = XmlNode();
}

}  // namespace qrv
