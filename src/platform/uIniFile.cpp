#include "platform/uIniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "platform/uText.h"

namespace qrv {

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  ini.sections_.push_back({});
  for (const std::string& raw : SplitLines(text)) {
    std::string_view line = TrimView(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      ini.sections_.push_back({Trim(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && eq > 0 && line[0] != ';' && line[0] != '#')
      ini.sections_.back().Lines.push_back(
          {Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), {}});
    else
      ini.sections_.back().Lines.push_back({{}, {}, raw});
  }
  return ini;
}

TIniFile TIniFile::Load(const std::string& path, std::string_view codePage) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return FromText({});
    throw MakeInOutError(errno, "Cannot open", path);
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw MakeInOutError(errno, "Cannot read", path);
  return FromText(AnsiToUtf8(bytes.str(), codePage));
}

std::string TIniFile::Text(TLineEnd lineEnd) const {
  const char* eol = lineEnd == TLineEnd::CrLf ? "\r\n" : "\n";
  std::string out;
  for (const auto& section : sections_) {
    if (&section != &sections_.front()) out += "[" + section.Name + "]" + eol;
    for (const auto& line : section.Lines)
      out += (line.Key.empty() ? line.Raw : line.Key + "=" + line.Value) + eol;
  }
  return out;
}

void TIniFile::Save(const std::string& path, TLineEnd lineEnd, std::string_view codePage) const {
  const std::string bytes = Utf8ToAnsi(Text(lineEnd), codePage);
  // Written whole under a name of its own beside the file and renamed over it in one step, so
  // that a reader in another thread or process sees the old file or the new one, never a part.
  std::string part;
  try {
    part = CreateUniqueFile(ExtractFilePath(path), "~ini", ".part");
  } catch (const EInOutError&) {
    throw MakeInOutError(errno, "Cannot create", path);
  }
  try {
    struct stat old {};
    // The file keeps its permissions; a new one gets the usual ones of a settings file.
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::chmod(part.c_str(), mode) != 0) throw MakeInOutError(errno, "Cannot create", path);
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw MakeInOutError(errno, "Cannot create", path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw MakeInOutError(errno, "Cannot write", path);
    if (::rename(part.c_str(), path.c_str()) != 0) throw MakeInOutError(errno, "Cannot write", path);
  } catch (...) {
    ::unlink(part.c_str());
    throw;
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

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const std::string text = ReadString(section, key);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (text.empty() || ec != std::errc() || end != text.data() + text.size()) ? defaultValue
                                                                                 : value;
}

void TIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) {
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
  s->Lines.insert(at, {std::string(key), std::string(value), {}});
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

bool TIniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const TSection* s = Find(section);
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

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (TSection* s = Find(section))
    std::erase_if(s->Lines, [&](const TLine& l) { return !l.Key.empty() && IEquals(l.Key, key); });
}

void TIniFile::EraseSection(std::string_view section) {
  for (std::size_t i = 1; i < sections_.size(); ++i)
    if (IEquals(sections_[i].Name, section)) {
      sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

}  // namespace qrv
