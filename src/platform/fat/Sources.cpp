// The sector sources behind the block-device boundary that read the host
// directly: image files, block devices and memory; and the one open that
// tells them apart by what the path is and what its first bytes hold.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fat/BlockDevice.h"
#include "platform/fat/Formats.h"

namespace plat::fat {

namespace {

int ReadErrorCode(int err) {
    switch (err) {
        case ENOMEDIUM: case ENXIO: case ENODEV: return kDriveNotReady;
        case EIO: return kDataError;
        default: return kReadFault;
    }
}

int WriteErrorCode(int err) {
    switch (err) {
        case EROFS: case EACCES: case EPERM: return kWriteProtected;
        case ENOMEDIUM: case ENXIO: case ENODEV: return kDriveNotReady;
        default: return kWriteFault;
    }
}

struct Identity {
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    int64_t MtimeNs = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st) {
    return Identity{st.st_dev, st.st_ino, st.st_size,
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Reads exactly n bytes at pos, or gives the code of what stopped it.
int ReadFully(int fd, uint8_t* buf, size_t n, off_t pos) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, buf + got, n - got, pos + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return ReadErrorCode(errno);
        }
        if (r == 0) return kSectorNotFound;  // the medium ends early (it shrank under us)
        got += static_cast<size_t>(r);
    }
    return 0;
}

int WriteFully(int fd, const uint8_t* buf, size_t n, off_t pos) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd, buf + done, n - done, pos + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return WriteErrorCode(errno);
        if (r == 0) return kWriteFault;
        done += static_cast<size_t>(r);
    }
    return 0;
}

// A raw image file: sector n at byte n * 512. Writes go through a descriptor
// opened for them alone, so a reading run never holds the image writable.
class ImageFileDevice : public BlockDevice {
public:
    ImageFileDevice(std::string path, int fd, const struct stat& st)
        : path_(std::move(path)), fd_(fd), bytes_(static_cast<uint64_t>(st.st_size)), id_(IdentityOf(st)) {}
    ~ImageFileDevice() override {
        ::close(fd_);
        if (writer_ >= 0) ::close(writer_);
    }

    unsigned Status() override {
        struct stat st;
        if (::stat(path_.c_str(), &st) != 0) return kNoMedium | kChanged;
        unsigned s = 0;
        if (!(IdentityOf(st) == id_)) s |= kChanged;
        // Without a write bit the image is a write-protected diskette, also
        // for root, who could write it anyway.
        if ((st.st_mode & 0222) == 0) s |= kProtected;
        return s;
    }
    int Read(uint64_t first, uint32_t count, uint8_t* buf) override {
        if (first + count > bytes_ / 512) return kSectorNotFound;
        return ReadFully(fd_, buf, static_cast<size_t>(count) * 512, static_cast<off_t>(first * 512));
    }
    int Write(uint64_t first, uint32_t count, const uint8_t* buf) override {
        if (first + count > bytes_ / 512) return kSectorNotFound;
        if (writer_ < 0) {
            if (Status() & kProtected) return kWriteProtected;
            writer_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
            if (writer_ < 0) return errno == ENOENT ? kDriveNotReady : kWriteProtected;
        }
        return WriteFully(writer_, buf, static_cast<size_t>(count) * 512, static_cast<off_t>(first * 512));
    }
    DeviceGeometry Geometry() const override {
        DeviceGeometry g;
        g.Sectors = bytes_ / 512;
        return g;
    }
    int Sync() override {
        if (writer_ < 0) return 0;
        int code = ::fdatasync(writer_) == 0 ? 0 : kWriteFault;
        ::close(writer_);
        writer_ = -1;
        // Our own write changed the file: it is still the diskette we opened.
        struct stat st;
        if (::stat(path_.c_str(), &st) == 0) id_ = IdentityOf(st);
        return code;
    }
    std::string Describe() const override { return "raw image"; }

private:
    std::string path_;
    int fd_;
    int writer_ = -1;
    uint64_t bytes_;
    Identity id_;
};

