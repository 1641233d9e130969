#include "hash/Digest.h"

#include <zlib.h>

#include <climits>
#include <cstdio>

namespace hash {

void DigestStart(DigestState& d) {
    d.Size = 0;
    d.Crc = ::crc32(0L, Z_NULL, 0);
    md5_init(&d.Md5);
    sha1_init(&d.Sha1);
}

namespace {

unsigned long Crc32Of(unsigned long crc, const uint8_t* p, size_t n) {
    // zlib's length is an unsigned int: feed it in pieces it can take.
    while (n > 0) {
        unsigned piece = n > UINT_MAX ? UINT_MAX : static_cast<unsigned>(n);
        crc = ::crc32(crc, p, piece);
        p += piece;
        n -= piece;
    }
    return crc;
}

std::string CrcText(unsigned long crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc & 0xFFFFFFFFUL);
    return text;
}

}  // namespace

void DigestAdd(DigestState& d, const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    d.Size += n;
    md5_update(&d.Md5, n, p);
    sha1_update(&d.Sha1, n, p);
    d.Crc = Crc32Of(d.Crc, p, n);
}

Digests DigestFinish(DigestState& d) {
    Digests out;
    out.Size = d.Size;
    out.Crc32 = CrcText(d.Crc);
    uint8_t md5[MD5_DIGEST_SIZE];
    md5_digest(&d.Md5, sizeof md5, md5);
    out.Md5 = HexText(md5, sizeof md5);
    uint8_t sha1[SHA1_DIGEST_SIZE];
    sha1_digest(&d.Sha1, sizeof sha1, sha1);
    out.Sha1 = HexText(sha1, sizeof sha1);
    DigestStart(d);
    return out;
}

Digests DigestOf(const void* bytes, size_t n) {
    DigestState d;
    DigestStart(d);
    DigestAdd(d, bytes, n);
    return DigestFinish(d);
}

std::vector<Digests> DigestEach(const std::vector<Span>& spans) {
    std::vector<Md5Sum> md5 = Md5Each(spans);
    std::vector<Digests> out(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto* p = static_cast<const uint8_t*>(spans[i].Bytes);
        const size_t n = spans[i].Size;
        Digests& d = out[i];
        d.Size = n;
        d.Crc32 = CrcText(Crc32Of(::crc32(0L, Z_NULL, 0), p, n));
        d.Md5 = HexText(md5[i].data(), md5[i].size());
        sha1_ctx sha1;
        sha1_init(&sha1);
        sha1_update(&sha1, n, p);
        uint8_t sum[SHA1_DIGEST_SIZE];
        sha1_digest(&sha1, sizeof sum, sum);
        d.Sha1 = HexText(sum, sizeof sum);
    }
    return out;
}

std::string HexText(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 15];
    }
    return s;
}

}  // namespace hash
