#pragma once
// TZnProvider: the engine's facade over one database connection. Every engine object is
// made with a provider and reaches the database manager and the session context through
// it. One provider per connection and thread; its operations share the work datasets, so
// one ends before the next starts. Result documents belong to the caller.
//
// Query results (ExecSQL): "<root><schema>...</schema><data><row>...</row></data></root>",
// one schema child per column with type "n", "d" or "c"; a statement that is executed
// rather than opened gives the empty root. Parameter lists: see uZnQueryText.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

// The most bytes a stored definition inflates to; a blob whose length says more is refused
// before it is inflated (ECompressError naming the definition and the limit).
inline constexpr std::uint64_t kMaxDefinitionBytes = 64ull << 20;
// The most elements a definition's text may hold (what is built of it, a field's objects
// above all, takes far more memory than its text); one holding more is refused before it is
// parsed, with EXmlError naming the definition and the limit. A real form has some thousands.
inline constexpr std::uint64_t kMaxDefinitionElements = 200'000;

class TDBManager;
class TGeneralFunctions;
class TXDS;

using XmlDocPtr = std::unique_ptr<XmlDoc>;

// A new document holding only "<root></root>", the answer of a lookup that finds nothing.
XmlDocPtr EmptyRoot();

class TZnProvider {
 public:
  // `create`: the provider of pdbm's connection (borrowed; it must outlive the provider).
  explicit TZnProvider(TDBManager* pdbm);
  static std::unique_ptr<TZnProvider> create(TDBManager* pdbm);
  // `Destroy`: closes and frees the work datasets; never frees dbm.
  virtual ~TZnProvider();
  TZnProvider(const TZnProvider&) = delete;
  TZnProvider& operator=(const TZnProvider&) = delete;

  // ---- Query results (uZnProvider.cpp) ------------------------------------------------------
  // Runs SQLText with the parameter lists. A select (its first seven characters, lower-cased,
  // "select ", and on "ms sql" no "into" in it) is opened: schema, and data when WithData.
  // Anything else is executed and gives the empty root. Only a lost connection outside a
  // transaction is tried again (a few times); the first message is raised, as an EProviderError,
  // or as an EDatabaseError with LostConnection when that first failure was a lost connection.
  XmlDocPtr ExecSQL(const std::string& SQLText, const std::string& ParamValues,
                    const std::string& ParamTypes, bool WithData);
  // Rows directly under root, no schema, no retries. UniqueVal is not used.
  XmlDocPtr GetOneRecord(const std::string& SQLText, const std::string& ParamValues,
                         const std::string& ParamTypes, const std::string& UniqueVal);
  XmlDocPtr GetBOMXML() { return nullptr; }

  // ---- Definition documents (uZnStructure.cpp) ----------------------------------------------
  // The definition of kind `sname` named `name` (lower-case match), or captioned `caption`
  // when name is empty. A missing definition is "<root/>". tstructs are inflated, at most
  // kMaxDefinitionBytes; reading a printprops definition fetches its template into <StartPath>Docs/ when a prints row has it.
  XmlDocPtr GetStructure(const std::string& sname, const std::string& name,
                         const std::string& caption, const std::string& purpose);
  // The per-user copy of `uname`, else the one of user "all".
  XmlDocPtr GetStructure(const std::string& sname, const std::string& name,
                         const std::string& caption, const std::string& purpose,
                         const std::string& uname);
  // The same for the copy that belongs to form `transid` (the shared copy has transid '').
  XmlDocPtr GetStructure(const std::string& sname, const std::string& name,
                         const std::string& caption, const std::string& purpose,
                         const std::string& uname, const std::string& transid);
  XmlDocPtr GetPage(const std::string& name, const std::string& caption,
                    const std::string& purpose) {
    return nullptr;
  }

