// Sectors that one update reads from a 1.44M diskette holding 100 files and
// three archives of 20 members each, against the least that the work needs:
// the boot sector, one FAT copy, the root directory up to its end marker and
// the sectors that hold the archives' member headers. Where a loop device can
// be made, the same update runs once more on it, standing in for a USB floppy
// drive, and the kernel's own count of sectors read from it is held against
// the same need. Exits non-zero when either ratio is above 1.2.
//
// The image is made at run time with mkfs.fat and mcopy, the archives with arc.
#include <stdlib.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Headless.h"
#include "platform/Drive.h"
#include "platform/fat/FatVolume.h"
#include "shell/Program.h"

namespace {

constexpr int kFiles = 100;
constexpr int kArchives = 3;
constexpr int kMembers = 20;
constexpr double kLimit = 1.2;

void Run(const std::string& command) {
    std::string full = "MTOOLS_SKIP_CHECK=1 TZ=UTC0 " + command + " >/dev/null 2>&1";
    int status = std::system(full.c_str());
    if (status != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(2);
    }
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes that pack poorly and well by turns, so that members differ in size.
std::string Content(int seed, size_t size) {
    std::string s(size, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (seed % 2 == 0) ? static_cast<char>('a' + (i / 7) % 5) : static_cast<char>(x);
    }
    return s;
}

uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// Byte ranges of an archive that hold its headers and end marker.
std::vector<std::pair<uint64_t, uint64_t>> HeaderRanges(const std::string& arc) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    size_t pos = 0;
    while (pos + 2 <= arc.size() && arc[pos] == 0x1A) {
        int method = static_cast<uint8_t>(arc[pos + 1]);
        if (method == 0) {
            ranges.push_back({pos, pos + 2});
            break;
        }
        size_t len = method == 1 ? 25 : 29;
        ranges.push_back({pos, pos + len});
        pos += len + Get32(arc, pos + 2 + 13);
    }
    return ranges;
}

// U on the diskette bound as A: (an image name or a device): Enter for every
// item, then save and leave. 0, or 2 when the run went wrong.
int UpdateOnce(const std::string& dir, const std::string& binding) {
    WriteFile(dir + "/VOLDEX.DRV", "A: " + binding + "\n");
    WriteFile(dir + "/VOLDEX.CFG", "A\r\nC:\\VOLDEX.CAT\r\n120\r\n");
    ::unlink((dir + "/VOLDEX.CAT").c_str());
    plat::HeadlessMachine machine;
    machine.Type("U ");
    for (int i = 0; i < kFiles + kArchives + kArchives * kMembers; ++i) machine.Key('\r');
    machine.Type(" XY");
    RunOptions options;
    options.StartDir = dir;
    plat::ResetDisketteSectorsRead();
    int code = -1;
    try {
        code = RunVoldex(machine, options);
    } catch (const plat::ScriptEnded&) {
        std::fprintf(stderr, "the update asked for more keys than expected\n");
        return 2;
    }
    if (code != 0) {
        std::fprintf(stderr, "the program ended with %d\n", code);
        return 2;
    }
    // The volume row, the separator and one entry for every file and member.
    size_t records = Slurp(dir + "/VOLDEX.CAT").size() / 76;
    if (records != 2 + kFiles + kArchives + kArchives * kMembers) {
        std::fprintf(stderr, "the catalogue holds %zu records, not the diskette\n", records);
        return 2;
    }
    return 0;
}

// What a command prints, its last line end taken off.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Sectors the kernel has read from a block device, readahead included.
uint64_t KernelSectorsRead(const std::string& name) {
    std::ifstream in("/sys/block/" + name + "/stat");
    uint64_t ios = 0, merges = 0, sectors = 0;
    in >> ios >> merges >> sectors;
    return sectors;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/voldex-bench-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string image = dir + "/disk.img";
    std::string stage = dir + "/files";
    Run("mkdir -p " + stage);
    Run("mkfs.fat -C -n BENCH " + image + " 1440");

    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        std::string name = "FILE" + std::to_string(i) + ".DAT";
        WriteFile(stage + "/" + name, Content(i, 200 + static_cast<size_t>(i) * 37));
        names.push_back(name);
    }
    std::vector<std::string> archives;
    for (int a = 0; a < kArchives; ++a) {
        std::string arcDir = dir + "/arc" + std::to_string(a);
        Run("mkdir -p " + arcDir);
        std::string members;
        for (int m = 0; m < kMembers; ++m) {
            std::string name = "M";
            name += std::to_string(a) + "_" + std::to_string(m) + ".TXT";
            WriteFile(arcDir + "/" + name, Content(a * 100 + m, 100 + static_cast<size_t>(m) * 411));
            members += " " + name;
        }
        std::string arcName = "PACK" + std::to_string(a) + ".ARC";
        Run("cd " + arcDir + " && arc a " + arcName + members);
        Run("cp " + arcDir + "/" + arcName + " " + stage + "/");
        archives.push_back(arcName);
        names.insert(names.begin() + 30 * (a + 1), arcName);
    }
    std::string copy = "mcopy -i " + image;
    for (const std::string& n : names) copy += " " + stage + "/" + n;
    Run(copy + " ::");

