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

// The user is gone: the terminal hung up, the process was asked to end
// (SIGHUP, SIGTERM), or Ctrl+C was typed where the program cannot be used
// (a terminal too small). Thrown by the backend from its next call after the
// event, so the run can keep unsaved work before it ends.
struct HangUp {
    int Signal;
};

[[noreturn]] void RunError(int code, const std::string& place, const std::string& path,
                           const std::string& reason);
[[noreturn]] void Halt(int code);

// The run-time's I/O result code for a host errno, as DOS would report it.
// Also keeps the host's own words for it, for the next error report.
int IoCodeFromErrno(int err, bool writing);
// A code whose reason the program words itself (a refusal the host did not
// report); returns the code.
int IoCodeWithReason(int code, const std::string& reason);
// The reason of the last failed file operation: the host's words when the
// host reported it, otherwise the usual text for the code.
std::string IoReason(int code);

}  // namespace plat
