#include "disk/DirectoryDisplay.h"

#include "catalog/ConfigValues.h"
#include "disk/DiskServices.h"
#include "platform/DosDate.h"
#include "platform/FindArea.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"

namespace {

int16_t ListRow;  // row of the last line written on the page being built; 3 before the first

constexpr uint8_t kListAttr = 0x02;
constexpr int kFirstListRow = 4, kLastListRow = 21;
constexpr uint16_t kFilesAndHidden = 3;  // read-only and hidden files too

// After a page is shown: any key goes on, D offers a deletion.
void PageBreak() {
    ShowPage(*ScreenSave1);
    char key = ReadPlainKey();
    if (key == 'D' || key == 'd') DeleteFileDialog();
}

}  // namespace

std::string DirectoryLine() {
    using plat::TwoDigits;
    const plat::FindView found{DirSearchArea};
    const uint16_t time = found.Time(), date = found.Date();
    return FormatFileName(found.NameField()) + " " + NumStr(static_cast<int32_t>(found.Size()), 8).substr(0, 8) + " " +
           TwoDigits(plat::DateMonth(date), false) + TwoDigits(plat::DateDay(date), true) +
           TwoDigits(plat::DateYear(date) % 100, true) + " " + TwoDigits(plat::TimeHours(time), false) +
           TwoDigits(plat::TimeMinutes(time), true);
}

void DeleteFileDialog() {
    WriteAt('H', Replicate(' ', 11), 33, 24, 0x0E);
    WriteAt('H', "Enter name of file to delete:", 1, 24, 0x0E);
    NameBuf = ReadLine().substr(0, 13);
    if (NameBuf.empty()) return;
    NameBuf = UpperStr(NameBuf);
    ConWriteLn();
    ConWrite("Delete file " + NameBuf + " Y or N ?");
    if (!AskYesNo()) return;
    if (DeleteDiskFile(NameBuf) != 0) Beep();
}

void DisplayDiskDirectory() {
    ClrScr();
    WriteAt('H', "Display Disk Directory", 10, 1, TitleAttr);
    ListRow = 3;
    WriteAt('H', std::string("Place disk in drive ") + DiskDrive + " and press any key", 1, 3, 0x07);
    ReadPlainKey();
    ReadVolumeLabel();

    ScreenPage& page = *ScreenSave1;
    FillPage(page, 1, 1, 80, 25, ' ', kListAttr);
    WriteToPage(page, 'H', std::string("Directory of disk ___________ on Drive ") + DiskDrive, 1, 1, kListAttr);
    WriteToPage(page, 'H', CurrentLabel, 19, 1, TitleAttr);
    WriteToPage(page, 'H', "File Name     Size   Date  Time", 1, 2, kListAttr);
    WriteToPage(page, 'H', "Hit Enter for next screen, D to delete a file", 1, 23, kListAttr);

    if (FindFirstEntry(RootPattern, kFilesAndHidden) != 0) {
        WriteAt('H', "No Files on Disk", 10, 10, static_cast<uint8_t>(TitleAttr + 0x80));
        HitAnyKey();
        return;
    }
    do {
        ++ListRow;
        WriteToPage(page, 'H', DirectoryLine(), 1, ListRow, kListAttr);
        if (ListRow == kLastListRow) {
            PageBreak();
            ListRow = kFirstListRow - 1;
            // Also clears the hint, which only the first page shows.
            FillPage(page, 1, 3, 80, 23, ' ', kListAttr);
        }
    } while (FindNextEntry() == 0);
    WriteToPage(page, 'H', "Free space: " + NumStr(DriveFreeBytes(DiskDrive), 9) + " bytes", 10, ListRow + 1,
                kListAttr);
    PageBreak();
}
