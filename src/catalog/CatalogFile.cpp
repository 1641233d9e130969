#include "catalog/CatalogFile.h"

#include <sys/stat.h>

#include <cstring>

#include "catalog/ConfigValues.h"
#include "platform/Dos.h"
#include "platform/Drive.h"
#include "platform/DriveTable.h"
#include "platform/RunTime.h"
#include "platform/SafeFile.h"
#include "platform/ScanCodes.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"

bool CatalogReadOnly;
std::string CatalogHolder;
std::string CatalogPathOrigin;

namespace {

CatRecord RecBuf;

constexpr const char* kSeparator = "End.Vols...";
constexpr int kBlockRecords = 32;

std::string gLoadPath;  // the file the running load reads

void Check(int code, const char* place) {
    if (code == 0) return;
    std::string path = gLoadPath.empty() ? "\"\"" : gLoadPath;
    if (gLoadPath == CatalogPath && !CatalogPathOrigin.empty()) path += " (" + CatalogPathOrigin + ")";
    plat::RunError(code, place, path, plat::IoReason(code));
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

void ResetCatalogFileState() {
    std::memset(&RecBuf, 0, sizeof RecBuf);
    CatalogReadOnly = false;
    CatalogHolder.clear();
    CatalogPathOrigin.clear();
}

void LoadCatalog() { LoadCatalogFrom(CatalogPath); }

void LoadCatalogFrom(const std::string& path) {
    gLoadPath = path;
    EntryCount = 0;
    VolumeCount = 0;
    ClrScr();
    ConWriteLn("Loading catalog from:  " + path);

    plat::DosFile f;
    if (int code = plat::DosOpen(f, path); code != 0) {
        // A catalogue that is there but cannot be opened is never replaced
        // by an empty one.
        if (plat::DosExists(path)) Check(code, "LoadCatalog");
        Check(plat::DosCreate(f, path), "LoadCatalog");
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
            if (blockCount == 0) Check(plat::IoCodeWithReason(100, "Disk read error: the file ended early"), "LoadCatalog");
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

int CatalogHostPath(const std::string& path, std::string& host) {
    char drive;
    std::string rest;
    std::string root;
    // The catalogue is replaced by renaming, which a diskette's own file
    // services do not offer.
    plat::DosDrive* d = plat::SplitDrive(path, drive, rest) ? plat::DriveOf(drive) : nullptr;
    if (d != nullptr && !d->HostRoot(root))
        return plat::IoCodeWithReason(152, "Drive not ready: a catalogue is kept on a host drive only");
    return plat::HostPathOf(path, host);
}

std::string CatalogBytes() {
    std::string out;
    auto put = [&](const CatRecord& r) { out.append(reinterpret_cast<const char*>(&r), sizeof r); };
    // Volume rows and the separator go out whenever there is something to keep,
    // so a catalogue of volumes without entries keeps its volumes.
    if (EntryCount > 0 || VolumeCount > 0) {
        out.reserve(sizeof(CatRecord) * static_cast<size_t>(VolumeCount + 1 + EntryCount));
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
    return out;
}

int WriteCatalogFile(const std::string& hostPath) { return plat::ReplaceFile(hostPath, CatalogBytes()); }

namespace {

// True when a host file is one of the program's own start-up files: a
// catalogue saved over VOLDEX.CFG or VOLDEX.DRV would leave the next start
// without its configuration or drives.
bool IsStartUpFile(const std::string& host) {
    struct stat target, own;
    if (::stat(host.c_str(), &target) != 0) return false;
    for (const char* name : {kConfigName, plat::kDriveTableName}) {
        const std::string path = plat::StartHostDir() + "/" + name;
        if (::stat(path.c_str(), &own) == 0 && own.st_dev == target.st_dev && own.st_ino == target.st_ino) return true;
    }
    return false;
}

void SaveFailed(const std::string& reason) {
    WriteAt('H', PadRight(("Not saved: " + reason).substr(0, 80), 80, ' '), 1, 24, 0x0E);
    WriteAt('H', Replicate(' ', 80), 1, 25, 0x0E);
    Beep();
    HitAnyKey();
}

}  // namespace

void SaveCatalog() {
    WriteAt('H', "Saving catalog in memory to Catalog File " + CatalogPath, 1, 24, 0x0E);
    if (CatalogReadOnly) {
        SaveFailed("the catalog is read-only, in use by " + CatalogHolder);
        return;
    }
    std::string host;
    int code = CatalogHostPath(CatalogPath, host);
    if (code == 0 && IsStartUpFile(host))
        code = plat::IoCodeWithReason(5, "File access denied: that is a start-up file of the program");
    if (code == 0) code = WriteCatalogFile(host);
    if (code != 0) {
        SaveFailed("error " + std::to_string(code) + ", " + plat::IoReason(code));
        return;
    }
    int w = EntryCount;
    WriteAt('H', NumStr(w, 8) + " entries saved, " + NumStr(EntryLimit - w, 8) + " empty.", 1, 24, 0x0E);
    CatalogChanged = false;
    if (!ExitRequested) HitAnyKey();
}
