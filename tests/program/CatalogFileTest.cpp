// The catalogue file against files laid out byte by byte in the tests.
#include <gtest/gtest.h>

#include <random>

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"
#include "platform/Drive.h"
#include "platform/DriveTable.h"
#include "platform/RunTime.h"
#include "platform/fat/BlockDevice.h"
#include "support/CatBytes.h"
#include "support/Program.h"

using namespace catbytes;
using plat::DisplayState;

namespace {

// Handed to the row builders as the filler of MakeSample's rows. Those bytes may change when
// volume and separator rows are saved, so the round-trip test compares such rows field by field
// and not as whole blocks.
constexpr char kFill = static_cast<char>(0xA5);  // bytes without meaning

// Pads to the 11 characters of a label field: "UTILS" gets 6 blanks. The argument must not be
// longer than 11, as the unsigned subtraction would wrap round and the string constructor would
// throw.
std::string Label(const std::string& s) { return s + std::string(11 - s.size(), ' '); }

struct Sample {
    // The rows joined in order with nothing between them, so row i starts at byte i * 76.
    std::string File;
    // Rows 0 and 1 are the volumes, 2 the separator, 3 to 5 the entries. Tests pick single rows by
    // these positions to build other files, so a new row belongs at the end.
    std::vector<std::string> Rows;
};

// Two volumes, the separator and three entries, one an archive member.
Sample MakeSample() {
    Sample s;
    s.Rows = {
        VolumeRow(Label("UTILS"), "     362496", PackDate(1988, 3, 7), kFill),
        VolumeRow(Label("GAMES"), "       1024", PackDate(1989, 12, 31), kFill),
        SeparatorRow("       1024", PackDate(1989, 12, 31), kFill),
        EntryRow(Label("UTILS"), "README  TXT", 1234, PackTime(9, 5, 0), PackDate(1988, 3, 7), "Read me first",
                 ' ', "", kFill),
        EntryRow(Label("UTILS"), "SORT    EXE", 20480, PackTime(14, 30, 0), PackDate(1987, 11, 23), "Sort utility",
                 '2', "SORTKIT ", kFill),
        EntryRow(Label("GAMES"), "CHESS   COM", -1, 0xFFFF, 0xFFFF, std::string(33, 'x'), ' ', "", kFill),
    };
    for (const auto& r : s.Rows) s.File += r;
    return s;
}

}  // namespace

// Checks the load from inside the script, while the catalogue is in memory, then saves without an
// edit and compares the file with the bytes it came from.
TEST(CatalogFile, LoadsAFileOfTheFormatAndSavesItBack) {
    Sample sample = MakeSample();
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", sample.File);
    run.Machine
        .Then([](const DisplayState&) {
            // Fatal, because the lines below index volumes and entries that a short load would not
            // have. A failure here returns from the lambda and not from the test, so the script
            // still goes on to its X.
            ASSERT_EQ(VolumeCount, 2);
            ASSERT_EQ(EntryCount, 3);
            EXPECT_EQ(Vol(1).Label.Str(), Label("UTILS"));
            EXPECT_EQ(Vol(1).FreeSpace.Str(), "     362496");
            EXPECT_EQ(Vol(2).DateCataloged, PackDate(1989, 12, 31));
            // Entries count from 1, so entry i is sample row i + 2: entry 2 is row 4, SORT.
            EXPECT_EQ(Entries[2]->Name.Str(), "SORT    EXE");
            EXPECT_EQ(Entries[2]->ArcFlag, '2');
            // The CHESS row has a size of -1 and all bits set in time and date. Such values must
            // come through the load as they stand.
            EXPECT_EQ(Entries[3]->Size, -1);
            EXPECT_FALSE(CatalogChanged);
        })
        .Type("S ")
        .Type("X");
    ASSERT_EQ(run.Run(), 0);
    std::string saved = run.Dir.Read("VOLDEX.CAT");
    // Six rows make 456 bytes. The assertion stops a shorter file here, before substr below is
    // asked for a position past its end and throws.
    ASSERT_EQ(saved.size(), sample.File.size());
    for (int i = 0; i < 3; ++i) {  // volume and separator rows: the fields that mean something
        std::string got = saved.substr(static_cast<size_t>(i) * 76, 76), want = sample.Rows[static_cast<size_t>(i)];
        // The offsets are those of a volume row: label at 0, free space at 12, date at 30. The
        // index printed on a failure tells which of the three rows differs.
        EXPECT_EQ(GetStr(got, 0), GetStr(want, 0)) << i;
        EXPECT_EQ(GetStr(got, 12), GetStr(want, 12)) << i;
        EXPECT_EQ(GetU16(got, 30), GetU16(want, 30)) << i;
    }
    // Entry rows are the records exactly as held, every byte of them.
    EXPECT_EQ(saved.substr(3 * 76), sample.File.substr(3 * 76));
}