  // ---- Storing and deleting definitions (cache copies under <StartPath>Structures/<AppName>/)
  // (uZnStore.cpp)
  // Rows are keyed by the lower-cased name, as the reader finds them. The name "resource" is
  // refused with a trace and error-log line. A name that is not a bare file name raises
  // EPathError. A failed store raises: its own transaction is rolled back, a caller's
  // transaction is rolled back to the store's savepoint.
  void SetStructure(const std::string& sname, const std::string& name,
                    const std::string& caption, XmlDoc& xml, bool UpdSrcDate);
  // Per-user copies (root type "lview"), keyed by name and user.
  void SetStructure(const std::string& sname, const std::string& name,
                    const std::string& caption, const std::string& uname, XmlDoc& xml,
                    bool UpdSrcDate);
  // The same, also writing transid (the key stays name and user).
  void SetStructure(const std::string& sname, const std::string& name,
                    const std::string& caption, const std::string& uname,
                    const std::string& transid, XmlDoc& xml, bool UpdSrcDate);
  // Keyed by name, user and transid. purpose is not used.
  void SetStructure(const std::string& sname, const std::string& name,
                    const std::string& caption, const std::string& uname,
                    const std::string& transid, const std::string& purpose, XmlDoc& xml,
                    bool UpdSrcDate);
  void DeleteStructure(const std::string& tName, const std::string& cvName,
                       const std::string& transid);
  void DeleteStructure(const std::string& tName, const std::string& cvName);
  void DeleteStructure(const std::string& sname, const std::string& name,
                       const std::string& caption, const std::string& transid);
  // Copies every file of sFolder into tFolder, replacing; sub-folders and failures skipped.
  void CopyFiles(const std::string& sFolder, const std::string& tFolder);

  // ---- Definition lists and menu tree (uZnMenu.cpp) -----------------------------------------
  // One child per definition (element name = name, text = caption), limited to the grants of
  // the user's roles in znuseraccess unless "default" is one of the roles. For znpages the
  // menu tree; a user without page grants gets "User Roles not defined for this user".
  XmlDocPtr GetAllStructures(const std::string& sname);

  // ---- Access rights (znuseraccess; access documents: vc items, tc conditions) ------------
  // (uZnAccess.cpp; HasDefaultRole in uZnMenu.cpp)
  // nullptr when none of the session's roles is granted the definition; otherwise the
  // merged access document of the roles that carry one ("<root></root>" when none does).
  // Fills gf.inuserroles once per session. Parse and database errors raise.
  XmlDocPtr CheckStructureAccess(const std::string& sname, const std::string& name);
  // "default" is one of the session's roles (a whole item of the list, blanks trimmed): such
  // a session sees everything and callers skip CheckStructureAccess.
  bool HasDefaultRole() const;
  // The per-role result of a report or list view turned into one merged set of groups.
  XmlDocPtr MergeViewAccess(const XmlDoc& doc);
  // Administration tree: group nodes of forms, report views and pages, items checked for
  // the role's grants. Errors raise.
  void LoadItems(XmlNode mNode, const std::string& sName, const std::string& sRole);
  void LoadPageItems(XmlNode mNode, const std::string& sRole);
  static XmlNode FindNodeByName(XmlNode start, const std::string& name);
  void LoadAccess(XmlNode mNode, const std::string& sRole);
  // Replaces the grants of each role in enode's "role" list: "success", or the message of
  // the last role when it failed.
  std::string AddRoles(XmlNode enode);
  static bool AccessItemInNode(XmlNode node, const std::string& sname, const std::string& stype);
  bool RoleExists(const std::string& rName);
  void LoadTstructDetails(XmlNode enode, const std::string& transid);
  void LoadListViewButtons(XmlNode enode, const std::string& transid);
  void LoadIviewDetails(XmlNode enode, const std::string& ivname);
  void LoadButtons(XmlNode comps, XmlNode target);
  // View and transaction controls between a detail node and a role's access document.
  void LoadAccControl(XmlNode enode, const std::string& sName, const std::string& sRole,
                      const std::string& sType, bool lview);
  void LoadViewControl(XmlNode vc, XmlNode enode, const std::string& rules);
  void LoadTransControl(XmlNode tc, XmlNode enode);
  // Display name to operator code and code to display name; "" for anything else.
  static std::string ConvertOperator(const std::string& text);
  // "" or the error's message; items added before an error stay in vnode.
  std::string AddViewControlDetails(XmlNode enode, XmlNode vnode);
  std::string AddListViewControlDetails(XmlNode enode, XmlNode vnode);
  std::string AddTransControlDetails(XmlNode enode, XmlNode vnode, const std::string& transid);
  // "done", or the error's message.
  std::string SaveAccessDetails(const XmlDoc& pxml, const std::string& rName,
                                const std::string& sName, const std::string& sType);

