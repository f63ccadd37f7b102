// Hands a path to a hand-declared C function and returns its result unchanged.
extern "C" int wmf_file_open(void* api, const char* file);
int Planted(void* api, const char* path) { return wmf_file_open(api, path); }
