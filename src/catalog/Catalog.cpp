/*
 * Holds the catalogue's shared state; the reset zeroes MaxVolumes, so it must be set between the
 * reset and the reserve, which takes the index first and fills remaining heap with entry blocks.
 */
#include "catalog/Catalog.h"

#include <vector>

#include "platform/Heap.h"

int PoolBlocks = kPoolBlocks;
CatRecord** Entries;

namespace {
std::vector<CatRecord*> gEntryRefs;
}
int16_t EntryLimit;
int16_t EntryCount;
VolumeInfo* VolIndex;
int16_t VolumeCount;
int16_t MaxVolumes;
bool CatalogChanged;

void ResetCatalogState() {
    gEntryRefs.assign(static_cast<size_t>(PoolBlocks) + 1, nullptr);
    Entries = gEntryRefs.data();
    EntryLimit = 0;
    EntryCount = 0;
    VolIndex = nullptr;
    VolumeCount = 0;
    MaxVolumes = 0;
    CatalogChanged = false;
}

void ReserveCatalog() {
    long indexSize = static_cast<long>(MaxVolumes) * static_cast<long>(sizeof(VolumeInfo));
    if (indexSize < plat::MaxAvail())
        VolIndex = static_cast<VolumeInfo*>(plat::HeapReserve(indexSize));
    else
        MaxVolumes = 0;  // no index: the program runs without volumes
    int i = 1;
    while (plat::MaxAvail() > 100 && i <= PoolBlocks) {
        Entries[i] = static_cast<CatRecord*>(plat::HeapReserve(sizeof(CatRecord)));
        ++i;
    }
    // One past the last block reserved: 700 blocks give 701, none gives 1, so the load's room is
    // EntryLimit - 1.
    EntryLimit = static_cast<int16_t>(i);
}
