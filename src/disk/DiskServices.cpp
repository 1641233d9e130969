#include "disk/DiskServices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/DosDate.h"
#include "platform/DosError.h"
#include "platform/DosName.h"
#include "platform/FindArea.h"
#include "platform/LittleEndian.h"
#include "platform/RunTime.h"
#include "platform/fat/FatVolume.h"

uint8_t DirSearchArea[plat::kFindAreaSize];
std::string NameBuf;
std::string CurrentLabel;
uint8_t LabelFcb[44];
const std::string RootPattern("\\*.*\0", 5);

namespace {

constexpr uint16_t kNoMoreFiles = plat::err::NoMoreFiles;
constexpr uint16_t kPathNotFound = plat::err::PathNotFound;
constexpr uint8_t kFcbFailed = 0xFF;

// Where the find and label services put what they found (DOS's transfer area).
uint8_t* gTransferArea = DirSearchArea;

// Layout of the search state in the first 21 bytes of the find area.
constexpr int kStateDrive = 0;     // drive letter; 0 = no search
constexpr int kStatePattern = 1;   // 11-character name pattern
constexpr int kStateAttrs = 12;
constexpr int kStateSlot = 13;     // next directory slot (or host list index), 32 bits
constexpr int kStateDir = 17;      // first cluster of the directory searched, 16 bits
constexpr int kStateHostId = 19;   // host listing the search walks, 16 bits

using plat::Get16;
using plat::Get32;
using plat::Put16;
using plat::Put32;

// A regular file of a host directory that has a DOS name.
struct HostItem {
    std::string Name11;
    std::string Name;   // "NAME.EXT"
    std::string HostPath;
    uint8_t Attr;
    uint16_t Time, Date;
    uint32_t Size;
};

std::vector<HostItem> gHostItems;  // listing of the latest host search
uint16_t gHostSearchId = 0;

// Host names beyond ASCII have no code-page-437 form here.
bool HostNameChar(unsigned char c) { return c < 0x7F && plat::IsDosNameChar(c); }

// The DOS name of a host file name, when it has one: 1-8 characters, and
// optionally a dot and 1-3 more, upper-cased.
bool DosNameOfHost(const std::string& host, std::string& name, std::string& name11) {
    size_t dot = host.find('.');
    std::string base = host.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : host.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (std::string* part : {&base, &ext})
        for (char& ch : *part) {
            if (!HostNameChar(static_cast<unsigned char>(ch))) return false;
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        }
    name = ext.empty() ? base : base + "." + ext;
    name11 = base + std::string(8 - base.size(), ' ') + ext + std::string(3 - ext.size(), ' ');
    return true;
}

// The files of a host directory with DOS names, sorted by name; of two host
// files with the same DOS name only the first is listed.
std::vector<HostItem> ListHostDir(const std::string& dir) {
    std::vector<HostItem> items;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return items;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& host : names) {
        HostItem it;
        if (!DosNameOfHost(host, it.Name, it.Name11)) continue;
        it.HostPath = dir + "/" + host;
        struct stat st;
        if (::stat(it.HostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        it.Attr = static_cast<uint8_t>(plat::fat::kAttrArchive | ((st.st_mode & 0222) == 0 ? plat::fat::kAttrReadOnly : 0));
        plat::DosStampOf(st.st_mtime, it.Date, it.Time);
        it.Size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        items.push_back(it);
    }
    std::stable_sort(items.begin(), items.end(), [](const HostItem& a, const HostItem& b) { return a.Name11 < b.Name11; });
    items.erase(std::unique(items.begin(), items.end(), [](const HostItem& a, const HostItem& b) { return a.Name11 == b.Name11; }),
                items.end());
    return items;
}

// The host directory that the directory part of a DOS path names on a
// host-directory drive: 0, or a DOS error code.
int HostDirOf(char drive, const std::string& rest, std::string& dir) {
    size_t cut = rest.find_last_of("\\/");
    std::string part = cut == std::string::npos ? "" : rest.substr(0, cut);
    bool any = part.find_first_not_of("\\/.") != std::string::npos;
    if (!any) {
        dir = plat::DriveHostPath(drive);
        if (drive == 'C') dir = plat::StartHostDir();
        return 0;
    }
    std::string host;
    if (int rc = plat::HostPathOf(std::string(1, drive) + ":" + part, host)) return rc;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
    dir = host;
    return 0;
}

bool PatternMatches(const uint8_t* pattern11, const std::string& name11) {
    for (int i = 0; i < 11; ++i)
        if (pattern11[i] != '?' && static_cast<char>(pattern11[i]) != name11[i]) return false;
    return true;
}

// DOS's rule for search attributes: normal and read-only files always;
// hidden, system and directories only when asked for; the label only when
// asked for, and nothing but the label when that is all that is asked.
bool AttrsMatch(uint8_t attr, uint8_t search, bool isLabel) {
    using namespace plat::fat;
    if (search == kAttrVolume) return isLabel;
    if (isLabel) return (search & kAttrVolume) != 0;
    return (attr & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~search) == 0;
}

void FillFound(uint8_t attr, uint16_t time, uint16_t date, uint32_t size, const std::string& name) {
    plat::FindView{gTransferArea}.Fill(attr, time, date, size, name);
}

// Goes on with the search described by the state of the transfer area.
uint16_t ContinueSearch() {
    uint8_t* a = gTransferArea;
    char drive = static_cast<char>(a[kStateDrive]);
    if (drive < 'A' || drive > 'Z') return kNoMoreFiles;
    uint8_t attrs = a[kStateAttrs];
    uint32_t slot = Get32(a + kStateSlot);
    plat::DriveKind kind = plat::KindOfDrive(drive);

    if (kind == plat::DriveKind::HostDir) {
        if (Get16(a + kStateHostId) != gHostSearchId) return kNoMoreFiles;
        for (; slot < gHostItems.size(); ++slot) {
            const HostItem& it = gHostItems[slot];
            struct stat st;
            if (::stat(it.HostPath.c_str(), &st) != 0) continue;  // deleted since the search began
            if (!PatternMatches(a + kStatePattern, it.Name11) || !AttrsMatch(it.Attr, attrs, false)) continue;
            FillFound(it.Attr, it.Time, it.Date, it.Size, it.Name);
            Put32(a + kStateSlot, slot + 1);
            return 0;
        }
        Put32(a + kStateSlot, slot);
        return kNoMoreFiles;
    }
    if (kind != plat::DriveKind::Diskette) return kNoMoreFiles;

    std::shared_ptr<plat::fat::Volume> v;
    if (int rc = plat::DisketteVolume(drive, v)) return static_cast<uint16_t>(rc);
    plat::fat::DirRef dir{Get16(a + kStateDir)};
    for (;; ++slot) {
        plat::fat::DirEntry e;
        bool past = false;
        if (int rc = v->EntryAt(dir, slot, e, past)) return static_cast<uint16_t>(rc);
        if (past || e.IsEnd()) break;
        if (e.Raw[0] == 0xE5 || e.IsLongName()) continue;
        if (!PatternMatches(a + kStatePattern, e.Name11) || !AttrsMatch(e.Attr, attrs, e.IsLabel())) continue;
        FillFound(e.Attr, e.Time, e.Date, e.Size, e.Name);
        Put32(a + kStateSlot, slot + 1);
        return 0;
    }
    Put32(a + kStateSlot, slot);
    return kNoMoreFiles;
}

// The diskette's label with a name: the characters a label cannot hold, and
// a leading blank (a blank label would read as a label of blanks), refused.
bool LabelAcceptable(const std::string& label11) {
    if (label11.size() != 11 || label11[0] == ' ') return false;
    for (char ch : label11)
        if (!plat::IsLabelChar(static_cast<unsigned char>(ch))) return false;
    return true;
}

std::string Pad11(const std::string& s) {
    std::string t = s.substr(0, std::min<size_t>(s.size(), 11));
    t.resize(11, ' ');
    return t;
}

void PrepareLabelFcb() {
    std::memset(LabelFcb, 0, sizeof LabelFcb);
    LabelFcb[0] = 0xFF;
    LabelFcb[6] = plat::fat::kAttrVolume;
}

uint16_t NowPackedTime() {
    time_t t = std::time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    return plat::PackTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Writes a label as an entry name: a first byte E5h is stored as 05h.
void PutEntryName(uint8_t* raw, const std::string& label11) {
    std::memcpy(raw, label11.data(), 11);
    if (raw[0] == 0xE5) raw[0] = 0x05;
}

// A file of a diskette's directory opened for reading.
class DisketteFile : public plat::FileSource {
public:
    DisketteFile(std::shared_ptr<plat::fat::Volume> v, std::vector<uint32_t> chain, uint32_t size)
        : v_(std::move(v)), chain_(std::move(chain)), size_(size) {}
    long Size() override { return static_cast<long>(size_); }
    int ReadAt(long pos, void* buf, size_t n, size_t& got) override {
        got = 0;
        if (pos < 0 || static_cast<uint64_t>(pos) >= size_) return 0;
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, size_ - static_cast<uint64_t>(pos)));
        if (int rc = v_->ReadClusters(chain_, static_cast<uint64_t>(pos), buf, take)) return rc;
        got = take;
        return 0;
    }
    // Files on a diskette are only read here.
    int WriteAt(long, const void*, size_t) override { return v_->Writable() ? 5 : plat::kWriteProtected; }
    int Close() override { return 0; }

private:
    std::shared_ptr<plat::fat::Volume> v_;
    std::vector<uint32_t> chain_;
    uint32_t size_;
};

std::unique_ptr<plat::FileSource> OpenDisketteFile(char drive, const std::string& name, int& code) {
    code = 0;
    std::shared_ptr<plat::fat::Volume> v;
    std::vector<std::string> dirs;
    std::string name11;
    plat::fat::DirRef dir;
    plat::fat::DirEntry e;
    bool found = false;
    if ((code = plat::DisketteVolume(drive, v)) != 0) return nullptr;
    if ((code = plat::SplitDosPath(name, dirs, name11, false)) != 0) return nullptr;
    if ((code = plat::WalkDirectories(*v, dirs, dir)) != 0) return nullptr;
    if ((code = v->FindName(dir, name11, e, found)) != 0) return nullptr;
    if (!found) {
        code = 2;
        return nullptr;
    }
    if (e.IsDirectory()) {
        code = 5;
        return nullptr;
    }
    uint64_t cb = v->Geo().ClusterBytes();
    uint32_t needed = static_cast<uint32_t>((static_cast<uint64_t>(e.Size) + cb - 1) / cb);
    std::vector<uint32_t> chain;
    if ((code = v->Chain(e.FirstCluster, chain, needed)) != 0) return nullptr;
    if (chain.size() < needed) {
        code = plat::kDataError;  // the chain ends before the file does
        return nullptr;
    }
    return std::make_unique<DisketteFile>(v, std::move(chain), e.Size);
}

}  // namespace

