#include "hash/Md5Pair.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hash {

namespace {

// K[i] = floor(|sin(i + 1)| * 2^32), as MD5 defines them.
struct Constants {
    uint32_t K[64];
    Constants() {
        for (int i = 0; i < 64; ++i) K[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
};
const Constants kC;

inline uint32_t Rotl(uint32_t x, int s) { return x << s | x >> (32 - s); }

// Word i of each round takes message word kG[i].
constexpr uint8_t kG[64] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                            1, 6, 11, 0,  5,  10, 15, 4,  9,  14, 3,  8,  13, 2,  7,  12,
                            5, 8, 11, 14, 1,  4,  7,  10, 13, 0,  3,  6,  9,  12, 15, 2,
                            0, 7, 14, 5,  12, 3,  10, 1,  8,  15, 6,  13, 4,  11, 2,  9};

inline uint32_t F1(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t F2(uint32_t b, uint32_t c, uint32_t d) { return c ^ (d & (b ^ c)); }
inline uint32_t F3(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t F4(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }

// One 64-byte block for each of two states, or for one; the two lanes'
// steps are written side by side, in plain variables, so that the processor
// overlaps them.
#define VOLDEX_MD5_LANE(F, A, B, C, D, I, S, L)          \
    A##L += F(B##L, C##L, D##L) + x##L[kG[I]] + kC.K[I]; \
    A##L = Rotl(A##L, S) + B##L;
#define VOLDEX_MD5_STEP2(F, A, B, C, D, I, S) \
    VOLDEX_MD5_LANE(F, A, B, C, D, I, S, 0)   \
    VOLDEX_MD5_LANE(F, A, B, C, D, I, S, 1)
#define VOLDEX_MD5_STEP1(F, A, B, C, D, I, S) VOLDEX_MD5_LANE(F, A, B, C, D, I, S, 0)
#define VOLDEX_MD5_FOUR(STEP, F, I, S0, S1, S2, S3) \
    STEP(F, a, b, c, d, I, S0)                      \
    STEP(F, d, a, b, c, I + 1, S1)                  \
    STEP(F, c, d, a, b, I + 2, S2)                  \
    STEP(F, b, c, d, a, I + 3, S3)
#define VOLDEX_MD5_ROUNDS(STEP)                                                                             \
    _Pragma("GCC unroll 4") for (int i = 0; i < 16; i += 4) { VOLDEX_MD5_FOUR(STEP, F1, i, 7, 12, 17, 22) } \
    _Pragma("GCC unroll 4") for (int i = 16; i < 32; i += 4) { VOLDEX_MD5_FOUR(STEP, F2, i, 5, 9, 14, 20) } \
    _Pragma("GCC unroll 4") for (int i = 32; i < 48; i += 4) { VOLDEX_MD5_FOUR(STEP, F3, i, 4, 11, 16, 23) } \
    _Pragma("GCC unroll 4") for (int i = 48; i < 64; i += 4) { VOLDEX_MD5_FOUR(STEP, F4, i, 6, 10, 15, 21) }

void Compress2(uint32_t* h0, const uint8_t* block0, uint32_t* h1, const uint8_t* block1) {
    uint32_t x0[16], x1[16];
    std::memcpy(x0, block0, 64);  // little-endian words, as on this host
    std::memcpy(x1, block1, 64);
    uint32_t a0 = h0[0], b0 = h0[1], c0 = h0[2], d0 = h0[3];
    uint32_t a1 = h1[0], b1 = h1[1], c1 = h1[2], d1 = h1[3];
    VOLDEX_MD5_ROUNDS(VOLDEX_MD5_STEP2)
    h0[0] += a0, h0[1] += b0, h0[2] += c0, h0[3] += d0;
    h1[0] += a1, h1[1] += b1, h1[2] += c1, h1[3] += d1;
}

void Compress1(uint32_t* h0, const uint8_t* block0) {
    uint32_t x0[16];
    std::memcpy(x0, block0, 64);
    uint32_t a0 = h0[0], b0 = h0[1], c0 = h0[2], d0 = h0[3];
    VOLDEX_MD5_ROUNDS(VOLDEX_MD5_STEP1)
    h0[0] += a0, h0[1] += b0, h0[2] += c0, h0[3] += d0;
}

#undef VOLDEX_MD5_ROUNDS
#undef VOLDEX_MD5_FOUR
#undef VOLDEX_MD5_STEP1
#undef VOLDEX_MD5_STEP2
#undef VOLDEX_MD5_LANE

// The messages of one lane, block by block, the padding built at the end of
// each message.
struct Lane {
    const std::vector<Span>* Spans = nullptr;
    std::vector<Md5Sum>* Out = nullptr;
    std::vector<size_t> Queue;  // indexes of its messages
    size_t At = 0;              // in Queue
    uint32_t H[4];
    size_t Block = 0, Full = 0, Total = 0;
    uint8_t Tail[128];

    bool Done() const { return At >= Queue.size(); }

    void Start() {
        if (Done()) return;
        const Span& s = (*Spans)[Queue[At]];
        H[0] = 0x67452301;
        H[1] = 0xefcdab89;
        H[2] = 0x98badcfe;
        H[3] = 0x10325476;
        Block = 0;
        Full = s.Size / 64;
        size_t rest = s.Size % 64;
        size_t tailBlocks = rest < 56 ? 1 : 2;
        Total = Full + tailBlocks;
        std::memset(Tail, 0, sizeof Tail);
        if (rest > 0) std::memcpy(Tail, static_cast<const uint8_t*>(s.Bytes) + Full * 64, rest);
        Tail[rest] = 0x80;
        uint64_t bits = static_cast<uint64_t>(s.Size) * 8;
        for (int i = 0; i < 8; ++i) Tail[tailBlocks * 64 - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    }

    const uint8_t* Current() const {
        if (Block < Full) return static_cast<const uint8_t*>((*Spans)[Queue[At]].Bytes) + Block * 64;
        return Tail + (Block - Full) * 64;
    }

    // After the current block is taken: the digest when the message is done.
    void Advance() {
        if (++Block < Total) return;
        Md5Sum& sum = (*Out)[Queue[At]];
        for (int w = 0; w < 4; ++w)
            for (int i = 0; i < 4; ++i) sum[w * 4 + i] = static_cast<uint8_t>(H[w] >> (8 * i));
        ++At;
        Start();
    }
};

}  // namespace

std::vector<Md5Sum> Md5Each(const std::vector<Span>& spans) {
    std::vector<Md5Sum> out(spans.size());
    Lane lanes[2];
    // The longest first, each to the lane with less so far, so that the two
    // lanes end close together.
    std::vector<size_t> order(spans.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return spans[x].Size > spans[y].Size; });
    uint64_t load[2] = {0, 0};
    for (size_t i : order) {
        int l = load[1] < load[0] ? 1 : 0;
        lanes[l].Queue.push_back(i);
        load[l] += spans[i].Size + 64;
    }
    for (Lane& l : lanes) {
        l.Spans = &spans;
        l.Out = &out;
        l.Start();
    }
    while (!lanes[0].Done() && !lanes[1].Done()) {
        Compress2(lanes[0].H, lanes[0].Current(), lanes[1].H, lanes[1].Current());
        lanes[0].Advance();
        lanes[1].Advance();
    }
    for (Lane& l : lanes)
        while (!l.Done()) {
            Compress1(l.H, l.Current());
            l.Advance();
        }
    return out;
}

}  // namespace hash
