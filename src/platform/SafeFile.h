// Small host files read safely, and replacing a host file so that it is always either the old or the new
// version: the new one is written to a temporary file of its own beside the
// target, made durable and renamed over it.
#pragma once
#include <string>

namespace plat {

// The file a path finally names, symbolic links followed (the last link may
// point at a file that does not exist yet).
std::string ResolveLinks(const std::string& hostPath);

// Replaces the file a host path names (the target of a symbolic link, not the
// link) with bytes, keeping the old file's mode and, where the process may,
// its owner and group. A read-only file is refused as DOS refuses it (code 5).
// Temporary files are unique (".NAME.voldex-XXXXXX", created exclusively and
// locked while written) and removed on every failure; ones left by a killed
// run are removed here once no writer holds them. Returns 0 or the
// run-time's I/O code, with IoReason giving the host's words.
int ReplaceFile(const std::string& hostPath, const std::string& bytes);

// The temporary files of a target that ReplaceFile may leave when killed.
bool IsReplaceTemp(const std::string& dirEntry, const std::string& targetName);

// What kind of file a mode names, for messages: "a FIFO", "a directory",
// "a character device", "a block device", "a socket", "a regular file".
std::string FileKindName(unsigned mode);

// Reads a small text file whole: a regular file of at most limit bytes,
// opened without blocking (a FIFO or a device never stalls the program and is
// refused for what it is). Returns 0, or an I/O code with IoReason saying why
// (2 when the file is missing). When the file is refused for what it is or
// for its size, *refusedMode (if given) holds its mode; otherwise 0.
int ReadSmallFile(const std::string& hostPath, size_t limit, std::string& text, unsigned* refusedMode = nullptr);

// Called after the temporary file is written, before it is made durable and
// renamed; for tests that slow a writer down. Null by default.
extern void (*ReplaceFileHook)(const std::string& tempPath);

}  // namespace plat
