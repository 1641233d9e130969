// The W command: the framed volume list, its pages and its two sorts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/Catalog.h"

#include "support/CatBytes.h"
#include "support/Keys.h"
#include "support/Program.h"
#include "support/VolumeCatalog.h"

using plat::AttrAt;
using plat::CharAt;
using plat::DisplayState;

namespace {


// The list area, columns 16-59 of rows 3-22, holds exactly these lines.
void ExpectList(const DisplayState& d, const std::vector<std::string>& lines) {
    for (int i = 0; i < 20; ++i) {
        const int row = 3 + i;
        const std::string want = i < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(i)] : "";
        EXPECT_EQ(Row(d, row, 16, 44), volcat::Pad(want, 44)) << "row " << row;
        if (!want.empty()) {
            EXPECT_EQ(AttrAt(d, 16, row), 0x02) << "row " << row;
        }
    }
}

// Volumes first..last of the numbered set.
std::vector<std::string> Range(const std::vector<volcat::Vol>& vols, int first, int last) {
    std::vector<std::string> out;
    for (int k = first; k <= last; ++k) out.push_back(volcat::Line(vols[static_cast<size_t>(k - 1)]));
    return out;
}

}  // namespace

TEST(VolumeList, EmptyIndexShowsFrameHeadingAndHelpOverABlankList) {
    ProgramRun run;
    run.Machine.Type("W")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(CharAt(d, 14, 1), 0xC9);
            EXPECT_EQ(CharAt(d, 64, 1), 0xBB);
            EXPECT_EQ(CharAt(d, 14, 25), 0xC8);
            EXPECT_EQ(CharAt(d, 64, 25), 0xBC);
            for (int c = 15; c <= 63; ++c) EXPECT_EQ(CharAt(d, c, 25), 0xCD);
            for (int r = 2; r <= 24; ++r) {
                EXPECT_EQ(CharAt(d, 14, r), 0xBA);
                EXPECT_EQ(CharAt(d, 64, r), 0xBA);
                EXPECT_EQ(AttrAt(d, 64, r), 0x02);
            }
            EXPECT_EQ(Row(d, 2, 16, 47), " Volume      Date Cataloged      Empty Space   ");
            EXPECT_EQ(AttrAt(d, 16, 2), 0x20);
            EXPECT_EQ(AttrAt(d, 62, 2), 0x20);
            EXPECT_EQ(Row(d, 23, 15, 49), " Use PgUp, PgDn, Home, End, or Esc =Exit         ");
            EXPECT_EQ(Row(d, 24, 15, 49), " L) Sort By Vol Label    S) Sort by Space        ");
            EXPECT_EQ(AttrAt(d, 16, 23), 0x0E);
            EXPECT_EQ(Row(d, 1, 1, 13), std::string(13, ' '));
            EXPECT_EQ(Row(d, 12, 65, 16), std::string(16, ' '));
            ExpectList(d, {});
        })
        .Key(kEsc)
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.Machine.Tones.empty());
}

// Each step is one key and the volumes it must show (0, 0: an empty list).
TEST(VolumeList, PagingWithPgDnPgUpHomeAndEnd) {
    struct Step {
        uint8_t Scan;
        int First, Last;
    };
    struct Case {
        int Count;
        std::vector<Step> Steps;
    };
    const Case cases[] = {
        {0, {{kPgDn, 0, 0}, {kPgUp, 0, 0}, {kHome, 0, 0}, {kEnd, 0, 0}}},
        {20, {{kPgDn, 0, 0}, {kPgUp, 1, 20}, {kEnd, 1, 20}}},
        // PgUp from the empty page goes back to 1-20: the empty page did not
        // move the next volume to draw.
        {40, {{kPgDn, 21, 40}, {kPgDn, 0, 0}, {kPgUp, 1, 20}, {kEnd, 21, 40}, {kPgUp, 1, 20}}},
        {45, {{kEnd, 26, 45}, {kPgUp, 6, 25}, {kHome, 1, 20}, {kPgDn, 21, 40}, {kPgDn, 41, 45}, {kPgDn, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Count);
        const auto vols = volcat::Numbered(c.Count);
        ProgramRun run;
        run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile(vols));
        run.Machine.Type("W").Then([&](const DisplayState& d) { ExpectList(d, Range(vols, 1, std::min(20, c.Count))); });
        for (const Step& s : c.Steps) {
            run.Machine.Ext(s.Scan).Then([&vols, s](const DisplayState& d) {
                SCOPED_TRACE(s.Scan);
                ExpectList(d, s.First == 0 ? std::vector<std::string>{} : Range(vols, s.First, s.Last));
            });
        }
        run.Machine.Key(kEsc).Type("X");
        EXPECT_EQ(run.Run(), 0);
        EXPECT_TRUE(run.Machine.Tones.empty());
    }
}

TEST(VolumeList, LineShowsLabelDateAndFreeSpace) {
    using namespace catbytes;
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile({{"DISK1      ", "     362496", PackDate(1986, 3, 5)},
                                                     {"GAMES      ", "       1024", PackDate(2005, 11, 12)},
                                                     {"X", "12", PackDate(1990, 1, 1)}}));
    run.Machine.Type("W")
        .Then([](const DisplayState& d) {
            ExpectList(d, {"DISK1             3/05/86            362496", "GAMES            11/12/05              1024",
                           // short fields shift what follows
                           "X       1/01/90       12"});
        })
        .Key(kEsc)
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
}

