/*
 * Checks how settings text turns into values the program can use. ParseLocalProps or
 * LoadLocalPropsFile fills an XmlDoc, and separate readers then take its root and convert single
 * elements to strings, numbers, limits or format settings. Parsing does not judge values: a
 * well-formed text with a bad number loads, and EConvertError comes only from the reader that
 * needs that number. Several tests parse one text after another into the same XmlDoc, so they also
 * rely on each parse replacing the content before it. Tests that need files work in a fresh folder
 * made by mkdtemp.
 */
#include "session/uLocalProps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/uErrors.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "session/uDoDebug.h"
#include "session/uHttpTransport.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

TEST(LocalProps, AnEmptyFileCountsAsAnEmptyRoot) {
  // No bytes at all, white space only, and a lone UTF-8 byte order mark: none of them holds an
  // element, yet each has to give a document whose root can be read like that of "<root/>".
  for (const char* text : {"", "  \r\n\t", "\xEF\xBB\xBF"}) {
    XmlDoc doc;
    ParseLocalProps(text, doc);
    ASSERT_TRUE(doc.Root());
    EXPECT_STREQ(doc.Root().name(), "root");
    EXPECT_FALSE(doc.Root().first_child());
    // A missing element reads as an empty text and not as an error, so a caller of LocalProp
    // cannot tell a missing setting from an empty one.
    EXPECT_EQ(LocalProp(doc.Root(), "trace"), "");
  }
}

