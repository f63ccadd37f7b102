/*
 * Deletes a file or empty folder; filesystem resolves here only through the using directive.
 */
#include <filesystem>
using namespace std;
void Planted(const char* path) { filesystem::remove(path); }
