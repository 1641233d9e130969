// DOS drives and files on the host, over the drives the drive table binds
// (platform/DriveTable.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DriveTable.h"

namespace plat {

// Every diskette drive reads its medium afresh at its next access: the
// diskette may have been changed.
void ForgetDiskettes();

char CurrentDrive();
// Selects a drive as DOS does: an unbound letter leaves the current drive.
void SelectDrive(char letter);

// The bytes behind an open file. Host files implement it; diskette drives
// supply their own.
class FileSource {
public:
    virtual ~FileSource() = default;
    virtual long Size() = 0;
    // Returns 0 or a run-time I/O code; got receives the bytes read.
    virtual int ReadAt(long pos, void* buf, size_t n, size_t& got) = 0;
    virtual int WriteAt(long pos, const void* buf, size_t n) = 0;
    // Flushes and finishes the file; 0 or an I/O code.
    virtual int Close() = 0;
};

struct DosFile {
    std::unique_ptr<FileSource> Source;
    long Pos = 0;
    std::string Path;  // as the program named it, for error reports
};

// Each returns 0 or the run-time's I/O result code (2 file not found,
// 3 path not found, 5 access denied, 100 read error, 101 write error,
// 152 drive not ready).
int DosOpen(DosFile& f, const std::string& path);
// Creates the file anew (empty), replacing one of that name.
int DosCreate(DosFile& f, const std::string& path);
// True when the path names an existing file or directory on a host drive.
bool DosExists(const std::string& path);
int DosRead(DosFile& f, void* buf, size_t n, size_t& got);
int DosWrite(DosFile& f, const void* buf, size_t n);
int DosSeek(DosFile& f, long pos);
long DosFileSize(DosFile& f);
int DosClose(DosFile& f);

// The host path that a DOS path names on a host-directory drive, found
// without regard to case; ".." never climbs above the drive's directory.
// A path without a drive letter that begins with "\\" or "/" (read as "\\", as
// DOS reads it) names a place from the root of the current drive; any other
// path without a drive is relative to the start-up directory. No path
// reaches outside the bound drives. Returns 0 or an I/O code.
int HostPathOf(const std::string& path, std::string& host);

// As HostPathOf, for a path taken under a host directory.
int HostPathUnder(const std::string& base, const std::string& rest, std::string& host);

// The names of a path split at "\\" and "/", with "." dropped and ".."
// taking off the name before it but never climbing above the first.
std::vector<std::string> PathComponents(const std::string& path);

// Splits "A:NAME" or "A:\NAME" into the drive and the rest; returns false
// when the path names no drive.
bool SplitDrive(const std::string& path, char& drive, std::string& rest);

}  // namespace plat