// The two numbers add up to the entry limit: 3 saved and 698 empty make 701, the figure an empty
// catalogue shows as free. The space after the check answers the message before X can reach the
// menu.
TEST(CatalogFile, SaveShowsCountsAndKeepsTheMenuUnderIt) {
    Sample sample = MakeSample();
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", sample.File);
    run.Machine.Type("S")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 24, 1, 39), "       3 entries saved,      698 empty."); })
        .Type(" X");
    EXPECT_EQ(run.Run(), 0);
}

TEST(CatalogFile, EdgeFormsLoad) {
    struct Case {
        const char* What;
        std::string File;
        int Volumes, Entries;
    };
    Sample sample = MakeSample();
    // Differs from the real separator, "End.Vols...", in the case of one letter. In the case that
    // uses it the row counts as a volume, and the true separator after it ends the list: 2
    // volumes, 1 entry.
    std::string lowerSeparator = VolumeRow("End.vols...", "", 0);
    // The partial record is 75 bytes, one short of a row. Without a separator the last row is
    // taken for one, so two volume rows alone give 1 volume.
    const Case cases[] = {
        {"empty file", "", 0, 0},
        {"trailing partial record ignored", sample.File + std::string(75, 'z'), 2, 3},
        {"volumes and separator, no entries", sample.Rows[0] + sample.Rows[2], 1, 0},
        {"no separator: the last row counts as one", sample.Rows[0] + sample.Rows[1], 1, 0},
        {"separator compared on case", sample.Rows[0] + lowerSeparator + sample.Rows[2] + sample.Rows[3], 2, 1},
        {"shorter than one record", std::string(40, 'q'), 0, 0},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.Dir.Write("VOLDEX.CAT", c.File);
        // Starts at -1, a count no case expects, so a script that ends before its check shows up
        // as a failure and not as an empty catalogue.
        int volumes = -1, entries = -1;
        run.Machine
            .Then([&](const DisplayState&) {
                volumes = VolumeCount;
                entries = EntryCount;
            })
            .Type("X");
        EXPECT_EQ(run.Run(), 0) << c.What;
        // The one wait is the menu's own for X. A second would mean that the load had stopped to
        // show something.
        EXPECT_EQ(run.Machine.Waits.size(), 1u) << c.What;  // no message waited for a key
        EXPECT_EQ(volumes, c.Volumes) << c.What;
        EXPECT_EQ(entries, c.Entries) << c.What;
    }
}

// The separator has to be written even when no entry follows it. Without it the file would hold
// the single volume row, which the next load would take for the separator, and the volume would be
// lost.
TEST(CatalogFile, VolumesWithoutEntriesSurviveASave) {
    Sample sample = MakeSample();
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", sample.Rows[0] + sample.Rows[2]);
    run.Machine.Type("S ").Type("R").Then([](const DisplayState&) { EXPECT_EQ(VolumeCount, 1); }).Type("X");
    EXPECT_EQ(run.Run(), 0);
    std::string saved = run.Dir.Read("VOLDEX.CAT");
    // One volume row and one separator row, 152 bytes. The assertion also protects the read at
    // offset 76 below.
    ASSERT_EQ(saved.size(), 2u * 76);
    EXPECT_EQ(GetStr(saved, 0), Label("UTILS"));
    EXPECT_EQ(GetStr(saved, 76), "End.Vols...");
}

// With no volumes and no entries not even a separator is written: the saved file has no bytes, a
// form that EdgeFormsLoad shows to load as 0 and 0.
TEST(CatalogFile, EmptyCatalogSavesAnEmptyFile) {
    ProgramRun run;
    run.Machine.Type("S").Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 24, 1, 39), "       0 entries saved,      701 empty.");
    }).Type(" X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), "");
}

TEST(CatalogFile, RandomBytesNeverCrash) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // The sizes are 3 rows with 5 bytes over, exactly 40 rows, and 900 rows with 11 bytes over.
    // The last has more rows than the 700 entries the pool takes by default.
    for (int size : {76 * 3 + 5, 76 * 40, 76 * 900 + 11}) {
        std::string bytes(static_cast<size_t>(size), '\0');
        for (auto& b : bytes) b = static_cast<char>(rng());
        ProgramRun run;
        run.Dir.Write("VOLDEX.CAT", bytes);
        // Enter answers the too-big warning where it comes; any message's key
        // is taken by the spaces.
        run.Machine.Key(13).Type("    X");
        // The exit code is not looked at; a stop with a runtime error would show in
        // LastStopReport, which is checked next.
        run.Run();
        EXPECT_TRUE(LastStopReport.empty()) << LastStopReport;
        EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), bytes);  // loading never writes
    }
}

