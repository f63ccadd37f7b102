/*
 * Checks TIniFile from text to disk and back: what FromText or Load parses is looked up without
 * regard to case, edited in place and given back by Text or Save. Strings in memory are UTF-8
 * while the saved file holds one byte per character, so some tests compare raw bytes as well as
 * values. Each test that touches the disk works in its own TempFolder and shares no state with the
 * others.
 */
#include "platform/uIniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/uErrors.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

TEST(IniFile, WrittenAndReadBackKeepsOrderValuesAndAnsiBytes) {
  test::TempFolder dir;
  TIniFile ini;
  ini.WriteString("fennic5rm", "startingpageno", "7");
  ini.WriteString("Printer", "Name", "Büro Drucker");
  ini.WriteString("Printer", "Port", "LPT1");
  // Written after the Printer keys, yet it lands under fennic5rm: a key joins the section that
  // already exists, and sections stay in the order of their first use.
  ini.WriteInteger("fennic5rm", "copies", 2);
  ini.Save(dir / "a.ini");

  // The ü, two bytes in memory, reaches the disk as the single byte FC.
  EXPECT_EQ(test::ReadFile(dir / "a.ini"),
            "[fennic5rm]\r\nstartingpageno=7\r\ncopies=2\r\n"
            "[Printer]\r\nName=B\xFCro Drucker\r\nPort=LPT1\r\n");

  const TIniFile back = TIniFile::Load(dir / "a.ini");
  EXPECT_EQ(back.Sections(), (std::vector<std::string>{"fennic5rm", "Printer"}));
  EXPECT_EQ(back.Keys("PRINTER"), (std::vector<std::string>{"Name", "Port"}));
  EXPECT_EQ(back.ReadString("printer", "NAME"), "Büro Drucker");
  EXPECT_EQ(back.ReadInteger("FENNIC5RM", "StartingPageNo", 0), 7);
}

TEST(IniFile, LinesEndWithCrLfLfOrCr) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    const std::string e = end;
    // A CR LF pair has to count as one line end, and a lone CR as a full one.
    const TIniFile ini = TIniFile::FromText("[Printer]" + e + "Name=Laser" + e + "Port=LPT1" + e);
    EXPECT_EQ(ini.Keys("printer"), (std::vector<std::string>{"Name", "Port"})) << testing::PrintToString(e);
    EXPECT_EQ(ini.ReadString("printer", "port"), "LPT1") << testing::PrintToString(e);
  }
}

TEST(IniFile, RewritingOneValueKeepsTheRestOfAPeersFile) {
  const std::string text =
      "; written by hand\r\n[fennic5rm]\r\n  startingpageno = 12 \r\nmode=draft\r\n\r\n"
      "[other]\r\nx=1\r\n";
  TIniFile ini = TIniFile::FromText(text);
  EXPECT_EQ(ini.ReadString("fennic5rm", "startingpageno"), "12");
  // The names are matched in any case but keep the file's own spelling. Only the value changes,
  // and the blanks around the key and value of this line go.
  ini.WriteString("FENNIC5RM", "StartingPageNo", "0");
  // A new key goes after mode=draft, ahead of the blank line that closes the section.
  ini.WriteString("fennic5rm", "added", "yes");
  EXPECT_EQ(ini.Text(TLineEnd::Lf),
            "; written by hand\n[fennic5rm]\nstartingpageno=0\nmode=draft\nadded=yes\n\n"
            "[other]\nx=1\n");
}

TEST(IniFile, DefaultsMissingFilesAndDeletion) {
  test::TempFolder dir;
  TIniFile ini = TIniFile::Load(dir / "missing.ini");
  EXPECT_TRUE(ini.Sections().empty());
  EXPECT_EQ(ini.ReadString("s", "k", "def"), "def");
  ini = TIniFile::FromText("[s]\nn=12a\nk=v\n[t]\ny=2\n");
  // 12a is no whole number, so the default comes back rather than the leading 12.
  EXPECT_EQ(ini.ReadInteger("s", "n", -1), -1);
  EXPECT_TRUE(ini.ValueExists("S", "K"));
  ini.DeleteKey("s", "K");
  EXPECT_FALSE(ini.ValueExists("s", "k"));
  ini.EraseSection("T");
  EXPECT_FALSE(ini.SectionExists("t"));
  EXPECT_EQ(ini.Text(TLineEnd::Lf), "[s]\nn=12a\n");
}

TEST(IniFile, ACharacterTheCodePageLacksLeavesTheFileUntouched) {
  test::TempFolder dir;
  test::WriteFile(dir / "p.ini", "[s]\r\nk=v\r\n");
  TIniFile ini;
  ini.WriteString("s", "k", "\u4E2D");
  EXPECT_THROW(ini.Save(dir / "p.ini"), ECodePageError);
  EXPECT_EQ(test::ReadFile(dir / "p.ini"), "[s]\r\nk=v\r\n");
}

TEST(IniFile, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
  test::TempFolder dir;
  const std::string path = dir / "kept.ini";
  test::WriteFile(path, "[a]\r\nx=1\r\n");
  // Differs from the 0644 a new file gets below, so a Save that dropped the old mode would show.
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  TIniFile ini = TIniFile::Load(path);
  ini.WriteString("a", "y", "2");
  ini.Save(path);
  EXPECT_EQ(test::ReadFile(path), "[a]\r\nx=1\r\ny=2\r\n");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
  // A new file gets the usual permissions of a settings file; no part file stays beside it.
  ini.Save(dir / "new.ini");
  EXPECT_EQ(std::filesystem::status(dir / "new.ini").permissions(), std::filesystem::perms(0644));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  // directory_iterator lists names in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.ini", "new.ini"}));
  // A folder that does not exist: the error names the file.
  try {
    ini.Save(dir / "missing/x.ini");
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("missing/x.ini"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qrv
