/*
 * Turns the text of the local properties into typed settings for the rest of the program.
 * ParseLocalProps, or LoadLocalPropsFile for a file on disk, fills the XML document first, and the
 * readers then take a node of it. A reader of limits starts from a default, lets a shared helper
 * replace it when the child holds text, and returns the result, so nothing is kept between calls.
 * A value that fails its check stops the read with an exception that quotes it.
 * RegisterProgramFiles needs no document: it works from a folder name alone.
 */
#include "platform/uText.h"
#include "session/uLocalProps.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "session/uDoDebug.h"
#include "session/uFtpClient.h"
#include "session/uHttpTransport.h"

namespace qrv {

namespace {

// Taking the first three bytes is fine for a shorter text too: substr cuts the count to what is
// there, and the comparison then fails.
bool IsBlank(std::string_view text) {
  // A UTF-8 byte-order mark alone also counts as empty.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}


// The caller's `why` completes the sentence, so a zero limit reads: znprops.xml: maxcsvbytes "0"
// is not a whole number above 0. It never returns, so the helpers need no else branch after
// calling it.
[[noreturn]] void RaiseBadSetting(std::string_view element, std::string_view value,
                                  std::string_view why) {
  throw EConvertError(fmt::format("{}: {} \"{}\" {}", kLocalPropsFileName, element, value, why));
}

// The pattern is stored without trimming, as blanks inside or around it may be meant. One made of
// spaces alone is refused.
void ReadPattern(XmlNode props, const char* element, std::string& target) {
  std::string v = ChildText(props, element);
  if (v.empty()) return;
  if (v.find_first_not_of(' ') == std::string::npos) RaiseBadSetting(element, v, "is blank");
  target = v;
}

void ReadSeparator(XmlNode props, const char* element, char& target) {
  XmlNode node = ChildNode(props, element);
  std::string v = NodeText(node);
  if (v.empty()) return;
  // The size counts bytes, so a character that takes two or more in UTF-8 is refused, as is a lone
  // byte from 0x80 up. A digit could not be told from the number around it. A space passes.
  if (v.size() != 1 || (v[0] >= '0' && v[0] <= '9') || static_cast<unsigned char>(v[0]) >= 0x80)
    RaiseBadSetting(element, v, "is not a single character");
  target = v[0];
}

// An empty child leaves `target` alone, so the caller must put the default there first. A bad
// value raises before the assignment.
void ReadLimit(XmlNode props, const char* element, std::uint64_t& target) {
  const std::string v = Trim(ChildText(props, element));
  if (v.empty()) return;
  std::uint64_t value = 0;
  // For an unsigned type from_chars accepts no sign and skips no blanks. "12 000" stops after 12,
  // short of the end, and a number above 64 bits sets `ec`; both are refused.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || end != v.data() + v.size() || value == 0)
    RaiseBadSetting(element, v, "is not a whole number above 0");
  target = value;
}

}  // namespace

// The limits start at the defaults of their own type, and the first bad child ends the read, so no
// partly filled set is returned.
TFileLimits LocalFileLimits(XmlNode localProps) {
  TFileLimits limits;
  ReadLimit(localProps, "maximagepixels", limits.MaxImagePixels);
  ReadLimit(localProps, "maxsheetcells", limits.MaxSheetCells);
  ReadLimit(localProps, "maxcsvbytes", limits.MaxCsvBytes);
  ReadLimit(localProps, "maxzippartbytes", limits.MaxZipPartBytes);
  ReadLimit(localProps, "maxsheetbytes", limits.MaxSheetBytes);
  ReadLimit(localProps, "maxxmltokenbytes", limits.MaxXmlTokenBytes);
  ReadLimit(localProps, "maxcsvrecordbytes", limits.MaxCsvRecordBytes);
  ReadLimit(localProps, "maxwordtemplatebytes", limits.MaxWordTemplateBytes);
  ReadLimit(localProps, "maxpicturebytes", limits.MaxPictureBytes);
  ReadLimit(localProps, "maxjpegscans", limits.MaxJpegScans);
  ReadLimit(localProps, "maxxmlnodes", limits.MaxXmlNodes);
  ReadLimit(localProps, "maxxmlbytes", limits.MaxXmlBytes);
  return limits;
}

TEvalBudget LocalEvalBudget(XmlNode localProps) {
  TEvalBudget budget;
  ReadLimit(localProps, "maxevalsteps", budget.MaxSteps);
  ReadLimit(localProps, "maxevalbytes", budget.MaxBytes);
  return budget;
}

TViewLimits LocalViewLimits(XmlNode localProps) {
  TViewLimits limits;
  ReadLimit(localProps, "maxviewrows", limits.MaxRows);
  ReadLimit(localProps, "maxviewdoclines", limits.MaxDocLines);
  ReadLimit(localProps, "maxviewdocbytes", limits.MaxDocBytes);
  ReadLimit(localProps, "maxreportpages", limits.MaxReportPages);
  ReadLimit(localProps, "maxreportbytes", limits.MaxReportBytes);
  return limits;
}

std::uint64_t LocalHttpMaxBodyBytes(XmlNode localProps) {
  std::uint64_t bytes = kDefaultMaxHttpBodyBytes;
  ReadLimit(localProps, "httpmaxbodybytes", bytes);
  return bytes;
}

THttpLimits LocalHttpLimits(XmlNode localProps) {
  // The defaults are turned into seconds, the unit of the file, so 30'000 ms becomes 30 before a
  // child may replace it.
  std::uint64_t connectSec = kDefaultHttpConnectTimeoutMs / 1000, totalSec = kDefaultHttpTimeoutMs / 1000,
                lowSpeedSec = kDefaultLowSpeedTimeSec;
  ReadLimit(localProps, "httpconnecttimeout", connectSec);
  ReadLimit(localProps, "httptimeout", totalSec);
  ReadLimit(localProps, "httplowspeedtime", lowSpeedSec);
  // A day at most, so that the milliseconds fit a long anywhere.
  const auto cap = [](std::uint64_t sec) { return static_cast<long>(std::min<std::uint64_t>(sec, 86'400)); };
  // A setting of 100000 seconds is cut to 86400, giving 86,400,000 ms, which fits 32 bits. The
  // low-speed time stays in seconds. Since ReadLimit refuses 0, the file cannot switch a limit
  // off.
  return {cap(connectSec) * 1000, cap(totalSec) * 1000, cap(lowSpeedSec)};
}

std::uint64_t LocalFtpMaxDownloadBytes(XmlNode localProps) {
  std::uint64_t bytes = kDefaultFtpMaxDownloadBytes;
  ReadLimit(localProps, "ftpmaxdownloadbytes", bytes);
  return bytes;
}

void ParseLocalProps(std::string_view text, XmlDoc& znProps, std::string_view sourceName) {
  if (IsBlank(text)) {
    // An empty root gives the readers a document without children, so they fall back to their
    // defaults.
    znProps.LoadXml("<root/>");
    return;
  }
  try {
    znProps.LoadXml(text);
  } catch (const EXmlError& e) {
    throw EXmlError(fmt::format("{}: {}", sourceName, e.what()));
  }
}

void LoadLocalPropsFile(const std::string& path, XmlDoc& znProps) {
  // Registered before the read, so the path is known as the program's own even when reading or
  // parsing fails.
  RegisterOwnFile(path);
  ParseLocalProps(ReadFileToString(path), znProps, path);
}

void RegisterProgramFiles(const std::string& folder) {
  if (folder.empty()) return;
  // Every folder the program makes below it is its own: never reached through a link.
  RegisterOwnFilesBase(folder);
  // The folders first: a file registered inside one is not registered again.
  for (std::string_view name : kProgramFolderNames) RegisterOwnFolder(JoinPath(folder, name));
  for (std::string_view name : {std::string_view("znapps.xml"), kLocalPropsFileName, std::string_view("tracemsg.txt"),
                                kSchemaUpdateErrorLogName})
    RegisterOwnFile(JoinPath(folder, name));
  std::vector<TFolderEntry> entries;
  try {
    entries = ListFolder(folder);
  } catch (const EPathError&) {
    return;  // a start folder that cannot be listed holds no password file to register
  }
  // Password files have no fixed name, so they are picked from the folder's listing, unlike the
  // names registered above.
  for (const TFolderEntry& e : entries)
    if (IsPasswordFileName(e.name)) RegisterOwnFile(JoinPath(folder, e.name));
}

bool ApplyLocalTrace(XmlNode localProps, bool isService, TDoDebug& debug) {
  if (!isService) return false;
  if (LowerCase(ChildText(localProps, "trace")) != "true") return false;
  debug.SetActive(true);
  return true;
}

std::string LocalProp(XmlNode localProps, std::string_view name) {
  return ChildText(localProps, name);
}

TDataPlaces LocalPrintPlaces(XmlNode localProps, const std::string& startPath) {
  std::vector<std::string> places = SplitFolderList(LocalProp(localProps, "printfolders"));
  // The start folder is added whatever the setting holds, so the list is never empty.
  places.insert(places.begin(), startPath);
  return TDataPlaces::Folders(std::move(places));
}

int ThreadStartDelayMs(XmlNode localProps) {
  std::string text = LocalProp(localProps, "threadstartdelay");
  // Blanks alone count as not set. Zero is a valid delay here, unlike in ReadLimit.
  if (text.find_first_not_of(" \t") == std::string::npos) return kDefaultThreadStartDelayMs;
  int value = 0;
  if (!TryStrToInt(text, value) || value < 0)
    throw EConvertError(fmt::format(
        "{}: threadstartdelay \"{}\" is not a whole number of milliseconds", kLocalPropsFileName,
        text));
  return value;
}

void ReadLocalFormatSettings(XmlNode localProps, FormatSettings& fs) {
  // All changes go to a copy, so a bad value leaves the caller's formats as they were.
  FormatSettings next = fs;
  ReadPattern(localProps, "shortdateformat", next.ShortDateFormat);
  ReadPattern(localProps, "shorttimeformat", next.ShortTimeFormat);
  ReadPattern(localProps, "longtimeformat", next.LongTimeFormat);
  ReadSeparator(localProps, "dateseparator", next.DateSeparator);
  ReadSeparator(localProps, "timeseparator", next.TimeSeparator);
  ReadSeparator(localProps, "decimalseparator", next.DecimalSeparator);
  ReadSeparator(localProps, "thousandseparator", next.ThousandSeparator);
  // Compared only after both are read, since either may still come from `fs`: setting just the
  // decimal separator to "," fails while the thousands separator is already ",".
  if (next.DecimalSeparator == next.ThousandSeparator)
    RaiseBadSetting("decimalseparator", std::string(1, next.DecimalSeparator),
                    "is also the thousands separator");
  fs = next;
}

std::string LocalAnsiCodePage(XmlNode localProps) {
  std::string v = LocalProp(localProps, "ansicodepage");
  if (v.empty()) return std::string(kDefaultAnsiCodePage);
  if (!IsKnownCodePage(v)) RaiseBadSetting("ansicodepage", v, "is not a known code page");
  return v;
}

std::string LocalMailCharset(XmlNode localProps) {
  // Going through LocalAnsiCodePage applies the default and refuses an unknown code page first, so
  // an empty name below means a known page without a registered charset.
  const std::string v = LocalAnsiCodePage(localProps);
  std::string name = RegisteredCharsetName(v);
  if (name.empty()) RaiseBadSetting("ansicodepage", v, "has no registered charset name for a mail");
  return name;
}

}  // namespace qrv
