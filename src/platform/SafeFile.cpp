#include "platform/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/RunTime.h"

namespace plat {

void (*ReplaceFileHook)(const std::string& tempPath) = nullptr;

namespace {

constexpr const char* kTempMark = ".voldex-";

std::string DirOf(const std::string& p) {
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string NameOf(const std::string& p) {
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Removes temporaries of a target whose writer no longer holds them. A
// writer locks its temporary at once after creating it and checks afterwards
// that it is still there, so one caught between the two only makes that
// writer take a new name.
void RemoveStaleTemps(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d))
        if (IsReplaceTemp(e->d_name, name)) stale.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& s : stale) {
        std::string p = dir + "/" + s;
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(p.c_str());
        ::close(fd);
    }
}

bool SameFile(int fd, const std::string& path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool IsReplaceTemp(const std::string& dirEntry, const std::string& targetName) {
    std::string prefix = "." + targetName + kTempMark;
    return dirEntry.size() == prefix.size() + 6 && dirEntry.compare(0, prefix.size(), prefix) == 0;
}

std::string ResolveLinks(const std::string& hostPath) {
    std::string p = hostPath;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size()) return p;
        std::string to(buf.data(), static_cast<size_t>(n));
        p = !to.empty() && to[0] == '/' ? to : DirOf(p) + "/" + to;
    }
    return p;
}

std::string FileKindName(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFIFO: return "a FIFO";
        case S_IFDIR: return "a directory";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        case S_IFREG: return "a regular file";
        default: return "not a file";
    }
}

int ReadSmallFile(const std::string& hostPath, size_t limit, std::string& text, unsigned* refusedMode) {
    text.clear();
    if (refusedMode != nullptr) *refusedMode = 0;
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return IoCodeFromErrno(errno, false);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int code = IoCodeFromErrno(errno, false);
        ::close(fd);
        return code;
    }
    auto refuse = [&](int code, const std::string& reason) {
        if (refusedMode != nullptr) *refusedMode = st.st_mode;
        return IoCodeWithReason(code, reason);
    };
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(5, "File access denied: " + FileKindName(st.st_mode) + ", not a text file");
    }
    const std::string tooBig = "Disk read error: larger than " + std::to_string(limit / 1024) + " KB, not a file of this kind";
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        return refuse(100, tooBig);
    }
    // Read with a bound of its own: a file may grow, or report no size.
    text.resize(limit + 1);
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = IoCodeFromErrno(errno, false);
            ::close(fd);
            text.clear();
            return code;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    if (got > limit) {
        text.clear();
        return refuse(100, tooBig);
    }
    return 0;
}

int ReplaceFile(const std::string& hostPath, const std::string& bytes) {
    // A file-size limit must be an ordinary write error, not the end of the
    // process with the terminal left raw and a half-written file behind.
    std::signal(SIGXFSZ, SIG_IGN);

    const std::string target = ResolveLinks(hostPath);
    const std::string dir = DirOf(target), name = NameOf(target);
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) return IoCodeWithReason(5, "File access denied: it is a directory");
        if (!S_ISREG(old.st_mode)) return IoCodeWithReason(5, "File access denied: not a regular file");
        // A file without write permission is read-only, also for a process
        // whose rights would let it replace the file anyway.
        if ((old.st_mode & 0222) == 0) return IoCodeWithReason(5, "File access denied: the file is read-only");
        if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT)
            return errno == EROFS ? IoCodeFromErrno(errno, true)
                                  : IoCodeWithReason(5, "File access denied: the file is read-only");
    }
    RemoveStaleTemps(dir, name);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = dir + "/." + name + kTempMark + "XXXXXX";
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return IoCodeFromErrno(errno, true);
        if (::flock(fd, LOCK_EX) == 0 && SameFile(fd, temp)) break;
        ::close(fd);
        fd = -1;
        if (attempt == 10) return IoCodeWithReason(101, "Disk write error: no temporary file could be kept");
    }
    auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        return code;
    };

    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(IoCodeFromErrno(errno, true));
        }
        done += static_cast<size_t>(n);
    }
    if (exists) {
        // Owner first: a change of owner may clear the set-id bits that the
        // mode then gives back.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // not ours to give away: the new file stays the writer's
        }
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        ::fchmod(fd, NewFileMode());
    }
    if (ReplaceFileHook != nullptr) ReplaceFileHook(temp);
    if (::fsync(fd) != 0) return fail(IoCodeFromErrno(errno, true));
    // Renamed while still locked: another writer's clean-up would take an
    // unlocked temporary for a stale one.
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(IoCodeFromErrno(errno, true));
    ::close(fd);  // the data is on disk already (fsync), so a late close error changes nothing
    // The rename itself made durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

}  // namespace plat
