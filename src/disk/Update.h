// The U command: merges the diskette in the configured drive into the
// catalogue in memory.
#pragma once
#include <cstdint>
#include <string>

extern bool VolumeKnown;
extern int16_t VolumeSlot;
extern bool DirExhausted;
extern std::string DescrInput;

void UpdateFromDisk();
