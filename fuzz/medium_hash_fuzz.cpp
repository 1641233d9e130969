// The input is a diskette image followed by four bytes, each naming one of
// the first 256 sectors as unreadable. Its digests are taken as update
// --hash takes them: every file of the root and every member of every ARC
// archive, with the lost sectors charged to what holds them. Whatever the
// bytes, nothing is charged a sector that was not lost, and no member's
// bytes lie outside its archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "store/MediumHash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    store::MediumContent c;
    c.Bytes.assign(data, data + size - 4);
    std::set<uint32_t> lost;
    for (size_t i = size - 4; i < size; ++i)
        if (static_cast<uint64_t>(data[i] + 1) * 512 <= c.Bytes.size()) lost.insert(data[i]);
    for (uint32_t s : lost) {
        c.Unreadable.push_back(s);
        std::fill_n(c.Bytes.begin() + static_cast<std::ptrdiff_t>(s) * 512, 512, 0);
    }
    store::HashedMedium m;
    std::string reason;
    if (store::HashContent("fuzz.img", c, m, reason) != 0) return 0;
    for (const store::HashedEntry& e : m.Entries)
        for (uint32_t s : e.Unreadable)
            if (!lost.count(s)) std::abort();
    for (const store::ArcSpan& s : store::ArcSpans(c.Bytes.data(), c.Bytes.size()))
        if (s.DataAt + s.DataSize > c.Bytes.size()) std::abort();
    return 0;
}
