#include "store/MediumHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "platform/LittleEndian.h"
#include "platform/fat/FatVolume.h"
#include "screen/Text.h"

namespace store {

namespace {

constexpr uint8_t kArcMarker = 0x1A;
constexpr int kArcMaxStray = 8;

// The sectors of the list that lie in [first, first + count).
SectorList Within(const SectorList& sorted, uint64_t first, uint64_t count) {
    SectorList out;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), first);
    for (; it != sorted.end() && *it < first + count; ++it) out.push_back(*it);
    return out;
}

bool Contains(const SectorList& sorted, uint32_t s) { return std::binary_search(sorted.begin(), sorted.end(), s); }

// A file's bytes in the medium's content: where its sectors follow one
// another, as they mostly do, the bytes are the content's own; otherwise a
// copy put together.
struct FileBytes {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    std::vector<uint8_t> Copy;      // the bytes put together, when they are
    std::vector<uint32_t> Sectors;  // Sectors[i] holds Data[i * sector size ...]
    std::string Problem;
};

FileBytes CutFile(plat::fat::Volume& v, const MediumContent& c, const plat::fat::DirEntry& e) {
    FileBytes f;
    const plat::fat::Geometry& g = v.Geo();
    const uint64_t cb = g.ClusterBytes();
    if (e.Size == 0) return f;
    uint32_t need = static_cast<uint32_t>((e.Size + cb - 1) / cb);
    std::vector<uint32_t> chain;
    int rc = v.Chain(e.FirstCluster, chain, need);
    if (rc != 0 || chain.size() < need) f.Problem = "broken cluster chain";
    uint64_t taken = 0;
    bool together = true, beyond = false;
    for (uint32_t cl : chain) {
        for (uint32_t s = 0; s < g.SectorsPerCluster && taken < e.Size; ++s) {
            uint32_t lba = g.DataStart + (cl - 2) * g.SectorsPerCluster + s;
            uint64_t at = static_cast<uint64_t>(lba) * g.BytesPerSector;
            uint64_t take = std::min<uint64_t>(g.BytesPerSector, e.Size - taken);
            if (at + take > c.Bytes.size()) {
                f.Problem = "beyond the end of the medium";
                beyond = true;
                break;
            }
            if (!f.Sectors.empty() && lba != f.Sectors.back() + 1) together = false;
            f.Sectors.push_back(lba);
            taken += take;
        }
        if (beyond) break;
    }
    f.Size = static_cast<size_t>(taken);
    if (f.Sectors.empty()) return f;
    if (together) {
        f.Data = c.Bytes.data() + static_cast<size_t>(f.Sectors[0]) * g.BytesPerSector;
        return f;
    }
    f.Copy.reserve(f.Size);
    for (uint32_t lba : f.Sectors) {
        const uint8_t* at = c.Bytes.data() + static_cast<size_t>(lba) * g.BytesPerSector;
        size_t take = std::min<size_t>(g.BytesPerSector, f.Size - f.Copy.size());
        f.Copy.insert(f.Copy.end(), at, at + take);
    }
    f.Data = f.Copy.data();
    return f;
}

// The unreadable sectors among those holding bytes [from, from + n) of a file.
SectorList UnreadableIn(const FileBytes& f, const MediumContent& c, uint32_t bps, uint64_t from, uint64_t n) {
    SectorList out;
    if (n == 0 || c.Unreadable.empty()) return out;
    for (uint64_t i = from / bps; i < f.Sectors.size() && i * bps < from + n; ++i)
        if (Contains(c.Unreadable, f.Sectors[i])) out.push_back(f.Sectors[i]);
    return out;
}

// The catalogue's name of a directory entry: the 13-character name the
// directory search hands over, put in the 11-character form.
std::string CatalogName(const plat::fat::DirEntry& e) {
    std::string name13 = e.Name.substr(0, 12);
    name13.resize(13, '\0');
    return FormatFileName(name13);
}