// A buffer aligned for direct I/O.
struct AlignedBuffer {
    uint8_t* Data = nullptr;
    size_t Size = 0;
    ~AlignedBuffer() { std::free(Data); }
    bool Reserve(size_t n) {
        if (n <= Size) return true;
        std::free(Data);
        Data = nullptr;
        Size = 0;
        void* p = nullptr;
        if (::posix_memalign(&p, 4096, (n + 4095) / 4096 * 4096) != 0) return false;
        Data = static_cast<uint8_t*>(p);
        Size = (n + 4095) / 4096 * 4096;
        return true;
    }
};

// A block device, such as a USB floppy drive. Reads bypass the page cache
// and its readahead (O_DIRECT), so that the drive delivers exactly the
// sectors asked for; where the kernel refuses O_DIRECT, readahead is at least
// switched off for the descriptor.
class HostBlockDevice : public BlockDevice {
public:
    HostBlockDevice(std::string path, int fd, bool direct, uint32_t sectorBytes, uint64_t bytes)
        : path_(std::move(path)), fd_(fd), direct_(direct), sectorBytes_(sectorBytes), bytes_(bytes) {}
    ~HostBlockDevice() override {
        ::close(fd_);
        if (writer_ >= 0) ::close(writer_);
    }

    // Asked before every access, so it never touches the drive: whether the
    // diskette is protected is learnt once, when it is first needed.
    unsigned Status() override {
        if (protected_ < 0) {
            int probe = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
            int ro = 0;
            protected_ = probe < 0 || (::ioctl(probe, BLKROGET, &ro) == 0 && ro != 0) ? 1 : 0;
            if (probe >= 0) ::close(probe);
        }
        return protected_ ? kProtected : 0;
    }
    int Read(uint64_t first, uint32_t count, uint8_t* buf) override {
        size_t n = static_cast<size_t>(count) * sectorBytes_;
        if ((first + count) * sectorBytes_ > bytes_) return kSectorNotFound;
        off_t pos = static_cast<off_t>(first * sectorBytes_);
        if (!direct_) return ReadFully(fd_, buf, n, pos);
        if (!buffer_.Reserve(n)) return kGeneralFailure;
        if (int rc = ReadFully(fd_, buffer_.Data, n, pos)) return rc;
        std::memcpy(buf, buffer_.Data, n);
        return 0;
    }
    int Write(uint64_t first, uint32_t count, const uint8_t* buf) override {
        size_t n = static_cast<size_t>(count) * sectorBytes_;
        if ((first + count) * sectorBytes_ > bytes_) return kSectorNotFound;
        if (writer_ < 0) {
            if (Status() & kProtected) return kWriteProtected;
            writer_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | (direct_ ? O_DIRECT : 0));
            if (writer_ < 0) return WriteErrorCode(errno);
        }
        off_t pos = static_cast<off_t>(first * sectorBytes_);
        if (!direct_) return WriteFully(writer_, buf, n, pos);
        if (!buffer_.Reserve(n)) return kGeneralFailure;
        std::memcpy(buffer_.Data, buf, n);
        return WriteFully(writer_, buffer_.Data, n, pos);
    }
    DeviceGeometry Geometry() const override {
        DeviceGeometry g;
        g.SectorBytes = sectorBytes_;
        g.Sectors = bytes_ / sectorBytes_;
        return g;
    }
    int Sync() override {
        if (writer_ < 0) return 0;
        int code = ::fdatasync(writer_) == 0 ? 0 : kWriteFault;
        ::close(writer_);
        writer_ = -1;
        return code;
    }
    std::string Describe() const override { return "block device"; }

private:
    std::string path_;
    int fd_;
    int writer_ = -1;
    bool direct_;
    uint32_t sectorBytes_;
    uint64_t bytes_;
    int protected_ = -1;  // not known yet
    AlignedBuffer buffer_;
};

int OpenBlockDevice(const std::string& path, std::shared_ptr<BlockDevice>& out, MediumFault& fault) {
    bool direct = true;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_DIRECT);
    if (fd < 0 && errno == EINVAL) {
        direct = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) {
        fault = {kDriveNotReady, errno == ENOMEDIUM ? "has no diskette in it" : std::strerror(errno)};
        return fault.Code;
    }
    if (!direct) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    int sectorBytes = 512;
    if (::ioctl(fd, BLKSSZGET, &sectorBytes) != 0 || sectorBytes < 512 || sectorBytes > 4096) sectorBytes = 512;
    uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        bytes = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    if (bytes == 0) {
        ::close(fd);
        fault = {kDriveNotReady, "has no diskette in it"};
        return fault.Code;
    }
    out = std::make_shared<HostBlockDevice>(path, fd, direct, static_cast<uint32_t>(sectorBytes), bytes);
    return 0;
}

