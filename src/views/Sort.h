// The two sorts of the catalogue's entry references: by file name, and by
// volume label then file name.
#pragma once

#include "catalog/Catalog.h"

// Sort list[1..n] in place; elements outside that range are not touched.
void SortByName(CatRecord** list, int n);
void SortByVolume(CatRecord** list, int n);

// The menu's N and V: the whole catalogue.
void SortByNameCommand();
void SortByVolumeCommand();
