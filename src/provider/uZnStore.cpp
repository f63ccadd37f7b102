// Storing and deleting definition documents, and the folder copy of the evaluator.
#include <cstdio>
#include <vector>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "provider/uZnProviderText.h"
#include "provider/uZnQueryText.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using provider_text::CheckBareName;

namespace {

const char* const kReservedText =
    "Resource is an reserved word..Use another name to save the structure..";

// Removes a cached file of the program's own when present (a link there as the link itself); a
// file that is not there or cannot be removed is no error.
void RemoveIfPresent(const std::string& path) {
  try {
    RemoveOwnFile(path);
  } catch (const EPathError&) {
  }
}

// The entries of a folder; none when it cannot be listed.
std::vector<TFolderEntry> EntriesOf(const std::string& folder) {
  try {
    return ListFolder(folder);
  } catch (const EPathError&) {
    return {};
  }
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------------

std::string TZnProvider::StructuresFolder() const {
  const std::string folder =
      IncludeTrailingPathDelimiter(JoinPath(JoinPath(gf().StartPath, "Structures"), gf().AppName));
  ForceDirectories(gf().StartPath);
  ForceDirectories(JoinPath(gf().StartPath, "Structures"));
  ForceDirectories(folder);
  return folder;
}

std::string TZnProvider::StructureFile(const std::string& fileName) const {
  return SafeJoinInside(StructuresFolder(), fileName);
}

std::string TZnProvider::NowText() {
  return gf().ConvertToDBDateTime(dbm->Connection->DbType, dbm->GetServerDateTime());
}

bool TZnProvider::GetStructureStamps(const std::string& sname, const std::string& condition) {
  CreatedOn.clear();
  CreatedBy.clear();
  ImportedOn.clear();
  ImportedBy.clear();
  auto ds = dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText("select createdon, createdby, importedon, importedby from " + sname +
                 " where " + condition);
  ds->open();
  const bool found = !ds->eof();
  if (found) {
    CreatedOn = ds->Fields()[0].AsString();
    CreatedBy = ds->Fields()[1].AsString();
    ImportedOn = ds->Fields()[2].AsString();
    ImportedBy = ds->Fields()[3].AsString();
  }
  ds->close();
  return found;
}

void TZnProvider::RunStore(const std::function<void()>& store) {
  InTransactionScope(*dbm, gf().connectionname, store);
}

void TZnProvider::SaveCacheCopy(XmlDoc& xml, const std::string& name,
                                const std::string& extension) {
  const std::string xmlFile = StructureFile(name + ".xml");
  const std::string packed = StructureFile(name + "." + extension);
  xml.SaveToFile(xmlFile);
  TCompress::CompressFile(xmlFile, packed);
  if (FileExists(xmlFile) && FileExists(packed)) RemoveIfPresent(xmlFile);
}

void TZnProvider::StorePlainProps(XmlDoc& xml, const std::string& sname,
                                  const std::string& condition) {
  // Stored from memory in the memo writer's parts, the bytes a saved copy would hold.
  ForceDirectories(JoinPath(gf().StartPath, "temp"));
  dbm->WriteParts("props", sname, condition, xml.FileText(), false);
}

void TZnProvider::SubmitStamps(bool found, bool UpdSrcDate, XmlNode root, const std::string& now) {
  if (UpdSrcDate) {
    x->Submit("createdon", found ? CreatedOn : Attr(root, "createdon"), "c");
    x->Submit("createdby", found ? CreatedBy : Attr(root, "createdby"), "c");
    x->Submit("updatedon", Attr(root, "updatedon"), "c");
    x->Submit("updatedby", Attr(root, "updatedby"), "c");
    x->Submit("importedon", now, "c");
    x->Submit("importedby", gf().username, "c");
    return;
  }
  if (found) {
    x->Submit("createdon", Attr(root, "createdon"), "c");
    x->Submit("createdby", Attr(root, "createdby"), "c");
    x->Submit("importedon", ImportedOn, "c");
    x->Submit("importedby", ImportedBy, "c");
  } else {
    x->Submit("createdon", now, "c");
    x->Submit("createdby", gf().username, "c");
  }
  x->Submit("updatedon", now, "c");
  x->Submit("updatedby", gf().username, "c");
}

namespace {

// The root stamps of a store.
void StampRoot(XmlNode root, bool found, bool UpdSrcDate, const std::string& now,
               const std::string& user, const std::string& storedOn, const std::string& storedBy) {
  if (UpdSrcDate) {
    SetAttr(root, "importedon", now);
    SetAttr(root, "importedby", user);
    if (found) {
      SetAttr(root, "createdon", storedOn);
      SetAttr(root, "createdby", storedBy);
    }
    return;
  }
  if (!found) {
    SetAttr(root, "createdon", now);
    SetAttr(root, "createdby", user);
    SetAttr(root, "importedon", "");
    SetAttr(root, "importedby", "");
  }
  SetAttr(root, "updatedon", now);
  SetAttr(root, "updatedby", user);
}

// "resource" is the system's own definition: storing one by that name is refused with a message.
bool RefusedAsReserved(TGeneralFunctions& g, const std::string& name) {
  if (LowerCase(name) != "resource") return false;
  g.DoDebug->Msg(kReservedText);
  g.DoDebug->Log(kReservedText);
  return true;
}

void ApplyDefaults(std::string& name, std::string& caption) {
  if (name.empty()) {
    name = caption.substr(0, 15);
  } else if (caption.empty()) {
    caption = name;
  }
}

}  // namespace

// ---- Storing ---------------------------------------------------------------------------------

void TZnProvider::SetStructure(const std::string& sname, const std::string& pname,
                               const std::string& pcaption, XmlDoc& xml, bool UpdSrcDate) {
  CheckSqlIdentifier(sname, "table");
  if (RefusedAsReserved(gf(), pname)) return;
  std::string name = pname, caption = pcaption;
  ApplyDefaults(name, caption);
  CheckBareName(name, "definition");
  const std::string kind = LowerCase(sname);
  const bool forms = kind == "tstructs";
  const std::string folder = StructuresFolder();

  if (forms) {
    for (const char* ext : {".res", ".cls", ".pfx", ".agf"}) {
      RemoveIfPresent(StructureFile(name + ext));
    }
    for (const TFolderEntry& entry : EntriesOf(folder)) {
      const std::string& file = entry.name;
      if (file.size() >= name.size() + 5 && file.rfind(name + "_", 0) == 0 &&
          file.compare(file.size() - 4, 4, ".cds") == 0) {
        RemoveIfPresent(JoinPath(folder, file));
      }
    }
  }

  XmlNode root = xml.Root();
  if (HasAttr(root, "readonly")) SetAttr(root, "readonly", "");
  if (gf().RemoteLogin) {
    RemoteSetStructure(sname, xml);
    return;
  }

  const std::string condition =
      !name.empty() ? gf().SQLLower + "(name)=" + Quoted(LowerCase(name)) : "caption=" + Quoted(caption);
  const bool found = GetStructureStamps(sname, condition);
  const std::string now = NowText();

  SetAttr(root, "name", name);
  SetAttr(root, "caption", caption);
  StampRoot(root, found, UpdSrcDate, now, gf().username, CreatedOn, CreatedBy);

  bool pageExists = false;
  if (kind == "znpages") {
    q->close();
    q->SetSqlText("select type,parent,ordno,levelno,img,visible from " + sname + " where " +
                  condition);
    q->open();
    if (!q->eof()) {
      pageExists = true;
      for (const char* col : {"img", "visible", "type", "ordno", "levelno", "parent"}) {
        SetAttr(root, col, q->fieldbyname(col).AsString());
      }
    }
    q->close();
  }

  if (gf().structSetTo != "folder") {
    try {
      StoreRows(sname, name, caption, condition, xml, found, UpdSrcDate, pageExists, now);
    } catch (...) {
      // The compressed copy must not show a version that was never stored.
      if (forms) RemoveIfPresent(StructureFile(name + ".tstructs"));
      throw;
    }
  }

  if (LowerCase(name) != "pageorder" && !forms && (kind != "znpages" || pageExists)) {
    SaveCacheCopy(xml, name, sname);
  }
}

void TZnProvider::StoreRows(const std::string& sname, const std::string& name,
                            const std::string& caption, const std::string& condition, XmlDoc& xml,
                            bool found, bool UpdSrcDate, bool pageExists, const std::string& now) {
  const bool forms = LowerCase(sname) == "tstructs";
  XmlNode root = xml.Root();
  RunStore([&] {
    q->close();
    q->SetSqlText("delete from " + sname + " where " + condition);
    q->execsql();
    x->close();
    x->ClearEdit();
    x->Submit("caption", caption, "c");
    x->Submit("name", name, "c");
    x->Submit("blobno", "1", "n");
    SubmitStamps(found, UpdSrcDate, root, now);
    if (forms && HasAttr(root, "wflow")) x->Submit("workflow", Attr(root, "wflow"), "c");
    if (pageExists) {
      for (const char* col : {"img", "visible", "type", "parent"}) {
        x->Submit(col, Attr(root, col), "c");
      }
      for (const char* col : {"ordno", "levelno"}) {
        if (!Attr(root, col).empty()) x->Submit(col, Attr(root, col), "n");
      }
    }
    x->AddOrEdit(sname, condition);
    x->Post();
    if (!forms) {
      StorePlainProps(xml, sname, condition);
      return;
    }
    const std::string xmlFile = StructureFile(name + ".xml");
    const std::string packed = StructureFile(name + ".tstructs");
    xml.SaveToFile(xmlFile);
    TCompress::CompressFile(xmlFile, packed);
    if (FileExists(xmlFile) && FileExists(packed)) RemoveIfPresent(xmlFile);
    dbm->WriteBlob("props", sname, condition, packed);
  });
}

void TZnProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, const std::string& uname, XmlDoc& xml,
                               bool UpdSrcDate) {
  SetUserStructure(sname, name, caption, uname, nullptr, false, xml, UpdSrcDate, 6);
}

void TZnProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, const std::string& uname,
                               const std::string& transid, XmlDoc& xml, bool UpdSrcDate) {
  SetUserStructure(sname, name, caption, uname, &transid, false, xml, UpdSrcDate, 7);
}

void TZnProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, const std::string& uname,
                               const std::string& transid, const std::string&, XmlDoc& xml,
                               bool UpdSrcDate) {
  SetUserStructure(sname, name, caption, uname, &transid, true, xml, UpdSrcDate, 8);
}

void TZnProvider::SetUserStructure(const std::string& sname, const std::string& pname,
                                   const std::string& pcaption, const std::string& uname,
                                   const std::string* transid, bool transidInKey, XmlDoc& xml,
                                   bool UpdSrcDate, int overload) {
  CheckSqlIdentifier(sname, "table");
  if (RefusedAsReserved(gf(), pname)) return;
  std::string name = pname, caption = pcaption;
  ApplyDefaults(name, caption);
  CheckBareName(name, "definition");
  CheckBareName(uname, "user");
  if (overload == 6) StructuresFolder();

  XmlNode root = xml.Root();
  if (HasAttr(root, "readonly")) SetAttr(root, "readonly", "");
  if (gf().RemoteLogin) {
    RemoteSetStructure(sname, xml);
    return;
  }

  std::string condition = !name.empty() ? gf().SQLLower + "(name)=" + Quoted(LowerCase(name))
                                        : "caption=" + Quoted(caption);
  condition += " and username=" + Quoted(uname);
  if (transidInKey) condition += " and transid =" + Quoted(*transid);
  const bool found = GetStructureStamps(sname, condition);
  const std::string now = NowText();

  SetAttr(root, "name", name);
  SetAttr(root, "caption", caption);
  SetAttr(root, "type", "lview");
  StampRoot(root, found, UpdSrcDate, now, gf().username, CreatedOn, CreatedBy);

  if (gf().structSetTo != "folder") {
    try {
      RunStore([&] {
        q->close();
        q->SetSqlText("delete from " + sname + " where " + condition);
        q->execsql();
        x->close();
        x->ClearEdit();
        x->Submit("caption", caption, "c");
        x->Submit("name", name, "c");
        if (transid) x->Submit("transid", *transid, "c");
        x->Submit("username", uname, "c");
        x->Submit("blobno", "1", "n");
        SubmitStamps(found, UpdSrcDate, root, now);
        if (LowerCase(sname) == "tstructs" && HasAttr(root, "wflow")) {
          x->Submit("workflow", Attr(root, "wflow"), "c");
        }
        x->AddOrEdit(sname, condition);
        x->Post();
        StorePlainProps(xml, sname, condition);
      });
    } catch (const std::exception& e) {
      if (transid) {
        gf().DoDebug->Log(gf().Qrv_logstr +
                          "\\uZnprovider\\SetStructure(Overload with 7 params) - " + e.what());
      }
      throw;
    }
  }

  if (LowerCase(name) != "pageorder") SaveCacheCopy(xml, name, sname + "." + uname);
}

