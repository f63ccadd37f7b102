/*
 * Creates a file, or empties an existing one, and returns a write-only descriptor that the caller
 * closes.
 */
#include <fcntl.h>
int Planted(const char* path) { return creat(path, 0644); }
