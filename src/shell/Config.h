// The configuration: diskette drive, catalogue path and the size of the
// volume index, kept in VOLDEX.CFG in the start-up directory.
#pragma once
#include "catalog/ConfigValues.h"

// A missing VOLDEX.CFG gives the defaults, and is written with them unless
// writeMissing is false (the command line's readers write nothing).
void ReadConfiguration(bool writeMissing = true);
void ChangeConfiguration();
