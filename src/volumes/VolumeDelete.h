// Erasing a volume, with all its entries, from the catalogue.
#pragma once

void DeleteVolume();
