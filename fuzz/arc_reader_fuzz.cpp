// The input is an ARC archive, after one leading byte that sets how full the
// batch already is. The archive is FUZZ.ARC on a diskette in memory and is
// read as the update reads it, batch after batch, until it is done.
//
// The diskette is made once with mkfs.fat and mcopy, holding a FUZZ.ARC of
// kRoom bytes in consecutive clusters; each input is written over the file's
// data, and its size into the directory entry.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "catalog/ConfigValues.h"
#include "disk/ArcReader.h"
#include "disk/DirBatch.h"
#include "disk/DiskServices.h"
#include "platform/Dos.h"
#include "platform/Drive.h"
#include "platform/Headless.h"
#include "platform/fat/FatVolume.h"
#include "screen/Console.h"

namespace {

constexpr size_t kRoom = 512 * 1024;

struct Bench {
    std::string Dir;
    plat::HeadlessMachine Machine;
    std::string Image;       // the diskette, FUZZ.ARC full of zeros
    size_t DataAt = 0;       // where FUZZ.ARC's bytes begin on it
    size_t SizeAt = 0;       // where its directory entry keeps the size
    Bench() {
        char tmpl[] = "/tmp/voldex-arcfuzz-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        std::ofstream(Dir + "/FUZZ.ARC", std::ios::binary) << std::string(kRoom, '\0');
        std::string make = "cd " + Dir + " && mkfs.fat -C -n FUZZ B.IMG 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i B.IMG FUZZ.ARC ::";
        if (std::system(make.c_str()) != 0) abort();
        std::ifstream in(Dir + "/B.IMG", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        Image = ss.str();
        std::shared_ptr<plat::fat::Volume> v;
        if (plat::fat::Volume::Open(std::make_shared<plat::fat::MemoryDevice>(Image, true), v) != 0) abort();
        plat::fat::DirEntry e;
        bool found = false;
        std::vector<uint32_t> chain;
        if (v->FindName(plat::fat::DirRef{}, "FUZZ    ARC", e, found) != 0 || !found) abort();
        if (v->Chain(e.FirstCluster, chain) != 0) abort();
        for (size_t i = 1; i < chain.size(); ++i)
            if (chain[i] != chain[i - 1] + 1) abort();  // the data must lie in one piece
        const plat::fat::Geometry& g = v->Geo();
        DataAt = (g.DataStart + (e.FirstCluster - 2) * g.SectorsPerCluster) * size_t{g.BytesPerSector};
        SizeAt = g.RootStart * size_t{g.BytesPerSector} + e.Slot * 32 + 28;
        std::ofstream(Dir + "/VOLDEX.DRV") << "B: B.IMG\n";
        plat::AttachMachine(&Machine);
        plat::InitDrives(Dir);
        DiskDrive = 'B';
        CurrentLabel = "FUZZ       ";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench bench;
    if (size == 0) return 0;
    int before = 1 + data[0] * (kDirListSize - 1) / 255;
    size_t n = std::min(size - 1, kRoom);
    std::string image = bench.Image;
    std::memcpy(image.data() + bench.DataAt, data + 1, n);
    for (int i = 0; i < 4; ++i) image[bench.SizeAt + i] = static_cast<char>(n >> (8 * i));
    plat::InsertMedium('B', std::make_shared<plat::fat::MemoryDevice>(std::move(image), true));
    ClrScr();
    ResetArcReader();
    DirCount = static_cast<int16_t>(before);
    CurFileName = "FUZZ    ARC";
    ReadArchiveMembers();
    if (DirCount < before || DirCount > kDirListSize) abort();
    // Every member takes at least a marker, a method byte and a short header,
    // so the batches needed are bounded by the input's length.
    size_t batches = 0;
    while (ArchivePending()) {
        if (++batches > n / 25 + 2) abort();
        DirCount = 0;
        ResumeArchiveMembers();
        if (DirCount < 0 || DirCount > kDirListSize) abort();
    }
    return 0;
}
