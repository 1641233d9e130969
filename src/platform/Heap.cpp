#include "platform/Heap.h"

#include <cstdlib>
#include <vector>

#include "platform/RunTime.h"

namespace plat {

namespace {
long gBudget = kDefaultHeapBudget;
long gUsed = 0;
std::vector<void*> gBlocks;
size_t gMarkBlocks = 0;
long gMarkUsed = 0;

// The DOS heap hands out memory in 8-byte granules.
long Granule(long size) { return (size + 7) / 8 * 8; }

void FreeFrom(size_t first) {
    for (size_t i = first; i < gBlocks.size(); ++i) std::free(gBlocks[i]);
    gBlocks.resize(first);
}
}  // namespace

void HeapReset(long budget) {
    FreeFrom(0);
    gBudget = budget;
    gUsed = 0;
    gMarkBlocks = 0;
    gMarkUsed = 0;
}

long MaxAvail() { return gBudget - gUsed; }

void* HeapReserve(long size) {
    long need = Granule(size);
    if (need > MaxAvail()) RunError(203, "HeapReserve", "", "Heap overflow");
    void* p = std::calloc(1, static_cast<size_t>(need > 0 ? need : 1));
    if (p == nullptr) RunError(203, "HeapReserve", "", "Heap overflow");
    gBlocks.push_back(p);
    gUsed += need;
    return p;
}

void HeapMark() {
    gMarkBlocks = gBlocks.size();
    gMarkUsed = gUsed;
}

void HeapRelease() {
    FreeFrom(gMarkBlocks);
    gUsed = gMarkUsed;
}

}  // namespace plat
