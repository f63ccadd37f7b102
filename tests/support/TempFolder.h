#pragma once
// A fresh folder under the system's temporary folder, removed with its contents at the end.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace qrv::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qrv-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Removes `dir` when the test executable ends, not before: for tests of a register that keeps
// inodes, where a folder removed early would give its inodes to the files of later tests.
inline void RemoveAtExit(const std::string& dir) {
  struct TKept {
    std::vector<std::string> dirs;
    ~TKept() {
      std::error_code ec;
      for (const std::string& d : dirs) std::filesystem::remove_all(d, ec);
    }
  };
  static TKept kept;
  kept.dirs.push_back(dir);
}

// `from` mounted a second time at `at` (a bind mount), unmounted at the end of the scope; not
// Mounted() where the test has no mount rights.
class TBindMount {
 public:
  TBindMount(const std::string& from, const std::string& at)
      : at_(at), mounted_(std::system(("mount --bind '" + from + "' '" + at + "' 2>/dev/null").c_str()) == 0) {}
  ~TBindMount() {
    if (mounted_) (void)std::system(("umount '" + at_ + "' 2>/dev/null").c_str());
  }
  TBindMount(const TBindMount&) = delete;
  TBindMount& operator=(const TBindMount&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every entry below `dir` by its path relative to `dir`, with what it holds: a file its bytes, a
// link "-> " and its target text, anything else "folder".
inline std::map<std::string, std::string> TreeSnapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink())
      entries[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      entries[rel] = ReadFile(it->path().string());
    else
      entries[rel] = "folder";
  }
  return entries;
}

}  // namespace qrv::test
