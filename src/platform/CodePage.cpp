#include "platform/CodePage.h"

#include <iconv.h>

#include <array>
#include <unordered_map>

namespace plat {

namespace {

// What the PC shows for 01h-1Fh; iconv gives control characters there.
constexpr char32_t kLowGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
constexpr char32_t kHouse = U'\u2302';  // 7Fh

struct Tables {
    std::array<char32_t, 256> ToUnicode{};
    std::unordered_map<char32_t, uint8_t> FromUnicode;
};

char32_t ConvertOne(iconv_t cd, uint8_t ch) {
    char in[1] = {static_cast<char>(ch)};
    unsigned char out[4] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || outLeft != 0) return U'?';
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

Tables BuildTables() {
    Tables t;
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    for (int i = 0; i < 256; ++i) {
        uint8_t ch = static_cast<uint8_t>(i);
        if (i < 0x20) {
            t.ToUnicode[i] = kLowGlyphs[i];
        } else if (i == 0x7F) {
            t.ToUnicode[i] = kHouse;
        } else if (i < 0x7F) {
            t.ToUnicode[i] = static_cast<char32_t>(i);  // ASCII, with or without iconv
        } else {
            t.ToUnicode[i] = cd == reinterpret_cast<iconv_t>(-1) ? U'?' : ConvertOne(cd, ch);
        }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    // 00h shares the blank with 20h; a typed blank is 20h.
    for (int i = 255; i >= 1; --i) {
        if (t.ToUnicode[i] != U'?' || i == '?') t.FromUnicode[t.ToUnicode[i]] = static_cast<uint8_t>(i);
    }
    return t;
}

const Tables& TheTables() {
    static const Tables tables = BuildTables();
    return tables;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) { return TheTables().ToUnicode[ch]; }

int UnicodeToCp437(char32_t u) {
    const auto& from = TheTables().FromUnicode;
    auto it = from.find(u);
    return it == from.end() ? -1 : it->second;
}

void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | u >> 6);
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | u >> 12);
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | u >> 18);
        out += static_cast<char>(0x80 | (u >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

std::string Cp437ToUtf8(const uint8_t* bytes, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) AppendUtf8(s, Cp437ToUnicode(bytes[i]));
    return s;
}

}  // namespace plat
