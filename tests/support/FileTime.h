// File times set in the test process itself, as `touch -d` sets them under
// TZ=UTC0, without a process per file.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

// Gives a file the access and modification time "YYYY-MM-DD HH:MM:SS" (or
// "YYYY-MM-DD", midnight), taken as UTC.
inline void SetFileTime(const std::string& path, const std::string& utc) {
    int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    char rest = 0;
    int n = std::sscanf(utc.c_str(), "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hours, &minutes, &seconds, &rest);
    if (n != 3 && n != 6) throw std::runtime_error("not a file time: " + utc);
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hours;
    tm.tm_min = minutes;
    tm.tm_sec = seconds;
    const struct timespec times[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path + ": " + std::strerror(errno));
}