int32_t DriveFreeBytes(char drive) {
    if (drive == ' ') drive = plat::CurrentDrive();
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
    plat::DriveKind kind = plat::KindOfDrive(drive);
    uint64_t bytes = 0;
    if (kind == plat::DriveKind::HostDir) {
        std::string dir = drive == 'C' ? plat::StartHostDir() : plat::DriveHostPath(drive);
        struct statvfs sv;
        if (::statvfs(dir.c_str(), &sv) != 0) return -1;
        bytes = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
    } else if (kind == plat::DriveKind::Diskette) {
        std::shared_ptr<plat::fat::Volume> v;
        uint32_t clusters = 0;
        if (plat::DisketteVolume(drive, v) != 0 || v->FreeClusters(clusters) != 0) return -1;
        bytes = static_cast<uint64_t>(clusters) * v->Geo().ClusterBytes();
    } else {
        return -1;
    }
    return static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX));
}

void UseSearchArea() { gTransferArea = DirSearchArea; }

namespace {
// The drive a path names, or the current one, and the rest of the path.
void DriveOf(const std::string& path, char& drive, std::string& rest) {
    if (!plat::SplitDrive(path, drive, rest)) {
        drive = plat::CurrentDrive();
        rest = path;
    }
}
}  // namespace

uint16_t FindFirstEntry(const std::string& pattern, uint16_t attrs) {
    std::string p = pattern.substr(0, std::min<size_t>(pattern.size(), 64));
    p = p.substr(0, p.find('\0'));
    UseSearchArea();
    uint8_t* a = gTransferArea;
    std::memset(a, 0, 21);

    char drive;
    std::string rest;
    DriveOf(p, drive, rest);
    plat::DriveKind kind = plat::KindOfDrive(drive);
    if (kind == plat::DriveKind::Unbound) return kPathNotFound;
    std::vector<std::string> dirs;
    std::string name11;
    if (int rc = plat::SplitDosPath(rest, dirs, name11, true)) return static_cast<uint16_t>(rc);

    uint32_t dirCluster = 0;
    if (kind == plat::DriveKind::Diskette) {
        std::shared_ptr<plat::fat::Volume> v;
        if (int rc = plat::DisketteVolume(drive, v)) return static_cast<uint16_t>(rc);
        plat::fat::DirRef dir;
        if (int rc = plat::WalkDirectories(*v, dirs, dir)) return static_cast<uint16_t>(rc);
        dirCluster = dir.FirstCluster;
    } else {
        std::string hostDir;
        if (int rc = HostDirOf(drive, rest, hostDir)) return static_cast<uint16_t>(rc);
        gHostItems = ListHostDir(hostDir);
        ++gHostSearchId;
        Put16(a + kStateHostId, gHostSearchId);
    }
    a[kStateDrive] = static_cast<uint8_t>(drive);
    std::memcpy(a + kStatePattern, name11.data(), 11);
    a[kStateAttrs] = static_cast<uint8_t>(attrs);
    Put32(a + kStateSlot, 0);
    Put16(a + kStateDir, dirCluster);
    return ContinueSearch();
}

