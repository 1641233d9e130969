// A host directory bound as a drive: its regular files that have DOS names,
// listed in name order; no label, and no writes but deletion.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Dos.h"
#include "platform/DosError.h"
#include "platform/DosDate.h"
#include "platform/DosName.h"
#include "platform/DriveKinds.h"
#include "platform/RunState.h"
#include "platform/RunTime.h"

namespace plat {

namespace {

// A regular file of a host directory that has a DOS name.
struct HostItem {
    std::string Name11;
    std::string Name;   // "NAME.EXT"
    std::string HostPath;
    uint8_t Attr;
    uint16_t Time, Date;
    uint32_t Size;
};

// Host names beyond ASCII have no code-page-437 form here.
bool HostNameChar(unsigned char c) { return c < 0x7F && IsDosNameChar(c); }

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
        it.Attr = static_cast<uint8_t>(attr::kArchive | ((st.st_mode & 0222) == 0 ? attr::kReadOnly : 0));
        DosStampOf(st.st_mtime, it.Date, it.Time);
        it.Size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        items.push_back(it);
    }
    std::stable_sort(items.begin(), items.end(), [](const HostItem& a, const HostItem& b) { return a.Name11 < b.Name11; });
    items.erase(std::unique(items.begin(), items.end(), [](const HostItem& a, const HostItem& b) { return a.Name11 == b.Name11; }),
                items.end());
    return items;
}

class HostDrive : public DosDrive {
public:
    explicit HostDrive(std::string dir) : dir_(std::move(dir)) {}

    DriveKind Kind() const override { return DriveKind::HostDir; }
    bool HostRoot(std::string& dir) const override {
        dir = dir_;
        return true;
    }

    int FreeBytes(uint64_t& bytes) override {
        struct statvfs sv;
        if (::statvfs(dir_.c_str(), &sv) != 0) return kDriveNotReady;
        bytes = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
        return 0;
    }

    int OpenDirectory(const DosPath& path, uint32_t& dirId) override {
        std::string dir;
        if (int rc = DirOf(path, dir)) return rc;
        items_ = ListHostDir(dir);
        // Listings are told apart across drives and remounts by a number of the run.
        listing_ = ++Run().Drives.Listings;
        dirId = listing_;
        return 0;
    }

    int NextEntry(uint32_t dirId, uint32_t& slot, DirItem& item, bool& end) override {
        end = true;
        if (dirId != listing_) return 0;
        for (; slot < items_.size(); ++slot) {
            const HostItem& it = items_[slot];
            struct stat st;
            if (::stat(it.HostPath.c_str(), &st) != 0) continue;  // deleted since the search began
            item = DirItem{};
            item.Name11 = it.Name11;
            item.Name = it.Name;
            item.Attr = it.Attr;
            item.Time = it.Time;
            item.Date = it.Date;
            item.Size = it.Size;
            ++slot;
            end = false;
            return 0;
        }
        return 0;
    }

    int ReadLabel(DirItem&, bool& found) override {
        found = false;
        return 0;
    }
    int RenameLabel(const std::string&) override { return err::AccessDenied; }
    int CreateLabel(const std::string&, uint16_t, uint16_t) override { return err::AccessDenied; }

    int DeleteFile(const DosPath& path) override {
        std::string dir;
        if (int rc = DirOf(path, dir)) return rc;
        for (const HostItem& it : ListHostDir(dir)) {
            if (it.Name11 != path.Name11) continue;
            if (it.Attr & attr::kReadOnly) return err::AccessDenied;
            if (::unlink(it.HostPath.c_str()) != 0) return IoCodeFromErrno(errno, true);
            return 0;
        }
        return err::FileNotFound;
    }

    int OpenFile(const DosPath&, std::unique_ptr<FileSource>&) override { return err::FileNotFound; }

    int ReadFileSectors(const DosPath& path, const fat::SectorSink& sink) override {
        std::string host;
        if (int rc = HostPathUnder(dir_, path.Text, host)) return rc;
        int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return IoCodeFromErrno(errno, false);
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return err::AccessDenied;
        }
        uint8_t block[512];
        uint64_t size = static_cast<uint64_t>(st.st_size);
        for (uint64_t i = 0; i * 512 < size; ++i) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(512, size - i * 512));
            ssize_t r = ::pread(fd, block, n, static_cast<off_t>(i * 512));
            int rc = r == static_cast<ssize_t>(n) ? 0 : r < 0 ? IoCodeFromErrno(errno, false) : err::DiskReadError;
            sink(static_cast<uint32_t>(i), rc, rc == 0 ? block : nullptr, rc == 0 ? n : 0);
        }
        ::close(fd);
        return 0;
    }

private:
    // The host directory that the directory part of a DOS path names.
    int DirOf(const DosPath& path, std::string& dir) const {
        const std::string& rest = path.Text;
        size_t cut = rest.find_last_of("\\/");
        std::string part = cut == std::string::npos ? "" : rest.substr(0, cut);
        if (part.find_first_not_of("\\/.") == std::string::npos) {
            dir = dir_;
            return 0;
        }
        std::string host;
        if (int rc = HostPathUnder(dir_, part, host)) return rc;
        struct stat st;
        if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return err::PathNotFound;
        dir = host;
        return 0;
    }

    std::string dir_;
    std::vector<HostItem> items_;  // the latest listing
    uint32_t listing_ = 0;
};

}  // namespace

std::unique_ptr<DosDrive> MakeHostDrive(std::string dir) { return std::make_unique<HostDrive>(std::move(dir)); }

}  // namespace plat