  // ---- Menu reads (znpages), limited to the page grants of the session's roles -------------
  // (uZnMenu.cpp)
  // Entry names become element names: a name that is not a valid XML name raises EXmlError.
  // No page grant: "User Roles not defined for this user".
  XmlDocPtr MenuHeadInfo(const std::string& appname, const std::string& mname,
                         const std::string& level);
  XmlDocPtr MultiLevelMenuXML(const std::string& headname, const std::string& headlevel);
  XmlDocPtr MultiLevelFilterMenuXML();
  XmlDocPtr GetMultiLevelMenuInfo(const std::string& head, const std::string& level);
  // The workflow forms reached from the pages of one top-level head.
  XmlDocPtr GetModuleWiseTStruct(const std::string& head);

  // ---- Menu editing (uZnMenuEdit.cpp) -------------------------------------------------------
  // Brings the direct entries of the head xml["name"] in line with xml's children. Runs in a
  // transaction of its own, or a savepoint of the caller's: a failure changes nothing.
  void AlterMenu(XmlNode xml);
  void movemenu(const std::string& name, int position);
  void DeleteMenuEntry(const std::string& name);
  void InsertMenuEntry(const std::string& parent, const std::string& anchor,
                       const std::string& caption, const std::string& url);
  int NextMenuNumber();
  void GrantMenuEntry(const std::string& name);

  // ---- Attachments, images and stored objects (bare file names in StartPath) ---------------
  // (uZnAttach.cpp)
  // "done"; the "<error> File :<path> does not exists.</error>" text for a missing file (the
  // files before it stay stored); any other error's message, also left in ErrorStr.
  std::string SetAttachments(const std::string& sname, const std::string& recordid,
                             const std::string& filename);
  // Writes the stored file into StartPath; the file name, or the error's message.
  std::string ViewAttachments(const std::string& sessionid, const std::string& sname,
                              const std::string& recordid, const std::string& filename);
  // The path of the written file; errors raise.
  std::string ViewAttachment(const std::string& sname, const std::string& recordid,
                             const std::string& filename);
  std::string RemoveAttachments(const std::string& sname, const std::string& recordid,
                                const std::string& filename);
  // No document when the form has no attachment table.
  XmlDocPtr GetAttachments(const std::string& sname, const std::string& wrecid);
  void GetAttachments(const std::string& transid, XmlNode enode, double recid);
  std::string GetAttachmentAsStr(const std::string& transid, double recid);
  // Stores the image file; deletes it afterwards unless savedimages collects it. False on
  // an error (traced); the file then stays.
  bool SaveImage(const std::string& sname, const std::string& imgName, double recid);
  // Removes an image file SaveImage stored, from the start folder only: never one of the
  // program's own files, a folder or what a link there leads to. A refusal is traced.
  void RemoveImageFile(const std::string& path);
  void SaveImage(const std::string& foldername, const std::string& filename,
                 const std::string& tblname, double recid);
  void SaveImage(const std::string& sFolderName, const std::string& sFileName,
                 const std::string& tFolderName, const std::string& tFileName);
  // The written file's name, or "" when an image field has no stored image.
  std::string LoadImage(const std::string& sname, const std::string& fname,
                        const std::string& dtype, const std::string& fldval, double recid);
  // "openfile,<path>", "" without a row, or the error's message.
  std::string GetObject(const std::string& sname, const std::string& fname,
                        const std::string& where);

