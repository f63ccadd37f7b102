/*
 * Creates a FIFO through mknod; the device number is ignored for that type.
 */
#include <sys/stat.h>
int Planted(const char* path) { return mknod(path, S_IFIFO | 0600, 0); }
