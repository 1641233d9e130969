#include "disk/Update.h"

#include <string>
#include <vector>

#include "catalog/Catalog.h"
#include "catalog/EntryOrder.h"
#include "catalog/ConfigValues.h"
#include "disk/ArcReader.h"
#include "disk/DirBatch.h"
#include "disk/DiskServices.h"
#include "platform/DosError.h"
#include "platform/ScanCodes.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"

UpdateReport LastUpdate;

namespace {

bool VolumeKnown;
int16_t VolumeSlot;
bool DirExhausted;
std::string DescrInput;

constexpr char kMark = static_cast<char>(0x80);
constexpr int kDescrLen = 33;
constexpr uint8_t kTextAttr = 0x0E;
constexpr uint8_t kItemAttr = 0x02;
constexpr uint8_t kWarnAttr = 0x0C;
const char* const kHeading = "Volume        File Name      Description";

// The entries this run marked, with the flag each carried before. An entry
// loaded with bit 7 already set in its flag is not taken for a marked one.
// Both as large as the pool, which a run may size beyond the default.
std::vector<bool> gMarked;
std::vector<char> gFlagBefore;
// Base names of archives that could not be opened or read to their end:
// their members were not all read, so their entries are no evidence of files
// gone.
std::vector<std::string> gUnreadArchives;
int gLeftOut;  // new items refused by a full pool

UpdateAnswers gKeyboard;
UpdateAnswers* gAnswers = &gKeyboard;

std::string ReadDescription(const DirItem& item, const std::string& current, bool known) {
    return gAnswers->Description(item, current, known).substr(0, kDescrLen);
}

void MarkVolumeEntries() {
    for (int i = 1; i <= EntryCount; ++i) {
        gMarked[i] = Entries[i]->Volume.Str() == CurrentLabel;
        if (gMarked[i]) {
            gFlagBefore[i] = Entries[i]->ArcFlag;
            Entries[i]->ArcFlag = static_cast<char>(Entries[i]->ArcFlag | kMark);
        }
    }
    for (int i = EntryCount + 1; i <= PoolBlocks; ++i) gMarked[i] = false;
}

void ClearMark(int i) {
    if (!gMarked[i]) return;
    Entries[i]->ArcFlag = gFlagBefore[i];
    gMarked[i] = false;
}

void ClearAllMarks() {
    for (int i = 1; i <= EntryCount; ++i) ClearMark(i);
}

void NoteUnreadArchive() {
    gUnreadArchives.push_back(ArcMemberName());
    ++LastUpdate.ArchivesUnread;
    std::string base = ArcMemberName();
    base.erase(base.find_last_not_of(' ') + 1);
    LastUpdate.Unread.push_back({base + ".ARC", ArcResult});  // only names ending in ARC are read as archives
}

bool InUnreadArchive(const CatRecord& e) {
    if ((e.ArcFlag & 0x7F) == ' ') return false;
    for (const std::string& a : gUnreadArchives)
        if (e.ArcName.Str() == a) return true;
    return false;
}

// Drops the entries still marked, but keeps the members of archives that
// could not be read.
void RemoveMarkedEntries() {
    const int before = EntryCount;
    RemoveEntries([](int r) {
        if (gMarked[r] && InUnreadArchive(*Entries[r])) ClearMark(r);
        return gMarked[r];
    });
    for (int i = 1; i <= before; ++i) gMarked[i] = false;
    LastUpdate.Removed = before - EntryCount;
}

void ItemLine(const DirItem& item, const std::string& descr) {
    WriteAt('H', item.Volume.Str() + "   " + item.Name.Str() + "     " + descr, 1, 4, kItemAttr);
}

// Fills the batch from the directory search, going on first with an archive
// that the previous batch could not hold.
bool ReadBatch() {
    bool readFailed = false;
    DirCount = 0;
    if (ArchivePending()) {
        ResumeArchiveMembers();
        if (ArcResult != 0) NoteUnreadArchive();
    }
    while (DirCount < kDirListSize && !ArchivePending() && !DirExhausted) {
        AddDirEntryItem();
        if (CurFileName.substr(8, 3) == "ARC") {
            ReadArchiveMembers();
            if (ArcResult != 0) NoteUnreadArchive();
        }
        uint16_t rc = FindNextEntry();
        if (rc != 0) {
            DirExhausted = true;
            readFailed = rc != plat::err::NoMoreFiles;
        }
    }
    return readFailed;
}

void MatchingPass() {
    WriteAt('H', "Entries previously catalogued", 15, 1, kTextAttr);
    WriteAt('H', kHeading, 1, 2, TitleAttr);
    int n = EntryCount;
    for (int i = 1; i <= n; ++i) {
        CatRecord& e = *Entries[i];
        // Only entries not yet matched in this run: one matched or added by
        // an earlier batch stands for an item already seen, and a later item
        // of the same name (a member of another archive) is another file.
        if (!gMarked[i] || e.Volume.Str() != CurrentLabel) continue;
        int k = 1;
        while (k <= DirCount && DirList[k].Name.Str() != e.Name.Str()) ++k;
        if (k > DirCount) continue;
        WriteAt('H', Replicate('.', kDescrLen), 31, 4, kItemAttr);
        ItemLine(DirList[k], e.Descr.Str());
        WriteAt('H', std::string("Enter New Description or Hit Enter Key to ") + "leave as is.", 1, 6, kTextAttr);
        DescrInput = ReadDescription(DirList[k], e.Descr.Str(), true);
        if (!DescrInput.empty()) e.Descr.Set(DescrInput);
        ItemToEntry(DirList[k], e);
        gMarked[i] = false;
        for (int j = k; j < DirCount; ++j) DirList[j] = DirList[j + 1];
        --DirCount;
    }
}

void NewEntryPass() {
    int n = DirCount;
    for (int k = 1; k <= n; ++k) {
        if (EntryCount >= EntryLimit - 1) {
            // The pool is full: nothing more is added, and the user is told
            // how many files went without an entry.
            if (gLeftOut == 0) Beep();
            gLeftOut += n - k + 1;
            LastUpdate.LeftOut = gLeftOut;
            WriteAt('H', "Catalog is full: " + std::to_string(gLeftOut) + " new entries not added", 1, 8, kWarnAttr);
            return;
        }
        WriteAt('H', "New entries to catalog       ", 18, 1, kTextAttr);
        WriteAt('H', kHeading, 1, 2, TitleAttr);
        WriteAt('H', Replicate('.', kDescrLen), 31, 4, TitleAttr);
        ItemLine(DirList[k], "");
        WriteAt('H', std::string("Enter New Description or Hit Enter Key to ") + "omit        ", 1, 6, kTextAttr);
        DescrInput = ReadDescription(DirList[k], "", false);
        ++EntryCount;
        ++LastUpdate.Added;
        CatRecord& e = *Entries[EntryCount];
        ItemToEntry(DirList[k], e);
        e.Descr.Set(DescrInput);
        gMarked[EntryCount] = false;
    }
}

// What a drive whose medium cannot be read is reported as, for the critical
// error that failed its reading.
std::string MediumMessage(int code) {
    std::string drive = "Drive " + std::string(1, DiskDrive) + ": ";
    switch (code) {
    case plat::err::UnknownMedia:
        return drive + "unknown disk format";
    case plat::err::UnknownCommand:
    case plat::err::DataError:
    case plat::err::BadRequestLength:
    case plat::err::SeekError:
    case plat::err::SectorNotFound:
    case plat::err::ReadFault:
    case plat::err::GeneralFailure:
        return drive + "unreadable sector";
    default:
        return drive + "not ready";
    }
}

}  // namespace

