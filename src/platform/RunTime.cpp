#include "platform/RunTime.h"

#include <cerrno>

namespace plat {

void RunError(int code, const std::string& place, const std::string& path, const std::string& reason) {
    std::string msg = "Runtime error " + std::to_string(code) + " at " + place + ":";
    if (!path.empty()) msg += " " + path + ":";
    msg += " " + reason;
    throw RunTimeError{code, msg};
}

void Halt(int code) { throw ProgramHalt{code}; }

int IoCodeFromErrno(int err, bool writing) {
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

}  // namespace plat
