// Catalogue records laid out byte by byte, independently of the program's
// own structs, for writing and reading catalogue files in tests.
#pragma once
#include <cstdint>
#include <string>

namespace catbytes {

inline void PutStr(std::string& rec, size_t off, size_t max, const std::string& s) {
    rec[off] = static_cast<char>(s.size());
    for (size_t i = 0; i < s.size() && i < max; ++i) rec[off + 1 + i] = s[i];
}

inline void PutU16(std::string& rec, size_t off, uint16_t v) {
    rec[off] = static_cast<char>(v & 0xFF);
    rec[off + 1] = static_cast<char>(v >> 8);
}

inline void PutI32(std::string& rec, size_t off, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) rec[off + static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

inline std::string GetStr(const std::string& rec, size_t off) {
    return rec.substr(off + 1, static_cast<unsigned char>(rec[off]));
}

inline uint16_t GetU16(const std::string& rec, size_t off) {
    return static_cast<uint16_t>(static_cast<unsigned char>(rec[off]) | static_cast<unsigned char>(rec[off + 1]) << 8);
}

inline int32_t GetI32(const std::string& rec, size_t off) {
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = u << 8 | static_cast<unsigned char>(rec[off + static_cast<size_t>(i)]);
    return static_cast<int32_t>(u);
}

// `filler` fills the bytes that carry no meaning, so a test can see that the
// program never reads them.
inline std::string VolumeRow(const std::string& label, const std::string& free, uint16_t date, char filler = 0) {
    std::string r(76, filler);
    PutStr(r, 0, 11, label);
    PutStr(r, 12, 11, free);
    PutU16(r, 30, date);
    return r;
}

inline std::string SeparatorRow(const std::string& free = "", uint16_t date = 0, char filler = 0) {
    std::string r(76, filler);
    PutStr(r, 0, 11, "End.Vols...");
    PutStr(r, 12, 11, free);
    PutU16(r, 30, date);
    return r;
}

inline std::string EntryRow(const std::string& volume, const std::string& name, int32_t size, uint16_t time,
                            uint16_t date, const std::string& descr, char arcFlag = ' ',
                            const std::string& arcName = "", char filler = 0) {
    std::string r(76, filler);
    PutStr(r, 0, 11, volume);
    PutStr(r, 12, 11, name);
    PutI32(r, 24, size);
    PutU16(r, 28, time);
    PutU16(r, 30, date);
    PutStr(r, 32, 33, descr);
    r[66] = arcFlag;
    PutStr(r, 67, 8, arcName);
    return r;
}

inline uint16_t PackDate(int y, int m, int d) { return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d); }
inline uint16_t PackTime(int h, int m, int s) { return static_cast<uint16_t>(h << 11 | m << 5 | s / 2); }

}  // namespace catbytes
