// F and D: the prompt, the hit window and its movement, the matching rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "catalog/Catalog.h"

#include "support/Keys.h"
#include "support/Program.h"
#include "support/Records.h"

using plat::AttrAt;
using plat::DisplayState;
using views_test::FillCatalog;
using views_test::MakeRecord;

namespace {

const std::string kHelp = "Hit \"A\" to toggle ARC display, Esc to esc, PgUp, PgDn, UpArrow, DnArrow";
const std::string kHeader = "Volume     File Name      Size   Date  Time  ---------------Desc--------------";
const std::pair<int, int> kBeep{200, 400};

std::string Blank(int n) { return std::string(static_cast<size_t>(n), ' '); }
// Three digits with leading zeros keep names at a fixed width for numbers up to 999.
std::string Num3(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "%03d", i);
    return b;
}

// Entry i: a hit of both F ("HIT" in the name) and D ("nEEdle" in the
// description) when hit(i); members of ARCnnn for every third entry.
std::function<CatRecord(int)> Catalogue(std::function<bool(int)> hit) {
    // The predicate is captured by value, so the returned function stays usable after the caller's
    // copy is gone.
    return [hit](int i) {
        // One flag decides both name and description, so F and D find the same entries. Both name
        // forms fill 11 characters: "HIT" + "003" + "  DAT" and "F" + "003" + "    DAT". The other
        // description, "straw", contains neither search word.
        bool h = hit(i);
        return MakeRecord("VOL        ", (h ? "HIT" : "F") + Num3(i) + (h ? "  DAT" : "    DAT"), i, 0, 0,
                          (h ? "a nEEdle " : "straw ") + Num3(i), i % 3 == 0 ? 'A' : ' ',
                          i % 3 == 0 ? "ARC" + Num3(i) + "  " : "");
    };
}

// Gives the base name without its padding: 6 characters for a hit, 4 for another entry.
// ExpectWindow compares just that width.
std::string NameOf(int i, bool hit) { return (hit ? "HIT" : "F") + Num3(i); }

// Rows 2-21 show exactly these entries (by name), row 22 the end message or not.
void ExpectWindow(const DisplayState& d, const std::vector<int>& shown, bool end, bool hitsAreHits = true) {
    EXPECT_EQ(Row(d, 1, 1, 78), kHeader);
    EXPECT_EQ(AttrAt(d, 1, 1), 0x60);
    for (int r = 2; r <= 21; ++r) {
        // Row 2 shows element 0 and row 21 element 19, so a window holds at most 20 entries.
        size_t k = static_cast<size_t>(r - 2);
        if (k < shown.size()) {
            EXPECT_EQ(Row(d, r, 13, hitsAreHits ? 6 : 4), NameOf(shown[k], hitsAreHits)) << "row " << r;
            EXPECT_EQ(AttrAt(d, 1, r), 0x0E);
        } else {
            // Rows past the last hit must be blank over all 80 columns, which catches text left
            // from a fuller window.
            EXPECT_EQ(Row(d, r), Blank(80)) << "row " << r;
        }
    }
    // The end message belongs to the state of the scan, not to the number of rows: a full window
    // can appear with or without it.
    EXPECT_EQ(Row(d, 22, 10, 15), end ? "End of catalog." : Blank(15));
    if (end) {
        EXPECT_EQ(AttrAt(d, 10, 22), 0x03);
    }
    EXPECT_EQ(Row(d, 25), kHelp + Blank(80 - static_cast<int>(kHelp.size())));
}

// Both ends are included: Range(2, 40, 2) gives the 20 even numbers 2 to 40.
std::vector<int> Range(int from, int to, int step = 1) {
    std::vector<int> v;
    for (int i = from; i <= to; i += step) v.push_back(i);
    return v;
}

