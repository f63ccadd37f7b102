// The images of the saved record, gathered as files for a mail.

#include <stdlib.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {


// Which names a selector's pattern accepts (compared in lower case).
struct TPattern {
  // Stays false when the selector lacks its prefix. Accepts then refuses every name, and the store
  // methods skip that whole kind of image.
  bool valid = false;
  std::string text;
  bool Accepts(const std::string& name) const {
    if (!valid) return false;
    const std::string n = LowerCase(name);
    // The pattern text is already in lower case, so only the name is lowered here. For "photo*.*"
    // star is 5 and 5 + 3 equals the length 8, so names starting with "photo" pass. A "*.*" at the
    // front, or one with text after it, lets every name through, and a text without "*.*" must
    // equal the whole name.
    const size_t star = text.find("*.*");
    if (star == 0 || (star != std::string::npos && star + 3 != text.size())) return true;
    if (star != std::string::npos) return n.rfind(text.substr(0, star), 0) == 0;
    return n == text;
  }
};

// The prefix must open the selector and is compared case-sensitively. The cut at 3 fits the two
// prefixes in use, "i__" and "r__"; a prefix of another length would need another cut.
TPattern PatternOf(const std::string& selector, const char* prefix) {
  TPattern p;
  if (selector.rfind(prefix, 0) != 0) return p;
  p.valid = true;
  p.text = LowerCase(selector.substr(3));
  return p;
}

// Gives at least one piece, since an empty string yields one empty piece, and keeps empty pieces:
// "a,,b" gives "a", "" and "b". Callers therefore trim the pieces and skip the blank ones
// themselves.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// The own names of a value: after the last ")" (two characters on) when it holds one.
std::vector<std::string> OwnNames(const std::string& value) {
  // For "F,7(a),b.jpg" the last ")" is at 5, so the list starts at 7 with "b.jpg". When the value
  // ends at ")", the clamp to its size gives an empty list where substr would otherwise throw.
  const size_t paren = value.rfind(')');
  const std::string list = paren == std::string::npos ? value : value.substr(std::min(value.size(), paren + 2));
  if (list.empty()) return {};
  return Split(list, ',');
}

// A referred item "folder,recordid(names)".
struct TReferred {
  std::string folder, recordid;
  std::vector<std::string> names;
};

// "docs,42(a.jpg,b.jpg)" gives folder "docs", recordid "42" and two names. The first comma ends
// the folder, so a folder cannot hold one itself. Without a comma the whole item becomes the
// folder and the names stay empty, so callers that loop over the names gather nothing from it.
TReferred ReferredItem(const std::string& item) {
  TReferred r;
  const size_t comma = item.find(',');
  r.folder = Trim(item.substr(0, comma));
  if (comma == std::string::npos) return r;
  const size_t open = item.rfind('(');
  const size_t close = item.rfind(')');
  r.recordid = Trim(item.substr(comma + 1, open == std::string::npos ? std::string::npos : open - comma - 1));
  if (open != std::string::npos && close != std::string::npos && close > open)
    r.names = Split(item.substr(open + 1, close - open - 1), ',');
  return r;
}

// A whole id prints without decimals, "42" and not "42.000000". The text becomes part of file
// names and is bound as the RecordId, so its form has to match what is stored.
std::string IdText(double id) {
  const long long n = static_cast<long long>(id);
  return static_cast<double>(n) == id ? std::to_string(n) : std::to_string(id);
}

// An empty string gains no delimiter, so a name joined to it stays as given.
std::string WithSlash(const std::string& s) { return s.empty() ? s : IncludeTrailingPathDelimiter(s); }

}  // namespace

namespace {

// The entries of a folder a definition names; none when it cannot be listed.
std::vector<TFolderEntry> EntriesOf(const std::string& folder) {
  // Only EPathError counts as "no entries"; another exception leaves the gathering and reaches the
  // caller.
  try {
    return ListFolder(folder);
  } catch (const EPathError&) {
    return {};
  }
}

// One gathering: the files found and the per-call folder they are copied into.
struct TGather {
  // GetImagesForAttachment fills this struct by position from a brace list, so a member added or
  // moved here must be added or moved there too. The references are borrowed from the action for
  // the length of that one call.
  TDoCoreAction& a;
  TStoreData& sd;
  TStructDef& def;
  std::string folder;  // with "/"
  std::string recid;
  // own selects the record's own images and referred the items behind "@". Either may be valid
  // alone, or both together.
  TPattern own, referred;
  std::vector<std::pair<std::string, std::string>> files;  // source path, bare target name
  int written = 0;                                         // table store: files read
  std::string lastWritten;

