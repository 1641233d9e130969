#include "volumes/VolumeList.h"

#include "catalog/EntryOrder.h"
#include "platform/DosDate.h"
#include "platform/ScanCodes.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"

namespace {

uint16_t FirstShown;  // the next volume to be drawn

constexpr uint8_t kListAttr = 0x02;

}  // namespace

std::string VolumeLine(const VolumeInfo& v) {
    using plat::TwoDigits;
    const uint16_t date = v.DateCataloged;
    std::string line = v.Label.Str() + Replicate(' ', 6) + TwoDigits(plat::DateMonth(date), false) + "/" +
                       TwoDigits(plat::DateDay(date), true) + "/" + TwoDigits(plat::DateYear(date) % 100, true) +
                       Replicate(' ', 7) + v.FreeSpace.Str();
    if (line.size() > 80) line.resize(80);
    return line;
}

void SortVolumes(VolumeInfo* index, int count) {
    const bool bySpace = LastKey == 'S' || LastKey == 's';
    // 1-based as the index is reached everywhere else; whole elements move.
    ShellSort(
        count, [index](int i) -> VolumeInfo& { return index[i - 1]; },
        [bySpace](const VolumeInfo& v) { return bySpace ? v.FreeSpace.Str() : v.Label.Str(); });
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
        if (key == plat::key::Esc) return;
        if (key == 0) {
            uint8_t scan = ReadKey();
            LastKey = static_cast<char>(scan);
            switch (scan) {
                case plat::scan::PgDn:
                    break;
                case plat::scan::PgUp:
                    FirstShown = FirstShown > 41 ? static_cast<uint16_t>(FirstShown - 40) : 1;
                    break;
                case plat::scan::Home:
                    FirstShown = 1;
                    break;
                case plat::scan::End:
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
