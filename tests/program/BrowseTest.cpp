// B: paging, scrolling, the archive column and the description edit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalog/Catalog.h"

#include "support/Keys.h"
#include "support/Program.h"
#include "support/Records.h"

using plat::AttrAt;
using plat::DisplayState;
using views_test::FillCatalog;
using views_test::Numbered;

namespace {


const std::string kHelp = "Use up/down arrows, PgUp/PgDn, Home/End, E = Edit descr., or Esc =Exit";
const std::string kHeader = "Volume     File Name      Size   Date  Time  ---------------Desc--------------";

std::string Blank(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string Num3(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%03d", i);
    return b;
}
std::string Descr(int i) { return "Description " + Num3(i); }
// The archive column as shown: the archive text over blank buffer cells.
std::string ArcText(int i) { return i % 3 == 0 ? "In ARC" + Num3(i) + "  .ARC" + Blank(18) : Blank(33); }

// The page shows entries first.. (as many as exist up to `count`) on rows 2-21.
void ExpectPage(const DisplayState& d, int first, int count, bool archive = false) {
    for (int r = 2; r <= 21; ++r) {
        int e = first + r - 2;
        if (count > 0 && e <= count) {
            // appended, not "F" + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
            ASSERT_EQ(Row(d, r, 13, 4), std::string("F").append(Num3(e))) << "row " << r << " page from " << first;
            const std::string right = archive ? ArcText(e) : Descr(e) + Blank(33 - 15);
            EXPECT_EQ(Row(d, r, 45, 33), right) << "row " << r;
            EXPECT_EQ(AttrAt(d, 1, r), 0x0F);
            EXPECT_EQ(AttrAt(d, 80, r), 0x0F);
        } else {
            EXPECT_EQ(Row(d, r), Blank(80)) << "row " << r << " must be blank";
            EXPECT_EQ(AttrAt(d, 1, r), 0x0E);
        }
    }
}

void ExpectFrame(const DisplayState& d) {
    EXPECT_EQ(Row(d, 1, 1, 78), kHeader);
    EXPECT_EQ(AttrAt(d, 1, 1), 0x60);
    EXPECT_EQ(Row(d, 24), kHelp + Blank(80 - static_cast<int>(kHelp.size())));
    EXPECT_EQ(AttrAt(d, 1, 24), 0x0E);
    for (int r : {22, 23, 25}) EXPECT_EQ(Row(d, r), Blank(80)) << r;
}

// Starts a run on a catalogue of n numbered entries and enters browse.
void StartBrowse(ProgramRun& run, int n) {
    run.Machine.Then([n](const DisplayState&) { FillCatalog(n, Numbered); }).Type("B");
}

}  // namespace

TEST(Browse, FirstScreenLayout) {
    ProgramRun run;
    StartBrowse(run, 100);
    run.Machine.Then([](const DisplayState& d) {
        ExpectFrame(d);
        ExpectPage(d, 1, 100);
        // One whole line, laid out by hand.
        EXPECT_EQ(Row(d, 4), "VOL00       F003    DAT    1003a 30788 1030 Description 003" + Blank(21));
    });
    run.Machine.Key(kEsc).Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 19, 20, 11), "Selection: ");  // back in the menu
    });
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.Machine.Tones.empty());
}

TEST(Browse, PagingKeys) {
    struct Step {
        uint8_t Scan;
        int First;  // first entry shown afterwards
    };
    struct Case {
        int Count;
        std::vector<Step> Steps;
    };
    const Case cases[] = {
        {0, {{kPgDn, 1}, {kPgUp, 1}, {kHome, 1}, {kEnd, 1}}},
        {19, {{kPgDn, 1}, {kPgUp, 1}, {kHome, 1}, {kEnd, 1}}},
        {59, {{kPgDn, 21}, {kPgDn, 40}, {kPgDn, 40}, {kPgUp, 20}, {kEnd, 40}, {kHome, 1}, {kPgUp, 1}}},
        {100, {{kPgDn, 21}, {kEnd, 81}, {kPgUp, 61}, {kPgDn, 81}, {kPgDn, 81}, {kHome, 1}, {kPgDn, 21}, {kPgDn, 41},
               {kPgUp, 21}, {kPgUp, 1}}},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        StartBrowse(run, c.Count);
        int n = c.Count;
        run.Machine.Then([n](const DisplayState& d) { ExpectPage(d, 1, n); });
        for (const Step& s : c.Steps) {
            int first = s.First;
            run.Machine.Ext(s.Scan).Then([n, first](const DisplayState& d) {
                ExpectFrame(d);
                ExpectPage(d, first, n);
            });
        }
        run.Machine.Key(kEsc).Type("X");
        EXPECT_EQ(run.Run(), 0) << c.Count;
        EXPECT_TRUE(run.Machine.Tones.empty()) << c.Count;
    }
}

