// A DOS drive: what the disk services ask of a drive letter, with one class
// per kind of drive (a FAT medium behind an image or device; a host
// directory). The mount table keeps the drive of each letter for the run,
// made from the drive table's binding when it is first used.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dos.h"
#include "platform/DosAttr.h"
#include "platform/fat/BlockDevice.h"

namespace plat {

// A DOS path on a drive, split: directories from the root as 11-character
// names, and the last part as one (with "?" for wildcards when allowed).
struct DosPath {
    std::string Text;                // the path as given, without the drive
    std::vector<std::string> Dirs11;
    std::string Name11;
};
// 0, 2 (bad name) or 3 (bad path).
int ParseDosPath(const std::string& rest, bool allowWild, DosPath& path);

// One directory entry as a search yields it.
struct DirItem {
    std::string Name11;  // as stored, E5h restored
    std::string Name;    // "NAME.EXT"
    uint8_t Attr = 0;
    uint16_t Time = 0;
    uint16_t Date = 0;
    uint32_t Size = 0;
    bool IsLabel = false;
    uint8_t Raw[32] = {};  // the entry's bytes where the drive has them
};

// Every result is 0 or a DOS error code (2, 3, 5, 18, or 150 + critical error).
class DosDrive {
public:
    virtual ~DosDrive() = default;
    virtual DriveKind Kind() const = 0;
    virtual int FreeBytes(uint64_t& bytes) = 0;
    // Starts a listing of the directory a path's directory part names; the
    // id goes with every NextEntry of that listing.
    virtual int OpenDirectory(const DosPath& path, uint32_t& dirId) = 0;
    // The first live entry at or after slot (labels included, long-name
    // entries not); slot is left just past it. end when there is none.
    virtual int NextEntry(uint32_t dirId, uint32_t& slot, DirItem& item, bool& end) = 0;
    virtual int ReadLabel(DirItem& label, bool& found) = 0;
    // Gives the existing label a new name, and drops its long name.
    virtual int RenameLabel(const std::string& new11) = 0;
    virtual int CreateLabel(const std::string& new11, uint16_t date, uint16_t time) = 0;
    virtual int DeleteFile(const DosPath& path) = 0;
    // Opens a file for reading. Host-directory drives open their files
    // through the host (HostRoot) and never come here.
    virtual int OpenFile(const DosPath& path, std::unique_ptr<FileSource>& out) = 0;
    // Reads a whole file sector by sector (512-byte pieces on a host
    // directory), telling each piece's result: a damaged diskette yields
    // every sector that can be read and the code of each that cannot. The
    // result is that of finding the file and its clusters.
    virtual int ReadFileSectors(const DosPath& path, const fat::SectorSink& sink) = 0;
    // The host directory behind the drive, for host-directory drives.
    virtual bool HostRoot(std::string& dir) const = 0;
};

// The drive of a letter (either case), or nullptr for an unbound letter.
DosDrive* DriveOf(char letter);
// Why the medium of a drive could not be opened when it was last tried
// (Code 0 when it opened): for messages such as "A.IMG is a FIFO".
fat::MediumFault DriveFault(char letter);

// Puts a device in a diskette drive for the rest of the run (tests, fuzzing),
// in place of what the drive table binds; nullptr takes it out again.
void InsertMedium(char letter, std::shared_ptr<fat::BlockDevice> device);

fat::ReadCounts DisketteSectorsRead();
void ResetDisketteSectorsRead();

// Clears the mount table, inserted media and counters for a new run.
void ResetDrives();

}  // namespace plat
