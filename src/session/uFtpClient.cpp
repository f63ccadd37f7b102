/*
 * Carries out FTP uploads, downloads and folder commands over one libcurl handle held in Impl. A
 * call passes through Prepare, which sets the URL, login, TLS and time limits afresh, then adds
 * its own options and ends in Perform, which turns a curl failure into EFtpError. File operations
 * connect on demand. The current folder is kept here as text and joined to relative names, and it
 * is lost with the handle when the host or login changes.
 */
#include "session/uFtpClient.h"

#include <unistd.h>

#include "platform/uDataFiles.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/uPaths.h"
#include "platform/uPercentEncode.h"
#include "session/uHttpTransport.h"

namespace qrv {

namespace {

void GlobalInit() {
  static std::once_flag once;
  // The flag is static, so clients created on several threads share one global initialisation.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TSlist {
  curl_slist* list = nullptr;
  ~TSlist() { curl_slist_free_all(list); }
  // curl copies the string, so a temporary may be passed.
  void Add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

struct TFile {
  FILE* f = nullptr;
  ~TFile() {
    if (f != nullptr) fclose(f);
  }
};

struct TDownload {
  FILE* f = nullptr;
  std::uint64_t written = 0, max = 0;
  bool over = false;
};

size_t WriteToFile(char* data, size_t size, size_t n, void* user) {
  auto& d = *static_cast<TDownload*>(user);
  // Tested before writing, so the file never exceeds max: with max 100 and 90 written, a block of
  // 20 is refused whole, while one of 10 still fits.
  if (d.written + static_cast<std::uint64_t>(size) * n > d.max) {
    d.over = true;
    return 0;  // ends the transfer
  }
  d.written += static_cast<std::uint64_t>(size) * n;
  // A short write returns fewer bytes than curl handed over, which also ends the transfer, but
  // with `over` still false.
  return fwrite(data, size, n, d.f) * size;
}

size_t ReadFromFile(char* data, size_t size, size_t n, void* user) {
  return fread(data, size, n, static_cast<FILE*>(user));
}

// Each segment percent-encoded; a leading "/" makes the path absolute on the server.
std::string UrlPath(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  // "/pub/x" becomes "%2Fpub/x": the slash that Prepare puts after the host only separates, so the
  // root has to be sent encoded.
  return (absolute ? "%2F" : "") + PercentEncode(std::string_view(path).substr(absolute ? 1 : 0), "-._~/");
}

// A name sent inside a command line must not end that line.
void NoLineBreak(const std::string& name) {
  if (name.find_first_of("\r\n") != std::string::npos) throw EFtpError("Invalid FTP name " + name);
}

}  // namespace

struct TFtpClient::Impl {
  CURL* h = nullptr;
  std::string base;  // scheme://host[:port]
  std::string user, password;
  // Empty for the log-in folder; otherwise ends with "/". ChangeDir sets it and Disconnect clears
  // it.
  std::string cwd;
  char error[CURL_ERROR_SIZE] = {};

