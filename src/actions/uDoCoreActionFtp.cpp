// FTP tasks and the remote call: each answers its outcome as text and never raises.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "actions/uDoCoreAction.h"
#include "platform/uDataFiles.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "session/uDoDebug.h"
#include "session/uFtpClient.h"
#include "session/uGeneralFunctions.h"
#include "session/uHttpTransport.h"
#include "session/uLocalProps.h"
#include "session/xcallservice.h"

namespace qrv {

namespace {

const char* const kFtpDetails = "Provided FTP Details not correct... Please check and try again...";

// Ends the client's connection however the call ends.
class TFtpSession {
 public:
  TFtpSession(TFtpClient& c, const std::string& host, const std::string& user, const std::string& password,
              bool allowPlainLogin)
      : c_(c) {
    c_.AllowPlainLogin = allowPlainLogin;
    c_.SetHost(host);
    c_.SetUsername(user);
    c_.SetPassword(password);
    if (!c_.Connected()) c_.Connect();
  }
  ~TFtpSession() { c_.Disconnect(); }
  TFtpSession(const TFtpSession&) = delete;
  TFtpSession& operator=(const TFtpSession&) = delete;
  TFtpClient* operator->() { return &c_; }

 private:
  TFtpClient& c_;
};

// "ftpallowplainlogin" true: a password may go to an FTP server that offers no TLS.
bool AllowPlainLogin(const TGeneralFunctions& g) {
  return LowerCase(Trim(LocalProp(g.LocalProps, "ftpallowplainlogin"))) == "true";
}

// The local file of a transfer, literal or named by a variable (its text holds ":"), is a data
// file of the start folder or of the folder "ftplocalfolder" names: a relative name is taken
// there, and the file is read, written, renamed onto and removed only through the file unit
// inside that folder (a link, FIFO, device, folder outside it or one of the program's own files
// refused, uDataFiles.h). Own files are never uploaded, deleted or overwritten.
std::string LocalFtpFolder(const TGeneralFunctions& g) {
  const std::string folder = Trim(LocalProp(g.LocalProps, "ftplocalfolder"));
  return folder.empty() ? g.StartPath : folder;
}

TDataPlaces LocalFtpPlaces(const TGeneralFunctions& g) { return TDataPlaces::Folders({LocalFtpFolder(g)}); }

std::string LocalFtpFile(const TGeneralFunctions& g, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : IncludeTrailingPathDelimiter(LocalFtpFolder(g)) + path;
}

// The task's password, and the password and query its address holds ("ftp://user:pw@host"),
// are secrets of the session: no trace or error-log line shows them.
void RegisterFtpSecrets(TGeneralFunctions& g, const std::string& address, const std::string& password) {
  if (!g.DoDebug) return;
  g.DoDebug->AddSecret(password);
  for (const std::string& secret : UrlSecrets(address)) g.DoDebug->AddSecret(secret);
}

}  // namespace

TFtpClient& TDoCoreAction::FtpClient() {
  if (!ftp && !ownFtp_) ownFtp_ = std::make_unique<TFtpClient>();
  TFtpClient& c = ftp != nullptr ? *ftp : *ownFtp_;
  c.MaxDownloadBytes = LocalFtpMaxDownloadBytes(gf().LocalProps);
  return c;
}

std::string TDoCoreAction::FtpPath(const std::string& value) {
  return value.find(':') == std::string::npos ? value : GetParamValue(value);
}

std::string TDoCoreAction::doFtpJob(XmlNode n) {
  const std::string address = ChildText(n, "ftpaddress"), user = ChildText(n, "username"),
                    password = ChildText(n, "password");
  RegisterFtpSecrets(gf(), address, password);
  std::string spath = FtpPath(ChildText(n, "sfilepath")), tpath = FtpPath(ChildText(n, "tfilepath"));
  const std::string load = ChildText(n, "Load"), del = ChildText(n, "delete");
  if (address.empty() || user.empty() || password.empty() || spath.empty() || tpath.empty() || load.empty())
    return kFtpDetails;
  const std::string mode = LowerCase(load);
  // An upload's file, opened once and checked on its descriptor (a regular data file of the
  // local folder); the upload reads that very file. A missing one is reported by FileOut.
  std::optional<TDataFile> local;
  try {
    if (mode == "upload") {
      spath = LocalFtpFile(gf(), spath);
      if (ProbePath(spath).Exists()) local.emplace(TDataFile::Open(spath, LocalFtpPlaces(gf())));
    }
    if (mode == "download") {
      tpath = LocalFtpFile(gf(), tpath);
      CheckDataFileTargetIn(tpath, LocalFtpPlaces(gf()));
    }
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\doFtpJob - " + e.what());
    return e.what();
  }
  std::string result;
  if (mode == "upload") {
    result = FileOut(address, user, password, spath, tpath, del, local ? &*local : nullptr);
    if (result.empty()) result = "File uploaded successfully";
  } else if (mode == "download") {
    result = FileIn(address, user, password, spath, tpath, del);
    if (result.empty()) result = "File downloaded successfully";
  }
  return result;
}

std::string TDoCoreAction::FileOut(const std::string& urlname, const std::string& uname, const std::string& pword,
                                   const std::string& spath, const std::string& tpath, const std::string& fDel,
                                   const TDataFile* local) {
  Error_msg.clear();
  try {
    const TDataPlaces places = LocalFtpPlaces(gf());
    std::optional<TDataFile> opened;
    if (!local) {
      if (!ProbePath(spath).Exists()) throw std::runtime_error("File " + spath + " not found");
      opened.emplace(TDataFile::Open(spath, places));
      local = &*opened;
    }
    TFtpSession s(FtpClient(), urlname, uname, pword, AllowPlainLogin(gf()));
    s->Put(*local, tpath);
    s->Disconnect();
    // The file sent is removed only while its name still is that very file.
    if (fDel == "True" && local->IsAt(spath)) RemoveDataFile(spath, places);
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  if (Error_msg.empty()) return {};
  const std::string result = Error_msg;
  LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\FileOut - " + result);
  Error_msg.clear();
  return result;
}

std::string TDoCoreAction::FileIn(const std::string& urlname, const std::string& uname, const std::string& pword,
                                  const std::string& spath, const std::string& tpath, const std::string& fDel) {
  Error_msg.clear();
  try {
    const TDataPlaces places = LocalFtpPlaces(gf());
    const std::string target = LocalFtpFile(gf(), tpath);
    CheckDataFileTargetIn(target, places);  // before any connection
    TFtpSession s(FtpClient(), urlname, uname, pword, AllowPlainLogin(gf()));
    s->Get(spath, target, places);
    if (fDel == "True") s->Delete(spath);
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  if (Error_msg.empty()) return {};
  const std::string result = Error_msg;
  LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\FileIn - " + result);
  Error_msg.clear();
  return result;
}

std::string TDoCoreAction::doftpfiledel(XmlNode n) {
  const std::string address = ChildText(n, "ftpaddress"), user = ChildText(n, "username"),
                    password = ChildText(n, "password");
  RegisterFtpSecrets(gf(), address, password);
  const std::string folder = FtpPath(ChildText(n, "sfilepath")), file = FtpPath(ChildText(n, "filename"));
  if (address.empty() || user.empty() || password.empty() || folder.empty() || file.empty()) return kFtpDetails;
  try {
    TFtpSession s(FtpClient(), address, user, password, AllowPlainLogin(gf()));
    s->Delete(folder + file);
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\doftpfiledel - " + e.what());
    return e.what();
  }
  return {};
}

std::string TDoCoreAction::doftpfoldercreate(XmlNode n) {
  const std::string address = ChildText(n, "ftpaddress"), user = ChildText(n, "username"),
                    password = ChildText(n, "password");
  RegisterFtpSecrets(gf(), address, password);
  const std::string folder = FtpPath(ChildText(n, "sfilepath")), name = FtpPath(ChildText(n, "foldername"));
  if (address.empty() || user.empty() || password.empty() || folder.empty() || name.empty()) return kFtpDetails;
  try {
    TFtpSession s(FtpClient(), address, user, password, AllowPlainLogin(gf()));
    s->ChangeDir(folder);
    s->MakeDir(name);
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\doftpfoldercreate - " + e.what());
    return e.what();
  }
  return {};
}

std::string TDoCoreAction::doXCall(XmlNode n, int /*npos*/, const std::string& /*rowid*/) {
  Error_msg.clear();
  std::string result;
  const std::string wsdl = ChildText(n, "name");
  try {
    HTTPRIO1.reset();
    if (gf().DoDebug)
      for (const std::string& secret : UrlSecrets(wsdl)) gf().DoDebug->AddSecret(secret);
    XmlNode lines = FirstElement(n);
    std::string text;
    int count = 0;
    for (XmlNode c = FirstElement(lines); c; c = NextElement(c)) ++count;
    for (int i = 0; i < count; ++i) text += ChildText(lines, "l" + std::to_string(i));
    XmlDoc request;
    request.LoadXml(text);
    for (XmlNode c = FirstElement(request.Root()); c; c = NextElement(c)) {
      const std::string v = NodeText(c);
      if (!v.empty() && v[0] == ':') SetNodeText(c, VarValue(v.substr(1)));
    }
    std::string xml = request.Xml();
    std::erase(xml, '\r');
    std::erase(xml, '\n');
    TSoapSettings settings;
    settings.maxBodyBytes = LocalHttpMaxBodyBytes(gf().LocalProps);
    settings.xmlLimits = XmlLimits(LocalFileLimits(gf().LocalProps));
    HTTPRIO1 = GetServiceSoap(wsdl, settings);
    if (gf().DoDebug)
      for (const std::string& secret : UrlSecrets(HTTPRIO1->Address())) gf().DoDebug->AddSecret(secret);
    result = HTTPRIO1->XCallMain(xml);
    Trace("XCall Value : " + result);
  } catch (const std::exception& e) {
    // A server's text may quote either address: neither's secrets leave the call.
    result = WithoutUrlSecrets(e.what(), wsdl);
    if (HTTPRIO1) result = WithoutUrlSecrets(result, HTTPRIO1->Address());
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\doXCall - " + result);
  }
  return result;
}

}  // namespace qrv
