#include "screen/Text.h"

std::string NumStr(int32_t value, int width) {
    std::string s = std::to_string(value);
    if (width > 80) width = 80;
    if (width > static_cast<int>(s.size())) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

std::string Replicate(char ch, int count) { return std::string(count > 0 ? static_cast<size_t>(count) : 0, ch); }

std::string PadRight(const std::string& text, int len, char ch) {
    if (len <= 0) return "";
    std::string s = text.substr(0, static_cast<size_t>(len));
    s.append(static_cast<size_t>(len) - s.size(), ch);
    return s;
}

std::string CollapseBlanks(const std::string& text, int count, char ch) {
    std::string out;
    bool inWord = false, anyWord = false;
    for (char c : text) {
        if (c != ' ') {
            out += c;
            inWord = anyWord = true;
        } else if (inWord) {
            out.append(static_cast<size_t>(count), ch);
            inWord = false;
        }
    }
    if (anyWord && !text.empty() && text.back() == ' ') out.resize(out.size() - static_cast<size_t>(count));
    return out;
}

std::string UpperStr(const std::string& text) {
    std::string s = text;
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string FormatFileName(const std::string& name) {
    std::string t = name.substr(0, 13);
    size_t nul = t.find('\0');
    t = nul == std::string::npos ? "" : t.substr(0, nul);
    size_t dot = t.find('.');
    if (dot == std::string::npos) return PadRight(t, 11, ' ');
    return PadRight(t.substr(0, dot), 8, ' ') + PadRight(t.substr(dot + 1, 3), 3, ' ');
}
