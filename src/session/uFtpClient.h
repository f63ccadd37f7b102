#pragma once
// TFtpClient: one FTP client (libcurl) that keeps its control connection between calls until
// Disconnect. TLS is used whenever the server offers it (explicit AUTH TLS; an "ftps://" host
// uses implicit TLS), with the certificate chain and host name verified; a log-in with a
// password is never sent in clear: a server without TLS is refused unless AllowPlainLogin. Passive data
// connections. Remote paths are relative to the log-in folder, or absolute when they begin
// with "/". Every failure raises EFtpError with libcurl's text and the server's last reply;
// the password never appears in it.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/uDataFiles.h"

namespace qrv {

class EFtpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The local property "ftpmaxdownloadbytes" may change it (session/uLocalProps.h).
inline constexpr std::uint64_t kDefaultFtpMaxDownloadBytes = 4'294'967'296;

class TFtpClient {
 public:
  TFtpClient();
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  // "host", "host:port" or an "ftp://" / "ftps://" URL; changing the login disconnects.
  void SetHost(const std::string& host);
  void SetUsername(const std::string& user);
  void SetPassword(const std::string& password);
  std::string CaFile;          // "" = the system's trusted roots; read by the file unit
  bool AllowPlainLogin = false;  // a password may go to a server that offers no TLS
  long ConnectTimeoutSec = 30;
  long TimeoutSec = 600;       // one call
  long LowSpeedTimeSec = 60;   // a call moving less than 1 byte a second this long fails; 0 none
  std::uint64_t MaxDownloadBytes = kDefaultFtpMaxDownloadBytes;  // a larger file fails Get

  bool Connected() const;
  void Connect();              // logs in
  void Disconnect();           // no-op when not connected

  // Each connects first when not connected. The local file is a data file of `places`
  // (uDataFiles.h): a link, FIFO, device or one of the program's own files is refused with the
  // unit's text before anything is sent or written.
  // Replaces, never appends; reads the file TDataFile::Open opened and checked.
  void Put(const std::string& localFile, const std::string& remoteFile, const TDataPlaces& places);
  void Put(const TDataFile& file, const std::string& remoteFile);
  // Overwrites, never resumes: received into a new part file beside the target and renamed onto
  // it (RenameDataFile) only when whole; a failure removes the part file and nothing else. A file
  // over MaxDownloadBytes fails naming the limit, and nothing of it is left.
  void Get(const std::string& remoteFile, const std::string& localFile, const TDataPlaces& places);
  void Delete(const std::string& remoteFile);
  // The folder relative remote names of later calls are taken in (checked on the server).
  void ChangeDir(const std::string& remoteDir);
  void MakeDir(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qrv