// Starts F or D on n entries and types the search text.
void StartSearch(ProgramRun& run, char command, int n, std::function<bool(int)> hit, const std::string& text) {
    auto make = Catalogue(hit);
    // The catalogue is filled by the first script step, inside Run, before the command key is
    // read. The step holds its own copies of n and make, because this function has returned by
    // then.
    run.Machine.Then([n, make](const DisplayState&) { FillCatalog(n, make); })
        .Key(static_cast<uint8_t>(command))
        .Type(text)
        .Key(kEnter);
}

}  // namespace

TEST(Search, PromptAndScreen) {
    ProgramRun run;
    run.Machine.Type("F").Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 1), "Search Files" + Blank(68));
        // The prompt is 25 characters long, so the field of 33 dots starts at column 26, where the
        // cursor waits.
        EXPECT_EQ(Row(d, 2), "Enter string to look for " + std::string(33, '.') + Blank(22));
        EXPECT_EQ(d.CursorCol, 26);
        EXPECT_EQ(d.CursorRow, 2);
    });
    // Enter alone searches for an empty text. With no entries loaded the window is empty and the
    // end message is already up.
    run.Machine.Key(kEnter).Then([](const DisplayState& d) { ExpectWindow(d, {}, true); });
    run.Machine.Key(kEsc).Type("D").Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 1), "Search Description" + Blank(62));
    });
    run.Machine.Key(kEnter).Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
}

TEST(Search, FiveHitsInTheCatalogue) {
    for (char command : {'F', 'D'}) {
        ProgramRun run;
        // Hits at 3, 10, 11, 29, 40 of 40 entries.
        auto hit = [](int i) { return i == 3 || i == 10 || i == 11 || i == 29 || i == 40; };
        // The text is typed in another case than the stored "HIT" and "nEEdle", so a hit shows
        // that letter case is ignored.
        StartSearch(run, command, 40, hit, command == 'F' ? "hit" : "NeedLE");
        const std::vector<int> all{3, 10, 11, 29, 40};
        // All five hits fit, so no key changes the rows. Up and PgUp take the end message away,
        // and Down and PgDn bring it back by scanning to the end again.
        run.Machine.Then([&](const DisplayState& d) { ExpectWindow(d, all, true); })
            .Ext(kUp).Then([&](const DisplayState& d) { ExpectWindow(d, all, false); })
            .Ext(kDown).Then([&](const DisplayState& d) { ExpectWindow(d, all, true); })
            .Ext(kPgUp).Then([&](const DisplayState& d) { ExpectWindow(d, all, false); })
            .Ext(kPgDn).Then([&](const DisplayState& d) { ExpectWindow(d, all, true); });
        run.Machine.Key(kEsc).Type("X");
        EXPECT_EQ(run.Run(), 0);
        // Two beeps for the two keys that try to go back past the first hit; reaching the end of
        // the catalogue is silent.
        EXPECT_EQ(run.Machine.Tones, (std::vector<std::pair<int, int>>{kBeep, kBeep})) << command;
        EXPECT_FALSE(run.ScriptRanOut) << "searching changes nothing";
    }
}

