/*
 * Empties an existing file by path without opening a descriptor; a missing file is not created.
 */
#include <unistd.h>
int Planted(const char* path) { return truncate(path, 0); }
