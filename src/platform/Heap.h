// A heap with a fixed budget that behaves as the DOS heap of the program's
// run-time: the largest free block, reservations in 8-byte granules, a mark
// and a release back to it. Nothing is freed on its own.
#pragma once
#include <cstddef>

namespace plat {

// Enough for the two pages, a 120-volume index and all 700 pool blocks.
constexpr long kDefaultHeapBudget = 256 * 1024;

void HeapReset(long budget);
long MaxAvail();
// Reserves size bytes (zeroed); stops the program with run-time error 203
// when the heap cannot hold them.
void* HeapReserve(long size);
void HeapMark();
void HeapRelease();

}  // namespace plat
