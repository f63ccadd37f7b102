// TXSMTP: the attachment catalogue of a mail and the resolution of its entries into files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseLibrary.h"
#include "mail/uXSMTP.h"
#include "platform/uDataFiles.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uStringGrid.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The loop runs one step past the end so that the last entry needs no ";" behind it. Entries are
// trimmed and blank ones dropped: " a ;;b" gives "a" and "b".
std::vector<std::string> Entries(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ';') {
      std::string e = Trim(std::string_view(list).substr(start, i - start));
      if (!e.empty()) out.push_back(e);
      start = i + 1;
    }
  }
  return out;
}

// A string shorter than `p` compares as different, so "i_" does not match "i__".
bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// Turns the list's wildcard into that of SQL LIKE: "inv*" becomes "inv%".
std::string StarsToPercent(std::string p) {
  std::replace(p.begin(), p.end(), '*', '%');
  return p;
}

// Catalogue element names come from captions; only their values are read, so any character
// that may not stand in an XML name becomes "_".
std::string ElementName(const std::string& name) {
  if (IsValidXmlName(name)) return name;
  std::string out;
  for (char c : name) {
    // Bytes from 0x80 up are parts of UTF-8 characters and pass unchanged; replacing them one by
    // one would break the character.
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
                    (static_cast<unsigned char>(c) >= 0x80);
    out += ok ? c : '_';
  }
  // A name may not begin with a digit: "2024 list" first becomes "2024_list", then "_2024_list".
  // If even that is refused, "entry" serves.
  if (out.empty() || !IsValidXmlName(out)) out = "_" + out;
  return IsValidXmlName(out) ? out : "entry";
}

// strtod stops at the first character that is not part of a number and gives 0 when there is none.
// In the C locale "1,234" would read as 1, so a row's id needs its commas removed first.
double RecordNumber(const std::string& recId) { return std::strtod(recId.c_str(), nullptr); }

// The names of the regular files of a folder (a link counts as the file it names); a folder
// that cannot be listed has none. Each file is checked again as it is attached.
std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> out;
  std::vector<TFolderEntry> entries;
  try {
    entries = ListFolder(folder);
  } catch (const EPathError&) {
    return out;
  }
  for (const TFolderEntry& e : entries) {
    const bool regular =
        e.probe.kind == TPathKind::kLink ? ProbePath(JoinPath(folder, e.name), true).IsRegular() : e.probe.IsRegular();
    if (regular) out.push_back(e.name);
  }
  // A folder is listed in no fixed order; sorting gives the catalogue and the attachments the same
  // order each time.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// ---- The catalogue ------------------------------------------------------------------------------

