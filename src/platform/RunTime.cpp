#include "platform/RunTime.h"

#include <cerrno>
#include <cstring>

namespace plat {

void RunError(int code, const std::string& place, const std::string& path, const std::string& reason) {
    std::string msg = "Runtime error " + std::to_string(code) + " at " + place + ":";
    if (!path.empty()) msg += " " + path + ":";
    msg += " " + reason;
    throw RunTimeError{code, msg};
}

void Halt(int code) { throw ProgramHalt{code}; }

namespace {
int gLastCode = 0;
std::string gLastHostReason;
}  // namespace

std::string IoReason(int code) {
    if (code == gLastCode && !gLastHostReason.empty()) return gLastHostReason;
    switch (code) {
        case 2: return "File not found";
        case 3: return "Path not found";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 15: return "Invalid drive number";
        case 100: return "Disk read error";
        case 101: return "Disk write error";
        case 103: return "File not open";
        case 150: return "Disk is write-protected";
        case 152: return "Drive not ready";
        default: return "I/O error " + std::to_string(code);
    }
}

static int CodeOf(int err, bool writing) {
    switch (err) {
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EMFILE: case ENFILE: return 4;
        case EACCES: case EPERM: case EISDIR: return 5;
        case EROFS: return 150;
        case ENOSPC: case EDQUOT: return 101;
        case ENXIO: case ENODEV: case ENOMEDIUM: return 152;
        default: return writing ? 101 : 100;
    }
}

int IoCodeFromErrno(int err, bool writing) {
    gLastCode = CodeOf(err, writing);
    gLastHostReason = std::strerror(err);
    return gLastCode;
}

int IoCodeWithReason(int code, const std::string& reason) {
    gLastCode = code;
    gLastHostReason = reason;
    return code;
}

}  // namespace plat
