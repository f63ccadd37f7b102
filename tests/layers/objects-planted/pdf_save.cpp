// Saves a PDF document by path and passes the library's status code through.
extern "C" unsigned long HPDF_SaveToFile(void* pdf, const char* filename);
unsigned long Planted(void* pdf, const char* path) { return HPDF_SaveToFile(pdf, path); }
