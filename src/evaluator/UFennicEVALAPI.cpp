// HTTP API calls: one request per call over the program's HTTP transport, logged in
// ZnAPIJobDetails before the request and completed with its answer.
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseText.h"
#include "platform/uCodePage.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uHttpTransport.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

constexpr char kLogTable[] = "ZnAPIJobDetails";

std::vector<std::string> SplitAtCommas(const std::string& s) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(',', start);
    items.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// Items separated by commas or blanks; an item in double quotes keeps both ("" is a quote).
std::vector<std::string> SplitDelimited(const std::string& s) {
  std::vector<std::string> items;
  size_t i = 0;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size()) break;
    std::string item;
    if (s[i] == '"') {
      for (++i; i < s.size(); ++i) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            item += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          item += s[i];
        }
      }
    }
    while (i < s.size() && s[i] != ',' && !blank(s[i])) item += s[i++];
    items.push_back(std::move(item));
    while (i < s.size() && blank(s[i])) ++i;
    if (i < s.size() && s[i] == ',') {
      ++i;
      if (i >= s.size()) items.emplace_back();
    }
  }
  return items;
}

bool IsCredentialHeader(const std::string& lowerName) {
  return lowerName == "authorization" || lowerName == "proxy-authorization" || lowerName == "cookie";
}

// Header and parameter names whose values the log table and traces hold as "***"; the local
// property "apimasknames" (names separated by commas) replaces this list. The credential
// headers above are masked whatever the list says.
constexpr char kDefaultMaskNames[] =
    "x-api-key,api-key,apikey,api_key,key,x-auth-token,x-access-token,token,access_token,"
    "refresh_token,id_token,auth_token,client_secret,secret,password,passwd,pwd,signature,sig,private-token";

std::vector<std::string> MaskNames(XmlNode localProps) {
  std::string list = LocalProp(localProps, "apimasknames");
  if (Trim(list).empty()) list = kDefaultMaskNames;
  std::vector<std::string> names;
  for (const std::string& n : SplitAtCommas(list))
    if (!Trim(n).empty()) names.push_back(parse::Lower(Trim(n)));
  return names;
}

bool IsMasked(const std::vector<std::string>& names, std::string_view name) {
  std::string_view v = TrimView(name);
  while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  // A name longer than every masked one is none of them (and is not copied to tell).
  std::size_t longest = std::string_view("proxy-authorization").size();
  for (const std::string& m : names) longest = std::max(longest, m.size());
  if (v.size() > longest) return false;
  const std::string n = parse::Lower(std::string(v));
  return IsCredentialHeader(n) || std::find(names.begin(), names.end(), n) != names.end();
}

// The text of name=value items with the values of masked names replaced by "***"; an item
// ends at one of `ends` outside double quotes. The values masked are handed to `masked`. None
// when nothing is masked: the text is not copied then.
std::optional<std::string> MaskedItems(const std::string& text, std::string_view ends,
                                       const std::vector<std::string>& names,
                                       const std::function<void(const std::string&)>& masked) {
  std::optional<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = i;
    for (bool quoted = false; end < text.size() && (quoted || ends.find(text[end]) == std::string_view::npos); ++end)
      if (text[end] == '"') quoted = !quoted;
    const std::string_view item = std::string_view(text).substr(i, end - i);
    const size_t eq = item.find('=');
    if (eq != std::string::npos && IsMasked(names, item.substr(0, eq))) {
      if (!out) out = text.substr(0, i);
      const bool quoted = item.front() == '"' && item.size() > eq + 1 && item.back() == '"';
      masked(std::string(item.substr(eq + 1, item.size() - eq - 1 - (quoted ? 1 : 0))));
      out->append(item.substr(0, eq + 1)).append("***").append(quoted ? "\"" : "");
    } else if (out) {
      out->append(item);
    }
    if (end >= text.size()) break;
    if (out) *out += text[end];
    i = end + 1;
  }
  return out;
}

