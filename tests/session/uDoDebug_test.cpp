/*
 * Tests the two text files that TDoDebug writes: an error log through Log and LogQuietly, and a
 * trace through the replaceable Msg callback, which by default writes while tracing is active.
 * Both put an empty line before entries that start with ">>" and replace registered secrets by
 * "***". Log raises when it cannot write, whereas LogQuietly and the built-in trace do not. Each
 * test works in its own temporary folder, which is the current directory while it runs.
 */
#include "session/uDoDebug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uErrors.h"
#include "platform/uPaths.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh folder, because the default file names are relative.
class DoDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old folder is remembered before the change, so that TearDown can go back to it.
    oldDir_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "qrv_dodebug_XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The process leaves the folder before it is deleted, since a removed current directory would
    // break relative paths in later tests.
    fs::current_path(oldDir_);
    fs::remove_all(dir_);
  }
  static std::string Read(const std::string& file) {
    // The marker tells a file that was not created from one that is empty.
    return FileExists(file) ? ReadFileToString(file) : std::string("<missing>");
  }
  std::string dir_;
  fs::path oldDir_;
};

TEST_F(DoDebugTest, CreatedQuiet) {
  TDoDebug d;
  EXPECT_FALSE(d.Active());
  EXPECT_EQ(d.filename, "tracemsg.txt");
  EXPECT_EQ(d.Qrv_logfname, "");
  EXPECT_FALSE(d.isservice);
  EXPECT_FALSE(d.IsRapidPost);
  ASSERT_TRUE(static_cast<bool>(d.Msg));
  // Msg can be called from the start: with tracing off it drops the text and does not even create
  // the file.
  d.Msg("dropped while tracing is off");
  EXPECT_EQ(Read("tracemsg.txt"), "<missing>");
}

TEST_F(DoDebugTest, LogGateOverTheFourFlagCombinations) {
  struct Case { bool isservice, isRapidPost, writes; };
  const Case cases[] = {
      {false, false, true},
      {false, true, true},
      {true, false, false},  // service mode outside the rapid post: suppressed
      {true, true, true},    // the main run sets both
  };
  for (const Case& c : cases) {
    TDoDebug d;
    d.Qrv_logfname = "err.txt";
    d.isservice = c.isservice;
    d.IsRapidPost = c.isRapidPost;
    // Log appends, so the file of the previous case has to go first.
    fs::remove("err.txt");
    d.Log("entry");
    EXPECT_EQ(Read("err.txt"), c.writes ? "entry\n" : "<missing>")
        << "isservice=" << c.isservice << " IsRapidPost=" << c.isRapidPost;
  }
}

TEST_F(DoDebugTest, EmptyLogNameWritesTheDefaultFile) {
  TDoDebug d;
  // With no log name set, Log falls back to the trace file's default name, and it does so although
  // tracing is off.
  d.Log("a");
  d.Log("b");
  EXPECT_EQ(Read("tracemsg.txt"), "a\nb\n");
}

TEST_F(DoDebugTest, DoubleArrowEntriesGetAnEmptyLineBefore) {
  struct Case { const char* entry; const char* written; };
  // The two arrows must be the very first characters: one arrow, or a blank before them, gets no
  // empty line. An empty entry still writes its line end.
  const Case cases[] = {
      {">>Loading transaction x", "\n>>Loading transaction x\n"},
      {">>", "\n>>\n"},
      {"> not two", "> not two\n"},
      {" >>blank first", " >>blank first\n"},
      {"", "\n"},
  };
  for (const Case& c : cases) {
    TDoDebug d;
    d.Qrv_logfname = "err.txt";
    d.SetActive(true);
    fs::remove("err.txt");
    fs::remove("tracemsg.txt");
    d.Log(c.entry);
    d.Msg(c.entry);
    EXPECT_EQ(Read("err.txt"), c.written) << "Log " << c.entry;
    EXPECT_EQ(Read("tracemsg.txt"), c.written) << "Msg " << c.entry;
  }
}

