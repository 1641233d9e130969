// The characters of DOS names: file and directory names (8.3) and volume
// labels.
#pragma once
#include <cstring>

namespace plat {

// The characters DOS reserves in names: separators, wildcards and the
// punctuation of its command line.
constexpr const char* kReservedNameChars = "\"*+,./:;<=>?[\\]|";

// A character that may stand in a file or directory name: no control
// character, blank, DEL or reserved character; bytes above 7Fh are allowed.
inline bool IsDosNameChar(unsigned char c) {
    return c > 0x20 && c != 0x7F && std::strchr(kReservedNameChars, c) == nullptr;
}

// A volume label may also hold blanks (though not lead with one: a blank
// label would read as no label; the label services refuse that).
inline bool IsLabelChar(unsigned char c) { return c == ' ' || IsDosNameChar(c); }

}  // namespace plat
