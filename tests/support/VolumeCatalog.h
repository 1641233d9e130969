// Catalogue files with many volumes, and the volume list's lines as a user
// reads them, for the volume commands' tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "support/CatBytes.h"

namespace volcat {

struct Vol {
    std::string Label;  // as stored: 11 characters
    std::string Free;   // as stored: right-aligned in 11
    uint16_t Date;
};

inline std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }
inline std::string Right(const std::string& s, size_t n) { return std::string(n > s.size() ? n - s.size() : 0, ' ') + s; }

// VOL01 .. VOL99. Formatted whole, which also keeps GCC 12 at -O3 from a false
// -Wrestrict on a literal prepended to a temporary string.
inline std::string VolName(int k) {
    char b[16];
    std::snprintf(b, sizeof b, "VOL%02d", k);
    return b;
}

// VOL01 .. VOLnn with free space k * 1000 and 7 March 1988.
inline std::vector<Vol> Numbered(int n) {
    std::vector<Vol> v;
    for (int k = 1; k <= n; ++k) {
        v.push_back({Pad(VolName(k), 11), Right(std::to_string(k * 1000), 11), catbytes::PackDate(1988, 3, 7)});
    }
    return v;
}

// The volume rows, the separator, then the entries.
inline std::string CatalogFile(const std::vector<Vol>& vols, const std::string& entries = "") {
    std::string out;
    for (const Vol& v : vols) out += catbytes::VolumeRow(v.Label, v.Free, v.Date);
    out += catbytes::SeparatorRow(vols.empty() ? "" : vols.back().Free, vols.empty() ? 0 : vols.back().Date);
    return out + entries;
}

// The 43-character line of a volume dated 7 March 1988.
inline std::string Line(const Vol& v) { return v.Label + std::string(6, ' ') + " 3/07/88" + std::string(7, ' ') + v.Free; }

}  // namespace volcat