  std::string Remote(const std::string& path) const {
    // With cwd "in/", "a.txt" gives "in/a.txt", while "/a.txt" stays as it is.
    if (path.empty() || path[0] == '/' || cwd.empty()) return path;
    return cwd.back() == '/' ? cwd + path : cwd + "/" + path;
  }
  static std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The slash is kept ("in/a.txt" gives "in/") because curl takes whatever follows the last
    // slash of a URL as a file name.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }
  static std::string Leaf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  // Resets the per-call options (the connection stays) and sets the shared ones.
  void Prepare(const TFtpClient& c, const std::string& path) {
    // Also drops pointers left from the previous call, such as a freed command list or a finished
    // download's sink, before curl can use them again.
    curl_easy_reset(h);
    const std::string url = base + "/" + UrlPath(path);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    const bool plainAllowed = password.empty() || c.AllowPlainLogin;
    // CURLUSESSL_ALL makes curl fail before logging in when TLS is not available; Perform words
    // that failure. Without a password there is nothing to protect, so TLS is only tried.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(plainAllowed ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!c.CaFile.empty()) {
      try {
        SetCaBundle(h, c.CaFile);
      } catch (const EPathError& e) {
        throw EFtpError(std::string("The trusted roots cannot be read: ") + e.what());
      }
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, c.ConnectTimeoutSec);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, c.TimeoutSec);
    if (c.LowSpeedTimeSec > 0) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, c.LowSpeedTimeSec);
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // Otherwise Perform could report the text of an earlier failure.
    error[0] = '\0';
  }

  void Perform() {
    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) return;
    std::string text = error[0] != '\0' ? error : curl_easy_strerror(rc);
    if (rc == CURLE_USE_SSL_FAILED)
      text = "The FTP server " + LoggedUrl(base) + " offers no TLS, so the password is not sent (" + text + ")";
    // An empty password would match at every position and the loop would not end. Stepping 3 on
    // skips the mask just written, which a password of "*" would match again.
    if (!password.empty()) {
      for (size_t p = 0; (p = text.find(password, p)) != std::string::npos; p += 3) text.replace(p, password.size(), "***");
    }
    throw EFtpError(WithoutUrlSecrets(text, base));
  }

  // Runs commands after curl has entered the folder `dir` (no transfer).
  void Commands(const TFtpClient& c, const std::string& dir, const std::vector<std::string>& commands) {
    Prepare(c, dir);
    TSlist list;
    for (const std::string& s : commands) list.Add(s);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // Post-quote commands run after curl has changed folder, so they can use bare names. With no
    // commands the call still logs in and enters `dir`, which is all Connect and ChangeDir need.
    if (list.list != nullptr) curl_easy_setopt(h, CURLOPT_POSTQUOTE, list.list);
    Perform();
  }
};

TFtpClient::TFtpClient() : impl_(std::make_unique<Impl>()) { GlobalInit(); }

TFtpClient::~TFtpClient() { Disconnect(); }

void TFtpClient::SetHost(const std::string& host) {
  std::string base = host;
  if (base.rfind("ftp://", 0) != 0 && base.rfind("ftps://", 0) != 0) base = "ftp://" + base;
  while (base.size() > 7 && base.back() == '/') base.pop_back();
  if (base != impl_->base) Disconnect();
  impl_->base = base;
}

void TFtpClient::SetUsername(const std::string& user) {
  if (user != impl_->user) Disconnect();
  impl_->user = user;
}

void TFtpClient::SetPassword(const std::string& password) {
  if (password != impl_->password) Disconnect();
  impl_->password = password;
}

bool TFtpClient::Connected() const { return impl_->h != nullptr; }

void TFtpClient::Connect() {
  if (impl_->base.empty()) throw EFtpError("No FTP host is set");
  // Connecting again starts a new session in the log-in folder.
  Disconnect();
  impl_->h = curl_easy_init();
  if (impl_->h == nullptr) throw EFtpError("The FTP client could not be created");
  try {
    impl_->Commands(*this, "", {});
  } catch (...) {
    // Without a handle Connected stays false, so the next operation tries to log in again.
    Disconnect();
    throw;
  }
}

void TFtpClient::Disconnect() {
  if (impl_->h != nullptr) curl_easy_cleanup(impl_->h);
  impl_->h = nullptr;
  impl_->cwd.clear();
}

void TFtpClient::Put(const std::string& localFile, const std::string& remoteFile, const TDataPlaces& places) {
  std::optional<TDataFile> file;
  try {
    file.emplace(TDataFile::Open(localFile, places));
  } catch (const EDataFileError& e) {
    if (e.Code() == 0) throw EFtpError(e.what());
    throw EFtpError("File " + localFile + " not found");
  }
  Put(*file, remoteFile);
}

