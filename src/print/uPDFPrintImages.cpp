// The pictures of image controls: read from a record's image field, from the images stored
// with the layout or from an image source, into work files of this build, and converted to BMP
// when they are JPEG images, icons or Windows metafiles (WMF), through the picture gate.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>
#include <stdexcept>
#include <string>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uBitmap.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uPictureGate.h"
#include "platform/uText.h"
#include "print/uPDFPrint.h"
#include "session/uLocalProps.h"
#include "transaction/uRecordIdText.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

// A name read from record data must stay inside the image folder: no folder part, no "..".
bool IsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

std::string WithBmpExtension(const std::string& file) { return ChangeFileExt(file, ".bmp"); }

bool IsMissing(const EPathError& e) {
  const auto* data = dynamic_cast<const EDataFileError*>(&e);
  return data && (data->Code() == ENOENT || data->Code() == ENOTDIR);
}

}  // namespace

// ---- Work files ----------------------------------------------------------------------------------

std::string TPDFPrint::ImageFile(const std::string& base, const std::string& type) {
  // the type is read from the record: as the file's extension it may hold letters and digits only
  if (!std::all_of(type.begin(), type.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    throw std::runtime_error("The image type \"" + type + "\" is not letters and digits only");
  if (imageTag_.empty()) {
    std::random_device rd;
    imageTag_ = std::to_string(rd()) + std::to_string(rd());
  }
  const std::string dir = ImageFolder();
  MakeDataFolder(dir, TDataPlaces::Folders({gf().StartPath}));
  const std::string file = dir + base + "-" + imageTag_ + "." + type;
  ImageWorkFiles.push_back(file);
  return file;
}

std::string TPDFPrint::ImageFolder() const { return gf().IsService ? gf().StartPath : gf().StartPath + "temp/"; }

// A work file that cannot be removed (a link planted at its name, a folder) is left as it is.
void TPDFPrint::RemoveImageWorkFiles() {
  if (ImageWorkFiles.empty()) return;
  const TDataPlaces places = TDataPlaces::Folders({ImageFolder()});
  for (const std::string& f : ImageWorkFiles) {
    for (const std::string& made : {f, WithBmpExtension(f)}) {
      try {
        RemoveDataFile(made, places);
      } catch (const EPathError&) {
      }
    }
  }
  ImageWorkFiles.clear();
}

// A file a record value names: a bare name inside the image folder, when it exists.
std::string TPDFPrint::RecordFile(const std::string& value) const {
  const std::string name = Trim(value);
  if (!IsBareFileName(name)) return "";
  const std::string dir = ImageFolder();
  const std::string file = dir + name;
  // Read later by its name: only a regular file of that folder, not a link, a FIFO, a device or
  // one of the program's own files.
  try {
    TDataFile::Open(file, TDataPlaces::Folders({dir}), "The picture");
    return file;
  } catch (const EPathError&) {
    return "";
  }
}

// ---- Lookups -------------------------------------------------------------------------------------

std::string TPDFPrint::GetFieldImage(const std::string& field) {
  try {
    if (!storedata) return "";
    const std::string table = storedata->TransType() + field;
    CheckSqlIdentifier(table, "table");
    const std::string where = "recordid=" + RecordIdText(storedata->LastSavedRecordId);
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    x->SetSqlText("select ftype from " + table + " where " + where);
    x->open();
    if (x->isempty()) return "";
    const std::string ftype = x->Fields()[0].AsString();
    x->close();
    const std::string file = ImageFile(field, ftype);
    Msg(file);
    // A value naming an image file beside the work files is that file; otherwise the stored
    // image is read, also for an empty value.
    const std::string value = storedata->GetFieldValue(field, 1);
    const std::string named = Trim(value).empty() ? std::string() : RecordFile(value);
    if (!named.empty()) return named;
    dbm->ReadBlob("img", table, where, file);
    Msg(file);
    if (!FileExists(file)) return "";
    return ftype != "bmp" ? ConvertToBMP(file, ftype) : file;
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\GetFieldImage - " + e.what());
    return "";
  }
}

std::string TPDFPrint::GetImage(const std::string& name) {
  try {
    const std::string file = ImageFile(name, "bmp");
    const std::string db = dbm->DbType();
    const std::string lower = gf().SQLLower;
    const std::string where = lower + "(pdfname)=" + QuoteLiteral(db, LowerCase(Attr(enode, "name"))) + " and " +
                              lower + "(name)=" + QuoteLiteral(db, LowerCase(name + ".bmp"));
    dbm->ReadBlob("img", "pdfimage", where, file);
    return file;
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\GetImage - " + e.what());
    return "";
  }
}

std::string TPDFPrint::GetSourceImage(const std::string& sourceText) {
  try {
    std::string source = Trim(sourceText);
    std::string file;
    if (!source.empty() && source[0] == ':') {
      const std::string field = Trim(source.substr(1));
      source = storedata ? storedata->GetFieldValue(field, 1) : std::string();
      if (source.find('~') == std::string::npos) {
        file = RecordFile(source);
      } else {
        const std::string parts = TGeneralFunctions::FindAndReplace(source, "~", ",");
        file = GetTransFieldImage(TGeneralFunctions::GetNthString(parts, 1, ','),
                                  TGeneralFunctions::GetNthString(parts, 2, ','),
                                  TGeneralFunctions::GetNthString(parts, 3, ','));
      }
    } else if (!source.empty()) {
      file = LayoutPath(source);
    }
    return file.empty() || !PictureFileStands(file) ? "" : file;
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\GetSourceImage - " + e.what());
    Msg(std::string("Error- ") + e.what());
    return "";
  }
}

std::string TPDFPrint::GetTransFieldImage(const std::string& form, const std::string& field,
                                          const std::string& recordid) {
  try {
    const std::string table = Trim(form) + Trim(field);
    if (!IsSqlIdentifier(table) || table.find('.') != std::string::npos) return "";
    if (!IsNumericLiteral(Trim(recordid))) return "";
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    x->SetSqlText("select ftype from " + table + " where recordid = :r");
    x->AssignParam(0, Trim(recordid), "n");
    x->open();
    if (x->isempty()) return "";
    const std::string ftype = x->Fields()[0].AsString();
    x->close();
    const std::string file = ImageFile(Trim(field), ftype);
    Msg(file);
    dbm->ReadBlob("img", table, "recordid = :r", file, TBindValues{{Trim(recordid), "n"}});
    if (!FileExists(file)) return "";
    return ftype != "bmp" ? ConvertToBMP(file, ftype) : file;
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\GetTransFieldImage - " + e.what());
    Msg(std::string("Error - ") + e.what());
    return "";
  }
}

std::string TPDFPrint::ConvertToBMP(const std::string& file, const std::string& type) {
  try {
    TPictureFormat format = TPictureFormat::kUnknown;
    if (type == "jpg" || type == "jpeg")
      format = TPictureFormat::kJpeg;
    else if (type == "ico")
      format = TPictureFormat::kIcon;
    else if (type == "wmf")
      format = TPictureFormat::kWmf;
    else if (type == "emf")
      format = TPictureFormat::kEmf;
    else return file;
    const TFileLimits limits = LocalFileLimits(gf().LocalProps);
    const TBitmap bmp =
        ToBitmap(DecodePictureAs(format, ReadPictureFile(file, LocalPrintPlaces(gf().LocalProps, gf().StartPath), limits), limits, file));
    const std::string out = WithBmpExtension(file);
    SaveBmp(bmp, out);
    return out;
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\ConvertToBMP - " + e.what());
    return "";
  }
}

// ---- Layout pictures -------------------------------------------------------------------------

bool TPDFPrint::PictureFileStands(const std::string& path) const {
  const TDataPlaces places = LocalPrintPlaces(gf().LocalProps, gf().StartPath);
  if (!places.Holds(path))
    throw EPathError("The picture " + path + " is outside the start folder and the folders of printfolders");
  try {
    TDataFile::Open(path, places, "The picture");
    return true;
  } catch (const EPathError& e) {
    if (IsMissing(e)) return false;
    throw;
  }
}

std::shared_ptr<const std::string> TPDFPrint::PictureBytes(const std::string& file) {
  try {
    return pictures_.Share(ReadPictureFile(file, LocalPrintPlaces(gf().LocalProps, gf().StartPath), PReport1->Limits));
  } catch (const EPathError& e) {
    if (IsMissing(e)) return nullptr;
    throw;
  }
}

std::string TPDFPrint::LayoutPath(const std::string& name) const {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return !path.empty() && path.front() == '/' ? path : gf().StartPath + path;
}

std::string TPDFPrint::LayoutPicture(const std::string& constant) const {
  const std::string path = LayoutPath(constant);
  return PictureFileStands(path) ? path : "";
}

}  // namespace qrv
