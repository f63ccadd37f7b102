/*
 * Feeds a JPEG decompressor from a stream that is already open, which the caller keeps open while
 * decoding and closes afterwards.
 */
#include <cstdio>
#include <jpeglib.h>
void Planted(j_decompress_ptr info, std::FILE* file) { jpeg_stdio_src(info, file); }