TEST(VolumeList, SortsByLabelAndBySpace) {
    using namespace catbytes;
    const uint16_t day = PackDate(1988, 3, 7);
    // Capitals sort before small letters and blanks before anything printable;
    // right-aligned free space sorts like the numbers.
    const std::vector<volcat::Vol> vols = {
        {"WORK       ", "     362496", day}, {"games      ", "       1024", day}, {"WORK2      ", "          0", day},
        {"ARCHIVE    ", "     123456", day}, {"Games      ", "       9999", day},
    };
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile(vols));
    auto lines = [&vols](std::vector<int> order) {
        std::vector<std::string> out;
        for (int i : order) out.push_back(volcat::Line(vols[static_cast<size_t>(i)]));
        return out;
    };
    run.Machine.Type("W")
        .Ext(kPgDn)  // a sort starts again from the first page
        .Type("L")
        .Then([&](const DisplayState& d) { ExpectList(d, lines({3, 4, 0, 2, 1})); })
        .Type("s")
        .Then([&](const DisplayState& d) { ExpectList(d, lines({2, 1, 4, 3, 0})); })
        .Type("l")
        .Then([&](const DisplayState& d) { ExpectList(d, lines({3, 4, 0, 2, 1})); })
        .Key(kEsc)
        .Then([](const DisplayState& d) {
            // The counts are unchanged; X below ends without a save question.
            EXPECT_EQ(Row(d, 21, 19, 42), "5 Volumes Indexed, 115 index slots unused.");
        })
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
}

// Five volumes sort with gaps 4 and 1: the first pass swaps the first and the
// fifth, and the equal keys keep the order that leaves; a stable sort would
// put E last among the equal ones.
TEST(VolumeList, EqualKeysEndWhereTheGapSequenceLeavesThem) {
    using namespace catbytes;
    const uint16_t day = PackDate(1988, 3, 7);
    const std::vector<volcat::Vol> vols = {
        {"A          ", "          5", day}, {"B          ", "          1", day}, {"C          ", "          1", day},
        {"D          ", "          1", day}, {"E          ", "          1", day},
    };
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile(vols));
    run.Machine.Type("WS").Then([&](const DisplayState& d) {
        ExpectList(d, {volcat::Line(vols[4]), volcat::Line(vols[1]), volcat::Line(vols[2]), volcat::Line(vols[3]),
                       volcat::Line(vols[0])});
    });
    run.Run();
}

TEST(VolumeList, ArrowsBeepAndOtherLettersDoNothing) {
    const auto vols = volcat::Numbered(3);
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile(vols));
    run.Machine.Type("W").Ext(kUp).Ext(kDown).Type("xQ\r").Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Machine.Tones, (std::vector<std::pair<int, int>>{{220, 250}, {220, 250}}));
    // W's first wait and every wait after it until Esc show the same screen.
    const auto& w = run.Machine.Waits;
    ASSERT_EQ(w.size(), 8u);
    for (size_t i = 2; i <= 6; ++i) EXPECT_EQ(0, std::memcmp(w[i].Mem, w[1].Mem, plat::kPageBytes)) << i;
    ExpectList(w[6], Range(vols, 1, 3));
}
