// Reading definition documents: by kind and name, and as per-user copies.
#include "platform/uText.h"
#include <cctype>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uMessageText.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "provider/uZnQueryText.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

XmlDocPtr NewDoc(const std::string& text) {
  auto doc = std::make_unique<XmlDoc>();
  doc->LoadXml(text);
  return doc;
}

// The file-name part of a Windows or Linux path ("C:\x\inv.docx" -> "inv.docx").
std::string FileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The definition's document, refused past kMaxDefinitionElements before it is parsed (the
// tags inside a CDATA section or a comment are its text, no elements).
void CheckDefinitionElements(const std::string& text, const std::string& sname, const std::string& key) {
  const std::uint64_t elements = CountXml(text).Elements;
  if (elements > kMaxDefinitionElements)
    throw EXmlError("The definition '" + TextInMessage(key) + "' of " + sname + " has " + std::to_string(elements) +
                    " elements, more than the limit of " + std::to_string(kMaxDefinitionElements) +
                    " elements of a definition");
}

// The stored blob of a definition inflated; its failures name the definition.
std::string InflateDefinition(const std::string& blob, const std::string& sname, const std::string& key) {
  try {
    return TCompress::DecompressString(blob, kMaxDefinitionBytes);
  } catch (const ECompressError& e) {
    throw ECompressError("The definition '" + key + "' of " + sname + " cannot be read: " + e.what());
  }
}

}  // namespace

std::string TZnProvider::ReadChunked(
    const std::string& column, const std::string& table, const std::string& condition,
    const std::vector<std::pair<std::string, std::string>>& params, bool* found) {
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select " + column + " from " + table + " where " + condition +
                 " order by blobno");
  for (const auto& [name, value] : params) ds->parambyname(name).SetAsString(value);
  ds->open();
  std::string joined;
  bool any = false;
  while (!ds->eof()) {
    any = true;
    joined += ds->Fields()[0].RawText();
    ds->next();
  }
  ds->close();
  if (found) *found = any;
  return joined;
}

XmlDocPtr TZnProvider::GetStructure(const std::string& sname, const std::string& name,
                                    const std::string& caption, const std::string&) {
  CheckSqlIdentifier(sname, "table");
  const bool byName = !name.empty();
  const std::string condition = byName ? gf().SQLLower + "(name)= :name " : "caption= :name ";
  const std::string key = byName ? LowerCase(name) : caption;
  const std::string joined = ReadChunked("props", sname, condition, {{"name", key}});

  std::string text;
  if (!joined.empty()) {
    text = Trim(LowerCase(sname) == "tstructs" ? InflateDefinition(joined, sname, key) : joined);
  }
  CheckDefinitionElements(text, sname, key);
  XmlDocPtr doc = text.empty() ? NewDoc("<root/>") : XMLFromText(text);
  gf().DoDebug->Msg("Step5");

  if (LowerCase(sname) == "printprops") {
    const std::string fileName = FileNamePart(Attr(doc->Root(), "filename"));
    CopyPrintTemplate(GetStructName.empty() ? name : GetStructName, fileName);
  }
  return doc;
}

void TZnProvider::CopyPrintTemplate(const std::string& name, const std::string& fileName) {
  const std::string folder = JoinPath(gf().StartPath, "Docs");
  ForceDirectories(folder);
  // Without a file name there is nothing to fetch into.
  if (fileName.empty()) return;
  const std::string target = SafeJoinInside(folder, fileName);
  if (FileExists(target)) return;
  bool found = false;
  const std::string bytes = ReadChunked("template", "prints", gf().SQLLower + "(name)= :name",
                                        {{"name", LowerCase(name)}}, &found);
  // No template row leaves no file, so that a later read can still fetch it.
  if (!found) return;
  // Written whole under a name of its own and put in place in one step: a print of the same
  // form in another thread or process may already be reading the file of that name.
  TUniqueFile part = MakeUniqueFile(folder, "~tpl", ".part");
  try {
    WriteAllToFd(part.fd.get(), bytes, part.path);
    part.fd.Reset();
    RenameOwnFile(part.path, ExtractFileName(target));
  } catch (...) {
    try {
      RemoveOwnFile(part.path);
    } catch (const EPathError&) {
    }
    throw;
  }
}

XmlDocPtr TZnProvider::GetStructure(const std::string& sname, const std::string& name,
                                    const std::string& caption, const std::string& purpose,
                                    const std::string& uname) {
  return ReadUserCopy(sname, name, caption, uname, nullptr);
}

XmlDocPtr TZnProvider::GetStructure(const std::string& sname, const std::string& name,
                                    const std::string& caption, const std::string& purpose,
                                    const std::string& uname, const std::string& transid) {
  return ReadUserCopy(sname, name, caption, uname, &transid);
}

XmlDocPtr TZnProvider::ReadUserCopy(const std::string& sname, const std::string& name,
                                    const std::string& caption, const std::string& uname,
                                    const std::string* transid) {
  CheckSqlIdentifier(sname, "table");
  const bool byName = !name.empty();
  std::string condition = byName ? gf().SQLLower + "(name)= :name and username= :uname"
                                 : "caption= :name and username= :uname";
  if (transid) condition += " and transid = :transid";
  std::vector<std::pair<std::string, std::string>> params = {
      {"name", byName ? LowerCase(name) : caption}, {"uname", uname}};
  if (transid) params.emplace_back("transid", *transid);

  auto openRow = [&] {
    x->close();
    x->SetSqlText("select * from " + sname + " where " + condition);
    for (const auto& [pname, value] : params) x->parambyname(pname).SetAsString(value);
    x->open();
  };
  openRow();
  if (x->eof()) {
    params[1].second = "all";
    if (transid) params[2].second = "";
    openRow();
  }
  if (x->eof()) {
    x->close();
    return NewDoc("<root/>");
  }

  const std::string rowName = x->fieldbyname("name").AsString();
  TXField* captionField = x->findfield("caption");
  const std::string rowCaption = captionField ? captionField->AsString() : "";
  const std::string text = Trim(ReadChunked("props", sname, condition, params));
  CheckDefinitionElements(text, sname, params[0].second);
  XmlDocPtr doc = text.empty() ? NewDoc("<root/>") : XMLFromText(text);

  XmlNode root = doc->Root();
  if (LowerCase(sname) != "znpages") {
    GetStructName = rowName;
    GetStructCaption = rowCaption;
    SetAttr(root, "name", GetStructName);
    SetAttr(root, "caption", GetStructCaption);
  } else {
    GetPageImg.clear();
    GetPageVisible.clear();
    GetPageOrdNo = 0;
    GetPageName = rowName;
    GetPageCaption = rowCaption;
    SetAttr(root, "name", GetPageName);
    SetAttr(root, "caption", GetPageCaption);
    SetAttr(root, "orderno", std::to_string(GetPageOrdNo));
  }
  x->close();
  return doc;
}

}  // namespace qrv
