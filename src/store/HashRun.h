// Hashing of many media on a few threads at once, the results handed over
// in the order of the media: the digests cost far more than the catalogue
// work, and media are independent of one another.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/MediumHash.h"

namespace store {

struct MediumJob {
    std::string Path;
    HashedMedium Result;
    int Code = 0;        // 0, or the critical-error result of reading it
    std::string Reason;
    bool Done = false;
};

struct HashRun {
    std::vector<MediumJob> Jobs;
    std::vector<std::thread> Workers;
    std::atomic<size_t> Next{0};
    std::mutex Lock;
    std::condition_variable Finished;
};

// Starts hashing the media at the paths (an empty path is a job left out).
// threads 0 takes the machine's cores, at most six.
void StartHashing(HashRun& run, const std::vector<std::string>& paths, unsigned threads = 0);
// Waits for the job of a medium and hands it over.
MediumJob& AwaitHash(HashRun& run, size_t index);
// Lets the workers end (they finish the media they are on) and joins them.
void StopHashing(HashRun& run);

}  // namespace store
