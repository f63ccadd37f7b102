/*
 * Writes "x" to a file by path; the temporary stream flushes and closes when the statement ends.
 */
#include <fmt/os.h>
void Planted(const char* path) { fmt::output_file(path).print("x"); }
