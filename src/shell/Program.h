// The program from start-up to exit, on a given machine and start-up
// directory. Returns the exit code.
#pragma once
#include <functional>
#include <string>

#include "platform/Backend.h"
#include "platform/Heap.h"

struct RunOptions {
    std::string StartDir;                    // host directory that is C:\ for this run
    std::string CatalogPath;                 // a host path in place of the configuration's; empty: that one
    int MaxEntries = 700;                    // blocks the entry pool may take
    int MaxVolumes = -1;                     // size of the volume index; -1: the configuration's
    long HeapBudget = 0;                     // 0: what the pages, the index and the pool need
};

// A heap that holds the two pages, an index of maxVolumes and a pool of
// maxEntries blocks, never less than the default budget.
long HeapBudgetFor(int maxEntries, int maxVolumes);

// The one-line report of the last run that stopped on an error, as written on
// standard error ("voldex: ..."); empty after an orderly end.
extern std::string LastStopReport;

int RunVoldex(plat::Backend& machine, const RunOptions& options);

// The start-up of a run without a user and without the main menu: drives,
// configuration (read, never written), heap, index and pool as the options
// size them; then work, which loads and saves as it needs. Returns 0, or 1
// with LastStopReport set when the run stopped on an error.
int RunBatch(plat::Backend& machine, const RunOptions& options, const std::function<void()>& work);
