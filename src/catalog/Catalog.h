// The catalogue held in memory: the entry pool, the volume index, the
// counters and the changed flag. Records are laid out byte for byte as in the
// catalogue file.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "records are stored little-endian");

// A length-prefixed string of at most N characters.
template <int N>
struct PString {
    uint8_t Len;
    char Ch[N];

    std::string Str() const { return std::string(Ch, Len <= N ? Len : N); }
    // Copies only the length byte and the characters; the bytes past the new
    // length keep what they held.
    void Set(const std::string& s) {
        size_t n = s.size() < static_cast<size_t>(N) ? s.size() : static_cast<size_t>(N);
        Len = static_cast<uint8_t>(n);
        for (size_t i = 0; i < n; ++i) Ch[i] = s[i];
    }
    bool operator==(const std::string& s) const { return Str() == s; }
};

struct CatRecord {
    PString<11> Volume;
    PString<11> Name;
    int32_t Size;
    uint16_t Time;
    uint16_t Date;
    PString<33> Descr;
    char ArcFlag;
    PString<8> ArcName;
};
static_assert(sizeof(CatRecord) == 76);
static_assert(offsetof(CatRecord, Name) == 12 && offsetof(CatRecord, Size) == 24 &&
              offsetof(CatRecord, Time) == 28 && offsetof(CatRecord, Date) == 30 &&
              offsetof(CatRecord, Descr) == 32 && offsetof(CatRecord, ArcFlag) == 66 &&
              offsetof(CatRecord, ArcName) == 67);

struct VolumeInfo {
    PString<11> Label;
    PString<11> FreeSpace;
    uint16_t DateCataloged;
};
static_assert(sizeof(VolumeInfo) == 26);

constexpr int kPoolBlocks = 700;        // the pool's size unless a run asks for more
constexpr int kMaxPoolBlocks = 32000;   // the most a run may ask for
constexpr int kMaxVolumesLimit = 120;   // the configuration's largest index
constexpr int kMaxVolumesRaised = 4000; // the most a run may ask for

// Blocks the pool may take in this run (kPoolBlocks unless raised); set
// before ResetCatalogState and ReserveCatalog.
extern int PoolBlocks;
extern CatRecord** Entries;  // PoolBlocks + 1 references, 1-based; [0] unused
extern int16_t EntryLimit;
extern int16_t EntryCount;
extern VolumeInfo* VolIndex;  // MaxVolumes elements, reached through Vol()
extern int16_t VolumeCount;
extern int16_t MaxVolumes;
extern bool CatalogChanged;

inline VolumeInfo& Vol(int i) { return VolIndex[i - 1]; }

// Clears the catalogue state (start-up).
void ResetCatalogState();
// Reserves the volume index and the entry pool from the heap.
void ReserveCatalog();
