#pragma once
// A small ini file: "[section]" lines, "key=value" lines, everything else (comments, blank
// lines) kept as it is. Sections and keys keep file order and their first spelling and are
// found ignoring case; keys and values are trimmed. The file's bytes are in an ANSI code
// page and are UTF-8 in memory.

#include <string>
#include <string_view>
#include <vector>

#include "platform/uCodePage.h"

namespace qrv {

enum class TLineEnd { CrLf, Lf };

class TIniFile {
 public:
  TIniFile() = default;
  // A missing file gives an empty ini; a file that cannot be read raises EInOutError.
  static TIniFile Load(const std::string& path, std::string_view codePage = kDefaultAnsiCodePage);
  static TIniFile FromText(std::string_view utf8Text);

  // Writes a new file beside the old one and renames it over it, so that readers see the old
  // file or the new one whole; the file keeps its permissions. Raises EInOutError when the
  // file cannot be written, ECodePageError for a character the code page lacks (the file is
  // then left untouched either way). A read-modify-write shared by several threads still
  // needs a lock of its owner's.
  void Save(const std::string& path, TLineEnd lineEnd = TLineEnd::CrLf,
            std::string_view codePage = kDefaultAnsiCodePage) const;
  std::string Text(TLineEnd lineEnd = TLineEnd::CrLf) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue = {}) const;
  // The default also for a value that is not a whole decimal number.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // A new section goes to the end of the file, a new key to the end of its section.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

 private:
  struct TLine {
    std::string Key;  // empty: a comment or blank line kept in Raw
    std::string Value;
    std::string Raw;
  };
  struct TSection {
    std::string Name;  // empty for the lines before the first section
    std::vector<TLine> Lines;
  };

  const TSection* Find(std::string_view section) const;
  TSection* Find(std::string_view section);
  static const TLine* FindKey(const TSection& section, std::string_view key);

  std::vector<TSection> sections_;
};

}  // namespace qrv