TEST(Browse, ScrollingByOneRowAndItsEdges) {
    ProgramRun run;
    StartBrowse(run, 100);
    run.Machine.Ext(kUp).Then([](const DisplayState& d) { ExpectPage(d, 1, 100); })
        .Ext(kDown).Then([](const DisplayState& d) { ExpectPage(d, 2, 100); })
        .Ext(kDown).Ext(kUp).Ext(kUp).Then([](const DisplayState& d) { ExpectPage(d, 1, 100); })
        .Ext(kUp).Then([](const DisplayState& d) { ExpectPage(d, 1, 100); })
        .Ext(kEnd).Ext(kDown).Then([](const DisplayState& d) { ExpectPage(d, 81, 100); })
        .Ext(kUp).Then([](const DisplayState& d) { ExpectPage(d, 80, 100); })
        .Ext(kDown).Ext(kDown).Then([](const DisplayState& d) { ExpectPage(d, 81, 100); });
    run.Machine.Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.Machine.Tones.empty()) << "the edges are silent";

    for (int n : {0, 19, 20}) {
        ProgramRun edge;
        StartBrowse(edge, n);
        edge.Machine.Ext(kDown).Ext(kUp).Then([n](const DisplayState& d) { ExpectPage(d, 1, n); });
        edge.Machine.Key(kEsc).Type("X");
        EXPECT_EQ(edge.Run(), 0);
        EXPECT_TRUE(edge.Machine.Tones.empty()) << n;
    }
}

TEST(Browse, OtherKeys) {
    ProgramRun run;
    StartBrowse(run, 30);
    run.Machine.Ext(kF1).Ext(0x52).Type("zq1").Key(kEnter).Then([](const DisplayState& d) {
        ExpectFrame(d);
        ExpectPage(d, 1, 30);
    });
    run.Machine.Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Machine.Tones, (std::vector<std::pair<int, int>>{{220, 250}, {220, 250}}));
}

TEST(Browse, ArchiveColumn) {
    ProgramRun run;
    StartBrowse(run, 100);
    // Mark columns 78-80 of the first page row to see that A leaves them alone.
    run.Machine.Type("A").Then([](const DisplayState& d) {
        ExpectPage(d, 1, 100, true);
        EXPECT_EQ(Row(d, 4, 45, 36), "In ARC003  .ARC" + Blank(21));
    });
    run.Machine.Type("a").Then([](const DisplayState& d) { ExpectPage(d, 1, 100); });
    // A paging key shows descriptions again, and the next A shows archive names.
    run.Machine.Type("A").Ext(kPgDn).Then([](const DisplayState& d) { ExpectPage(d, 21, 100); });
    run.Machine.Type("A").Then([](const DisplayState& d) { ExpectPage(d, 21, 100, true); });
    // Scrolling redraws the rows from the entry lines.
    run.Machine.Ext(kDown).Then([](const DisplayState& d) { ExpectPage(d, 22, 100); });
    // A key with no effect still counts as descriptions shown: A shows archive names again.
    run.Machine.Ext(kHome).Type("A").Ext(kUp).Then([](const DisplayState& d) { ExpectPage(d, 1, 100, true); });
    run.Machine.Type("A").Then([](const DisplayState& d) { ExpectPage(d, 1, 100, true); });
    run.Machine.Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
}

namespace {

// E, the bar moved down `downs` rows, Enter, then `keys` in the editor and Enter.
void EditScript(plat::HeadlessMachine& m, int downs, const std::string& keys, uint8_t endKey = kEnter) {
    m.Type("E");
    for (int i = 0; i < downs; ++i) m.Ext(kDown);
    m.Key(kEnter);
    m.Type(keys).Key(endKey);
}

}  // namespace

TEST(Browse, EditOnAFullPage) {
    ProgramRun run;
    StartBrowse(run, 100);
    run.Machine.Ext(kPgDn).Type("E").Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 22, 1, 51), "Use arrow keys to move selector bar, then hit Enter");
        EXPECT_EQ(AttrAt(d, 45, 2), 0x30);
        EXPECT_EQ(AttrAt(d, 80, 2), 0x30);
        EXPECT_EQ(AttrAt(d, 44, 2), 0x0F);
    });
    // Up at the top stays; the bar moves down over three rows and back one.
    run.Machine.Ext(kUp).Ext(kDown).Ext(kDown).Ext(kDown).Ext(kDown).Ext(kUp).Type("x").Then(
        [](const DisplayState& d) {
            for (int r = 2; r <= 21; ++r) EXPECT_EQ(AttrAt(d, 60, r), r == 5 ? 0x30 : 0x0F) << r;
        });
    run.Machine.Key(kEnter).Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 22), "Edit line, hit Enter to accept, or Esc to exit" + Blank(34));
        EXPECT_TRUE(d.CursorStart == 0) << "insert mode shows the block cursor";
        EXPECT_EQ(d.CursorCol, 45);
        EXPECT_EQ(d.CursorRow, 5);
    });
    run.Machine.Type("New ").Key(kEnter).Then([](const DisplayState& d) {
        const std::string stored = "New Description 024" + Blank(14);
        EXPECT_EQ(Entries[24]->Descr.Str(), stored);
        EXPECT_TRUE(CatalogChanged);
        EXPECT_EQ(Entries[23]->Descr.Str(), Descr(23));
        EXPECT_EQ(Row(d, 5, 45, 33), stored);
        EXPECT_EQ(Row(d, 22), Blank(80));
        EXPECT_FALSE(d.CursorStart == 0) << "the cursor shape is back";
    });
    // Switching columns twice shows the new description from the page.
    run.Machine.Type("AA").Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 5, 45, 33), "New Description 024" + Blank(14));
        EXPECT_EQ(AttrAt(d, 45, 5), 0x0F);
    });
    run.Machine.Key(kEsc).Type("X").Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 24, 1, 29), "Catalog changed but not saved");
    });
    run.Machine.Type("N");
    EXPECT_EQ(run.Run(), 0);
}

