/*
 * Runs the catalogue update over a list of media with no one at the keyboard. RunUpdate settles
 * the drive, locks and loads the catalogue, has ExpandMedia turn the operands into media, and
 * passes them one by one to UpdateOne. The interactive update code does the work: BatchMachine
 * stands in for screen and keyboard, and BatchAnswers for the user's replies, refilled for each
 * medium. Results come back through the global LastUpdate and are summed in Totals. The catalogue
 * changes in memory only and is written once after the last medium, so the lock has to span load
 * to save.
 */
#include "cli/BatchUpdate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"
#include "catalog/CatalogLock.h"
#include "shell/CatalogGuard.h"
#include "cli/CatalogData.h"
#include "cli/Preserve.h"
#include "disk/DirBatch.h"
#include "disk/DiskServices.h"
#include "disk/Update.h"
#include "platform/Dos.h"
#include "platform/DosName.h"
#include "platform/DriveTable.h"
#include "platform/RunTime.h"
#include "platform/Drive.h"
#include "platform/fat/BlockDevice.h"
#include "screen/Text.h"
#include "shell/Config.h"
#include "shell/Program.h"
#include "screen/Shared.h"

namespace cli {

namespace {

constexpr size_t kDescrLen = 33;

// Changes ASCII letters only ('a' 97 becomes 'A' 65); bytes from 80h up, such as code page 437
// letters or parts of UTF-8 characters, pass through unchanged.
std::string ToUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

}  // namespace

// Works line by line: finds the name, quoted or up to the first blank, checks that it fits 8.3,
// then trims what follows into the description. A line that fails a step is passed over without an
// error, so one bad line costs only itself.
std::map<std::string, std::string> ParseDescriptions(const std::string& bytes) {
    std::map<std::string, std::string> out;
    // Text ends at the first 1Ah, the DOS end-of-file mark; without one, find gives npos and
    // substr takes everything.
    std::string text = bytes.substr(0, bytes.find('\x1A'));
    size_t pos = 0;
    while (pos < text.size()) {
        // CR and LF each end a line. A CR LF pair therefore yields an extra empty line, which the
        // test for a blank line drops.
        size_t end = text.find_first_of("\r\n", pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        std::string name;
        size_t rest;
        if (line[b] == '"') {
            // The closing quote is looked for in this line only; a quoted name left open makes the
            // line unusable.
            size_t close = line.find('"', b + 1);
            if (close == std::string::npos) continue;
            name = line.substr(b + 1, close - b - 1);
            rest = close + 1;
        } else {
            rest = line.find_first_of(" \t", b);
            // A name with nothing after it has no description to give.
            if (rest == std::string::npos) continue;
            name = line.substr(b, rest - b);
        }
        // Only names that can stand in a FAT directory as they are.
        name = ToUpper(name);
        // Split at the first dot, so that a second one lands in ext and is caught: A.B.C gives
        // base A and ext B.C, which is only 3 long but holds a dot.
        size_t dot = name.find('.');
        std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) continue;
        if (name.find(' ') != std::string::npos) continue;
        std::string descr = line.substr(std::min(rest, line.size()));
        descr = descr.substr(0, descr.find('\x04'));  // extended information follows 04h
        size_t d = descr.find_first_not_of(" \t");
        descr = d == std::string::npos ? "" : descr.substr(d);
        while (!descr.empty() && (descr.back() == ' ' || descr.back() == '\t')) descr.pop_back();
        // Skipped before the map is touched, so a line without text does not take the place of a
        // later line for the same name that has some.
        if (descr.empty()) continue;
        // emplace leaves an entry that is already there alone; assigning with [] instead would let
        // the last line win.
        out.emplace(FormatFileName(name + '\0'), descr.substr(0, kDescrLen));
    }
    return out;
}

// For /img/tools.img the folder and the extension go, TOOLS is left, and six blanks pad it to 11.
// The caller must be ready for an empty result, as from a name with no usable ASCII character.
std::string LabelFromFileName(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    size_t dot = base.find_last_of('.');
    // A dot in first place starts a hidden file's name, not an extension, so .img keeps its whole
    // name.
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    std::string label;
    // Host names are UTF-8: only their ASCII characters have a sure code-page-437 form.
    for (char c : ToUpper(base)) {
        unsigned char u = static_cast<unsigned char>(c);
        // While label is still empty a blank is dropped, so the label cannot begin with one, even
        // when the characters before it were left out.
        if (u < 0x80 && plat::IsLabelChar(u) && !(label.empty() && c == ' ')) label += c;
    }
    // Cut before trimming: the cut at 11 can itself leave a blank at the end.
    label = label.substr(0, 11);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label.empty() ? "" : PadRight(label, 11, ' ');
}

bool IsImageFileName(const std::string& name) {
    size_t dot = name.find_last_of('.');
    // A name that is nothing but an extension, such as .img, is not taken for an image.
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = ToUpper(name.substr(dot + 1));
    for (const char* e : {"IMG", "IMA", "VFD", "FLP", "DSK", "IMD"})
        if (ext == e) return true;
    return false;
}

namespace {

// The machine of a run without a user: nothing is shown, nothing is typed.
class BatchMachine : public plat::Backend {
public:
    explicit BatchMachine(const std::function<plat::CivilDate()>& today) : today_(today) {}
    void Present(const plat::DisplayState&) override {}
    // Throws instead of waiting, because no key would ever come and the run would hang.
    plat::KeyEvent WaitKey() override { throw Failure("the update asked for a key"); }
    bool KeyWaiting() override { return false; }
    void Tone(int, int) override {}
    void Delay(int) override {}
    plat::CivilDate Today() override {
        // A date function given by the caller goes before the system clock; it may be empty, which
        // means the local date.
        if (today_) return today_();
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    }
    bool Monochrome() override { return false; }
    void Restore() override {}

private:
    std::function<plat::CivilDate()> today_;
};

// Answers for the batch: the diskette is always ready, a known volume is
// always updated, descriptions come from DESCRIPT.ION, never from the keyboard.
class BatchAnswers : public UpdateAnswers {
public:
    // Replaced by UpdateOne for each medium; the keys are names in the form FormatFileName gives,
    // and have to match item.Name.
    std::map<std::string, std::string> Descriptions;
    // The label for a medium that has none; stays empty when the medium has its own.
    std::string Fallback;

