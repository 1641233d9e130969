// A FAT12/FAT16 volume over a block device (platform/fat/BlockDevice.h).
//
// Sectors are read on demand through a small cache, so that a command costs
// only the sectors it looks at. Reading never writes; a change is held in the
// cache until Commit stores every changed sector and syncs the device
// (DeleteEntry commits on its own).
//
// Failures are reported as DOS critical-error results: 150 plus the critical
// error number (150 write protect, 152 drive not ready, 154 data error,
// 157 unknown media, 158 sector not found, 160 write fault, 161 read fault).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DosAttr.h"
#include "platform/fat/BlockDevice.h"

namespace plat {
namespace fat {

// The attribute bits are plat::attr; this combination only marks a long-name
// entry, which DOS itself never sees.
constexpr uint8_t kAttrLongName = 0x0F;

struct Geometry {
    uint32_t BytesPerSector = 0;
    uint32_t SectorsPerCluster = 0;
    uint32_t ReservedSectors = 0;
    uint32_t FatCount = 0;
    uint32_t RootEntries = 0;
    uint32_t TotalSectors = 0;
    uint32_t FatSectors = 0;
    uint8_t Media = 0;
    int FatBits = 0;            // 12 or 16
    uint32_t RootStart = 0;     // first sector of the root directory
    uint32_t RootSectors = 0;
    uint32_t DataStart = 0;     // first sector of cluster 2
    uint32_t ClusterCount = 0;  // clusters 2 .. ClusterCount + 1
    bool FromBpb = false;       // false for the oldest diskettes, known by the media byte
    bool ExtendedBoot = false;  // signature 29h at offset 38: the boot sector holds a label
    uint32_t ClusterBytes() const { return BytesPerSector * SectorsPerCluster; }
};

// Checks the BIOS parameter block of a boot sector against the size of the
// medium; fills g and returns true when it describes a FAT12/16 volume that fits.
bool GeometryFromBpb(const uint8_t* boot, size_t bootLen, uint64_t mediumBytes, Geometry& g);
// The standard geometry of a diskette from before DOS 2, known by its media
// byte (FEh, FCh, FFh, FDh) and the size of the medium.
bool GeometryFromMedia(uint8_t media, uint64_t mediumBytes, Geometry& g);

// One 32-byte directory entry, decoded.
struct DirEntry {
    uint32_t Slot = 0;     // index of the entry in its directory
    uint8_t Raw[32] = {};
    std::string Name11;    // name and extension as stored (05h restored to E5h)
    std::string Name;      // "NAME.EXT", or "NAME" without an extension
    uint8_t Attr = 0;
    uint16_t Time = 0;
    uint16_t Date = 0;
    uint32_t Size = 0;
    uint32_t FirstCluster = 0;

    bool IsFree() const { return Raw[0] == 0x00 || Raw[0] == 0xE5; }
    bool IsEnd() const { return Raw[0] == 0x00; }
    bool IsLongName() const { return (Attr & 0x3F) == kAttrLongName; }
    bool IsLabel() const { return !IsLongName() && (Attr & attr::kVolume) != 0; }
    bool IsDirectory() const { return !IsLongName() && (Attr & attr::kDirectory) != 0; }
};
void DecodeEntry(const uint8_t raw[32], uint32_t slot, DirEntry& e);

// A directory: the root (FirstCluster 0) or the cluster chain of a subdirectory.
struct DirRef {
    uint32_t FirstCluster = 0;
};

class Volume {
public:
    // Opens the volume on a device: 0, or a critical-error result.
    static int Open(std::shared_ptr<BlockDevice> device, std::shared_ptr<Volume>& out);
    // Opens the medium behind a host path (OpenMedium), then the volume on it.
    static int Open(const std::string& hostPath, std::shared_ptr<Volume>& out);
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    const Geometry& Geo() const { return geo_; }
    BlockDevice& Device() { return *device_; }

    int FreeClusters(uint32_t& count);
    // The entry at a slot; past is set when the directory has no such slot.
    int EntryAt(const DirRef& dir, uint32_t slot, DirEntry& e, bool& past);
    // The volume-label entry of the root; found is false when there is none.
    int FindLabel(DirEntry& e, bool& found);
    // Finds a name (11-character form) among the live entries of a directory,
    // labels and long-name entries excepted.
    int FindName(const DirRef& dir, const std::string& name11, DirEntry& e, bool& found);
    // The cluster chain starting at first, checked: no loop, nothing outside
    // the volume, no free or bad cluster inside. Stops after maxClusters.
    int Chain(uint32_t first, std::vector<uint32_t>& clusters, uint32_t maxClusters = UINT32_MAX);
    // Reads file bytes through a chain already taken with Chain.
    int ReadClusters(const std::vector<uint32_t>& chain, uint64_t pos, void* buf, size_t n);
    // Reads the first size bytes of a chain sector by sector, whatever fails
    // on the way: each sector (its index in the file, from 0) is handed over
    // with its result, and with its bytes (the part within size) when that
    // is 0. The sectors the chain does not reach come with kSectorNotFound;
    // a size larger than the whole volume counts as the volume.
    void ReadFileSectors(const std::vector<uint32_t>& chain, uint64_t size, const SectorSink& sink);

    // Writes. A write-protected or empty medium refuses them.
    bool Writable();
    // Marks the entry deleted, and the long-name entries that belong to it,
    // frees its clusters in every FAT copy, and writes that to the medium.
    int DeleteEntry(const DirRef& dir, const DirEntry& e);
    // Marks the long-name entries that belong to an entry deleted, in the
    // cache; Commit writes the change.
    int DropLongName(const DirRef& dir, const DirEntry& e);
    // Changes a root entry, or the label field of the boot sector (only when
    // the boot sector has one), in the cache; Commit writes the changes.
    int PutRootEntry(uint32_t slot, const uint8_t raw[32]);
    int PutBootLabel(const std::string& label11);
    // Writes every changed sector to the medium; on failure the changes are
    // dropped and the cache holds what the medium holds.
    int Commit();
    void Discard() { DropDirty(); }

    // False when the medium is no longer the one opened (an image file
    // replaced or changed by someone else).
    bool SameMedium() const;

private:
    Volume() = default;
    int Sector(uint32_t lba, const uint8_t*& data);
    int LoadSector(uint32_t lba, std::vector<uint8_t>& data);
    int StoreSector(uint32_t lba, const std::vector<uint8_t>& data);
    int Patch(uint32_t lba, uint32_t offset, const void* bytes, size_t n);
    int FatEntry(uint32_t cluster, uint32_t& value);
    int SetFatEntry(uint32_t cluster, uint32_t value);
    int DirSector(const DirRef& dir, uint32_t slot, uint32_t& lba, uint32_t& offset, bool& past);
    void DropDirty();

    struct CachedSector {
        std::vector<uint8_t> Data;
        uint64_t LastUse = 0;
        bool Dirty = false;
    };
    std::shared_ptr<BlockDevice> device_;
    uint64_t mediumBytes_ = 0;
    Geometry geo_;
    std::map<uint32_t, CachedSector> cache_;
    uint64_t clock_ = 0;
};

}  // namespace fat
}  // namespace plat