TEST(Browse, EditOnAShortPageAndOnARowWithoutEntry) {
    ProgramRun run;
    StartBrowse(run, 5);
    EditScript(run.Machine, 2, "\x01\x06!");  // row 4: entry 3; to the start, to the end, then "!"
    run.Machine.Then([](const DisplayState&) {
        EXPECT_EQ(Entries[3]->Descr.Str(), Descr(3) + Blank(18));  // the field was full: "!" fell off
        EXPECT_TRUE(CatalogChanged);
        CatalogChanged = false;
    });
    EditScript(run.Machine, 10, "ab");  // row 12 shows no entry
    run.Machine.Then([](const DisplayState& d) {
        EXPECT_FALSE(CatalogChanged);
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(Entries[i]->Descr.Str(), Descr(i) + (i == 3 ? Blank(18) : ""));
        EXPECT_EQ(Row(d, 22), Blank(80));
    });
    // A deletion shortens the stored text; Backspace over the blanks.
    EditScript(run.Machine, 0, std::string("\x06") + std::string(17, '\x08'));
    run.Machine.Then([](const DisplayState&) { EXPECT_EQ(Entries[1]->Descr.Str(), Descr(1) + " "); });
    run.Machine.Key(kEsc).Type("X").Type("N");
    EXPECT_EQ(run.Run(), 0);
}

TEST(Browse, EscapeLeavesTheEntryAndTheScreenAsTheyWere) {
    ProgramRun run;
    StartBrowse(run, 30);
    DisplayState before{};
    run.Machine.Type("E").Then([&](const DisplayState& d) { before = d; });
    run.Machine.Key(kEnter).Type("junk").Key(kEsc).Then([&](const DisplayState& d) {
        EXPECT_FALSE(CatalogChanged);
        EXPECT_EQ(Entries[1]->Descr.Str(), Descr(1));
        EXPECT_EQ(Row(d, 2), Row(before, 2)) << "the typing is gone from the row";
        for (int c = 45; c <= 80; ++c) EXPECT_EQ(AttrAt(d, c, 2), AttrAt(before, c, 2)) << c;
        EXPECT_EQ(Row(d, 22), Blank(80));
        EXPECT_EQ(d.CursorCol, 49) << "the cursor stays after the typing, where the editor left it";
        EXPECT_EQ(d.CursorRow, 2);
    });
    // Esc while the bar is being placed changes nothing either.
    run.Machine.Type("E").Ext(kDown).Key(kEsc).Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 22), Blank(80));
        EXPECT_EQ(Row(d, 3, 45, 15), Descr(2));
        EXPECT_EQ(AttrAt(d, 45, 3), 0x30) << "the bar stays until the row is redrawn";
        EXPECT_EQ(AttrAt(d, 45, 2), 0x0F);
    });
    run.Machine.Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut) << "no save question: nothing changed";
}

TEST(Browse, AcceptingUnchangedTextStillMarksTheCatalogue) {
    ProgramRun run;
    StartBrowse(run, 3);
    EditScript(run.Machine, 0, "");
    run.Machine.Then([](const DisplayState&) {
        EXPECT_TRUE(CatalogChanged);
        EXPECT_EQ(Entries[1]->Descr.Str(), Descr(1) + Blank(18));  // the blanks read from the screen stay
    });
    run.Machine.Key(kEsc).Type("XN");
    EXPECT_EQ(run.Run(), 0);
}

TEST(Browse, EditWhileArchiveNamesShowStoresTheArchiveText) {
    ProgramRun run;
    StartBrowse(run, 10);
    run.Machine.Type("A");
    EditScript(run.Machine, 2, "");  // row 4: entry 3, a member of ARC003
    run.Machine.Then([](const DisplayState&) { EXPECT_EQ(Entries[3]->Descr.Str(), ArcText(3)); });
    run.Machine.Key(kEsc).Type("XN");
    EXPECT_EQ(run.Run(), 0);
}

TEST(Browse, EmptyCatalogueEditChangesNothing) {
    ProgramRun run;
    StartBrowse(run, 0);
    EditScript(run.Machine, 0, "abc");
    run.Machine.Then([](const DisplayState& d) {
        EXPECT_FALSE(CatalogChanged);
        ExpectFrame(d);
    });
    run.Machine.Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
}
