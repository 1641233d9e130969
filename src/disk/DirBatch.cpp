#include "disk/DirBatch.h"

#include "disk/DiskServices.h"
#include "platform/FindArea.h"
#include "screen/Text.h"

DirItem DirList[kDirListSize + 1];
int16_t DirCount;
std::string CurFileName;

void AddDirEntryItem() {
    if (DirCount >= kDirListSize) return;  // never past the list, whatever the caller does
    ++DirCount;
    DirItem& item = DirList[DirCount];
    item.Volume.Set(CurrentLabel);
    const plat::FindView found{DirSearchArea};
    NameBuf = found.NameField();
    CurFileName = FormatFileName(NameBuf);
    item.Name.Set(CurFileName);
    item.Size = static_cast<int32_t>(found.Size());
    item.Time = found.Time();
    item.Date = found.Date();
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
