// The U command: merges the diskette in the configured drive into the
// catalogue in memory.
#pragma once
void UpdateFromDisk();
