// Reads a whole medium and takes the digests of the image, of every file the
// catalogue holds from its root directory and of every ARC member's stored
// bytes, and notes which of them hold sectors that could not be read.
//
// The medium is read once, sector by sector, into memory; the files and the
// members are cut from that copy, so the sectors of a file are known and an
// unreadable one is charged to the file or member whose bytes it holds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hash/Digest.h"

namespace store {

// Sectors are numbered from 0 at the start of the medium.
using SectorList = std::vector<uint32_t>;

// A file of the root directory or an archive member, under the key the
// catalogue gives it.
struct HashedEntry {
    std::string Name;      // 11-character form, as catalogued
    std::string ArcName;   // "" for a file; the archive's base name padded to 8 for a member
    int Seq = 0;           // 0, or 1, 2.. for later items with the same key, in directory order
    hash::Digests Bytes;   // of the file's bytes; of a member's stored (packed) bytes
    int ArcCrc = -1;       // the CRC-16 a member's header records; -1 for a file
    int Method = 0;        // a member's method byte
    SectorList Unreadable; // its sectors that could not be read (their bytes were taken as zeros)
    std::string Problem;   // "" or why its bytes are incomplete (a broken cluster chain, a cut archive)

    bool IsMember() const { return ArcCrc >= 0; }
    bool Damaged() const { return !Unreadable.empty() || !Problem.empty(); }
};

struct HashedMedium {
    std::string Path;        // the host path read
    std::string Format;      // "raw", or the image format the medium was read through
    hash::Digests Image;     // of the medium's sector content in order (for a raw image, its file)
    SectorList Unreadable;   // every sector of the medium that could not be read
    SectorList FatUnreadable;   // those of them in a FAT copy
    SectorList RootUnreadable;  // those of them in the root directory
    std::vector<HashedEntry> Entries;  // in directory order, each archive's members after it
};

// The content of a medium as read: its bytes, with zeros for the sectors in
// Unreadable.
struct MediumContent {
    std::string Format = "raw";
    uint32_t SectorSize = 512;
    std::vector<uint8_t> Bytes;
    SectorList Unreadable;  // ascending
};

// Reads the whole medium behind a host path, through the drives' sources:
// on the thread that uses the drives, since they and the image-format library
// are not made for several at once. 0, or a critical-error result (the
// medium cannot be read at all) with a reason for people.
int ReadMediumContent(const std::string& hostPath, MediumContent& content, std::string& reason);

// Takes the digests of content read from hostPath; uses nothing shared, so
// several may run at once. 0, or a critical-error result when the volume
// cannot be made out.
int HashContent(const std::string& hostPath, const MediumContent& content, HashedMedium& out, std::string& reason);

// Both of the above.
int HashMedium(const std::string& hostPath, HashedMedium& out, std::string& reason);

// One member of an ARC archive as it lies in the archive's bytes.
struct ArcSpan {
    std::string Name13;     // the header's 13 name bytes
    int Method = 0;         // as in the header (1 for the old form)
    uint16_t Crc = 0;
    uint64_t HeaderAt = 0;  // offset of the marker byte
    uint64_t DataAt = 0;    // offset of the stored bytes
    uint64_t DataSize = 0;  // stored bytes present (less than the header says when the archive is cut)
    bool Cut = false;       // the archive ends inside the stored bytes
};

// The members of an archive, walked by the rules the update's archive reader
// follows, so that the same members are found: up to eight stray bytes
// before a marker, the end marker, the old method 1 header, a header or
// stored bytes cut off by the end of the file.
std::vector<ArcSpan> ArcSpans(const uint8_t* bytes, size_t n);

}  // namespace store
