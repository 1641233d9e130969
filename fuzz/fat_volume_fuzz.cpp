// The input is a diskette image. It is bound as drive A: and read through the
// disk services as the program's commands read it: label, free space, the
// root and its subdirectories, every file; then a delete and label writes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "disk/DiskServices.h"
#include "platform/Dos.h"
#include "platform/Headless.h"

namespace {

struct Bench {
    std::string Dir;
    std::string Image;
    plat::HeadlessMachine Machine;
    Bench() {
        char tmpl[] = "/tmp/voldex-fuzz-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        Image = Dir + "/A.IMG";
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
    {
        int fd = ::open(bench.Image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) abort();
        if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) abort();
        ::close(fd);
    }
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
