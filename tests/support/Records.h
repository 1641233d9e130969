// Small helpers for the catalogue view tests: entry records built in memory.
#pragma once
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "catalog/Catalog.h"

namespace views_test {

inline CatRecord MakeRecord(const std::string& vol, const std::string& name, int32_t size, uint16_t time,
                            uint16_t date, const std::string& descr, char arcFlag = ' ',
                            const std::string& arcName = "") {
    CatRecord r;
    std::memset(&r, 'Z', sizeof r);  // bytes past each string's length must never show
    r.Volume.Set(vol);
    r.Name.Set(name);
    r.Size = size;
    r.Time = time;
    r.Date = date;
    r.Descr.Set(descr);
    r.ArcFlag = arcFlag;
    r.ArcName.Set(arcName);
    return r;
}

// Puts n entries into the pool the program reserved (call from a Then step).
inline void FillCatalog(int n, const std::function<CatRecord(int)>& make) {
    for (int i = 1; i <= n; ++i) *Entries[i] = make(i);
    EntryCount = static_cast<int16_t>(n);
}

// Entry i of a numbered catalogue: volume VOLnn, name Fnnn.DAT, description
// "Description nnn", every third entry an archive member of ARCnnn.
inline CatRecord Numbered(int i) {
    char vol[64], name[64], descr[64], arc[64];  // roomy; the fields cut
    std::snprintf(vol, sizeof vol, "VOL%02d      ", i / 50);
    std::snprintf(name, sizeof name, "F%03d    DAT", i);
    std::snprintf(descr, sizeof descr, "Description %03d", i);
    std::snprintf(arc, sizeof arc, "ARC%03d  ", i);
    return MakeRecord(vol, name, 1000 + i, static_cast<uint16_t>(10 << 11 | 30 << 5), static_cast<uint16_t>(8 << 9 | 3 << 5 | 7),
                      descr, i % 3 == 0 ? 'A' : ' ', i % 3 == 0 ? arc : "");
}

}  // namespace views_test
