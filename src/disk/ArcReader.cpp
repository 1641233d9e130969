#include "disk/ArcReader.h"

#include <cstring>
#include <string>

#include "catalog/ConfigValues.h"
#include "disk/DirBatch.h"
#include "disk/DiskServices.h"
#include "platform/LittleEndian.h"
#include "screen/Console.h"
#include "screen/Text.h"

int ArcResult;

namespace {

plat::DosFile ArcFile;
uint8_t ArcBuffer[kArcBlockSize];
int16_t ArcPos;      // 1..128: the next byte to deliver
int32_t ArcBlock;    // the block held in ArcBuffer
bool ArcAtEnd;       // from here on every byte reads as 0
char ArcMethodChar;  // '0' + the method of the header read last

constexpr uint8_t kMarker = 0x1A;
constexpr int kMaxSkipped = 8;

int64_t gArcLength;          // bytes in the archive file
std::string gArcPath;        // "A:PROGS.ARC", for error reports
std::string gMemberArcName;  // base name padded to 8, for the items

// An archive that a full batch interrupted: where its next header starts.
bool gPending;
std::string gPendingFile;
std::string gPendingArcName;
int64_t gPendingPos;

void Message(const std::string& text) { ConWriteLn(text); }

int64_t NextBytePos() { return static_cast<int64_t>(ArcBlock) * kArcBlockSize + ArcPos - 1; }

// A position at or past the end of the file is the end of the archive: bytes
// left in the buffer from before are never taken for a header.
void CheckEnd() {
    if (NextBytePos() >= gArcLength) ArcAtEnd = true;
}

// A block that cannot be read (a bad sector, a drive gone) ends the
// archive as one that cannot be opened would: its line, and no more members.
void ReadBlockAtFilePos() {
    size_t got = 0;
    int code = plat::DosRead(ArcFile, ArcBuffer, kArcBlockSize, got);
    if (code == 0) return;
    ArcAtEnd = true;
    if (ArcResult != 0) return;
    ArcResult = code;
    Message("IOResult=" + std::to_string(code));
}

void LoadBlockAt(int32_t block) {
    plat::DosSeek(ArcFile, static_cast<long>(block) * kArcBlockSize);
    ReadBlockAtFilePos();
}

using plat::Get16;
using plat::Get32;

// Opens the archive named by CurFileName on the diskette drive; false (with
// the result code shown) when it cannot be opened.
bool OpenArchive() {
    gArcPath = std::string(1, DiskDrive) + ":" + CurFileName;
    int code = plat::DosOpen(ArcFile, gArcPath);
    ArcResult = code;
    if (code != 0) {
        Message("IOResult=" + std::to_string(code));
        return false;
    }
    gArcLength = plat::DosFileSize(ArcFile);
    return true;
}

// Appends members until the archive ends or the batch is full.
void AppendMembers() {
    ArcHeader h;
    while (DirCount < kDirListSize) {
        if (!ReadArcHeader(h)) {
            plat::DosClose(ArcFile);
            return;
        }
        ++DirCount;
        DirItem& item = DirList[DirCount];
        item.Volume.Set(CurrentLabel);
        NameBuf.assign(h.Name, 13);
        item.Name.Set(FormatFileName(NameBuf));
        item.Size = h.UnpackedSize;
        item.Time = h.Time;
        item.Date = h.Date;
        item.ArcFlag = ArcMethodChar;
        item.ArcName.Set(gMemberArcName);
    }
    if (!ArcAtEnd) {
        gPending = true;
        gPendingFile = CurFileName;
        gPendingArcName = gMemberArcName;
        gPendingPos = NextBytePos();
    }
    plat::DosClose(ArcFile);
}

}  // namespace

void ArcLoadBlock() {
    if (ArcFile.Pos >= gArcLength)
        ArcAtEnd = true;
    else
        ReadBlockAtFilePos();
    ArcPos = 1;
}

uint8_t ArcNextByte() {
    if (ArcAtEnd) return 0;
    uint8_t b = ArcBuffer[ArcPos - 1];
    if (ArcPos == kArcBlockSize) {
        ArcLoadBlock();
        ++ArcBlock;
    } else {
        ++ArcPos;
    }
    CheckEnd();
    return b;
}

