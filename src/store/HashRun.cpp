#include "store/HashRun.h"

#include <algorithm>

namespace store {

namespace {

// Takes the next job handed in and takes its digests, the lock released
// meanwhile. The lock is held on entry and on return; a job must be waiting.
void TakeOne(HashRun& run, std::unique_lock<std::mutex>& g) {
    MediumJob& job = run.Jobs[run.Next++];
    --run.Waiting;
    run.Finished.notify_all();  // room for one more content
    if (job.Code == 0) {        // one that could not be read has nothing to take
        MediumContent content = std::move(job.Content);
        const std::string path = job.Path;
        g.unlock();
        HashedMedium result;
        std::string reason;
        int code = HashContent(path, content, result, reason);
        content = MediumContent();
        g.lock();
        job.Result = std::move(result);
        job.Code = code;
        job.Reason = reason;
    }
    job.Done = true;
    run.Finished.notify_all();
}

void Work(HashRun* run) {
    std::unique_lock<std::mutex> g(run->Lock);
    for (;;) {
        run->Work.wait(g, [&] { return run->Next < run->Jobs.size() || run->Stopping; });
        if (run->Next >= run->Jobs.size()) return;  // stopping, and nothing left
        TakeOne(*run, g);
    }
}

}  // namespace

void StartHashing(HashRun& run, unsigned threads) {
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    for (unsigned t = 0; t < threads; ++t) run.Workers.emplace_back(Work, &run);
}

size_t SubmitHash(HashRun& run, const std::string& hostPath) {
    MediumJob job;
    job.Path = hostPath;
    job.Code = ReadMediumContent(hostPath, job.Content, job.Reason);
    std::unique_lock<std::mutex> g(run.Lock);
    // While the workers are behind, the caller takes digests too.
    const size_t room = 2 * std::max<size_t>(run.Workers.size(), 1);
    while (run.Waiting >= room) TakeOne(run, g);
    run.Jobs.push_back(std::move(job));
    ++run.Waiting;
    run.Work.notify_one();
    return run.Jobs.size() - 1;
}

MediumJob& AwaitHash(HashRun& run, size_t index) {
    std::unique_lock<std::mutex> g(run.Lock);
    run.Finished.wait(g, [&] { return run.Jobs[index].Done; });
    return run.Jobs[index];
}

bool HashReady(HashRun& run, size_t index) {
    std::lock_guard<std::mutex> g(run.Lock);
    return index < run.Jobs.size() && run.Jobs[index].Done;
}

void StopHashing(HashRun& run) {
    {
        std::lock_guard<std::mutex> g(run.Lock);
        run.Stopping = true;
    }
    run.Work.notify_all();
    for (std::thread& t : run.Workers) t.join();
    run.Workers.clear();
}

}  // namespace store
