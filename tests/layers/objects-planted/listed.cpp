/*
 * Opens files by path in two ways, as a read-only descriptor and as an output stream.
 */
#include <fcntl.h>
#include <fstream>
int Planted(const char* path) { return ::open(path, O_RDONLY); }
// Constructing the stream already creates the file or empties an existing one.
void AddedLater(const char* path) { std::ofstream out(path); }
