#pragma once
// TXSMTP: composes one mail from a mail node and sends it by SMTP or through the desktop mail
// client.
//
// The mail node's children: msoutlook, mailto, cc, subject (required), bcc, body (one child
// per line), edAttach or attach (the attachment list), ChkCompress, attachrenamelist. Values
// holding ":name" take the evaluator variable's value. Attachments are print forms, PDF forms,
// report outputs, stored attachments and images of the record, the report view as an HTML
// file or Word document, or plain files; they may be renamed and zipped before sending.
// SendMail returns "The mail has been sent" after a send through the desktop client, else "";
// a failed SMTP send raises EMailError with its text. The password is never traced.
//
// A plain file is taken under the path the definition's own text gives. One named by data (an
// entry of a node whose element says valuesfrom="data", kMailNodeValuesFrom, or one that a
// variable's value put into a ":" list) must be a bare name inside the start folder (PathName),
// else the mail fails naming it; a new name of attachrenamelist gives it a copy under that
// name, never moving the file itself. No attachment, whoever named it, is one of the
// program's own files (platform/uOwnFiles.h): such a mail fails naming the file, and a
// rename never takes an own file's name.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/uDesktopMailClient.h"
#include "mail/uMailMessage.h"
#include "mail/uMailView.h"
#include "session/uPrintEvents.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TFennicEVAL;
class TGeneralFunctions;
class TStringGrid;
class TZnProvider;
class IProcessLauncher;
class IUserFeedback;
struct TColData;

using TOnPrintDocForMail = std::function<void(bool PrintMode, int Row, std::vector<std::string>& doclist)>;
using TOnGetImagesForAttachment = std::function<std::string(const std::string& AttachedImgs,
                                                            const std::string& RefferedImgs)>;
using TOnFastReportPrint = std::function<std::string(double Recordid, const std::string& FormName,
                                                     const std::string& FileName, const std::string& spath)>;

// The lines of a mail node's body: one per child node, an element by its text, a text by itself.
std::vector<std::string> BodyLines(XmlNode body);

class TXSMTP {
 public:
  TXSMTP();
  ~TXSMTP();  // deletes the files of DelFileList
  TXSMTP(const TXSMTP&) = delete;
  TXSMTP& operator=(const TXSMTP&) = delete;

  std::string SendMail(XmlNode xmls);
  void LoadAttachmentList(int rowno);

  // ---- Set by the creator ------------------------------------------------------------------
  TZnProvider* Znpro = nullptr;  // required
  TFennicEVAL* Parser = nullptr;
  std::string StructName, StructType, StructCaption, RecId;
  int BorderSize = 0;
  std::string Send_Mail, attach;
  TStringGrid* sg = nullptr;
  std::vector<std::string> ColNames, AlignList;
  std::string Heading1, Heading2, Heading3, ColumnsDatatype;
  std::string AssTStruct, AssPTable;
  int CurRowno = 0;
  bool IsAttach = false, LoadAttach = false, AttachImg = true;
  std::unique_ptr<XmlDoc> Attachxml;
  std::string DelimFiles;  // kept with the catalogue when LoadAttach is set
  const std::vector<TColData>* cols = nullptr;
  int pivot = -1;
  IMailReportView* iview = nullptr;
  int myid = 0;
  bool fromworkflow = false;
  const std::vector<std::string>* mlstlst = nullptr;  // owned by the caller
  const std::vector<std::string>* mlenlst = nullptr;
  std::vector<std::string> SelectedDocs;

  TOnPrintDocForm OnPrintDocForm;
  TOnPrintDocForMail OnPrintDocForMail;
  TOnPrintPDF OnPrintPDF;
  TOnPrintPDFaws OnPrintPDFaws;
  TOnGetImagesForAttachment OnGetImagesForAttachment;
  TFormatNumber FormatNumber;
  TOnFastReportPrint OnFastReportPrint;

  // Platform services (borrowed; nullptr = this program's own: posix_spawn, the service
  // feedback, the session's desktop mail client).
  IProcessLauncher* Launcher = nullptr;
  IUserFeedback* Feedback = nullptr;
  std::function<std::unique_ptr<IDesktopMailClient>(TGeneralFunctions&)> OpenMailClient;

  // ---- State, readable for callers and tests -------------------------------------------------
  std::string rStr;
  std::vector<std::string> FileList, DelFileList;
  std::vector<std::string> sl, sbody;
  std::string mailto, cc, bcc, subject, body;
  bool Compress = false, ChkAttach = false, IsEmailClient = false, AppWasRunning = false;
  std::string PathName, QrvAttPath, attachrenamelist;
  std::string x__headtext1, x__headtext2, x__headtext3;

 private:
  TGeneralFunctions& gf() const;
  void Msg(const std::string& text) const;
  std::string Var(const std::string& name) const;

