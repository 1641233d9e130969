// Big catalogues: for 30,000 entries on 2,000 volumes, the load, sort N,
// sort V and a search of the full-screen program (on the headless machine,
// with room raised for the run), and `list --format json` and `search` of the
// command line, each as a ratio to reading the file once (cat to /dev/null).
// The same steps at 15,000 entries give each step's growth, which may be no
// more than n log n allows (with room for timing noise).
// Exits 1 when a step grows faster or takes more than its ratio limit.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog/Catalog.h"
#include "platform/Headless.h"
#include "shell/Program.h"

extern char** environ;

namespace {

constexpr int kBigEntries = 30000, kEntriesPerVolume = 15;
constexpr int kRepeats = 9;
constexpr double kGrowthFloorMs = 2.0;
// n log n from half the size to the full one is 2.15; timings of a few
// milliseconds jitter, so half as much again is allowed.
constexpr double kGrowthNoise = 1.5;
// A step may take this many times the reading of the file: far above what a
// linear pass costs, far below what a quadratic one would at this size.
constexpr double kRatioLimit = 400;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string CatalogueBytes(int entries) {
    static const char* bases[] = {"README", "INSTALL", "SETUP", "PKXARC", "QEDIT", "LIST", "SORTKIT", "CHKDSK",
                                  "BASICA", "GAMES", "LETTER", "BUDGET", "TAXES88", "MODEM", "TERM", "NOTES"};
    static const char* exts[] = {"COM", "EXE", "TXT", "DOC", "BAS", "DAT", "   "};
    static const char* words[] = {"program", "utility", "for", "the", "text", "editor", "letters", "to",
                                  "mother", "old", "version", "new", "game", "budget", "notes", "backup"};
    unsigned seed = 4242;
    auto rnd = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto blank = [] {
        CatRecord r;
        std::memset(&r, 0, sizeof r);
        r.ArcFlag = ' ';
        return r;
    };
    auto label = [](int v) {
        char b[16];
        std::snprintf(b, sizeof b, "DISK%04d", v);
        return std::string(b) + "   ";
    };
    const int volumes = entries / kEntriesPerVolume;
    std::string out;
    for (int v = 1; v <= volumes; ++v) {
        CatRecord r = blank();
        r.Volume.Set(label(v));
        r.Name.Set("     100000");
        r.Date = 0x1421;
        out.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    CatRecord sep = blank();
    sep.Volume.Set("End.Vols...");
    out.append(reinterpret_cast<const char*>(&sep), sizeof sep);
    for (int i = 0; i < entries; ++i) {
        CatRecord r = blank();
        r.Volume.Set(label(static_cast<int>(rnd(static_cast<unsigned>(volumes))) + 1));
        std::string base = std::string(bases[rnd(16)]).substr(0, 6) + std::to_string(rnd(100));
        base = base.substr(0, 8);
        r.Name.Set(base + std::string(8 - base.size(), ' ') + exts[rnd(7)]);
        r.Size = static_cast<int32_t>(1 + rnd(400000));
        r.Date = static_cast<uint16_t>((5 + rnd(7)) << 9 | (1 + rnd(12)) << 5 | (1 + rnd(28)));
        r.Time = static_cast<uint16_t>(rnd(24) << 11 | rnd(60) << 5);
        std::string d;
        for (unsigned w = 0, n = 2 + rnd(4); w < n; ++w) {
            if (w) d += ' ';
            d += words[rnd(16)];
        }
        r.Descr.Set(d.substr(0, 33));
        if (i % 5 == 4) {
            r.ArcFlag = '8';
            r.ArcName.Set("ARCHIV" + std::to_string(i % 10) + " ");
        }
        out.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return out;
}

// Wall time of a program run with its output thrown away.
double RunMs(const std::vector<std::string>& args, const std::string& dir) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto t1 = Clock::now();
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(2);
    }
    return Ms(t1 - t0);
}

// The full-screen program's steps, timed between the key waits around them.
std::map<std::string, double> FullScreenSteps(const std::string& dir, int entries) {
    plat::HeadlessMachine machine;
    std::vector<Clock::time_point> marks;
    auto mark = [&](const plat::DisplayState&) { marks.push_back(Clock::now()); };
    machine.Then(mark).Key('N').Then(mark).Key('V').Then(mark).Key('F').Then(mark);
    machine.Type("QQQQ\r").Then(mark).Key(27).Key('X');
    RunOptions options;
    options.StartDir = dir;
    options.MaxEntries = kMaxPoolBlocks;
    options.MaxVolumes = kMaxVolumesRaised;
    auto start = Clock::now();
    int code = RunVoldex(machine, options);
    if (code != 0 || marks.size() != 5) {
        std::fprintf(stderr, "full-screen run failed (%d, %zu marks)\n", code, marks.size());
        std::exit(2);
    }
    if (EntryCount != entries) {
        std::fprintf(stderr, "the load took %d of %d entries\n", EntryCount, entries);
        std::exit(2);
    }
    return {{"load", Ms(marks[0] - start)},
            {"sort N", Ms(marks[1] - marks[0])},
            {"sort V", Ms(marks[2] - marks[1])},
            {"F scan (no hit)", Ms(marks[4] - marks[3])}};
}

std::map<std::string, double> Measure(int entries, double& catMs) {
    char tmpl[] = "/tmp/voldex-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const std::string dir = tmpl;
    const std::string bytes = CatalogueBytes(entries);
    std::FILE* f = std::fopen((dir + "/VOLDEX.CAT").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::map<std::string, double> best;
    auto keep = [&](const std::string& step, double ms) {
        auto it = best.find(step);
        if (it == best.end() || ms < it->second) best[step] = ms;
    };
    catMs = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
        catMs = std::min(catMs, RunMs({"cat", "VOLDEX.CAT"}, dir));
        for (auto& [step, ms] : FullScreenSteps(dir, entries)) keep(step, ms);
        keep("list --format json", RunMs({VOLDEX_BINARY, "list", "--format", "json"}, dir));
        keep("search setup", RunMs({VOLDEX_BINARY, "search", "setup"}, dir));
    }
    std::filesystem::remove_all(dir);
    return best;
}

}  // namespace

