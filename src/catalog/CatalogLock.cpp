#include "catalog/CatalogLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>

#include <strings.h>

#include "platform/Escape.h"
#include "platform/SafeFile.h"

std::string CatalogSibling(const std::string& catalogPath, const std::string& ext) {
    const std::string& path = catalogPath;
    size_t slash = path.find_last_of("/\\:");
    size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    std::string stem = dot != std::string::npos && dot > nameAt ? path.substr(0, dot) : path;
    // A catalogue that already has the extension (X.LCK) keeps its whole name
    // as the stem: its sibling must never be the catalogue itself.
    if (stem != path && ::strcasecmp(path.c_str() + dot + 1, ext.c_str()) == 0) stem = path;
    bool lower = false, upper = false;
    for (size_t i = nameAt; i < path.size(); ++i) {
        lower |= std::islower(static_cast<unsigned char>(path[i])) != 0;
        upper |= std::isupper(static_cast<unsigned char>(path[i])) != 0;
    }
    std::string e = ext;
    if (lower && !upper)
        for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return stem + "." + e;
}

namespace {

std::string HolderOf(int fd) {
    char buf[256];
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::string text = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    size_t space = text.find(' ');
    if (text.empty() || space == std::string::npos) return "another process";
    return "process " + plat::EscapeControls(text.substr(0, space)) + " on " +
           plat::EscapeControls(text.substr(space + 1));
}

// True when fd is still the file that the path names: a holder that let go
// removes the file, and a lock on the removed one would guard nothing.
bool StillNamed(int fd, const std::string& path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool LockCatalog(const std::string& catalogHostPath, CatalogLock& lock, std::string& holder) {
    UnlockCatalog(lock);
    holder.clear();
    const std::string path = CatalogSibling(plat::ResolveLinks(catalogHostPath), "LCK");
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool writable = true;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            writable = false;
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0 && errno == ENOENT) return true;  // no lock file and none can be made: nobody writes here
        }
        if (fd < 0) return true;  // a lock that cannot be had at all must not keep the catalogue from use
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return true;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            holder = errno == EWOULDBLOCK ? HolderOf(fd) : "another process";
            ::close(fd);
            return false;
        }
        if (!StillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        if (writable) {
            char host[HOST_NAME_MAX + 1] = "";
            ::gethostname(host, sizeof host - 1);
            std::string text = std::to_string(::getpid()) + " " + host + "\n";
            if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) < 0) {
                // the lock itself is held; the note of who holds it is only a courtesy
            }
        }
        lock.Fd = fd;
        lock.Path = writable ? path : "";
        return true;
    }
    return true;
}

void UnlockCatalog(CatalogLock& lock) {
    if (lock.Fd < 0) return;
    // Removed while still held, so that no one can take the lock on a file that
    // is about to go.
    if (!lock.Path.empty()) ::unlink(lock.Path.c_str());
    ::close(lock.Fd);
    lock.Fd = -1;
    lock.Path.clear();
}