TEST_F(DoDebugTest, AnErrorLogEntryIsOneLine) {
  struct Case { const char* entry; const char* written; };
  // Each line break inside an entry becomes " | ", with \r\n counting as one, and a break at the
  // end is dropped. The empty line before ">>" is still added.
  const Case cases[] = {
      {"ERROR:  relation \"x\" does not exist\nLINE 1: select * from x\n                      ^\n",
       "ERROR:  relation \"x\" does not exist | LINE 1: select * from x |                       ^\n"},
      {"a\r\nb\rc", "a | b | c\n"},
      {">>two\nlines", "\n>>two | lines\n"},
  };
  for (const Case& c : cases) {
    TDoDebug d;
    d.Qrv_logfname = "err.txt";
    fs::remove("err.txt");
    d.Log(c.entry);
    EXPECT_EQ(Read("err.txt"), c.written) << c.entry;
  }
}

TEST_F(DoDebugTest, TraceWritesOnlyWhileActive) {
  TDoDebug d;
  d.Msg("before");
  d.SetActive(true);
  d.Msg("first");
  // An empty message is written as an empty line and not skipped.
  d.Msg("");
  d.Msg("second");
  d.SetActive(false);
  d.Msg("after");
  EXPECT_EQ(Read("tracemsg.txt"), "first\n\nsecond\n");
}

TEST_F(DoDebugTest, SwitchingOnOutsideServiceModeDeletesTheOldTrace) {
  WriteStringToFile("tracemsg.txt", "old run\n");
  TDoDebug d;
  d.SetActive(true);
  d.Msg("new");
  EXPECT_EQ(Read("tracemsg.txt"), "new\n");
}

TEST_F(DoDebugTest, SwitchingOnInServiceModeKeepsTheOldTrace) {
  WriteStringToFile("tracemsg.txt", "old run\n");
  TDoDebug d;
  // The flag is set before tracing is switched on, because switching on outside service mode
  // deletes the old file.
  d.isservice = true;
  d.SetActive(true);
  d.Msg("new");
  EXPECT_EQ(Read("tracemsg.txt"), "old run\nnew\n");
}

TEST_F(DoDebugTest, LaterLinesFollowANewTraceFileName) {
  TDoDebug d;
  d.SetActive(true);
  d.Msg("one");
  // The folder is made first, because a trace into a missing folder is lost without an error.
  ForceDirectories("RapidImportTraces");
  d.filename = "RapidImportTraces/tracemsg_7_1.txt";
  d.Msg("two");
  EXPECT_EQ(Read("tracemsg.txt"), "one\n");
  EXPECT_EQ(Read("RapidImportTraces/tracemsg_7_1.txt"), "two\n");
}

TEST_F(DoDebugTest, RegisteredSecretsReachNeitherFile) {
  TDoDebug d;
  d.Qrv_logfname = "err.txt";
  d.SetActive(true);
  d.AddSecret("pw");
  d.AddSecret("S3cr3t!pw");  // contains the shorter one: the longer is replaced whole
  d.AddSecret("");           // ignored
  d.Msg("Connecting with password S3cr3t!pw to host");
  // The shorter secret is also masked where it stands alone as the word before the equals sign, so
  // the line starts its last part with "***=***".
  d.Log("\\uDBManager\\Connect - login failed for pw=S3cr3t!pw S3cr3t!pw");
  std::string trace = Read("tracemsg.txt"), log = Read("err.txt");
  EXPECT_EQ(trace, "Connecting with password *** to host\n");
  EXPECT_EQ(log, "\\uDBManager\\Connect - login failed for ***=*** ***\n");
  for (const std::string& text : {trace, log}) {
    EXPECT_EQ(text.find("S3cr3t"), std::string::npos);
    EXPECT_EQ(text.find("pw"), std::string::npos);
  }
  EXPECT_EQ(d.Redact("no secret here"), "no secret here");
  // The empty string was not stored. It must not be, since it would match at every position.
  EXPECT_EQ(d.Secrets().size(), 2u);
}