TEST(CatalogFile, TooBigForMemory) {
    // Room for the pages, the index and five pool blocks: EntryLimit is 6.
    const long budget = 8000 + 120 * 26 + 5 * 80 + 80;
    Sample sample = MakeSample();
    std::string full = sample.Rows[0] + sample.Rows[2];  // a volume, the separator
    // Five equal README rows fill the pool exactly. The row added after them is SORT, a different
    // name, so the partial load below can tell which entry was left out.
    for (int i = 0; i < 5; ++i) full += sample.Rows[3];
    const std::string seven = full + sample.Rows[4];      // one entry more than the pool holds

    {  // the pool's five entries with the volume rows: no warning
        ProgramRun run;
        run.Options.HeapBudget = budget;
        run.Dir.Write("VOLDEX.CAT", full);
        run.Machine.Then([](const DisplayState& d) {
            // The limit is one above the five entries that fit, which is why the screen still
            // reports 1 unused with the pool full: 6 - 5 = 1.
            EXPECT_EQ(EntryLimit, 6);
            EXPECT_EQ(Row(d, 22, 20, 37), "5 Files in catalog: 1 entries unused.");
        }).Type("X");
        EXPECT_EQ(run.Run(), 0);
        EXPECT_TRUE(run.Machine.Tones.empty());
    }
    {  // one entry more: the warning, and Esc ends the program at once
        ProgramRun run;
        run.Options.HeapBudget = budget;
        run.Dir.Write("VOLDEX.CAT", seven);
        run.Machine
            .Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 1, 1, 23), "Loading catalog from:  ");
                EXPECT_EQ(Row(d, 2, 1, 57), "This catalog is too big for memory.  Hit Enter to load as");
                EXPECT_EQ(Row(d, 3, 1, 41), "much as possible, or Esc to exit program.");
                EXPECT_EQ(Row(d, 4, 1, 59), "WARNING -- if you Save a partial catalog, you have lost the");
                EXPECT_EQ(Row(d, 5, 1, 26), "original complete catalog.");
            })
            .Key(27);
        EXPECT_EQ(run.Run(), 0);
        // The program ended by itself on Esc and did not ask for a key the script lacks.
        EXPECT_FALSE(run.ScriptRanOut);
        ASSERT_EQ(run.Machine.Tones.size(), 1u);
        EXPECT_EQ(run.Machine.Tones[0], std::make_pair(200, 400));
        // The closing line of an ordinary exit must be absent: Esc leaves straight from the
        // warning. The terminal is restored all the same, and the file keeps its bytes.
        EXPECT_NE(Row(plat::Display, 25, 30, 17), "VOLDEX Completed.");
        EXPECT_TRUE(run.Machine.Restored);
        EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), seven);
    }
    {  // any other key loads as many entries as the pool holds
        ProgramRun run;
        run.Options.HeapBudget = budget;
        run.Dir.Write("VOLDEX.CAT", seven);
        // Enter accepts a partial load. Had the load dropped an earlier row instead of the last
        // one, entry 5 would be SORT.
        run.Machine.Key(13).Then([](const DisplayState&) {
            EXPECT_EQ(VolumeCount, 1);
            EXPECT_EQ(EntryCount, 5);
            EXPECT_EQ(Entries[5]->Name.Str(), "README  TXT");  // the sixth entry stayed out
        }).Type("X");
        EXPECT_EQ(run.Run(), 0);
    }
}

// The limit comes from line three of the configuration file. Volume rows above it are dropped, but
// the entries are still all loaded: with a limit of 1 the GAMES volume is missing while its CHESS
// entry stays, giving 1 and 3.
TEST(CatalogFile, TooManyVolumes) {
    Sample sample = MakeSample();
    struct Case {
        const char* Max;
        std::string File;
        bool Message;
        int Volumes, Entries;
    };
    const Case cases[] = {
        {"2", sample.File, false, 2, 3},
        {"1", sample.File, true, 1, 3},
        {"0", sample.File, true, 0, 3},
        {"0", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.Dir.Write("VOLDEX.CFG", std::string("C\r\nC:\\VOLDEX.CAT\r\n") + c.Max + "\r\n");
        run.Dir.Write("VOLDEX.CAT", c.File);
        // The check and its key are scripted just where the message is expected. An empty file has
        // no volume to exceed a limit of 0, so that case goes straight to the menu.
        if (c.Message) {
            run.Machine.Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 2, 1, 68), "Too many volumes, Set Config to larger number, Save Config, and Exit");
                EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
            }).Type(" ");
        }
        int volumes = -1, entries = -1;
        run.Machine.Then([&](const DisplayState&) {
            volumes = VolumeCount;
            entries = EntryCount;
        }).Type("X");
        EXPECT_EQ(run.Run(), 0) << c.Max;
        EXPECT_EQ(volumes, c.Volumes) << c.Max;
        EXPECT_EQ(entries, c.Entries) << c.Max;
    }
}

