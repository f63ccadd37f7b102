/*
 * Runs a shell command and waits; on Linux the result is a wait status, so exit code 1 gives 256.
 */
#include <cstdlib>
int Planted(const char* command) { return std::system(command); }
