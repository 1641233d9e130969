// Images in the archivists' formats, read through libdsk, and gzip-packed
// images of any kind, unpacked in memory. Each is recognised by its first
// bytes, never by its name, and each is a write-protected diskette: the
// image file stays exactly as it is.
#include "platform/fat/Formats.h"

#include <fcntl.h>
#include <libdsk.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "platform/LittleEndian.h"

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
        size_t len = Get16(reinterpret_cast<const uint8_t*>(bytes.data()) + pos);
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

// What the reading process leaves at the start of the result file.
struct DskHeader {
    int32_t Error;  // libdsk's error from opening the image, 0 when it opened
    uint32_t SectorBytes, Cylinders, Heads, Sectors;
};

bool WriteAt(int fd, const void* data, size_t n, off_t pos) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, pos);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
        pos += w;
    }
    return true;
}

bool ReadAt(int fd, void* data, size_t n, off_t pos) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, pos);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        pos += r;
    }
    return true;
}

}  // namespace
// Present only in builds with the sanitizers (tests, fuzzing).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
namespace {

// In the child process: every sector of the image through libdsk, into the
// result file: the header, then the sectors, then one result code each.
[[noreturn]] void ReadWithLibdsk(const std::string& imagePath, const char* driver, int result) {
    // A fault in libdsk ends this process plainly: none of the program's own
    // signal handling runs here.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A sanitizer's report of a fault in libdsk ends this process alone;
    // nothing registered by the parent (a fuzzer's crash record) runs here.
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
    ::alarm(20);  // a reader that loops is stopped, and reads as a failure
    DSK_PDRIVER drive = nullptr;
    DSK_GEOMETRY geom{};
    DskHeader h{};
    dsk_err_t e = dsk_open(&drive, imagePath.c_str(), driver, nullptr);
    if (e == DSK_ERR_OK) e = dsk_getgeom(drive, &geom);
    // With the first sector recorded as bad, libdsk numbers the sectors from
    // the next one it can read, and every sector lands one place off. A first
    // sector that is there but unreadable keeps the usual numbering, so the
    // boot sector fails with its own error.
    if (e == DSK_ERR_OK && geom.dg_secbase != 1 && geom.dg_secsize >= 128 && geom.dg_secsize <= 4096) {
        std::string probe(geom.dg_secsize, '\0');
        dsk_err_t first = dsk_pread(drive, &geom, probe.data(), 0, 0, 1);
        if (first == DSK_ERR_DATAERR || first == DSK_ERR_NODATA) geom.dg_secbase = 1;
    }
    uint64_t sectors = static_cast<uint64_t>(geom.dg_cylinders) * geom.dg_heads * geom.dg_sectors;
    if (e == DSK_ERR_OK && (geom.dg_secsize < 128 || geom.dg_secsize > 4096 || sectors == 0 ||
                            sectors * geom.dg_secsize > kMaxImageBytes))
        e = DSK_ERR_BADFMT;
    h.Error = e;
    if (e == DSK_ERR_OK) {
        h = {0, static_cast<uint32_t>(geom.dg_secsize), geom.dg_cylinders, geom.dg_heads, geom.dg_sectors};
        std::string buf(geom.dg_secsize, '\0');
        const off_t data = sizeof h;
        const off_t codes = data + static_cast<off_t>(sectors * geom.dg_secsize);
        for (uint64_t i = 0; i < sectors; ++i) {
            std::fill(buf.begin(), buf.end(), '\0');
            int8_t code = static_cast<int8_t>(dsk_lread(drive, &geom, buf.data(), static_cast<dsk_lsect_t>(i)));
            if (!WriteAt(result, buf.data(), buf.size(), data + static_cast<off_t>(i * buf.size())) ||
                !WriteAt(result, &code, 1, codes + static_cast<off_t>(i)))
                ::_exit(3);
        }
        dsk_close(&drive);
    }
    ::_exit(WriteAt(result, &h, sizeof h, 0) ? 0 : 3);
}

// libdsk reads the image in a process of its own, from an anonymous memory
// file: a damaged image that makes it fail, loop or crash costs that process
// only, and libdsk never has the original file open. What it read becomes a
// diskette in memory, its unreadable sectors failing as libdsk reported them.
int OpenWithLibdsk(const std::string& bytes, const ForeignType& type, std::shared_ptr<BlockDevice>& out,
                   MediumFault& fault) {
    auto fail = [&](int code, std::string why) {
        fault = {code, std::move(why)};
        return code;
    };
    int image = ::memfd_create("voldex-image", MFD_CLOEXEC);
    int result = ::memfd_create("voldex-sectors", MFD_CLOEXEC);
    auto closeBoth = [&] {
        if (image >= 0) ::close(image);
        if (result >= 0) ::close(result);
    };
    if (image < 0 || result < 0 || !WriteAt(image, bytes.data(), bytes.size(), 0)) {
        closeBoth();
        return fail(kGeneralFailure, std::string("cannot be handed to libdsk: ") + std::strerror(errno));
    }
    std::string imagePath = "/proc/self/fd/" + std::to_string(image);
    pid_t child = ::fork();
    if (child == 0) ReadWithLibdsk(imagePath, type.Driver, result);
    int status = 0;
    pid_t waited = -1;
    if (child > 0)
        do waited = ::waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
    bool exited = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    DskHeader h{};
    if (!exited || !ReadAt(result, &h, sizeof h, 0)) {
        closeBoth();
        std::string how = child < 0 ? "could not be started" : WIFSIGNALED(status) ? "was stopped by signal " + std::to_string(WTERMSIG(status)) : "failed";
        return fail(kUnknownMedia, std::string("is a ") + type.What + " that libdsk cannot read (its reader " + how + ")");
    }
    if (h.Error != DSK_ERR_OK) {
        closeBoth();
        int code = DskCode(h.Error);
        return fail(code, std::string("is a ") + type.What + " that libdsk cannot read: " + dsk_strerror(h.Error));
    }
    const uint64_t sectors = static_cast<uint64_t>(h.Cylinders) * h.Heads * h.Sectors;
    std::string data(static_cast<size_t>(sectors * h.SectorBytes), '\0');
    std::string codes(static_cast<size_t>(sectors), '\0');
    bool ok = ReadAt(result, data.data(), data.size(), sizeof h) &&
              ReadAt(result, codes.data(), codes.size(), static_cast<off_t>(sizeof h + data.size()));
    closeBoth();
    if (!ok) return fail(kGeneralFailure, "was read by libdsk, but the result was lost");
    auto device = std::make_shared<MemoryDevice>(std::move(data), true, std::string(type.What) + " (libdsk)", h.SectorBytes);
    device->SetLayout(h.Cylinders, h.Heads, h.Sectors);
    for (uint64_t i = 0; i < sectors; ++i)
        if (codes[i] != 0) device->SetBadSector(i, DskCode(static_cast<int8_t>(codes[i])));
    out = device;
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
