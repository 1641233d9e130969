#include "views/EntryLine.h"

#include "platform/DosDate.h"
#include "screen/Text.h"

std::string EntryLine(const CatRecord& rec) {
    using plat::TwoDigits;
    // Nine-digit sizes keep their first eight characters so the columns stay put.
    std::string size = NumStr(rec.Size, 8).substr(0, 8);
    const uint16_t date = rec.Date, time = rec.Time;
    std::string line = rec.Volume.Str() + " " + rec.Name.Str() + size + (rec.ArcFlag != ' ' ? "a" : " ") +
                       TwoDigits(plat::DateMonth(date), false) + TwoDigits(plat::DateDay(date), true) +
                       TwoDigits(plat::DateYear(date) % 100, true) + " " + TwoDigits(plat::TimeHours(time), false) +
                       TwoDigits(plat::TimeMinutes(time), true) + " " + rec.Descr.Str();
    return PadRight(line, 80, ' ');
}

std::string ArchiveText(const CatRecord& rec) {
    if (rec.ArcFlag != ' ') return "In " + rec.ArcName.Str() + ".ARC";
    return Replicate(' ', 33);
}