void TFtpClient::Put(const TDataFile& file, const std::string& remoteFile) {
  if (!Connected()) Connect();
  TFile in;
  // Read from the file that was checked, from its start.
  const int fd = ::dup(file.Fd());
  // The stream owns the duplicate, so closing it leaves the caller's descriptor open. If fdopen
  // fails, nothing owns the duplicate and it is closed by hand.
  if (fd >= 0) in.f = fdopen(fd, "rb");
  if (fd >= 0 && in.f == nullptr) ::close(fd);
  // A duplicate shares its file position with the original, hence the rewind; the caller's
  // position moves too.
  if (in.f == nullptr || fseek(in.f, 0, SEEK_SET) != 0) throw EFtpError("File " + file.Path() + " not found");
  impl_->Prepare(*this, impl_->Remote(remoteFile));
  curl_easy_setopt(impl_->h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(impl_->h, CURLOPT_READFUNCTION, ReadFromFile);
  curl_easy_setopt(impl_->h, CURLOPT_READDATA, in.f);
  impl_->Perform();
}

void TFtpClient::Get(const std::string& remoteFile, const std::string& localFile, const TDataPlaces& places) {
  // The target is told before anything is received: a link, FIFO, device, folder or own file
  // there, or a folder outside the places or reached through a link, refuses the download.
  try {
    CheckDataFileTargetIn(localFile, places);
  } catch (const EPathError& e) {
    throw EFtpError(e.what());
  }
  if (!Connected()) Connect();
  // Received into a new file beside the target and renamed onto it once complete, so a failed
  // transfer leaves an existing file as it was.
  const std::string name = ExtractFileName(localFile), folder = ExtractFileDir(localFile);
  TUniqueFile part;
  try {
    // The name is cut to 64 bytes so that a long target name plus the additions still fits the
    // file system's limit.
    part = MakeUniqueDataFileIn(folder.empty() ? "." : folder, "." + name.substr(0, 64) + ".", ".part", places);
  } catch (const EDataFileError& e) {
    throw EFtpError("Cannot create file " + localFile + ": " + e.what());
  }
  auto dropPart = [&] {
    try {
      RemoveDataFile(part.path, places);
    } catch (const EPathError&) {
      // Left where it is: only the part file this call made is ever removed.
    }
  };
  {
    TFile out;
    out.f = fdopen(part.fd.get(), "wb");
    // The stream owns the descriptor now; keeping it in `part` as well would close it twice.
    if (out.f != nullptr) part.fd.Release();
    if (out.f == nullptr) {
      dropPart();
      throw EFtpError("Cannot create file " + localFile);
    }
    try {
      impl_->Prepare(*this, impl_->Remote(remoteFile));
      TDownload sink{out.f, 0, MaxDownloadBytes};
      curl_easy_setopt(impl_->h, CURLOPT_WRITEFUNCTION, WriteToFile);
      curl_easy_setopt(impl_->h, CURLOPT_WRITEDATA, &sink);
      try {
        impl_->Perform();
      } catch (const EFtpError&) {
        // curl reports a refused block and a failed disk write alike; only the flag tells them
        // apart.
        if (!sink.over) throw;
        throw EFtpError("The file " + remoteFile + " is larger than the limit ftpmaxdownloadbytes = " +
                        std::to_string(MaxDownloadBytes) + " bytes");
      }
      // Buffered bytes may fail to reach the disk only here, so both results are checked before
      // the rename.
      const bool written = fflush(out.f) == 0;
      const bool closed = fclose(out.f) == 0;
      out.f = nullptr;
      if (!written || !closed) throw EFtpError("Cannot create file " + localFile);
    } catch (...) {
      if (out.f != nullptr) fclose(out.f);
      out.f = nullptr;
      dropPart();
      throw;
    }
  }
  try {
    RenameDataFile(part.path, name, places, true);
  } catch (const EPathError& e) {
    dropPart();
    throw EFtpError("Cannot create file " + localFile + ": " + e.what());
  }
}

void TFtpClient::Delete(const std::string& remoteFile) {
  NoLineBreak(remoteFile);
  if (!Connected()) Connect();
  const std::string path = impl_->Remote(remoteFile);
  // With cwd "in/", "old/a.txt" enters "in/old/" and sends "DELE a.txt".
  impl_->Commands(*this, Impl::Folder(path), {"DELE " + Impl::Leaf(path)});
}

void TFtpClient::ChangeDir(const std::string& remoteDir) {
  if (!Connected()) Connect();
  std::string dir = impl_->Remote(remoteDir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  impl_->Commands(*this, dir, {});
  // Set only once the server has accepted the folder, so a failure keeps the former one. An empty
  // remoteDir leads back to the log-in folder.
  impl_->cwd = dir;
}

void TFtpClient::MakeDir(const std::string& name) {
  NoLineBreak(name);
  if (!Connected()) Connect();
  impl_->Commands(*this, impl_->cwd, {"MKD " + name});
}

}  // namespace qrv
