#include "views/Sort.h"

#include <string>

#include "catalog/EntryOrder.h"
#include "screen/Console.h"

namespace {

std::string NameKey(const CatRecord& r) { return r.Name.Str(); }
std::string VolumeKey(const CatRecord& r) { return r.Volume.Str() + r.Name.Str(); }

void SortEntries(CatRecord** list, int n, std::string (*key)(const CatRecord&)) {
    ConWrite("Sorting...");
    ShellSort(n, [list](int i) -> CatRecord*& { return list[i]; }, [key](const CatRecord* r) { return key(*r); });
}

}  // namespace

void SortByName(CatRecord** list, int n) { SortEntries(list, n, NameKey); }
void SortByVolume(CatRecord** list, int n) { SortEntries(list, n, VolumeKey); }

void SortByNameCommand() { SortByName(Entries, EntryCount); }
void SortByVolumeCommand() { SortByVolume(Entries, EntryCount); }