void TXSMTP::LoadAttachmentList(int rowno) {
  // Builds the catalogue that SubmitAttachments resolves. An entry's prefix tells its kind: w__ a
  // print form, p__ a PDF form, f__ a report output, a__ a stored attachment. Images (i__, r__)
  // get no entry; RequestImages puts their files straight into FileList.
  Msg("LoadAttachmentList function strats");
  // With LoadAttach the catalogue and DelimFiles the object already holds are kept, not rebuilt.
  if (!LoadAttach) {
    DelimFiles.clear();
    Attachxml = std::make_unique<XmlDoc>();
    Attachxml->LoadXml("<root/>");
  }
  const bool formMail = StructType == "tstruct";
  // A report mail without AssTStruct has no form to list from; it leaves here with `attach` still
  // in its given spelling.
  if (!Attachxml || (!formMail && AssTStruct.empty())) return;
  // Kept before the lower-casing, because PlainPath and DataFile need the given spelling on a
  // case-sensitive file system.
  attachAsGiven_ = attach;
  attach = LowerCase(attach);
  Msg("Attachments " + attach);
  ChkAttach = AttachmentsEnabled();
  XmlNode root = Attachxml->Root();
  const std::string form = formMail ? StructName : AssTStruct;
  if (attach.empty()) {
  } else if (attach == "*.*" || attach.find('*') == std::string::npos) {
    // "*.*" and a list without wildcards load the form's entries without a pattern; exact names
    // are then looked up by IsFileInList. With LoadAttach only a form mail comes in here, to add
    // the record's stored attachments.
    if (!LoadAttach || formMail) {
      if (!LoadAttach) {
        Msg("Preparing Attachment xml for" + form);
        AddPrintFormList("t" + form, "", root);
        AddPDFList(form, "", root);
        AddFastReportList(form, "", "", root);
      }
      if (ChkAttach && (formMail || !LoadAttach)) AddAttachmentList(rowno, root, "");
    }
    if (formMail && AttachImg) {
      for (const std::string& e : Entries(attach)) {
        if (StartsWith(e, "i__") || StartsWith(e, "r__")) {
          Msg("Load Attachements i__filename / r__filename starts");
          RequestImages(StartsWith(e, "i__") ? e : "", StartsWith(e, "r__") ? e : "");
          Msg("Load Attachements i__filename / r__filename ends");
        } else if (e == "*.*") {
          Msg("Load Attachements *.* starts");
          RequestImages("i__*.*", "r__*.*");
          Msg("Load Attachements *.* ends");
        }
      }
    }
  } else {
    for (const std::string& e : Entries(attach)) {
      std::string p, o;
      const std::string prefix = e.substr(0, 3);
      if (e[0] == '*') {
        p = e;
      } else {
        const std::string r = Trim(e.size() > 3 ? e.substr(3, 200) : "");
        // A name that begins with "*" asks for the whole kind, so the pattern stays empty. For
        // reports the extension still filters: "f__*.pdf" lists the PDF outputs, while "f__*.*"
        // gives the output "*", which is cleared below.
        if (!r.empty() && r[0] == '*' && (prefix == "w__" || prefix == "p__" || prefix == "f__")) {
          if (prefix == "f__") o = ExtractFileExt(e);
        } else if (prefix == "f__") {
          // "f__inv*.pdf" is split into the caption pattern "inv*", later "inv%", and the output
          // ".pdf", later "pdf", as the query on znfastlink compares them separately.
          const std::string ext = ExtractFileExt(e);
          if (!ext.empty()) {
            p = r.substr(0, r.size() - ext.size());
            o = ext;
          } else {
            o = Znpro->GetFastReportFileExt(StructName, e.substr(3));
          }
        } else {
          p = r;
        }
      }
      p = StarsToPercent(p);
      if (!o.empty() && o[0] == '.') o.erase(0, 1);
      if (o == "*") o.clear();
      if (prefix == "w__" && !LoadAttach) {
        // For a report mail the print forms are listed without the pattern.
        AddPrintFormList("t" + form, formMail ? p : "", root);
      } else if (prefix == "p__" && !LoadAttach) {
        AddPDFList(form, p, root);
      } else if (prefix == "f__" && !LoadAttach) {
        AddFastReportList(form, p, o, root);
      } else if (prefix == "a__" && !LoadAttach) {
        if (ChkAttach) AddAttachmentList(rowno, root, p);
      } else if (prefix == "i__" || prefix == "r__") {
        Msg("Load Attachements i__ / r__ starts");
        if (formMail) RequestImages(prefix == "i__" ? e : "", prefix == "r__" ? e : "");
        Msg("Load Attachements i__ / r__ ends");
      } else if (!LoadAttach && prefix != "w__" && prefix != "p__" && prefix != "f__" && prefix != "a__") {
        // A wildcard without a known prefix, such as "*inv*", is tried on print forms, PDF forms
        // and, when enabled, stored attachments. Report outputs are listed only through f__.
        AddPrintFormList("t" + form, formMail ? p : "", root);
        AddPDFList(form, p, root);
        if (ChkAttach) AddAttachmentList(rowno, root, p);
      }
    }
  }
  // AddCatalogueEntry puts ";" before each entry, so a fresh list begins with one: ";w__a;p__b"
  // becomes "w__a;p__b".
  if (StartsWith(DelimFiles, ";")) DelimFiles.erase(0, 1);
}

// The handler answers with a path. One without an extension is taken as a folder and its files are
// listed singly, unless Compress is set: then the folder is listed as a whole, to be archived. An
// empty answer adds nothing.
void TXSMTP::RequestImages(const std::string& attached, const std::string& referred) {
  if (!OnGetImagesForAttachment) return;
  const std::string path = OnGetImagesForAttachment(attached, referred);
  if (path.empty()) return;
  if (ExtractFileExt(path).empty() && !Compress) {
    AddFolderFiles(path);
  } else if (std::find(FileList.begin(), FileList.end(), path) == FileList.end()) {
    List(path, true);
  }
}

// Each entry goes into both the XML and DelimFiles: IsFileInList searches the first, and
// SubmitAttachments takes the second in place of a list with wildcards. The two must stay in step.
void TXSMTP::AddCatalogueEntry(XmlNode root, const std::string& elementName, const std::string& entry) {
  AddChild(root, ElementName(elementName), entry);
  DelimFiles += ";" + entry;
}

