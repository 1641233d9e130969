#include "volumes/VolumeList.h"

#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"

uint16_t FirstShown;

namespace {

constexpr uint8_t kListAttr = 0x02;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kHome = 0x47, kPgUp = 0x49, kEnd = 0x4F, kPgDn = 0x51;

// Two digits, a blank in front of a single digit turned into a zero when asked.
std::string TwoDigits(int value, bool zeroFill) {
    std::string s = NumStr(value, 2).substr(0, 2);
    if (zeroFill && s[0] == ' ') s[0] = '0';
    return s;
}

}  // namespace

std::string VolumeLine(const VolumeInfo& v) {
    int day = v.DateCataloged & 0x1F;
    int month = (v.DateCataloged >> 5) & 0x0F;
    int year = 1980 + (v.DateCataloged >> 9);
    std::string line = v.Label.Str() + Replicate(' ', 6) + TwoDigits(month, false) + "/" + TwoDigits(day, true) +
                       "/" + TwoDigits(year % 100, true) + Replicate(' ', 7) + v.FreeSpace.Str();
    if (line.size() > 80) line.resize(80);
    return line;
}

void SortVolumes(VolumeInfo* index, int count) {
    const bool bySpace = LastKey == 'S' || LastKey == 's';
    // 1-based as the index is reached everywhere else.
    auto at = [index](int i) -> VolumeInfo& { return index[i - 1]; };
    // std::string compares its bytes as unsigned codes, which is the order
    // wanted (capitals before small letters, a prefix before the longer text).
    auto key = [bySpace](const VolumeInfo& v) { return bySpace ? v.FreeSpace.Str() : v.Label.Str(); };
    int h = 1;
    do {
        h = 3 * h + 1;
    } while (h <= count);
    do {
        h /= 3;
        for (int i = h + 1; i <= count; ++i) {
            VolumeInfo t = at(i);
            const std::string tKey = key(t);
            int j = i;
            while (key(at(j - h)) > tKey) {
                at(j) = at(j - h);
                j -= h;
                if (j <= h) break;
            }
            at(j) = t;
        }
    } while (h != 1);
}

void DrawVolumePage() {
    FillPage(*ScreenSave1, 1, 1, 80, 25, ' ', kBlankAttr);
    for (int row = 1; row <= 20; ++row) {
        if (FirstShown <= VolumeCount) {
            WriteToPage(*ScreenSave1, 'H', VolumeLine(Vol(FirstShown)), 1, row, kListAttr);
            ++FirstShown;
        }
    }
    ShowPageBlock(*ScreenSave1, 1, 1, 44, 20, 16, 3);
}

void ShowVolumes() {
    ClrScr();
    DrawFrame(14, 1, 64, 25, 2, kListAttr);
    WriteAt('H', "Use PgUp, PgDn, Home, End, or Esc =Exit", 16, 23, 0x0E);
    WriteAt('H', "L) Sort By Vol Label    S) Sort by Space", 16, 24, 0x0E);
    WriteAt('H', " Volume      Date Cataloged      Empty Space   ", 16, 2, TitleAttr);
    FirstShown = 1;
    DrawVolumePage();
    for (;;) {
        uint8_t key = ReadKey();
        LastKey = static_cast<char>(key);
        if (key == kEsc) return;
        if (key == 0) {
            uint8_t scan = ReadKey();
            LastKey = static_cast<char>(scan);
            switch (scan) {
                case kPgDn:
                    break;
                case kPgUp:
                    FirstShown = FirstShown > 41 ? static_cast<uint16_t>(FirstShown - 40) : 1;
                    break;
                case kHome:
                    FirstShown = 1;
                    break;
                case kEnd:
                    FirstShown = VolumeCount > 20 ? static_cast<uint16_t>(VolumeCount - 19) : 1;
                    break;
                default:
                    Tone(220, 250);
                    continue;
            }
            DrawVolumePage();
        } else if (key == 'L' || key == 'l' || key == 'S' || key == 's') {
            SortVolumes(VolIndex, VolumeCount);
            FirstShown = 1;
            DrawVolumePage();
        }
    }
}
