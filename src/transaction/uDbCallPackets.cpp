// Transaction packets: the outbound packet of a record for another site, and posting a
// document of transactions into the session's form.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <sstream>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "session/uCompress.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

std::string Num(double v) { return FloatToStr(v, FormatSettings()); }

// Offsets count from 0. A line that ends before `from` gives '', where substr alone would throw
// out_of_range; a line that ends inside the column gives what there is of it.
std::string Column(const std::string& line, size_t from, size_t count) {
  return from < line.size() ? Trim(line.substr(from, count)) : std::string();
}

// Whole items of a comma list, letter case ignored.
bool IsListItem(const std::string& list, const std::string& name) {
  size_t start = 0;
  // The test is <= so that the empty item after a trailing comma is looked at too. For the list
  // "a, b" and the name "B", start 0 gives "a" and start 2 gives " b", which matches once trimmed.
  while (start <= list.size()) {
    const size_t p = list.find(',', start);
    const size_t end = p == std::string::npos ? list.size() : p;
    if (IEquals(Trim(std::string_view(list).substr(start, end - start)), name)) return true;
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return false;
}

// The length-prefixed zlib form of `bytes` written to the packet file `outFile`, a name the
// caller gives: a link, FIFO, device or own file there is refused, never written through or
// waited on. Unlike TCompress::CompressFile every failure is raised, so a packet that was not
// written is never taken for one.
void CompressInto(const std::string& bytes, const std::string& outFile) {
  // Compressed before the file is opened: opening truncates, so a failure here leaves an existing
  // packet file as it was.
  const std::string blob = TCompress::CompressString(bytes);
  TFd out = OpenDataFileToWrite(outFile, TWriteMode::kTruncate);
  WriteAllToFd(out.get(), blob, outFile);
  // A write error may surface only at close, so its result is checked too. Release gives up the
  // descriptor first, which keeps `out` from closing it a second time.
  if (::close(out.Release()) != 0) throw EDataFileError(errno, "Cannot write file " + outFile);
}

}  // namespace

// Works on the row `q` stands on. For a full record it clears this session and loads the record
// into the session's own store, so whatever the session held before is gone afterwards.
void TDbCall::Createpkt(TXDS& q, const std::string& pktfile) {
  TClientDataSet& row = *q.CDS();
  TGeneralFunctions& g = gf();
  XmlDoc doc;
  XmlNode root = doc.CreateRoot("root");
  const std::string site = std::to_string(g.SiteNo);
  SetAttr(root, "transid", row.FieldByName("totransid").AsString());
  SetAttr(root, "user", row.FieldByName("username").AsString());
  // The local site number goes out twice, as sessionid and as siteno; the target transaction comes
  // from the row's totransid.
  SetAttr(root, "sessionid", site);
  SetAttr(root, "recordid", row.FieldByName("recordid").AsString());
  SetAttr(root, "siteno", site);
  SetAttr(root, "pktid", row.FieldByName("pktid").AsString());
  SetAttr(root, "detstruct", "f");
  SetAttr(root, "dettname", "");
  SetAttr(root, "mastrec", "0");
  SetAttr(root, "secrec", "0");

  // The match is exact. 'd' and 'c' send only a mark with the ids above, as the receiver needs no
  // values for them; every other action sends the whole record.
  const std::string action = row.FieldByName("action").AsString();
  if (action == "d") {
    SetAttr(root, "deltrans", "true");
  } else if (action == "c") {
    SetAttr(root, "cancel", "true");
  } else {
    Clear();
    SetAttr(root, "deltrans", "");
    SetAttr(root, "cancel", "");
    TStoreData& store = *StoreData;
    store.LoadTrans(row.FieldByName("recordid").AsFloat());
    const std::string dbtype = Dbm->DbType();
    for (const auto& cell : store.FieldList) {
      // A cell whose field is not in the loaded definition is left out of the packet.
      if (Struct->GetFieldIndex(cell->FieldName) == -1) continue;
      std::string value = cell->Value;
      // Dates are held as text in the session's short date format and leave in the form of the
      // database type. An empty date stays empty, since there is nothing to parse.
      if (cell->DataType == "d" && !value.empty())
        value = g.ConvertToDBDateTime(dbtype, StrToDateTime(value, g.ShortDateFormat));
      XmlNode e = AddChild(root, cell->FieldName, value);
      SetAttr(e, "recordid", Num(cell->RecordId));
      SetAttr(e, "rowno", std::to_string(cell->RowNo));
      SetAttr(e, "idvalue", Num(cell->IdValue));
      SetAttr(e, "fno", std::to_string(cell->FrameNo));
      SetAttr(e, "tname", cell->TableName);
      SetAttr(e, "oval", cell->OldValue);
      SetAttr(e, "oidval", Num(cell->OldIdValue));
      SetAttr(e, "orowno", std::to_string(cell->OldRow));
    }
    // Each record-id line has fixed columns: frame in 0-2, row in 3-7, id in the next `w`
    // characters, then the table name. With w = 16 the id fills 8-23 and the table starts at 24.
    const size_t w = static_cast<size_t>(g.MaxRecid);
    XmlNode ids = AddChild(root, "rec___ids");
    for (const std::string& line : store.RecordIdText()) {
      XmlNode l = AddChild(ids, "l");
      SetAttr(l, "fno", Column(line, 0, 3));
      SetAttr(l, "rno", Column(line, 3, 5));
      SetAttr(l, "recid", Column(line, 8, w));
      SetAttr(l, "tn", Column(line, 8 + w, 100));
    }
    XmlNode l = AddChild(AddChild(root, "def___flds"), "l");
    SetAttr(l, "createdby", store.CreatedBy);
    SetAttr(l, "createdon", store.CreatedOn);
    SetAttr(l, "username", store.SUserName);
    SetAttr(l, "modifiedon", store.SModifiedOn);
    SetAttr(l, "siteno", store.SSiteNo);
  }

  // The file is touched only now, with the document complete, so an error while loading or
  // converting leaves no half-built packet.
  CompressInto(doc.FileText(), pktfile);
}

