/*
 * Parses an XML file by path and keeps only whether that succeeded.
 */
#include <pugixml.hpp>
bool Planted(const char* path) { pugi::xml_document doc; return doc.load_file(path); }
