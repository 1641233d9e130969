// Key codes as the PC keyboard service delivers them, written out here on
// their own so that the tests do not take them from the program.
#pragma once
#include <cstdint>

constexpr uint8_t kEnter = 13, kEsc = 27;
// Scan codes of extended keys.
constexpr uint8_t kF1 = 0x3B, kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F,
                  kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
