/*
 * Writes "x" through an alias of std::ofstream, replacing what the file held.
 */
#include <fstream>
using TReport = std::ofstream;
void Planted(const char* path) { TReport out(path); out << "x"; }
