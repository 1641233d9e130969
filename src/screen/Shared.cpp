#include "screen/Shared.h"

#include "screen/Console.h"

ScreenPage* ScreenSave1;
ScreenPage* ScreenSave2;
char LastKey;
bool ExitRequested;

char ReadPlainKey() {
    uint8_t key = ReadKey();
    if (key == 0) {
        ReadKey();
        LastKey = 0;
        return 0;
    }
    LastKey = static_cast<char>(key);
    return LastKey;
}

void Beep() { Tone(200, 400); }

void HitAnyKey() {
    WriteAt('H', "Hit any key to continue", 20, 25, 0xF0);
    ReadPlainKey();
}

bool AskYesNo() {
    for (;;) {
        switch (ReadPlainKey()) {
            case 'Y': case 'y': return true;
            case 'N': case 'n': return false;
            default: break;
        }
    }
}
