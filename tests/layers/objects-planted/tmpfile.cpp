/*
 * Opens a temporary file that needs no path and disappears once closed.
 */
#include <cstdio>
std::FILE* Planted() { return std::tmpfile(); }
