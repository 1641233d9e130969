// The configuration values that the commands read: the diskette drive, the
// catalogue path, and the drive and directory that were current at start-up.
// The configuration file and its dialog set them.
#pragma once
#include <string>

// The configuration file, in the start-up directory.
constexpr const char* kConfigName = "VOLDEX.CFG";

extern char DiskDrive;
extern std::string CatalogPath;  // at most 64 characters
extern char StartDrive;
extern std::string StartDir;     // "\" or "\PATH\"

void ResetConfigState();
