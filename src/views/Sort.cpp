#include "views/Sort.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/EntryOrder.h"
#include "screen/Console.h"

namespace {

// One element of the sort: the key copied out of its record beside the
// reference. The passes then walk one contiguous array instead of records
// spread over the pool, which keeps a catalogue of 30,000 entries in the
// cache; the comparisons and moves are those of sorting the references.
struct SortItem {
    char Key[22];
    uint8_t Len;
    CatRecord* Rec;
};

template <int N>
void Append(SortItem& item, const PString<N>& s) {
    size_t len = s.Len <= N ? s.Len : N;
    std::memcpy(item.Key + item.Len, s.Ch, len);
    item.Len = static_cast<uint8_t>(item.Len + len);
}

void SortEntries(CatRecord** list, int n, bool byVolume) {
    ConWrite("Sorting...");
    std::vector<SortItem> items(static_cast<size_t>(n > 0 ? n : 0) + 1);
    for (int i = 1; i <= n; ++i) {
        SortItem& item = items[static_cast<size_t>(i)];
        item.Len = 0;
        item.Rec = list[i];
        if (byVolume) Append(item, list[i]->Volume);
        Append(item, list[i]->Name);
    }
    // Byte-wise comparison of unsigned codes, a prefix first.
    ShellSortBy(n, [&items](int i) -> SortItem& { return items[static_cast<size_t>(i)]; },
                [](const SortItem& a, const SortItem& b) {
                    return std::string_view(a.Key, a.Len).compare(std::string_view(b.Key, b.Len)) > 0;
                });
    for (int i = 1; i <= n; ++i) list[i] = items[static_cast<size_t>(i)].Rec;
}

}  // namespace

void SortByName(CatRecord** list, int n) { SortEntries(list, n, false); }
void SortByVolume(CatRecord** list, int n) { SortEntries(list, n, true); }

void SortByNameCommand() { SortByName(Entries, EntryCount); }
void SortByVolumeCommand() { SortByVolume(Entries, EntryCount); }