TEST(Search, TwentyFiveHitsPagedForwardAndBack) {
    for (char command : {'F', 'D'}) {
        ProgramRun run;
        // Hits are the even entries 2-50 of 60: hit k is entry 2k.
        auto hit = [](int i) { return i % 2 == 0 && i <= 50; };
        StartSearch(run, command, 60, hit, command == 'F' ? "HIT" : "needle");
        // Turns hit numbers into entry numbers: hits(6, 25) is entries 12, 14, ... 50.
        auto hits = [](int from, int to) { return Range(2 * from, 2 * to, 2); };
        size_t tonesBefore = 0;
        // PgDn has only 5 further hits to show, so the window moves from hits 1-20 to 6-25 and
        // stays full. Later, Down from 5-24 finds hit 25 at entry 50 and shows no end message yet.
        // The next Down scans entries 51 to 60, finds nothing and puts the message up with the
        // same rows.
        run.Machine.Then([&](const DisplayState& d) { ExpectWindow(d, hits(1, 20), false); })
            .Ext(kPgDn).Then([&](const DisplayState& d) { ExpectWindow(d, hits(6, 25), true); })
            .Then([&](const DisplayState&) { tonesBefore = run.Machine.Tones.size(); })
            .Ext(kPgUp).Then([&](const DisplayState& d) {
                ExpectWindow(d, hits(1, 20), false);
                EXPECT_EQ(run.Machine.Tones.size(), tonesBefore + 1) << "the first entry ends the scan back";
            })
            .Ext(kPgDn).Then([&](const DisplayState& d) { ExpectWindow(d, hits(6, 25), true); })
            // One hit at a time.
            .Ext(kUp).Then([&](const DisplayState& d) { ExpectWindow(d, hits(5, 24), false); })
            .Ext(kDown).Then([&](const DisplayState& d) { ExpectWindow(d, hits(6, 25), false); })
            .Ext(kDown).Then([&](const DisplayState& d) { ExpectWindow(d, hits(6, 25), true); })
            .Ext(kPgUp).Ext(kDown).Then([&](const DisplayState& d) { ExpectWindow(d, hits(2, 21), false); });
        run.Machine.Key(kEsc).Type("X");
        EXPECT_EQ(run.Run(), 0) << command;
        // One beep for each of the two PgUp keys; the moves by one hit and the PgDn keys add none.
        EXPECT_EQ(run.Machine.Tones.size(), 2u) << command;
    }
}

TEST(Search, TwentiethHitOnTheLastEntry) {
    ProgramRun run;
    // Entries 21 to 40 are the hits, so the window fills exactly on the last entry. The scan has
    // not yet run past it, and the end message waits for a Down that finds nothing more.
    StartSearch(run, 'F', 40, [](int i) { return i > 20; }, "HIT");
    run.Machine.Then([](const DisplayState& d) { ExpectWindow(d, Range(21, 40), false); })
        .Ext(kDown).Then([](const DisplayState& d) { ExpectWindow(d, Range(21, 40), true); });
    run.Machine.Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
}

TEST(Search, EmptyTextListsTheCatalogueFromTheStart) {
    ProgramRun run;
    // No entry is made as a hit, yet an empty text matches them all. The names are thus of the
    // F001 kind, which the last argument of ExpectWindow selects.
    StartSearch(run, 'D', 30, [](int) { return false; }, "");
    run.Machine.Then([](const DisplayState& d) { ExpectWindow(d, Range(1, 20), false, false); })
        .Ext(kPgDn).Then([](const DisplayState& d) { ExpectWindow(d, Range(11, 30), true, false); });
    run.Machine.Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
}

