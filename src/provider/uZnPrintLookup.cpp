// Print, report and mail lookups, and the print-template store.
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uListItems.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "provider/uZnProviderText.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The file-name part of a Windows or Linux path.
std::string FileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The report's file extension for a stored output kind.
std::string OutputExtension(const std::string& output) {
  if (LowerCase(output) == "msword") return "doc";
  if (output.empty()) return "pdf";
  return output;
}

}  // namespace

// ---- Print form lists ------------------------------------------------------------------------

XmlDocPtr TZnProvider::GetPrintForms(const std::string& sname) {
  auto doc = EmptyRoot();
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select distinct caption,name,printdoctype from prints where " + gf().SQLLower +
                 "(sname) = " + Quoted(LowerCase(sname)) + " and blobno=1 " + "order by caption");
  ds->open();
  for (; !ds->eof(); ds->next()) {
    AddChild(doc->Root(), ds->fieldbyname("name").AsString(), ds->fieldbyname("caption").AsString());
  }
  return doc;
}

XmlDocPtr TZnProvider::GetPrintDocs(const std::string& stransid) {
  const std::string transid = LowerCase(stransid);
  auto doc = EmptyRoot();
  XmlNode root = doc->Root();
  AddChild(root, "transid", transid);
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select distinct caption,name,printdoctype from prints where " + gf().SQLLower +
                 "(sname) = " + Quoted("t" + transid) + " and blobno=1 " + "order by caption");
  ds->open();
  for (; !ds->eof(); ds->next()) {
    const std::string name = ds->fieldbyname("name").AsString();
    if (ChildNode(root, name)) continue;
    SetAttr(AddChild(root, name, ds->fieldbyname("caption").AsString()), "source", "doc");
  }
  if (gf().IsService) AddFastReportList(transid, "'msword','html','docx','xls','xlsx'", *doc);
  return doc;
}

XmlDocPtr TZnProvider::GetPDFs(const std::string& stransid) {
  const std::string transid = LowerCase(stransid);
  auto doc = EmptyRoot();
  XmlNode root = doc->Root();
  AddChild(root, "transid", transid);
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select distinct caption,name from pdfprops where " + gf().SQLLower +
                 "(transid) = " + Quoted(transid) + "order by caption");
  ds->open();
  for (; !ds->eof(); ds->next()) {
    const std::string name = ds->fieldbyname("name").AsString();
    if (ChildNode(root, name)) continue;
    SetAttr(AddChild(root, name, ds->fieldbyname("caption").AsString()), "source", "pdf");
  }
  if (gf().IsService) AddFastReportList(transid, "'pdf'", *doc);
  return doc;
}

void TZnProvider::AddFastReportList(const std::string& transid, const std::string& outputs,
                                    XmlDoc& doc) {
  const std::string driver = LowerCase(dbm->Connection->Db->DriverName());
  std::string sql = "Select distinct caption,output from znfastlink where " + gf().SQLLower +
                    "(transid) = " + Quoted(LowerCase(transid)) + " and ";
  if (outputs == "'pdf'") {
    // Reports without an output kind print as PDF: the drivers give an empty output as
    // null ("dbx") or as an empty text ("ado").
    const std::string head = "(" + gf().SQLLower + "(output) in (" + outputs + ")" + " Or ";
    if (driver == "dbx") {
      sql += head + " output is null) Order by caption ";
    } else if (driver == "ado") {
      sql += head + " output = '') Order by caption ";
    } else {
      return;
    }
  } else {
    sql += gf().SQLLower + "(output) in (" + outputs + ")" + " Order by caption ";
  }
  auto ds = dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText(sql);
  ds->open();
  for (; !ds->eof(); ds->next()) {
    const std::string entry = ds->fieldbyname("caption").AsString() + "." +
                              OutputExtension(LowerCase(Trim(ds->fieldbyname("output").AsString())));
    SetAttr(AddChild(doc.Root(), entry, entry), "source", "fastreport");
  }
}

bool TZnProvider::CheckForPDF(const std::string& stransid) {
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select distinct caption,name from pdfprops where " + gf().SQLLower +
                 "(transid) = " + Quoted(LowerCase(stransid)) + "order by caption");
  ds->open();
  return !ds->eof();
}

// ---- Print source and report extension ----------------------------------------------------

