// Attachments, images and stored objects: files of the start folder kept in chunked columns.
#include <functional>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uListItems.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "provider/uZnProviderText.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using provider_text::BareJoin;

namespace {

// The items of a comma list up to its first empty item.
std::vector<std::string> ListItems(const std::string& list) { return ItemsToFirstEmpty(list); }

// A file of the start folder named by data.
std::string StartFile(TGeneralFunctions& gf, const std::string& name) {
  return BareJoin(gf.StartPath, name, "file");
}

TDataPlaces StartPlace(TGeneralFunctions& gf) { return TDataPlaces::Folders({gf.StartPath}); }

// Writes a stored value out into the file `name` of the start folder and gives its path. The
// file is opened first, in the start folder, without following its last part and without
// blocking: a link, FIFO, device or folder there, or one of the program's own files, is refused
// before the value is read, and the value goes to the very descriptor that was checked.
std::string WriteStartFile(TGeneralFunctions& gf, const std::string& name, const std::function<std::string()>& value) {
  const std::string path = StartFile(gf, name);
  TFd fd = OpenDataFileToWriteIn(path, StartPlace(gf), TWriteMode::kTruncate);
  WriteAllToFd(fd.get(), value(), path);
  return path;
}

// All of a data file of the start folder, read from its checked descriptor: a regular file
// there, never a link, FIFO or device, and none of the program's own files.
std::string ReadStartFile(TGeneralFunctions& gf, const std::string& path) {
  return ReadDataFile(TDataFile::Open(path, StartPlace(gf)));
}

}  // namespace

// ---- Attachments ----------------------------------------------------------------------------

std::string TZnProvider::SetAttachments(const std::string& sname, const std::string& recordid,
                                        const std::string& filename) {
  ErrorStr.clear();
  try {
    const std::string table = sname + "attach";
    CheckSqlIdentifier(table, "table");
    for (const std::string& item : ListItems(filename)) {
      x->close();
      const std::string path = StartFile(gf(), item);
      if (!FileExists(path)) return "<error> File :" + path + " does not exists.</error>";
      const std::string bytes = ReadStartFile(gf(), path);
      const std::string key = Trim(recordid + "$" + item);
      const std::string condition = "recid =" + Quoted(key);
      x->ClearEdit();
      x->Submit("recordid", recordid, "c");
      x->Submit("recid", key, "c");
      x->Submit("filename", item, "c");
      x->AddOrEdit(table, condition);
      x->Post();
      dbm->WriteParts("template", table, condition, bytes, true);
    }
    return "done";
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    x->close();
    return ErrorStr;
  }
}

std::string TZnProvider::ViewAttachments(const std::string&, const std::string& sname,
                                         const std::string& recordid,
                                         const std::string& filename) {
  gf().DoDebug->Msg("View attachments start");
  gf().DoDebug->Msg("file = " + filename + " sname = " + sname + " recordid = " + recordid);
  try {
    const std::string condition = "Recordid=" + Quoted(recordid) + " and " + gf().SQLLower +
                                  "(filename)=" + Quoted(LowerCase(filename));
    const bool images = sname.find("_image") != std::string::npos;
    const std::string table = images ? sname : sname + "attach";
    const std::string path = WriteStartFile(
        gf(), filename, [&] { return dbm->ReadBlobBytes(images ? "img" : "template", table, condition); });
    gf().DoDebug->Msg("File stored at " + path);
    return filename;
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    gf().DoDebug->Msg(std::string("Error in view attachments : ") + e.what());
    return ErrorStr;
  }
}

std::string TZnProvider::ViewAttachment(const std::string& sname, const std::string& recordid,
                                        const std::string& filename) {
  // The key SetAttachments writes: record id, "$", file name; the name's case is not known.
  const std::string condition =
      gf().SQLLower + "(recid)=" + Quoted(LowerCase(Trim(recordid + "$" + filename)));
  return WriteStartFile(gf(), filename, [&] { return dbm->ReadBlobBytes("template", sname, condition); });
}

