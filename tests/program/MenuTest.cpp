// The program from start-up to exit: the menu, R, S, C and X.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "catalog/Catalog.h"

#include "support/CatBytes.h"
#include "support/Keys.h"
#include "support/Program.h"

using plat::AttrAt;
using plat::CharAt;
using plat::DisplayState;

namespace {


std::string Blank(int n) { return std::string(static_cast<size_t>(n), ' '); }

// The menu screen as it must look, row by row, between the frame's edges.
void ExpectMenu(const DisplayState& d, const std::string& volumes, const std::string& entries,
                uint8_t bar = 0x30) {
    // Frame corners and edges.
    EXPECT_EQ(CharAt(d, 12, 1), 0xC9);
    EXPECT_EQ(CharAt(d, 72, 1), 0xBB);
    EXPECT_EQ(CharAt(d, 12, 23), 0xC8);
    EXPECT_EQ(CharAt(d, 72, 23), 0xBC);
    for (int r = 2; r <= 22; ++r) {
        EXPECT_EQ(CharAt(d, 12, r), 0xBA) << r;
        EXPECT_EQ(CharAt(d, 72, r), 0xBA) << r;
        EXPECT_EQ(AttrAt(d, 12, r), bar);
    }
    for (int c = 13; c <= 71; ++c) {
        EXPECT_EQ(CharAt(d, c, 23), 0xCD) << c;
        EXPECT_EQ(AttrAt(d, c, 23), bar);
    }
    EXPECT_EQ(Row(d, 1, 27, 28), "  VOLDEX        Version 0.6 ");
    EXPECT_EQ(AttrAt(d, 27, 1), 0x03);
    EXPECT_EQ(CharAt(d, 26, 1), 0xCD);
    EXPECT_EQ(CharAt(d, 55, 1), 0xCD);

    struct Line {
        int Row, Col;
        std::string Text;
        uint8_t Attr;
    };
    const std::string sep(59, static_cast<char>(0xC4));
    const Line lines[] = {
        {3, 15, "R) Read Catalog from Disk    S) Save Catalog to Disk", 0x04},
        {4, 13, sep, 0x03},
        {5, 15, "I) Display Disk Directory    L) Add/Change Volume Label", 0x04},
        {6, 13, sep, 0x03},
        {7, 15, "U) Update Catalog in Memory  E) Erase Volume from Cat.", 0x04},
        {8, 20, "(from disk)", 0x04},
        {9, 15, "W) Show Volumes in Catalog   T) Print List of Volumes", 0x04},
        {10, 13, sep, 0x03},
        {12, 15, "N) Sort by File Name         V) Sort by Volume", 0x04},
        {13, 15, "F) Scan Files in Catalog     D) Scan Descr. in Catalog", 0x04},
        {14, 15, "B) Browse Catalog            P) Print Catalog", 0x04},
        {15, 13, sep, 0x03},
        {17, 15, "X) Exit VOLDEX               C) Change Configuration", 0x04},
        {19, 20, "Selection: ", 0x0E},
        {21, 19, volumes, 0x04},
        {22, 20, entries, 0x04},
    };
    std::string inside[26];
    uint8_t insideAttr[26][81] = {};
    for (int r = 2; r <= 22; ++r) {
        inside[r] = Blank(59);
        for (int c = 13; c <= 71; ++c) insideAttr[r][c] = 0x0E;
    }
    for (const Line& l : lines) {
        inside[l.Row].replace(static_cast<size_t>(l.Col - 13), l.Text.size(), l.Text);
        for (size_t i = 0; i < l.Text.size(); ++i) insideAttr[l.Row][l.Col + static_cast<int>(i)] = l.Attr;
    }
    for (int r = 2; r <= 22; ++r) {
        EXPECT_EQ(Row(d, r, 13, 59), inside[r]) << "row " << r;
        for (int c = 13; c <= 71; ++c) EXPECT_EQ(AttrAt(d, c, r), insideAttr[r][c]) << c << "," << r;
        EXPECT_EQ(Row(d, r, 1, 11), Blank(11));
        EXPECT_EQ(Row(d, r, 73, 8), Blank(8));
    }
    EXPECT_EQ(Row(d, 24), Blank(80));
    EXPECT_EQ(Row(d, 25), Blank(80));
    EXPECT_EQ(d.CursorCol, 32);
    EXPECT_EQ(d.CursorRow, 19);
}

const char* kEmptyVolumes = "0 Volumes Indexed, 120 index slots unused.";
const char* kEmptyEntries = "0 Files in catalog: 701 entries unused.";

}  // namespace

