#include "platform/Heap.h"

#include <cstdlib>

#include "platform/DosError.h"
#include "platform/RunState.h"
#include "platform/RunTime.h"

namespace plat {

namespace {

HeapState& State() { return Run().Heap; }

// The DOS heap hands out memory in 8-byte granules.
long Granule(long size) { return (size + 7) / 8 * 8; }

void FreeFrom(size_t first) {
    std::vector<void*>& blocks = State().Blocks;
    for (size_t i = first; i < blocks.size(); ++i) std::free(blocks[i]);
    blocks.resize(first);
}

}  // namespace

void HeapReset(long budget) {
    FreeFrom(0);
    HeapState& h = State();
    h.Budget = budget;
    h.Used = 0;
    h.MarkBlocks = 0;
    h.MarkUsed = 0;
}

long MaxAvail() { return State().Budget - State().Used; }

void* HeapReserve(long size) {
    long need = Granule(size);
    if (need > MaxAvail()) RunError(err::HeapOverflow, "HeapReserve", "", "Heap overflow");
    void* p = std::calloc(1, static_cast<size_t>(need > 0 ? need : 1));
    if (p == nullptr) RunError(err::HeapOverflow, "HeapReserve", "", "Heap overflow");
    State().Blocks.push_back(p);
    State().Used += need;
    return p;
}

void HeapMark() {
    HeapState& h = State();
    h.MarkBlocks = h.Blocks.size();
    h.MarkUsed = h.Used;
}

void HeapRelease() {
    FreeFrom(State().MarkBlocks);
    State().Used = State().MarkUsed;
}

}  // namespace plat
