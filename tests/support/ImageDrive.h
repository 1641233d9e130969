// A program run whose diskette drive A: is a FAT image in the start-up
// directory.
#pragma once
#include <string>
#include <vector>

#include "support/DiskImages.h"
#include "support/Program.h"

struct ImageRun {
    ProgramRun Run;
    DiskImage Img;

    ImageRun(int kilobytes, const std::string& label, const std::vector<ImageFile>& files = {})
        : Img(MakeImage(Run.Dir, "disk.img", kilobytes, label, files)) {
        Run.Dir.Write("VOLDEX.DRV", "A: disk.img\n");
        Run.Dir.Write("VOLDEX.CFG", "A\r\nC:\\VOLDEX.CAT\r\n120\r\n");
    }

    // Bytes of one cluster, from the boot sector.
    long ClusterBytes() const {
        const std::string b = Img.Bytes();
        auto u8 = [&b](size_t i) { return static_cast<long>(static_cast<unsigned char>(b[i])); };
        return (u8(11) | u8(12) << 8) * u8(13);
    }
};
