#include "platform/Dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/DosError.h"
#include "platform/Drive.h"
#include "platform/RunTime.h"

namespace plat {

namespace {


bool IsDirectory(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Finds a name in a host directory without regard to case; an exact match wins.
std::string MatchInDir(const std::string& dir, const std::string& name) {
    struct stat st;
    std::string exact = dir + "/" + name;
    if (::lstat(exact.c_str(), &st) == 0) return name;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return name;
    std::string found = name;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

class HostFile : public FileSource {
public:
    explicit HostFile(int fd) : fd_(fd) {}
    ~HostFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    long Size() override {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }
    int ReadAt(long pos, void* buf, size_t n, size_t& got) override {
        got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd_, static_cast<char*>(buf) + got, n - got, pos + static_cast<long>(got));
            if (r < 0) {
                if (errno == EINTR) continue;
                return IoCodeFromErrno(errno, false);
            }
            if (r == 0) break;
            got += static_cast<size_t>(r);
        }
        return 0;
    }
    int WriteAt(long pos, const void* buf, size_t n) override {
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, pos + static_cast<long>(done));
            if (r < 0) {
                if (errno == EINTR) continue;
                return IoCodeFromErrno(errno, true);
            }
            done += static_cast<size_t>(r);
        }
        return 0;
    }
    int Close() override {
        int code = ::close(fd_) != 0 ? IoCodeFromErrno(errno, true) : 0;
        fd_ = -1;
        return code;
    }

private:
    int fd_;
};

// A path that begins with "\\" or "/" (which DOS reads as "\\") and names no
// drive starts at the root of the current drive, never at the host's root.
std::string RootedOnCurrentDrive(const std::string& path) {
    if (path.empty() || (path[0] != '/' && path[0] != '\\')) return path;
    return std::string(1, CurrentDrive()) + ":" + path;
}

int OpenHost(DosFile& f, const std::string& path, int flags) {
    f.Source.reset();
    f.Pos = 0;
    f.Path = path;
    char drive;
    std::string rest;
    std::string root;
    if (SplitDrive(RootedOnCurrentDrive(path), drive, rest)) {
        DosDrive* d = DriveOf(drive);
        if (d != nullptr && !d->HostRoot(root)) {
            if (flags & O_CREAT) return err::DriveNotReady;  // diskette files are only read
            DosPath dp;
            if (int code = ParseDosPath(rest, false, dp)) return code;
            return d->OpenFile(dp, f.Source);
        }
    }
    std::string host;
    int code = HostPathOf(path, host);
    if (code != 0) return code;
    if (IsDirectory(host)) return err::AccessDenied;
    int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0 && (flags & O_ACCMODE) == O_RDWR && !(flags & O_CREAT) &&
        (errno == EACCES || errno == EROFS || errno == EPERM))  // EPERM: an immutable file
        fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // reading is all a read-only file allows
    if (fd < 0) return IoCodeFromErrno(errno, (flags & O_CREAT) != 0);
    f.Source = std::make_unique<HostFile>(fd);
    return 0;
}

}  // namespace

bool SplitDrive(const std::string& path, char& drive, std::string& rest) {
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        rest = path.substr(2);
        return true;
    }
    return false;
}

std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path + "/") {
        if (c == '\\' || c == '/') {
            if (cur == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!cur.empty() && cur != ".") {
                parts.push_back(cur);
            }
            cur.clear();
        } else {
            cur += c;
        }
    }
    return parts;
}

int HostPathOf(const std::string& path, std::string& host) {
    char drive;
    std::string rest;
    std::string base;
    if (SplitDrive(path, drive, rest)) {
        DosDrive* d = DriveOf(drive);
        if (d == nullptr) return err::InvalidDrive;
        if (!d->HostRoot(base)) return err::PathNotFound;
    } else if (RootedOnCurrentDrive(path) != path) {
        return HostPathOf(RootedOnCurrentDrive(path), host);
    } else {
        base = StartHostDir();
        rest = path;
    }
    return HostPathUnder(base, rest, host);
}

int HostPathUnder(const std::string& base, const std::string& rest, std::string& host) {
    std::vector<std::string> parts = PathComponents(rest);
    if (parts.empty()) return err::PathNotFound;
    std::string dir = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name = MatchInDir(dir.empty() ? "/" : dir, parts[i]);
        dir += "/" + name;
        if (i + 1 < parts.size() && !IsDirectory(dir)) return err::PathNotFound;
    }
    host = dir;
    return 0;
}

int DosOpen(DosFile& f, const std::string& path) { return OpenHost(f, path, O_RDWR); }

int DosCreate(DosFile& f, const std::string& path) {
    return OpenHost(f, path, O_RDWR | O_CREAT | O_TRUNC);
}

bool DosExists(const std::string& path) {
    std::string host;
    struct stat st;
    return HostPathOf(path, host) == 0 && ::stat(host.c_str(), &st) == 0;
}

int DosRead(DosFile& f, void* buf, size_t n, size_t& got) {
    got = 0;
    if (!f.Source) return err::FileNotOpen;
    int code = f.Source->ReadAt(f.Pos, buf, n, got);
    f.Pos += static_cast<long>(got);
    return code;
}

int DosWrite(DosFile& f, const void* buf, size_t n) {
    if (!f.Source) return err::FileNotOpen;
    int code = f.Source->WriteAt(f.Pos, buf, n);
    if (code == 0) f.Pos += static_cast<long>(n);
    return code;
}

int DosSeek(DosFile& f, long pos) {
    if (!f.Source) return err::FileNotOpen;
    f.Pos = pos;
    return 0;
}

long DosFileSize(DosFile& f) { return f.Source ? f.Source->Size() : 0; }

int DosClose(DosFile& f) {
    if (!f.Source) return err::FileNotOpen;
    int code = f.Source->Close();
    f.Source.reset();
    return code;
}

}  // namespace plat
