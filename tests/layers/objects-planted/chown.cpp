/*
 * Gives a file to user and group 0; chown follows a symbolic link to its target.
 */
#include <unistd.h>
int Planted(const char* path) { return chown(path, 0, 0); }
