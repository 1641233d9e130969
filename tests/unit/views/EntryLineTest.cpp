// The entry line, the archive text and the heading.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/CatBytes.h"
#include "views/EntryLine.h"
#include "support/Records.h"

namespace {

// Its records have the bytes past each string's length filled, so they must not show.
using views_test::MakeRecord;

using catbytes::PackDate;
using catbytes::PackTime;

std::string Sp(int n) { return std::string(static_cast<size_t>(n), ' '); }

}  // namespace

TEST(EntryLine, WorkedExamples) {
    CatRecord readme = MakeRecord("UTILS      ", "README  TXT", 1234, PackTime(9, 5, 0), PackDate(1988, 3, 7), "Read me first");
    EXPECT_EQ(EntryLine(readme), "UTILS" + Sp(6) + " " + "README  TXT" + "    1234" + " " + " 30788" + " " + " 905" +
                                     " " + "Read me first" + Sp(80 - 44 - 13));
    EXPECT_EQ(ArchiveText(readme), Sp(33));

    CatRecord sort = MakeRecord("UTILS      ", "SORT    EXE", 20480, PackTime(14, 30, 58), PackDate(1987, 11, 23), "Sort utility",
                         'A', "SORTKIT ");
    std::string line = EntryLine(sort);
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(line.substr(0, 44), "UTILS       SORT    EXE   20480a112387 1430 ");
    EXPECT_EQ(line.substr(44), "Sort utility" + Sp(36 - 12));
    EXPECT_EQ(ArchiveText(sort), "In SORTKIT .ARC");
}

TEST(EntryLine, FieldEdgeCases) {
    struct Case {
        const char* What;
        int32_t Size;
        uint16_t Time, Date;
        std::string Columns24To43;  // size, mark, date, blank, time
    };
    const Case cases[] = {
        {"zero words", 0, 0, 0, "       0  00080  000"},
        {"eight digits", 12345678, 0, 0, "12345678  00080  000"},
        {"nine digits keep the first eight", 123456789, 0, 0, "12345678  00080  000"},
        {"negative size", -5, 0, 0, "      -5  00080  000"},
        // month 15, day 31, year 2107, hours 31, minutes 63: shown as numbers
        {"out-of-range fields", 1, 0xFFFF, 0xFFFF, "       1 153107 3163"},
        {"month 0 and 13, hours 24", 1, static_cast<uint16_t>(24 << 11), static_cast<uint16_t>(13 << 5 | 9),
         "       1 130980 2400"},
        {"seconds never show", 1, static_cast<uint16_t>(PackTime(1, 2, 0) | 0x1F), PackDate(2005, 1, 2),
         "       1  10205  102"},
    };
    for (const Case& c : cases) {
        std::string line = EntryLine(MakeRecord("V          ", "A       B  ", c.Size, c.Time, c.Date, ""));
        ASSERT_EQ(line.size(), 80u) << c.What;
        EXPECT_EQ(line.substr(23, 20), c.Columns24To43) << c.What;
        EXPECT_EQ(line.substr(43), Sp(37)) << c.What;  // empty description: 44-80 blank
    }
}

// A negative size longer than the field is never cut: the rest of the line
// moves right by the characters it takes beyond eight, and the longest one
// still leaves the whole description on the 80 columns.
TEST(EntryLine, LongNegativeSizeShiftsTheLine) {
    const std::string d33(33, 'x');
    struct Case {
        int32_t Size;
        std::string SizeText;
    };
    for (const Case& c : {Case{-12345678, "-12345678"}, Case{-123456789, "-123456789"},
                          Case{INT32_MIN, "-2147483648"}}) {
        SCOPED_TRACE(c.SizeText);
        std::string line = EntryLine(MakeRecord("V          ", "A       B  ", c.Size, 0, 0, d33));
        ASSERT_EQ(line.size(), 80u);
        size_t shift = c.SizeText.size() - 8;
        EXPECT_EQ(line.substr(23, c.SizeText.size()), c.SizeText);
        EXPECT_EQ(line.substr(23 + c.SizeText.size(), 12), "  00080  000");
        EXPECT_EQ(line.substr(44 + shift, 33), d33);
        EXPECT_EQ(line.substr(77 + shift), Sp(3 - shift));
    }
}

TEST(EntryLine, DescriptionAndArchiveMark) {
    std::string d33(33, 'x');
    std::string line = EntryLine(MakeRecord("V          ", "A       B  ", 1, 0, 0, d33));
    EXPECT_EQ(line.substr(44, 33), d33);
    EXPECT_EQ(line.substr(77), Sp(3));

    // Any flag but a space marks a member, for the mark and for the archive text.
    for (char flag : {'A', 'x', '\0'}) {
        CatRecord r = MakeRecord("V          ", "A       B  ", 1, 0, 0, "", flag, "");
        EXPECT_EQ(EntryLine(r)[31], 'a') << int(flag);
        EXPECT_EQ(ArchiveText(r), "In .ARC") << int(flag);
    }
    EXPECT_EQ(EntryLine(MakeRecord("V          ", "A       B  ", 1, 0, 0, ""))[31], ' ');
}

TEST(EntryLine, ShortFieldsGoInAsStored) {
    // No padding of its own: a 5-character volume shifts the rest left.
    EXPECT_EQ(EntryLine(MakeRecord("UTILS", "X", 7, 0, 0, "d")).substr(0, 28), "UTILS X       7  00080  000 ");
}

TEST(EntryLine, Heading) {
    std::string h = EntryHeader;
    ASSERT_EQ(h.size(), 78u);
    EXPECT_EQ(h.substr(0, 6), "Volume");
    EXPECT_EQ(h.substr(11, 9), "File Name");
    EXPECT_EQ(h.substr(26, 4), "Size");
    EXPECT_EQ(h.substr(33, 4), "Date");
    EXPECT_EQ(h.substr(39, 4), "Time");
    EXPECT_EQ(h.substr(45), std::string(15, '-') + "Desc" + std::string(14, '-'));
}
