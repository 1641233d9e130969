#include "disk/DiskServices.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/Backend.h"
#include "platform/DosDate.h"
#include "platform/DosError.h"
#include "platform/DosName.h"
#include "platform/Drive.h"
#include "platform/FindArea.h"
#include "platform/LittleEndian.h"

uint8_t DirSearchArea[plat::kFindAreaSize];
std::string NameBuf;
std::string CurrentLabel;
uint8_t LabelFcb[44];
const std::string RootPattern("\\*.*\0", 5);

namespace {

constexpr uint16_t kNoMoreFiles = plat::err::NoMoreFiles;
constexpr uint16_t kPathNotFound = plat::err::PathNotFound;
constexpr uint8_t kFcbFailed = 0xFF;

// What the last label read met.
uint16_t gLabelResult = 0;

// Where the find and label services put what they found (DOS's transfer area).
uint8_t* gTransferArea = DirSearchArea;

// Layout of the search state in the first 21 bytes of the find area.
constexpr int kStateDrive = 0;     // drive letter; 0 = no search
constexpr int kStatePattern = 1;   // 11-character name pattern
constexpr int kStateAttrs = 12;
constexpr int kStateSlot = 13;     // next directory slot, 32 bits
constexpr int kStateDir = 17;      // the drive's id of the directory searched, 32 bits

using plat::Get32;
using plat::Put32;

bool PatternMatches(const uint8_t* pattern11, const std::string& name11) {
    for (int i = 0; i < 11; ++i)
        if (pattern11[i] != '?' && static_cast<char>(pattern11[i]) != name11[i]) return false;
    return true;
}

// DOS's rule for search attributes: normal and read-only files always;
// hidden, system and directories only when asked for; the label only when
// asked for, and nothing but the label when that is all that is asked.
bool AttrsMatch(uint8_t attr, uint8_t search, bool isLabel) {
    using namespace plat::attr;
    if (search == kVolume) return isLabel;
    if (isLabel) return (search & kVolume) != 0;
    return (attr & (kHidden | kSystem | kDirectory) & ~search) == 0;
}

// Goes on with the search described by the state of the transfer area.
uint16_t ContinueSearch() {
    uint8_t* a = gTransferArea;
    char drive = static_cast<char>(a[kStateDrive]);
    if (drive < 'A' || drive > 'Z') return kNoMoreFiles;
    plat::DosDrive* d = plat::DriveOf(drive);
    if (d == nullptr) return kNoMoreFiles;
    uint8_t attrs = a[kStateAttrs];
    uint32_t slot = Get32(a + kStateSlot);
    uint32_t dir = Get32(a + kStateDir);
    for (;;) {
        plat::DirItem e;
        bool end = false;
        int rc = d->NextEntry(dir, slot, e, end);
        Put32(a + kStateSlot, slot);
        if (rc != 0) return static_cast<uint16_t>(rc);
        if (end) return kNoMoreFiles;
        if (!PatternMatches(a + kStatePattern, e.Name11) || !AttrsMatch(e.Attr, attrs, e.IsLabel)) continue;
        plat::FindView{a}.Fill(e.Attr, e.Time, e.Date, e.Size, e.Name);
        return 0;
    }
}

// The diskette's label with a name: the characters a label cannot hold, and
// a leading blank (a blank label would read as a label of blanks), refused.
bool LabelAcceptable(const std::string& label11) {
    if (label11.size() != 11 || label11[0] == ' ') return false;
    for (char ch : label11) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (!plat::IsLabelChar(c)) return false;
    }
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
    LabelFcb[6] = plat::attr::kVolume;
}

uint16_t NowPackedTime() {
    time_t t = std::time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    return plat::PackTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The drive a path names, or the current one, and the rest of the path.
void DriveOf(const std::string& path, char& drive, std::string& rest) {
    if (!plat::SplitDrive(path, drive, rest)) {
        drive = plat::CurrentDrive();
        rest = path;
    }
}

}  // namespace

int32_t DriveFreeBytes(char drive) {
    if (drive == ' ') drive = plat::CurrentDrive();
    plat::DosDrive* d = plat::DriveOf(drive);
    uint64_t bytes = 0;
    if (d == nullptr || d->FreeBytes(bytes) != 0) return -1;
    return static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX));
}

