// The find area that DOS's find-first and find-next fill in (43 bytes): the
// search state in bytes 0-20, which the caller leaves alone between calls,
// then what was found.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/LittleEndian.h"

namespace plat {

constexpr int kFindAreaSize = 43;
constexpr int kFindStateSize = 21;
constexpr int kFindAttr = 21;
constexpr int kFindTime = 22;
constexpr int kFindDate = 24;
constexpr int kFindSize = 26;
constexpr int kFindName = 30;      // "NAME.EXT", zero-terminated
constexpr int kFindNameSize = 13;

// A typed view of a find area that lives elsewhere.
struct FindView {
    uint8_t* Area;

    uint8_t Attr() const { return Area[kFindAttr]; }
    uint16_t Time() const { return Get16(Area + kFindTime); }
    uint16_t Date() const { return Get16(Area + kFindDate); }
    uint32_t Size() const { return Get32(Area + kFindSize); }
    // The 13 bytes of the name field, zero and all.
    std::string NameField() const { return std::string(reinterpret_cast<const char*>(Area + kFindName), kFindNameSize); }

    // Records a found entry; the name is cut to 12 characters and zero-filled.
    void Fill(uint8_t attr, uint16_t time, uint16_t date, uint32_t size, const std::string& name) const {
        Area[kFindAttr] = attr;
        Put16(Area + kFindTime, time);
        Put16(Area + kFindDate, date);
        Put32(Area + kFindSize, size);
        std::memset(Area + kFindName, 0, kFindNameSize);
        std::memcpy(Area + kFindName, name.data(), std::min<size_t>(name.size(), kFindNameSize - 1));
    }
};

}  // namespace plat