void ArcReadBytes(uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) bytes[i] = ArcNextByte();
}

bool ReadArcHeader(ArcHeader& header) {
    int skipped = 0;
    if (ArcAtEnd) return false;
    for (;;) {
        uint8_t b = ArcNextByte();
        if (ArcResult != 0) return false;  // the rest cannot be read: no more messages
        if (b == kMarker) break;
        if (skipped == kMaxSkipped) {
            Message(CurFileName + " is not an archive");
            return false;
        }
        ++skipped;
        Message("Cannot recognize " + CurFileName + " as an ARC format");
        if (ArcAtEnd) {
            Message("Archive length error - probably truncated");
            return false;
        }
    }
    uint8_t m = ArcNextByte();
    if (m == 0 || ArcResult != 0) return false;
    int want = m == 1 ? 23 : 27;
    // A header that the file cuts short is no member: its fields would be
    // made up of the zeros read past the end.
    if (ArcAtEnd || gArcLength - NextBytePos() < want) {
        Message("Archive length error - probably truncated");
        ArcAtEnd = true;
        return false;
    }
    uint8_t raw[27] = {};
    ArcReadBytes(raw, want);
    if (ArcResult != 0) return false;  // a header partly unread is no member
    std::memcpy(header.Name, raw, 13);
    header.PackedSize = static_cast<int32_t>(Get32(raw + 13));
    header.Date = Get16(raw + 17);
    header.Time = Get16(raw + 19);
    header.Crc = Get16(raw + 21);
    if (m == 1) {
        m = 2;
        header.UnpackedSize = header.PackedSize;
    } else {
        header.UnpackedSize = static_cast<int32_t>(Get32(raw + 23));
    }
    if (m > 9)
        Message("Unknown archiving method used on " + std::string(header.Name, 13) + " in archive " + CurFileName +
                "=" + std::to_string(m));
    ArcMethodChar = static_cast<char>(static_cast<uint8_t>(48 + m));

    // Jump over the packed data. The size is taken unsigned: a "negative" one
    // is a jump past any diskette's end, never a step back to a header
    // already read (which would repeat it for ever).
    if (ArcAtEnd) return true;
    int64_t next = NextBytePos() + static_cast<int64_t>(static_cast<uint32_t>(header.PackedSize));
    if (next >= gArcLength) {
        ArcAtEnd = true;  // truncated: the member is taken, the archive ends
        return true;
    }
    int32_t block = static_cast<int32_t>(next / kArcBlockSize);
    ArcPos = static_cast<int16_t>(next % kArcBlockSize + 1);
    if (block != ArcBlock) {
        ArcBlock = block;
        LoadBlockAt(block);
    }
    return true;
}

void ReadArchiveMembers() {
    gMemberArcName = CurFileName.substr(0, 8);
    CurFileName = CollapseBlanks(CurFileName.substr(0, 8) + "." + CurFileName.substr(8), 0, ' ');
    if (!OpenArchive()) return;
    ArcAtEnd = false;
    ArcLoadBlock();
    ArcBlock = 0;
    CheckEnd();
    AppendMembers();
}

bool ArchivePending() { return gPending; }

const std::string& ArcMemberName() { return gMemberArcName; }

void ResumeArchiveMembers() {
    if (!gPending) return;
    gPending = false;
    CurFileName = gPendingFile;
    gMemberArcName = gPendingArcName;
    if (!OpenArchive()) return;
    ArcAtEnd = false;
    ArcBlock = static_cast<int32_t>(gPendingPos / kArcBlockSize);
    ArcPos = static_cast<int16_t>(gPendingPos % kArcBlockSize + 1);
    LoadBlockAt(ArcBlock);
    CheckEnd();
    AppendMembers();
}

void ResetArcReader() {
    if (ArcFile.Source) plat::DosClose(ArcFile);
    gPending = false;
    gPendingFile.clear();
    gPendingArcName.clear();
}