TEST(CatalogFile, AnExistingFileThatCannotBeOpenedIsNeverReplaced) {
    ProgramRun run;
    // A directory in the file's place exists but cannot be opened as a file. That must end in
    // error 5 and not be handled like a missing file, which is replaced by a new empty one.
    std::filesystem::create_directory(run.Dir.Path / "VOLDEX.CAT");  // there, but no file
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 5);
    EXPECT_EQ(LastStopReport, "voldex: Runtime error 5 at LoadCatalog: C:\\VOLDEX.CAT: File access denied");
    EXPECT_TRUE(std::filesystem::is_directory(run.Dir.Path / "VOLDEX.CAT"));
}

// The volume and separator rows take nothing from the pool: 703 rows hold 700 entries and still
// fit without a warning. The screen shows 120 - 2 = 118 index slots and 701 - 700 = 1 entry
// unused.
TEST(CatalogFile, AFullPoolSavedWithItsVolumesLoadsWhole) {
    Sample sample = MakeSample();
    std::string file = sample.Rows[0] + sample.Rows[1] + sample.Rows[2];
    for (int i = 0; i < 700; ++i) file += sample.Rows[3 + static_cast<size_t>(i % 3)];
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", file);
    run.Machine.Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 21, 19, 42), "2 Volumes Indexed, 118 index slots unused.");
        EXPECT_EQ(Row(d, 22, 20, 39), "700 Files in catalog: 1 entries unused.");
    }).Type("S X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.Machine.Tones.empty());
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT").substr(3 * 76), file.substr(3 * 76));
}

TEST(CatalogFile, AMissingFileIsCreatedEmptyWithItsMessage) {
    ProgramRun run;
    // The start-up load fills memory with 2 volumes and 3 entries first, so the zeros checked at
    // the end prove that the second load clears what was held.
    run.Dir.Write("VOLDEX.CAT", MakeSample().File);
    // The menu clears the load's lines at once, so the load is called here
    // directly, after the file has gone.
    run.Machine
        .Then([&](const DisplayState&) {
            std::filesystem::remove(run.Dir.Path / "VOLDEX.CAT");
            LoadCatalog();
            // The screen is read after LoadCatalog has drawn on it, hence the global and not the
            // callback's argument.
            const DisplayState& d = plat::Display;
            const std::string first = "Loading catalog from:  C:\\VOLDEX.CAT";
            EXPECT_EQ(Row(d, 1), first + std::string(80 - first.size(), ' '));
            EXPECT_EQ(Row(d, 2, 1, 44), "Catalog File not found. Creating a new one. ");
            // AttrAt takes the column before the row, the reverse of Row: this is column 1 of row
            // 2.
            EXPECT_EQ(plat::AttrAt(d, 1, 2), 0x0E);
            EXPECT_EQ(d.CursorRow, 3);
            EXPECT_EQ(VolumeCount, 0);
            EXPECT_EQ(EntryCount, 0);
        })
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), "");
}

// A catalogue is kept on a host drive only: a path on any diskette drive, a
// bound image or a medium put in a drive, is refused with the reason.
TEST(CatalogFile, ACatalogueOnADisketteDriveIsRefused) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path / "sub");
    dir.Write("VOLDEX.DRV", "A: A.IMG\nD: sub\n");
    ASSERT_EQ(plat::InitDrives(dir.Str(), false), "");
    // E: gets its medium at run time, while A: is bound to an image by the table; both routes must
    // lead to the same refusal.
    plat::InsertMedium('E', std::make_shared<plat::fat::MemoryDevice>(std::string(1474560, '\0'), true));
    std::string host;
    // The second path has a small drive letter, so the refusal must not depend on case.
    for (const char* path : {"A:\\VOLDEX.CAT", "e:\\VOLDEX.CAT"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CatalogHostPath(path, host), 152);
        EXPECT_EQ(plat::IoReason(152), "Drive not ready: a catalogue is kept on a host drive only");
    }
    // A drive bound to a directory is accepted: D: leads into sub, and C: to the start-up
    // directory itself.
    EXPECT_EQ(CatalogHostPath("D:\\VOLDEX.CAT", host), 0);
    EXPECT_EQ(host, dir / "sub/VOLDEX.CAT");
    EXPECT_EQ(CatalogHostPath("C:\\VOLDEX.CAT", host), 0);
    EXPECT_EQ(host, dir / "VOLDEX.CAT");
    // Takes the medium out again, as the drives are shared state that outlives this test.
    plat::InsertMedium('E', nullptr);
}
