// The two ways the commands reorder the catalogue: the Shell sort of the
// entry references and of the volume index, and the stable removal of
// entries from the pool.
#pragma once
#include <string>
#include <type_traits>

#include "catalog/Catalog.h"

// Sorts elements 1..n, reached through at(i), ascending by greater(a, b),
// true when a's key is strictly greater than b's. Gaps 1, 4, 13, 40, ...:
// the sort is not stable, and equal keys end in exactly the order this
// procedure leaves them, which saved catalogues depend on.
template <typename At, typename Greater>
void ShellSortBy(int n, At at, Greater greater) {
    int h = 1;
    do {
        h = 3 * h + 1;
    } while (h <= n);
    do {
        h /= 3;
        for (int i = h + 1; i <= n; ++i) {
            auto t = at(i);
            int j = i;
            while (greater(at(j - h), t)) {
                at(j) = at(j - h);
                j -= h;
                if (j <= h) break;
            }
            at(j) = t;
        }
    } while (h != 1);
}

// The same by key(element), a string compared byte by byte as unsigned codes
// (a prefix first).
template <typename At, typename Key>
void ShellSort(int n, At at, Key key) {
    using Element = std::remove_reference_t<decltype(at(1))>;
    ShellSortBy(n, at, [&key](const Element& a, const Element& b) { return key(a) > key(b); });
}

// Drops the entries for which remove(i) holds (i their position before the
// removal, each asked once, in order), closing up over them so that the
// others keep their order. Whole records move; the pool's blocks stay, and
// those past the new EntryCount keep what they held.
template <typename Remove>
void RemoveEntries(Remove remove) {
    int w = 0;
    for (int r = 1; r <= EntryCount; ++r) {
        if (remove(r)) continue;
        ++w;
        if (w != r) *Entries[w] = *Entries[r];
    }
    EntryCount = static_cast<int16_t>(w);
}
