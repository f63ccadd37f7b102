/*
 * Opens an existing zip archive read-only; null means failure, and the null last argument leaves
 * out the error code.
 */
#include <zip.h>
zip_t* Planted(const char* path) { return zip_open(path, ZIP_RDONLY, nullptr); }