std::string MaskItems(const std::string& text, std::string_view ends, const std::vector<std::string>& names,
                      const std::function<void(const std::string&)>& masked) {
  std::optional<std::string> out = MaskedItems(text, ends, names, masked);
  return out ? std::move(*out) : text;
}

// A masked value of the request becomes a secret of the session: no trace or error-log line shows
// it. One shorter than this many characters is masked in the log row only, as it would hide
// common words from every later line.
constexpr size_t kMinRequestSecretChars = 4;

void RegisterRequestSecret(TDoDebug* debug, const std::string& value) {
  if (debug && Utf8Length(value) >= kMinRequestSecretChars) debug->AddSecret(value);
}

// The end of the JSON string whose opening quote is at `q`: the index after its closing quote,
// or npos when it does not end.
size_t JsonStringEnd(const std::string& text, size_t q) {
  for (size_t i = q + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string::npos;
}

// The end of the JSON value that begins at `v` (a string, an object or array with all it
// holds, or a number or literal).
size_t JsonValueEnd(const std::string& text, size_t v) {
  if (v >= text.size()) return v;
  if (text[v] == '"') return std::min(JsonStringEnd(text, v), text.size());
  if (text[v] == '{' || text[v] == '[') {
    int depth = 0;
    for (size_t i = v; i < text.size(); ++i) {
      if (text[i] == '"') {
        i = JsonStringEnd(text, i);
        if (i == std::string::npos) return text.size();
        --i;
      } else if (text[i] == '{' || text[i] == '[') {
        ++depth;
      } else if ((text[i] == '}' || text[i] == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return text.size();
  }
  return std::min(text.find_first_of(",}] \t\r\n", v), text.size());
}

// The text with the value of every JSON object member whose name is masked replaced by "***";
// everything else stays as written. Members are found in any text, so JSON inside other text
// is masked too. The values masked are handed to `masked` (a string without its quotes).
// None when nothing is masked: the text is not copied then.
std::optional<std::string> MaskedJsonMembers(const std::string& text, const std::vector<std::string>& names,
                                             const std::function<void(const std::string&)>& masked) {
  std::optional<std::string> out;
  size_t i = 0;
  for (size_t q = text.find('"'); q != std::string::npos; q = text.find('"', i)) {
    const size_t e = JsonStringEnd(text, q);
    if (e == std::string::npos) break;
    const size_t colon = text.find_first_not_of(" \t\r\n", e);
    if (colon == std::string::npos || text[colon] != ':' ||
        !IsMasked(names, std::string_view(text).substr(q + 1, e - q - 2))) {
      if (out) out->append(text, i, e - i);
      i = e;
      continue;
    }
    if (!out) out = text.substr(0, i);
    const size_t v = std::min(text.find_first_not_of(" \t\r\n", colon + 1), text.size());
    const size_t end = JsonValueEnd(text, v);
    if (end > v) masked(text[v] == '"' ? text.substr(v + 1, end - v - 2) : text.substr(v, end - v));
    out->append(text, i, v - i).append("\"***\"");
    i = end;
  }
  if (out) out->append(text, std::min(i, text.size()));
  return out;
}

// A request or answer as logged: JSON members, and in a text that is not JSON also form fields
// (name=value items between "&" or line breaks), of masked names hold "***". None when nothing
// is masked.
std::optional<std::string> MaskedBody(const std::string& text, const std::vector<std::string>& names,
                                      const std::function<void(const std::string&)>& masked) {
  std::optional<std::string> json = MaskedJsonMembers(text, names, masked);
  const std::string& t = json ? *json : text;
  const size_t first = t.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && t[first] != '{' && t[first] != '[')
    if (std::optional<std::string> items = MaskedItems(t, "&\r\n", names, masked)) return items;
  return json;
}

std::string MaskBody(const std::string& text, const std::vector<std::string>& names,
                     const std::function<void(const std::string&)>& masked) {
  std::optional<std::string> out = MaskedBody(text, names, masked);
  return out ? std::move(*out) : text;
}

std::string ItemName(const std::string& item) {
  const size_t eq = item.find('=');
  return eq == std::string::npos ? item : item.substr(0, eq);
}
std::string ItemValue(const std::string& item) {
  const size_t eq = item.find('=');
  return eq == std::string::npos ? std::string() : item.substr(eq + 1);
}

// The text of a GET answer: its lines, each followed by a line break ("\r\n" and "\r" become
// "\n"), made in the answer's own bytes.
std::string AsLines(std::string body) {
  size_t out = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r') {
      if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
      c = '\n';
    }
    body[out++] = c;
  }
  body.resize(out);
  if (!body.empty() && body.back() != '\n') body += '\n';
  return body;
}

// Why a text cannot be stored in a text column of the log, in a few words for its status; ""
// when it can.
std::string UnstorableReason(const std::string& text) {
  if (text.find('\0') != std::string::npos) return "NUL byte";
  if (!IsValidUtf8(text)) return "not UTF-8";
  return "";
}

// The note stored in place of a text that cannot be stored whole.
std::string NotStoredNote(const std::string& what, const std::string& text, const std::string& reason) {
  const size_t nul = text.find('\0');
  return fmt::format("The {} of {} bytes is not stored: {}", what, text.size(),
                     nul != std::string::npos ? fmt::format("it holds a NUL byte at byte {}", nul + 1)
                                              : std::string("it is not UTF-8 text"));
}

}  // namespace

