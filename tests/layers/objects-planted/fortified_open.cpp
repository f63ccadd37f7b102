// flags: -O2 -D_FORTIFY_SOURCE=2 -D_FILE_OFFSET_BITS=64
#include <fcntl.h>
int Planted(const char* path, int flags) { return open(path, flags); }