TEST(LocalProps, TraceSwitchInServiceMode) {
  struct Case { const char* xml; bool isService; bool tracing; };
  // Letter case is ignored, but blanks around the word are not: " true " does not switch tracing
  // on, although the number readers below accept blanks around their digits.
  const Case cases[] = {
      {"<root><trace>true</trace></root>", true, true},
      {"<root><trace>TRUE</trace></root>", true, true},
      {"<root><trace>True</trace></root>", false, false},  // only in service mode
      {"<root><trace>yes</trace></root>", true, false},
      {"<root><trace> true </trace></root>", true, false},
      {"<root><trace/></root>", true, false},
      {"<root/>", true, false},
      {"", true, false},
  };
  // The current directory belongs to the whole process, so it is kept here and restored at the end
  // for the tests that run afterwards.
  fs::path oldDir = fs::current_path();
  // mkdtemp replaces the six X characters in place, so it needs a writable string and cannot be
  // given a literal.
  std::string tmpl = (fs::temp_directory_path() / "qrv_lprops_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  fs::current_path(dir);  // tracing writes "tracemsg.txt" here
  for (const Case& c : cases) {
    XmlDoc doc;
    ParseLocalProps(c.xml, doc);
    // Each case needs its own TDoDebug, because ApplyLocalTrace only ever switches tracing on
    // here: a shared one would stay active after the first case and fail the ones that expect it
    // off.
    TDoDebug debug;
    debug.isservice = c.isService;
    EXPECT_EQ(ApplyLocalTrace(doc.Root(), c.isService, debug), c.tracing) << c.xml;
    EXPECT_EQ(debug.Active(), c.tracing) << c.xml;
  }
  // Anything other than "true" leaves tracing as it was: on stays on.
  XmlDoc doc;
  ParseLocalProps("<root><trace>false</trace></root>", doc);
  TDoDebug debug;
  debug.SetActive(true);
  ApplyLocalTrace(doc.Root(), true, debug);
  EXPECT_TRUE(debug.Active());
  // The process has to leave the folder before it is removed, or it would be left in a current
  // directory that no longer exists.
  fs::current_path(oldDir);
  fs::remove_all(dir);
}

TEST(LocalProps, ReadsSettings) {
  XmlDoc doc;
  ParseLocalProps("<root><pagesize>50</pagesize><unamesql>select 1</unamesql></root>", doc);
  EXPECT_EQ(LocalProp(doc.Root(), "pagesize"), "50");
  EXPECT_EQ(LocalProp(doc.Root(), "unamesql"), "select 1");
  EXPECT_EQ(LocalProp(doc.Root(), "printonlypageno"), "");
}

TEST(LocalProps, ThreadStartDelay) {
  struct Case { const char* xml; int expected; };
  // A missing and an empty element both give the default of 5000, while a written 0 is a real
  // value and is returned as 0. Zero therefore cannot stand for "not set" in the reader.
  const Case cases[] = {
      {"<root/>", 5000},
      {"<root><threadstartdelay/></root>", 5000},
      {"<root><threadstartdelay>100</threadstartdelay></root>", 100},
      {"<root><threadstartdelay>0</threadstartdelay></root>", 0},
  };
  for (const Case& c : cases) {
    XmlDoc doc;
    ParseLocalProps(c.xml, doc);
    EXPECT_EQ(ThreadStartDelayMs(doc.Root()), c.expected) << c.xml;
  }
  // Text that is not a whole number of at least 0 raises; it does not fall back to the default of
  // 5000.
  for (const char* bad : {"<root><threadstartdelay>abc</threadstartdelay></root>",
                          "<root><threadstartdelay>-1</threadstartdelay></root>",
                          "<root><threadstartdelay>1.5</threadstartdelay></root>"}) {
    XmlDoc doc;
    ParseLocalProps(bad, doc);
    EXPECT_THROW(ThreadStartDelayMs(doc.Root()), EConvertError) << bad;
  }
}

TEST(LocalProps, FormatSettingsOfTheRun) {
  XmlDoc doc;
  // The thousands separator is a single blank, so the parser has to keep text made of white space
  // only; dropping it would make the element look empty and leave the default in place.
  ParseLocalProps(
      "<root><shortdateformat>mm-dd-yyyy</shortdateformat><dateseparator>-</dateseparator>"
      "<decimalseparator>,</decimalseparator><thousandseparator> </thousandseparator>"
      "<longtimeformat/></root>",
      doc);
  FormatSettings fs;
  // Only elements with text overwrite a field. The decimal comma is accepted because the thousands
  // separator becomes a blank in the same run; alone it is refused, as the next test shows.
  ReadLocalFormatSettings(doc.Root(), fs);
  EXPECT_EQ(fs.ShortDateFormat, "mm-dd-yyyy");
  EXPECT_EQ(fs.DateSeparator, '-');
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, ' ');
  EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");  // empty element: unchanged
  EXPECT_EQ(fs.TimeSeparator, ':');

  FormatSettings defaults;
  // Parsing into the used document drops the settings above, so nothing of the first run may show
  // up in the second one.
  ParseLocalProps("", doc);
  ReadLocalFormatSettings(doc.Root(), defaults);
  EXPECT_EQ(defaults.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(defaults.DecimalSeparator, '.');
}

TEST(LocalProps, BadFormatSettingsRaiseAndChangeNothing) {
  // In order: two characters where one is allowed, a digit as separator, a clash with a separator
  // that was not set, a format of blanks only, and a letter that takes two bytes in UTF-8 and so
  // does not fit a single char. The third case means that separators are compared after defaults
  // and settings are combined, not one by one.
  const char* bad[] = {
      "<root><dateseparator>--</dateseparator></root>",
      "<root><decimalseparator>5</decimalseparator></root>",
      "<root><decimalseparator>,</decimalseparator></root>",  // equals the thousands separator
      "<root><shortdateformat>   </shortdateformat></root>",
      "<root><timeseparator>\xC3\xA9</timeseparator></root>",
  };
  for (const char* xml : bad) {
    XmlDoc doc;
    ParseLocalProps(xml, doc);
    FormatSettings fs;
    try {
      ReadLocalFormatSettings(doc.Root(), fs);
      ADD_FAILURE() << "no error for " << xml;
    } catch (const EConvertError& e) {
      // The text came from memory, yet the message names the settings file, so the user learns
      // where to correct the value.
      EXPECT_NE(std::string(e.what()).find("znprops.xml"), std::string::npos) << e.what();
    }
    // A reader that wrote fields as it went could leave a mix of old and new settings behind after
    // raising.
    EXPECT_EQ(fs.DecimalSeparator, '.');
    EXPECT_EQ(fs.ShortDateFormat, "dd/mm/yyyy");
  }
}

TEST(LocalProps, ReadersLimitsAndTheHttpAnswerLimit) {
  XmlDoc doc;
  ParseLocalProps("<root/>", doc);
  const TFileLimits defaults = LocalFileLimits(doc.Root());
  EXPECT_EQ(defaults.MaxImagePixels, 100000000u);
  EXPECT_EQ(defaults.MaxSheetCells, 200000000u);
  EXPECT_EQ(defaults.MaxCsvBytes, 4294967296u);
  EXPECT_EQ(defaults.MaxZipPartBytes, 2147483648u);
  EXPECT_EQ(defaults.MaxSheetBytes, 1073741824u);
  EXPECT_EQ(LocalHttpMaxBodyBytes(doc.Root()), kDefaultMaxHttpBodyBytes);
  // Each element tests something different: blanks around the 6 are ignored, 8589934592 is 2^33
  // and would be cut short in 32 bits, and the empty maxzippartbytes keeps its default.
  ParseLocalProps("<root><maximagepixels>5</maximagepixels><maxsheetcells> 6 </maxsheetcells><maxcsvbytes>"
                  "8589934592</maxcsvbytes><maxzippartbytes/><maxsheetbytes>7</maxsheetbytes>"
                  "<httpmaxbodybytes>9</httpmaxbodybytes></root>",
                  doc);
  const TFileLimits set = LocalFileLimits(doc.Root());
  EXPECT_EQ(set.MaxImagePixels, 5u);
  EXPECT_EQ(set.MaxSheetCells, 6u);
  EXPECT_EQ(set.MaxCsvBytes, 8589934592u);
  EXPECT_EQ(set.MaxZipPartBytes, defaults.MaxZipPartBytes);
  EXPECT_EQ(set.MaxSheetBytes, 7u);
  EXPECT_EQ(LocalHttpMaxBodyBytes(doc.Root()), 9u);
  // Zero is refused for a limit, unlike for threadstartdelay, and so is the exponent form 1e9:
  // only plain digits count.
  for (const char* bad : {"<maximagepixels>0</maximagepixels>", "<maxsheetcells>-1</maxsheetcells>",
                          "<maxcsvbytes>1e9</maxcsvbytes>", "<maxzippartbytes>many</maxzippartbytes>"}) {
    ParseLocalProps(std::string("<root>") + bad + "</root>", doc);
    try {
      LocalFileLimits(doc.Root());
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      // Cuts the element name out of the case. For "<maximagepixels>0..." the first '>' is at
      // index 15, so substr(1, 14) gives "maximagepixels", which the message must carry right
      // after the file name.
      const std::string element = std::string(bad).substr(1, std::string(bad).find('>') - 1);
      EXPECT_NE(std::string(e.what()).find("znprops.xml: " + element), std::string::npos) << e.what();
    }
  }
}

// The budget of one evaluation: defaults without a setting, whole numbers above 0.
TEST(LocalProps, EvalBudget) {
  XmlDoc doc;
  ParseLocalProps("<root/>", doc);
  EXPECT_EQ(LocalEvalBudget(doc.Root()).MaxSteps, 10000000u);
  EXPECT_EQ(LocalEvalBudget(doc.Root()).MaxBytes, 268435456u);
  ParseLocalProps("<root><maxevalsteps>50000000</maxevalsteps><maxevalbytes> 1073741824 </maxevalbytes></root>", doc);
  EXPECT_EQ(LocalEvalBudget(doc.Root()).MaxSteps, 50000000u);
  EXPECT_EQ(LocalEvalBudget(doc.Root()).MaxBytes, 1073741824u);
  // Each text sets one element and leaves the other at its default, so the error can only come
  // from the value under test.
  for (const char* bad : {"<maxevalsteps>0</maxevalsteps>", "<maxevalbytes>1e9</maxevalbytes>"}) {
    ParseLocalProps(std::string("<root>") + bad + "</root>", doc);
    EXPECT_THROW(LocalEvalBudget(doc.Root()), EConvertError) << bad;
  }
}

// The limits of a report view's run: each setting read by its own name.
TEST(LocalProps, ViewLimits) {
  XmlDoc doc;
  ParseLocalProps("<root/>", doc);
  const TViewLimits defaults = LocalViewLimits(doc.Root());
  EXPECT_EQ(defaults.MaxRows, 1000000u);
  EXPECT_EQ(defaults.MaxDocBytes, 134217728u);
  // Five different numbers, so a setting read under another one's name, or stored in the wrong
  // field, shows up as a wrong number in the comparison.
  ParseLocalProps("<root><maxviewrows>7</maxviewrows><maxviewdoclines>8</maxviewdoclines><maxviewdocbytes>9"
                  "</maxviewdocbytes><maxreportpages>10</maxreportpages><maxreportbytes>11</maxreportbytes></root>",
                  doc);
  const TViewLimits set = LocalViewLimits(doc.Root());
  // Comparing one list prints all five values on a failure, which makes two swapped fields easy to
  // spot.
  EXPECT_EQ(std::vector<std::uint64_t>({set.MaxRows, set.MaxDocLines, set.MaxDocBytes, set.MaxReportPages,
                                        set.MaxReportBytes}),
            std::vector<std::uint64_t>({7, 8, 9, 10, 11}));
  ParseLocalProps("<root><maxviewrows>-1</maxviewrows></root>", doc);
  EXPECT_THROW(LocalViewLimits(doc.Root()), EConvertError);
}

// The limit of one XML token of a workbook's part is a reader's limit like the others.
TEST(LocalProps, XmlTokenLimit) {
  XmlDoc doc;
  ParseLocalProps("<root/>", doc);
  // 16 MiB, that is 16 * 1024 * 1024.
  EXPECT_EQ(LocalFileLimits(doc.Root()).MaxXmlTokenBytes, 16777216u);
  ParseLocalProps("<root><maxxmltokenbytes>4096</maxxmltokenbytes></root>", doc);
  EXPECT_EQ(LocalFileLimits(doc.Root()).MaxXmlTokenBytes, 4096u);
  // The zero passes the parse and is refused only when LocalFileLimits reads it.
  ParseLocalProps("<root><maxxmltokenbytes>0</maxxmltokenbytes></root>", doc);
  EXPECT_THROW(LocalFileLimits(doc.Root()), EConvertError);
}

// The limit of one record of a job's staged file is a reader's limit like the others.
TEST(LocalProps, CsvRecordLimit) {
  XmlDoc doc;
  ParseLocalProps("<root/>", doc);
  // 256 MiB, sixteen times the default limit of an XML token.
  EXPECT_EQ(LocalFileLimits(doc.Root()).MaxCsvRecordBytes, 268435456u);
  ParseLocalProps("<root><maxcsvrecordbytes>4096</maxcsvrecordbytes></root>", doc);
  EXPECT_EQ(LocalFileLimits(doc.Root()).MaxCsvRecordBytes, 4096u);
  ParseLocalProps("<root><maxcsvrecordbytes>0</maxcsvrecordbytes></root>", doc);
  EXPECT_THROW(LocalFileLimits(doc.Root()), EConvertError);
}

// The network limits: defaults without a setting, seconds read as whole numbers above 0.
TEST(LocalProps, NetworkLimits) {
  XmlDoc doc;
  ParseLocalProps("<root/>", doc);
  const THttpLimits defaults = LocalHttpLimits(doc.Root());
  // The fields for the connect and total time-out hold milliseconds though their elements are
  // written in seconds: 5 becomes 5000 and 7 becomes 7000 below. The low speed time stays in
  // seconds, so 9 stays 9.
  EXPECT_EQ(defaults.ConnectTimeoutMs, 30000);
  EXPECT_EQ(defaults.TimeoutMs, 300000);
  EXPECT_EQ(defaults.LowSpeedTimeSec, 60);
  EXPECT_EQ(LocalFtpMaxDownloadBytes(doc.Root()), 4294967296u);
  ParseLocalProps(
      "<root><httpconnecttimeout>5</httpconnecttimeout><httptimeout> 7 </httptimeout>"
      "<httplowspeedtime>9</httplowspeedtime><ftpmaxdownloadbytes>1000</ftpmaxdownloadbytes></root>",
      doc);
  const THttpLimits set = LocalHttpLimits(doc.Root());
  EXPECT_EQ(set.ConnectTimeoutMs, 5000);
  EXPECT_EQ(set.TimeoutMs, 7000);
  EXPECT_EQ(set.LowSpeedTimeSec, 9);
  EXPECT_EQ(LocalFtpMaxDownloadBytes(doc.Root()), 1000u);
  for (const char* bad : {"<httpconnecttimeout>0</httpconnecttimeout>", "<httptimeout>-1</httptimeout>",
                          "<httplowspeedtime>1.5</httplowspeedtime>", "<ftpmaxdownloadbytes>x</ftpmaxdownloadbytes>"}) {
    ParseLocalProps(std::string("<root>") + bad + "</root>", doc);
    try {
      // The first reader raises for the three http elements. It has to pass for
      // ftpmaxdownloadbytes, which only the second one reads, so both calls are needed to cover
      // the list.
      LocalHttpLimits(doc.Root());
      LocalFtpMaxDownloadBytes(doc.Root());
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      const std::string element = std::string(bad).substr(1, std::string(bad).find('>') - 1);
      EXPECT_NE(std::string(e.what()).find("znprops.xml: " + element), std::string::npos) << e.what();
    }
  }
}

TEST(LocalProps, AnsiCodePage) {
  XmlDoc doc;
  ParseLocalProps("<root/>", doc);
  EXPECT_EQ(LocalAnsiCodePage(doc.Root()), "windows-1252");
  ParseLocalProps("<root><ansicodepage>iso-8859-15</ansicodepage></root>", doc);
  EXPECT_EQ(LocalAnsiCodePage(doc.Root()), "iso-8859-15");
  // An unknown code page is reported when the setting is read, not later when a text is first
  // converted.
  ParseLocalProps("<root><ansicodepage>klingon</ansicodepage></root>", doc);
  EXPECT_THROW(LocalAnsiCodePage(doc.Root()), EConvertError);
}

// A mail labels texts by the registered name of the code page, whatever spelling the setting
// uses; a name iconv takes but that has no registered name is refused naming the setting.
TEST(LocalProps, MailCharsetIsTheRegisteredName) {
  struct Case {
    const char* children;
    const char* charset;  // nullptr: refused
  };
  const Case cases[] = {
      {"", "windows-1252"},
      {"<ansicodepage>cp-1252</ansicodepage>", "windows-1252"},
      {"<ansicodepage>MS-ANSI</ansicodepage>", "windows-1252"},
      {"<ansicodepage>ISO_8859-2</ansicodepage>", "iso-8859-2"},
      {"<ansicodepage>iso-8859-2//TRANSLIT</ansicodepage>", nullptr},
      {"<ansicodepage>klingon</ansicodepage>", nullptr},
  };
  for (const Case& c : cases) {
    // Adds the case's text to every failure reported in this round of the loop.
    SCOPED_TRACE(c.children);
    XmlDoc doc;
    ParseLocalProps(std::string("<root>") + c.children + "</root>", doc);
    try {
      const std::string charset = LocalMailCharset(doc.Root());
      // Has to come before the comparison below: for a case that should be refused, charset is
      // null, and comparing a std::string with a null pointer is undefined. ASSERT_NE leaves the
      // test first.
      ASSERT_NE(c.charset, nullptr) << charset;
      EXPECT_EQ(charset, c.charset);
    } catch (const EConvertError& e) {
      EXPECT_EQ(c.charset, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find("znprops.xml: ansicodepage \""), std::string::npos) << e.what();
    }
  }
}

TEST(LocalProps, FileErrorsNameTheFile) {
  std::string tmpl = (fs::temp_directory_path() / "qrv_lprops_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  XmlDoc doc;
  // The folder is still empty, so this is the case of a missing file. It raises EInOutError, while
  // a file that is there but malformed raises EXmlError.
  EXPECT_THROW(LoadLocalPropsFile(dir + "/znprops.xml", doc), EInOutError);

  // The trace element is closed by the root's end tag, which makes the text malformed XML.
  WriteStringToFile(dir + "/znprops.xml", "<root><trace>true</root>");
  try {
    LoadLocalPropsFile(dir + "/znprops.xml", doc);
    FAIL();
  } catch (const EXmlError& e) {
    // Here the full path is expected, not just the bare file name that the value errors carry.
    EXPECT_NE(std::string(e.what()).find(dir + "/znprops.xml"), std::string::npos) << e.what();
  }

  WriteStringToFile(dir + "/znprops.xml", "");
  // An empty file on disk counts as an empty root, just like an empty text, and the document can
  // be used again after the load that failed.
  LoadLocalPropsFile(dir + "/znprops.xml", doc);
  EXPECT_STREQ(doc.Root().name(), "root");

  WriteStringToFile(dir + "/znprops.xml", "<root><pagesize>7</pagesize></root>");
  LoadLocalPropsFile(dir + "/znprops.xml", doc);
  EXPECT_EQ(LocalProp(doc.Root(), "pagesize"), "7");
  fs::remove_all(dir);
}

// The program's own files of a folder are known by what they are, also under another name (a
// hard link placed where data may be read), once the run has registered the folder.
TEST(LocalProps, ProgramFilesAreKnownByDeviceAndInode) {
  std::string tmpl = (fs::temp_directory_path() / "qrv_lprops_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  // Both paths end in a slash because file names are appended to them directly. They share one
  // parent, since a hard link cannot cross file systems.
  const std::string start = dir + "/start/", data = dir + "/data/";
  for (const char* folder : {"RapidImportLog", "RapidImportTraces", "ZnScriptTrace"})
    fs::create_directories(start + folder);
  fs::create_directories(data);
  // One group lies directly in the start folder, the other in its three subfolders.
  const char* const owned[] = {"db.pwd", "SchemaUpdateErrorlog.txt", "RapidImportLog/RapidImportErrorlog.txt",
                               "RapidImportTraces/run.txt", "ZnScriptTrace/J1.txt"};
  for (const char* name : owned) WriteStringToFile(start + name, "an own file");
  WriteStringToFile(start + "orders.csv", "a data file");
  // The files have to exist by now, as a file has no device and inode before it is created. The
  // links are made only afterwards, so their paths cannot have been seen here.
  RegisterProgramFiles(start);
  int i = 0;
  for (const char* name : owned) {
    // Gives link0.csv to link4.csv. The names must differ because create_hard_link fails on an
    // existing target, and they look like plain data files, so the name cannot give the file away.
    const std::string link = data + "link" + std::to_string(i++) + ".csv";
    fs::create_hard_link(start + name, link);
    EXPECT_TRUE(IsOwnFile(link)) << name;
  }
  // The counter-check: this file also lies in the start folder and also has a second link, so
  // neither of these alone may make a file count as the program's own.
  fs::create_hard_link(start + "orders.csv", data + "orders.csv");
  EXPECT_FALSE(IsOwnFile(data + "orders.csv"));
  // The folders of this run hold nothing yet when they are registered.
  WriteStringToFile(start + "ZnScriptTrace/J2.txt", "written later");
  EXPECT_TRUE(IsOwnFile(start + "ZnScriptTrace/J2.txt"));
  // Deleting the folder now would free its inode numbers, and the file system may give them to
  // files of a later test in this process, which would then be taken for the program's own.
  test::RemoveAtExit(dir);  // its inodes are registered
}

}  // namespace
}  // namespace qrv