// Compares without regard to case and with the prefix included, so "w__invoice" does not find
// "p__invoice". The first match is returned; no match gives an empty node, which tests as false.
XmlNode TXSMTP::IsFileInList(const std::string& name) {
  if (!Attachxml) return {};
  Msg("Is file in the list");
  const std::string wanted = TZnProvider::ExtractFilenameWithoutExtension(name);
  for (XmlNode c = FirstElement(Attachxml->Root()); c; c = NextElement(c)) {
    const std::string v = NodeText(c);
    Msg(v);
    if (IEquals(TZnProvider::ExtractFilenameWithoutExtension(v), wanted)) return c;
  }
  return {};
}

// Reads the structure of the form the attachments belong to: StructName for a form mail, else
// AssTStruct. Stored attachments are listed only when its a18 holds "true".
bool TXSMTP::AttachmentsEnabled() {
  Msg("Checking Attach files");
  if (StructName.empty() && AssTStruct.empty()) return false;
  auto doc = Znpro->GetStructure("tstructs", StructType == "tstruct" ? StructName : AssTStruct, "", "");
  XmlNode first = FirstElement(doc->Root());
  return LowerCase(Trim(NodeText(ChildNode(first, "a18")))) == "true";
}

// Column and value are both lower-cased, which makes the match independent of case. The pattern is
// tested against the form's name, but the entry carries its caption. The caller passes formKey
// with a leading "t".
void TXSMTP::AddPrintFormList(const std::string& formKey, const std::string& pattern, XmlNode root) {
  Msg("Getting PrintForms List");
  const std::string& lower = gf().SQLLower;
  auto ds = Znpro->dbm->GetXDS();
  ds->SetSqlText("select distinct caption, name, printdoctype from prints where " + lower +
                 "(sname) = :sname and blobno = 1" +
                 (pattern.empty() ? "" : " and " + lower + "(name) like :pattern") + " order by caption");
  ds->AssignParam(0, LowerCase(formKey), "c");
  if (!pattern.empty()) ds->AssignParam(1, LowerCase(pattern), "c");
  ds->open();
  for (; !ds->eof(); ds->next()) {
    AddCatalogueEntry(root, ds->fieldbyname("name").AsString(),
                      "w__" + LowerCase(ds->fieldbyname("caption").AsString()));
  }
}

// Works as AddPrintFormList does, but here the form is given without the leading "t".
void TXSMTP::AddPDFList(const std::string& form, const std::string& pattern, XmlNode root) {
  Msg("Getting PDFs List");
  const std::string& lower = gf().SQLLower;
  auto ds = Znpro->dbm->GetXDS();
  ds->SetSqlText("select distinct caption, name from pdfprops where " + lower + "(transid) = :transid" +
                 (pattern.empty() ? "" : " and " + lower + "(name) like :pattern") + " order by caption");
  ds->AssignParam(0, LowerCase(form), "c");
  if (!pattern.empty()) ds->AssignParam(1, LowerCase(pattern), "c");
  ds->open();
  for (; !ds->eof(); ds->next()) {
    AddCatalogueEntry(root, ds->fieldbyname("name").AsString(),
                      "p__" + LowerCase(ds->fieldbyname("caption").AsString()));
  }
}

void TXSMTP::AddFastReportList(const std::string& form, const std::string& pattern,
                               const std::string& output, XmlNode root) {
  // A database without this table simply has no report outputs: the mail goes on, and a message is
  // shown only outside a service.
  if (!Znpro->TableFound("znfastlink")) {
    if (!gf().IsService) feedback().ShowMessage("Znfastlinktable not found");
    Msg("Getting FastReports List");
    return;
  }
  Msg("Getting FastReports List");
  const std::string& lower = gf().SQLLower;
  auto ds = Znpro->dbm->GetXDS();
  ds->SetSqlText("select distinct caption, output from znfastlink where " + lower + "(transid) = :transid" +
                 (pattern.empty() ? "" : " and " + lower + "(caption) like :pattern") +
                 (output.empty() ? "" : " and " + lower + "(output) = :output") + " order by caption");
  // Counts the parameters because both conditions are optional: with an output but no pattern, the
  // output is parameter 1, not 2.
  int n = 0;
  ds->AssignParam(n++, LowerCase(form), "c");
  if (!pattern.empty()) ds->AssignParam(n++, LowerCase(pattern), "c");
  if (!output.empty()) ds->AssignParam(n++, LowerCase(output), "c");
  ds->open();
  for (; !ds->eof(); ds->next()) {
    // The output becomes the entry's extension: caption "Sales" and output "pdf" give
    // "f__sales.pdf". FormReportRecipe and ViewReportRecipe split it off again to choose the
    // format.
    const std::string name = ds->fieldbyname("caption").AsString() + "." + ds->fieldbyname("output").AsString();
    AddCatalogueEntry(root, name, "f__" + LowerCase(name));
  }
}

