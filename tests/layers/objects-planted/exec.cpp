/*
 * Replaces the running process with a program looked up in PATH, so it returns only on failure.
 */
#include <unistd.h>
// The null char pointer ends the variadic list; without it execlp would read past its arguments.
int Planted(const char* program) { return execlp(program, program, static_cast<char*>(nullptr)); }
