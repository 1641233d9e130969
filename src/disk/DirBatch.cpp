#include "disk/DirBatch.h"

#include "disk/DiskServices.h"
#include "screen/Text.h"

DirItem DirList[kDirListSize + 1];
int16_t DirCount;
std::string CurFileName;

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

void AddDirEntryItem() {
    if (DirCount >= kDirListSize) return;  // never past the list, whatever the caller does
    ++DirCount;
    DirItem& item = DirList[DirCount];
    item.Volume.Set(CurrentLabel);
    NameBuf.assign(reinterpret_cast<const char*>(DirSearchArea + 30), 13);
    CurFileName = FormatFileName(NameBuf);
    item.Name.Set(CurFileName);
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | DirSearchArea[26 + i];
    item.Size = static_cast<int32_t>(size);
    item.Time = Get16(DirSearchArea + 22);
    item.Date = Get16(DirSearchArea + 24);
    item.ArcFlag = ' ';
    item.ArcName.Set("");
}

void ItemToEntry(const DirItem& item, CatRecord& entry) {
    entry.Volume.Set(item.Volume.Str());
    entry.Name.Set(item.Name.Str());
    entry.Size = item.Size;
    entry.Time = item.Time;
    entry.Date = item.Date;
    entry.ArcFlag = item.ArcFlag;
    entry.ArcName.Set(item.ArcName.Str());
}
