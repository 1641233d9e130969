// Reads the member headers of an ARC archive on the diskette and appends one
// directory item per member to the batch, right after the archive's own item.
// Only the headers are read: the archive goes through one 128-byte buffer and
// each member's packed data is jumped over by arithmetic on the position.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Dos.h"

constexpr int kArcBlockSize = 128;

// A member header as it follows the marker byte 1Ah and the method byte.
struct ArcHeader {
    char Name[13];         // "NAME.EXT" and a zero byte
    int32_t PackedSize;
    uint16_t Date;
    uint16_t Time;
    uint16_t Crc;
    int32_t UnpackedSize;  // method 1 headers lack it: the packed size stands in
};

// Result of the archive read last: 0, or the I/O code of its opening or of
// the block read that failed. An archive that cannot be read to its end is
// told as one that cannot be opened ("IOResult=" and the code) and ends
// there, keeping the members read before.
extern int ArcResult;
// The archive read last, as its members name it (base name padded to 8).
const std::string& ArcMemberName();

// Appends the members of the archive that CurFileName names (11-character
// form). Stops when the batch is full; the rest of the archive then waits for
// ResumeArchiveMembers. Leaves CurFileName as the archive's file name.
void ReadArchiveMembers();
// True when an archive was cut off by a full batch and has members to come.
bool ArchivePending();
// Goes on with that archive in a fresh batch.
void ResumeArchiveMembers();
// Forgets an archive left waiting.
void ResetArcReader();

bool ReadArcHeader(ArcHeader& header);
uint8_t ArcNextByte();
void ArcReadBytes(uint8_t* bytes, int n);
void ArcLoadBlock();
