// Image formats other than the raw sector dump: gzip-packed images and the
// archivists' formats that libdsk reads (IMD, TeleDisk, CopyQM...). All of
// them are read-only diskettes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fat/BlockDevice.h"

namespace plat::fat {

// Looks at the first bytes of an opened image file. -1 when it is a plain
// image (the caller reads it raw); otherwise 0 with the device, or a
// critical-error result with the reason in fault.
int OpenPackedOrForeign(const std::string& path, int fd, const uint8_t* head, size_t headLen, uint64_t size,
                        std::shared_ptr<BlockDevice>& out, MediumFault& fault);

// The diskette that image bytes in memory hold, in any of the forms above
// but gzip (packed tells that they were unpacked from it, for Describe):
// 0 and the device, or a critical-error result and the reason.
int OpenImageBytes(std::string bytes, bool packed, std::shared_ptr<BlockDevice>& out, MediumFault& fault);

}  // namespace plat::fat
