#pragma once
// Client of the SOAP interface ServiceSoap that the remote-call action uses: service
// "Service", port "ServiceSoap", SOAP 1.1 document/literal, UTF-8, SOAPAction = the
// service's target namespace followed by the operation name.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "session/uXmlDoc.h"

namespace qrv {

// A service description that cannot be read or lacks the port, a transport failure, an
// HTTP error, an answer that is no SOAP envelope, or a SOAP fault (its faultstring, with the
// user information, password and query of the service's address written as "***").
class ESoapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TSoapSettings {
  long connectTimeoutSec = 30;
  long timeoutSec = 300;  // whole request
  // The longest answer and service description (the local property "httpmaxbodybytes"). A
  // description read from a file is a regular file (no device, FIFO or socket, none of the
  // program's own files, opened as the function library opens a file).
  std::uint64_t maxBodyBytes = 268'435'456;
  // What the XML of a description or an answer may build ("maxxmlnodes", "maxxmlbytes"); past
  // it the call fails naming the limit before anything is built.
  TXmlLimits xmlLimits;
};

class ServiceSoap {
 public:
  virtual ~ServiceSoap() = default;
  virtual std::string HelloWorld() = 0;
  virtual std::string XCallMain(const std::string& a) = 0;
  virtual std::string MD5(const std::string& a) = 0;
  // The URL the calls go to (the port's address in the service description).
  virtual const std::string& Address() const = 0;
};

// Reads the service description (WSDL) at wsdlLocation, an http(s) URL, a file:// URL or a
// file path, and returns a client for the address of port ServiceSoap of service Service.
// TLS certificates and host names are verified. A description read over https that names an
// address other than https is refused (ESoapError naming both, as ReadSoapEndpoint does).
std::unique_ptr<ServiceSoap> GetServiceSoap(const std::string& wsdlLocation,
                                            const TSoapSettings& settings = {});

// The readers of what a service gives, as GetServiceSoap and the calls use them: the address
// and target namespace of port ServiceSoap in a service description read from `location`,
// and the result of an answer of `status` from `address`. They raise ESoapError as those do.
// Each parses the bytes it is given in place: they are held once.
std::pair<std::string, std::string> ReadSoapEndpoint(std::string wsdl, const std::string& location,
                                                     const TXmlLimits& limits = {});
std::string ReadSoapAnswer(long status, std::string body, const std::string& address,
                           const TXmlLimits& limits = {});

}  // namespace qrv
