// Scan codes of the PC keyboard's extended keys: what the keyboard service
// delivers after the zero character of a key that has no character.
#pragma once
#include <cstdint>

namespace plat::scan {

constexpr uint8_t F1 = 0x3B;
constexpr uint8_t Home = 0x47;
constexpr uint8_t Up = 0x48;
constexpr uint8_t PgUp = 0x49;
constexpr uint8_t Left = 0x4B;
constexpr uint8_t Right = 0x4D;
constexpr uint8_t End = 0x4F;
constexpr uint8_t Down = 0x50;
constexpr uint8_t PgDn = 0x51;
constexpr uint8_t Ins = 0x52;
constexpr uint8_t Del = 0x53;
constexpr uint8_t CtrlLeft = 0x73;
constexpr uint8_t CtrlRight = 0x74;
// Ctrl+F4: changes the diskette of a swap list, never reaches the program.
constexpr uint8_t CtrlF4 = 0x61;

}  // namespace plat::scan

namespace plat::key {

// Characters of the keys the prompts look for.
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t Enter = 0x0D;
constexpr uint8_t Esc = 0x1B;

}  // namespace plat::key