// Where secrets overlap, the longer is replaced first, and of two as long the one given first;
// each is then replaced wherever it stands in what is left, from the left, never overlapping
// itself. Secrets of any length are kept.
TEST_F(DoDebugTest, OverlappingSecretsAreReplacedLongestFirst) {
  struct Case {
    std::vector<std::string> secrets;
    std::string text, written;
  };
  // In "abcd" the equally long "bcd" and "abc" overlap, so the order of registration decides
  // between "a***" and "***d". Later secrets also see the masks already written: "xabcd" first
  // becomes "x***", which is itself a secret and shrinks to "***".
  const Case cases[] = {
      {{"abc", "bcde"}, "abcde", "a***"},
      {{"bcd", "abc"}, "abcd", "a***"},
      {{"abc", "bcd"}, "abcd", "***d"},
      {{"aa"}, "aaaaa", "******a"},
      {{"ab", "cd"}, "abcd|cdab", "******|******"},
      {{"a", "abc", "b"}, "abcab", "*********"},
      {{"e"}, "Error-Field", "Error-Fi***ld"},
      {{"\xC3\xA9"}, "caf\xC3\xA9 ok", "caf*** ok"},
      {{"abcd", "x***"}, "xabcd", "***"},
      {{"***", "b"}, "a***b", "a******"},
      {{"pw", "pw"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDoDebug d;
    for (const std::string& s : c.secrets) d.AddSecret(s);
    EXPECT_EQ(d.Redact(c.text), c.written);
  }
  // Secrets nested in each other at every place of a long line, the same rule.
  TDoDebug d;
  for (size_t n = 4; n <= 40; ++n) d.AddSecret(std::string(n, 'a'));
  std::string written;
  for (int i = 0; i < 51; ++i) written += "***";
  // 2010 is 50 times 40 plus 10: fifty runs go to the longest secret and the remaining ten letters
  // to the secret of length 10, giving 51 masks.
  EXPECT_EQ(d.Redact(std::string(2010, 'a')), written);
  // After 40 of the 43 letters three are left, and the shortest secret has four, so they stay.
  EXPECT_EQ(d.Redact("b" + std::string(43, 'a')), "b***aaa");
}

// Registering and redacting grow with the text and the secrets, not with their product: sixteen
// thousand secrets and lines holding each of them are written well within the guard.
TEST_F(DoDebugTest, ManySecretsAreRegisteredAndRedactedQuickly) {
  TDoDebug d;
  d.Qrv_logfname = "err.txt";
  std::string line, redacted;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 16000; ++i) {
    // The "-z" at the end keeps one secret from being the beginning of another, as "tok-1" would
    // be of "tok-10", so each is masked whole.
    const std::string secret = "tok-" + std::to_string(i) + "-z";
    d.AddSecret(secret);
    // Registered a second time on purpose: the count of 16000 below shows that duplicates are not
    // stored again.
    d.AddSecret(secret);
    line += secret + " ";
    redacted += "*** ";
  }
  for (int i = 0; i < 10; ++i) d.Log(line);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(d.Secrets().size(), 16000u);
  std::string log;
  for (int i = 0; i < 10; ++i) log += redacted + "\n";
  EXPECT_EQ(Read("err.txt"), log);
}

TEST_F(DoDebugTest, LogRaisesAnIoErrorNamingTheFile) {
  TDoDebug d;
  d.Qrv_logfname = dir_ + "/no/such/folder/err.txt";
  try {
    d.Log("entry");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    std::string msg = e.what();
    // The run recognises an input/output failure by this text.
    EXPECT_NE(msg.find("I/O error"), std::string::npos) << msg;
    // The message must also carry the path, so that a reader can tell which file failed.
    EXPECT_NE(msg.find(d.Qrv_logfname), std::string::npos) << msg;
  }
}

// The shapes the classes' error-log wrappers write, byte for byte.
TEST_F(DoDebugTest, LogQuietlyWritesEachShapeOfEntry) {
  const std::string head = "28/12/2026 07:00:00\\qrv\\admin";
  struct Case { std::function<void(TDoDebug&)> call; std::string written; };
  // Four arguments are joined as head, unit, method and text with the separators added. With
  // three, the place already carries its own separators and is used as it stands, and a single
  // argument is the whole line. Like Log, these entries fold line breaks and get the empty line
  // before ">>".
  const Case cases[] = {
      {[&](TDoDebug& d) { d.LogQuietly(head, "uValidate", "ValidateField", "bad value"); },
       head + "\\uValidate\\ValidateField - bad value\n"},
      {[&](TDoDebug& d) { d.LogQuietly(head, "uParse", "", ""); }, head + "\\uParse\\ - \n"},
      {[&](TDoDebug& d) { d.LogQuietly(head, "\\uXDS\\open - ", "relation \"x\" does not exist"); },
       head + "\\uXDS\\open - relation \"x\" does not exist\n"},
      {[&](TDoDebug& d) { d.LogQuietly(head, "\\uPrintDocs\\BulkPrinting (overload with 4 params)- ", "lost"); },
       head + "\\uPrintDocs\\BulkPrinting (overload with 4 params)- lost\n"},
      {[&](TDoDebug& d) { d.LogQuietly(head, "\\uProvideLink\\OnFill - x", ""); },
       head + "\\uProvideLink\\OnFill - x\n"},
      {[&](TDoDebug& d) { d.LogQuietly("\\uMSWord\\Init - no template"); }, "\\uMSWord\\Init - no template\n"},
      {[&](TDoDebug& d) { d.LogQuietly(">>", "uMDMap", "Post", "two\nlines"); }, "\n>>\\uMDMap\\Post - two | lines\n"},
  };
  for (const Case& c : cases) {
    TDoDebug d;
    d.Qrv_logfname = "err.txt";
    fs::remove("err.txt");
    c.call(d);
    EXPECT_EQ(Read("err.txt"), c.written);
  }
}

TEST_F(DoDebugTest, LogQuietlyThatCannotWriteRaisesNothingAndTracesTheDrop) {
  TDoDebug d;
  d.Qrv_logfname = dir_ + "/no/such/folder/err.txt";
  EXPECT_NO_THROW(d.LogQuietly("head", "uStoreData", "Post", "first"));  // not tracing: dropped silently
  std::vector<std::string> trace;
  // Replacing Msg is enough to count as tracing, so the dropped entries are reported although
  // SetActive was not called.
  d.Msg = [&trace](const std::string& s) { trace.push_back(s); };
  d.AddSecret("S3cr3t");
  EXPECT_NO_THROW(d.LogQuietly("head", "uStoreData", "Post", "login S3cr3t refused"));
  EXPECT_NO_THROW(d.LogQuietly("head", "\\uXDS\\open - ", "gone"));
  EXPECT_NO_THROW(d.LogQuietly("line"));
  // Three reports for four calls, because the first was made before Msg was replaced.
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].rfind("The error log cannot be written (", 0), 0u) << trace[0];
  EXPECT_NE(trace[0].find(d.Qrv_logfname), std::string::npos) << trace[0];
  // The text after "): " is the entry as the log would have had it, with the secret already
  // masked.
  EXPECT_EQ(trace[0].substr(trace[0].find("): ")), "): head\\uStoreData\\Post - login *** refused");
  EXPECT_EQ(trace[1].substr(trace[1].find("): ")), "): head\\uXDS\\open - gone");
  EXPECT_EQ(trace[2].substr(trace[2].find("): ")), "): line");
  // Even a trace handler that throws must not let an error out of LogQuietly.
  d.Msg = [](const std::string&) { throw std::runtime_error("trace gone too"); };
  EXPECT_NO_THROW(d.LogQuietly("line"));
  EXPECT_FALSE(FileExists(d.Qrv_logfname));
}

TEST_F(DoDebugTest, TraceNeverFails) {
  TDoDebug d;
  d.filename = dir_ + "/no/such/folder/trace.txt";
  d.SetActive(true);
  EXPECT_NO_THROW(d.Msg("lost"));
}

TEST_F(DoDebugTest, MsgIsAnEventThatCanBeReplaced) {
  TDoDebug d;
  std::string seen;
  // A replaced Msg gets the messages although the object is not active: the check for that belongs
  // to the default handler.
  d.Msg = [&](const std::string& s) { seen += s + ";"; };
  d.Msg("a");
  d.Msg("b");
  EXPECT_EQ(seen, "a;b;");
}

TEST_F(DoDebugTest, TracingWhileActiveOrWhileMsgIsReplaced) {
  TDoDebug d;
  d.filename = dir_ + "/trace.txt";
  EXPECT_FALSE(d.Tracing());
  d.SetActive(true);
  EXPECT_TRUE(d.Tracing());
  // Switched off first, so that the last check depends on the replaced Msg alone.
  d.SetActive(false);
  d.Msg = [](const std::string&) {};
  EXPECT_TRUE(d.Tracing());
}

}  // namespace
}  // namespace qrv