TEST(Search, MatchingRules) {
    struct Case {
        char Command;
        std::string Text;
        std::vector<int> Hits;
    };
    // 1 README.TXT "Read me first", 2 readme.doc "x" (lower case as stored),
    // 3 \x82T.COM "\x82t\x90", 4 SORT.EXE member of README.ARC "sort tool".
    auto make = [](int i) {
        switch (i) {
            case 1: return MakeRecord("V1         ", "README  TXT", 1, 0, 0, "Read me first");
            case 2: return MakeRecord("V1         ", "readme  doc", 1, 0, 0, "x");
            case 3: return MakeRecord("V1         ", "\x82T      COM", 1, 0, 0, "\x82t\x90");
            default: return MakeRecord("V1         ", "SORT    EXE", 1, 0, 0, "sort tool", 'A', "README  ");
        }
    };
    // Text must match the stored characters, blanks included: "E  T" spans the padding in "README
    // TXT". The last case fails because "Read me first" ends without a blank, so a trailing blank
    // in the search text counts.
    const Case cases[] = {
        {'F', "README", {1, 2}},
        {'F', "rEaDmE", {1, 2}},
        {'F', "README.TXT", {}},  // stored names have no dot
        {'F', ".", {}},
        {'F', "E  T", {1}},       // across the blanks between base name and extension
        {'F', "ME  D", {2}},
        {'F', "\x82", {3}},
        {'F', "\x90", {}},        // accented letters are not folded
        {'D', "\x82T\x90", {3}},  // only the t is folded
        {'D', "\x90T\x90", {}},
        {'F', "FIRST", {}},       // F does not search descriptions
        {'D', "README", {}},      // D does not search names, nor archive names
        {'D', "SORT T", {4}},
        {'D', "first ", {}},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.Machine.Then([make](const DisplayState&) { FillCatalog(4, make); })
            .Key(static_cast<uint8_t>(c.Command))
            .Type(c.Text)
            .Key(kEnter)
            .Then([&c, make](const DisplayState& d) {
                // All 20 rows are checked, so an unwanted extra hit fails as surely as a missing
                // one. With no hits expected, every name column must be blank.
                for (int r = 2; r <= 21; ++r) {
                    size_t k = static_cast<size_t>(r - 2);
                    std::string expected = k < c.Hits.size() ? make(c.Hits[k]).Name.Str() : Blank(11);
                    EXPECT_EQ(Row(d, r, 13, 11), expected) << c.Command << " \"" << c.Text << "\" row " << r;
                }
            });
        run.Machine.Key(kEsc).Type("X");
        EXPECT_EQ(run.Run(), 0);
    }
}

TEST(Search, ArchiveColumnAndRowsOfEarlierHits) {
    ProgramRun run;
    // Every entry a hit; entries 3, 6, 9, ... are members.
    StartSearch(run, 'F', 25, [](int) { return true; }, "");
    run.Machine.Type("a").Then([](const DisplayState& d) {
        // Row 4 holds entry 3, a member. The archive text covers the 33 description columns, 45 to
        // 77.
        EXPECT_EQ(Row(d, 4, 45, 36), "In ARC003  .ARC" + Blank(21));  // 78-80 as the description view left them
        EXPECT_EQ(Row(d, 2, 45, 33), Blank(33));
        EXPECT_EQ(Row(d, 1, 1, 78), kHeader);
    });
    // One hit down: the row that showed a member now shows a plain file.
    run.Machine.Ext(kDown).Then([](const DisplayState& d) {
        // After the move, row r shows entry r. Member text must follow its entry up from row 4 to
        // row 3 and vanish where a plain file arrives.
        EXPECT_EQ(Row(d, 2, 13, 6), "HIT002");
        EXPECT_EQ(Row(d, 2, 45, 33), Blank(33));
        EXPECT_EQ(Row(d, 3, 45, 33), "In ARC003  .ARC" + Blank(18));
        EXPECT_EQ(Row(d, 21, 45, 33), "In ARC021  .ARC" + Blank(18));
    });
    run.Machine.Type("A").Then([](const DisplayState& d) {
        // Date and time are zero in these records, hence 00080 and 000. The capital A switches
        // back just as the small a switched over.
        EXPECT_EQ(Row(d, 2), "VOL         HIT002  DAT       2  00080  000 a nEEdle 002" + Blank(24));
        EXPECT_EQ(Row(d, 4, 45, 33), "a nEEdle 004" + Blank(21));
    });
    run.Machine.Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.Machine.Tones.empty());
}

TEST(Search, UnassignedKeysBeep) {
    ProgramRun run;
    StartSearch(run, 'F', 3, [](int) { return true; }, "HIT");
    // Four keys without a function here: each must beep once, and the window must stay as it was.
    run.Machine.Type("z").Key(kEnter).Ext(0x47).Ext(0x3B).Then([](const DisplayState& d) {
        ExpectWindow(d, {1, 2, 3}, true);
    });
    run.Machine.Key(kEsc).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Machine.Tones, (std::vector<std::pair<int, int>>(4, kBeep)));
}