uint16_t FindNextEntry() {
    UseSearchArea();
    return ContinueSearch();
}

void ReadVolumeLabel() {
    CurrentLabel.clear();
    gTransferArea = LabelFcb;
    PrepareLabelFcb();
    std::memset(LabelFcb + 8, '?', 11);
    char drive = plat::CurrentDrive();
    if (plat::KindOfDrive(drive) != plat::DriveKind::Diskette) return;
    std::shared_ptr<plat::fat::Volume> v;
    plat::fat::DirEntry e;
    bool found = false;
    if (plat::DisketteVolume(drive, v) != 0 || v->FindLabel(e, found) != 0 || !found) return;
    // As DOS answers an extended-FCB search: the header, the drive, then the entry.
    uint8_t* a = gTransferArea;
    a[7] = static_cast<uint8_t>(drive - 'A' + 1);
    std::memcpy(a + 8, e.Raw, 32);
    std::memcpy(a + 8, e.Name11.data(), 11);
    CurrentLabel = e.Name11;
}

uint16_t TodayPacked() {
    plat::CivilDate d = plat::Machine().Today();
    int year = std::clamp(d.Year, plat::kFirstDosYear, plat::kLastDosYear);
    return plat::PackDate(year, d.Month & 15, d.Day & 31);
}