  // SMTP path
  void ZantorMailClent(std::string& result);
  void GetMessageData(std::string& result);
  void AssignMailMessage();
  void AssignData(int row);
  // With `html` each value is HTML-escaped (& < > " ' as character references).
  std::string SubstituteVariables(const std::string& text, bool html = false) const;
  void SetPlainBody(const std::vector<std::string>& lines);
  // A workflow notice's HTML: mlstlst, the body with "<br>" at each line end unless it holds
  // "<html>", mlenlst.
  std::string NoticeHtml() const;
  bool ConnectSMTP();
  void ClearMessageParts();
  void DeleteSentFiles();
  void PrepareIviewHeadings();
  bool HasReferences() const;
  void ReadNodeValues();

  // Desktop client path
  bool GetClientMessageData();
  void AssignClientData(int row);
  void AddClientAttachments(std::string& result, int row);
  bool SendMailByClient();

  // Catalogue
  XmlNode IsFileInList(const std::string& name);
  bool AttachmentsEnabled();
  void AddPrintFormList(const std::string& formKey, const std::string& pattern, XmlNode root);
  void AddPDFList(const std::string& form, const std::string& pattern, XmlNode root);
  void AddFastReportList(const std::string& form, const std::string& pattern,
                         const std::string& output, XmlNode root);
  void AddAttachmentList(int row, XmlNode root, const std::string& pattern);
  void AddFolderAttachmentList(const std::string& folder, XmlNode root);
  std::string GetRowRecordId(int row);
  std::string GetGridCell(const std::string& name, int row) const;
  void AddFolderFiles(const std::string& folder);
  void RequestImages(const std::string& attached, const std::string& referred);
  void AddCatalogueEntry(XmlNode root, const std::string& elementName, const std::string& entry);

  // Resolution
  void SubmitAttachments(int row, bool forClient);
  void ResolveFormEntry(const std::string& s, bool forClient, std::string& lastExt);
  void ResolveViewEntry(const std::string& s, const std::string& list, int row,
                        const std::string& rowRecId, bool forClient, std::string& lastExt, bool& usedUp);
  std::string PlainPath(const std::string& entry) const;
  bool NamedByData(const std::string& entry) const;
  // The file a data-named entry names inside PathName (SafeJoinInside); listed as data-named.
  std::string DataFile(const std::string& entry);
  void PrintFormRecipe(const std::string& name, bool forClient);
  void PdfRecipe(const std::string& name, const std::string& recId, bool formMail, bool forClient);
  void FormReportRecipe(const std::string& name, bool forClient, std::string& lastExt);
  void ViewReportRecipe(const std::string& name, const std::string& recId, bool forClient);
  void ViewPrintList(const std::string& list, int row, bool forClient);
  void CopyStoredAttachment(const std::string& fileName, const std::string& form,
                            const std::string& recordId, bool forClient);
  void IviewToHtml(bool forClient);
  void IviewToWordDoc();
  // Lists the file to attach; `forDeletion` when this call made it: a file that stood there
  // before its print (BeforeMaking) is never deleted after the send.
  void List(const std::string& file, bool forDeletion);
  // ServableOrFail of a file a print is about to make, noting a file that stands there now.
  void BeforeMaking(const std::string& file);
  // Raises EMailError (and sets rStr) when the file is one that is never sent (CheckFileForData).
  void ServableOrFail(const std::string& file);

  // Renaming and compression
  void DoAttachments();
  std::string ZipFile(const std::string& path, int index);
  // Runs the one-line batch; its error text, "" when it ran.
  std::string WriteBatchAndExecute(const std::string& command, const std::string& arguments,
                                   const std::string& workDir, const std::vector<std::string>& names);
  // Packs source as <a folder made for this call>/<stem>.zip; EMailError naming the source
  // when the name is refused or no archive was made.
  std::string ZipInCallFolder(const std::string& source, const std::string& linkName, const std::string& stem,
                              const std::string& arguments, const std::vector<std::string>& names);
  // Removes the folders ZipInCallFolder made, with what they hold.
  // Removes the folders ZipInCallFolder made, with all they hold; never raises.
  void RemoveZipFolders() noexcept;
  static long long AttachmentFileSize(const std::string& path);
  void AttachNow(const std::string& file);

  IProcessLauncher& launcher();
  IUserFeedback& feedback();

  XmlNode xn;
  std::string attachAsGiven_;  // the attachment list before it was lower-cased
  bool listFromData_ = false;  // the node's values come from data
  bool listSubstituted_ = false;
  std::vector<std::string> definitionEntries_;  // the list's entries before ":" references
  std::vector<std::string> dataFiles_;          // files named by data: copied for a new name, never moved
  std::vector<std::string> zipFolders_;         // folders made for this mail's archives
  std::vector<std::string> foundBefore_;        // print targets that stood before their print
  std::unique_ptr<TMailMessage> MailMessage;
  std::unique_ptr<IDesktopMailItem> AMailItem;
  std::unique_ptr<IProcessLauncher> ownLauncher_;
  std::unique_ptr<IUserFeedback> ownFeedback_;
};

}  // namespace qrv
