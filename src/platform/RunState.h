// What the platform keeps for one run of the program, in one object: the
// machine, the keyboard's owed scan code, the heap, the printer stream, the
// last file error and the drives. The program entry resets each part as a run begins.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Drive.h"
#include "platform/Heap.h"

namespace plat {

class Backend;

struct HeapState {
    long Budget = kDefaultHeapBudget;
    long Used = 0;
    std::vector<void*> Blocks;  // every reservation, in order
    size_t MarkBlocks = 0;      // reservations kept by a release
    long MarkUsed = 0;
};

// The drive of a letter as the mount table keeps it.
struct DriveMount {
    std::string Path;                 // the binding the drive was made from
    std::unique_ptr<DosDrive> Drive;
    std::shared_ptr<fat::BlockDevice> Inserted;
    fat::MediumFault Fault;           // why the medium last failed to open
};

struct DriveState {
    char Current = 'C';
    DriveMount Mounts[26];
    uint64_t TotalReads = 0;                         // sectors taken from media
    std::set<std::pair<std::string, uint64_t>> Seen;  // which, by medium
    uint32_t Listings = 0;                           // host-directory listings made
};

struct RunState {
    Backend* Machine = nullptr;
    int PendingScan = -1;          // scan code owed after the zero of an extended key
    int AheadKey = -1;             // a key taken to look past it (Ch | Scan << 8), not yet read
    HeapState Heap;
    int Printer = -1;              // LPT1's file or device, opened (appending) at the first byte printed
    int LastIoCode = 0;            // the last file error and the host's words for it
    std::string LastHostReason;
    DriveState Drives;
};

// The state of the current run.
RunState& Run();

}  // namespace plat
