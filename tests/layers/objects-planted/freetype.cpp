// Loads a font by path through a hand-declared FreeType function; index 0 takes the file's first
// face.
extern "C" int FT_New_Face(void* library, const char* path, long index, void** face);
int Planted(void* library, const char* path, void** face) { return FT_New_Face(library, path, 0, face); }