  void Add(const std::string& source, const std::string& target) { files.emplace_back(source, target); }

  // Server and path stores: the one file, else the folder.
  std::string CopyAll() {
    // A source that does not exist is passed over without an error. When two entries share a
    // target name, the first copy stays and the later one is skipped.
    for (const auto& [source, target] : files) {
      if (!FileExists(source)) continue;
      const std::string to = SafeJoinInside(folder, target);
      // The source is named by a record: opened as the expression functions open a file (a
      // regular file, none of the program's own, never waited on). The folder is this call's own.
      if (ProbePath(to).Exists()) continue;
      CopyDataFile(TDataFile::OpenNamed(source, TDataPlaces::AnyPlace()), to, TWriteMode::kCreateNew);
    }
    // One gathered entry is answered by the path of its copy, any other number by the folder,
    // whose trailing "/" the caller cuts off.
    if (files.size() == 1) return SafeJoinInside(folder, files[0].second);
    return folder;
  }

  void ServerStore(pFld f, int row, const std::string& server) {
    const std::string value = sd.GetFieldValue(f->FieldName, row);
    if (own.valid) {
      // The companion field, named like the image field plus "Path", gives the folder below the
      // server for the same row. A name may carry a folder part as well, which is why the target
      // keeps only its last component.
      const std::string dir = WithSlash(server + sd.GetFieldValue(f->FieldName + "Path", row));
      for (const std::string& raw : Split(value, ',')) {
        const std::string n = Trim(raw);
        if (!n.empty() && own.Accepts(n)) Add(dir + n, ExtractFileName(n));
      }
    }
    if (referred.valid) {
      // The list belongs to the frame and not to the field: in frame 2 it is "dc2_referimages", so
      // image fields of one frame read the same list.
      const std::vector<std::string> items =
          Split(sd.GetFieldValue("dc" + std::to_string(f->FrameNo) + "_referimages", row), '@');
      // The piece before the first "@" is no referred item, so the loop starts at 1.
      for (size_t i = 1; i < items.size(); ++i) {
        const std::string path = Trim(items[i]);
        if (path.empty()) continue;
        // Read by its own name (names keep their case here), copied under the lower-cased one.
        const std::string own = ExtractFileName(path);
        // Here own is the string declared just above, which hides the member pattern of the same
        // name inside this loop.
        if (referred.Accepts(own)) Add(server + ExtractFilePath(path) + own, LowerCase(own));
      }
    }
  }

  void PathStore(pFld f, char kind, int row, const std::string& base) {
    const std::string value = sd.GetFieldValue(f->FieldName, row);
    const std::string dir = base + sd.TransType() + "/" + f->FieldName + "/";
    if (own.valid) {
      std::vector<std::string> names = OwnNames(value);
      // An image field without a name of its own stands for the record's image. The record id is
      // put in as the name so that the loop below runs once for it, and the selector is then
      // matched against that id, such as "42".
      if (kind == 'i' && (names.empty() || Trim(names[0]).empty())) {
        if (names.empty()) names.emplace_back();
        names[0] = recid;
      }
      for (const std::string& raw : names) {
        const std::string n = Trim(raw);
        if (n.empty() || !own.Accepts(n)) continue;
        // Kind 'c' holds several files for a record, stored as "42-name". For other kinds the
        // extension is unknown, so the folder is listed to find "42.<ext>".
        if (kind == 'c') {
          Add(dir + recid + "-" + n, recid + "-" + n);
          continue;
        }
        // The record's image is named after the record; the copy after the field.
        for (const TFolderEntry& e : EntriesOf(dir)) {
          const std::string& file = e.name;
          // The dot belongs to the comparison: without it record 4 would also match "42.jpg".
          if (file.rfind(recid + ".", 0) != 0) continue;
          // A link is taken as the file it names; the opener checks what that is.
          const bool regular = e.probe.kind == TPathKind::kRegular ||
                               (e.probe.kind == TPathKind::kLink && ProbePath(dir + file, true).IsRegular());
          if (regular) {
            Add(dir + file, f->FieldName + ExtractFileExt(file));
            break;
          }
        }
      }
    }
    if (referred.valid) {
      const std::vector<std::string> items = Split(value, '@');
      for (size_t i = 1; i < items.size(); ++i) {
        const TReferred r = ReferredItem(items[i]);
        // A referred folder hangs directly below the base path, without the transaction type and
        // field name that the record's own images have.
        const std::string rdir = WithSlash(base + r.folder);
        for (const std::string& raw : r.names) {
          const std::string n = Trim(raw);
          if (!n.empty() && referred.Accepts(n)) Add(rdir + r.recordid + "-" + n, r.recordid + "-" + n);
        }
      }
    }
  }

