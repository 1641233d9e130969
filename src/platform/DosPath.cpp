// DOS path parsing for drives: each part of a path as the 11-character name
// a directory entry holds.
#include "platform/Dos.h"
#include "platform/DosError.h"
#include "platform/DosName.h"
#include "platform/Drive.h"

namespace plat {

namespace {

// One part of a DOS path as the 11-character name it stands for.
bool ToName11(const std::string& part, bool allowWild, std::string& out) {
    size_t dot = part.find('.');
    std::string base = part.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string::npos) return false;
    out.clear();
    auto fill = [&](const std::string& piece, size_t width) {
        std::string f;
        for (char ch : piece) {
            unsigned char c = static_cast<unsigned char>(ch);
            if (allowWild && c == '*') {
                while (f.size() < width) f += '?';
                break;
            }
            if (allowWild && c == '?') {
                if (f.size() < width) f += '?';
                continue;
            }
            if (!IsDosNameChar(c)) return false;
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
            if (f.size() < width) f += static_cast<char>(c);  // DOS drops the excess
        }
        f.resize(width, ' ');
        out += f;
        return true;
    };
    return fill(base, 8) && fill(ext, 3);
}

}  // namespace

int ParseDosPath(const std::string& rest, bool allowWild, DosPath& path) {
    path = DosPath{};
    path.Text = rest;
    std::vector<std::string> parts = PathComponents(rest);
    if (parts.empty()) return err::PathNotFound;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string d;
        if (!ToName11(parts[i], false, d)) return err::PathNotFound;
        path.Dirs11.push_back(d);
    }
    return ToName11(parts.back(), allowWild, path.Name11) ? 0 : err::FileNotFound;
}

}  // namespace plat
