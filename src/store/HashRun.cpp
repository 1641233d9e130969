#include "store/HashRun.h"

#include <algorithm>

namespace store {

namespace {

void Work(HashRun* run) {
    for (;;) {
        size_t i = run->Next.fetch_add(1);
        if (i >= run->Jobs.size()) return;
        MediumJob& job = run->Jobs[i];
        HashedMedium result;
        std::string reason;
        int code = job.Path.empty() ? 0 : HashMedium(job.Path, result, reason);
        std::lock_guard<std::mutex> g(run->Lock);
        job.Result = std::move(result);
        job.Code = code;
        job.Reason = reason;
        job.Done = true;
        run->Finished.notify_all();
    }
}

}  // namespace

void StartHashing(HashRun& run, const std::vector<std::string>& paths, unsigned threads) {
    run.Jobs.clear();
    run.Jobs.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) run.Jobs[i].Path = paths[i];
    run.Next = 0;
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max<size_t>(paths.size(), 1)));
    for (unsigned t = 0; t < threads; ++t) run.Workers.emplace_back(Work, &run);
}

MediumJob& AwaitHash(HashRun& run, size_t index) {
    std::unique_lock<std::mutex> g(run.Lock);
    run.Finished.wait(g, [&] { return run.Jobs[index].Done; });
    return run.Jobs[index];
}

void StopHashing(HashRun& run) {
    run.Next = run.Jobs.size();
    for (std::thread& t : run.Workers) t.join();
    run.Workers.clear();
}

}  // namespace store