std::string TZnProvider::StripExtension(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string TZnProvider::GetQuotedNames(const std::string& names) const {
  std::string list;
  for (const std::string& item : ItemsToFirstEmpty(names)) {
    list += (list.empty() ? "" : ",") + Quoted(LowerCase(StripExtension(item)));
  }
  return list;
}

std::string TZnProvider::FindPrintSourceFormat(const std::string& strans,
                                               const std::string& formname, bool OnlyPDF) {
  auto ds = dbm->GetXDS();
  ds->Setbuffered(true);
  const std::string& lower = gf().SQLLower;
  if (OnlyPDF) {
    ds->SetSqlText("select distinct caption from pdfprops where " + lower + "(transid) =" + lower +
                   "(:transid) and " + lower + "(caption)=" + lower +
                   "(:caption) order by caption");
    ds->parambyname("transid").SetAsString(strans);
    ds->parambyname("caption").SetAsString(formname);
    ds->open();
    return ds->eof() ? "" : "pdf";
  }
  const std::string list = GetQuotedNames(formname);
  // No names: nothing can match, and "in ()" is no statement.
  if (list.empty()) return "";
  ds->SetSqlText("select distinct caption from zantorreports where " + lower + "(caption) in " +
                 "(" + list + ") order by caption");
  ds->open();
  return ds->eof() ? "" : "znfast";
}

std::string TZnProvider::GetFastReportFileExt(const std::string& stransid,
                                              const std::string& Rname) {
  gf().DoDebug->Msg("Getting FastReport File extension");
  std::string result;
  try {
    if (!TableFound("znfastlink")) {
      gf().DoDebug->Msg("Znfastlink is not avilable.");
      return "";
    }
    auto ds = dbm->GetXDS();
    ds->Setbuffered(true);
    const std::string& lower = gf().SQLLower;
    ds->SetSqlText("select output from znfastlink where " + lower + "(transid) = " + lower +
                   "(:transid) and " + lower + "(caption) = " + lower + "(:caption)");
    ds->parambyname("transid").SetAsString(LowerCase(stransid));
    ds->parambyname("caption").SetAsString(LowerCase(ExtractFilenameWithoutExtension(Rname)));
    ds->open();
    const std::string output = ds->eof() ? "" : ds->Fields()[0].AsString();
    result = "." + OutputExtension(output);
  } catch (const std::exception& e) {
    gf().DoDebug->Msg(std::string("Error while executing GetFastReportFileExt : ") + e.what());
  }
  return result;
}

std::string TZnProvider::ExtractFilenameWithoutExtension(const std::string& FRfileName) {
  const size_t cut = FRfileName.find_last_of(".\\/:");
  if (cut == std::string::npos || FRfileName[cut] != '.') return FRfileName;
  return FRfileName.substr(0, cut);
}

// ---- Workflow forms, language captions ------------------------------------------------------

XmlDocPtr TZnProvider::GetAllWorkFlowTStructs() {
  const std::string& lower = gf().SQLLower;
  if (HasDefaultRole()) {
    return NameCaptionList("select name,caption,workflow from tstructs where blobno=1 and " +
                           lower + "(workflow) = 't' order by " + lower + "(caption)");
  }
  return NameCaptionList("select name,caption from tstructs where blobno=1 and " + lower +
                         "(workflow)='t' and name in (SELECT SNAME FROM ZNUSERACCESS WHERE "
                         "STYPE = " +
                         std::string("'t'") + " AND RNAME IN (" + InUserRoles() +
                         ")) order by " + lower + "(caption)");
}

void TZnProvider::GetFontCDS(const std::string& sname, TXDS& fcds) {
  fcds.close();
  fcds.Setbuffered(true);
  fcds.SetSqlText("select compname,compcaption,comphint,fontname,fontsize from znlanguage where " +
                  gf().SQLLower + "(sname)= " + Quoted(LowerCase(sname)) + " and " + gf().SQLLower +
                  "(dispname) = " + Quoted(LowerCase(gf().Applanguage)));
  fcds.open();
}

// ---- Mail settings ---------------------------------------------------------------------------

void TZnProvider::SetMailVars(XmlNode n) {
  TGeneralFunctions& g = gf();
  XmlDocPtr app = GetStructure("znprops", "app", "", "");
  g.AppXML.LoadXml(app->Xml());
  g.GlobalProps = g.AppXML.Root().first_child();
  if (XmlNode mail = ChildNode(g.GlobalProps, "mail")) {
    g.MailHost = Attr(mail, "host");
    g.MailPort = Attr(mail, "port");
    if (g.MailUserId.empty() && g.MailPassword.empty()) {
      g.MailUserId = Attr(mail, "userid");
      g.MailPassword = Attr(mail, "password");
    }
  }
  if (!g.MailPassword.empty()) g.DoDebug->AddSecret(g.MailPassword);
  g.DoDebug->Msg("Reading mail parameters");
  if (XmlNode from = ChildNode(n, "mailfrom")) {
    g.MailFrom = NodeText(from);
  } else {
    auto ds = dbm->GetXDS();
    ds->SetSqlText("select email from znusers where username = :u");
    ds->parambyname("u").SetAsString(g.username);
    ds->open();
    g.MailFrom = ds->eof() ? "" : ds->Fields()[0].AsString();
  }
  g.DoDebug->Msg("Mail from " + g.MailFrom);
}

// ---- Print templates -------------------------------------------------------------------------

void TZnProvider::SetPrintTemplate(const std::string& name, const std::string& sname,
                                   const std::string& printdoctype, XmlDoc& PropsXML) {
  XmlNode root = PropsXML.Root();
  const std::string fileAttr = Attr(root, "filename");
  std::string templateFile;
  if (!bImportPrintDoc) {
    // The folder the definition reader fetches templates into.
    templateFile = SafeJoinInside(JoinPath(gf().StartPath, "Docs"), FileNamePart(fileAttr));
  } else {
    const std::string part = FileNamePart(fileAttr);
    const size_t dollar = part.find('$');
    if (dollar == std::string::npos) return;
    // prefix$name.ext gives name, whatever the length of the extension.
    std::string stored = part.substr(dollar + 1);
    const size_t dot = stored.rfind('.');
    if (dot != std::string::npos) stored.resize(dot);
    SetAttr(root, "filename", stored);
    templateFile = fileAttr;
  }
  RunStore([&] {
    SetStructure("printprops", name, name, PropsXML, false);
    if (gf().RemoteLogin) {
      RemoteSetPrintTemplate(name, templateFile);
      return;
    }
    const std::string condition = gf().SQLLower + "(name)=" + Quoted(LowerCase(name));
    auto ds = dbm->GetXDS();
    ds->SetSqlText("delete from prints where " + condition);
    ds->execsql();
    ds->ClearEdit();
    ds->Submit("name", name, "c");
    ds->Submit("caption", name, "c");
    ds->Submit("sname", sname, "c");
    ds->Submit("printdoctype", UpperCase(printdoctype), "c");
    ds->Submit("blobno", "1", "n");
    ds->AddOrEdit("Prints", condition);
    ds->Post();
    dbm->WriteBlob("template", "prints", condition, templateFile);
  });
}

}  // namespace qrv
