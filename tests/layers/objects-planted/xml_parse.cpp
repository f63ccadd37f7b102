/*
 * Parses XML held in memory: load_string takes the text itself, not a file name, so no file is
 * opened.
 */
#include <pugixml.hpp>
bool Planted(const char* text) { pugi::xml_document doc; return doc.load_string(text); }
