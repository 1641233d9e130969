#include "views/Browse.h"

#include <cstdint>
#include <string>

#include "catalog/Catalog.h"
#include "platform/ScanCodes.h"
#include "screen/Console.h"
#include "screen/LineEditor.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "views/EntryLine.h"

namespace {

constexpr uint8_t kEntryAttr = 0x0F;
constexpr int kPageRows = 20;
using plat::key::Enter;
using plat::key::Esc;

int16_t BrowseNext;  // one past the last entry on the page
bool DescrShown;     // the next A shows archive names

// Buffer 1 holds entry lines, buffer 2 archive texts; buffer row r is screen row r + 1.
void WriteEntryRow(int entry, int bufferRow) {
    WriteToPage(*ScreenSave1, 'H', EntryLine(*Entries[entry]), 1, bufferRow, kEntryAttr);
    WriteToPage(*ScreenSave2, 'H', ArchiveText(*Entries[entry]), 1, bufferRow, kEntryAttr);
}

void ShowList() { ShowPageBlock(*ScreenSave1, 1, 1, 80, kPageRows, 1, 2); }

void DrawPage() {
    FillPage(*ScreenSave1, 1, 1, 80, 25, ' ', kBlankAttr);
    FillPage(*ScreenSave2, 1, 1, 80, 25, ' ', kBlankAttr);
    for (int row = 1; row <= kPageRows; ++row)
        if (BrowseNext <= EntryCount) WriteEntryRow(BrowseNext++, row);
    ShowList();
}

int16_t LastPageStart() { return static_cast<int16_t>(EntryCount - 19 < 1 ? 1 : EntryCount - 19); }

void ScrollUp() {
    if (BrowseNext <= kPageRows + 1) return;
    --BrowseNext;
    MovePageBlock(*ScreenSave1, 1, 1, 80, 19, 1, 2);
    MovePageBlock(*ScreenSave2, 1, 1, 80, 19, 1, 2);
    WriteEntryRow(BrowseNext - kPageRows, 1);
    ShowList();
}

void ScrollDown() {
    if (BrowseNext > EntryCount) return;
    MovePageBlock(*ScreenSave1, 1, 2, 80, 20, 1, 1);
    MovePageBlock(*ScreenSave2, 1, 2, 80, 20, 1, 1);
    WriteEntryRow(BrowseNext, kPageRows);
    ShowList();
    ++BrowseNext;
}

void SwitchColumn() {
    if (DescrShown)
        ShowPageBlock(*ScreenSave2, 1, 1, 33, kPageRows, 45, 2);
    else
        ShowPageBlock(*ScreenSave1, 45, 1, 80, kPageRows, 45, 2);
    DescrShown = !DescrShown;
}

void EditDescription() {
    WriteAt('H', "Use arrow keys to move selector bar, then hit Enter", 1, 22, 0x0E);
    int selected = 2;
    uint8_t key;
    do {
        ReplaceBlockAttr(45, 2, 80, 21, BarAttr, kEntryAttr);
        SetBlockAttr(45, selected, 80, selected, BarAttr);
        key = ReadKey();
        if (key == 0) {
            uint8_t scan = ReadKey();
            if (scan == plat::scan::Up && selected > 2) --selected;
            if (scan == plat::scan::Down && selected < 21) ++selected;
        }
    } while (key != Enter && key != Esc);

    if (key == Enter) {
        ClearBlock(1, 22, 80, 22);
        WriteAt('H', "Edit line, hit Enter to accept, or Esc to exit", 1, 22, 0x0E);
        std::string text, shown;
        ReadScreenText('H', text, 45, selected, 33);
        ReadScreenText('H', shown, 45, selected, 34);  // the field and the cell after it
        char exitKey = 0;
        EditLine(text, 33, 45, selected, 1, exitKey);
        const int first = BrowseNext > kPageRows ? BrowseNext - kPageRows : 1;
        const int entry = first + selected - 2;
        if (exitKey == Enter) {
            if (entry >= 1 && entry <= EntryCount) {
                Entries[entry]->Descr.Set(text);
                CatalogChanged = true;
                // Keep the page in step, so switching columns shows the new text.
                WriteToPage(*ScreenSave1, 'H', EntryLine(*Entries[entry]), 1, selected - 1, kEntryAttr);
            }
        } else {
            // A cancelled edit must not leave its typing on screen as if it were stored;
            // the cursor stays where the editor left it.
            const int cursorCol = WhereX(), cursorRow = WhereY();
            WriteAt('H', shown, 45, selected, BarAttr);
            GotoXY(cursorCol, cursorRow);
        }
    }
    ClearBlock(1, 22, 80, 22);
}

}  // namespace

void BrowseCatalog() {
    ClrScr();
    DescrShown = true;
    BrowseNext = 1;
    WriteAt('H', "Use up/down arrows, PgUp/PgDn, Home/End, E = Edit descr., or Esc =Exit", 1, 24, 0x0E);
    WriteAt('H', EntryHeader, 1, 1, HeaderAttr);
    DrawPage();
    for (;;) {
        uint8_t key = ReadKey();
        if (key == Esc) return;
        if (key == 'A' || key == 'a') {
            SwitchColumn();
        } else if (key == 'E' || key == 'e') {
            EditDescription();
        } else if (key == 0) {
            uint8_t scan = ReadKey();
            DescrShown = true;
            switch (scan) {
                case plat::scan::Up: ScrollUp(); break;
                case plat::scan::Down: ScrollDown(); break;
                case plat::scan::PgDn:
                    if (BrowseNext + kPageRows > EntryCount) BrowseNext = LastPageStart();
                    DrawPage();
                    break;
                case plat::scan::PgUp:
                    BrowseNext = static_cast<int16_t>(BrowseNext - 40 < 1 ? 1 : BrowseNext - 40);
                    DrawPage();
                    break;
                case plat::scan::Home:
                    BrowseNext = 1;
                    DrawPage();
                    break;
                case plat::scan::End:
                    BrowseNext = LastPageStart();
                    DrawPage();
                    break;
                default: Tone(220, 250); break;
            }
        }
    }
}