// ---- Deleting --------------------------------------------------------------------------------

void TZnProvider::DeleteStructure(const std::string& tName, const std::string& cvName,
                                  const std::string& transid) {
  CheckSqlIdentifier(tName, "table");
  CheckBareName(cvName, "definition");
  CheckBareName(transid, "transaction");
  x->close();
  x->DeleteRecord(tName, gf().SQLLower + "(name)=" + Quoted(LowerCase(cvName)) + " and " +
                             " transid=" + Quoted(transid));
  RemoveIfPresent(StructureFile(cvName + ".xml"));
  RemoveIfPresent(StructureFile(cvName + "." + transid + "." + gf().username));
}

void TZnProvider::DeleteStructure(const std::string& tName, const std::string& cvName) {
  CheckSqlIdentifier(tName, "table");
  CheckBareName(cvName, "definition");
  x->close();
  x->DeleteRecord(tName, gf().SQLLower + "(name)=" + Quoted(LowerCase(cvName)));
  RemoveIfPresent(StructureFile(cvName + ".xml"));
}

void TZnProvider::DeleteStructure(const std::string& sname, const std::string& name,
                                  const std::string&, const std::string& transid) {
  CheckSqlIdentifier(sname, "table");
  CheckBareName(name, "definition");
  x->close();
  x->DeleteRecord(sname, gf().SQLLower + "(name)=" + Quoted(LowerCase(name)) + " and transid =" +
                             Quoted(transid) + " and username = " + Quoted(gf().username));
  const std::string shared = StructureFile(name + "." + sname);
  if (FileExists(shared)) {
    RemoveIfPresent(shared);
  } else {
    RemoveIfPresent(StructureFile(name + "." + sname + "." + gf().username));
  }
}

// ---- Folder copy ------------------------------------------------------------------------------

void TZnProvider::CopyFiles(const std::string& sFolder, const std::string& tFolder) {
  for (const TFolderEntry& entry : EntriesOf(sFolder)) {
    // Files, and links that the opener follows to a file; a link, FIFO or device at a target is
    // refused, never written through or waited on; a file that cannot be copied is passed over
    // and the others are copied.
    if (entry.probe.kind != TPathKind::kRegular && entry.probe.kind != TPathKind::kLink) continue;
    try {
      CopyDataFile(TDataFile::OpenNamed(JoinPath(sFolder, entry.name), TDataPlaces::AnyPlace()),
                   JoinPath(tFolder, entry.name), TWriteMode::kTruncate);
    } catch (const EPathError&) {
    }
  }
}

}  // namespace qrv
