// The session's writers of own files in the program's own folders (the trace, the error log, the
// saved and packed definition copies): a link planted at the folder's name gets nothing written
// through it, and each writer takes the way it takes for a file it cannot write.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "session/uCompress.h"
#include "session/uDoDebug.h"
#include "session/uXmlDoc.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// What a writer did: "written", or how it took the refusal ("dropped", "raised <type>").
using TWrite = std::function<std::string(const std::string& file)>;

struct TWriterCase {
  const char* name;
  const char* folder;   // the own folder below the start folder
  TWrite write;
  const char* refused;  // what the writer does when the file cannot be written
};

std::string Trace(const std::string& file) {
  TDoDebug debug;
  debug.filename = file;
  debug.SetActive(true);
  debug.WriteTrace("a trace line");
  return "dropped";  // a trace line never raises: whether it was written shows on disk
}

std::string ErrorLog(const std::string& file) {
  TDoDebug debug;
  debug.Qrv_logfname = file;
  try {
    debug.Log("an error line");
    return "written";
  } catch (const EInOutError&) {
    return "raised EInOutError";
  }
}

std::string QuietErrorLog(const std::string& file) {
  TDoDebug debug;
  debug.Qrv_logfname = file;
  debug.LogQuietly("an error line");  // noexcept: the run goes on
  return "dropped";
}

std::string SavedCopy(const std::string& file) {
  XmlDoc doc;
  doc.LoadXml("<root a=\"1\"/>");
  try {
    doc.SaveToFile(file);
    return "written";
  } catch (const EXmlError&) {
    return "raised EXmlError";
  }
}

std::string PackedCopy(const std::string& file) {
  TCompress::CompressFile(ExtractFilePath(ExtractFileDir(file)) + "source.xml", file);
  return "dropped";  // every failure is swallowed: the copy only costs the next load
}

const TWriterCase kWriters[] = {
    {"trace", "RapidImportTraces", Trace, "dropped"},
    {"error log", "RapidImportLog", ErrorLog, "raised EInOutError"},
    {"error log kept quiet", "RapidImportLog", QuietErrorLog, "dropped"},
    {"saved definition copy", "Structures", SavedCopy, "raised EXmlError"},
    {"packed definition copy", "Structures", PackedCopy, "dropped"},
};

class OwnFolderWriterTest : public ::testing::TestWithParam<TWriterCase> {
 protected:
  void SetUp() override {
    start_ = dir_ / "start";
    outside_ = dir_ / "outside";
    fs::create_directories(start_);
    fs::create_directories(outside_);
    test::WriteFile(start_ + "/source.xml", "<root/>");
    test::WriteFile(outside_ + "/file.txt", "outside text");  // the name the writer writes
    RegisterOwnFilesBase(start_);
  }
  std::string File() const { return start_ + "/" + GetParam().folder + "/file.txt"; }
  test::TempFolder dir_;
  std::string start_, outside_;
};

TEST_P(OwnFolderWriterTest, ALinkAtItsFolderGetsNothingWrittenThroughIt) {
  const auto before = test::TreeSnapshot(outside_);
  fs::create_directory_symlink(outside_, start_ + "/" + GetParam().folder);
  EXPECT_EQ(GetParam().write(File()), GetParam().refused);
  EXPECT_EQ(test::TreeSnapshot(outside_), before);
  EXPECT_TRUE(fs::is_symlink(start_ + "/" + GetParam().folder));
}

TEST_P(OwnFolderWriterTest, ARealFolderIsWritten) {
  fs::create_directories(start_ + "/" + GetParam().folder);
  const std::string done = GetParam().write(File());
  EXPECT_TRUE(done == "written" || done == "dropped") << done;
  ASSERT_TRUE(fs::exists(File()));
  EXPECT_GT(fs::file_size(File()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Writers, OwnFolderWriterTest, ::testing::ValuesIn(kWriters), [](const auto& info) {
  std::string n;
  for (char c : std::string(info.param.name))
    if (std::isalnum(static_cast<unsigned char>(c))) n += c;
  return n;
});

}  // namespace
}  // namespace qrv
