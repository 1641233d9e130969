#include "platform/fat/FatVolume.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/LittleEndian.h"

namespace plat::fat {

namespace {

// Enough for the root directory of a 1.44M diskette, its FAT and a few data
// sectors; larger volumes simply read again what fell out.
constexpr size_t kCacheSectors = 64;


bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Fills in the sectors that follow from the fields of a geometry; false when
// they do not make a FAT12/16 volume that fits in the medium.
bool Complete(Geometry& g, uint64_t mediumBytes) {
    uint64_t rootSectors = (static_cast<uint64_t>(g.RootEntries) * 32 + g.BytesPerSector - 1) / g.BytesPerSector;
    uint64_t dataStart = g.ReservedSectors + static_cast<uint64_t>(g.FatCount) * g.FatSectors + rootSectors;
    if (dataStart >= g.TotalSectors) return false;
    uint64_t clusters = (g.TotalSectors - dataStart) / g.SectorsPerCluster;
    if (clusters == 0 || clusters >= 65525) return false;  // none, or FAT32
    int bits = clusters < 4085 ? 12 : 16;
    uint64_t fatBytes = bits == 12 ? ((clusters + 2) * 3 + 1) / 2 : (clusters + 2) * 2;
    if (static_cast<uint64_t>(g.FatSectors) * g.BytesPerSector < fatBytes) return false;
    if (static_cast<uint64_t>(g.TotalSectors) * g.BytesPerSector > mediumBytes) return false;
    g.RootStart = g.ReservedSectors + g.FatCount * g.FatSectors;
    g.RootSectors = static_cast<uint32_t>(rootSectors);
    g.DataStart = static_cast<uint32_t>(dataStart);
    g.ClusterCount = static_cast<uint32_t>(clusters);
    g.FatBits = bits;
    return true;
}

uint8_t ChecksumOf(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

}  // namespace

bool GeometryFromBpb(const uint8_t* boot, size_t bootLen, uint64_t mediumBytes, Geometry& g) {
    if (bootLen < 62) return false;
    Geometry t;
    t.BytesPerSector = Get16(boot + 11);
    t.SectorsPerCluster = boot[13];
    t.ReservedSectors = Get16(boot + 14);
    t.FatCount = boot[16];
    t.RootEntries = Get16(boot + 17);
    uint32_t total16 = Get16(boot + 19);
    t.Media = boot[21];
    t.FatSectors = Get16(boot + 22);
    t.TotalSectors = total16 != 0 ? total16 : Get32(boot + 32);
    if (!PowerOfTwo(t.BytesPerSector) || t.BytesPerSector < 128 || t.BytesPerSector > 4096) return false;
    if (!PowerOfTwo(t.SectorsPerCluster)) return false;
    if (t.ReservedSectors == 0 || t.FatCount == 0 || t.RootEntries == 0) return false;
    if (t.FatSectors == 0 || t.TotalSectors == 0) return false;
    if (!Complete(t, mediumBytes)) return false;
    t.FromBpb = true;
    t.ExtendedBoot = boot[38] == 0x29;
    g = t;
    return true;
}

bool GeometryFromMedia(uint8_t media, uint64_t mediumBytes, Geometry& g) {
    struct Old {
        uint8_t Media;
        uint32_t Total, Spc, Fat, Root;
    };
    static const Old kOld[] = {
        {0xFE, 320, 1, 1, 64},   // 160K: one side, 8 sectors a track
        {0xFC, 360, 1, 2, 64},   // 180K: one side, 9 sectors
        {0xFF, 640, 2, 1, 112},  // 320K: two sides, 8 sectors
        {0xFD, 720, 2, 2, 112},  // 360K: two sides, 9 sectors
    };
    for (const Old& o : kOld) {
        if (o.Media != media || mediumBytes != static_cast<uint64_t>(o.Total) * 512) continue;
        Geometry t;
        t.BytesPerSector = 512;
        t.SectorsPerCluster = o.Spc;
        t.ReservedSectors = 1;
        t.FatCount = 2;
        t.RootEntries = o.Root;
        t.TotalSectors = o.Total;
        t.FatSectors = o.Fat;
        t.Media = media;
        if (!Complete(t, mediumBytes)) return false;
        g = t;
        return true;
    }
    return false;
}

void DecodeEntry(const uint8_t raw[32], uint32_t slot, DirEntry& e) {
    e.Slot = slot;
    std::memcpy(e.Raw, raw, 32);
    e.Name11.assign(reinterpret_cast<const char*>(raw), 11);
    if (raw[0] == 0x05) e.Name11[0] = static_cast<char>(0xE5);
    std::string base = e.Name11.substr(0, 8);
    std::string ext = e.Name11.substr(8, 3);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    e.Name = ext.empty() ? base : base + "." + ext;
    e.Attr = raw[11];
    e.Time = Get16(raw + 22);
    e.Date = Get16(raw + 24);
    e.FirstCluster = Get16(raw + 26);
    e.Size = Get32(raw + 28);
}

int Volume::Open(const std::string& hostPath, std::shared_ptr<Volume>& out) {
    out.reset();
    std::shared_ptr<BlockDevice> device;
    if (int rc = OpenMedium(hostPath, device)) return rc;
    return Open(std::move(device), out);
}

int Volume::Open(std::shared_ptr<BlockDevice> device, std::shared_ptr<Volume>& out) {
    out.reset();
    if (device->Status() & kNoMedium) return kDriveNotReady;
    std::shared_ptr<Volume> v(new Volume());
    v->device_ = std::move(device);
    v->mediumBytes_ = v->device_->Geometry().Bytes();
    if (v->mediumBytes_ == 0) return kDriveNotReady;
    if (v->mediumBytes_ < 1024) return kUnknownMedia;

    // The boot sector and the first sector of the FAT, taken as 512-byte
    // sectors until the geometry says otherwise.
    v->geo_.BytesPerSector = 512;
    v->geo_.TotalSectors = 2;
    const uint8_t* boot = nullptr;
    if (int rc = v->Sector(0, boot)) return rc;
    std::vector<uint8_t> bootCopy(boot, boot + 512);
    Geometry g;
    if (!GeometryFromBpb(bootCopy.data(), bootCopy.size(), v->mediumBytes_, g)) {
        const uint8_t* fat = nullptr;
        if (int rc = v->Sector(1, fat)) return rc;
        if (fat[1] != 0xFF || fat[2] != 0xFF || !GeometryFromMedia(fat[0], v->mediumBytes_, g))
            return kUnknownMedia;
    }
    v->geo_ = g;
    if (g.BytesPerSector != 512) v->cache_.clear();
    out = std::move(v);
    return 0;
}

bool Volume::SameMedium() const { return (device_->Status() & kChanged) == 0; }

// One sector of the volume from the device, whose own sectors may be
// smaller (several make one) or larger (one holds several).
int Volume::LoadSector(uint32_t lba, std::vector<uint8_t>& data) {
    const uint32_t bps = geo_.BytesPerSector;
    const uint32_t dev = device_->Geometry().SectorBytes;
    data.resize(bps);
    if (bps % dev == 0)
        return device_->Read(static_cast<uint64_t>(lba) * (bps / dev), bps / dev, data.data());
    if (dev % bps != 0) return kSectorNotFound;
    std::vector<uint8_t> whole(dev);
    uint64_t byte = static_cast<uint64_t>(lba) * bps;
    if (int rc = device_->Read(byte / dev, 1, whole.data())) return rc;
    std::memcpy(data.data(), whole.data() + byte % dev, bps);
    return 0;
}

int Volume::StoreSector(uint32_t lba, const std::vector<uint8_t>& data) {
    const uint32_t bps = geo_.BytesPerSector;
    const uint32_t dev = device_->Geometry().SectorBytes;
    if (bps % dev == 0)
        return device_->Write(static_cast<uint64_t>(lba) * (bps / dev), bps / dev, data.data());
    if (dev % bps != 0) return kSectorNotFound;
    std::vector<uint8_t> whole(dev);
    uint64_t byte = static_cast<uint64_t>(lba) * bps;
    if (int rc = device_->Read(byte / dev, 1, whole.data())) return rc;
    std::memcpy(whole.data() + byte % dev, data.data(), bps);
    return device_->Write(byte / dev, 1, whole.data());
}

int Volume::Sector(uint32_t lba, const uint8_t*& data) {
    if (lba >= geo_.TotalSectors) return kSectorNotFound;
    auto it = cache_.find(lba);
    if (it == cache_.end()) {
        if (cache_.size() >= kCacheSectors) {
            auto victim = cache_.end();
            for (auto c = cache_.begin(); c != cache_.end(); ++c)
                if (!c->second.Dirty && (victim == cache_.end() || c->second.LastUse < victim->second.LastUse))
                    victim = c;
            if (victim != cache_.end()) cache_.erase(victim);
        }
        CachedSector s;
        if (int rc = LoadSector(lba, s.Data)) return rc;
        it = cache_.emplace(lba, std::move(s)).first;
    }
    it->second.LastUse = ++clock_;
    data = it->second.Data.data();
    return 0;
}

int Volume::Patch(uint32_t lba, uint32_t offset, const void* bytes, size_t n) {
    const uint8_t* data = nullptr;
    if (int rc = Sector(lba, data)) return rc;
    CachedSector& s = cache_[lba];
    if (offset + n > s.Data.size()) return kSectorNotFound;
    std::memcpy(s.Data.data() + offset, bytes, n);
    s.Dirty = true;
    return 0;
}

int Volume::FatEntry(uint32_t cluster, uint32_t& value) {
    const uint32_t bps = geo_.BytesPerSector;
    uint32_t off = geo_.FatBits == 12 ? cluster + cluster / 2 : cluster * 2;
    uint8_t b[2];
    for (uint32_t i = 0; i < 2; ++i) {
        const uint8_t* data = nullptr;
        if (int rc = Sector(geo_.ReservedSectors + (off + i) / bps, data)) return rc;
        b[i] = data[(off + i) % bps];
    }
    uint32_t raw = Get16(b);
    value = geo_.FatBits == 16 ? raw : (cluster & 1) ? raw >> 4 : raw & 0xFFF;
    return 0;
}

int Volume::SetFatEntry(uint32_t cluster, uint32_t value) {
    const uint32_t bps = geo_.BytesPerSector;
    uint32_t off = geo_.FatBits == 12 ? cluster + cluster / 2 : cluster * 2;
    for (uint32_t copy = 0; copy < geo_.FatCount; ++copy) {
        uint32_t base = geo_.ReservedSectors + copy * geo_.FatSectors;
        uint8_t b[2];
        for (uint32_t i = 0; i < 2; ++i) {
            const uint8_t* data = nullptr;
            if (int rc = Sector(base + (off + i) / bps, data)) return rc;
            b[i] = data[(off + i) % bps];
        }
        uint32_t raw = Get16(b);
        if (geo_.FatBits == 16) raw = value & 0xFFFF;
        else if (cluster & 1) raw = (raw & 0x000F) | ((value & 0xFFF) << 4);
        else raw = (raw & 0xF000) | (value & 0xFFF);
        for (uint32_t i = 0; i < 2; ++i) {
            uint8_t nb = static_cast<uint8_t>(raw >> (8 * i));
            if (int rc = Patch(base + (off + i) / bps, (off + i) % bps, &nb, 1)) return rc;
        }
    }
    return 0;
}

int Volume::FreeClusters(uint32_t& count) {
    count = 0;
    for (uint32_t c = 2; c < geo_.ClusterCount + 2; ++c) {
        uint32_t v = 0;
        if (int rc = FatEntry(c, v)) return rc;
        if (v == 0) ++count;
    }
    return 0;
}

int Volume::Chain(uint32_t first, std::vector<uint32_t>& clusters, uint32_t maxClusters) {
    clusters.clear();
    if (first == 0 || maxClusters == 0) return 0;
    const uint32_t endMin = geo_.FatBits == 12 ? 0xFF8 : 0xFFF8;
    std::vector<bool> seen(geo_.ClusterCount + 2, false);
    uint32_t c = first;
    for (;;) {
        if (c < 2 || c > geo_.ClusterCount + 1 || seen[c]) return kDataError;  // outside, or a loop
        seen[c] = true;
        clusters.push_back(c);
        if (clusters.size() >= maxClusters) return 0;
        uint32_t next = 0;
        if (int rc = FatEntry(c, next)) return rc;
        if (next >= endMin) return 0;
        c = next;  // free, bad or out-of-range values fail at the top
    }
}

int Volume::ReadClusters(const std::vector<uint32_t>& chain, uint64_t pos, void* buf, size_t n) {
    const uint32_t bps = geo_.BytesPerSector;
    const uint64_t cb = geo_.ClusterBytes();
    uint8_t* out = static_cast<uint8_t*>(buf);
    while (n > 0) {
        uint64_t index = pos / cb;
        if (index >= chain.size()) return kDataError;
        uint64_t within = pos % cb;
        uint32_t lba = geo_.DataStart + (chain[index] - 2) * geo_.SectorsPerCluster + static_cast<uint32_t>(within / bps);
        const uint8_t* data = nullptr;
        if (int rc = Sector(lba, data)) return rc;
        uint32_t at = static_cast<uint32_t>(within % bps);
        size_t take = std::min<size_t>(n, bps - at);
        std::memcpy(out, data + at, take);
        out += take;
        pos += take;
        n -= take;
    }
    return 0;
}

void Volume::ReadFileSectors(const std::vector<uint32_t>& chain, uint64_t size, const SectorSink& sink) {
    const uint32_t bps = geo_.BytesPerSector;
    // A damaged entry may claim more than the volume holds.
    size = std::min<uint64_t>(size, static_cast<uint64_t>(geo_.ClusterCount) * geo_.ClusterBytes());
    const uint64_t sectors = (size + bps - 1) / bps;
    for (uint64_t i = 0; i < sectors; ++i) {
        uint32_t index = static_cast<uint32_t>(i);
        size_t n = static_cast<size_t>(std::min<uint64_t>(bps, size - i * bps));
        uint64_t cluster = i / geo_.SectorsPerCluster;
        if (cluster >= chain.size()) {
            sink(index, kSectorNotFound, nullptr, 0);
            continue;
        }
        uint32_t lba = geo_.DataStart + (chain[cluster] - 2) * geo_.SectorsPerCluster +
                       static_cast<uint32_t>(i % geo_.SectorsPerCluster);
        const uint8_t* data = nullptr;
        int rc = Sector(lba, data);
        sink(index, rc, rc == 0 ? data : nullptr, rc == 0 ? n : 0);
    }
}

int Volume::DirSector(const DirRef& dir, uint32_t slot, uint32_t& lba, uint32_t& offset, bool& past) {
    past = false;
    const uint32_t bps = geo_.BytesPerSector;
    uint64_t byte = static_cast<uint64_t>(slot) * 32;
    if (dir.FirstCluster == 0) {
        if (slot >= geo_.RootEntries) {
            past = true;
            return 0;
        }
        lba = geo_.RootStart + static_cast<uint32_t>(byte / bps);
        offset = static_cast<uint32_t>(byte % bps);
        return 0;
    }
    uint64_t index = byte / geo_.ClusterBytes();
    if (index >= geo_.ClusterCount) {
        past = true;
        return 0;
    }
    std::vector<uint32_t> chain;
    if (int rc = Chain(dir.FirstCluster, chain, static_cast<uint32_t>(index) + 1)) return rc;
    if (chain.size() <= index) {
        past = true;
        return 0;
    }
    uint64_t within = byte % geo_.ClusterBytes();
    lba = geo_.DataStart + (chain[index] - 2) * geo_.SectorsPerCluster + static_cast<uint32_t>(within / bps);
    offset = static_cast<uint32_t>(within % bps);
    return 0;
}

int Volume::EntryAt(const DirRef& dir, uint32_t slot, DirEntry& e, bool& past) {
    uint32_t lba = 0, offset = 0;
    if (int rc = DirSector(dir, slot, lba, offset, past)) return rc;
    if (past) return 0;
    const uint8_t* data = nullptr;
    if (int rc = Sector(lba, data)) return rc;
    DecodeEntry(data + offset, slot, e);
    return 0;
}

int Volume::FindLabel(DirEntry& e, bool& found) {
    found = false;
    for (uint32_t slot = 0;; ++slot) {
        bool past = false;
        if (int rc = EntryAt(DirRef{}, slot, e, past)) return rc;
        if (past || e.IsEnd()) return 0;
        if (e.Raw[0] == 0xE5) continue;
        if (e.IsLabel()) {
            found = true;
            return 0;
        }
    }
}

int Volume::FindName(const DirRef& dir, const std::string& name11, DirEntry& e, bool& found) {
    found = false;
    for (uint32_t slot = 0;; ++slot) {
        bool past = false;
        if (int rc = EntryAt(dir, slot, e, past)) return rc;
        if (past || e.IsEnd()) return 0;
        if (e.Raw[0] == 0xE5 || e.IsLongName() || e.IsLabel()) continue;
        if (e.Name11 == name11) {
            found = true;
            return 0;
        }
    }
}

bool Volume::Writable() { return (device_->Status() & (kProtected | kNoMedium)) == 0; }

void Volume::DropDirty() {
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->second.Dirty) it = cache_.erase(it);
        else ++it;
    }
}

