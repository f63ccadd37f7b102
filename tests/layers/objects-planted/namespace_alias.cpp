/*
 * Deletes a file or empty folder through a namespace alias; a missing path is no error.
 */
#include <filesystem>
namespace disk = std::filesystem;
void Planted(const char* path) { disk::remove(path); }
