// Attachments of the current record, form control on the client and report-view row variables.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

std::string WithoutColon(const std::string& s) { return !s.empty() && s[0] == ':' ? s.substr(1) : s; }

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Removes the frame `dc` as a whole item of the list (dc1 never matches inside dc10), with the
// separator before it, or after it for the first item.
void RemoveFrame(std::string& list, const std::string& dc) {
  if (dc.empty()) return;
  for (size_t at = list.find(dc); at != std::string::npos; at = list.find(dc, at + 1)) {
    const size_t end = at + dc.size();
    if ((at > 0 && NameChar(list[at - 1])) || (end < list.size() && NameChar(list[end]))) continue;
    if (at > 0)
      list.erase(at - 1, dc.size() + 1);
    else
      list.erase(0, std::min(list.size(), dc.size() + 1));
    return;
  }
}

std::string RowText(int row) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", row);
  return buf;
}

}  // namespace

void TDoCoreAction::AppendControl(const std::vector<std::pair<std::string, std::string>>& members) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  for (const auto& [k, v] : members) o[k] = v;
  formControlNode += o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ",";
}

// ---- Attachments -------------------------------------------------------------------------------

namespace {

std::string ViewAttachment(TDoCoreAction& a, TZnProvider& qrv, const std::string& list) {
  if (a.transid.empty()) throw std::runtime_error("Structure Name not found for view attachment task");
  if (a.RecId.empty()) throw std::runtime_error("Record Id not found for view attachment task");
  const std::string file = a.GetParamValue(WithoutColon(list));
  if (file.empty()) throw std::runtime_error("File Name not found for view attachment task");
  qrv.ErrorStr.clear();
  const std::string result = qrv.ViewAttachments(qrv.dbm->gf->SessionId, a.transid, a.RecId, file);
  // The provider answers a failure with its message: it is no file to open.
  if (!qrv.ErrorStr.empty()) throw std::runtime_error(qrv.ErrorStr);
  a.createcmdnode("openfile", result);
  a.cmdnode += "},";
  return result;
}

}  // namespace

std::string TDoCoreAction::ViewAttachmentTask(XmlNode node) {
  return ViewAttachment(*this, *qrv, ChildText(node, "attachmentformlist"));
}

std::string TDoCoreAction::OnViewAttachment(const std::string& AttachmentFormName) {
  return ViewAttachment(*this, *qrv, AttachmentFormName);
}

std::string TDoCoreAction::AttachTask(XmlNode) {
  const std::string file = VarValue("__file");
  if (RecId == "0") throw std::runtime_error("Recordid not found for attach");
  if (sName.empty()) throw std::runtime_error("Structure Name not found for attach");
  const std::string answer = qrv->SetAttachments(sName, RecId, file);
  // Anything but "done" is the store's failure, never a success.
  if (answer != "done") throw std::runtime_error(answer);
  return "File attached successfully";
}

void TDoCoreAction::WriteDownload(const std::string& table, const std::string& recordId, const std::string& file,
                                  const std::string& folder) {
  const std::string path = SafeJoinInside(folder, file);
  const std::string& lower = gf().SQLLower;
  const std::string bytes =
      qrv->dbm->ReadBlobBytes("template", table, lower + "(Recordid)=:rid and " + lower + "(filename)=:fname",
                              {{LowerCase(recordId), "c"}, {LowerCase(file), "c"}});
  // `Downloads/` is the program's own folder: the file is written as its work files are, never
  // through a link planted at the folder's name, and never onto one of its own files.
  if (IsOwnFile(path)) throw EPathError("The file " + path + " is one of the program's own files: nothing is written to it");
  const TFd out = OpenWorkFile(path, TWriteMode::kTruncate, 0666);
  WriteAllToFd(out.get(), bytes, path);
}

