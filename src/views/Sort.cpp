#include "views/Sort.h"

#include <string>
#include <string_view>

#include "screen/Console.h"

namespace {

std::string NameKey(const CatRecord& r) { return r.Name.Str(); }
std::string VolumeKey(const CatRecord& r) { return r.Volume.Str() + r.Name.Str(); }

// Byte-wise comparison of unsigned character codes; a prefix sorts first.
bool Greater(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x > y;
    }
    return a.size() > b.size();
}

// Shell sort over the gaps 1, 4, 13, 40, ...; equal keys end in exactly the
// order this procedure leaves them, which saved catalogues depend on.
template <typename KeyFn>
void ShellSort(CatRecord** list, int n, KeyFn key) {
    ConWrite("Sorting...");
    int h = 1;
    do {
        h = 3 * h + 1;
    } while (h <= n);
    do {
        h /= 3;
        for (int i = h + 1; i <= n; ++i) {
            CatRecord* t = list[i];
            const std::string tk = key(*t);
            int j = i;
            while (Greater(key(*list[j - h]), tk)) {
                list[j] = list[j - h];
                j -= h;
                if (j <= h) break;
            }
            list[j] = t;
        }
    } while (h != 1);
}

}  // namespace

void SortByName(CatRecord** list, int n) { ShellSort(list, n, NameKey); }
void SortByVolume(CatRecord** list, int n) { ShellSort(list, n, VolumeKey); }

void SortByNameCommand() { SortByName(Entries, EntryCount); }
void SortByVolumeCommand() { SortByVolume(Entries, EntryCount); }