void UseSearchArea() { gTransferArea = DirSearchArea; }

uint16_t FindFirstEntry(const std::string& pattern, uint16_t attrs) {
    std::string p = pattern.substr(0, std::min<size_t>(pattern.size(), 64));
    p = p.substr(0, p.find('\0'));
    UseSearchArea();
    uint8_t* a = gTransferArea;
    std::memset(a, 0, 21);

    char drive;
    std::string rest;
    DriveOf(p, drive, rest);
    plat::DosDrive* d = plat::DriveOf(drive);
    if (d == nullptr) return kPathNotFound;
    plat::DosPath path;
    if (int rc = plat::ParseDosPath(rest, true, path)) return static_cast<uint16_t>(rc);
    uint32_t dir = 0;
    if (int rc = d->OpenDirectory(path, dir)) return static_cast<uint16_t>(rc);
    a[kStateDrive] = static_cast<uint8_t>(drive);
    std::memcpy(a + kStatePattern, path.Name11.data(), 11);
    a[kStateAttrs] = static_cast<uint8_t>(attrs);
    Put32(a + kStateSlot, 0);
    Put32(a + kStateDir, dir);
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
    plat::DosDrive* d = plat::DriveOf(drive);
    plat::DirItem e;
    bool found = false;
    gLabelResult = static_cast<uint16_t>(d == nullptr ? int{plat::err::InvalidDrive} : d->ReadLabel(e, found));
    if (gLabelResult != 0 || !found) return;
    // As DOS answers an extended-FCB search: the header, the drive, then the entry.
    uint8_t* a = gTransferArea;
    a[7] = static_cast<uint8_t>(drive - 'A' + 1);
    std::memcpy(a + 8, e.Raw, 32);
    std::memcpy(a + 8, e.Name11.data(), 11);
    CurrentLabel = e.Name11;
}

uint16_t LastLabelResult() { return gLabelResult; }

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
    plat::DosDrive* d = plat::DriveOf(drive);
    if (d == nullptr) return kPathNotFound;
    plat::DosPath path;
    if (int rc = plat::ParseDosPath(rest, false, path)) return static_cast<uint16_t>(rc);
    return static_cast<uint16_t>(d->DeleteFile(path));
}

uint8_t RenameVolumeLabel(const std::string& oldLabel, const std::string& newLabel) {
    PrepareLabelFcb();
    std::string old11 = Pad11(oldLabel);
    std::string new11 = Pad11(newLabel);
    std::memcpy(LabelFcb + 8, old11.data(), 11);
    std::memcpy(LabelFcb + 24, new11.data(), 11);

    plat::DosDrive* d = plat::DriveOf(plat::CurrentDrive());
    plat::DirItem e;
    bool found = false;
    if (d == nullptr || d->ReadLabel(e, found) != 0 || !found) return kFcbFailed;
    for (int i = 0; i < 11; ++i) {
        if (old11[i] != '?' && old11[i] != e.Name11[i]) return kFcbFailed;
        if (new11[i] == '?') new11[i] = e.Name11[i];  // as DOS's rename: "?" keeps the old character
    }
    if (!LabelAcceptable(new11)) return kFcbFailed;
    return d->RenameLabel(new11) == 0 ? 0 : kFcbFailed;
}

uint8_t CreateVolumeLabel(const std::string& newLabel) {
    PrepareLabelFcb();
    std::string new11 = Pad11(newLabel);
    std::memcpy(LabelFcb + 8, new11.data(), 11);

    plat::DosDrive* d = plat::DriveOf(plat::CurrentDrive());
    if (d == nullptr || !LabelAcceptable(new11)) return kFcbFailed;
    return d->CreateLabel(new11, TodayPacked(), NowPackedTime()) == 0 ? 0 : kFcbFailed;
}

void ResetDiskServices() {
    std::memset(DirSearchArea, 0, sizeof DirSearchArea);
    std::memset(LabelFcb, 0, sizeof LabelFcb);
    NameBuf.clear();
    CurrentLabel.clear();
    gLabelResult = 0;
    gTransferArea = DirSearchArea;
    plat::ForgetDiskettes();
}
