/*
 * Builds a zip archive in a memory buffer through libzip and returns its bytes as a string.
 * ZipPackageBytes adds the parts, closes the archive so that libzip writes it into the buffer, and
 * lets SourceBytes read the buffer back. Failures of the library end as EZipPackageError.
 */
#include "print/uZipParts.h"

#include <zip.h>

#include <cstdio>
#include <memory>

namespace qrv {

namespace {

[[noreturn]] void Fail(const std::string& what, zip_error_t* error) {
  const std::string why = error ? zip_error_strerror(error) : "";
  throw EZipPackageError("The zip package cannot be made (" + what + (why.empty() ? "" : ": " + why) + ")");
}

// The source holds the archive once the archive is closed; this takes its bytes.
std::string SourceBytes(zip_source_t* src) {
  if (zip_source_open(src) < 0) Fail("reading it back", zip_source_error(src));
  struct TClose {
    zip_source_t* s;
    ~TClose() { zip_source_close(s); }
  } close{src};
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) < 0 || (st.valid & ZIP_STAT_SIZE) == 0) Fail("its size", zip_source_error(src));
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  std::size_t done = 0;
  // A read may give fewer bytes than asked for, so reading goes on until the buffer is full; at an
  // early end the string is cut to what came.
  while (done < bytes.size()) {
    const zip_int64_t got = zip_source_read(src, bytes.data() + done, bytes.size() - done);
    if (got < 0) Fail("reading it back", zip_source_error(src));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::string ZipPackageBytes(const std::vector<std::pair<std::string, std::string>>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> src(zip_source_buffer_create(nullptr, 0, 0, &error),
                                                             zip_source_free);
  if (!src) Fail("a buffer", &error);
  // Kept past the archive's close, which writes the archive into it.
  zip_source_keep(src.get());
  zip_t* zip = zip_open_from_source(src.get(), ZIP_TRUNCATE, &error);
  if (!zip) {
    zip_source_free(src.get());  // the reference the open would have taken
    Fail("opening", &error);
  }
  for (const auto& [name, data] : parts) {
    // The data is borrowed (last argument 0) and read at zip_close, so `parts` must stay unchanged
    // until then. With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry.
    zip_source_t* part = zip_source_buffer(zip, data.data(), data.size(), 0);
    if (!part || zip_file_add(zip, name.c_str(), part, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      if (part) zip_source_free(part);
      // The text belongs to the archive, which zip_discard frees, so it is copied first.
      const std::string why = zip_strerror(zip);
      zip_discard(zip);
      throw EZipPackageError("The zip package cannot be made (the part " + name + ": " + why + ")");
    }
  }
  if (zip_close(zip) != 0) {
    const std::string why = zip_strerror(zip);
    zip_discard(zip);
    throw EZipPackageError("The zip package cannot be made (" + why + ")");
  }
  return SourceBytes(src.get());
}

}  // namespace qrv
