/*
 * Uses the name open for both a local lambda and the POSIX call; scope and the leading :: decide
 * which one runs.
 */
#include <fcntl.h>
int Planted(const char* path) {
  auto open = [](int n) { return n + 1; };
  // open(1) is the lambda and gives 2, so descriptor 5 returns 7 and a failed ::open returns 1.
  return open(1) + ::open(path, O_RDONLY);
}
// No lambda is in scope here, so the unqualified name is the POSIX call.
int AlsoPlanted(const char* path) { return open(path, O_WRONLY); }
