#pragma once
// What the fuzz targets share: the input written to a file of this process for readers that
// take a path, and the rule that a reader's own refusal is no finding but running out of
// memory is.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <string_view>

namespace qrv::fuzz {

// A file in the temporary folder named for this process and `name`, removed at exit.
class TFuzzFile {
 public:
  explicit TFuzzFile(std::string_view name)
      : path_((std::filesystem::temp_directory_path() /
               ("qrv-fuzz-" + std::to_string(getpid()) + "-" + std::string(name)))
                  .string()) {}
  ~TFuzzFile() { std::remove(path_.c_str()); }
  TFuzzFile(const TFuzzFile&) = delete;
  TFuzzFile& operator=(const TFuzzFile&) = delete;

  const std::string& Write(const uint8_t* data, size_t size) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) std::abort();  // a fuzzer that cannot write its input tests nothing
    return path_;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs read(); an exception the reader raises for the input is its answer, except
// std::bad_alloc: a reader must refuse naming a limit before it runs out of memory.
template <class Read>
void Refusing(Read read) {
  try {
    read();
  } catch (const std::bad_alloc&) {
    std::abort();
  } catch (const std::exception&) {
  }
}

}  // namespace qrv::fuzz
