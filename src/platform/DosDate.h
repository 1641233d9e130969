// DOS's packed date and time words, and the two-digit fields in which the
// screens and listings show them:
//   date = (year - 1980) << 9 | month << 5 | day
//   time = hours << 11 | minutes << 5 | seconds / 2
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace plat {

constexpr uint16_t PackDate(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr uint16_t PackTime(int hours, int minutes, int seconds) {
    return static_cast<uint16_t>(hours << 11 | minutes << 5 | seconds / 2);
}

// The fields as stored; nothing checks them, so a damaged word gives month 0
// or 15, hours 24 to 31, minutes up to 63.
constexpr int DateYear(uint16_t date) { return 1980 + (date >> 9); }
constexpr int DateMonth(uint16_t date) { return (date >> 5) & 0x0F; }
constexpr int DateDay(uint16_t date) { return date & 0x1F; }
constexpr int TimeHours(uint16_t time) { return time >> 11; }
constexpr int TimeMinutes(uint16_t time) { return (time >> 5) & 0x3F; }
constexpr int TimeSeconds(uint16_t time) { return (time & 0x1F) * 2; }

// The first and last moments a packed stamp can hold.
constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

// The stamp of a host time in local time, held to the range DOS knows:
// before 1980 gives 1 January 1980 0:00, after 2107 the last second of 2107.
inline void DosStampOf(std::time_t t, uint16_t& date, uint16_t& time) {
    struct tm tm {};
    localtime_r(&t, &tm);
    const int year = tm.tm_year + 1900;
    if (year < kFirstDosYear) {
        date = PackDate(kFirstDosYear, 1, 1);
        time = 0;
    } else if (year > kLastDosYear) {
        date = PackDate(kLastDosYear, 12, 31);
        time = PackTime(23, 59, 59);
    } else {
        date = PackDate(year, tm.tm_mon + 1, tm.tm_mday);
        time = PackTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
}

// A field of a shown date or time: the number right-aligned in two
// characters (cut to two); zeroFill turns a leading blank into "0".
inline std::string TwoDigits(int value, bool zeroFill) {
    std::string s = std::to_string(value);
    if (s.size() < 2) s.insert(0, 2 - s.size(), zeroFill ? '0' : ' ');
    return s.substr(0, 2);
}

}  // namespace plat
