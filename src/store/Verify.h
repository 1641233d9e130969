// A medium read again, set against what the store holds for its volume.
#pragma once
#include <string>
#include <vector>

#include "store/Sidecar.h"

namespace store {

enum class Finding { Unchanged, Changed, Missing, New, Damaged };

const char* FindingName(Finding f);

struct EntryFinding {
    Finding What = Finding::Unchanged;
    std::string Name;     // 11-character form
    std::string ArcName;  // "" for a file
    int Seq = 0;
    std::string Was;      // SHA-1 in the store ("" for a new entry)
    std::string Now;      // SHA-1 read now ("" for a missing entry)
    SectorList Unreadable;  // for a damaged entry: its sectors that could not be read now
};

struct VolumeFindings {
    std::vector<EntryFinding> Entries;  // in the medium's order, the missing ones last
    int Count[5] = {};                  // by Finding
    bool ImageSame = false;             // the image's digests are those stored
    SectorList FatUnreadable, RootUnreadable;

    bool AllMatch() const {
        return Count[1] == 0 && Count[2] == 0 && Count[3] == 0 && Count[4] == 0 && FatUnreadable.empty() &&
               RootUnreadable.empty();
    }
};

// An entry is unchanged when its three digests and size are those stored and
// nothing of it is unreadable now; damaged when any of its sectors cannot be
// read now (whatever its digests); changed when its digests differ.
VolumeFindings CompareWithStore(const StoredVolume& vol, const std::vector<StoredEntry>& stored,
                                const HashedMedium& now);

}  // namespace store