uint16_t DeleteDiskFile(const std::string& name) {
    std::string n = name.substr(0, name.find('\0'));
    char drive;
    std::string rest;
    DriveOf(n, drive, rest);
    plat::DriveKind kind = plat::KindOfDrive(drive);
    if (kind == plat::DriveKind::Unbound) return kPathNotFound;
    std::vector<std::string> dirs;
    std::string name11;
    if (int rc = plat::SplitDosPath(rest, dirs, name11, false)) return static_cast<uint16_t>(rc);

    if (kind == plat::DriveKind::HostDir) {
        std::string hostDir;
        if (int rc = HostDirOf(drive, rest, hostDir)) return static_cast<uint16_t>(rc);
        for (const HostItem& it : ListHostDir(hostDir)) {
            if (it.Name11 != name11) continue;
            if (it.Attr & plat::fat::kAttrReadOnly) return 5;
            if (::unlink(it.HostPath.c_str()) != 0) return static_cast<uint16_t>(plat::IoCodeFromErrno(errno, true));
            return 0;
        }
        return 2;
    }

    std::shared_ptr<plat::fat::Volume> v;
    plat::fat::DirRef dir;
    plat::fat::DirEntry e;
    bool found = false;
    if (int rc = plat::DisketteVolume(drive, v)) return static_cast<uint16_t>(rc);
    if (int rc = plat::WalkDirectories(*v, dirs, dir)) return static_cast<uint16_t>(rc);
    if (int rc = v->FindName(dir, name11, e, found)) return static_cast<uint16_t>(rc);
    if (!found) return 2;
    // As DOS's delete: hidden and system files go, read-only files and
    // directories do not.
    if (e.IsDirectory() || (e.Attr & plat::fat::kAttrReadOnly)) return 5;
    return static_cast<uint16_t>(v->DeleteEntry(dir, e));
}

