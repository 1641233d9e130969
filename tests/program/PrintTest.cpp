// P: the bytes that reach the printer stream (LPT1.PRN in the start-up directory).
#include <gtest/gtest.h>

#include <string>

#include "catalog/Catalog.h"

#include "support/CatBytes.h"
#include "support/Program.h"
#include "support/Records.h"

using plat::DisplayState;

namespace {

// The literal is split because a hex escape takes every hex digit that follows: "\x1B0" would be
// read as one escape, not as ESC and the digit 0.
const std::string kSetup = "\x1B\x0F\x1B" "0";
const std::string kHeading = "Volume     File Name      Size   Date  Time  ---------------Desc--------------\r\n";

// Entry i as the printer must get it, laid out column by column.
std::string PrintedEntry(int i) {
    // Entry 3 gives VOL00, F003, size 1003 and the mark "a". The text must stay within 80
    // characters, since the padding below is an unsigned subtraction that would wrap.
    char buf[200];
    std::snprintf(buf, sizeof buf, "VOL%02d       F%03d    DAT%8d%s 30788 1030 Description %03d", i / 50, i, 1000 + i,
                  i % 3 == 0 ? "a" : " ", i);
    std::string line = buf;
    line += std::string(80 - line.size(), ' ');
    line += " ";
    // Every third entry is an archive member and ends in its archive's name, without padding, so
    // its line is shorter than a plain file's.
    if (i % 3 == 0) {
        char arc[64];
        std::snprintf(arc, sizeof arc, "In ARC%03d  .ARC", i);
        line += arc;
    } else {
        line += std::string(33, ' ');
    }
    return line + "\r\n";
}

// Headings come before entries 1, 79, 157 and so on. A full page is 2 + 78 + 8 = 88 lines; a
// partly filled last page gets no blank lines after it.
std::string PrintedCatalog(int entries) {
    std::string out = kSetup;
    for (int i = 1; i <= entries; ++i) {
        if ((i - 1) % 78 == 0) out += kHeading + "\r\n";
        out += PrintedEntry(i);
        if (i % 78 == 0)
            for (int k = 0; k < 8; ++k) out += "\r\n";
    }
    return out;
}

std::string PrintRun(int entries, int times = 1) {
    ProgramRun run;
    // The catalogue is filled in memory while the menu waits for its first key, after the load and
    // before the first P.
    run.Machine.Then([entries](const DisplayState&) { views_test::FillCatalog(entries, views_test::Numbered); });
    std::string before;
    for (int t = 0; t < times; ++t)
        run.Machine.Type("P").Then([&before, t](const DisplayState& d) {
            if (t == 0) before = plat::ScreenText(d);
            EXPECT_EQ(plat::ScreenText(d), before) << "the menu comes back unchanged";
        });
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut) << "printing changes nothing in the catalogue";
    // The marker keeps a missing file distinct from an empty one.
    return run.Dir.Exists("LPT1.PRN") ? run.Dir.Read("LPT1.PRN") : "<no printer file>";
}

}  // namespace

TEST(PrintCatalog, EmptyCatalogSendsOnlyTheSetup) { EXPECT_EQ(PrintRun(0), kSetup); }

TEST(PrintCatalog, OnePageExactly) {
    std::string got = PrintRun(78);
    EXPECT_EQ(got, PrintedCatalog(78));
    // A plain file's line: 34 blanks after column 80.
    EXPECT_EQ(PrintedEntry(1).size(), 80u + 34u + 2u);
    EXPECT_EQ(got.substr(got.size() - 16), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    EXPECT_EQ(got.find('\f'), std::string::npos);
}

TEST(PrintCatalog, SecondPageHoldsTheSeventyNinthEntry) {
    std::string got = PrintRun(79);
    EXPECT_EQ(got, PrintedCatalog(79));
    // The output must end with entry 79 itself, with nothing to fill the page.
    EXPECT_EQ(got.substr(got.size() - PrintedEntry(79).size()), PrintedEntry(79));
}

TEST(PrintCatalog, EveryPrintStartsWithTheSetup) {
    // Both prints of one run land in the same file, the second after the first, and the second
    // starts again at the top of a page.
    EXPECT_EQ(PrintRun(2, 2), PrintedCatalog(2) + PrintedCatalog(2));
}

TEST(PrintCatalog, PrintsInCatalogueOrderAfterASort) {
    using namespace catbytes;
    ProgramRun run;
    // ZED is stored first, so only a sort before the print can put ALPHA ahead of it.
    run.Dir.Write("VOLDEX.CAT", VolumeRow("D1         ", "          0", 0) + SeparatorRow() +
                                    EntryRow("D1         ", "ZED     COM", 1, 0, 0, "z") +
                                    EntryRow("D1         ", "ALPHA   COM", 2, 0, 0, "a"));
    run.Machine.Type("NPX");
    EXPECT_EQ(run.Run(), 0);
    std::string got = run.Dir.Read("LPT1.PRN");
    ASSERT_GT(got.size(), 200u);
    EXPECT_LT(got.find("ALPHA   COM"), got.find("ZED     COM"));
}
