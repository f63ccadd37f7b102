/*
 * Cuts an existing file to zero bytes; a missing one throws filesystem_error.
 */
#include <filesystem>
namespace fs = std::filesystem;
void Planted(const char* path) { fs::resize_file(path, 0); }