std::string TFennicEVAL::ApiLogText(const std::string& text) const {
  return gf->DoDebug ? gf->DoDebug->Redact(text) : text;
}

std::string TFennicEVAL::ApiLogColumn(const std::string& what, const std::string& text) const {
  std::string logged = ApiLogText(text);
  const std::string reason = UnstorableReason(logged);
  if (!reason.empty()) logged = NotStoredNote(what, logged, reason);
  return logged;
}

THttpRequest TFennicEVAL::ApiRequest(const std::string& UrlStr, const std::string& HeaderStr) {
  THttpRequest r;
  r.Url = UrlStr;
  r.Tls12Only = true;
  r.MaxRedirects = 15;
  r.FailOnHttpError = true;
  r.UserAgent = "Zantor";
  r.CaFile = LocalProp(gf->LocalProps, "httpcafile");
  r.MaxBodyBytes = LocalHttpMaxBodyBytes(gf->LocalProps);
  const THttpLimits limits = LocalHttpLimits(gf->LocalProps);
  r.ConnectTimeoutMs = limits.ConnectTimeoutMs;
  r.TimeoutMs = limits.TimeoutMs;
  r.LowSpeedTimeSec = limits.LowSpeedTimeSec;
  const std::string timeout = GetVarValue("Qrv_RequestTimeOut");
  if (!timeout.empty()) {
    const int ms = StrToInt(timeout);
    r.ConnectTimeoutMs = ms;
    r.ReadTimeoutMs = ms;
    // A script that waits longer for a slow service than httptimeout allows gets that long.
    if (ms > r.TimeoutMs) r.TimeoutMs = ms;
  }
  std::string accept = "*/*";
  bool contentType = false;
  const std::vector<std::string> masks = MaskNames(gf->LocalProps);
  // A header whose value is masked in the log is a credential: no redirect takes it elsewhere.
  r.CredentialHeaders = masks;
  if (!HeaderStr.empty()) {
    for (const std::string& item : SplitAtCommas(HeaderStr)) {
      const std::string name = ItemName(item);
      const std::string value = ItemValue(item);
      const std::string lower = parse::Lower(name);
      if (lower == "contenttype") {
        r.Headers.push_back("Content-Type: " + value);
        contentType = true;
      } else if (lower == "accept") {
        accept = value;
      } else {
        r.Headers.push_back(name + ": " + value);
      }
      if (IsMasked(masks, lower)) RegisterRequestSecret(gf->DoDebug.get(), value);
    }
  }
  if (!contentType) r.Headers.push_back("Content-Type: application/json");
  r.Headers.push_back("Accept: " + accept);
  r.Headers.push_back("Cache-Control: no-cache");
  return r;
}

