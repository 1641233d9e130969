#include "views/EntryLine.h"

#include "platform/DosDate.h"
#include "screen/Text.h"

std::string EntryLine(const CatRecord& rec) {
    using plat::TwoDigits;
    // A size of nine digits keeps its first eight so the columns stay put. A
    // negative one is shown whole: its sign would otherwise be all that tells
    // it from a size, and the line takes the longer field by moving right.
    std::string size = NumStr(rec.Size, 8);
    if (rec.Size >= 0) size = size.substr(0, 8);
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