TEST(Startup, FreshDirectoryCreatesConfigAndShowsMenu) {
    ProgramRun run;
    run.Machine.Then([](const DisplayState& d) { ExpectMenu(d, kEmptyVolumes, kEmptyEntries); }).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Dir.Read("VOLDEX.CFG"), "C\r\nC:\\VOLDEX.CAT\r\n120\r\n");
    EXPECT_TRUE(run.Dir.Exists("VOLDEX.CAT"));
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), "");
    EXPECT_TRUE(run.Dir.Exists("VOLDEX.DRV"));
    // An unchanged catalogue ends without a question: the closing line is
    // written over the menu's last row at once.
    const DisplayState& end = plat::Display;
    EXPECT_EQ(Row(end, 25, 30, 17), "VOLDEX Completed.");
    EXPECT_EQ(Row(end, 24), Blank(80));
    EXPECT_EQ(end.CursorCol, 47);
    EXPECT_EQ(AttrAt(end, 12, 1), 0x30);  // the menu stays under the closing line
    EXPECT_TRUE(run.Machine.Restored);
    EXPECT_EQ(run.Machine.KeysRead, 1u);
}

TEST(Startup, LoadMessagesOnFirstRun) {
    ProgramRun run;
    run.Run();  // the script is empty: the program stops at the menu's first key
    ASSERT_TRUE(run.ScriptRanOut);
    // The menu cleared the load's lines; the run's first wait is the menu.
    ASSERT_EQ(run.Machine.Waits.size(), 1u);
    ExpectMenu(run.Last(), kEmptyVolumes, kEmptyEntries);
}

TEST(Startup, MonochromeDisplayUsesGreyForSharedAttributes) {
    ProgramRun run;
    run.Machine.Mono = true;
    run.Machine.Then([](const DisplayState& d) { ExpectMenu(d, kEmptyVolumes, kEmptyEntries, 0x70); }).Type("C");
    run.Machine.Then([](const DisplayState& d) {
        EXPECT_EQ(AttrAt(d, 5, 2), 0x70);  // "Current defaults:" in the title attribute
        EXPECT_EQ(AttrAt(d, 1, 1), 0x0A);  // every other colour unchanged
        EXPECT_EQ(AttrAt(d, 5, 4), 0x02);
    });
    run.Run();
}

TEST(Menu, KeysOutsideTheTableLeaveTheScreenAlone) {
    ProgramRun run;
    run.Machine.Key(kEnter).Key(kEsc).Type("9zq").Ext(0x50).Ext(0x49).Ext(0x52).Type("x");
    EXPECT_EQ(run.Run(), 0);
    // One wait per key; every wait before the X shows the same menu.
    ASSERT_EQ(run.Machine.Waits.size(), 9u);
    for (size_t i = 1; i < 9; ++i)
        EXPECT_EQ(0, std::memcmp(run.Machine.Waits[i].Mem, run.Machine.Waits[0].Mem, plat::kPageBytes)) << i;
    EXPECT_TRUE(run.Machine.Tones.empty());
    EXPECT_FALSE(run.Dir.Exists("LPT1.PRN"));  // Down arrow (scan code 'P') printed nothing
}

TEST(Menu, StatusLinesCountVolumesAndEntries) {
    using namespace catbytes;
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", VolumeRow("DISK1      ", "     362496", PackDate(1988, 3, 7)) +
                                    VolumeRow("DISK2      ", "       1024", PackDate(1988, 3, 8)) + SeparatorRow() +
                                    EntryRow("DISK1      ", "README  TXT", 1234, 0, 0, "x") +
                                    EntryRow("DISK2      ", "A       COM", 1, 0, 0, ""));
    run.Machine
        .Then([](const DisplayState& d) {
            ExpectMenu(d, "2 Volumes Indexed, 118 index slots unused.", "2 Files in catalog: 699 entries unused.");
        })
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
}

TEST(Menu, SaveShowsItsMessagesAndWaitsForAKey) {
    ProgramRun run;
    run.Machine.Type("S")
        .Then([](const DisplayState& d) {
            const std::string first = "Saving catalog in memory to Catalog File C:\\VOLDEX.CAT";
            EXPECT_EQ(Row(d, 24), "       0 entries saved,      701 empty." + first.substr(39) + Blank(80 - static_cast<int>(first.size())));
            EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
            EXPECT_EQ(AttrAt(d, 20, 25), 0xF0);
            EXPECT_EQ(AttrAt(d, 1, 24), 0x0E);
            EXPECT_EQ(AttrAt(d, 12, 1), 0x30);  // still over the menu
        })
        .Type(" ")
        .Then([](const DisplayState& d) { ExpectMenu(d, kEmptyVolumes, kEmptyEntries); })
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
}

