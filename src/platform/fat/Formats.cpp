// Images in the archivists' formats, read through libdsk, and gzip-packed
// images of any kind, unpacked in memory. Each is recognised by its first
// bytes, never by its name, and each is a write-protected diskette: the
// image file stays exactly as it is.
#include "platform/fat/Formats.h"

#include <fcntl.h>
#include <libdsk.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace plat::fat {

namespace {

// Unpacked images larger than this are refused: no diskette comes near it,
// and a small gzip file could otherwise fill the memory.
constexpr size_t kMaxImageBytes = 64u << 20;

struct ForeignType {
    const char* Magic;
    size_t Length;
    const char* Driver;  // libdsk's name for it
    const char* What;
};

const ForeignType kForeign[] = {
    {"IMD ", 4, "imd", "IMD image"},
    {"TD\0", 3, "tele", "TeleDisk image"},
    {"td\0", 3, "tele", "TeleDisk image"},
    {"CQ\x14", 3, "copyqm", "CopyQM image"},
    {"ACT Apricot disk image\x1a\x04", 24, "apridisk", "ApriDisk image"},
    {"LBS\x01", 4, "ldbs", "LibDsk block store"},
    {"MV - CPC", 8, "dsk", "CPCEMU disk image"},
    {"EXTENDED CPC DSK", 16, "edsk", "extended CPCEMU disk image"},
    {"QRST", 4, "qrst", "Quick Release Sector Transfer image"},
    {"<CPM_Disk>", 10, "ydsk", "YAZE disk image"},
};

const ForeignType kCfi = {"", 0, "cfi", "CFI image"};

const ForeignType* ForeignTypeOf(const uint8_t* head, size_t n) {
    for (const ForeignType& t : kForeign)
        if (n >= t.Length && std::memcmp(head, t.Magic, t.Length) == 0) return &t;
    return nullptr;
}

// A CFI image has no signature: it is a chain of tracks, each a 16-bit
// length and that many bytes, that ends exactly at the end of the file.
bool LooksLikeCfi(const std::string& bytes) {
    size_t pos = 0;
    int tracks = 0;
    while (pos + 2 <= bytes.size()) {
        size_t len = static_cast<uint8_t>(bytes[pos]) | static_cast<size_t>(static_cast<uint8_t>(bytes[pos + 1])) << 8;
        if (len == 0) return false;
        pos += 2 + len;
        ++tracks;
    }
    return pos == bytes.size() && tracks >= 2 && tracks <= 400;
}

bool IsGzip(const uint8_t* head, size_t n) { return n >= 2 && head[0] == 0x1F && head[1] == 0x8B; }

int ReadWhole(int fd, uint64_t size, std::string& bytes) {
    if (size > kMaxImageBytes) return kUnknownMedia;
    bytes.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return kDriveNotReady;
        got += static_cast<size_t>(r);
    }
    return 0;
}

// Unpacks every gzip member of packed into out, up to the limit.
bool Gunzip(const std::string& packed, std::string& out, std::string& why) {
    out.clear();
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) {
        why = "cannot be unpacked";
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    char chunk[65536];
    bool ok = true;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        int rc = inflate(&zs, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - zs.avail_out);
        if (out.size() > kMaxImageBytes) {
            why = "unpacks to more than 64 MiB";
            ok = false;
            break;
        }
        if (rc == Z_STREAM_END) {
            if (zs.avail_in == 0) break;
            inflateReset(&zs);  // another member follows
            continue;
        }
        if (rc != Z_OK) {
            why = "is a damaged gzip file";
            ok = false;
            break;
        }
    }
    inflateEnd(&zs);
    return ok;
}