std::string TZnProvider::RemoveAttachments(const std::string& sname, const std::string& recordid,
                                           const std::string& filename) {
  try {
    const std::string table = sname + "attach";
    CheckSqlIdentifier(table, "table");
    for (const std::string& item : ListItems(filename)) {
      x->close();
      x->SetSqlText("delete from " + table + " where " + "Recordid=" + Quoted(recordid) +
                    " and " + gf().SQLLower + "(filename)=" + Quoted(LowerCase(item)));
      x->execsql();
    }
    x->close();
    return "done";
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

XmlDocPtr TZnProvider::GetAttachments(const std::string& sname, const std::string& wrecid) {
  const std::string table = sname + "Attach";
  CheckSqlIdentifier(table, "table");
  if (!TableFound(table)) return nullptr;
  auto doc = std::make_unique<XmlDoc>();
  doc->LoadXml("<root></root>");
  // recordid is a text column: the record id is compared as text.
  x->close();
  x->SetSqlText("select filename from " + LowerCase(sname) +
                "Attach where blobno=1 and recordid=" + Quoted(wrecid));
  x->open();
  XmlNode root = doc->Root();
  for (int i = 0; !x->eof(); x->next(), ++i) {
    AddChild(root, "a" + std::to_string(i), x->Fields()[0].AsString());
  }
  x->close();
  return doc;
}

void TZnProvider::OpenAttachmentNames(const std::string& transid, double recid) {
  gf().DoDebug->Msg("# 1#Executing GetAttachments");
  CheckSqlIdentifier(transid + "attach", "table");
  x->close();
  x->SetSqlText("select distinct filename as fn from " + transid + "attach" +
                " where recordid = " + Quoted(FloatToStr(recid, gf().ShortDateFormat)));
  x->open();
}

void TZnProvider::GetAttachments(const std::string& transid, XmlNode enode, double recid) {
  OpenAttachmentNames(transid, recid);
  if (!x->eof()) {
    XmlNode list = AddChild(enode, "Attachments");
    for (; !x->eof(); x->next()) AddChild(list, "a", x->Fields()[0].AsString());
  }
  x->close();
}

std::string TZnProvider::GetAttachmentAsStr(const std::string& transid, double recid) {
  if (recid == 0) return "";
  OpenAttachmentNames(transid, recid);
  std::string names;
  for (; !x->eof(); x->next()) names += (names.empty() ? "" : ",") + x->Fields()[0].AsString();
  x->close();
  return names;
}

// ---- Images ---------------------------------------------------------------------------------

bool TZnProvider::SaveImage(const std::string& sname, const std::string& imgName, double recid) {
  try {
    CheckSqlIdentifier(sname, "table");
    const std::string path = StartFile(gf(), imgName);
    gf().DoDebug->Msg("Image File Name :" + path);
    const std::string bytes = ReadStartFile(gf(), path);
    // The extension of the file's own name: a dot in a folder name is no extension.
    const size_t dot = imgName.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : imgName.substr(dot + 1);
    const std::string recordid = FloatToStr(recid, gf().ShortDateFormat);
    const std::string condition = "recordid=" + recordid;
    q->close();
    q->SetSqlText("delete from " + sname + " where " + condition);
    q->execsql();
    x->close();
    x->ClearEdit();
    x->Submit("recordid", recordid, "n");
    x->Submit("blobno", "1", "n");
    x->Submit("ftype", ext, "c");
    x->AddOrEdit(sname, condition);
    x->Post();
    dbm->WriteParts("img", sname, condition, bytes, true);
    if (savedimages.empty()) {
      RemoveImageFile(path);
    } else {
      savedimages += path + ",";
    }
    return true;
  } catch (const std::exception& e) {
    gf().DoDebug->Msg(e.what());
    return false;
  }
}

void TZnProvider::RemoveImageFile(const std::string& path) {
  try {
    RemoveDataFile(path, StartPlace(gf()));
  } catch (const std::exception& e) {
    gf().DoDebug->Msg(e.what());
  }
}

void TZnProvider::SaveImage(const std::string& foldername, const std::string& filename,
                            const std::string& tblname, double recid) {
  CheckSqlIdentifier(tblname, "table");
  const std::string path = BareJoin(foldername, filename, "image file");
  // Read first, from its checked descriptor in its folder: a refused file leaves the table as it was.
  const std::string bytes = ReadDataFile(TDataFile::Open(path, TDataPlaces::Folders({foldername})));
  const std::string recordid = FloatToStr(recid, gf().ShortDateFormat);
  const std::string condition = "filename=" + Quoted(filename) + " and recordid=" + recordid;
  q->close();
  q->SetSqlText("delete from " + tblname + " where " + condition);
  q->execsql();
  x->close();
  x->ClearEdit();
  x->Submit("recordid", recordid, "n");
  x->Submit("blobno", "1", "n");
  x->Submit("filename", filename, "c");
  x->AddOrEdit(tblname, condition);
  x->Post();
  dbm->WriteParts("img", tblname, condition, bytes, true);
}

void TZnProvider::SaveImage(const std::string& sFolderName, const std::string& sFileName,
                            const std::string& tFolderName, const std::string& tFileName) {
  const std::string source = BareJoin(sFolderName, sFileName, "image file");
  const std::string target = BareJoin(tFolderName, tFileName, "image file");
  // Both named by data: the target never written through a link or into a FIFO or device.
  CopyDataFile(TDataFile::OpenNamed(source, TDataPlaces::AnyPlace()), target, TWriteMode::kTruncate);
}

std::string TZnProvider::LoadImage(const std::string& sname, const std::string& fname,
                                   const std::string& dtype, const std::string& fldval,
                                   double recid) {
  CheckSqlIdentifier(sname, "table");
  const std::string recordid = FloatToStr(recid, gf().ShortDateFormat);
  if (LowerCase(dtype) == "i") {
    const std::string condition = "recordid=" + recordid;
    auto ds = dbm->GetXDS();
    ds->Setbuffered(true);
    ds->SetSqlText("select ftype from " + sname + " where " + condition);
    ds->open();
    if (ds->eof()) return "";
    const std::string file = fname + "." + ds->Fields()[0].AsString();
    ds->close();
    WriteStartFile(gf(), file, [&] { return dbm->ReadBlobBytes("img", sname, condition); });
    return file;
  }
  const std::string condition = "recordid = " + recordid + " and filename=" + Quoted(fldval);
  WriteStartFile(gf(), fldval, [&] { return dbm->ReadBlobBytes("img", sname, condition); });
  return fldval;
}

std::string TZnProvider::GetObject(const std::string& sname, const std::string& fname,
                                   const std::string& where) {
  try {
    CheckSqlIdentifier(sname, "table");
    CheckSqlIdentifier(fname, "column");
    auto ds = dbm->GetXDS();
    ds->SetSqlText("select ftype from " + sname + " where " + where);
    ds->open();
    if (ds->eof()) return "";
    const std::string file = fname + "." + ds->Fields()[0].AsString();
    ds->close();
    const std::string path = WriteStartFile(gf(), file, [&] { return dbm->ReadBlobBytes(fname, sname, where); });
    return "openfile," + path;
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace qrv
