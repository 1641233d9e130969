// A FAT12/FAT16 volume behind a diskette image file or a block device.
//
// Sectors are read on demand through a small cache, so that a command costs
// only the sectors it looks at. Reading never writes; every write goes to the
// medium at once, through a descriptor opened for that write alone.
//
// Failures are reported as DOS critical-error results: 150 plus the critical
// error number (150 write protect, 152 drive not ready, 154 data error,
// 157 unknown media, 160 write fault, 161 read fault).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace plat {

constexpr int kWriteProtected = 150;
constexpr int kDriveNotReady = 152;
constexpr int kDataError = 154;
constexpr int kUnknownMedia = 157;
constexpr int kWriteFault = 160;
constexpr int kReadFault = 161;

namespace fat {

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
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
    bool IsLabel() const { return !IsLongName() && (Attr & kAttrVolume) != 0; }
    bool IsDirectory() const { return !IsLongName() && (Attr & kAttrDirectory) != 0; }
};
void DecodeEntry(const uint8_t raw[32], uint32_t slot, DirEntry& e);

// A directory: the root (FirstCluster 0) or the cluster chain of a subdirectory.
struct DirRef {
    uint32_t FirstCluster = 0;
};

struct ReadCounts {
    uint64_t Distinct = 0;  // different sectors taken from a medium
    uint64_t Total = 0;     // sector transfers from a medium, repeats included
};

class Volume {
public:
    // Opens the volume behind a host path: 0, or a critical-error result.
    static int Open(const std::string& hostPath, std::shared_ptr<Volume>& out);
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    const Geometry& Geo() const { return geo_; }
    const std::string& HostPath() const { return path_; }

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

    // Writes. An image without any write bit in its mode, or one that cannot
    // be opened for writing, is a write-protected diskette.
    bool Writable();
    // Marks the entry deleted, and the long-name entries that belong to it,
    // frees its clusters in every FAT copy, and writes that to the medium.
    int DeleteEntry(const DirRef& dir, const DirEntry& e);
    // Changes a root entry, or the label field of the boot sector (only when
    // the boot sector has one), in the cache; Commit writes the changes.
    int PutRootEntry(uint32_t slot, const uint8_t raw[32]);
    int PutBootLabel(const std::string& label11);
    // Writes every changed sector to the medium; on failure the changes are
    // dropped and the cache holds what the medium holds.
    int Commit();
    void Discard() { DropDirty(); }

    // Cache statistics for benchmarks: every volume counts into the same totals.
    static ReadCounts Counts();
    static void ResetCounts();

    // False when the image file at the path is no longer the one opened, or
    // was changed since by someone else.
    bool SameMedium() const;

private:
    Volume() = default;
    int Sector(uint32_t lba, const uint8_t*& data);
    int Patch(uint32_t lba, uint32_t offset, const void* bytes, size_t n);
    int FatEntry(uint32_t cluster, uint32_t& value);
    int SetFatEntry(uint32_t cluster, uint32_t value);
    int DirSector(const DirRef& dir, uint32_t slot, uint32_t& lba, uint32_t& offset, bool& past);
    int OpenWriter(int& fd);
    void DropDirty();

    struct CachedSector {
        std::vector<uint8_t> Data;
        uint64_t LastUse = 0;
        bool Dirty = false;
    };
    std::string path_;
    int fd_ = -1;
    uint64_t mediumBytes_ = 0;
    bool blockDevice_ = false;
    struct Identity {
        dev_t Dev = 0;
        ino_t Ino = 0;
        off_t Size = 0;
        int64_t MtimeNs = 0;
    };
    static bool IdentityOf(const std::string& path, Identity& id);
    Identity identity_;
    Geometry geo_;
    std::map<uint32_t, CachedSector> cache_;
    uint64_t clock_ = 0;
};

}  // namespace fat

// The open volume of a diskette drive, opened afresh after ForgetDiskettes
// (or when the image file behind the drive was replaced or changed by
// another program). 0, or a critical-error result.
int DisketteVolume(char drive, std::shared_ptr<fat::Volume>& out);
// Drops every open volume and its cache: the next access reads the medium again.
void ForgetDiskettes();

fat::ReadCounts DisketteSectorsRead();
void ResetDisketteSectorsRead();

// DOS path on a diskette drive, split: directories from the root, and the
// last part as an 11-character name. Returns 0, 2 (bad name) or 3 (bad path).
// Wildcards are kept when allowWild is set, as "?" in the name.
int SplitDosPath(const std::string& rest, std::vector<std::string>& dirs11, std::string& name11,
                 bool allowWild);
// Finds the directory that a list of names leads to: 0, 3 or a critical error.
int WalkDirectories(fat::Volume& v, const std::vector<std::string>& dirs11, fat::DirRef& dir);

}  // namespace plat