int Volume::Commit() {
    bool any = std::any_of(cache_.begin(), cache_.end(), [](const auto& c) { return c.second.Dirty; });
    if (!any) return 0;
    if (!Writable()) {
        DropDirty();
        return kWriteProtected;
    }
    int code = 0;
    for (auto& [lba, s] : cache_) {
        if (!s.Dirty) continue;
        if ((code = StoreSector(lba, s.Data)) != 0) break;
        s.Dirty = false;
    }
    int synced = device_->Sync();
    if (code == 0) code = synced;
    if (code != 0) DropDirty();
    return code;
}

int Volume::DeleteEntry(const DirRef& dir, const DirEntry& e) {
    // Check the chain before anything changes: a broken FAT fails the delete
    // and leaves the diskette as it was.
    std::vector<uint32_t> chain;
    if (int rc = Chain(e.FirstCluster, chain)) return rc;
    if (!Writable()) return kWriteProtected;

    const uint8_t deleted = 0xE5;
    uint32_t lba = 0, offset = 0;
    bool past = false;
    int rc = DirSector(dir, e.Slot, lba, offset, past);
    if (rc == 0 && past) rc = kSectorNotFound;
    if (rc == 0) rc = Patch(lba, offset, &deleted, 1);
    if (rc == 0) rc = DropLongName(dir, e);
    for (uint32_t c : chain) {
        if (rc != 0) break;
        rc = SetFatEntry(c, 0);
    }
    if (rc != 0) {
        DropDirty();
        return rc;
    }
    return Commit();
}

