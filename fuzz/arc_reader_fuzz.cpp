// The input is an ARC archive, after one leading byte that sets how full the
// batch already is. The archive lies on a drive bound to a host directory and
// is read as the update reads it, batch after batch, until it is done.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "catalog/ConfigValues.h"
#include "disk/ArcReader.h"
#include "disk/DirBatch.h"
#include "disk/DiskServices.h"
#include "platform/Dos.h"
#include "platform/Headless.h"
#include "screen/Console.h"

namespace {

struct Bench {
    std::string Dir;
    plat::HeadlessMachine Machine;
    Bench() {
        char tmpl[] = "/tmp/voldex-arcfuzz-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        ::mkdir((Dir + "/arcs").c_str(), 0755);
        std::ofstream(Dir + "/VOLDEX.DRV") << "B: arcs\n";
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
    {
        std::ofstream out(bench.Dir + "/arcs/FUZZ.ARC", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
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
        if (++batches > size / 25 + 2) abort();
        DirCount = 0;
        ResumeArchiveMembers();
        if (DirCount < 0 || DirCount > kDirListSize) abort();
    }
    return 0;
}
