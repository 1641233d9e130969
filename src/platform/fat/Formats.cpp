#include "platform/fat/Formats.h"

namespace plat::fat {

int OpenPackedOrForeign(const std::string&, int, const uint8_t*, size_t, uint64_t, std::shared_ptr<BlockDevice>&,
                        MediumFault&) {
    return -1;
}

}  // namespace plat::fat
