// Has a PDF library read a PNG by path and returns its opaque handle unchanged.
extern "C" void* HPDF_LoadPngImageFromFile(void* pdf, const char* filename);
void* Planted(void* pdf, const char* path) { return HPDF_LoadPngImageFromFile(pdf, path); }
