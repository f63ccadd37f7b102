/*
 * Turns an operation name and its text parameters into a SOAP 1.1 POST and reduces the answer to
 * one string or an ESoapError. GetServiceSoap first reads the service description and takes the
 * address and target namespace from it; the object it returns uses these two values for its calls
 * without reading the description again. A call then runs through Envelope, HttpExchange and
 * ReadAnswer. ReadSoapEndpoint and ReadSoapAnswer apply the same rules to bytes the caller already
 * holds, with no transfer. Transport, path and XML limit errors are rethrown as ESoapError, with
 * locations put through LoggedUrl.
 */
#include "session/xcallservice.h"

#include "session/uHttpTransport.h"
#include "session/uXmlDoc.h"

#include "platform/uDataFiles.h"
#include "platform/uText.h"

#include <pugixml.hpp>

#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv {

namespace {

// Written into requests only. Answers are matched by local name, so their namespace is not
// compared with this one.
constexpr char kSoapEnvNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kServiceName[] = "Service";
constexpr char kPortName[] = "ServiceSoap";

// "soap:Body" gives "Body", and a name without a colon is returned whole. The view points into
// `name`, so it must not outlive the document that holds it.
std::string_view LocalName(const char* name) {
  std::string_view n(name);
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Prefixes are the sender's choice, so they are ignored. A null parent has no children and gives a
// null node, which lets lookups be nested without checks in between.
pugi::xml_node ChildByLocalName(pugi::xml_node parent, std::string_view local,
                                std::string_view nameAttr = {}) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || LocalName(c.name()) != local) continue;
    // An empty `nameAttr` takes the first element with the right local name. A missing attribute
    // reads as "" and so never matches a non-empty `nameAttr`.
    if (nameAttr.empty() || nameAttr == c.attribute("name").value()) return c;
  }
  return {};
}

pugi::xml_node FirstElement(pugi::xml_node parent) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) return c;
  }
  return {};
}

