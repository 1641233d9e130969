// The PC character set (code page 437) and Unicode: what a cell's character
// byte looks like on a Unicode terminal, and which byte a typed character is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// The glyph the PC shows for a character byte. 00h is a blank; 01h-1Fh and
// 7Fh are the PC's graphic symbols, not control characters.
char32_t Cp437ToUnicode(uint8_t ch);

// The byte of a Unicode character, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t u);

// A run of character bytes as UTF-8 text.
std::string Cp437ToUtf8(const uint8_t* bytes, size_t count);
void AppendUtf8(std::string& out, char32_t u);

}  // namespace plat