void TXSMTP::AddAttachmentList(int row, XmlNode root, const std::string& pattern) {
  Msg("AddAttachmentList function strats");
  std::string form = StructName;
  if (StructType != "tstruct") {
    if (AssTStruct.empty()) return;
    // For a report mail RecId is replaced by the id of the given row, without commas: "1,234"
    // becomes "1234". GetRowRecordId raises when the row has none.
    RecId = gf().RemoveCommas(GetRowRecordId(row));
    form = AssTStruct;
  }
  Msg("Getting AttachmentList");
  if (!QrvAttPath.empty()) {
    // With QrvAttPath set the stored attachments lie as files in a folder per form; SafeJoinInside
    // keeps the form's name from leading out of it.
    AddFolderAttachmentList(SafeJoinInside(QrvAttPath, form) + "/", root);
  } else {
    const std::string table = form + "Attach";
    // A table name cannot be bound as a parameter, so it is checked as an identifier before it
    // goes into the SQL text.
    CheckSqlIdentifier(table, "table");
    auto ds = Znpro->dbm->GetXDS();
    ds->SetSqlText("select filename from " + table + " where blobno = 1 and recordid = :recordid" +
                   (pattern.empty() ? "" : " and " + gf().SQLLower + "(filename) like :pattern"));
    ds->AssignParam(0, Trim(RecId), "n");
    if (!pattern.empty()) ds->AssignParam(1, LowerCase(pattern), "c");
    ds->open();
    for (; !ds->eof(); ds->next()) {
      AddCatalogueEntry(root, "afn", "a__" + LowerCase(ds->fieldbyname("filename").AsString()));
    }
  }
  Msg("AddAttachmentList function ends");
}

void TXSMTP::AddFolderAttachmentList(const std::string& folder, XmlNode root) {
  // The "-" is part of the prefix, so record 100 does not pick up files of record 1001. For record
  // 100, "100-plan.pdf" gives "a__plan.pdf".
  const std::string prefix = Trim(RecId) + "-";
  for (const std::string& name : FilesOf(folder)) {
    if (name.size() > prefix.size() && StartsWith(name, prefix)) {
      AddCatalogueEntry(root, "afn", "a__" + name.substr(prefix.size()));
    }
  }
}

// Prefers the column named AssPTable + "id" when the grid has it, else "recordid". A missing
// column, a row outside the grid and an empty cell all give an empty value, and each raises the
// same error.
std::string TXSMTP::GetRowRecordId(int row) {
  std::string column = "recordid";
  if (!AssPTable.empty()) {
    for (const std::string& c : ColNames) {
      if (IEquals(c, AssPTable + "id")) column = AssPTable + "id";
    }
  }
  const std::string value = GetGridCell(column, row);
  if (value.empty()) {
    rStr = "Recordid column is not found";
    throw EMailError(rStr);
  }
  return value;
}

std::string TXSMTP::GetGridCell(const std::string& name, int row) const {
  for (std::size_t i = 0; i < ColNames.size(); ++i) {
    if (IEquals(ColNames[i], name)) {
      // ColNames starts at the grid's second column: the name at index 0 is read from column 1.
      // Hence the bound is tested with i + 1.
      if (sg == nullptr || static_cast<int>(i) + 1 >= sg->ColCount() || row < 0 || row >= sg->RowCount()) return "";
      return Trim(sg->Cells(static_cast<int>(i) + 1, row));
    }
  }
  return "";
}

void TXSMTP::AddFolderFiles(const std::string& folder) {
  for (const std::string& name : FilesOf(folder)) {
    const std::string path = JoinPath(folder, name);
    // A file already listed is skipped so that it is not sent twice.
    if (std::find(FileList.begin(), FileList.end(), path) == FileList.end()) List(path, true);
  }
}

// ---- Resolution -------------------------------------------------------------------------------

void TXSMTP::List(const std::string& file, bool forDeletion) {
  // The check comes first, so a refused file gets into neither list.
  ServableOrFail(file);
  FileList.push_back(file);
  if (forDeletion && std::find(foundBefore_.begin(), foundBefore_.end(), file) == foundBefore_.end())
    DelFileList.push_back(file);
}

// Must be called before the print: afterwards the file exists in either case, and one that stood
// there earlier could no longer be told apart and would be deleted after the send.
void TXSMTP::BeforeMaking(const std::string& file) {
  ServableOrFail(file);
  if (ProbePath(file).Exists()) foundBefore_.push_back(file);
}

