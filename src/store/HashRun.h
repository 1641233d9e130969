// Digests of many media taken on a few threads: the caller reads each medium
// (on its own thread, since the drives and the image-format library are made
// for one) and hands the content over; the workers take the digests, the
// costly part, and the results come back by the order they were handed in.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/MediumHash.h"

namespace store {

struct MediumJob {
    std::string Path;
    MediumContent Content;  // handed to a worker, then dropped
    HashedMedium Result;
    int Code = 0;           // 0, or the critical-error result of reading it
    std::string Reason;
    bool Done = false;
};

struct HashRun {
    std::deque<MediumJob> Jobs;  // a deque: references stay valid as jobs are added
    size_t Next = 0;             // the first job no worker has taken
    size_t Waiting = 0;          // handed in, not yet taken
    bool Stopping = false;
    std::vector<std::thread> Workers;
    std::mutex Lock;
    std::condition_variable Work, Finished;
};

// Starts the workers; threads 0 takes the machine's cores, at most six.
void StartHashing(HashRun& run, unsigned threads = 0);
// Reads the medium at a host path (on the calling thread) and hands it to
// the workers. While many media read are not taken yet, the caller takes
// their digests itself first, so that only a few contents are held at once.
// Returns the job's number.
size_t SubmitHash(HashRun& run, const std::string& hostPath);
// Waits for a job and hands it over; Ready tells without waiting.
MediumJob& AwaitHash(HashRun& run, size_t index);
bool HashReady(HashRun& run, size_t index);
// Lets the workers finish the jobs handed in and joins them.
void StopHashing(HashRun& run);

}  // namespace store
