// Writes a cairo surface to a PNG file by path, through a hand-declared C function instead of the
// library's header.
extern "C" int cairo_surface_write_to_png(void* surface, const char* filename);
int Planted(void* surface, const char* path) { return cairo_surface_write_to_png(surface, path); }