  void ReadImage(const std::string& table, const std::string& recordid, const std::string& fileName,
                 const std::string& where, const TBindValues& values) {
    // A table name cannot be bound as a parameter, and for referred items it comes from the text
    // of a record, so it is checked before it becomes part of a statement.
    CheckSqlIdentifier(table, "table");
    const std::string path = SafeJoinInside(folder, fileName);
    a.qrv->dbm->ReadBlob("img", table, where, path, values);
    (void)recordid;
    // Counted after the read, so a read that throws leaves no trace. A count of one makes
    // lastWritten the answer of the whole gathering.
    ++written;
    lastWritten = path;
  }

  void ReadNamed(const std::string& table, const std::string& recordid, const std::string& n) {
    const std::string& lower = a.qrv->dbm->gf->SQLLower;
    // Both sides of the name comparison are in lower case, the column through the database's
    // function and the value here. The values stand in the order of :rid and :fname.
    ReadImage(table, recordid, n, "RecordId = :rid And " + lower + "(FileName) = :fname",
              {{recordid, "n"}, {LowerCase(n), "c"}});
  }

  void TableStore(pFld f, const std::string& entry, char kind, int row) {
    const std::string value = sd.GetFieldValue(f->FieldName, row);
    // Own images live in tables named by company and transaction type, followed by the entry name
    // for kind 'c' or the field name otherwise. A referred item's folder is used as the full table
    // name, with no prefix.
    const std::string prefix = sd.CompanyName() + sd.TransType();
    if (own.valid) {
      std::vector<std::string> names = OwnNames(value);
      if (kind == 'i' && (names.empty() || Trim(names[0]).empty())) {
        if (names.empty()) names.emplace_back();
        names[0] = recid;
      }
      for (const std::string& raw : names) {
        const std::string n = Trim(raw);
        if (n.empty() || !own.Accepts(n)) continue;
        if (kind == 'c') {
          ReadNamed(prefix + entry, recid, n);
          continue;
        }
        const std::string table = prefix + f->FieldName;
        // ReadImage checks the name again, but the select below already carries it.
        CheckSqlIdentifier(table, "table");
        std::unique_ptr<TXDS> ds = a.qrv->dbm->GetXDS();
        ds->SetSqlText("Select Ftype from " + table + " Where RecordId = :rid");
        ds->AssignParam(0, recid, "n");
        ds->open();
        const bool found = !ds->eof();
        const std::string type = found ? Trim(ds->fieldbyname("Ftype").AsString()) : std::string();
        ds->close();
        // Without a row for the record there is no image, and nothing is counted. With one, Ftype
        // supplies the extension: field "photo" and type "png" give "photo.png".
        if (!found) continue;
        ReadImage(table, recid, f->FieldName + "." + type, "RecordId = :rid", {{recid, "n"}});
      }
    }
    if (referred.valid && value.find('@') != std::string::npos) {
      const std::vector<std::string> items = Split(value, '@');
      for (size_t i = 1; i < items.size(); ++i) {
        const TReferred r = ReferredItem(items[i]);
        for (const std::string& raw : r.names) {
          const std::string n = Trim(raw);
          if (!n.empty() && referred.Accepts(n)) ReadNamed(r.folder, r.recordid, n);
        }
      }
    }
  }
};

}  // namespace