  // ---- Print, report and mail lookups (uZnPrintLookup.cpp) ----------------------------------
  XmlDocPtr GetPrintForms(const std::string& sname);
  XmlDocPtr GetPrintDocs(const std::string& stransid);
  XmlDocPtr GetPDFs(const std::string& stransid);
  bool CheckForPDF(const std::string& stransid);
  // "pdf", "znfast" or "".
  std::string FindPrintSourceFormat(const std::string& strans, const std::string& formname,
                                    bool OnlyPDF);
  // "." + the report's output extension; "" without znfastlink or after an error.
  std::string GetFastReportFileExt(const std::string& stransid, const std::string& Rname);
  // The name before its extension's "." (the last ".", "/", "\\" or ":" being that dot).
  static std::string ExtractFilenameWithoutExtension(const std::string& FRfileName);
  XmlDocPtr GetAllWorkFlowTStructs();
  void GetFontCDS(const std::string& sname, TXDS& fcds);
  // The mail settings of the application properties; the password becomes a secret of the
  // session's trace and log.
  void SetMailVars(XmlNode n);
  // Stores the print definition and its template row in one transaction.
  void SetPrintTemplate(const std::string& name, const std::string& sname,
                        const std::string& printdoctype, XmlDoc& PropsXML);

  // ---- Schema changes (uZnSchema.cpp) -------------------------------------------------------
  // Names must be identifiers (EDatabaseError otherwise). Database refusals are not raised:
  // each operation reports as its comment says. Inside an open PostgreSQL transaction every
  // statement runs under a savepoint of its own, so a refusal leaves the transaction usable.
  std::string GetJoinStr(const std::string& Fname, const std::string& DType, int Width,
                         int Dec, bool ToModify);
  // Traces and logs "TablesCreated ~ <table>  <message>" on a refusal, whose message goes to
  // ErrorStr (empty after success).
  void CreateTable(const std::string& TableName, const std::string& FName);
  // The refusal goes to ErrorStr, traced and logged.
  void CreateField(const std::string& TableName, const std::string& FName,
                   const std::string& DType, int FWidth, int FDec);
  // "" on success; else the "Column[...] to be modified must be empty ..." text, with the
  // database's message in ErrorStr. Starts and ends a transaction only when none is open.
  std::string EditField(const std::string& TableName, const std::string& FName,
                        const std::string& DType, int FWidth, int FDec);
  void Deletefields(const std::string& TableName, const std::string& FieldName);
  // Traces and logs "Cannot Drop Table  ~ <table>  <message>" on a refusal.
  void DropTable(const std::string& TableName);
  void AddConstraint(const std::string& TableName, const std::string& Constraints);
  void DropConstraint(const std::string& TableName, const std::string& Constraints);
  // ms sql and oracle only (the last row's name); "" elsewhere. Errors are raised.
  std::string GetConstraintName(const std::string& Tablenm);
  // Probes that read no rows; any error means "not found".
  bool TableFound(const std::string& Tablename);
  // FldName may be a comma list: True only when every column exists.
  bool FieldFound(const std::string& FldName, const std::string& TblName);

  // ---- Record edit locks (zntranscontrol; znmtranscontrol for the mobile service) ----------
  // (uZnTransControl.cpp)
  // Active only with gf.Qrv_LockOnRead and a user name not beginning with "portal". A
  // record id given as text must be a numeric literal (EProviderError otherwise).
  bool CheckExistanceInTransControl(const std::string& recid, const std::string& transid);
  // Removes this session's locks, then inserts the lock row.
  void InsertIntoTransControl(const std::string& transid, double recid);
  void DeleteTransControl();
  // Empty suser: this session's lock of the record; otherwise every session's.
  void DeleteTransControl(const std::string& recid, const std::string& transid,
                          const std::string& suser);
  void InsertIntoTransCheck() {}
  void DeleteFromTransCheck() {}
  bool ValidateTransCheck() { return true; }