const char* KindName(mode_t mode) {
    if (S_ISCHR(mode)) return "is a character device, not a diskette";
    if (S_ISFIFO(mode)) return "is a FIFO, not a diskette";
    if (S_ISSOCK(mode)) return "is a socket, not a diskette";
    if (S_ISDIR(mode)) return "is a directory";
    return "is not a diskette image";
}

}  // namespace

MemoryDevice::MemoryDevice(std::string bytes, bool readOnly, std::string what, uint32_t sectorBytes)
    : bytes_(std::move(bytes)), readOnly_(readOnly), what_(std::move(what)) {
    geometry_.SectorBytes = sectorBytes;
    geometry_.Sectors = bytes_.size() / sectorBytes;
}

void MemoryDevice::SetLayout(uint32_t cylinders, uint32_t heads, uint32_t sectorsPerTrack) {
    geometry_.Cylinders = cylinders;
    geometry_.Heads = heads;
    geometry_.SectorsPerTrack = sectorsPerTrack;
}

unsigned MemoryDevice::Status() { return readOnly_ ? kProtected : 0; }

int MemoryDevice::Read(uint64_t first, uint32_t count, uint8_t* buf) {
    if (first + count > geometry_.Sectors) return kSectorNotFound;
    for (auto it = bad_.lower_bound(first); it != bad_.end() && it->first < first + count; ++it) return it->second;
    const size_t n = geometry_.SectorBytes;
    std::memcpy(buf, bytes_.data() + first * n, static_cast<size_t>(count) * n);
    return 0;
}

int MemoryDevice::Write(uint64_t first, uint32_t count, const uint8_t* buf) {
    if (readOnly_) return kWriteProtected;
    if (first + count > geometry_.Sectors) return kSectorNotFound;
    const size_t n = geometry_.SectorBytes;
    std::memcpy(bytes_.data() + first * n, buf, static_cast<size_t>(count) * n);
    return 0;
}

int OpenMedium(const std::string& hostPath, std::shared_ptr<BlockDevice>& out, MediumFault* faultOut) {
    out.reset();
    MediumFault fault;
    auto fail = [&](int code, std::string reason) {
        fault = {code, std::move(reason)};
        if (faultOut) *faultOut = fault;
        return code;
    };
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return fail(kDriveNotReady, errno == ENOENT ? "does not exist" : std::strerror(errno));
    if (S_ISBLK(st.st_mode)) {
        std::shared_ptr<BlockDevice> dev;
        if (OpenBlockDevice(hostPath, dev, fault) != 0) return fail(fault.Code, fault.Reason);
        out = Counted(dev, hostPath);
        if (faultOut) *faultOut = {};
        return 0;
    }
    if (!S_ISREG(st.st_mode)) return fail(kDriveNotReady, KindName(st.st_mode));
    // Not blocking: the path may have become a FIFO since the stat.
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(kDriveNotReady, std::strerror(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(kDriveNotReady, KindName(st.st_mode));
    }
    if (st.st_size == 0) {
        ::close(fd);
        return fail(kDriveNotReady, "is empty");
    }
    uint8_t head[64] = {};
    size_t headLen = static_cast<size_t>(std::min<off_t>(st.st_size, sizeof head));
    if (ReadFully(fd, head, headLen, 0) != 0) {
        ::close(fd);
        return fail(kDriveNotReady, "cannot be read");
    }
    std::shared_ptr<BlockDevice> dev;
    int rc = OpenPackedOrForeign(hostPath, fd, head, headLen, static_cast<uint64_t>(st.st_size), dev, fault);
    if (rc < 0) {  // a plain image
        if (st.st_size < 1024) {
            ::close(fd);
            return fail(kUnknownMedia, "is not a disk image that can be read");
        }
        dev = std::make_shared<ImageFileDevice>(hostPath, fd, st);
        rc = 0;
    } else {
        ::close(fd);
        if (rc != 0) return fail(fault.Code, fault.Reason);
    }
    out = Counted(dev, hostPath);
    if (faultOut) *faultOut = {};
    return 0;
}

}  // namespace plat::fat
