// The BIOS keyboard as the program reads it: one byte at a time, an extended
// key as a zero followed by its scan code on the next read.
#pragma once
#include <cstdint>

namespace plat {

uint8_t ReadKeyByte();
bool KeyWaiting();
// Drops a scan code still owed from an extended key (start of a run).
void ResetKeyboard();

}  // namespace plat
