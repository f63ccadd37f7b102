/*
 * Creates a FIFO that only its owner may use; an existing path makes it return -1.
 */
#include <sys/stat.h>
int Planted(const char* path) { return mkfifo(path, 0600); }
