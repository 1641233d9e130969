/*
 * Turns failed host calls into DOS-style I/O codes and ends the run by exception. IoCodeFromErrno
 * and IoCodeWithReason leave a code and its reason in the shared RunState, and IoReason reads them
 * back, so ask it before another failure overwrites the pair.
 */
#include "platform/RunTime.h"

#include <cerrno>
#include <cstring>

#include "platform/DosError.h"
#include "platform/RunState.h"

namespace plat {

void RunError(int code, const std::string& place, const std::string& path, const std::string& reason) {
    std::string msg = "Runtime error " + std::to_string(code) + " at " + place + ":";
    // An empty path is left out with its colon: code 5 at Save gives "Runtime error 5 at Save: "
    // and the reason.
    if (!path.empty()) msg += " " + path + ":";
    msg += " " + reason;
    throw RunTimeError{code, msg};
}

void Halt(int code) { throw ProgramHalt{code}; }

std::string IoReason(int code) {
    const RunState& run = Run();
    // The kept words describe one failure, so another code must take its text from the table.
    if (code == run.LastIoCode && !run.LastHostReason.empty()) return run.LastHostReason;
    switch (code) {
        case err::FileNotFound: return "File not found";
        case err::PathNotFound: return "Path not found";
        case err::TooManyOpenFiles: return "Too many open files";
        case err::AccessDenied: return "File access denied";
        case err::InvalidDrive: return "Invalid drive number";
        case err::DiskReadError: return "Disk read error";
        case err::DiskWriteError: return "Disk write error";
        case err::FileNotOpen: return "File not open";
        case err::WriteProtected: return "Disk is write-protected";
        case err::DriveNotReady: return "Drive not ready";
        default: return "I/O error " + std::to_string(code);
    }
}

namespace {

int CodeOf(int error, bool writing) {
    switch (error) {
        case ENOENT: return err::FileNotFound;
        case ENOTDIR: return err::PathNotFound;
        case EMFILE: case ENFILE: return err::TooManyOpenFiles;
        case EACCES: case EPERM: case EISDIR: return err::AccessDenied;
        case EROFS: return err::WriteProtected;
        case ENOSPC: case EDQUOT: return err::DiskWriteError;
        case ENXIO: case ENODEV: case ENOMEDIUM: return err::DriveNotReady;
        // Other errors, such as EIO, are told apart by direction alone.
        default: return writing ? err::DiskWriteError : err::DiskReadError;
    }
}

}  // namespace

int IoCodeFromErrno(int error, bool writing) {
    RunState& run = Run();
    run.LastIoCode = CodeOf(error, writing);
    // Several errnos share a code, so this text keeps the difference: EACCES and EISDIR both
    // become AccessDenied.
    run.LastHostReason = std::strerror(error);
    return run.LastIoCode;
}

// An empty reason makes IoReason use its table.
int IoCodeWithReason(int code, const std::string& reason) {
    RunState& run = Run();
    run.LastIoCode = code;
    run.LastHostReason = reason;
    return code;
}

}  // namespace plat
