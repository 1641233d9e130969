// One writer at a time for a catalogue: an advisory lock (flock) on a lock
// file beside it, VOLDEX.LCK for VOLDEX.CAT, which holds the holder's process
// id and host name. The kernel drops the lock when its process ends, so a
// lock of a dead process never blocks.
#pragma once
#include <string>

struct CatalogLock {
    int Fd = -1;
    std::string Path;  // the lock file, while held
};

// The file beside a catalogue with another extension, for a host or a DOS
// path: VOLDEX.CAT and "LCK" give VOLDEX.LCK (voldex.lck for a name in lower
// case), a name without extension gets one, and a name with that very
// extension (X.LCK) gets a second one (X.LCK.LCK), never itself.
std::string CatalogSibling(const std::string& catalogPath, const std::string& ext);

// Takes the lock of a catalogue (releasing one held before). Symbolic links
// are followed first, so every path to one catalogue meets the same lock. True when taken;
// false with holder saying who holds it ("process 1234 on host"). A lock file
// that cannot be created (a read-only directory) counts as taken: no
// process of these rights can write there.
bool LockCatalog(const std::string& catalogHostPath, CatalogLock& lock, std::string& holder);
void UnlockCatalog(CatalogLock& lock);