void TXSMTP::ServableOrFail(const std::string& file) {
  try {
    // The path itself is judged first, so this also works for a target that is yet to be made;
    // what stands there is looked at only if it exists.
    CheckFileForData(file);
    // A file that stands there now is checked on its descriptor (a link followed to its file):
    // a regular file, none of the program's own; a FIFO or a device fails at once. A folder
    // (compressed before it is sent) is left to its archive.
    const TPathProbe st = ProbePath(file, true);
    if (st.Exists() && !st.IsFolder()) TEvalLibrary::OpenToRead(file, AttachmentPlaces(file, dataFiles_, PathName));
  } catch (const EPathError& e) {
    rStr = e.what();
    throw EMailError(rStr);
  }
}

// Turns the list into files in three steps: substitute references, replace wildcards by the
// catalogue, then resolve entry by entry. LoadAttachmentList must have run before, or DelimFiles
// does not match the list.
void TXSMTP::SubmitAttachments(int row, bool forClient) {
  Msg(forClient ? "AddClientAttachments function strats" : "Submitting attachments");
  if (attach.empty()) return;
  listSubstituted_ = attach[0] == ':';
  // Taken before the substitution, so that NamedByData can tell the definition's own entries from
  // those a value brought in.
  definitionEntries_ = Entries(attach);
  std::string list = listSubstituted_ ? Trim(SubstituteVariables(attach)) : Trim(attach);
  if (list.find('*') != std::string::npos) {
    for (const std::string& e : Entries(list)) {
      bool plain = true;
      // Entries with a wildcard or one of these prefixes are represented by the catalogue; the
      // others are appended to it. With DelimFiles "w__invoice", the list "*.*;logo.png" becomes
      // "w__invoice;logo.png".
      for (const char* k : {"*", "a__", "w__", "p__", "f__"}) plain = plain && e.find(k) == std::string::npos;
      if (plain) DelimFiles += ";" + e;
    }
    list = DelimFiles;
  }
  std::string lastExt;
  if (StructType == "tstruct") {
    for (const std::string& s : Entries(list)) ResolveFormEntry(s, forClient, lastExt);
  } else {
    // A list built from an empty DelimFiles begins with ";", which would hide a leading ">" from
    // the test in ResolveViewEntry.
    if (StartsWith(list, ";")) list.erase(0, 1);
    for (const std::string& s : Entries(list)) {
      // Each entry of a report mail needs the row's record id, a plain file too: a row without one
      // raises here.
      const std::string rowRecId = gf().RemoveCommas(GetRowRecordId(row));
      bool usedUp = false;
      ResolveViewEntry(s, list, row, rowRecId, forClient, lastExt, usedUp);
      // A ">" list is worked off whole by its first entry; going on would print its documents
      // again.
      if (usedUp) break;
    }
  }
  // FormReportRecipe sets this flag report by report; it is cleared so that the last value does
  // not outlive the list.
  if (!forClient) gf().CallGetOutputFormat = false;
  Msg(forClient ? "AddClientAttachments function ends" : "All files attached");
}

std::string TXSMTP::PlainPath(const std::string& entry) const {
  // The list is lower-cased for the catalogue; on a case-sensitive file system a plain path
  // that exists only as the caller wrote it is taken in that spelling.
  if (FileExists(entry)) return entry;
  for (const std::string& e : Entries(attachAsGiven_)) {
    if (LowerCase(e) == entry && FileExists(e)) return e;
  }
  return entry;
}

// With docs = "a.pdf", the list ":docs ;logo.png" becomes "a.pdf ;logo.png": "a.pdf" counts as
// named by data, while "logo.png" stood in the definition and does not. With valuesfrom="data"
// each entry counts.
bool TXSMTP::NamedByData(const std::string& entry) const {
  return listFromData_ || (listSubstituted_ && std::find(definitionEntries_.begin(), definitionEntries_.end(),
                                                         entry) == definitionEntries_.end());
}

std::string TXSMTP::DataFile(const std::string& entry) {
  std::string path;
  try {
    path = SafeJoinInside(PathName, entry);
    // As PlainPath: the spelling the list was given in when only that one exists.
    if (!FileExists(path)) {
      for (const std::string& e : Entries(attachAsGiven_)) {
        // The other spelling is joined through SafeJoinInside as well, so it is held to the same
        // folder.
        if (e != entry && LowerCase(e) == entry && FileExists(SafeJoinInside(PathName, e))) {
          path = SafeJoinInside(PathName, e);
          break;
        }
      }
    }
  } catch (const EPathError& e) {
    rStr = e.what();
    throw EMailError(rStr);
  }
  // Noted before the caller checks or lists the file, because ServableOrFail passes dataFiles_ on
  // when it opens the file.
  dataFiles_.push_back(path);
  return path;
}

