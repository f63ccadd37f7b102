/*
 * Parses ini text into a list of sections, each a list of lines, and writes it back so that
 * comments and blank lines survive. FromText puts the lines before the first header into an
 * unnamed section at index 0; searches and listings by section start at index 1 and so don't reach
 * it. Load decodes a file's bytes for FromText, and Save encodes the result of Text. Where a
 * section or key is repeated, reads and writes use the first match.
 */
#include "platform/uIniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <utility>

#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "platform/uText.h"

namespace qrv {

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  ini.sections_.push_back({});
  for (const std::string& raw : SplitLines(text)) {
    std::string_view line = TrimView(raw);
    // Tested before the search for "=", so "[a=b]" opens a section named "a=b". The size check
    // keeps a lone "[" from counting as both brackets.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      ini.sections_.push_back({Trim(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    std::size_t eq = line.find('=');
    // The first "=" splits the line: "k = a=b" gives key "k" and value "a=b". A line starting with
    // "=" is kept raw, because an empty Key is what marks a raw line.
    if (eq != std::string_view::npos && eq > 0 && line[0] != ';' && line[0] != '#')
      ini.sections_.back().Lines.push_back(
          {Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), {}});
    else
      ini.sections_.back().Lines.push_back({{}, {}, raw});
  }
  return ini;
}

TIniFile TIniFile::Load(const std::string& path, std::string_view codePage) {
  std::string bytes;
  try {
    if (!ReadOwnFileIfAny(path, bytes, kOwnFileReadLimit, true)) return FromText({});
  } catch (const EDataFileError& e) {
    // Code 0 means there is no system error number to pass on, so EINVAL takes its place and the
    // message is kept.
    if (e.Code() == 0) throw EInOutError(EINVAL, e.what());
    throw MakeInOutError(e.Code(), "Cannot open", path);
  }
  return FromText(AnsiToUtf8(bytes, codePage));
}

std::string TIniFile::Text(TLineEnd lineEnd) const {
  const char* eol = lineEnd == TLineEnd::CrLf ? "\r\n" : "\n";
  std::string out;
  for (const auto& section : sections_) {
    // Compared by address, not by an empty name: a "[]" line in the file also gives an empty name
    // and must get its header back.
    if (&section != &sections_.front()) out += "[" + section.Name + "]" + eol;
    for (const auto& line : section.Lines)
      out += (line.Key.empty() ? line.Raw : line.Key + "=" + line.Value) + eol;
  }
  return out;
}

void TIniFile::Save(const std::string& path, TLineEnd lineEnd, std::string_view codePage) const {
  // Converted before the disk is touched, so a character the code page lacks throws with the old
  // file intact.
  const std::string bytes = Utf8ToAnsi(Text(lineEnd), codePage);
  // Written whole under a name of its own beside the file and renamed over it in one step, so
  // that a reader in another thread or process sees the old file or the new one, never a part.
  try {
    const TFd folder = OpenOwnFolder(ExtractFileDir(path).empty() ? "." : ExtractFileDir(path));
    TPendingFile part(folder.get(), ExtractFileName(path), 0600);
    // The file keeps its permissions; a new one gets the usual ones of a settings file.
    const TPathProbe old = ProbePath(path, true);
    // The mask drops the file type bits: 0100640 becomes 0640. fchmod sets the mode exactly,
    // without the process umask.
    const mode_t mode = old.Exists() ? (old.mode & 07777) : 0644;
    if (::fchmod(part.Fd(), mode) != 0) throw MakeInOutError(errno, "Cannot create", path);
    try {
      WriteAllToFd(part.Fd(), bytes, path);
    } catch (const EDataFileError& e) {
      throw MakeInOutError(e.Code(), "Cannot write", path);
    }
    if (const int err = part.Commit(true)) throw MakeInOutError(err, "Cannot write", path);
  } catch (const EDataFileError& e) {
    throw MakeInOutError(e.Code() != 0 ? e.Code() : EINVAL, "Cannot create", path);
  }
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
  for (std::size_t i = 1; i < sections_.size(); ++i)
    if (IEquals(sections_[i].Name, section)) return &sections_[i];
  return nullptr;
}

TIniFile::TSection* TIniFile::Find(std::string_view section) {
  return const_cast<TSection*>(std::as_const(*this).Find(section));
}

const TIniFile::TLine* TIniFile::FindKey(const TSection& section, std::string_view key) {
  for (const auto& line : section.Lines)
    if (!line.Key.empty() && IEquals(line.Key, key)) return &line;
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const TSection* s = Find(section);
  const TLine* line = s ? FindKey(*s, key) : nullptr;
  return line ? line->Value : std::string(defaultValue);
}

// The number must take up the whole value: "-5" is read, while "12px", "+5" and an out-of-range
// number give the default.
int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const std::string text = ReadString(section, key);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (text.empty() || ec != std::errc() || end != text.data() + text.size()) ? defaultValue
                                                                                 : value;
}

void TIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) {
  // Index 0 must be taken first; otherwise a new section would land there, where Find doesn't look
  // and Text writes no header.
  if (sections_.empty()) sections_.push_back({});
  TSection* s = Find(section);
  if (!s) s = &sections_.emplace_back(TSection{std::string(section), {}});
  if (auto* line = const_cast<TLine*>(FindKey(*s, key))) {
    line->Value = value;
    return;
  }
  // Before the blank lines that close the section, so that they keep separating sections.
  auto at = s->Lines.end();
  while (at != s->Lines.begin() && (at - 1)->Key.empty() && TrimView((at - 1)->Raw).empty()) --at;
  // With lines "a=1" and a blank, the new key goes between them.
  s->Lines.insert(at, {std::string(key), std::string(value), {}});
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

bool TIniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const TSection* s = Find(section);
  // A key with an empty value counts as existing, which ReadString alone can't tell from a missing
  // one.
  return s && FindKey(*s, key);
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> names;
  for (std::size_t i = 1; i < sections_.size(); ++i) names.push_back(sections_[i].Name);
  return names;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const TSection* s = Find(section))
    for (const auto& line : s->Lines)
      if (!line.Key.empty()) keys.push_back(line.Key);
  return keys;
}

// Removes every repeat of the key within the section, so that no later duplicate comes into view.
void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (TSection* s = Find(section))
    std::erase_if(s->Lines, [&](const TLine& l) { return !l.Key.empty() && IEquals(l.Key, key); });
}

// Comments inside the section go with it. A later section of the same name stays and is the one
// found afterwards.
void TIniFile::EraseSection(std::string_view section) {
  for (std::size_t i = 1; i < sections_.size(); ++i)
    if (IEquals(sections_[i].Name, section)) {
      sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

}  // namespace qrv
