// ImageDisk (IMD) images for tests: written by libdsk's dsktrans from a raw
// image, then sectors marked as read with a data error by patching the type
// byte of their sector records, as imaging tools record a bad sector.
//
//   MakeImd(img.Path, dir / "A.IMD");
//   MarkImdSectorsBad(dir / "A.IMD", {1, 40});   // sectors from 0, as in the raw image
#pragma once
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/DiskImages.h"

inline void MakeImd(const std::string& raw, const std::string& imd) {
    MustRun("dsktrans -itype raw -otype imd " + ShellQuote(raw) + " " + ShellQuote(imd) + " >/dev/null");
}

// Sector records after the comment (ended by 1Ah): per track a mode, cylinder,
// head (bit 7: a cylinder map follows, bit 6: a head map), sector count and
// size code, the sector numbering map, then one record per sector: a type
// byte (0 none, 1 data, 2 one byte repeated, 3-4 the same deleted, 5-8 the
// same read with a data error) and the data (or the one byte).
inline void MarkImdSectorsBad(const std::string& imd, const std::set<uint32_t>& lbas) {
    std::ifstream in(imd, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string b = ss.str();
    size_t p = b.find('\x1a');
    if (p == std::string::npos) throw std::runtime_error("no IMD comment end");
    ++p;
    std::set<uint32_t> left = lbas;
    uint32_t heads = 0, perTrack = 0;
    // Two passes: the first learns the geometry (heads, sectors per track).
    for (int pass = 0; pass < 2; ++pass) {
        size_t q = p;
        while (q + 5 <= b.size()) {
            uint8_t cyl = static_cast<uint8_t>(b[q + 1]), head = static_cast<uint8_t>(b[q + 2]);
            uint8_t count = static_cast<uint8_t>(b[q + 3]), sizeCode = static_cast<uint8_t>(b[q + 4]);
            size_t size = size_t{128} << sizeCode;
            q += 5;
            size_t map = q;
            q += count;
            if (head & 0x80) q += count;
            if (head & 0x40) q += count;
            if (pass == 0) {
                heads = std::max<uint32_t>(heads, (head & 0x0F) + 1u);
                perTrack = std::max<uint32_t>(perTrack, count);
            }
            for (uint8_t i = 0; i < count; ++i) {
                uint8_t type = static_cast<uint8_t>(b[q]);
                uint32_t lba = (cyl * heads + (head & 0x0F)) * perTrack + static_cast<uint8_t>(b[map + i]) - 1u;
                if (pass == 1 && left.count(lba) && (type == 1 || type == 2)) {
                    b[q] = static_cast<char>(type + 4);
                    left.erase(lba);
                }
                q += type == 0 ? 1 : (type % 2 == 1 ? 1 + size : 2);
            }
        }
    }
    if (!left.empty()) throw std::runtime_error("IMD sector not found: " + std::to_string(*left.begin()));
    std::ofstream(imd, std::ios::binary | std::ios::trunc) << b;
}