std::string TDbCall::PostXML(const std::string& filename, const std::string& wtransid) {
  const std::string source = Trim(filename);
  XmlDoc doc;
  // Text that starts with '<' is the document itself; anything else, the empty text included, is
  // taken as a file name.
  if (!source.empty() && source[0] == '<') {
    doc.LoadXml(source);
  } else {
    // A file named by data: opened once as the expression functions open one (a regular file,
    // none of the program's own, never waited on) and read from its descriptor.
    std::optional<TDataFile> file;
    try {
      file.emplace(TDataFile::OpenNamed(source, TDataPlaces::AnyPlace()));
    } catch (const EDataFileError& e) {
      // Only a file that does not exist becomes a message and an empty result; any other failure
      // to open goes to the caller.
      if (e.Code() != ENOENT) throw;
      ShowMessageTo(Feedback, "XML Source file not found.....");
      return "";
    }
    doc.LoadXml(ReadDataFile(*file));
  }
  Trace("Submitting data to dbcall");

  bool failed = false;
  std::string lastError;
  // Each child of the root is a transaction of its own, so one that fails in validation or saving
  // does not stop those after it, nor undo those before it.
  for (XmlNode trans = FirstElement(doc.Root()); trans; trans = NextElement(trans)) {
    fnames.clear();
    SetTransid(wtransid);
    if (!FirstElement(trans)) continue;
    for (XmlNode v = FirstElement(trans); v; v = NextElement(v)) {
      const std::string name = LowerCase(v.name());
      const std::string value = NodeText(v);
      // A primary field whose value belongs to a stored record loads that record first, and the
      // posted value is then submitted over it. Without a match the id is not above 0 and nothing
      // is loaded.
      if (IsListItem(Struct->PrimaryFields, name)) {
        const double id = GetRecordId(name, value);
        if (id > 0) LoadData(id);
      }
      SubmitValue(name, value, "", 0, 0, 0);
    }
    const std::string connection = gf().connectionname;
    try {
      Trace("Starting database transaction for validating & saving");
      TTransactionScope transaction(*Dbm, connection);
      ValidateAndSave();
      // Validation and saving report failure in two ways: by ErrorStr, handled here, or by an
      // exception, in which case the scope is destroyed before the handler below runs.
      if (!ErrorStr.empty()) {
        transaction.RollBack();
        Trace("Error " + ErrorStr);
        failed = true;
        lastError = ErrorStr;
      } else {
        transaction.Commit();
        Trace("Transaction commited");
      }
    } catch (const std::exception& e) {
      const std::string message = e.what();
      if (znprovider != nullptr && gf().DoDebug) gf().DoDebug->Log(gf().Qrv_logstr + "\\uDbcall\\PostXML - " + message);
      failed = true;
      lastError = message;
    }
  }
  // A later success does not hide an earlier failure: if the first of two transactions fails and
  // the second commits, the first one's error is returned. With several failures the last one
  // wins.
  return failed ? lastError : "Transactions commited";
}

}  // namespace qrv
