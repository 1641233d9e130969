#include "views/EntryLine.h"

#include "screen/Text.h"

namespace {

// A two-character field; zeroFill turns a leading blank into "0".
std::string Field2(unsigned value, bool zeroFill) {
    std::string s = NumStr(static_cast<int32_t>(value), 2);
    if (zeroFill && s[0] == ' ') s[0] = '0';
    return s;
}

}  // namespace

std::string EntryLine(const CatRecord& rec) {
    // Nine-digit sizes keep their first eight characters so the columns stay put.
    std::string size = NumStr(rec.Size, 8).substr(0, 8);
    const unsigned date = rec.Date, time = rec.Time;
    const unsigned day = date & 0x1F, month = (date & 0x1E0) >> 5, year = ((date >> 9) + 1980) % 100;
    const unsigned minutes = (time & 0x7E0) >> 5, hours = time >> 11;
    std::string line = rec.Volume.Str() + " " + rec.Name.Str() + size + (rec.ArcFlag != ' ' ? "a" : " ") +
                       Field2(month, false) + Field2(day, true) + Field2(year, true) + " " + Field2(hours, false) +
                       Field2(minutes, true) + " " + rec.Descr.Str();
    return PadRight(line, 80, ' ');
}

std::string ArchiveText(const CatRecord& rec) {
    if (rec.ArcFlag != ' ') return "In " + rec.ArcName.Str() + ".ARC";
    return Replicate(' ', 33);
}
