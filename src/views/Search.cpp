#include "views/Search.h"

#include <cstdint>
#include <string_view>

#include "catalog/Catalog.h"
#include "platform/ScanCodes.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"
#include "views/EntryLine.h"

namespace {

constexpr int kWindow = 20;
constexpr uint8_t kHitAttr = 0x0E, kEndAttr = 0x03;

int16_t HitList[kWindow + 1];  // slots 1..20; 0 is an empty slot
int16_t HitCount;
int16_t ScanPos;  // last entry examined by scanning forward
bool ArchiveShown;
int SearchField;
std::string SearchText;  // upper-cased

// Upper-cases the field in place of a copy: a big catalogue is scanned
// entry by entry on one key.
bool IsHit(int i) {
    const CatRecord& r = *Entries[i];
    const char* ch;
    size_t len;
    if (SearchField == 11) {
        ch = r.Name.Ch;
        len = r.Name.Len <= 11 ? r.Name.Len : 11;
    } else if (SearchField == 33) {
        ch = r.Descr.Ch;
        len = r.Descr.Len <= 33 ? r.Descr.Len : 33;
    } else {
        return false;
    }
    char upper[33];
    for (size_t k = 0; k < len; ++k) upper[k] = ch[k] >= 'a' && ch[k] <= 'z' ? static_cast<char>(ch[k] - 32) : ch[k];
    return std::string_view(upper, len).find(SearchText) != std::string_view::npos;
}

void ScanForward(int n) {
    for (int k = 1; k <= n;) {
        if (ScanPos >= EntryCount) {
            WriteToPage(*ScreenSave1, 'H', "End of catalog.", 10, 22, kEndAttr);
            return;
        }
        ++ScanPos;
        if (!IsHit(ScanPos)) continue;
        if (HitCount < kWindow) {
            HitList[++HitCount] = ScanPos;
        } else {
            for (int s = 1; s < kWindow; ++s) HitList[s] = HitList[s + 1];
            HitList[kWindow] = ScanPos;
        }
        ++k;
    }
}

void ScanBackward(int n) {
    WriteToPage(*ScreenSave1, 'H', Replicate(' ', 15), 10, 22, kEndAttr);
    int p = HitList[1];
    for (int k = 1; k <= n;) {
        if (p <= 1) {
            Beep();
            return;
        }
        --p;
        if (!IsHit(p)) continue;
        for (int s = kWindow; s > 1; --s) HitList[s] = HitList[s - 1];
        HitList[1] = static_cast<int16_t>(p);
        ScanPos = HitList[HitCount];
        ++k;
    }
}

void ShowWindow() {
    for (int s = 1; s <= kWindow; ++s) {
        if (HitList[s] == 0) continue;
        const CatRecord& r = *Entries[HitList[s]];
        WriteToPage(*ScreenSave1, 'H', EntryLine(r), 1, s + 1, kHitAttr);
        WriteToPage(*ScreenSave2, 'H', PadRight(ArchiveText(r), 33, ' '), 1, s + 1, kHitAttr);
    }
    ShowPageBlock(*ScreenSave1, 1, 1, 44, 24, 1, 1);
    if (ArchiveShown)
        ShowPageBlock(*ScreenSave2, 1, 2, 33, 24, 45, 2);
    else
        ShowPageBlock(*ScreenSave1, 45, 1, 80, 24, 45, 1);
    WriteAt('H', "Hit \"A\" to toggle ARC display, Esc to esc, PgUp, PgDn, UpArrow, DnArrow", 1, 25, 0x0E);
}

}  // namespace

void SearchCatalog(int field, const std::string& title) {
    ClrScr();
    ScanPos = 0;
    HitCount = 0;
    for (int16_t& slot : HitList) slot = 0;
    SearchField = field;
    ConWriteLn("Search " + title.substr(0, 11));
    ConWriteLn("Enter string to look for " + Replicate('.', 33));
    GotoXY(26, 2);
    SearchText = ReadLine().substr(0, 33);
    FillPage(*ScreenSave1, 1, 1, 80, 25, ' ', kBlankAttr);
    FillPage(*ScreenSave2, 1, 1, 80, 25, ' ', kBlankAttr);
    WriteToPage(*ScreenSave1, 'H', EntryHeader, 1, 1, HeaderAttr);
    SearchText = UpperStr(SearchText);

    ScanForward(kWindow);
    ArchiveShown = false;
    ShowWindow();
    for (;;) {
        uint8_t key = ReadKey();
        bool done = false;
        if (key == 'A' || key == 'a') {
            ArchiveShown = !ArchiveShown;
        } else if (key == plat::key::Esc) {
            done = true;
        } else if (key == 0) {
            switch (ReadKey()) {
                case plat::scan::PgDn: ScanForward(kWindow); break;
                case plat::scan::PgUp: ScanBackward(kWindow); break;
                case plat::scan::Down: ScanForward(1); break;
                case plat::scan::Up: ScanBackward(1); break;
                default: Beep(); break;
            }
        } else {
            Beep();
        }
        ShowWindow();
        if (done) return;
    }
}

void SearchFilesCommand() { SearchCatalog(11, "Files"); }
void SearchDescriptionsCommand() { SearchCatalog(33, "Descriptions"); }