  // ---- Remote mode: never switched on in this program; these do nothing (inline here) -------
  void RemoteSetStructure(const std::string& sname, const XmlDoc& doc) {}
  void RemoteAddConstraint(const std::string& TableName, const std::string& Constraints) {}
  void RemoteDropConstraint(const std::string& TableName, const std::string& Constraints) {}
  std::string RemoteEditField(const std::string& TableName, const std::string& FName,
                              const std::string& DType, int FWidth, int FDec) {
    return "";
  }
  void RemoteSetPrintTemplate(const std::string& name, const std::string& fileName) {}
  std::string RemoteReadMemo(const std::string& fname, const std::string& table,
                             const std::string& where) {
    return "";
  }
  void DownLoadFile(const std::string& filename, const std::string& tempfile) {}
  void RemoteSaveWorkflow(const std::string& name, const std::string& caption,
                          const std::string& WXML) {}
  std::string RemoteServerDateTime() { return ""; }
  void RemoteSetPrefix(const std::string& transid, const std::string& fldname,
                       const std::string& prefix) {}

  // ---- Users and passwords (znusers, znuserlevelgroups, znuserspwdpolicy) -----------------
  // (uZnPasswords.cpp; adding and editing users in uZnUsers.cpp)
  // Passwords are stored as salted hashes (uZnPasswords.h), the empty one too. An
  // administrator's change ("changebyadmin" "yes") is honoured only when the session user is
  // an administrator (znusers.appmanager 'T', or "admin"); otherwise it is refused.
  // ChangePassword: "Password is reset" for FirstTime "T", else "Password is changed
  // successfully"; a rule, the old password, the history or an unknown user raise before
  // anything is written.
  std::string ChangePassword(const std::string& uname, XmlNode enode, const std::string& FirstTime);
  // "success"; every failure raises. Each runs in one transaction (a savepoint of the
  // caller's), so a failure leaves nothing written.
  std::string AddUser(const std::string& uName, XmlNode enode);
  std::string UpdateUser(const std::string& uName, XmlNode enode);
  // "success", or the failure's message.
  std::string RemoveUser(const std::string& uName);
  XmlDocPtr GetUserDetails(const std::string& sUser);

  // ---- Roles and user groups (znusergroups; roles are the rname values of znuseraccess) ----
  // (uZnGroups.cpp)
  XmlDocPtr GetDetails();
  XmlDocPtr GetUserGroupDetails(const std::string& UserGrp);
  // "success", or the refusal or failure message.
  std::string AddUserGroup(const std::string& gName, const std::string& sRoles,
                           const std::string& roletype, const std::string& actflag);
  std::string UpdateUserGroup(const std::string& gName, const std::string& sRoles,
                              const std::string& roletype, const std::string& actflag);
  // "success"; refusals and failures raise. Drops the group's message table msgs<n> for a
  // number above 0 (msgs0 is shared by every group numbered 0).
  std::string RemoveUserGroup(const std::string& gName);
  // "success", or "Since <kept roles>, assigned to User Roles, can't be deleted" for the
  // roles some group still grants.
  std::string RemoveRole(const std::string& rName);

  // ---- Paged lists (session paging values; page 1 also counts into pagination_totalrows) --
  // (uZnUserLists.cpp)
  // Search texts contain-match without regard to case; a list argument ends at its first
  // empty item. A search whose lookups find nothing gives the bare root. Errors raise.
  XmlDocPtr GetResponsibilityList(const std::string& resp, const std::string& active,
                                  const std::string& page, const std::string& strct);
  XmlDocPtr GetRolesList(const std::string& roles, const std::string& active,
                         const std::string& resp, const std::string& page,
                         const std::string& strct);
  XmlDocPtr GetUsersList(const std::string& user, const std::string& roles,
                         const std::string& active, const std::string& resp,
                         const std::string& page, const std::string& strct);

