// The drive table: which host path stands behind each DOS drive letter.
// Every drive letter is bound to a host directory, a diskette image or a
// block device by the text file VOLDEX.DRV in the start-up directory; C: is
// always the start-up directory itself.
//
// A drive may be bound to a swap list of several images, named one by one or
// by a glob pattern; the first is in the drive at start-up, and
// SwapDiskettes puts the next one in (after the last comes the first).
#pragma once
#include <cstddef>
#include <string>

namespace plat {

constexpr const char* kDriveTableName = "VOLDEX.DRV";
// A drive table is a short text: a longer file is refused unread.
constexpr size_t kMaxDriveTableBytes = 64 * 1024;

enum class DriveKind {
    Unbound,   // no binding: DOS reports the drive as invalid
    HostDir,   // a directory of the host
    Diskette,  // an image file or block device (also when it is missing)
};

// Reads the drive table of startDir, writing a commented one when it is
// missing (unless writeMissing is false: the defaults then hold without the
// file), and makes C: the current drive. Returns an empty string, or a
// one-line reason why the table cannot be used, as the file has it: the
// caller escapes it for the terminal.
std::string InitDrives(const std::string& startDir, bool writeMissing = true);
// Binds a drive letter (not C:) to one host path for the rest of the run;
// the table file is not changed.
void BindDrive(char letter, const std::string& hostPath);

const std::string& StartHostDir();
DriveKind KindOfDrive(char letter);
// The host path a drive is bound to (the start-up directory for C:); for a
// swap list, the image now in the drive.
std::string DriveHostPath(char letter);
// The host path of the printer stream (LPT1: in the drive table).
std::string PrinterHostPath();

// True when some drive has a swap list of two images or more.
bool HaveSwapLists();
// Puts the next image of every swap list in its drive and shows the new
// title; false (and nothing changes) when there is no swap list.
bool SwapDiskettes();
// "VOLDEX  A: game-2.img (2 of 5)": the image in each drive with a swap
// list; empty when there is none.
std::string DriveTitle();
// Sets the machine's window title to DriveTitle, when there are swap lists.
void ShowDriveTitle();

}  // namespace plat
