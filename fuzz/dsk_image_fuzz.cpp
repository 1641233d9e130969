// The input is a diskette image in one of the formats libdsk reads (IMD,
// TeleDisk, CopyQM, CFI...), or gzip-packed. It goes through the same opening
// as an image file (libdsk reads it from a memory file), is put in drive A:
// and read as the commands read a diskette: label, free space, the root, and
// every file sector by sector.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "disk/DiskServices.h"
#include "platform/Dos.h"
#include "platform/Drive.h"
#include "platform/Headless.h"
#include "platform/fat/Formats.h"

namespace {

struct Bench {
    std::string Dir;
    plat::HeadlessMachine Machine;
    Bench() {
        char tmpl[] = "/tmp/voldex-dskfuzz-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        std::ofstream(Dir + "/VOLDEX.DRV") << "A: A.IMG\n";
        plat::AttachMachine(&Machine);
        plat::InitDrives(Dir);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench bench;
    std::shared_ptr<plat::fat::BlockDevice> device;
    plat::fat::MediumFault fault;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (plat::fat::OpenImageBytes(std::move(bytes), false, device, fault) != 0) return 0;
    if (device->Write(0, 0, nullptr) != plat::kWriteProtected) abort();  // every such image is read-only
    plat::InsertMedium('A', device);
    ResetDiskServices();
    plat::SelectDrive('A');
    ReadVolumeLabel();
    DriveFreeBytes('A');
    plat::DosDrive* drive = plat::DriveOf('A');
    int files = 0;
    for (uint16_t rc = FindFirstEntry(RootPattern, 0x16); rc == 0 && files < 300; rc = FindNextEntry(), ++files) {
        std::string name(reinterpret_cast<const char*>(DirSearchArea + 30));
        plat::DosPath path;
        if (plat::ParseDosPath(name, false, path) != 0) continue;
        uint64_t sectors = 0;
        drive->ReadFileSectors(path, [&](uint32_t, int, const uint8_t*, size_t) {
            if (++sectors > device->Geometry().Sectors) abort();  // no file is larger than its diskette
        });
    }
    plat::InsertMedium('A', nullptr);
    return 0;
}
