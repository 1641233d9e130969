// The input is a diskette image. It is put in drive A: as a diskette in
// memory and read through the disk services as the program's commands read
// it: label, free space, the root and its subdirectories, every file; then a
// delete and label writes. The last byte's second bit write-protects it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "disk/DiskServices.h"
#include "platform/Dos.h"
#include "platform/Drive.h"
#include "platform/Headless.h"

namespace {

struct Bench {
    std::string Dir;
    plat::HeadlessMachine Machine;
    Bench() {
        char tmpl[] = "/tmp/voldex-fuzz-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        std::ofstream(Dir + "/VOLDEX.DRV") << "A: A.IMG\n";
        plat::AttachMachine(&Machine);
        plat::InitDrives(Dir);
        ResetDiskServices();
        plat::SelectDrive('A');
    }
};

struct FoundName {
    std::string Name;
    uint8_t Attr;
};

std::vector<FoundName> List(const std::string& pattern) {
    std::vector<FoundName> names;
    for (uint16_t rc = FindFirstEntry(pattern + std::string(1, '\0'), 0x16); rc == 0 && names.size() < 2000;
         rc = FindNextEntry())
        names.push_back({reinterpret_cast<const char*>(DirSearchArea + 30), DirSearchArea[21]});
    return names;
}

void ReadFile(const std::string& path) {
    plat::DosFile f;
    if (plat::DosOpen(f, path) != 0) return;
    long size = plat::DosFileSize(f);
    char block[128];
    size_t got = 0;
    for (int i = 0; i < 4096; ++i) {
        if (plat::DosRead(f, block, sizeof block, got) != 0 || got < sizeof block) break;
    }
    plat::DosSeek(f, size / 2);
    plat::DosRead(f, block, sizeof block, got);
    plat::DosClose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench bench;
    bool readOnly = size > 0 && (data[size - 1] & 2);
    plat::InsertMedium('A', std::make_shared<plat::fat::MemoryDevice>(
                                std::string(reinterpret_cast<const char*>(data), size), readOnly));
    ResetDiskServices();
    ReadVolumeLabel();
    DriveFreeBytes('A');
    std::vector<FoundName> root = List("\\*.*");
    for (const FoundName& f : root) {
        if (f.Attr & 0x10) {
            if (f.Name == "." || f.Name == "..") continue;
            for (const FoundName& inner : List("\\" + f.Name + "\\*.*"))
                if (!(inner.Attr & 0x10)) ReadFile("A:\\" + f.Name + "\\" + inner.Name);
        } else {
            ReadFile("A:" + f.Name);
        }
    }
    if (size > 0 && (data[size - 1] & 1)) {
        if (!root.empty()) DeleteDiskFile(root.front().Name);
        if (CurrentLabel.empty()) CreateVolumeLabel("FUZZ");
        else RenameVolumeLabel(CurrentLabel, "NEW");
        ReadVolumeLabel();
        List("\\*.*");
        DriveFreeBytes(' ');
    }
    return 0;
}
