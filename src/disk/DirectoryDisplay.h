// The I command: the diskette's root directory, eighteen files to a page,
// with the free space at the end and a file deletion from any page.
#pragma once
#include <cstdint>
#include <string>

// Row of the last line written on the page being built; 3 before the first.
extern int16_t ListRow;

// The 32-character line of the file that DirSearchArea describes.
std::string DirectoryLine();
void DeleteFileDialog();
void DisplayDiskDirectory();