// URL schemes are compared ignoring case.
bool StartsWith(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only `s` is lowered, so `prefix` must be given in lower case. The cast keeps bytes above 127
    // from reaching tolower as negative values, which is undefined.
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// One HTTP exchange; only http and https, certificates verified, time-outs applied.
// A POST is never redirected; a GET follows at most a few redirects within http(s).
HttpAnswer HttpExchange(const std::string& url, const std::vector<std::string>& headers,
                        const std::string* postBody, const TSoapSettings& settings) {
  THttpRequest r;
  // The pointer, not the text, decides the method: an empty body is still a POST, null is a GET.
  r.Method = postBody ? "POST" : "GET";
  r.Url = url;
  r.Headers = headers;
  if (postBody) r.Body = *postBody;
  r.ConnectTimeoutMs = settings.connectTimeoutSec * 1000;
  r.TimeoutMs = settings.timeoutSec * 1000;
  r.MaxRedirects = postBody ? 0 : 5;
  r.MaxBodyBytes = settings.maxBodyBytes;
  try {
    THttpResponse a = HttpTransfer(r);
    return {a.Status, std::move(a.Body)};
  } catch (const EHttpError& e) {
    throw ESoapError(LoggedUrl(url) + ": " + e.what());
  }
}

std::string ReadServiceDescription(const std::string& location, const TSoapSettings& settings) {
  if (StartsWith(location, "http://") || StartsWith(location, "https://")) {
    HttpAnswer a = HttpExchange(location, {}, nullptr, settings);
    if (a.status < 200 || a.status >= 300) {
      throw ESoapError("The service description " + LoggedUrl(location) + " cannot be read: HTTP status " +
                       std::to_string(a.status));
    }
    // The move is explicit because a member of a local is not moved by a plain return.
    return std::move(a.body);
  }
  const std::string path = StartsWith(location, "file://") ? location.substr(7) : location;
  try {
    // Opened once and read from that descriptor: a FIFO or a device is refused at once, and the
    // read stops at the limit.
    return ReadDataFile(TDataFile::OpenNamed(path, TDataPlaces::AnyPlace()), settings.maxBodyBytes);
  } catch (const EPathError& e) {
    throw ESoapError("The service description " + LoggedUrl(location) + " cannot be read: " + e.what());
  }
}

// Both fields are non-empty once FindEndpoint has returned.
struct TSoapEndpoint {
  std::string address;
  std::string targetNamespace;
};

// A tree the XML unit refused to build is the limit's failure of the call.
template <class Parse>
pugi::xml_parse_result ParseOrRefuse(Parse parse) {
  try {
    // Malformed XML does not throw; it comes back in the parse result, and each caller judges it
    // differently.
    return parse();
  } catch (const EXmlLimit& e) {
    throw ESoapError(e.what());
  }
}

// Parsed in the description's own bytes: it is held once.
TSoapEndpoint FindEndpoint(std::string& wsdl, const std::string& location, const TXmlLimits& limits) {
  // The tree points into `wsdl`, which the parser overwrites, so the text is no longer usable as
  // XML afterwards. The values are copied into `ep` before the tree goes away.
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = ParseOrRefuse([&] {
    return ParseXmlInPlace(doc, wsdl, "The service description " + LoggedUrl(location), limits, pugi::parse_default);
  });
  if (!parsed) {
    throw ESoapError("The service description " + LoggedUrl(location) + " is not XML: " + parsed.description());
  }
  const pugi::xml_node defs = doc.document_element();
  TSoapEndpoint ep;
  ep.targetNamespace = defs.attribute("targetNamespace").value();
  // A missing service, port, address element or location attribute all end as an empty address, so
  // the one test below covers them.
  const pugi::xml_node port =
      ChildByLocalName(ChildByLocalName(defs, "service", kServiceName), "port", kPortName);
  ep.address = ChildByLocalName(port, "address").attribute("location").value();
  if (LocalName(defs.name()) != "definitions" || ep.address.empty()) {
    throw ESoapError("The service description " + LoggedUrl(location) + " has no address for port " +
                     kPortName + " of service " + kServiceName);
  }
  // Calls need it twice: as the namespace of the operation element and as the start of the
  // SOAPAction header.
  if (ep.targetNamespace.empty()) {
    throw ESoapError("The service description " + LoggedUrl(location) + " has no targetNamespace");
  }
  return ep;
}

// The endpoint a description read from `location` names, as the calls may use it: a description
// read over https never sends them in plain http.
TSoapEndpoint KeptEndpoint(std::string& wsdl, const std::string& location, const TXmlLimits& limits) {
  TSoapEndpoint ep = FindEndpoint(wsdl, location, limits);
  if (StartsWith(location, "https://") && !StartsWith(ep.address, "https://"))
    throw ESoapError("The service description " + LoggedUrl(location) + " was read over https and names " +
                     LoggedUrl(ep.address) + " for port " + kPortName + ": no call is sent there without https");
  return ep;
}

using Params = std::vector<std::pair<std::string, std::string>>;

std::string Envelope(const std::string& ns, const std::string& operation, const Params& params) {
  pugi::xml_document doc;
  // Added as a node because the declaration pugixml writes by itself for UTF-8 carries no
  // encoding.
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node env = doc.append_child("soap:Envelope");
  env.append_attribute("xmlns:soap") = kSoapEnvNs;
  env.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
  env.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
  pugi::xml_node call = env.append_child("soap:Body").append_child(operation.c_str());
  // A default namespace also covers the unprefixed parameter elements below it.
  call.append_attribute("xmlns") = ns.c_str();
  for (const auto& [name, value] : params) {
    // Saving escapes the text, so callers pass values with "&" or "<" as they are; escaping them
    // earlier would double it.
    call.append_child(name.c_str()).text().set(XmlAllowedText(value).c_str());
  }
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// Joins the direct text and CDATA children: "a" followed by a CDATA section "b" gives "ab". Text
// inside nested elements is left out, and a null node gives "".
std::string InnerText(pugi::xml_node n) {
  std::string text;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  }
  return text;
}

// The result of a call: the text of the response element's first child. A fault raises its
// faultstring. The answer is parsed in its own bytes: it is held once.
std::string ReadAnswer(HttpAnswer& answer, const std::string& address, const TXmlLimits& limits) {
  pugi::xml_document doc;
  // A text that is not XML is no error yet: an HTML page sent with status 502 should be reported
  // by its status. The flag is tested below because a failed parse can leave a partial tree.
  const bool isXml = static_cast<bool>(ParseOrRefuse([&] {
    return ParseXmlInPlace(doc, answer.body, "The answer of the service at " + LoggedUrl(address), limits,
                           pugi::parse_default);
  }));
  const pugi::xml_node env = doc.document_element();
  const pugi::xml_node body = ChildByLocalName(env, "Body");
  const pugi::xml_node first = FirstElement(body);
  if (isXml && LocalName(env.name()) == "Envelope" && first) {
    // Tested before the status, since SOAP 1.1 sends faults with HTTP 500 and the faultstring says
    // more than the number.
    if (LocalName(first.name()) == "Fault") {
      // The server's own text: it may quote the request with the address it was sent to.
      const std::string text = InnerText(ChildByLocalName(first, "faultstring"));
      throw ESoapError(text.empty() ? "The service answered with a SOAP fault" : WithoutUrlSecrets(text, address));
    }
    // Goes from the response element to its first child element without checking either name. A
    // response with no child element gives "".
    if (answer.status >= 200 && answer.status < 300) return InnerText(FirstElement(first));
  }
  if (answer.status < 200 || answer.status >= 300) {
    throw ESoapError("The service at " + LoggedUrl(address) + " answered with HTTP status " +
                     std::to_string(answer.status));
  }
  throw ESoapError("The answer of the service at " + LoggedUrl(address) + " is not a SOAP envelope");
}

class THttpServiceSoap final : public ServiceSoap {
 public:
  THttpServiceSoap(TSoapEndpoint endpoint, TSoapSettings settings)
      : ep_(std::move(endpoint)), settings_(settings) {}

  std::string HelloWorld() override { return Call("HelloWorld", {}); }
  std::string XCallMain(const std::string& a) override { return Call("XCallMain", {{"a", a}}); }
  std::string MD5(const std::string& a) override { return Call("MD5", {{"a", a}}); }
  const std::string& Address() const override { return ep_.address; }

 private:
  std::string Call(const std::string& operation, const Params& params) {
    const std::string body = Envelope(ep_.targetNamespace, operation, params);
    // Namespace and operation are joined with no separator: "urn:x/" and "MD5" give "urn:x/MD5".
    const std::vector<std::string> headers = {
        "Content-Type: text/xml; charset=utf-8",
        "SOAPAction: \"" + ep_.targetNamespace + operation + "\"",
        "Expect:",
    };
    HttpAnswer answer = HttpExchange(ep_.address, headers, &body, settings_);
    return ReadAnswer(answer, ep_.address, settings_.xmlLimits);
  }

  TSoapEndpoint ep_;
  TSoapSettings settings_;
};

}  // namespace

// A description that cannot be read or used throws here, before an object exists. An address
// changed later is seen only by a new object.
std::unique_ptr<ServiceSoap> GetServiceSoap(const std::string& wsdlLocation,
                                            const TSoapSettings& settings) {
  std::string wsdl = ReadServiceDescription(wsdlLocation, settings);
  return std::make_unique<THttpServiceSoap>(KeptEndpoint(wsdl, wsdlLocation, settings.xmlLimits), settings);
}

// `wsdl` is taken by value because the parse overwrites it; the https rule is judged by
// `location`, though nothing is read from there.
std::pair<std::string, std::string> ReadSoapEndpoint(std::string wsdl, const std::string& location,
                                                     const TXmlLimits& limits) {
  TSoapEndpoint ep = KeptEndpoint(wsdl, location, limits);
  return {std::move(ep.address), std::move(ep.targetNamespace)};
}

// `body` is by value for the same reason. `address` serves only the error texts.
std::string ReadSoapAnswer(long status, std::string body, const std::string& address, const TXmlLimits& limits) {
  HttpAnswer answer{status, std::move(body)};
  return ReadAnswer(answer, address, limits);
}

}  // namespace qrv
