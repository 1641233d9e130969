/*
 * Reads a catalogue file into plain vectors, apart from the catalogue in memory, and turns stored
 * fields into text and numbers for output. ReadCatalogData loads the bytes and ParseCatalogData
 * splits them into volumes and entries. The remaining functions keep no state; they trim padded
 * names, and answer an empty string, -1 or false where a field holds no usable value.
 */
#include "cli/CatalogData.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/DosDate.h"

namespace cli {

namespace {
// Eleven characters, as long as a padded label, and compared with the whole Volume field.
constexpr const char* kSeparator = "End.Vols...";
}

void ParseCatalogData(const std::string& bytes, CatalogData& data) {
    data = CatalogData{};
    // The division drops an incomplete record at the end of the file.
    const size_t n = bytes.size() / sizeof(CatRecord);
    std::vector<CatRecord> records(n);
    if (n > 0) std::memcpy(records.data(), bytes.data(), n * sizeof(CatRecord));
    // Becomes the number of records up to and including the separator: with it at index 2, lead is
    // 3, records 0 and 1 are volumes, and entries start at 3.
    size_t lead = records.size();
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].Volume == kSeparator) {
            lead = i + 1;
            break;
        }
    // Without a separator every record counts as a volume row and the last
    // one is dropped as if it were the separator.
    for (size_t i = 0; i + 1 < lead; ++i) {
        // A volume row uses the entry layout for other things: its Name field carries the free
        // space as text.
        VolumeInfo v{};
        v.Label.Set(records[i].Volume.Str());
        v.FreeSpace.Set(records[i].Name.Str());
        v.DateCataloged = records[i].Date;
        data.Volumes.push_back(v);
    }
    data.Entries.assign(records.begin() + static_cast<long>(lead), records.end());
}

bool ReadCatalogData(const std::string& hostPath, CatalogData& data, std::string& error) {
    std::FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (f == nullptr) {
        error = hostPath + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, got);
    bool failed = std::ferror(f) != 0;
    // Saved at once, because fclose may change errno.
    int err = errno;
    std::fclose(f);
    if (failed) {
        error = hostPath + ": " + std::strerror(err);
        return false;
    }
    ParseCatalogData(bytes, data);
    return true;
}

std::string Utf8(const std::string& cp437) {
    return plat::Cp437ToUtf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size());
}

std::string LabelText(const std::string& label11) {
    std::string s = label11;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Eight characters of name and then the extension, both padded: "README  TXT" gives README.TXT,
// and a blank extension gives no dot.
std::string DisplayName(const std::string& name11) {
    std::string base = LabelText(name11.substr(0, 8));
    std::string ext = name11.size() > 8 ? LabelText(name11.substr(8)) : "";
    return ext.empty() ? base : base + "." + ext;
}

// The mask ignores the top bit, so a blank with that bit set (A0h) is still no member.
bool IsMember(const CatRecord& e) { return (e.ArcFlag & 0x7F) != ' '; }

int MemberMethod(const CatRecord& e) {
    if (!IsMember(e)) return -1;
    return static_cast<unsigned char>(e.ArcFlag) - '0';
}

std::string ArchiveFile(const CatRecord& e) {
    if (!IsMember(e)) return "";
    return LabelText(e.ArcName.Str()) + ".ARC";
}

namespace {
// Beyond the stored fields: an ISO stamp is given only for a day that exists.
bool RealDate(int y, int m, int d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The table allows 29 days for February; only the 29th then needs the leap year test, which
    // 2000 passes and 1900 does not.
    return !(m == 2 && d == 29 && !leap);
}
}  // namespace

std::string IsoDate(uint16_t date) {
    int y = plat::DateYear(date), m = plat::DateMonth(date), d = plat::DateDay(date);
    if (!RealDate(y, m, d)) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

std::string IsoDateTime(uint16_t date, uint16_t time) {
    std::string d = IsoDate(date);
    int h = plat::TimeHours(time), mi = plat::TimeMinutes(time), s = plat::TimeSeconds(time);
    // A time out of range empties the whole stamp, not just its time part.
    if (d.empty() || h > 23 || mi > 59 || s > 59) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", h, mi, s);
    return d + buf;
}

bool FreeBytes(const VolumeInfo& v, int64_t& bytes) {
    std::string t = LabelText(v.FreeSpace.Str());
    size_t b = t.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    t = t.substr(b);
    size_t p = t[0] == '-' ? 1 : 0;
    // At most 18 characters, so the number fits in 64 bits and stoll cannot throw.
    if (p >= t.size() || t.size() > 18 || t.find_first_not_of("0123456789", p) != std::string::npos) return false;
    bytes = std::stoll(t);
    return bytes >= 0;  // -1 is the space of a drive that could not be read
}

}  // namespace cli