int main() {
    double catSmall = 0, catBig = 0;
    std::map<std::string, double> small = Measure(kBigEntries / 2, catSmall);
    std::map<std::string, double> big = Measure(kBigEntries, catBig);
    const double n1 = kBigEntries / 2.0, n2 = kBigEntries;
    const double allowed = n2 * std::log(n2) / (n1 * std::log(n1)) * kGrowthNoise;
    std::printf("catalogue of %d entries on %d volumes: cat %.2f ms (%d entries: %.2f ms)\n", kBigEntries,
                kBigEntries / kEntriesPerVolume, catBig, kBigEntries / 2, catSmall);
    std::printf("%-20s %10s %10s %10s %10s\n", "step", "ms", "x cat", "growth", "allowed");
    bool ok = true;
    for (const auto& [step, ms] : big) {
        double ratio = ms / catBig;
        // Growth is judged on times above two milliseconds: below them the
        // clock's noise and the caches (15,000 entries still fit where 30,000
        // do not) are the larger part; a linear scan of 1 ms came out 3.3x.
        double growth = ms / std::max(small[step], kGrowthFloorMs);
        bool pass = ratio <= kRatioLimit && (ms < kGrowthFloorMs || growth <= allowed);
        ok = ok && pass;
        std::printf("%-20s %10.2f %10.1f %10.2f %10.2f %s\n", step.c_str(), ms, ratio, growth, allowed,
                    pass ? "" : "TOO SLOW");
    }
    std::printf("ratio limit %.0f x cat; growth limit n log n x %.1f\n", kRatioLimit, kGrowthNoise);
    return ok ? 0 : 1;
}
