// ImageDisk (IMD) images with damage put in by hand, as imaging tools record
// a diskette's bad sectors: a sector's data record marked as read with a data
// error, or as unavailable. The images themselves come from libdsk's dsktrans.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

enum class ImdDamage { DataError, Unavailable };

// Marks the sector at a logical block address (cylinder, head, sector in the
// usual order: lba = (c * heads + h) * sectorsPerTrack + s - 1) in the bytes
// of an IMD image.
inline void DamageImdSector(std::string& imd, uint32_t lba, uint32_t sectorsPerTrack, uint32_t heads,
                            ImdDamage how) {
    const uint32_t cyl = lba / (sectorsPerTrack * heads), head = lba / sectorsPerTrack % heads,
                   sec = lba % sectorsPerTrack + 1;
    auto at = [&](size_t i) {
        if (i >= imd.size()) throw std::runtime_error("IMD image ends inside a track");
        return static_cast<uint8_t>(imd[i]);
    };
    size_t p = imd.find('\x1a');
    if (p == std::string::npos) throw std::runtime_error("no IMD comment end");
    ++p;
    while (p < imd.size()) {
        // Track header: mode, cylinder, head (bit 7: cylinder map follows, bit 6:
        // head map), sector count, size code; then the sector numbering map.
        uint32_t c = at(p + 1), hByte = at(p + 2), n = at(p + 3), size = 128u << at(p + 4);
        size_t map = p + 5;
        p = map + n;
        if (hByte & 0x80) p += n;
        if (hByte & 0x40) p += n;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t type = at(p);
            size_t len = type == 0 ? 1 : type % 2 == 0 ? 2 : 1 + size;
            if (c == cyl && (hByte & 0x3F) == head && at(map + i) == sec) {
                if (type == 0) throw std::runtime_error("sector already unavailable");
                if (how == ImdDamage::Unavailable) imd.replace(p, len, 1, '\0');
                else imd[p] = static_cast<char>(type + 4);  // 1-4 read with a data error are 5-8
                return;
            }
            p += len;
        }
    }
    throw std::runtime_error("no such sector in the IMD image");
}