void UpdateAnswers::DiskReady() { ReadPlainKey(); }

bool UpdateAnswers::UpdateKnownVolume() {
    if (static_cast<uint8_t>(ReadPlainKey()) != plat::key::Esc) return true;
    if (KeyPressed()) ReadPlainKey();  // a key typed after the Esc goes with it
    return false;
}

std::string UpdateAnswers::Description(const DirItem&, const std::string&, bool) {
    GotoXY(31, 4);
    return ReadLine();
}

void UpdateAnswers::Acknowledge() { HitAnyKey(); }

void SetUpdateAnswers(UpdateAnswers* answers) { gAnswers = answers ? answers : &gKeyboard; }

void UpdateFromDisk() {
    LastUpdate = UpdateReport{};
    gMarked.assign(static_cast<size_t>(PoolBlocks) + 1, false);
    gFlagBefore.assign(static_cast<size_t>(PoolBlocks) + 1, ' ');
    ClrScr();
    WriteAt('H', "Update Catalog in Memory from Disk", 1, 1, 0x07);
    WriteAt('H', "Place disk in drive " + std::string(1, DiskDrive) + " and hit any key.", 1, 2, 0x07);
    VolumeKnown = false;
    gAnswers->DiskReady();

    CurrentLabel.clear();
    ReadVolumeLabel();
    if (CurrentLabel.empty() && LastLabelResult() != 0) {
        // Not a diskette without a label: one that cannot be read at all.
        LastUpdate.Result = UpdateReport::Unreadable;
        WriteAt('H', MediumMessage(LastLabelResult()), 1, 4, kTextAttr);
        gAnswers->Acknowledge();
        return;
    }
    if (CurrentLabel.empty()) CurrentLabel = gAnswers->LabelForUnlabelled();
    if (CurrentLabel.empty()) {
        LastUpdate.Result = UpdateReport::NoLabel;
        WriteAt('H', "Cannot catalog a disk without a Volume Label.", 1, 4, kTextAttr);
        WriteAt('H', "Use Add/Change Volume Label function on Main Menu", 1, 5, kTextAttr);
        gAnswers->Acknowledge();
        return;
    }

    // The first volume of the label (the volume delete takes the last).
    for (int i = 1; i <= VolumeCount; ++i) {
        if (Vol(i).Label.Str() == CurrentLabel) {
            VolumeKnown = true;
            VolumeSlot = static_cast<int16_t>(i);
            break;
        }
    }
    // A new volume with no free slot in the index is refused before anything
    // changes.
    if (!VolumeKnown && VolumeCount >= MaxVolumes) {
        WriteAt('H', "The volume index is full: no new disk can be catalogued.", 1, 4, kTextAttr);
        WriteAt('H', "Use Erase Volume from Cat. on Main Menu to make room", 1, 5, kTextAttr);
        LastUpdate.Result = UpdateReport::IndexFull;
        gAnswers->Acknowledge();
        return;
    }

    ClrScr();
    CatalogChanged = true;
    std::string freeText = NumStr(DriveFreeBytes(DiskDrive), 11);
    if (!VolumeKnown) {
        ++VolumeCount;
        VolumeSlot = VolumeCount;
        VolumeInfo& v = Vol(VolumeSlot);
        v.Label.Set(CurrentLabel);
        v.FreeSpace.Set(freeText);
        v.DateCataloged = TodayPacked();
        LastUpdate.VolumeAdded = true;
        for (int i = 1; i <= PoolBlocks; ++i) gMarked[i] = false;
    } else {
        WriteAt('H', "Disk is already cataloged...", 1, 24, kTextAttr);
        WriteAt('H', "Hit Esc to exit, Enter key to update", 1, 25, kTextAttr);
        if (!gAnswers->UpdateKnownVolume()) {
            LastUpdate.Result = UpdateReport::Cancelled;
            return;
        }
        VolumeInfo& v = Vol(VolumeSlot);
        v.DateCataloged = TodayPacked();
        v.FreeSpace.Set(freeText);
        MarkVolumeEntries();
    }

    DirExhausted = false;
    ResetArcReader();
    gUnreadArchives.clear();
    gLeftOut = 0;
    if (FindFirstEntry(RootPattern, 3) != 0) {
        // An empty or unreadable directory is no reason to drop what the
        // catalogue knows of the volume.
        ClearAllMarks();
        LastUpdate.Result = UpdateReport::EmptyDirectory;
        WriteAt('H', "Dir of disk is empty, exiting", 20, 10, kWarnAttr);
        Beep();
        DelayMs(3000);
        return;
    }

    bool readFailed = false;
    do {
        if (ReadBatch()) readFailed = true;
        if (VolumeKnown) MatchingPass();
        NewEntryPass();
    } while (!DirExhausted || ArchivePending());

    if (readFailed) {
        // The search broke off on a drive error: files not seen may still be
        // on the diskette, so nothing is removed.
        ClearAllMarks();
        LastUpdate.ReadBroken = true;
        WriteAt('H', "Disk read error: the directory was not read to its end; no entries removed", 1, 9, kWarnAttr);
    } else {
        RemoveMarkedEntries();
    }
    gAnswers->Acknowledge();
}
