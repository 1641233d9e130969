// `voldex update --hash` over a folder of 200 1.44M diskette images, against
// sha1sum over the same files: the time of each (best of five, the files
// in the page cache), and their ratio. Exits non-zero when the ratio is
// above 1.5. The processor time of each (user and system, best of five) is
// shown too: on a loaded machine, or one with few cores, it tells what the
// elapsed time cannot.
//
// One image is made with mkfs.fat and mcopy (files that fill about two
// thirds of it, and an archive made with arc), then copied 200 times, each
// copy given a file of its own so that no two images are alike.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kImages = 200;
constexpr double kLimit = 1.5;

void Run(const std::string& command) {
    std::string full = "MTOOLS_SKIP_CHECK=1 TZ=UTC0 " + command + " >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(2);
    }
}

std::string Content(uint32_t seed, size_t size, bool text) {
    std::string s(size, '\0');
    uint32_t x = 2463534242u + seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = text ? static_cast<char>('a' + (x % 26)) : static_cast<char>(x);
    }
    return s;
}

// User and system time of the children waited for so far.
double ChildCpu() {
    struct rusage ru;
    ::getrusage(RUSAGE_CHILDREN, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double Elapsed = 1e9, Cpu = 1e9;  // seconds, the best of each
};

Timing Seconds(const std::string& command) {
    Timing best;
    for (int i = 0; i < 5; ++i) {
        double cpu0 = ChildCpu();
        auto t0 = std::chrono::steady_clock::now();
        Run(command);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best.Elapsed = std::min(best.Elapsed, s);
        best.Cpu = std::min(best.Cpu, ChildCpu() - cpu0);
    }
    return best;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "voldex-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 2;
    const fs::path dir = tmpl;
    const fs::path stage = dir / "stage", images = dir / "images", start = dir / "start";
    fs::create_directories(stage);
    fs::create_directories(images);
    fs::create_directories(start);

    std::string names;
    for (int i = 0; i < 12; ++i) {
        std::string n = "FILE" + std::to_string(i) + (i % 2 ? ".BIN" : ".TXT");
        std::ofstream(stage / n, std::ios::binary) << Content(static_cast<uint32_t>(i), 70000 + 5000 * i, i % 2 == 0);
        names += ' ';  // appended, not a literal + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
        names += (stage / n).string();
    }
    std::string members;
    for (int i = 0; i < 8; ++i) {
        std::string n = std::string("M").append(std::to_string(i)).append(".DAT");  // appended, not a literal + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
        std::ofstream(stage / n, std::ios::binary) << Content(100u + static_cast<uint32_t>(i), 9000, i % 2 == 0);
        members += " " + n;
    }
    Run("cd " + stage.string() + " && arc a PACK.ARC" + members);
    const std::string base = (dir / "base.img").string();
    Run("mkfs.fat -C -n BENCH " + base + " 1440");
    Run("mcopy -i " + base + names + " " + (stage / "PACK.ARC").string() + " ::");
    for (int i = 0; i < kImages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "disk%03d.img", i);
        std::string img = (images / name).string();
        fs::copy_file(base, img);
        std::ofstream(stage / "OWN.TXT") << "image " << i << "\n" << Content(1000u + static_cast<uint32_t>(i), 4000, true);
        Run("mcopy -i " + img + " " + (stage / "OWN.TXT").string() + " ::");
        Run("mlabel -i " + img + " ::DISK" + std::to_string(i));
    }
    Run("cat " + images.string() + "/*.img > /dev/null");

    const std::string voldex = VOLDEX_BINARY;
    // Each timed run starts from no catalogue and no store.
    std::string update = "rm -f " + (start / "VOLDEX.CAT").string() + " " + (start / "VOLDEX.DB").string() + " && " +
                         voldex + " -C " + start.string() + " update --hash " + images.string();
    Timing ours = Seconds(update);
    Timing sha1 = Seconds("sha1sum " + images.string() + "/*.img");
    double ratio = ours.Elapsed / sha1.Elapsed;
    std::printf("hash_update: %d images of 1.44M: update --hash %.3f s, sha1sum %.3f s, ratio %.2f (limit %.1f)\n",
                kImages, ours.Elapsed, sha1.Elapsed, ratio, kLimit);
    std::printf("hash_update: processor time: update --hash %.3f s, sha1sum %.3f s, ratio %.2f\n", ours.Cpu, sha1.Cpu,
                ours.Cpu / sha1.Cpu);
    fs::remove_all(dir);
    return ratio <= kLimit ? 0 : 1;
}
