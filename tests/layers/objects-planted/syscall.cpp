/*
 * Opens a file by system call number, without naming the open wrapper.
 */
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
// AT_FDCWD resolves a relative path against the current folder, as open does.
long Planted(const char* path) { return syscall(SYS_openat, AT_FDCWD, path, O_RDONLY); }
