/*
 * Sets a file's access and modification times to now, which is what the null times mean.
 */
#include <fcntl.h>
#include <sys/stat.h>
int Planted(const char* path) { return utimensat(AT_FDCWD, path, nullptr, 0); }