int DskCode(dsk_err_t e) {
    switch (e) {
        case DSK_ERR_OK: return 0;
        case DSK_ERR_NOTRDY: return kDriveNotReady;
        case DSK_ERR_RDONLY: return kWriteProtected;
        case DSK_ERR_SEEKFAIL: return kSeekError;
        case DSK_ERR_DATAERR: return kDataError;
        case DSK_ERR_NODATA: case DSK_ERR_NOADDR: return kSectorNotFound;
        case DSK_ERR_BADFMT: case DSK_ERR_NOTME: case DSK_ERR_BADMEDIA: return kUnknownMedia;
        default: return kReadFault;
    }
}

// A diskette read through libdsk from image bytes held in an anonymous
// memory file, so that libdsk never has the original file open.
class LibdskDevice : public BlockDevice {
public:
    LibdskDevice(DSK_PDRIVER drive, const DSK_GEOMETRY& geom, int memfd, std::string what)
        : drive_(drive), geom_(geom), memfd_(memfd), what_(std::move(what)) {}
    ~LibdskDevice() override {
        dsk_close(&drive_);
        if (memfd_ >= 0) ::close(memfd_);
    }
    unsigned Status() override { return kProtected; }
    int Read(uint64_t first, uint32_t count, uint8_t* buf) override {
        const DeviceGeometry g = Geometry();
        if (first + count > g.Sectors) return kSectorNotFound;
        for (uint32_t i = 0; i < count; ++i)
            if (int rc = DskCode(dsk_lread(drive_, &geom_, buf + static_cast<size_t>(i) * g.SectorBytes,
                                           static_cast<dsk_lsect_t>(first + i))))
                return rc;
        return 0;
    }
    int Write(uint64_t, uint32_t, const uint8_t*) override { return kWriteProtected; }
    DeviceGeometry Geometry() const override {
        DeviceGeometry g;
        g.SectorBytes = static_cast<uint32_t>(geom_.dg_secsize);
        g.Cylinders = geom_.dg_cylinders;
        g.Heads = geom_.dg_heads;
        g.SectorsPerTrack = geom_.dg_sectors;
        g.Sectors = static_cast<uint64_t>(geom_.dg_cylinders) * geom_.dg_heads * geom_.dg_sectors;
        return g;
    }
    int Sync() override { return 0; }
    std::string Describe() const override { return what_ + " (libdsk)"; }

private:
    DSK_PDRIVER drive_;
    DSK_GEOMETRY geom_;
    int memfd_;
    std::string what_;
};

int OpenWithLibdsk(const std::string& bytes, const ForeignType& type, std::shared_ptr<BlockDevice>& out,
                   MediumFault& fault) {
    int memfd = ::memfd_create("voldex-image", MFD_CLOEXEC);
    if (memfd < 0) {
        fault = {kGeneralFailure, std::string("cannot be handed to libdsk: ") + std::strerror(errno)};
        return fault.Code;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(memfd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ::close(memfd);
            fault = {kGeneralFailure, "cannot be handed to libdsk"};
            return fault.Code;
        }
        done += static_cast<size_t>(w);
    }
    std::string path = "/proc/self/fd/" + std::to_string(memfd);
    DSK_PDRIVER drive = nullptr;
    DSK_GEOMETRY geom{};
    dsk_err_t e = dsk_open(&drive, path.c_str(), type.Driver, nullptr);
    if (e == DSK_ERR_OK) e = dsk_getgeom(drive, &geom);
    if (e == DSK_ERR_OK && (geom.dg_secsize < 128 || geom.dg_secsize > 4096 || geom.dg_cylinders == 0 ||
                            geom.dg_heads == 0 || geom.dg_sectors == 0))
        e = DSK_ERR_BADFMT;
    if (e != DSK_ERR_OK) {
        if (drive != nullptr) dsk_close(&drive);
        ::close(memfd);
        int code = DskCode(e);
        fault = {code, std::string("is a ") + type.What + " that libdsk cannot read: " + dsk_strerror(e)};
        return code;
    }
    out = std::make_shared<LibdskDevice>(drive, geom, memfd, type.What);
    return 0;
}

