/*
 * Starts a child process and returns 0 or an error number, not -1 with errno.
 */
#include <spawn.h>
int Planted(const char* program, char* const argv[]) {
  pid_t pid;
  // The path is used without a PATH search, and argv must end in a null pointer.
  return posix_spawn(&pid, program, nullptr, nullptr, argv, nullptr);
}
