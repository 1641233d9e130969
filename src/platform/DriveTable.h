// The drive table: which host path stands behind each DOS drive letter.
// Every drive letter is bound to a host directory, a diskette image or a
// block device by the text file VOLDEX.DRV in the start-up directory; C: is
// always the start-up directory itself.
#pragma once
#include <string>

namespace plat {

constexpr const char* kDriveTableName = "VOLDEX.DRV";

enum class DriveKind {
    Unbound,   // no binding: DOS reports the drive as invalid
    HostDir,   // a directory of the host
    Diskette,  // an image file or block device (also when it is missing)
};

// Reads the drive table of startDir, writing a commented one when it is
// missing, and makes C: the current drive. Returns an empty string, or a
// one-line reason why the table cannot be used.
std::string InitDrives(const std::string& startDir);

const std::string& StartHostDir();
DriveKind KindOfDrive(char letter);
// The host path a drive is bound to (the start-up directory for C:).
std::string DriveHostPath(char letter);
// The host path of the printer stream (LPT1: in the drive table).
std::string PrinterHostPath();

}  // namespace plat