uint8_t RenameVolumeLabel(const std::string& oldLabel, const std::string& newLabel) {
    PrepareLabelFcb();
    std::string old11 = Pad11(oldLabel);
    std::string new11 = Pad11(newLabel);
    std::memcpy(LabelFcb + 8, old11.data(), 11);
    std::memcpy(LabelFcb + 24, new11.data(), 11);

    char drive = plat::CurrentDrive();
    if (plat::KindOfDrive(drive) != plat::DriveKind::Diskette) return kFcbFailed;
    std::shared_ptr<plat::fat::Volume> v;
    plat::fat::DirEntry e;
    bool found = false;
    if (plat::DisketteVolume(drive, v) != 0 || v->FindLabel(e, found) != 0 || !found) return kFcbFailed;
    for (int i = 0; i < 11; ++i) {
        if (old11[i] != '?' && old11[i] != e.Name11[i]) return kFcbFailed;
        if (new11[i] == '?') new11[i] = e.Name11[i];  // as DOS's rename: "?" keeps the old character
    }
    if (!LabelAcceptable(new11) || !v->Writable()) return kFcbFailed;
    uint8_t raw[32];
    std::memcpy(raw, e.Raw, 32);
    PutEntryName(raw, new11);
    if (v->PutRootEntry(e.Slot, raw) != 0 || v->PutBootLabel(new11) != 0) {
        v->Discard();
        return kFcbFailed;
    }
    return v->Commit() == 0 ? 0 : kFcbFailed;
}

uint8_t CreateVolumeLabel(const std::string& newLabel) {
    PrepareLabelFcb();
    std::string new11 = Pad11(newLabel);
    std::memcpy(LabelFcb + 8, new11.data(), 11);

    char drive = plat::CurrentDrive();
    if (plat::KindOfDrive(drive) != plat::DriveKind::Diskette || !LabelAcceptable(new11)) return kFcbFailed;
    std::shared_ptr<plat::fat::Volume> v;
    plat::fat::DirEntry e;
    bool found = false;
    if (plat::DisketteVolume(drive, v) != 0 || v->FindLabel(e, found) != 0 || found) return kFcbFailed;
    if (!v->Writable()) return kFcbFailed;
    // The first free or deleted slot of the root.
    plat::fat::DirEntry slotEntry;
    uint32_t slot = 0;
    for (;; ++slot) {
        bool past = false;
        if (v->EntryAt(plat::fat::DirRef{}, slot, slotEntry, past) != 0 || past) return kFcbFailed;
        if (slotEntry.IsFree()) break;
    }
    uint8_t raw[32] = {};
    PutEntryName(raw, new11);
    raw[11] = plat::fat::kAttrVolume;
    uint16_t time = NowPackedTime();
    uint16_t date = TodayPacked();
    Put16(raw + 22, time);
    Put16(raw + 24, date);
    int rc = v->PutRootEntry(slot, raw);
    // Taking the end marker's slot: the slot after it becomes the end marker,
    // whatever it held, so that nothing beyond the old end comes to light.
    if (rc == 0 && slotEntry.IsEnd()) {
        plat::fat::DirEntry next;
        bool past = false;
        rc = v->EntryAt(plat::fat::DirRef{}, slot + 1, next, past);
        if (rc == 0 && !past && !next.IsEnd()) {
            uint8_t zero[32] = {};
            rc = v->PutRootEntry(slot + 1, zero);
        }
    }
    if (rc == 0) rc = v->PutBootLabel(new11);
    if (rc != 0) {
        v->Discard();
        return kFcbFailed;
    }
    return v->Commit() == 0 ? 0 : kFcbFailed;
}

void ResetDiskServices() {
    std::memset(DirSearchArea, 0, sizeof DirSearchArea);
    std::memset(LabelFcb, 0, sizeof LabelFcb);
    NameBuf.clear();
    CurrentLabel.clear();
    gTransferArea = DirSearchArea;
    gHostItems.clear();
    plat::ForgetDiskettes();
}

void InstallDisketteDrives() {
    plat::SetDisketteOpener(&OpenDisketteFile);
    ResetDiskServices();
}
