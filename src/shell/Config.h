// The configuration: diskette drive, catalogue path and the size of the
// volume index, kept in VOLDEX.CFG in the start-up directory.
#pragma once
#include "catalog/ConfigValues.h"

void ReadConfiguration();
void ChangeConfiguration();
