#include "store/Verify.h"

#include <map>
#include <tuple>

namespace store {

const char* FindingName(Finding f) {
    switch (f) {
        case Finding::Unchanged: return "unchanged";
        case Finding::Changed: return "changed";
        case Finding::Missing: return "missing";
        case Finding::New: return "new";
        case Finding::Damaged: return "damaged";
    }
    return "";
}

VolumeFindings CompareWithStore(const StoredVolume& vol, const std::vector<StoredEntry>& stored,
                                const HashedMedium& now) {
    VolumeFindings out;
    out.ImageSame = vol.Image == now.Image;
    out.FatUnreadable = now.FatUnreadable;
    out.RootUnreadable = now.RootUnreadable;
    using Key = std::tuple<std::string, std::string, int>;
    std::map<Key, const HashedEntry*> was;
    for (const StoredEntry& s : stored)
        if (s.Volume == vol.Label) was[{s.Entry.Name, s.Entry.ArcName, s.Entry.Seq}] = &s.Entry;
    auto add = [&](Finding f, const HashedEntry& e, const std::string& before, const std::string& after) {
        EntryFinding x;
        x.What = f;
        x.Name = e.Name;
        x.ArcName = e.ArcName;
        x.Seq = e.Seq;
        x.Was = before;
        x.Now = after;
        if (f == Finding::Damaged) x.Unreadable = e.Unreadable;
        out.Entries.push_back(x);
        ++out.Count[static_cast<int>(f)];
    };
    for (const HashedEntry& e : now.Entries) {
        auto it = was.find({e.Name, e.ArcName, e.Seq});
        if (it == was.end()) {
            add(e.Damaged() ? Finding::Damaged : Finding::New, e, "", e.Bytes.Sha1);
            continue;
        }
        const HashedEntry& before = *it->second;
        Finding f = e.Damaged() ? Finding::Damaged : before.Bytes == e.Bytes ? Finding::Unchanged : Finding::Changed;
        add(f, e, before.Bytes.Sha1, e.Bytes.Sha1);
        was.erase(it);
    }
    for (const StoredEntry& s : stored)
        if (s.Volume == vol.Label && was.count({s.Entry.Name, s.Entry.ArcName, s.Entry.Seq}))
            add(Finding::Missing, s.Entry, s.Entry.Bytes.Sha1, "");
    return out;
}

}  // namespace store