// Answers with the path of a single image, or with the folder when there are none or several, and
// with an empty text when there is nothing to gather from. The file stores first collect source
// and target pairs over all fields and rows and copy them at the end, while the table store writes
// each image as it is found.
std::string TDoCoreAction::GetImagesForAttachment(const std::string& AttachedImgs,
                                                  const std::string& RefferedImgs) {
  Trace("GetImagesForAttachment starts");
  if (AttachedImgs.empty() && RefferedImgs.empty()) return "";
  if (StoreData == nullptr || StoreData->structdef == nullptr) return "";
  if (StoreData->LastSavedRecordId == 0) {
    Trace("Transaction is not saved to handle image attachment.");
    return "";
  }
  TGeneralFunctions& g = gf();
  // The fallback is written into the session object, so later users of ZantorPath see it too.
  if (g.ZantorPath.empty()) g.ZantorPath = g.StartPath;
  const std::string recid = IdText(StoreData->LastSavedRecordId);
  std::string folderName = VarValue("Qrv_EmailFiles");
  if (folderName.empty()) folderName = StoreData->TransType() + "_" + recid;
  // Tested before any folder is made, because the name may come from a variable and is joined to
  // the temp path below.
  if (!IsBareFileName(folderName))
    throw EPathError("The mail files folder \"" + folderName + "\" is not a bare name");
  // A folder of its own per call, so that concurrent mails never share their copies.
  // The spool is the program's own: a link planted as temp/ is refused, never made through.
  const std::string temp = IncludeTrailingPathDelimiter(g.ZantorPath) + "temp/";
  MakeOwnFolders(temp);
  const std::string made = MakeOwnTempFolder(temp, folderName + ".");
  const std::string folder = IncludeTrailingPathDelimiter(made);

  File_List = std::make_unique<std::vector<std::string>>();
  TGather gather{*this, *StoreData, *StoreData->structdef, folder, recid,
                 PatternOf(AttachedImgs, "i__"), PatternOf(RefferedImgs, "r__"), {}, 0, {}};
  const std::string server = [&] {
    std::string s = Trim(VarValue("QrvImageServer"));
    return s.empty() ? s : IncludeTrailingPathDelimiter(s);
  }();
  const std::string imagePath = VarValue("QrvImagePath");
  // One store serves the whole call: HasImgPath of the definition goes first, then a filled
  // QrvImagePath, and the image tables take the rest.
  const bool serverStore = StoreData->structdef->HasImgPath;
  const bool pathStore = !serverStore && !imagePath.empty();

  std::string answer;
  bool complete = true;
  for (const std::string& entry : StoreData->structdef->ImgFldList) {
    const size_t eq = entry.find('=');
    const std::string fname = entry.substr(0, eq);
    // An entry "photo=Image" gives the field "photo" and the kind 'i'. Without "=" the whole entry
    // is the field name and the kind is a blank, which matches neither 'i' nor 'c'.
    const std::string kindText = eq == std::string::npos ? std::string() : LowerCase(entry.substr(eq + 1));
    const char kind = kindText.empty() ? ' ' : kindText[0];
    pFld f = StoreData->structdef->GetField(fname);
    // One entry that names no field ends the gathering with an empty answer, even if earlier
    // fields had images. The file stores have copied nothing by then, since copying starts only
    // after the loop.
    if (f == nullptr) {
      complete = false;
      break;
    }
    const int rows = StoreData->GetRowCount(f->FrameNo);
    // Rows count from 1.
    for (int r = 1; r <= rows; ++r) {
      if (serverStore)
        gather.ServerStore(f, r, server);
      else if (pathStore)
        gather.PathStore(f, kind, r, server + IncludeTrailingPathDelimiter(imagePath));
      else
        gather.TableStore(f, fname, kind, r);
    }
  }
  if (complete) {
    if (serverStore || pathStore) {
      for (const auto& [source, target] : gather.files) File_List->push_back(source);
      answer = gather.CopyAll();
    } else {
      answer = gather.written == 1 ? gather.lastWritten : folder;
    }
  }
  if (!ExtractFileExt(folderName).empty()) {
    try {
      RemoveOwnTree(made);
    } catch (const EPathError&) {
    }
  }
  if (!answer.empty() && answer.back() == '/') answer.pop_back();
  File_List.reset();
  Trace("GetImagesForAttachment ends");
  return answer;
}

}  // namespace qrv
