/*
 * Deletes a whole folder tree; the using directive lets remove_all stand without a qualifier.
 */
#include <filesystem>
using namespace std::filesystem;
void Planted(const char* path) { remove_all(path); }