    // The least the work needs, from the image's own layout.
    std::shared_ptr<plat::fat::Volume> v;
    if (plat::fat::Volume::Open(image, v) != 0) {
        std::fprintf(stderr, "the image does not open\n");
        return 2;
    }
    const plat::fat::Geometry& g = v->Geo();
    std::set<uint32_t> needed;
    needed.insert(0);
    for (uint32_t s = 0; s < g.FatSectors; ++s) needed.insert(g.ReservedSectors + s);
    uint32_t slot = 0;
    for (;; ++slot) {
        plat::fat::DirEntry e;
        bool past = false;
        if (v->EntryAt(plat::fat::DirRef{}, slot, e, past) != 0 || past || e.IsEnd()) break;
    }
    uint32_t rootLast = std::min(slot, g.RootEntries - 1) * 32 / g.BytesPerSector;
    for (uint32_t s = 0; s <= rootLast; ++s) needed.insert(g.RootStart + s);
    for (const std::string& a : archives) {
        std::string name11 = (a.substr(0, a.find('.')) + "        ").substr(0, 8) + "ARC";
        plat::fat::DirEntry e;
        bool found = false;
        std::vector<uint32_t> chain;
        if (v->FindName(plat::fat::DirRef{}, name11, e, found) != 0 || !found || v->Chain(e.FirstCluster, chain) != 0) {
            std::fprintf(stderr, "%s not found on the image\n", a.c_str());
            return 2;
        }
        for (auto [from, to] : HeaderRanges(Slurp(stage + "/" + a))) {
            for (uint64_t b = from; b < to; b += 1) {
                uint64_t cluster = chain[b / g.ClusterBytes()];
                uint64_t sector = g.DataStart + (cluster - 2) * g.SectorsPerCluster + (b % g.ClusterBytes()) / g.BytesPerSector;
                needed.insert(static_cast<uint32_t>(sector));
            }
        }
    }
    v.reset();

    int code = UpdateOnce(dir, "disk.img");
    if (code != 0) return code;
    plat::fat::ReadCounts counts = plat::DisketteSectorsRead();

    double ratio = static_cast<double>(counts.Total) / static_cast<double>(needed.size());
    std::printf("update_sectors: %llu sectors read (%llu different), %zu needed, ratio %.3f (limit %.1f)\n",
                static_cast<unsigned long long>(counts.Total), static_cast<unsigned long long>(counts.Distinct),
                needed.size(), ratio, kLimit);
    bool ok = ratio <= kLimit;

    std::string loop = Output("losetup -f --show " + image + " 2>&1");
    if (loop.rfind("/dev/", 0) != 0) {
        std::printf("update_sectors: block device skipped: no loop device (%s)\n", loop.c_str());
    } else {
        std::string name = loop.substr(loop.rfind('/') + 1);
        uint64_t before = KernelSectorsRead(name);
        code = UpdateOnce(dir, loop);
        uint64_t read = KernelSectorsRead(name) - before;
        Run("losetup -d " + loop);
        if (code != 0) return code;
        double kernelRatio = static_cast<double>(read) / static_cast<double>(needed.size());
        std::printf("update_sectors: block device %s: kernel counted %llu sectors read, ratio %.3f (limit %.1f)\n",
                    loop.c_str(), static_cast<unsigned long long>(read), kernelRatio, kLimit);
        ok = ok && kernelRatio <= kLimit;
    }
    Run("rm -rf " + dir);
    return ok ? 0 : 1;
}
