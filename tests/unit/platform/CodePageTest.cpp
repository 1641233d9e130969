/*
 * Checks the code page 437 tables in both directions, from fixed byte and glyph pairs through a
 * sweep of byte to glyph and back to a whole string turned into UTF-8. The two directions undo
 * each other except at byte 00h, which shows as a blank just as 20h does. A character outside the
 * set gives -1, so the result must be held in a type wider than a byte.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

using plat::Cp437ToUnicode;
using plat::UnicodeToCp437;

TEST(CodePage, ShowsPcGlyphs) {
    struct Case {
        uint8_t Byte;
        char32_t Glyph;
    };
    const Case cases[] = {
        {0xC9, U'\u2554'}, {0xBB, U'\u2557'}, {0xC8, U'\u255A'}, {0xBC, U'\u255D'},  // frame corners
        {0xCD, U'\u2550'}, {0xBA, U'\u2551'}, {0xC4, U'\u2500'}, {0xB3, U'\u2502'},
        {0xDB, U'\u2588'}, {0x82, U'\u00E9'}, {0x9C, U'\u00A3'}, {0xE1, U'\u00DF'},
        {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x07, U'\u2022'},  // no control chars
        {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x1A, U'\u2192'},
        {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}, {0x20, U' '},
        {'A', U'A'},       {'~', U'~'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(Cp437ToUnicode(c.Byte)), static_cast<uint32_t>(c.Glyph))
            << "byte " << std::hex << int(c.Byte);
}

TEST(CodePage, EveryByteButZeroRoundTrips) {
    // Zero is left out because its blank maps back to 20h. The counter is an int, since a uint8_t
    // would wrap from 255 to 0 and never end the loop.
    for (int b = 1; b < 256; ++b) {
        char32_t u = Cp437ToUnicode(static_cast<uint8_t>(b));
        EXPECT_GE(u, U' ') << "byte " << b << " shows as a control character";
        EXPECT_EQ(UnicodeToCp437(u), b) << "byte " << b;
    }
}

TEST(CodePage, TypedCharacters) {
    EXPECT_EQ(UnicodeToCp437(U'\u00E9'), 0x82);  // é
    EXPECT_EQ(UnicodeToCp437(U'\u00FC'), 0x81);  // ü
    EXPECT_EQ(UnicodeToCp437(U'\u2554'), 0xC9);
    EXPECT_EQ(UnicodeToCp437(U' '), 0x20);       // the blank is 20h, never 00h
    EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);    // euro sign: not in the set
    EXPECT_EQ(UnicodeToCp437(U'\u4E2D'), -1);
}

TEST(CodePage, Utf8OfAFrameEdge) {
    const uint8_t bytes[] = {0xC9, 0xCD, 'R', ')', 0x82};
    EXPECT_EQ(plat::Cp437ToUtf8(bytes, sizeof bytes), "\u2554\u2550R)\u00E9");
}

}  // namespace