  // ---- Profile of the session user (znuserprofile, znuserprofileimage; uZnProfiles.cpp) -----
  // The user name and the image names are bare file names inside StartPath; anything else is
  // refused, naming it, before anything is written.
  // "done", "<file> does not exists", or the failure's message.
  std::string SaveUserProfile(const std::string& profilefile);
  // The stored profile (written to StartPath/<user>.xml, its image beside it), or a root
  // element "error" holding the failure's message.
  XmlDocPtr GetUserProfile();

  // ---- Internal messages (znmessage, znmessage_archive; uZnMessages.cpp) --------------------
  // Boxes are the session user's, names compared lower-cased on both sides.
  // "done", or the failure's message (rows written before it stay).
  std::string MessageSent(const std::string& fromwhom, const std::string& towhom,
                          const std::string& msgstring);
  // One page of box "R", "S" or "D"; failures go into the root's "error".
  XmlDocPtr GetAllMessages(const std::string& loc, const std::string& fs);
  // "done", or "<error>" + message + "<\error>".
  std::string MessageDelete(const std::string& msgid);
  XmlDocPtr GetMessage(const std::string& msgid);
  std::string MessageSetReadStatus(const std::string& msgid);

  // ---- Mail settings of the application properties (uZnAppProps.cpp) ------------------------
  // Writes host, port, userid and password (missing ones empty) under props/mail of the
  // stored "app" document; the password becomes a secret of trace and log. "done"; errors
  // raise.
  std::string SetAppProps(XmlNode enode);
  // root/row[caption "Mail Settings"] with the four stored values (none without props/mail).
  XmlDocPtr GetAppProps();

  // ---- Fields (the connection-loss test below: uZnProvider.cpp) -----------------------------
  std::unique_ptr<TXDS> x;            // definition rows (per-user lookups, store, lists)
  std::unique_ptr<TXDS> q;            // ExecSQL, GetOneRecord, the DDL statements
  std::unique_ptr<TXDS> forcds;
  std::unique_ptr<TXDS> xTransCheck;
  XmlNode xnode;                      // the element ExecSQL is filling
  std::string CreatedOn, CreatedBy, ImportedOn, ImportedBy;
  std::string prev_pwds;
  TDBManager* dbm = nullptr;
  std::string GetStructName, GetStructCaption;
  std::string GetPageName, GetPageCaption, GetPageImg, GetPageVisible;
  std::string savedimages;
  int32_t GetPageOrdNo = 0;
  bool bImportPrintDoc = false;
  std::string ErrorStr;

  // Attempts of ExecSQL when the connection is lost.
  static constexpr int kExecSQLAttempts = 3;

  // Whether the failure is a lost connection: an EDatabaseError that says so, or a failure of
  // any type while the manager's connection is gone.
  bool ConnectionLost(const std::exception& e) const;

 private:
  // ---- Helpers, each in the file of the section it serves (the first three: uZnProvider.cpp) ---
  TGeneralFunctions& gf() const;
  std::string Engine() const;
  XmlDocPtr XMLFromText(const std::string& text);
  void CopyPrintTemplate(const std::string& name, const std::string& fileName);
  // The chunks of `column` of the rows matching `condition`, joined in blobno order.
  // Read here, not through the manager's chunk reader, because the bytes of a compressed
  // definition must come back untouched. `found` tells whether any row matched.
  std::string ReadChunked(const std::string& column, const std::string& table,
                          const std::string& condition,
                          const std::vector<std::pair<std::string, std::string>>& params,
                          bool* found = nullptr);
  XmlDocPtr ReadUserCopy(const std::string& sname, const std::string& name,
                         const std::string& caption, const std::string& uname,
                         const std::string* transid);
  // The statement on q with the parameter lists bound (once, before any attempt).
  void PrepareWorkQuery(const std::string& SQLText, const std::string& ParamValues,
                        const std::string& ParamTypes);
  void FillResult(XmlDoc& doc, bool WithData);
  // Runs `run` as one statement of TTransactionScope (a savepoint of its own inside an open
  // PostgreSQL transaction, rolled back to on failure); the error is raised again.
  void Guarded(const std::function<void()>& run);
  bool CatalogueCount(const std::string& sql, int wanted);
  void RunOnWorkDataset(const std::string& sql);

