// A loop device over an image file, standing in for a diskette drive; Path
// is empty (and Why says why) where none can be made.
#pragma once
#include <string>

#include "support/DiskImages.h"

struct LoopDevice {
    std::string Path;
    std::string Why;
    LoopDevice(const std::string& image, bool readOnly) {
        ShellResult r = RunShell(std::string("losetup -f --show ") + (readOnly ? "-r " : "") + ShellQuote(image));
        if (r.Code == 0 && r.Out.rfind("/dev/", 0) == 0) {
            Path = r.Out.substr(0, r.Out.find('\n'));
        } else {
            Why = "no loop device: " + r.Out;
        }
    }
    ~LoopDevice() {
        if (!Path.empty()) RunShell("losetup -d " + ShellQuote(Path));
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
};
