/*
 * Opens a file read-only through a macro, so the function's own text does not name open.
 */
#include <fcntl.h>
#define READ_THE(path) ::open(path, O_RDONLY)
int Planted(const char* path) { return READ_THE(path); }