void TFennicEVAL::StoreAPIDetails(const TApiCall& call) {
  try {
    TXDS* ds = znds();
    ds->close();
    ds->Append(kLogTable);
    const std::string now = DateTimeToStr(dbm->GetServerDateTime(), gf->ShortDateFormat);
    ds->Submit("jobid", call.ReqId, "c");
    ds->Submit("starttime", now, "d");
    ds->Submit("requestid", call.ReqId, "c");
    ds->Submit("Sessionid", ForZnScript ? gf->d_sessionid : gf->SessionId, "c");
    ds->Submit("username", gf->username, "c");
    ds->Submit("context", ForZnScript ? "Job" : "Web", "c");
    ds->Submit("Act_Script_Name", call.ScriptName, "c");
    ds->Submit("url", ApiLogColumn("url", LoggedUrl(call.Url)), "c");
    ds->Submit("ServiceName", ApiLogColumn("service name", call.ServiceName), "c");
    ds->Submit("Method", call.Method, "c");
    ds->Submit("Params", ApiLogColumn("parameter text", call.Params), "c");
    ds->Submit("BParams", ApiLogColumn("body parameter text", call.BodyParams), "c");
    ds->Submit("Header", ApiLogColumn("header text", call.HeaderForLog), "c");
    ds->Submit("Requeststr", ApiLogColumn("request", call.Request), "c");
    if (!SchJobid.empty()) ds->Submit("SchJobid", SchJobid, "c");
    ds->Post();
  } catch (const std::exception& e) {
    LogRoutine("StoreAPIDetails", ApiLogText(e.what()));
    TraceLine(ApiLogText(e.what()));
  }
}

void TFennicEVAL::UpdateResponse(const std::string& ReqId, const std::string& Response,
                                 const std::string& Status) {
  // An answer that a text column cannot hold whole is not stored cut or changed: the row says
  // why, and its status names it after the outcome.
  // The answer is held once more for its row at most: it is moved into the write.
  std::string logged = ApiLogText(Response);
  const std::string reason = UnstorableReason(logged);
  if (!reason.empty()) logged = NotStoredNote("answer", logged, reason);
  const std::string status = reason.empty() ? Status : Status + ": " + reason;
  auto write = [&](std::string text, const std::string& state) {
    TXDS* ds = znds();
    ds->close();
    ds->Edit(kLogTable, "requestid=:requestid", {{ReqId, "c"}});
    ds->Submit("responsestr", std::move(text), "c");
    ds->Submit("status", state, "c");
    ds->Submit("endtime", DateTimeToStr(dbm->GetServerDateTime(), gf->ShortDateFormat), "d");
    ds->Post();
  };
  try {
    write(std::move(logged), status);
  } catch (const std::exception& e) {
    LogRoutine("UpdateResponse", ApiLogText(e.what()));
    TraceLine(ApiLogText(e.what()));
    // Every answer gets a status, also one the log could not take.
    try {
      write(ApiLogColumn("error", "The answer is not stored: " + std::string(e.what())), Status + ": not stored");
    } catch (const std::exception& again) {
      LogRoutine("UpdateResponse", ApiLogText(again.what()));
    }
  }
}