void TXSMTP::ResolveFormEntry(const std::string& s, bool forClient, std::string& lastExt) {
  // Drops the three-character prefix and keeps at most 100 characters of the name.
  const std::string name = s.size() > 3 ? s.substr(3, 100) : "";
  // The prefix chooses a recipe only for an entry that is in the catalogue. Without a match, even
  // "p__x" is taken as a plain file name.
  if (XmlNode hit = IsFileInList(s)) {
    if (StartsWith(s, "p__")) {
      PdfRecipe(name, RecId, true, forClient);
    } else if (StartsWith(s, "f__")) {
      FormReportRecipe(name, forClient, lastExt);
    } else if (StartsWith(s, "a__")) {
      CopyStoredAttachment(name, StructName, RecId, forClient);
    } else {
      PrintFormRecipe(name, forClient);
    }
    return;
  }
  // RequestImages has already put the image files into FileList while the catalogue was loaded.
  if (StartsWith(s, "i__") || StartsWith(s, "r__")) return;
  Msg("Attaching file " + s);
  const std::string path = NamedByData(s) ? DataFile(s) : PlainPath(s);
  if (!forClient && !FileExists(path)) {
    rStr = "Cannot find file " + s;
    throw EMailError(rStr);
  }
  // Not for deletion: a plain file was there before the mail and belongs to someone else.
  List(path, false);
}

void TXSMTP::ResolveViewEntry(const std::string& s, const std::string& list, int row,
                              const std::string& rowRecId, bool forClient, std::string&, bool& usedUp) {
  const std::string name = s.size() > 3 ? s.substr(3, 100) : "";
  // The order of these tests matters: the two view names come before the ">" list, and a catalogue
  // entry before a plain file. IEquals is needed because the list has been lower-cased.
  if (IEquals(s, "IVIEW AS HTML")) {
    IviewToHtml(forClient);
  } else if (IEquals(s, "IVIEW AS WORDDOC")) {
    IviewToWordDoc();
  } else if (StartsWith(list, ">")) {
    ViewPrintList(list, row, forClient);
    usedUp = true;
  } else if (XmlNode hit = IsFileInList(s)) {
    if (StartsWith(s, "p__")) {
      PdfRecipe(name, rowRecId, false, forClient);
    } else if (StartsWith(s, "f__")) {
      ViewReportRecipe(name, rowRecId, forClient);
    } else if (StartsWith(s, "a__")) {
      CopyStoredAttachment(name, AssTStruct, rowRecId, forClient);
    } else if (OnPrintDocForMail) {
      // The handler gets four strings: the form, the record id, the document's name and the path
      // to write it to.
      std::vector<std::string> doclist{AssTStruct, rowRecId, name, PathName + name};
      BeforeMaking(PathName + name);
      Msg("Generating Print Document " + name);
      OnPrintDocForMail(false, row, doclist);
      if (!forClient) Msg("Attaching Print Document " + PathName + name);
      List(PathName + name, true);
    }
  } else if (forClient) {
    List(NamedByData(s) ? DataFile(s) : PlainPath(s), false);
  } else {
    Msg("Attaching File " + s);
    std::string file = NamedByData(s) ? DataFile(s) : PlainPath(s);
    // This file goes straight to the message through AttachNow and not through List, so the check
    // that List would make is made here, before the file is packed.
    ServableOrFail(file);
    if (Compress) file = ZipFile(file, -100);
    AttachNow(file);
  }
}

void TXSMTP::AttachNow(const std::string& file) {
  if (MailMessage && !file.empty()) MailMessage->Attachments.push_back({file, ""});
}

// The list reads ">form;id;name;name...". For ">order;12;a.doc;b.doc" the documents are "a.doc"
// and "b.doc", and fewer than three items print nothing. `work` grows by four strings per
// document, so the second call is given eight, the first document's among them.
void TXSMTP::ViewPrintList(const std::string& list, int row, bool forClient) {
  const std::vector<std::string> items = Entries(list.substr(1));
  if (items.size() < 3) return;
  std::vector<std::string> work;
  for (std::size_t k = 2; k < items.size(); ++k) {
    // The print form's file is made in PathName: a name from data stays a bare name there.
    if (listFromData_ || listSubstituted_) SafeJoinInside(PathName, items[k]);
    BeforeMaking(PathName + items[k]);
    work.insert(work.end(), {items[0], items[1], items[k], PathName + items[k]});
    Msg("Generating Print Document " + items[k]);
    if (!OnPrintDocForMail) continue;
    OnPrintDocForMail(false, row, work);
    if (!forClient) Msg("Attaching Print Document " + PathName + items[k]);
    List(PathName + items[k], true);
  }
}