    void DiskReady() override {}
    bool UpdateKnownVolume() override { return true; }
    std::string Description(const DirItem& item, const std::string& current, bool known) override {
        // A description already in the catalogue is not offered a replacement, and neither is an
        // item with a non-blank ArcFlag looked up: DESCRIPT.ION speaks of the files in the
        // directory, and a name inside an archive could match one by chance.
        if ((known && !current.empty()) || item.ArcFlag != ' ') return "";
        auto it = Descriptions.find(item.Name.Str());
        return it == Descriptions.end() ? "" : it->second;
    }
    std::string LabelForUnlabelled() override { return Fallback; }
    void Acknowledge() override {}
};

// The catalogue in memory, to tell whether anything changed and to put it
// back when a medium stops halfway.
struct Snapshot {
    // Counted from 0 here and from 1 in the catalogue: element 0 is the record at position 1. The
    // member hides the global of the same name, which is why the methods write ::Entries.
    std::vector<CatRecord> Entries;
    std::vector<VolumeInfo> Volumes;

    static Snapshot Take() {
        // Copies the records themselves, not the pool's pointers, since an update overwrites the
        // records in place.
        Snapshot s;
        for (int i = 1; i <= EntryCount; ++i) s.Entries.push_back(*::Entries[i]);
        for (int i = 1; i <= VolumeCount; ++i) s.Volumes.push_back(Vol(i));
        return s;
    }
    void Restore() const {
        // Both counts are put back along with the records, so whatever was added beyond them drops
        // out. The records are written through the pool's pointers, so the blocks that were in use
        // at Take must still be there.
        EntryCount = static_cast<int16_t>(Entries.size());
        for (size_t i = 0; i < Entries.size(); ++i) *::Entries[i + 1] = Entries[i];
        VolumeCount = static_cast<int16_t>(Volumes.size());
        for (size_t i = 0; i < Volumes.size(); ++i) Vol(static_cast<int>(i) + 1) = Volumes[i];
    }
    bool SameAsCatalog() const {
        // The counts are compared first: the loops below index the saved vectors by the current
        // counts and would run past their end if these were larger.
        if (static_cast<int>(Entries.size()) != EntryCount || static_cast<int>(Volumes.size()) != VolumeCount)
            return false;
        // Compares raw bytes position by position, so the same records in another order count as a
        // change.
        for (int i = 1; i <= EntryCount; ++i)
            if (std::memcmp(&Entries[static_cast<size_t>(i) - 1], ::Entries[i], sizeof(CatRecord)) != 0) return false;
        for (int i = 1; i <= VolumeCount; ++i)
            if (std::memcmp(&Volumes[static_cast<size_t>(i) - 1], &Vol(i), sizeof(VolumeInfo)) != 0) return false;
        return true;
    }
};

// Joins by text alone: with base /home/a, disks/x.img becomes /home/a/disks/x.img, while
// /mnt/x.img stays as it is.
std::string Absolute(const std::string& base, const std::string& p) { return !p.empty() && p[0] == '/' ? p : base + "/" + p; }

}  // namespace

// Nothing is thrown for a medium that cannot be used. It goes into the list with its reason in
// Skip, so that it is reported in its turn and the others are still updated.
std::vector<Medium> ExpandMedia(const Invocation& inv, char drive) {
    std::vector<Medium> media;
    if (inv.Operands.empty()) {
        std::string bound = plat::DriveHostPath(drive);
        media.push_back({bound, std::string(1, drive) + ": (" + bound + ")", ""});
        if (plat::KindOfDrive(drive) != plat::DriveKind::Diskette)
            media.back().Skip = "the drive is bound to no diskette image or device";
        return media;
    }
    for (const std::string& op : inv.Operands) {
        // Operands count from the start-up directory, but the name shown stays as it was typed.
        std::string host = Absolute(inv.StartDir, op);
        struct stat st;
        if (::stat(host.c_str(), &st) != 0) {
            media.push_back({host, op, std::strerror(errno)});
            continue;
        }
        // Anything but a folder is taken without a look at its name; the extension matters only
        // for files found inside a folder.
        if (!S_ISDIR(st.st_mode)) {
            media.push_back({host, op, ""});
            continue;
        }
        std::vector<std::string> names;
        if (DIR* d = ::opendir(host.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                struct stat fst;
                // stat follows symbolic links, so a link to an image is taken, while a folder
                // named like an image (OLD.IMG) is not entered.
                if (IsImageFileName(n) && ::stat((host + "/" + n).c_str(), &fst) == 0 && !S_ISDIR(fst.st_mode))
                    names.push_back(n);
            }
            ::closedir(d);
        }
        // readdir gives names in no fixed order. Sorting makes runs repeatable, which matters
        // because the order decides which media get the last free room in the catalogue. Bytes are
        // compared, so B.IMG comes before a.img.
        std::sort(names.begin(), names.end());
        if (names.empty()) media.push_back({host, op, "holds no diskette images"});
        // Both disks and disks/ show their files as disks/A.IMG.
        std::string prefix = op.back() == '/' ? op : op + "/";
        for (const std::string& n : names) media.push_back({host + "/" + n, prefix + n, ""});
    }
    return media;
}

namespace {

// The drive errors get wording that fits a diskette; every other code is left to the general
// IoReason.
std::string DriveReason(int code) {
    switch (code) {
        case plat::kDriveNotReady: return "no diskette in the drive (drive not ready)";
        case plat::kDataError: return "data error: sectors cannot be read";
        case plat::kSectorNotFound: return "sector not found: sectors cannot be read";
        case plat::kUnknownMedia: return "not a FAT diskette (unknown media)";
        case plat::kReadFault: return "read fault";
        default: return plat::IoReason(code);
    }
}

char DriveOption(const Invocation& inv) {
    std::string d = inv.Get("drive");
    if (d.empty()) return 0;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
    if (c < 'A' || c > 'Z' || (d.size() > 1 && d != std::string(1, d[0]) + ":"))
        throw UsageError("--drive takes a drive letter such as A:, not '" + d + "'");
    if (c == 'C') throw UsageError("--drive: C: is the start-up directory, not a diskette drive");
    return c;
}

// Skipped counts media that were not updated at all. Partial marks a medium that went in but not
// completely, or a hashing problem; either one makes the exit code 1.
struct Totals {
    int VolumesAdded = 0, VolumesUpdated = 0, EntriesAdded = 0, EntriesRemoved = 0, Skipped = 0;
    bool Partial = false;
};

// n counts from 1 and must not be 0, because n - 1 is unsigned. The bar shows the media already
// finished: at the third of four, 20 * 2 / 4 = 10 marks are filled. On anything but a terminal
// nothing is printed, which keeps control codes out of logs.
void Progress(const Env& env, size_t n, size_t total, const std::string& name, int entries) {
    if (!env.ErrIsTerminal) return;
    const size_t width = 20;
    size_t filled = total ? width * (n - 1) / total : 0;
    std::string bar = std::string(filled, '#') + std::string(width - filled, '.');
    std::fprintf(env.Err, "\r\033[K[%s] %zu/%zu %s  %d entries", bar.c_str(), n, total, name.c_str(), entries);
    std::fflush(env.Err);
}

// Wipes the progress line, which has no line end, so that a message printed next does not run on
// behind it.
void EndProgress(const Env& env) {
    if (!env.ErrIsTerminal) return;
    std::fprintf(env.Err, "\r\033[K");
    std::fflush(env.Err);
}

void Skip(const Env& env, Totals& t, const std::string& name, const std::string& reason) {
    EndProgress(env);
    std::fprintf(env.Err, "voldex: %s: skipped: %s\n", name.c_str(), reason.c_str());
    ++t.Skipped;
}

// Checks come first and the catalogue is changed last: bind the drive, read the label, settle a
// fallback label, collect descriptions, then update. Each reason not to go on ends in Skip, which
// counts the medium and lets the caller's loop continue.
void UpdateOne(const Invocation& inv, const Medium& m, char drive, BatchAnswers& answers, Totals& t,
               HashSession& hashes, const std::string& catalogHost) {
    const Env& env = *inv.Io;
    if (!m.Skip.empty()) return Skip(env, t, m.Shown, m.Skip);
    // Each operand is bound in turn to the same drive letter, so the DOS-style code below reads a
    // new medium under an unchanged name. Without operands the drive keeps the binding it has.
    if (!inv.Operands.empty()) plat::BindDrive(drive, m.Path);
    plat::ForgetDiskettes();
    plat::SelectDrive(drive);
    plat::DosDrive* d = plat::DriveOf(drive);
    if (d == nullptr || d->Kind() != plat::DriveKind::Diskette)
        return Skip(env, t, m.Shown, "not a diskette image or device");
    plat::DirItem label;
    bool found = false;
    if (int rc = d->ReadLabel(label, found)) {
        // A fault recorded for the medium itself says more than the bare error code, so it is
        // preferred when there is one.
        plat::fat::MediumFault fault = plat::DriveFault(drive);
        return Skip(env, t, m.Shown, fault.Reason.empty() ? DriveReason(rc) : "the medium " + fault.Reason);
    }

    ReadVolumeLabel();
    // Must be emptied for each medium: a value left from the one before would be taken as this
    // one's label, both in the update and when the hashes are queued.
    answers.Fallback.clear();
    if (CurrentLabel.empty()) {
        // The store remembers the volume an image was catalogued as.
        answers.Fallback = LabelFromStore(catalogHost, m.Path);
        if (answers.Fallback.empty() && !inv.Has("label-from-name"))
            return Skip(env, t, m.Shown, "no volume label (--label-from-name catalogues it under its file name)");
        if (answers.Fallback.empty()) answers.Fallback = LabelFromFileName(m.Path);
        if (answers.Fallback.empty()) return Skip(env, t, m.Shown, "no volume label, and its name gives none");
    }
    // Emptied even if no DESCRIPT.ION follows, or files here would get the texts of like-named
    // files on the previous medium.
    answers.Descriptions.clear();
    plat::DosFile f;
    // The file is optional: if it cannot be opened or read, the update goes on without
    // descriptions.
    if (plat::DosOpen(f, std::string(1, drive) + ":\\DESCRIPT.ION") == 0) {
        std::string bytes(static_cast<size_t>(plat::DosFileSize(f)), '\0');
        size_t got = 0;
        if (plat::DosRead(f, bytes.data(), bytes.size(), got) == 0) {
            // Cut to what was really read, so the zero bytes of the buffer's unused end are not
            // parsed.
            bytes.resize(got);
            answers.Descriptions = ParseDescriptions(bytes);
        }
        plat::DosClose(f);
    }

    // Taken anew for each medium, so a failure undoes this one alone and keeps what earlier media
    // brought in.
    Snapshot before = Snapshot::Take();
    try {
        UpdateFromDisk();
    } catch (const plat::RunTimeError& e) {
        before.Restore();
        return Skip(env, t, m.Shown, e.Message);
    }
    // Results not named here go on to be counted and queued for hashing.
    switch (LastUpdate.Result) {
        case UpdateReport::NoLabel: return Skip(env, t, m.Shown, "no volume label");
        case UpdateReport::IndexFull:
            return Skip(env, t, m.Shown, "the volume index is full (" + std::to_string(MaxVolumes) + " volumes)");
        case UpdateReport::Cancelled: return Skip(env, t, m.Shown, "not updated");
        case UpdateReport::Unreadable: return Skip(env, t, m.Shown, DriveReason(LastLabelResult()));
        default: break;
    }
    // The condition picks the counter that is raised, so each medium that gets here counts as
    // either added or updated.
    ++(LastUpdate.VolumeAdded ? t.VolumesAdded : t.VolumesUpdated);
    // The hashes go under the label the volume was entered by: the fallback if one was needed,
    // else the medium's own.
    QueueHashes(hashes, m.Path, m.Shown, answers.Fallback.empty() ? CurrentLabel : answers.Fallback);
    t.EntriesAdded += LastUpdate.Added;
    t.EntriesRemoved += LastUpdate.Removed;
    // The volume itself stays in; only the entries that found no room are missing, so this is a
    // partial result and not a skip.
    if (LastUpdate.LeftOut > 0) {
        EndProgress(env);
        std::fprintf(env.Err, "voldex: %s: %d new entries not added: the catalogue is full (%d entries)\n",
                     m.Shown.c_str(), LastUpdate.LeftOut, EntryLimit - 1);
        t.Partial = true;
    }
    // Its members not read keep their entries: the catalogue is not all it could be.
    for (const UpdateReport::UnreadArchive& a : LastUpdate.Unread) {
        EndProgress(env);
        std::fprintf(env.Err, "voldex: %s: %s: not read to its end (%s); entries of its members kept\n",
                     m.Shown.c_str(), a.Name.c_str(), DriveReason(a.Code).c_str());
        t.Partial = true;
    }
    if (LastUpdate.ReadBroken) {
        EndProgress(env);
        std::fprintf(env.Err, "voldex: %s: the directory could not be read to its end; no entries removed\n",
                     m.Shown.c_str());
        t.Partial = true;
    }
}

}  // namespace

// Returns 0 when every medium went in whole and 1 when one was skipped or taken in part. What
// stops the whole run, such as a locked catalogue or a failed save, is thrown as Failure instead.
int RunUpdate(Invocation& inv) {
    const char driveOpt = DriveOption(inv);
    RunOptions options;
    options.StartDir = inv.StartDir;
    if (!inv.Catalog.empty()) options.CatalogPath = Absolute(inv.StartDir, inv.Catalog);
    // The same limits are checked below against the catalogue's real size before it is loaded; the
    // two places must agree.
    options.MaxEntries = kMaxPoolBlocks;
    options.MaxVolumes = kMaxVolumesRaised;
    BatchMachine machine(inv.Io->Today);
    BatchAnswers answers;
    Totals totals;
    // Hands out a pointer to a local object, so it has to be taken back on both ways out of this
    // function.
    SetUpdateAnswers(&answers);
    int code = 0;
    try {
        code = RunBatch(machine, options, [&] {
            // The option goes before the configured drive. Media named as operands need a letter
            // they can be bound to, so if the configuration gives C: or a directory, A: is used;
            // without operands there would be nothing to read, and the run stops.
            char drive = driveOpt ? driveOpt : DiskDrive;
            if (drive == 'C' || plat::KindOfDrive(drive) == plat::DriveKind::HostDir) {
                if (inv.Operands.empty()) throw Failure(std::string(1, drive) + ": is a directory, not a diskette drive");
                if (!driveOpt) drive = 'A';
            }
            // Set for the rest of the run, because the commands read the drive from this global.
            DiskDrive = drive;
            std::string catalogHost;
            if (int rc = ::CatalogHostPath(CatalogPath, catalogHost))
                throw Failure(CatalogPath + ": " + plat::IoReason(rc));
            // One writer at a time, from the load to the save.
            CatalogLock lock;
            std::string holder;
            if (!LockCatalog(catalogHost, lock, holder))
                throw Failure(catalogHost + ": in use by " + holder + "; not updated");
            struct Unlock {
                CatalogLock& L;
                // Runs on a throw too. Locals are destroyed in reverse order, so the hashing set
                // up further down is abandoned first, while the lock is still held.
                ~Unlock() { UnlockCatalog(L); }
            } unlock{lock};
            // Changes a hang-up kept must not be buried under a newer catalogue.
            NoteRecoveryFile();
            if (!NotedRecoveryFile().empty())
                throw Failure(NotedRecoveryFile() + " holds changes not saved by an earlier run; " +
                              "take or drop them in the full-screen program first");
            struct stat st;
            // A catalogue that does not exist yet is no error: nothing is loaded, and the file is
            // written at the end if the media added something.
            if (::stat(catalogHost.c_str(), &st) == 0) {
                // Read into a separate copy only to check it: an unreadable or too large catalogue
                // is refused here, before LoadCatalog fills the pool.
                CatalogData data;
                std::string error;
                if (!ReadCatalogData(catalogHost, data, error)) throw Failure(error);
                if (data.Entries.size() > static_cast<size_t>(kMaxPoolBlocks) ||
                    data.Volumes.size() > static_cast<size_t>(kMaxVolumesRaised))
                    throw Failure(catalogHost + ": too big to update: " + std::to_string(data.Entries.size()) +
                                  " entries on " + std::to_string(data.Volumes.size()) + " volumes (at most " +
                                  std::to_string(kMaxPoolBlocks) + " on " + std::to_string(kMaxVolumesRaised) + ")");
                LoadCatalog();
            }
            // Taken after the load and before the first medium, as the state that the file on disk
            // stands for.
            const Snapshot loaded = Snapshot::Take();
            std::vector<Medium> media = ExpandMedia(inv, drive);
            // With --hash each medium that goes in is read again whole and
            // hashed on other threads meanwhile; what is recorded stays
            // uncommitted until the catalogue is saved.
            HashSession hashes;
            struct Abandon {
                HashSession& S;
                // Also runs after EndHashing on the normal way out, so AbandonHashing must accept
                // a session that has already ended.
                ~Abandon() { AbandonHashing(S); }
            } abandon{hashes};
            if (inv.Has("hash")) BeginHashing(hashes, catalogHost);
            for (size_t i = 0; i < media.size(); ++i) {
                Progress(*inv.Io, i + 1, media.size(), media[i].Shown, totals.EntriesAdded);
                UpdateOne(inv, media[i], drive, answers, totals, hashes, catalogHost);
            }
            EndProgress(*inv.Io);
            // Saved once, by the same safe replace as the S command.
            if (!loaded.SameAsCatalog()) {
                // Reached only if a record changed, so a run that finds nothing new leaves the
                // file as it was. A failure here throws past EndHashing, and the hashes are then
                // abandoned with the changes they belong to.
                if (int rc = WriteCatalogFile(catalogHost))
                    throw Failure(catalogHost + ": not saved: " + plat::IoReason(rc));
            }
            EndHashing(hashes);
            // The catalogue is already saved at this point, so hashing problems are reported and
            // lower the result to partial but undo nothing.
            for (const std::string& p : hashes.Problems) {
                std::fprintf(inv.Io->Err, "voldex: %s\n", p.c_str());
                totals.Partial = true;
            }
        });
    } catch (...) {
        // answers is about to go out of scope; the global pointer to it must be cleared before the
        // exception travels on.
        SetUpdateAnswers(nullptr);
        throw;
    }
    SetUpdateAnswers(nullptr);
    // A run that RunBatch ended with a code is turned into the same Failure as other errors, so
    // the totals are printed only for a completed run.
    if (code != 0) throw Failure(LastStopReport);
    std::fprintf(inv.Io->Out, "%d volumes added, %d updated, %d entries added, %d removed, %d media skipped\n",
                 totals.VolumesAdded, totals.VolumesUpdated, totals.EntriesAdded, totals.EntriesRemoved,
                 totals.Skipped);
    return totals.Skipped > 0 || totals.Partial ? 1 : 0;
}

}  // namespace cli
