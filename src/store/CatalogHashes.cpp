#include "store/CatalogHashes.h"

namespace store {

bool LoadHashLookup(const std::string& catalogHostPath, const std::vector<CatRecord>& entries, HashLookup& out,
                    std::string& reason) {
    out = HashLookup();
    Sidecar s;
    if (!OpenSidecar(SidecarPath(catalogHostPath), false, s, reason)) return false;
    if (s.Db == nullptr) return true;
    out.HasStore = true;
    std::vector<StoredEntry> stored;
    bool ok = LoadEntries(s, "", stored, reason);
    CloseSidecar(s);
    if (!ok) return false;
    for (StoredEntry& se : stored)
        out.ByKey[{se.Volume, se.Entry.Name, se.Entry.ArcName, se.Entry.Seq}] = std::move(se.Entry);
    std::map<std::tuple<std::string, std::string, std::string>, int> seen;
    for (const CatRecord& e : entries) {
        // A member's archive name; a plain file has none, whatever the field holds.
        std::string arc = e.ArcFlag == ' ' ? "" : e.ArcName.Str();
        int seq = seen[{e.Volume.Str(), e.Name.Str(), arc}]++;
        auto it = out.ByKey.find({e.Volume.Str(), e.Name.Str(), arc, seq});
        if (it != out.ByKey.end()) out.ByRecord[&e] = &it->second;
    }
    return true;
}

const HashedEntry* HashesOf(const HashLookup& lookup, const CatRecord& e) {
    auto it = lookup.ByRecord.find(&e);
    return it == lookup.ByRecord.end() ? nullptr : it->second;
}

}  // namespace store