  // Store
  bool GetStructureStamps(const std::string& sname, const std::string& condition);
  // Runs `store` in a transaction of its own, or under a savepoint of the caller's
  // transaction; a failure is rolled back that far and raised again.
  void RunStore(const std::function<void()>& store);
  std::string StructuresFolder() const;  // <StartPath>Structures/<AppName>/, made when missing
  std::string StructureFile(const std::string& fileName) const;  // inside that folder
  std::string NowText();
  void SaveCacheCopy(XmlDoc& xml, const std::string& name, const std::string& extension);
  void StorePlainProps(XmlDoc& xml, const std::string& sname, const std::string& condition);
  void SetUserStructure(const std::string& sname, const std::string& name,
                        const std::string& caption, const std::string& uname,
                        const std::string* transid, bool transidInKey, XmlDoc& xml,
                        bool UpdSrcDate, int overload);
  // The rows and props of a store (the main overload), in one transaction or savepoint.
  void StoreRows(const std::string& sname, const std::string& name, const std::string& caption,
                 const std::string& condition, XmlDoc& xml, bool found, bool UpdSrcDate,
                 bool pageExists, const std::string& now);
  void SubmitStamps(bool found, bool UpdSrcDate, XmlNode root, const std::string& now);
  // Lists and menu
  const std::string& InUserRoles() const;
  XmlDocPtr GetMenuTree();
  // The roles of gf.inuserroles as values (for bound parameters).
  std::vector<std::string> InUserRoleValues() const;
  // The page grants of the session's roles: `accessSql` opened on x; each row adds its quoted
  // name and parent (once each; with `head`, a row whose parent is head adds only its name).
  std::vector<std::string> PermittedMenuNames(const std::string& accessSql,
                                              const std::string* head = nullptr);
  std::string PageGrantSelect(const std::string& columnsAndWhere, const std::string& order);
  // Opens sql on x; a failure while znpages lacks webenable makes the column and opens again.
  void OpenMenuRepairing(const std::string& sql, bool traceError);
  std::string ReadAccessProps(TXDS& ds, const std::string& role, const std::string& name,
                              const std::string& stype, bool* found);
  XmlDocPtr NameCaptionList(const std::string& sql);
  // Opens x on the distinct file names attached to the record.
  void OpenAttachmentNames(const std::string& transid, double recid);
  // Print lookups
  void AddFastReportList(const std::string& transid, const std::string& outputs, XmlDoc& doc);
  std::string GetQuotedNames(const std::string& names) const;
  static std::string StripExtension(const std::string& name);

  // Locks
  bool LocksActive() const;
  std::string LockTable() const;
  std::string LockSessionId() const;
  std::string Quoted(const std::string& value) const;

  // Paged lists
  class ListQuery;
  // The statement cut to page pagination_pageno by the engine's own form ("" engines: as is).
  std::string GetPagedSQL(const std::string& sql);

  // Users and passwords
  std::string UserMatch() const;  // SQLLower(username) = :uname
  bool UserExists(const std::string& uname);
  bool SessionIsAdministrator();
  void RequireAdministrator();
  bool CheckOldPassword(const std::string& oldpwd, const std::string& uname);
  // True when newpwd is none of the previous passwords; prev_pwds becomes the history to
  // store next (newHash appended, the oldest dropped at full depth), or the stored one.
  bool CheckPreviousPasswords(const std::string& newpwd, const std::string& uname,
                              const std::string& newHash);
  void WritePolicyRow(const std::string& uname, bool byAdmin, bool withHistory);
  void UpdateUserLevelGroups(XmlNode ug, const std::string& uName);
  // "" when the role's grants were removed, else the role (granted by a group) or the error.
  std::string DeleteRole(const std::string& rName);

};

}  // namespace qrv