// The entries the update's search yields: normal, read-only and hidden
// files; no system file, directory or label.
bool Catalogued(const plat::fat::DirEntry& e) {
    if (e.IsLongName() || e.IsLabel()) return false;
    return (e.Attr & (plat::attr::kSystem | plat::attr::kDirectory)) == 0;
}

}  // namespace

std::vector<ArcSpan> ArcSpans(const uint8_t* bytes, size_t n) {
    std::vector<ArcSpan> spans;
    uint64_t pos = 0;
    for (;;) {
        int stray = 0;
        uint64_t marker = pos;
        for (;;) {
            if (pos >= n) return spans;
            marker = pos;
            if (bytes[pos++] == kArcMarker) break;
            if (stray == kArcMaxStray) return spans;  // not an archive
            ++stray;
        }
        if (pos >= n || bytes[pos] == 0) return spans;  // the end marker
        int method = bytes[pos++];
        size_t want = method == 1 ? 23 : 27;
        if (n - pos < want) return spans;  // a header cut short is no member
        const uint8_t* h = bytes + pos;
        pos += want;
        ArcSpan s;
        s.Name13.assign(reinterpret_cast<const char*>(h), 13);
        s.Method = method;
        s.Crc = plat::Get16(h + 21);
        s.HeaderAt = marker;
        s.DataAt = pos;
        // Taken unsigned, as the reader does: never a step back.
        uint64_t packed = plat::Get32(h + 13);
        s.Cut = pos + packed > n;
        s.DataSize = s.Cut ? n - pos : packed;
        spans.push_back(s);
        if (s.Cut || pos + packed >= n) return spans;
        pos += packed;
    }
}


namespace {

// A raw image read straight from the host, in large
// pieces; a piece that fails is read again sector by sector, so that only
// the sectors that fail are lost.
int ReadHostContent(const std::string& hostPath, uint64_t bytes, MediumContent& content, std::string& reason) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return plat::kDriveNotReady;
    }
    const uint32_t ss = content.SectorSize;
    content.Bytes.assign(static_cast<size_t>(bytes), 0);
    constexpr uint64_t kPiece = 1 << 20;
    for (uint64_t at = 0; at < bytes;) {
        size_t want = static_cast<size_t>(std::min(kPiece, bytes - at));
        ssize_t r = ::pread(fd, content.Bytes.data() + at, want, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r > 0) {
            at += static_cast<uint64_t>(r);
            continue;
        }
        if (r == 0) break;  // shorter than it was: the rest reads as lost
        for (uint64_t s = at; s < at + want; s += ss) {
            ssize_t one = ::pread(fd, content.Bytes.data() + s, std::min<uint64_t>(ss, bytes - s), static_cast<off_t>(s));
            if (one <= 0) {
                std::fill_n(content.Bytes.data() + s, std::min<uint64_t>(ss, bytes - s), 0);
                content.Unreadable.push_back(static_cast<uint32_t>(s / ss));
            }
        }
        at += want;
    }
    ::close(fd);
    return 0;
}

}  // namespace

