// State and small routines that the commands share: the two off-screen
// pages, the last key read, the exit request, the tone of a refusal and the
// prompts every command uses.
#pragma once
#include <string>

#include "screen/Screen.h"

extern ScreenPage* ScreenSave1;
extern ScreenPage* ScreenSave2;
extern char LastKey;
extern bool ExitRequested;

// One key without echo into LastKey. An extended key gives 0, and its scan
// code is used up with it, so that it can neither answer a question nor be
// read as a letter by the next prompt.
char ReadPlainKey();
// 200 Hz for 400 ms: the signal of a refused input or a warning.
void Beep();
// "Hit any key to continue" at column 20, row 25 in F0h, then one key.
void HitAnyKey();
// Reads keys until one is N, Y, n or y (every other key is ignored without
// a sound); true for Y or y. The answer is left in LastKey.
bool AskYesNo();
