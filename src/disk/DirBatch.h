// The directory batch: the files of a diskette's root directory and the
// members of its ARC archives, gathered for the update to match against the
// catalogue. A diskette with more items than the list holds is read in
// several batches.
#pragma once
#include <cstdint>
#include <string>

#include "catalog/Catalog.h"

// One file or archive member read from the diskette: a catalogue record
// without its description.
struct DirItem {
    PString<11> Volume;
    PString<11> Name;
    int32_t Size;
    uint16_t Time;
    uint16_t Date;
    char ArcFlag;  // a blank for a file; for a member, '0' + its method
    PString<8> ArcName;
};

constexpr int kDirListSize = 400;

extern DirItem DirList[kDirListSize + 1];  // 1-based; [0] unused
extern int16_t DirCount;
// The 11-character name of the directory entry added last.
extern std::string CurFileName;

// Appends the entry that DirSearchArea describes. The caller keeps DirCount
// below kDirListSize.
void AddDirEntryItem();

// Moves an item into a catalogue entry; the description is set on its own.
void ItemToEntry(const DirItem& item, CatRecord& entry);
