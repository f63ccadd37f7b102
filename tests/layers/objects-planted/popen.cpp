/*
 * Runs a shell command and returns its output as a stream, to be closed with pclose.
 */
#include <cstdio>
std::FILE* Planted(const char* command) { return popen(command, "r"); }