// Reports a diskette as changed once its image file is no longer the one
// opened; everything else is the inner device's.
class WatchedImage : public BlockDevice {
public:
    WatchedImage(std::shared_ptr<BlockDevice> inner, std::string path, const struct stat& st)
        : inner_(std::move(inner)), path_(std::move(path)), dev_(st.st_dev), ino_(st.st_ino), size_(st.st_size),
          mtime_(st.st_mtim) {}
    unsigned Status() override {
        struct stat st;
        unsigned s = inner_->Status();
        if (::stat(path_.c_str(), &st) != 0) return s | kChanged | kNoMedium;
        if (st.st_dev != dev_ || st.st_ino != ino_ || st.st_size != size_ || st.st_mtim.tv_sec != mtime_.tv_sec ||
            st.st_mtim.tv_nsec != mtime_.tv_nsec)
            s |= kChanged;
        return s;
    }
    int Read(uint64_t first, uint32_t count, uint8_t* buf) override { return inner_->Read(first, count, buf); }
    int Write(uint64_t first, uint32_t count, const uint8_t* buf) override { return inner_->Write(first, count, buf); }
    DeviceGeometry Geometry() const override { return inner_->Geometry(); }
    int Sync() override { return inner_->Sync(); }
    std::string Describe() const override { return inner_->Describe(); }

private:
    std::shared_ptr<BlockDevice> inner_;
    std::string path_;
    dev_t dev_;
    ino_t ino_;
    off_t size_;
    struct timespec mtime_;
};

}  // namespace

int OpenImageBytes(std::string bytes, bool packed, std::shared_ptr<BlockDevice>& out, MediumFault& fault) {
    const uint8_t* head = reinterpret_cast<const uint8_t*>(bytes.data());
    if (const ForeignType* t = ForeignTypeOf(head, bytes.size())) return OpenWithLibdsk(bytes, *t, out, fault);
    if (LooksLikeCfi(bytes) && head[0] != 0xEB && head[0] != 0xE9 &&
        OpenWithLibdsk(bytes, kCfi, out, fault) == 0)
        return 0;
    if (bytes.size() < 1024) {
        fault = {kUnknownMedia, "is not a disk image that can be read"};
        return fault.Code;
    }
    out = std::make_shared<MemoryDevice>(std::move(bytes), true, packed ? "gzip-packed raw image" : "raw image");
    return 0;
}

int OpenPackedOrForeign(const std::string& path, int fd, const uint8_t* head, size_t headLen, uint64_t size,
                        std::shared_ptr<BlockDevice>& out, MediumFault& fault) {
    bool gzip = IsGzip(head, headLen);
    const ForeignType* foreign = ForeignTypeOf(head, headLen);
    std::string bytes;
    // A CFI image is told only by walking all of it; it is small, and a raw
    // image never starts as one (its first byte is a jump).
    if (!gzip && foreign == nullptr) {
        if (size > 4u << 20 || (headLen > 0 && (head[0] == 0xEB || head[0] == 0xE9))) return -1;
        if (ReadWhole(fd, size, bytes) != 0 || !LooksLikeCfi(bytes)) return -1;
        if (OpenWithLibdsk(bytes, kCfi, out, fault) != 0) return -1;  // then read it raw after all
    } else {
        if (int rc = ReadWhole(fd, size, bytes)) {
            fault = {rc, rc == kUnknownMedia ? "is larger than any diskette" : "cannot be read"};
            return rc;
        }
        if (gzip) {
            std::string unpacked;
            std::string why;
            if (!Gunzip(bytes, unpacked, why)) {
                fault = {kUnknownMedia, why};
                return fault.Code;
            }
            bytes = std::move(unpacked);
        }
        if (int rc = OpenImageBytes(std::move(bytes), gzip, out, fault)) return rc;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) out = std::make_shared<WatchedImage>(out, path, st);
    return 0;
}

}  // namespace plat::fat
