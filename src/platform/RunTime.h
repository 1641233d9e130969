// How the program stops outside its orderly end: the run-time's error report
// for an unexpected file error, and an immediate halt with an exit code.
#pragma once
#include <string>

namespace plat {

struct RunTimeError {
    int Code;
    std::string Message;  // "Runtime error 101 at SaveCatalog: C:\VOLDEX.CAT: ..."
};

struct ProgramHalt {
    int Code;
};

[[noreturn]] void RunError(int code, const std::string& place, const std::string& path,
                           const std::string& reason);
[[noreturn]] void Halt(int code);

// The run-time's I/O result code for a host errno, as DOS would report it.
int IoCodeFromErrno(int err, bool writing);

}  // namespace plat