int Volume::DropLongName(const DirRef& dir, const DirEntry& e) {
    // The long-name entries just before it, last part first.
    const uint8_t deleted = 0xE5;
    uint8_t sum = ChecksumOf(e.Raw);
    for (uint32_t k = 1; k <= e.Slot && k <= 20; ++k) {
        DirEntry l;
        bool past = false;
        if (int rc = EntryAt(dir, e.Slot - k, l, past)) return rc;
        if (past || !l.IsLongName() || l.IsFree()) break;
        if ((l.Raw[0] & 0x1F) != k || l.Raw[13] != sum) break;
        uint32_t lba = 0, offset = 0;
        if (int rc = DirSector(dir, l.Slot, lba, offset, past)) return rc;
        if (int rc = Patch(lba, offset, &deleted, 1)) return rc;
        if (l.Raw[0] & 0x40) break;
    }
    return 0;
}

int Volume::PutRootEntry(uint32_t slot, const uint8_t raw[32]) {
    uint32_t lba = 0, offset = 0;
    bool past = false;
    if (int rc = DirSector(DirRef{}, slot, lba, offset, past)) return rc;
    if (past) return kSectorNotFound;
    return Patch(lba, offset, raw, 32);
}

int Volume::PutBootLabel(const std::string& label11) {
    if (!geo_.FromBpb || !geo_.ExtendedBoot || label11.size() != 11) return 0;
    return Patch(0, 43, label11.data(), 11);
}

}  // namespace plat::fat
