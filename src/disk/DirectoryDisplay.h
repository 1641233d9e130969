// The I command: the diskette's root directory, eighteen files to a page,
// with the free space at the end and a file deletion from any page.
#pragma once
#include <string>

// The 32-character line of the file that DirSearchArea describes.
std::string DirectoryLine();
void DeleteFileDialog();
void DisplayDiskDirectory();
