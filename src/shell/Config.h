// The configuration: diskette drive, catalogue path and the size of the
// volume index, kept in VOLDEX.CFG in the start-up directory.
#pragma once
#include <string>

extern char DiskDrive;
extern std::string CatalogPath;  // at most 64 characters
extern char StartDrive;
extern std::string StartDir;     // "\" or "\PATH\"

void ResetConfigState();
void ReadConfiguration();
void ChangeConfiguration();