// Without a handler nothing is made and nothing is listed, and the mail goes on without the
// document.
void TXSMTP::PrintFormRecipe(const std::string& name, bool forClient) {
  Msg("Generating Print Document " + name);
  if (!OnPrintDocForm) return;
  BeforeMaking(PathName + name);
  OnPrintDocForm(false, "R", name, PathName + name);
  if (!forClient) Msg("Attaching Print Document " + PathName + name);
  List(PathName + name, true);
}

void TXSMTP::PdfRecipe(const std::string& name, const std::string& recId, bool formMail, bool forClient) {
  Msg(forClient && formMail ? "Generating PDF" : "Generating PDF " + name);
  const std::string target = PathName + "PDF/" + name;
  // Both names are noted, since the handler that is set decides which file is listed: OnPrintPDF
  // the target itself, OnPrintPDFaws the target with ".pdf". If both are set, OnPrintPDF is used.
  BeforeMaking(target);
  BeforeMaking(target + ".pdf");
  if (OnPrintPDF) {
    OnPrintPDF(name, target);
    if (!forClient) Msg("Attaching PDF " + target);
    List(target, true);
  } else if (OnPrintPDFaws) {
    OnPrintPDFaws(RecordNumber(recId), name, target);
    if (!forClient) Msg("Attaching PDF " + target);
    List(target + ".pdf", true);
  }
}

void TXSMTP::FormReportRecipe(const std::string& name, bool forClient, std::string& lastExt) {
  // Splits "sales.pdf" into n = "sales" and x = ".pdf"; a name without an extension gets the one
  // the provider reports.
  std::string n = name, x = ExtractFileExt(name);
  if (!x.empty()) {
    n = name.substr(0, name.size() - x.size());
  } else {
    x = Znpro->GetFastReportFileExt(StructName, name);
  }
  Msg(forClient ? "Generating FastReport using outlook" : "Generating fast report " + n);
  const std::string fast = PathName + "FastAttachments/";
  const std::string pdf = PathName + "PDF/";
  if (OnPrintPDF) {
    ForceDirectories(PathName + "FastAttachments");
    const std::string withRecId = LowerCase(Trim(Var("qrv_fastreportwithrecid")));
    // The handler is given the path without record id and extension, while the listed file carries
    // both: for record 12 with the variable on, "12-sales.pdf".
    const std::string out = fast + ((withRecId == "t" || withRecId == "true") ? RecId + "-" : "") + n + x;
    OnPrintPDF(n, fast + n);
    Msg("Attaching Fastreport " + fast + n);
    List(out, true);
    // The .fr3 file beside the output is not attached, only deleted with the other files.
    DelFileList.push_back(fast + n + ".fr3");
    return;
  }
  const bool isPdf = IEquals(x, ".pdf");
  const std::string out = isPdf ? pdf + n + ".pdf" : fast + n + x;
  // True when the format differs from that of the report before. lastExt begins empty, so ".pdf",
  // ".pdf", ".xls" give true, false, true.
  gf().CallGetOutputFormat = !IEquals(x, lastExt);
  lastExt = x;
  if (!isPdf && OnFastReportPrint) {
    OnFastReportPrint(RecordNumber(RecId), n + x, out, "");
    Msg("Attaching Fastreport " + fast + n);
  } else if (OnPrintPDFaws) {
    OnPrintPDFaws(RecordNumber(RecId), n, pdf + n);
    Msg("Attaching Fastreport " + pdf + n);
  } else {
    // With no handler to make the report, nothing is listed or marked for deletion.
    return;
  }
  List(out, true);
  DelFileList.push_back((isPdf ? fast : pdf) + n + ".fr3");
}

