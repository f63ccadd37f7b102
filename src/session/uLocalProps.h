#pragma once
// The local properties file "znprops.xml" of the current folder.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/uDataFiles.h"
#include "platform/uFileLimits.h"
#include "platform/uFormatSettings.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TDoDebug;

inline constexpr std::string_view kLocalPropsFileName = "znprops.xml";
inline constexpr int kDefaultThreadStartDelayMs = 5000;

// Parses the text of the local properties; an empty (or blank) text counts as "<root/>".
// A malformed text raises EXmlError naming `sourceName`.
void ParseLocalProps(std::string_view text, XmlDoc& znProps,
                     std::string_view sourceName = kLocalPropsFileName);
// Reads and parses the file; a missing or unreadable file raises EInOutError naming it. The
// file is registered as one of the program's own (platform/uOwnFiles.h).
void LoadLocalPropsFile(const std::string& path, XmlDoc& znProps);

inline constexpr std::string_view kSchemaUpdateErrorLogName = "SchemaUpdateErrorlog.txt";
inline constexpr std::string_view kScriptTraceFolderName = "ZnScriptTrace";
// The log and trace folders of the program, in the start folder and the program's folder.
inline constexpr std::string_view kProgramFolderNames[] = {"RapidImportLog", "RapidImportTraces",
                                                           kScriptTraceFolderName};

// Registers the program's own files that live in `folder` (the start folder, the program's
// folder) whether or not they exist yet: the connection file "znapps.xml", the local
// properties, the trace file "tracemsg.txt", the schema update's error log, every "*.pwd" file
// there, and the log and trace folders with every file they hold (by device and inode, so a
// hard link or another mount of one is known). Called when the run starts.
void RegisterProgramFiles(const std::string& folder);

// In service mode, a child "trace" of the local properties whose lower-cased text is "true"
// switches tracing on; anything else leaves tracing as it is. True when it switched it on.
bool ApplyLocalTrace(XmlNode localProps, bool isService, TDoDebug& debug);

// The text of the child `name` of the local properties, "" when missing.
std::string LocalProp(XmlNode localProps, std::string_view name);

// The places prints write in: the start folder and the folders of "printfolders" (";" between
// folders, as SplitFolderList reads them). Every print output, folder and copy a print, print
// definition or print task makes lies in one of them.
TDataPlaces LocalPrintPlaces(XmlNode localProps, const std::string& startPath);

// "threadstartdelay": the pause after each worker start in milliseconds; the default when
// the element is missing or empty. A value that is not a whole number >= 0 raises
// EConvertError naming the element and the file.
int ThreadStartDelayMs(XmlNode localProps);

// The run's formats may be set by the children "shortdateformat", "shorttimeformat",
// "longtimeformat" (patterns), "dateseparator", "timeseparator", "decimalseparator" and
// "thousandseparator" (one character each; a blank counts). A missing or empty child keeps
// the value of `fs`. A bad value raises EConvertError naming the element and the file, as
// does a decimal separator equal to the thousands separator.
void ReadLocalFormatSettings(XmlNode localProps, FormatSettings& fs);

// "ansicodepage": the code page of ANSI texts; kDefaultAnsiCodePage when missing or empty.
// An unknown code page raises EConvertError naming the element and the file.
std::string LocalAnsiCodePage(XmlNode localProps);
// The charset label of texts in that code page, as a mail names it: its registered name
// (RegisteredCharsetName, e.g. "windows-1252" for "cp-1252"). A code page without one, or an
// unknown one, raises EConvertError naming the element and the file.
std::string LocalMailCharset(XmlNode localProps);

// The readers' limits: the children "maximagepixels", "maxsheetcells", "maxcsvbytes",
// "maxzippartbytes", "maxsheetbytes", "maxxmltokenbytes", "maxcsvrecordbytes",
// "maxwordtemplatebytes", "maxxmlnodes" and "maxxmlbytes" (whole numbers above 0); a missing or
// empty child keeps the default of TFileLimits. A bad value raises EConvertError naming the
// element and the file.
TFileLimits LocalFileLimits(XmlNode localProps);

// The budget of one evaluation: the children "maxevalsteps" and "maxevalbytes" (whole numbers
// above 0); a missing or empty child keeps the default of TEvalBudget; raising like
// LocalFileLimits.
TEvalBudget LocalEvalBudget(XmlNode localProps);

// The limits of a report view's run: the children "maxviewrows", "maxviewdoclines",
// "maxviewdocbytes", "maxreportpages" and "maxreportbytes"; a missing or empty child keeps the
// default of TViewLimits; raising like LocalFileLimits.
TViewLimits LocalViewLimits(XmlNode localProps);

// "httpmaxbodybytes": the longest answer an API call takes; kDefaultMaxHttpBodyBytes when
// missing or empty, and raising like LocalFileLimits.
std::uint64_t LocalHttpMaxBodyBytes(XmlNode localProps);

// Limits of an API call: "httpconnecttimeout" (default 30), "httptimeout" (the whole call,
// default 300) and "httplowspeedtime" (the call fails when it moves less than 1 byte a second
// for this long, default 60), in seconds; raising like LocalFileLimits.
struct THttpLimits {
  long ConnectTimeoutMs;
  long TimeoutMs;
  long LowSpeedTimeSec;
};
THttpLimits LocalHttpLimits(XmlNode localProps);

// "ftpmaxdownloadbytes": the largest file an FTP download takes; kDefaultFtpMaxDownloadBytes
// when missing or empty, and raising like LocalFileLimits.
std::uint64_t LocalFtpMaxDownloadBytes(XmlNode localProps);

}  // namespace qrv