std::string TFennicEVAL::ExecuteAPI(const std::string& ReqId, const std::string& UrlStr,
                                    const std::string& ServiceName, const std::string& ServiceMethod,
                                    const std::string& ParamStr, const std::string& HeaderStr,
                                    const std::string& ReqStr, const std::string& ScrptName,
                                    const std::string& BodyParamStr) {
  const std::string method = parse::Lower(ServiceMethod);
  std::string result;
  std::string failure;
  bool failed = false;
  THttpRequest request;
  try {
    request = ApiRequest(UrlStr, HeaderStr);
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  }
  // The header and parameter texts as logged: values of credentials, keys and tokens are
  // never stored, nor the user name and password of the URL.
  const std::vector<std::string> masks = MaskNames(gf->LocalProps);
  const auto secret = [this](const std::string& value) { RegisterRequestSecret(gf->DoDebug.get(), value); };
  // Values of the answer are masked in its log row, never made secrets: the server chose them.
  const auto answerValue = [](const std::string&) {};
  std::string headerForLog;
  if (!HeaderStr.empty()) {
    const std::vector<std::string> items = SplitAtCommas(HeaderStr);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) headerForLog += ',';
      const std::string name = ItemName(items[i]);
      headerForLog += IsMasked(masks, name) ? name + "=***" : items[i];
    }
  }
  // The URL's password and query are secrets in every spelling, whatever their length.
  if (gf->DoDebug)
    for (const std::string& s : UrlSecrets(UrlStr)) gf->DoDebug->AddSecret(s);
  // A masked parameter goes out percent-encoded in a GET's URL: that spelling is a secret too.
  const auto paramSecret = [&secret](const std::string& value) {
    secret(value);
    secret(EncodeQuery(value));
  };
  const std::string paramsForLog = MaskItems(ParamStr, "&", masks, paramSecret);
  const std::string bodyParamsForLog = MaskItems(BodyParamStr, ", \t\r\n", masks, secret);
  StoreAPIDetails({ReqId, UrlStr, ServiceName, method, paramsForLog, bodyParamsForLog, headerForLog,
                   MaskBody(ReqStr, masks, secret), ScrptName});
  // The answer is read only as far as the running evaluation has room for it.
  const std::uint64_t room = SessionBytesRoom();
  const bool roomBounds = !failed && room < request.MaxBodyBytes;
  if (roomBounds) request.MaxBodyBytes = room;
  bool overRoom = false;
  if (!failed) {
    try {
      if (method == "get") {
        request.Method = "GET";
        if (!ParamStr.empty()) request.Url += "?" + EncodeQuery(ParamStr);
        result = AsLines(std::move(HttpTransfer(request).Body));
      } else {
        request.Body = ReqStr;
        if (!ParamStr.empty()) request.Url += "?" + ParamStr;
        if (!BodyParamStr.empty()) {
          std::string body;
          for (const std::string& item : SplitDelimited(BodyParamStr)) {
            if (parse::Lower(ItemName(item)) == "contenttype") {
              for (std::string& h : request.Headers)
                if (h.rfind("Content-Type: ", 0) == 0) h = "Content-Type: " + ItemValue(item);
            } else {
              body += "&" + item;
            }
          }
          if (!body.empty()) body.erase(0, 1);
          request.Body = body;
        }
        request.Method = method == "put" ? "PUT" : method == "patch" ? "PATCH" : "POST";
        result = std::move(HttpTransfer(request).Body);
      }
    } catch (const EHttpBodyLimit& e) {
      failed = true;
      overRoom = roomBounds;
      failure = overRoom ? "The answer is longer than the " + std::to_string(room) +
                               " bytes the evaluation has left (maxevalbytes)"
                         : e.what();
    } catch (const std::exception& e) {
      failed = true;
      failure = e.what();
    }
  }
  if (failed) result = failure == "HTTP/1.1 400 Bad Request" ? "Invalid request" : failure;
  // The answer is copied for its row only where a value of it is masked.
  const std::optional<std::string> masked = MaskedBody(result, masks, answerValue);
  UpdateResponse(ReqId, masked ? *masked : result, failed ? "Fail" : "Success");
  // The answer had more than the room: the evaluation's budget is passed, and it fails naming it.
  if (overRoom) ChargeBytes(room + 1);
  return result;
}

}  // namespace qrv