int ReadMediumContent(const std::string& hostPath, MediumContent& content, std::string& reason) {
    content = MediumContent();
    plat::fat::DeviceGeometry geo;
    {
        std::shared_ptr<plat::fat::BlockDevice> dev;
        plat::fat::MediumFault fault;
        if (int rc = plat::fat::OpenMedium(hostPath, dev, &fault)) {
            reason = fault.Reason;
            return rc;
        }
        geo = dev->Geometry();
        content.Format = dev->Describe();
        content.SectorSize = geo.SectorBytes;
        if (geo.Sectors == 0 || geo.SectorBytes == 0) {
            reason = "empty medium";
            return plat::kDriveNotReady;
        }
        if (content.Format != "raw image") {
            // Through the format's reader (a device's without the page
            // cache, so a failing sector costs only itself), one piece at a
            // time, and sector by sector where a piece fails.
            content.Bytes.assign(static_cast<size_t>(geo.Bytes()), 0);
            constexpr uint64_t kPiece = 256;
            for (uint64_t first = 0; first < geo.Sectors; first += kPiece) {
                uint32_t count = static_cast<uint32_t>(std::min(kPiece, geo.Sectors - first));
                uint8_t* at = content.Bytes.data() + first * geo.SectorBytes;
                if (dev->Read(first, count, at) == 0) continue;
                for (uint32_t i = 0; i < count; ++i) {
                    uint8_t* one = at + static_cast<size_t>(i) * geo.SectorBytes;
                    if (dev->Read(first + i, 1, one) != 0) {
                        std::fill_n(one, geo.SectorBytes, 0);
                        content.Unreadable.push_back(static_cast<uint32_t>(first + i));
                    }
                }
            }
            return 0;
        }
    }
    // Raw images: straight from the host, and whole, a last part sector
    // included, so that the digests are those of the file.
    uint64_t bytes = geo.Bytes();
    struct stat st;
    if (::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes = static_cast<uint64_t>(st.st_size);
    return ReadHostContent(hostPath, bytes, content, reason);
}

namespace {

// The short name of a source for the store: "raw" and "device" for the two
// whose digests are those of the file or device as it stands.
std::string FormatName(const std::string& described) {
    if (described == "raw image") return "raw";
    if (described == "block device") return "device";
    return described;
}

// The medium's unreadable sectors as sectors of the volume, whose size the
// boot sector gives.
SectorList InVolumeSectors(const SectorList& bad, uint32_t from, uint32_t to) {
    SectorList out;
    for (uint32_t s : bad) {
        uint64_t first = static_cast<uint64_t>(s) * from / to;
        uint64_t last = (static_cast<uint64_t>(s + 1) * from - 1) / to;
        for (uint64_t l = first; l <= last; ++l)
            if (out.empty() || out.back() < l) out.push_back(static_cast<uint32_t>(l));
    }
    return out;
}

// The volume over a copy of the content in memory, whose lost sectors fail
// as they did on the medium (as 512-byte sectors, the memory's own).
int OpenCopy(const MediumContent& c, std::string bytes, const SectorList& keepGood,
             std::shared_ptr<plat::fat::Volume>& v) {
    auto dev = std::make_shared<plat::fat::MemoryDevice>(std::move(bytes), true, c.Format);
    for (uint32_t s : InVolumeSectors(c.Unreadable, c.SectorSize, 512))
        if (!std::binary_search(keepGood.begin(), keepGood.end(), s)) dev->SetBadSector(s, plat::kDataError);
    return plat::fat::Volume::Open(dev, v);
}

}  // namespace

int HashContent(const std::string& hostPath, const MediumContent& c, HashedMedium& out, std::string& reason) {
    out = HashedMedium();
    out.Path = hostPath;
    out.Format = FormatName(c.Format);
    out.Unreadable = c.Unreadable;

    // The content in whole 512-byte sectors, for the volume in memory.
    auto padded = [&c] {
        std::string bytes(reinterpret_cast<const char*>(c.Bytes.data()), c.Bytes.size());
        bytes.resize((bytes.size() + 511) / 512 * 512, '\0');
        return bytes;
    };
    std::shared_ptr<plat::fat::Volume> v;
    if (int rc = OpenCopy(c, padded(), {}, v)) {
        out.Image = hash::DigestOf(c.Bytes.data(), c.Bytes.size());
        reason = rc == plat::kUnknownMedia ? "unknown disk format" : "the boot sector cannot be read";
        return rc;
    }
    plat::fat::Geometry g = v->Geo();
    const uint32_t bps = g.BytesPerSector;
    const SectorList bad = InVolumeSectors(c.Unreadable, c.SectorSize, bps);
    out.FatUnreadable = Within(bad, g.ReservedSectors, static_cast<uint64_t>(g.FatCount) * g.FatSectors);
    out.RootUnreadable = Within(bad, g.RootStart, g.RootSectors);

    // A sector lost from the first FAT is taken from the second copy where
    // that one was read: the volume is then walked as if it were whole.
    SectorList recovered;
    std::string bytes;
    if (g.FatCount >= 2)
        for (uint32_t s : Within(bad, g.ReservedSectors, g.FatSectors))
            if (!Contains(bad, s + g.FatSectors)) {
                if (bytes.empty()) bytes = padded();
                std::memcpy(bytes.data() + static_cast<size_t>(s) * bps,
                            bytes.data() + static_cast<size_t>(s + g.FatSectors) * bps, bps);
                for (uint32_t k = 0; k < bps / 512; ++k) recovered.push_back(s * (bps / 512) + k);
            }
    if (!recovered.empty() && OpenCopy(c, std::move(bytes), recovered, v) != 0) {
        out.Image = hash::DigestOf(c.Bytes.data(), c.Bytes.size());
        reason = "the boot sector cannot be read";
        return plat::kDataError;
    }
    MediumContent scaled;
    const MediumContent* content = &c;
    if (bps != c.SectorSize && !c.Unreadable.empty()) {
        scaled.Bytes = c.Bytes;
        scaled.SectorSize = bps;
        scaled.Unreadable = bad;
        content = &scaled;
    }
    std::map<std::pair<std::string, std::string>, int> seen;
    auto add = [&](HashedEntry e) {
        e.Seq = seen[{e.Name, e.ArcName}]++;
        out.Entries.push_back(std::move(e));
    };
    // The digests are taken at the end, all together (the image's first),
    // so that their MD5s go two at a time; the files' bytes are kept till then.
    std::deque<FileBytes> files;
    std::vector<hash::Span> runs{{c.Bytes.data(), c.Bytes.size()}};
    const uint32_t perSector = bps / 32;
    for (uint32_t slot = 0; slot < g.RootEntries; ++slot) {
        plat::fat::DirEntry e;
        bool past = false;
        if (v->EntryAt(plat::fat::DirRef{}, slot, e, past) != 0) {
            // A root sector that cannot be read: its entries are lost, the
            // ones after it are still read.
            slot = (slot / perSector + 1) * perSector - 1;
            continue;
        }
        if (past || e.IsEnd()) break;
        if (e.IsFree() || !Catalogued(e)) continue;
        const FileBytes& f = files.emplace_back(CutFile(*v, *content, e));
        HashedEntry he;
        he.Name = CatalogName(e);
        runs.push_back({f.Data, f.Size});
        he.Unreadable = UnreadableIn(f, *content, bps, 0, f.Size);
        he.Problem = f.Problem;
        bool archive = he.Name.substr(8, 3) == "ARC";
        add(he);
        if (!archive) continue;
        std::string arcName = he.Name.substr(0, 8);
        std::vector<ArcSpan> spans = ArcSpans(f.Data, f.Size);
        for (const ArcSpan& s : spans) {
            HashedEntry m;
            m.Name = FormatFileName(s.Name13);
            m.ArcName = arcName;
            m.ArcCrc = s.Crc;
            m.Method = s.Method;
            runs.push_back({f.Data + s.DataAt, static_cast<size_t>(s.DataSize)});
            m.Unreadable = UnreadableIn(f, *content, bps, s.HeaderAt, s.DataAt + s.DataSize - s.HeaderAt);
            if (s.Cut) m.Problem = "archive cut short";
            add(m);
        }
    }
    std::vector<hash::Digests> digests = hash::DigestEach(runs);
    out.Image = std::move(digests[0]);
    for (size_t i = 0; i < out.Entries.size(); ++i) out.Entries[i].Bytes = std::move(digests[i + 1]);
    return 0;
}

int HashMedium(const std::string& hostPath, HashedMedium& out, std::string& reason) {
    MediumContent c;
    if (int rc = ReadMediumContent(hostPath, c, reason)) return rc;
    return HashContent(hostPath, c, out, reason);
}

}  // namespace store
