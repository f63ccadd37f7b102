/*
 * Opens an existing file read-only; the caller closes the descriptor, and -1 means failure.
 */
#include <fcntl.h>
int Planted(const char* path) { return ::open(path, O_RDONLY); }
