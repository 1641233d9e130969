// The catalogue file: volume rows, the separator row "End.Vols..." and the
// entry rows, 76 bytes each, without header or trailer.
#pragma once
#include "catalog/Catalog.h"

void ResetCatalogFileState();
void LoadCatalog();
void SaveCatalog();
