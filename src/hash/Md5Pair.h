// MD5 of many messages, two at a time: MD5's steps each wait on the one
// before, so one stream leaves most of a core idle; two independent streams
// whose steps interleave take little more time than one.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hash {

struct Span {
    const void* Bytes;
    size_t Size;
};

using Md5Sum = std::array<uint8_t, 16>;

// The MD5 of each span, in their order.
std::vector<Md5Sum> Md5Each(const std::vector<Span>& spans);

}  // namespace hash