void TDoCoreAction::DownLoadAttachment(const std::string& Transid, const std::string& RecordId,
                                       const std::string& AttachmentNames, const std::string&) {
  Error_msg.clear();
  Trace("Executing Bulk DownLoad Attachment.");
  const std::string form = !Transid.empty() && Transid[0] == ':' ? VarValue(Transid.substr(1)) : Transid;
  const std::string recid = !RecordId.empty() && RecordId[0] == ':' ? VarValue(RecordId.substr(1)) : RecordId;
  if (form.empty()) return Trace("Transid not defined in action.");
  if (recid.empty()) return Trace("RecordId not defined in action.");
  if (AttachmentNames.empty()) return Trace("AttachmentNames not defined in action.");
  std::string current;
  try {
    TGeneralFunctions& g = gf();
    ForceDirectories(g.StartPath);
    const std::string folder = IncludeTrailingPathDelimiter(g.StartPath + "Downloads");
    ForceDirectories(folder);
    const std::string table = form + "attach";
    CheckSqlIdentifier(table, "table");
    std::vector<std::string> files;
    if (AttachmentNames == "*") {
      // One name per stored file, however many parts its content takes.
      std::unique_ptr<TXDS> ds = qrv->dbm->GetXDS();
      ds->SetSqlText("select distinct filename from " + table + " where " + g.SQLLower + "(Recordid)=:rid");
      ds->AssignParam(0, LowerCase(recid), "c");
      ds->open();
      for (ds->first(); !ds->eof(); ds->next()) files.push_back(ds->fieldbyname("filename").AsString());
      ds->close();
    } else {
      const std::string names =
          AttachmentNames[0] == ':' ? VarValue(AttachmentNames.substr(1)) : AttachmentNames;
      if (names.find(',') == std::string::npos) {
        files.push_back(names);
      } else {
        size_t start = 0;
        for (;;) {
          const size_t comma = names.find(',', start);
          const std::string item =
              Trim(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          if (item.empty()) break;
          files.push_back(item);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
    }
    for (const std::string& f : files) {
      current = f;
      WriteDownload(table, recid, f, folder);
    }
    if (!downloadfilepath) {
      Command("filepath", folder);
      downloadfilepath = true;
    }
  } catch (const std::exception& e) {
    const std::string message = e.what();
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\DownLoadAttachment - " + message);
    const std::string line = "File " + current + " not downloaded because of : " + message;
    Trace(line);
    createmsgnode(line);
    Error_msg.clear();
  }
}

// ---- Form control --------------------------------------------------------------------------------

void TDoCoreAction::FieldAccessTask(XmlNode node) {
  if (XmlNode ro = ChildNode(node, "readonlytrans"))
    AppendControl({{"readonlytrans", NodeText(ro) == "True" ? "yes" : "no"}});
  auto actionOf = [](XmlNode c) { return LowerCase(Trim(Attr(c, "v"))); };
  for (XmlNode c = FirstElement(ChildNode(node, "dcvalues")); c; c = NextElement(c)) {
    const std::string action = actionOf(c);
    if (action.empty()) continue;
    const std::string dc = Attr(c, "n");
    AppendControl({{"dc", dc}, {"dcact", action}});
    if ((action == "hide" || action == "disable") && !VisibleDCs.empty()) RemoveFrame(VisibleDCs, dc);
  }
  TStructDef* def = StoreData != nullptr ? StoreData->structdef : nullptr;
  for (XmlNode c = FirstElement(ChildNode(node, "fieldvalues")); c; c = NextElement(c)) {
    const std::string action = actionOf(c);
    if (action.empty() || def == nullptr) continue;
    const std::string fname = Attr(c, "n");
    pFld f = def->GetField(fname);
    if (f == nullptr) continue;
    if (!f->AsGrid) {
      AppendControl({{"fldname", fname + "000F0"}, {"fldact", action}});
      continue;
    }
    const int rows = std::max(1, StoreData->RowCount(f->FrameNo));
    for (int r = 1; r <= rows; ++r)
      AppendControl({{"fldname", fname + RowText(r) + "F" + std::to_string(f->FrameNo)}, {"fldact", action}});
  }
  for (XmlNode c = FirstElement(ChildNode(node, "btnvalues")); c; c = NextElement(c)) {
    const std::string action = actionOf(c);
    if (!action.empty()) AppendControl({{"btnname", Attr(c, "n")}, {"btnact", action}});
  }
}

void TDoCoreAction::OnSetCaption(const std::string& FldName, const std::string& FldCaption) {
  Trace("Setting Caption for : " + FldName);
  TStructDef* def = StoreData != nullptr ? StoreData->structdef : nullptr;
  if (def == nullptr || def->GetField(FldName) == nullptr) return;
  const std::string trimmed = Trim(FldCaption);
  const std::string caption = !trimmed.empty() && trimmed[0] == ':' ? VarValue(trimmed.substr(1)) : FldCaption;
  Trace("New Caption : " + caption);
  AppendControl({{"fldname", FldName}, {"setcaption", caption}});
}

// ---- Report-view rows ------------------------------------------------------------------------------

std::string TDoCoreAction::GetIviewColType(const std::string& column) {
  std::string type;
  for (XmlNode c = FirstElement(enode); c; c = NextElement(c))
    if (IEquals(c.name(), column)) type = LowerCase(ChildText(c, "a4"));
  return type;
}

void TDoCoreAction::RegisterIviewRowVars(int row) {
  if (!FirstElement(rnode) || !enode || CoreParser == nullptr) return;
  int number = 1;
  for (XmlNode r = FirstElement(rnode); r; r = NextElement(r), ++number) {
    if (number != row) continue;
    for (XmlNode c = FirstElement(r); c; c = NextElement(c)) {
      const std::string type = GetIviewColType(c.name());
      if (!type.empty()) CoreParser->RegisterVar(c.name(), type[0], NodeText(c));
    }
    return;
  }
}

}  // namespace qrv
