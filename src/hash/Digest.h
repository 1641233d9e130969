// CRC-32, MD5 and SHA-1 of one stream of bytes, computed together so that
// the bytes are gone through once.
//
//   DigestState d;  DigestStart(d);
//   DigestAdd(d, buf, n);  ...
//   Digests out = DigestFinish(d);   // out.Sha1 == what sha1sum prints
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <vector>

#include "hash/Md5Pair.h"

namespace hash {

// The three digests as lower-case hexadecimal text, the form md5sum,
// sha1sum and crc32 print and DAT files hold.
struct Digests {
    uint64_t Size = 0;   // bytes digested
    std::string Crc32;   // 8 digits
    std::string Md5;     // 32 digits
    std::string Sha1;    // 40 digits

    bool operator==(const Digests&) const = default;
};

struct DigestState {
    uint64_t Size = 0;
    unsigned long Crc = 0;
    md5_ctx Md5;
    sha1_ctx Sha1;
};

void DigestStart(DigestState& d);
void DigestAdd(DigestState& d, const void* bytes, size_t n);
Digests DigestFinish(DigestState& d);

// The digests of one run of bytes.
Digests DigestOf(const void* bytes, size_t n);
// The digests of each run, in their order: quicker than one by one, since
// their MD5s are taken two at a time.
std::vector<Digests> DigestEach(const std::vector<Span>& spans);

std::string HexText(const uint8_t* bytes, size_t n);

}  // namespace hash
