#include "catalog/CatalogFile.h"

#include <cstring>

#include "catalog/ConfigValues.h"
#include "platform/Dos.h"
#include "platform/RunTime.h"
#include "platform/ScanCodes.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"

namespace {

CatRecord RecBuf;

constexpr const char* kSeparator = "End.Vols...";
constexpr int kBlockRecords = 32;

void Check(int code, const char* place) {
    if (code != 0) plat::RunError(code, place, CatalogPath, plat::IoReason(code));
}

// The rows before the entry rows: the volume rows and the separator, or all
// of them when there is no separator (which leaves no entry rows).
long LeadingRows(plat::DosFile& f, long n) {
    static CatRecord block[kBlockRecords];
    long i = 0, lead = n;
    while (i < n && lead == n) {
        size_t got = 0;
        Check(plat::DosRead(f, block, sizeof block, got), "LoadCatalog");
        long count = static_cast<long>(got / sizeof(CatRecord));
        if (count == 0) break;
        for (long k = 0; k < count && i < n; ++k) {
            ++i;
            if (block[k].Volume == kSeparator) {
                lead = i;
                break;
            }
        }
    }
    Check(plat::DosSeek(f, 0), "LoadCatalog");
    return lead;
}

}  // namespace

void ResetCatalogFileState() { std::memset(&RecBuf, 0, sizeof RecBuf); }

void LoadCatalog() {
    EntryCount = 0;
    VolumeCount = 0;
    ClrScr();
    ConWriteLn("Loading catalog from:  " + CatalogPath);

    plat::DosFile f;
    if (int code = plat::DosOpen(f, CatalogPath); code != 0) {
        // A catalogue that is there but cannot be opened is never replaced
        // by an empty one.
        if (plat::DosExists(CatalogPath)) Check(code, "LoadCatalog");
        Check(plat::DosCreate(f, CatalogPath), "LoadCatalog");
        ConWriteLn("Catalog File not found. Creating a new one. ");
        Check(plat::DosClose(f), "LoadCatalog");
        return;
    }
    long n = plat::DosFileSize(f) / static_cast<long>(sizeof(CatRecord));
    // Only the entry rows need pool blocks: a full pool saved with its volume
    // rows must load whole again.
    const long lead = LeadingRows(f, n), room = EntryLimit - 1;
    if (n - lead > room) {
        Beep();
        ConWriteLn("This catalog is too big for memory.  Hit Enter to load as");
        ConWriteLn("much as possible, or Esc to exit program.");
        ConWriteLn("WARNING -- if you Save a partial catalog, you have lost the");
        ConWriteLn("original complete catalog.");
        if (ReadPlainKey() == plat::key::Esc) {
            plat::DosClose(f);
            plat::Halt(0);
        }
        n = lead + room;
    }

    // Records come through a block buffer of 32 records.
    static CatRecord block[kBlockRecords];
    long taken = 0;
    int inBlock = kBlockRecords, blockCount = 0;
    auto next = [&](CatRecord& out) {
        if (inBlock >= blockCount) {
            size_t got = 0;
            Check(plat::DosRead(f, block, sizeof block, got), "LoadCatalog");
            blockCount = static_cast<int>(got / sizeof(CatRecord));
            inBlock = 0;
            if (blockCount == 0) plat::RunError(100, "LoadCatalog", CatalogPath, "Disk read error: the file ended early");
        }
        out = block[inBlock++];
        ++taken;
    };

    int count = 0;
    while (taken < n) {
        next(RecBuf);
        ++count;
        if (count <= MaxVolumes) {
            VolumeInfo& v = Vol(count);
            v.Label.Set(RecBuf.Volume.Str());
            v.DateCataloged = RecBuf.Date;
            v.FreeSpace.Set(RecBuf.Name.Str());
        }
        if (RecBuf.Volume == kSeparator) break;
    }
    int v = count > 0 ? count - 1 : 0;
    if (v <= MaxVolumes) {
        VolumeCount = static_cast<int16_t>(v);
    } else {
        ConWrite("Too many volumes, Set Config to larger number, Save Config, and Exit");
        HitAnyKey();
        VolumeCount = MaxVolumes;  // the rows past the index are not held
    }
    while (taken < n) {
        ++EntryCount;
        next(*Entries[EntryCount]);
    }
    Check(plat::DosClose(f), "LoadCatalog");
}

void SaveCatalog() {
    WriteAt('H', "Saving catalog in memory to Catalog File " + CatalogPath, 1, 24, 0x0E);
    plat::DosFile f;
    Check(plat::DosCreateReplacing(f, CatalogPath), "SaveCatalog");
    auto put = [&](const CatRecord& r) { Check(plat::DosWrite(f, &r, sizeof r), "SaveCatalog"); };
    // Volume rows and the separator go out whenever there is something to keep,
    // so a catalogue of volumes without entries keeps its volumes.
    if (EntryCount > 0 || VolumeCount > 0) {
        for (int i = 1; i <= VolumeCount; ++i) {
            RecBuf.Volume.Set(Vol(i).Label.Str());
            RecBuf.Date = Vol(i).DateCataloged;
            RecBuf.Name.Set(Vol(i).FreeSpace.Str());
            put(RecBuf);
        }
        RecBuf.Volume.Set(kSeparator);
        put(RecBuf);
        for (int i = 1; i <= EntryCount; ++i) put(*Entries[i]);
    }
    Check(plat::DosClose(f), "SaveCatalog");
    int w = EntryCount;
    WriteAt('H', NumStr(w, 8) + " entries saved, " + NumStr(EntryLimit - w, 8) + " empty.", 1, 24, 0x0E);
    CatalogChanged = false;
    if (!ExitRequested) HitAnyKey();
}