TEST(Menu, ReloadKeepsChangedFlagAndLowerCaseWorks) {
    using namespace catbytes;
    for (const char* key : {"r", "R"}) {
        ProgramRun run;
        run.Dir.Write("VOLDEX.CAT", VolumeRow("DISK1      ", "     362496", 0) + SeparatorRow() +
                                        EntryRow("DISK1      ", "README  TXT", 1234, 0, 0, "x"));
        // Changes in memory, as a command would make them; the reload throws
        // them away but not the changed flag.
        run.Machine
            .Then([](const DisplayState&) {
                Entries[1]->Descr.Set("edited");
                EntryCount = 0;
                CatalogChanged = true;
            })
            .Type(key)
            .Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 22, 20, 39), "1 Files in catalog: 700 entries unused.");
                EXPECT_EQ(Entries[1]->Descr.Str(), "x");
            })
            .Type("X")
            .Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 25, 1, 30), "Do you want to Save? (Y or N) ");
            })
            .Type("n");
        EXPECT_EQ(run.Run(), 0) << key;
        EXPECT_FALSE(run.ScriptRanOut) << key;
        EXPECT_EQ(Row(plat::Display, 24, 1, 29), "Catalog changed but not saved") << key;
    }
}

TEST(Exit, ChangedCatalogAsksAndOnlyYNynAnswer) {
    using namespace catbytes;
    // As the program writes it: the separator repeats the last volume's
    // free space and date.
    const std::string file = VolumeRow("DISK1      ", "     362496", 0) + SeparatorRow("     362496", 0) +
                             EntryRow("DISK1      ", "README  TXT", 1234, 0, 0, "x");
    struct Case {
        std::string Answer;
        bool Saved;
    };
    for (const Case& c : {Case{"N", false}, Case{"n", false}, Case{"Y", true}, Case{"y", true}}) {
        ProgramRun run;
        run.Dir.Write("VOLDEX.CAT", file);
        // The commands that change the catalogue set the flag; here the test
        // sets it while the menu waits, to reach the question alone.
        run.Machine.Then([](const DisplayState&) { CatalogChanged = true; }).Type("X");
        run.Machine
            .Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 24, 1, 29), "Catalog changed but not saved");
                EXPECT_EQ(AttrAt(d, 1, 24), 0x8A);
                EXPECT_EQ(Row(d, 25, 1, 30), "Do you want to Save? (Y or N) ");
                EXPECT_EQ(AttrAt(d, 1, 25), 0x0A);
            })
            .Key(kEnter)
            .Key(kEsc)
            .Type("7" + c.Answer);
        EXPECT_EQ(run.Run(), 0) << c.Answer;
        EXPECT_FALSE(run.ScriptRanOut) << c.Answer;
        EXPECT_TRUE(run.Machine.Tones.empty());
        // A save rewrites the file: the meaningless bytes of the volume row
        // come out as zeros from the record buffer, the rest is the same.
        EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), file) << c.Answer;
        const DisplayState& end = plat::Display;
        if (c.Saved) {
            EXPECT_EQ(Row(end, 24, 1, 39), "       1 entries saved,      700 empty.");
        } else {
            EXPECT_EQ(Row(end, 24, 1, 29), "Catalog changed but not saved");
        }
        // The closing line overwrites columns 30-46 of row 25 and no key is
        // waited for after the save.
        EXPECT_EQ(Row(end, 25, 1, 29), "Do you want to Save? (Y or N)");
        EXPECT_EQ(Row(end, 25, 30, 17), "VOLDEX Completed.");
        EXPECT_EQ(run.Machine.KeysRead, 5u) << c.Answer;
    }
}

TEST(Exit, RunTimeErrorOnUnwritableCatalog) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CFG", "C\r\nC:\\NODIR\\VOLDEX.CAT\r\n120\r\n");
    run.Machine.Type("X");
    int code = run.Run();
    EXPECT_NE(code, 0);
    EXPECT_EQ(LastStopReport, "voldex: Runtime error 3 at LoadCatalog: C:\\NODIR\\VOLDEX.CAT (VOLDEX.CFG line 2): Path not found");
    EXPECT_TRUE(run.Machine.Restored);
}

TEST(Menu, AnExtendedKeyAtAPromptLeavesNoLetterBehind) {
    // Down arrow (scan code 50h, a "P") answers the save's key; the menu after
    // it must not print. PgDn (51h) at the exit question is no answer either.
    ProgramRun run;
    run.Machine.Type("S").Ext(0x50).Then([](const DisplayState&) { CatalogChanged = true; }).Type("X");
    run.Machine.Ext(0x59).Type("n");  // scan code 59h reads as "Y"
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    EXPECT_FALSE(run.Dir.Exists("LPT1.PRN"));
    EXPECT_EQ(Row(plat::Display, 24, 1, 29), "Catalog changed but not saved");  // no save was made
}
