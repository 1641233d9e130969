/*
 * Fixed inputs with exact expected results pin down the string helpers: number padding, filling
 * and cutting, blank collapsing, upper-casing and the 11-character file name form. The tests pass
 * literals straight to the helpers and need no screen or keyboard set up first.
 */
#include "screen/Text.h"

#include <gtest/gtest.h>

TEST(Text, NumStr) {
    struct Case {
        int32_t Value;
        int Width;
        std::string Want;
    };
    // Width is a minimum that pads on the left and does not cut, so 123456 at width 3 stays whole.
    // The smallest value is written as a subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {42, 8, "      42"}, {-7, 3, " -7"}, {123456, 3, "123456"}, {5, 0, "5"},
        {5, -3, "5"},         {0, 1, "0"},   {-2147483647 - 1, 4, "-2147483648"},
    };
    for (const Case& c : cases) EXPECT_EQ(NumStr(c.Value, c.Width), c.Want) << c.Value << "/" << c.Width;
    EXPECT_EQ(NumStr(9, 200).size(), 80u);
}

TEST(Text, ReplicateAndPadRight) {
    EXPECT_EQ(Replicate('.', 33), std::string(33, '.'));
    EXPECT_EQ(Replicate('.', 0), "");
    EXPECT_EQ(PadRight("ABC", 5, '.'), "ABC..");
    EXPECT_EQ(PadRight("ABCDEF", 4, ' '), "ABCD");
    EXPECT_EQ(PadRight("ABC", 0, ' '), "");
}

TEST(Text, CollapseBlanks) {
    EXPECT_EQ(CollapseBlanks("  IN   A  B  ", 1, '-'), "IN-A-B");
    EXPECT_EQ(CollapseBlanks("  IN   A  B  ", 0, '-'), "INAB");
    EXPECT_EQ(CollapseBlanks("     ", 1, '-'), "");
    EXPECT_EQ(CollapseBlanks("X", 2, '-'), "X");
    EXPECT_EQ(CollapseBlanks("PROGS   .ARC", 0, ' '), "PROGS.ARC");
    EXPECT_EQ(CollapseBlanks("A B", 3, '+'), "A+++B");
}

TEST(Text, UpperStrTouchesOnlyAtoZ) {
    EXPECT_EQ(UpperStr("Disk 3a.arc"), "DISK 3A.ARC");
    EXPECT_EQ(UpperStr("\x82\x81{z}"), "\x82\x81{Z}");
}

TEST(Text, FormatFileName) {
    using namespace std::string_literals;
    struct Case {
        std::string Name, Want;
    };
    // The first dot splits the name: ".." has an empty base, giving eight blanks, and its second
    // dot becomes the extension, padded to three.
    const Case cases[] = {
        {"README.TXT\0"s, "README  TXT"},
        {"READ\0"s, "READ       "},
        {"..\0"s, "        .  "},
        {"COMMAND.COM\0XY"s, "COMMAND COM"},
        {"ABCDEFGHIJ.T\0"s, "ABCDEFGHT  "},
        {"AB.TEXT\0"s, "AB      TEX"},
        {"ABCDEFGHIJ.TEXT\0"s, "           "},  // only 13 characters are looked at
        {"ABCDEFGHIJKLM"s, "           "},      // no zero: an empty name
        {"\0README.TXT"s, "           "},
        {"A.B.C\0"s, "A       B.C"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFileName(c.Name), c.Want) << c.Name;
}
