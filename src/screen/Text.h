// Small pure functions on the program's strings (bytes of code page 437).
#pragma once
#include <cstdint>
#include <string>

std::string NumStr(int32_t value, int width);
std::string Replicate(char ch, int count);
std::string PadRight(const std::string& text, int len, char ch);
std::string CollapseBlanks(const std::string& text, int count, char ch);
std::string UpperStr(const std::string& text);
// The 11-character form of a zero-terminated DOS name: base name padded to 8,
// extension padded to 3, no dot.
std::string FormatFileName(const std::string& name);
