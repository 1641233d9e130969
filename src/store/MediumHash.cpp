#include "store/MediumHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "platform/fat/FatVolume.h"
#include "screen/Text.h"

namespace store {

namespace {

constexpr uint8_t kArcMarker = 0x1A;
constexpr int kArcMaxStray = 8;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The sectors of the list that lie in [first, first + count).
SectorList Within(const SectorList& sorted, uint64_t first, uint64_t count) {
    SectorList out;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), first);
    for (; it != sorted.end() && *it < first + count; ++it) out.push_back(*it);
    return out;
}

bool Contains(const SectorList& sorted, uint32_t s) { return std::binary_search(sorted.begin(), sorted.end(), s); }

// A file's bytes cut from the medium's content, with the medium sector each
// of its sectors comes from.
struct FileBytes {
    std::vector<uint8_t> Bytes;
    std::vector<uint32_t> Sectors;  // Sectors[i] holds Bytes[i * sector size ...]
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
    f.Bytes.reserve(e.Size);
    for (uint32_t cl : chain) {
        for (uint32_t s = 0; s < g.SectorsPerCluster && f.Bytes.size() < e.Size; ++s) {
            uint32_t lba = g.DataStart + (cl - 2) * g.SectorsPerCluster + s;
            uint64_t at = static_cast<uint64_t>(lba) * g.BytesPerSector;
            size_t take = static_cast<size_t>(std::min<uint64_t>(g.BytesPerSector, e.Size - f.Bytes.size()));
            if (at + take > c.Bytes.size()) {
                f.Problem = "beyond the end of the medium";
                return f;
            }
            f.Sectors.push_back(lba);
            f.Bytes.insert(f.Bytes.end(), c.Bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           c.Bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
        }
    }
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
    using namespace plat::fat;
    if (e.IsLongName() || e.IsLabel()) return false;
    return (e.Attr & (kAttrSystem | kAttrDirectory)) == 0;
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
        s.Crc = static_cast<uint16_t>(h[21] | h[22] << 8);
        s.HeaderAt = marker;
        s.DataAt = pos;
        // Taken unsigned, as the reader does: never a step back.
        uint64_t packed = Le32(h + 13);
        s.Cut = pos + packed > n;
        s.DataSize = s.Cut ? n - pos : packed;
        spans.push_back(s);
        if (s.Cut || pos + packed >= n) return spans;
        pos += packed;
    }
}

int ReadMediumContent(const std::string& hostPath, MediumContent& content, std::string& reason) {
    content = MediumContent();
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return plat::kDriveNotReady;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        reason = "not an image";
        return plat::kDriveNotReady;
    }
    content.Format = S_ISBLK(st.st_mode) ? "device" : "raw";
    // Read in large pieces; a piece that fails is read again sector by
    // sector, so that only the sectors that fail are lost.
    constexpr size_t kPiece = 1 << 20;
    const uint32_t ss = content.SectorSize;
    std::vector<uint8_t> piece(kPiece);
    uint64_t at = 0;
    for (;;) {
        ssize_t r = ::pread(fd, piece.data(), kPiece, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) break;
        if (r > 0) {
            content.Bytes.insert(content.Bytes.end(), piece.begin(), piece.begin() + r);
            at += static_cast<uint64_t>(r);
            continue;
        }
        // A failing piece: one sector at a time up to the end of the piece.
        bool more = false;
        for (uint64_t s = at; s < at + kPiece; s += ss) {
            ssize_t one = ::pread(fd, piece.data(), ss, static_cast<off_t>(s));
            if (one == 0) break;
            more = true;
            if (one < 0) {
                content.Unreadable.push_back(static_cast<uint32_t>(s / ss));
                content.Bytes.insert(content.Bytes.end(), ss, 0);
            } else {
                content.Bytes.insert(content.Bytes.end(), piece.begin(), piece.begin() + one);
            }
        }
        if (!more) break;
        at = content.Bytes.size();
    }
    ::close(fd);
    if (content.Bytes.empty()) {
        reason = "empty medium";
        return plat::kDriveNotReady;
    }
    return 0;
}

int HashContent(const std::string& hostPath, const MediumContent& c, HashedMedium& out, std::string& reason) {
    out = HashedMedium();
    out.Path = hostPath;
    out.Format = c.Format;
    out.Image = hash::DigestOf(c.Bytes.data(), c.Bytes.size());
    out.Unreadable = c.Unreadable;

    std::shared_ptr<plat::fat::Volume> v;
    if (int rc = plat::fat::Volume::Open(hostPath, v)) {
        reason = rc == plat::kUnknownMedia ? "unknown disk format" : "cannot be read";
        return rc;
    }
    const plat::fat::Geometry& g = v->Geo();
    const uint32_t bps = g.BytesPerSector;
    // The content was read in 512-byte sectors; a volume of larger sectors
    // counts its own.
    SectorList bad;
    for (uint32_t s : c.Unreadable) {
        uint32_t lba = static_cast<uint32_t>(static_cast<uint64_t>(s) * c.SectorSize / bps);
        if (bad.empty() || bad.back() != lba) bad.push_back(lba);
    }
    MediumContent scaled;
    const MediumContent* content = &c;
    if (bps != c.SectorSize && !bad.empty()) {
        scaled = c;
        scaled.Unreadable = bad;
        content = &scaled;
    }
    out.FatUnreadable = Within(bad, g.ReservedSectors, static_cast<uint64_t>(g.FatCount) * g.FatSectors);
    out.RootUnreadable = Within(bad, g.RootStart, g.RootSectors);

    std::map<std::pair<std::string, std::string>, int> seen;
    auto add = [&](HashedEntry e) {
        e.Seq = seen[{e.Name, e.ArcName}]++;
        out.Entries.push_back(std::move(e));
    };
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
        FileBytes f = CutFile(*v, *content, e);
        HashedEntry he;
        he.Name = CatalogName(e);
        he.Bytes = hash::DigestOf(f.Bytes.data(), f.Bytes.size());
        he.Unreadable = UnreadableIn(f, *content, bps, 0, f.Bytes.size());
        he.Problem = f.Problem;
        bool archive = he.Name.substr(8, 3) == "ARC";
        add(he);
        if (!archive) continue;
        std::string arcName = he.Name.substr(0, 8);
        std::vector<ArcSpan> spans = ArcSpans(f.Bytes.data(), f.Bytes.size());
        for (const ArcSpan& s : spans) {
            HashedEntry m;
            m.Name = FormatFileName(s.Name13);
            m.ArcName = arcName;
            m.ArcCrc = s.Crc;
            m.Method = s.Method;
            m.Bytes = hash::DigestOf(f.Bytes.data() + s.DataAt, s.DataSize);
            m.Unreadable = UnreadableIn(f, *content, bps, s.HeaderAt, s.DataAt + s.DataSize - s.HeaderAt);
            if (s.Cut) m.Problem = "archive cut short";
            add(m);
        }
    }
    return 0;
}

int HashMedium(const std::string& hostPath, HashedMedium& out, std::string& reason) {
    MediumContent c;
    if (int rc = ReadMediumContent(hostPath, c, reason)) return rc;
    return HashContent(hostPath, c, out, reason);
}

}  // namespace store
