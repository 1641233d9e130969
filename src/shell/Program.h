// The program from start-up to exit, on a given machine and start-up
// directory. Returns the exit code.
#pragma once
#include <string>

#include "platform/Backend.h"
#include "platform/Heap.h"

struct RunOptions {
    std::string StartDir;                    // host directory that is C:\ for this run
    long HeapBudget = plat::kDefaultHeapBudget;
};

// The one-line report of the last run that stopped on an error (empty after
// an orderly end).
extern std::string LastStopReport;

int RunVoldex(plat::Backend& machine, const RunOptions& options);
