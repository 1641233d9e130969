#include "shell/Shell.h"

#include "screen/Console.h"

ScreenPage* ScreenSave1;
ScreenPage* ScreenSave2;
char LastKey;
bool ExitRequested;

void Beep() { Tone(200, 400); }

void HitAnyKey() {
    WriteAt('H', "Hit any key to continue", 20, 25, 0xF0);
    LastKey = static_cast<char>(ReadKey());
}