// The counterpart of FormReportRecipe for a report mail: the record id is the row's, not RecId,
// and it reaches only OnPrintPDFaws. The listed name carries no id.
void TXSMTP::ViewReportRecipe(const std::string& name, const std::string& recId, bool forClient) {
  std::string n = name, x = ExtractFileExt(name);
  if (!x.empty()) {
    n = name.substr(0, name.size() - x.size());
  } else {
    x = Znpro->GetFastReportFileExt(StructName, name);
  }
  Msg(forClient ? "Generating FastReport " + n : "Generating Fastreports " + n);
  const std::string fast = PathName + "FastAttachments/";
  const std::string pdf = PathName + "PDF/";
  if (OnPrintPDF) {
    ForceDirectories(PathName + "FastAttachments");
    OnPrintPDF(n, fast + n);
    Msg("Attaching Fastreports " + fast + n);
    List(fast + n + x, true);
    DelFileList.push_back(fast + n + ".fr3");
  } else if (OnPrintPDFaws) {
    OnPrintPDFaws(RecordNumber(recId), n, pdf + n);
    Msg("Attaching Fastreports " + pdf + n);
    List(pdf + n + ".pdf", true);
    DelFileList.push_back(pdf + n + ".fr3");
  }
}

void TXSMTP::CopyStoredAttachment(const std::string& fileName, const std::string& form,
                                  const std::string& recordId, bool forClient) {
  Msg("Preparing Attach file " + fileName);
  std::string source, target;
  if (!QrvAttPath.empty()) {
    // For record 12 the file "plan.pdf" is read from "12-plan.pdf" in the form's folder and sent
    // under its own name, without the id.
    source = SafeJoinInside(SafeJoinInside(QrvAttPath, form), Trim(recordId) + "-" + fileName);
    target = SafeJoinInside(PathName, fileName);
  } else {
    CheckSqlIdentifier(form, "form");
    // Called for its check alone: it raises for a name that would lead out of PathName before the
    // provider is asked for the file.
    SafeJoinInside(PathName, fileName);
    source = Znpro->ViewAttachment(form + "Attach", recordId, fileName);
    target = PathName + ExtractFileName(source);
  }
  // Both ends are checked before the copy, so a refused target is not written.
  ServableOrFail(source);
  ServableOrFail(target);
  if (source != target && !FileExists(target)) {
    // Never onto a FIFO, device or link planted at the name, and never replacing a file.
    try {
      CopyDataFile(TDataFile::OpenNamed(source, TDataPlaces::AnyPlace()), target, TWriteMode::kCreateNew);
    } catch (const EPathError& e) {
      throw EMailError("Cannot copy " + source + " to " + target + ": " + e.what());
    }
  }
  // The desktop path lists a target again when it is already in FileList, without a second entry
  // for deletion.
  if (forClient && std::find(FileList.begin(), FileList.end(), target) != FileList.end()) {
    FileList.push_back(target);
    return;
  }
  List(target, true);
}

void TXSMTP::IviewToHtml(bool forClient) {
  Msg(forClient ? "Generating HTML File" : "Generating HTML file");
  const TGridToHtml writer = GridToHtmlWriter();
  if (!writer) throw EMailError("IVIEW AS HTML is not available in this program");
  if (sg == nullptr) throw EMailError("The report view of this mail has no result grid");
  // The writer works on a converted copy, not on the caller's grid. `job` holds a bare pointer to
  // it, so `grid` must live until the writer has returned.
  std::unique_ptr<TStringGrid> grid = TGeneralFunctions::GridConvert(*sg);
  TGridHtmlJob job;
  job.Heading1 = Heading1;
  job.Heading2 = Heading2;
  job.Heading3 = Heading3;
  job.iview = iview;
  job.ZnProvider = Znpro;
  job.Grid = grid.get();
  job.BorderSize = 0;
  job.QueryCaption = StructCaption;
  job.pivot = pivot;
  job.ColumnsDatatype = ColumnsDatatype;
  job.ForMail = true;
  job.QName = StructName;
  // The report's name becomes the file's name, so SafeJoinInside makes sure it stays inside
  // PathName.
  job.FileName = SafeJoinInside(PathName, StructName + ".htm");
  writer(job);
  List(job.FileName, true);
}

// Unlike IviewToHtml, this hands the caller's grid to the writer directly.
void TXSMTP::IviewToWordDoc() {
  Msg("Generating Word File");
  const TGridToWord writer = GridToWordWriter();
  if (!writer) throw EMailError("IVIEW AS WORDDOC is not available in this program");
  if (sg == nullptr) throw EMailError("The report view of this mail has no result grid");
  TGridWordJob job;
  job.SG = sg;
  job.ZnProvider = Znpro;
  job.Head1 = Heading1;
  job.Head2 = Heading2;
  job.Head3 = Heading3;
  job.TransDesc = StructName;
  job.AlignList = AlignList;
  job.ColNames = ColNames;
  job.ForMail = true;
  job.SaveFile = SafeJoinInside(PathName, StructName);
  writer(job);
  // SaveFile carries no extension; the file expected from the writer is that name with ".doc".
  List(job.SaveFile + ".doc", true);
}

}  // namespace qrv
