// The readers of what a SOAP service gives: its service description and the answer of a call,
// both over the same bytes, an answer as a success and as an HTTP error.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "session/xcallservice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qrv::fuzz::Refusing([&] { qrv::ReadSoapEndpoint(bytes, "file:///fuzz.wsdl"); });
  qrv::fuzz::Refusing([&] { qrv::ReadSoapAnswer(200, bytes, "http://localhost/fuzz"); });
  qrv::fuzz::Refusing([&] { qrv::ReadSoapAnswer(500, bytes, "http://localhost/fuzz"); });
  return 0;
}
