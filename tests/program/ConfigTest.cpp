// VOLDEX.CFG at start-up and the Change Configuration dialog (C).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/Catalog.h"
#include "platform/Dos.h"
#include "shell/Config.h"
#include "support/Program.h"

using plat::AttrAt;
using plat::DisplayState;

// Reads the three settings from inside the script and compares them with what each file should
// give: drive letter, catalogue path and maximum number of volumes.
TEST(ConfigFile, LinesAsRead) {
    struct Case {
        std::string File;
        char Drive;
        std::string Path;
        int Max;
    };
    // A maximum of 500 or -5 falls back to 120, as does a missing third line, but 0 is kept.
    // Blanks round the number are ignored. In the last case just the first letter of line one
    // counts, and the path of 70 characters is cut to 64.
    const Case cases[] = {
        {"A\r\nC:\\CATS\\MY.CAT\r\n40\r\n", 'A', "C:\\CATS\\MY.CAT", 40},
        {"B\r\nC:\\X.CAT\r\n", 'B', "C:\\X.CAT", 120},       // two lines
        {"B\nC:\\X.CAT", 'B', "C:\\X.CAT", 120},             // line feeds only, no end
        {"B\rC:\\X.CAT\r40\r", 'B', "C:\\X.CAT", 40},        // carriage returns only
        {"A\r\nP\r\n500\r\n", 'A', "P", 120},
        {"A\r\nP\r\n-5\r\n", 'A', "P", 120},
        {"A\r\nP\r\n0\r\n", 'A', "P", 0},
        {"A\r\nP\r\n  7 \r\n", 'A', "P", 7},
        {"Dxyz\r\n" + std::string(70, 'p') + "\r\n1\r\n", 'D', std::string(64, 'p'), 1},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        // The first case keeps its catalogue in CATS, so the directory must be there before the
        // run.
        std::filesystem::create_directory(run.Dir.Path / "CATS");
        run.Dir.Write("VOLDEX.CFG", c.File);
        char drive = 0;
        std::string path;
        // None of the starting values is one a case expects, so a script that never gets to its
        // check fails.
        int max = -1;
        run.Machine
            .Then([&](const DisplayState&) {
                drive = DiskDrive;
                path = CatalogPath;
                max = MaxVolumes;
            })
            .Type("X");
        EXPECT_EQ(run.Run(), 0) << c.File;
        EXPECT_EQ(drive, c.Drive) << c.File;
        EXPECT_EQ(path, c.Path) << c.File;
        EXPECT_EQ(max, c.Max) << c.File;
        EXPECT_EQ(run.Dir.Read("VOLDEX.CFG"), c.File);  // reading never rewrites it
    }
}

// Text is treated differently from a number out of range: it stops the program with error 106,
// where 500 would give the default.
TEST(ConfigFile, LineThreeNotANumberStopsTheProgram) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CFG", "C\r\nC:\\VOLDEX.CAT\r\nlots\r\n");
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 106);
    EXPECT_EQ(LastStopReport, "voldex: Runtime error 106 at ReadConfiguration: VOLDEX.CFG: Invalid numeric format in line 3");
    // A missing catalogue is created when it is loaded, so its absence shows that the stop came
    // before the load.
    EXPECT_FALSE(run.Dir.Exists("VOLDEX.CAT"));
    EXPECT_EQ(run.Dir.Read("VOLDEX.CFG"), "C\r\nC:\\VOLDEX.CAT\r\nlots\r\n");
    EXPECT_TRUE(run.Machine.Restored);
}

TEST(ConfigFile, DiskDriveBecomesCurrentAndStartDriveReturnsAtExit) {
    ProgramRun run;
    std::filesystem::create_directory(run.Dir.Path / "floppy");
    run.Dir.Write("VOLDEX.DRV", "A: floppy\n");
    // The small letter is deliberate: the drive has to come out as 'A'.
    run.Dir.Write("VOLDEX.CFG", "a\r\nC:\\VOLDEX.CAT\r\n");
    char current = 0;
    // Has to be noted during the run, as the exit puts the start drive back.
    run.Machine.Then([&](const DisplayState&) { current = plat::CurrentDrive(); }).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(current, 'A');
    EXPECT_EQ(plat::CurrentDrive(), 'C');
    EXPECT_TRUE(run.Dir.Exists("VOLDEX.CAT"));  // the catalogue path carries its own drive
}

// No table gives Q: a place, yet this is no error: the program starts and ends normally and stays
// on C:.
TEST(ConfigFile, UnboundDiskDriveLeavesTheCurrentDrive) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CFG", "Q\r\nC:\\VOLDEX.CAT\r\n");
    char current = 0;
    run.Machine.Then([&](const DisplayState&) { current = plat::CurrentDrive(); }).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(current, 'C');
}

TEST(ConfigDialog, ShowsTheCurrentDefaults) {
    ProgramRun run;
    run.Machine.Type("C").Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 1, 1, 21), "Change Configuration ");
        EXPECT_EQ(AttrAt(d, 1, 1), 0x0A);
        EXPECT_EQ(Row(d, 2, 5, 17), "Current defaults:");
        // Column first, then row: column 5 of row 2, where the line checked just above begins.
        EXPECT_EQ(AttrAt(d, 5, 2), 0x20);
        EXPECT_EQ(Row(d, 4, 5, 28), "Load diskette from Drive: C ");
        EXPECT_EQ(Row(d, 6, 5, 33), "Catalog Path\\Name: C:\\VOLDEX.CAT ");
        EXPECT_EQ(Row(d, 8, 5, 31), "Maximum Number of Volumes: 120 ");
        EXPECT_EQ(AttrAt(d, 5, 8), 0x02);
        // The prompt starts at column 5 and is 26 characters long, so the cursor stands on the
        // drive letter at column 31.
        EXPECT_EQ(d.CursorCol, 31);
        EXPECT_EQ(d.CursorRow, 4);
    });
    // The script ends inside the dialog with no key to leave it, so the exit code says nothing
    // about this test and is not checked.
    run.Run();
}

// Enter at each of the three fields keeps its value, and N applies the result without touching the
// file. The maximum of 77 would show a fallback to the default of 120.
TEST(ConfigDialog, EnterEnterEnterNChangesNothingButTheDrive) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CFG", "C\r\nC:\\VOLDEX.CAT\r\n77\r\n");
    run.Machine.Type("C").Key(13).Key(13).Key(13)
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 12, 5, 27), "Save to Configuration file?");
            EXPECT_EQ(AttrAt(d, 5, 12), 0x0A);
            EXPECT_EQ(d.CursorCol, 32);
        })
        .Type("q\x1bN")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(DiskDrive, 'C');
            EXPECT_EQ(CatalogPath, "C:\\VOLDEX.CAT");
            EXPECT_EQ(MaxVolumes, 77);
            EXPECT_EQ(Row(d, 1, 27, 28), "  VOLDEX        Version 0.6 ");  // back at the menu
        })
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.Machine.Tones.empty());
    EXPECT_EQ(run.Dir.Read("VOLDEX.CFG"), "C\r\nC:\\VOLDEX.CAT\r\n77\r\n");
}

TEST(ConfigDialog, AllStepsWithRefusalsAndSave) {
    ProgramRun run;
    std::filesystem::create_directory(run.Dir.Path / "floppy");
    run.Dir.Write("VOLDEX.DRV", "B: floppy\n");
    run.Machine.Type("C")
        .Type("gz1")  // not A-F: ignored without a sound
        .Type("b")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 4, 31, 1), "B");
            // The letter alone moves on to the path, without Enter. The path prompt is 19
            // characters long from column 5, so its field starts at column 24.
            EXPECT_EQ(d.CursorCol, 24);  // now on the path
            EXPECT_EQ(d.CursorRow, 6);
        })
        .Type("C:\\A.CAT\r")
        .Then([](const DisplayState& d) {
            // The typed path covers the old one; the rest of the old one stays.
            EXPECT_EQ(Row(d, 6, 5, 33), "Catalog Path\\Name: C:\\A.CATX.CAT ");
            EXPECT_EQ(d.CursorCol, 32);
            EXPECT_EQ(d.CursorRow, 8);
        })
        .Type("abc\r")
        .Type("0\r")
        .Type("121\r")
        .Type("12345\r")  // its first four characters, 1234: out of range
        .Type("45\r")
        .Type("y")
        .Then([](const DisplayState&) {
            EXPECT_EQ(DiskDrive, 'B');
            // The drive takes effect at once, unlike the maximum.
            EXPECT_EQ(plat::CurrentDrive(), 'B');
            EXPECT_EQ(CatalogPath, "C:\\A.CAT");
            EXPECT_EQ(MaxVolumes, 120);  // the new maximum waits for the next start
        })
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
    // One tone for each refused maximum: abc, 0, 121 and 1234. The letters ignored at the drive
    // field add none.
    ASSERT_EQ(run.Machine.Tones.size(), 4u);
    for (auto& t : run.Machine.Tones) EXPECT_EQ(t, std::make_pair(200, 400));
    // The file gets the 45 although the running program still works with 120.
    EXPECT_EQ(run.Dir.Read("VOLDEX.CFG"), "B\r\nC:\\A.CAT\r\n45\r\n");
}

TEST(ConfigDialog, FileThatCannotBeWrittenStopsTheProgram) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CFG", "C\r\nC:\\VOLDEX.CAT\r\n");
    // A read-only file is refused as DOS refuses it, also for a process
    // whose rights would let it replace the file.
    std::filesystem::permissions(run.Dir.Path / "VOLDEX.CFG", std::filesystem::perms::owner_read);
    run.Machine.Type("C\r\r\rY");
    EXPECT_EQ(run.Run(), 5);
    // The report gives the full path and the reason, and the exit code is the same 5. The old file
    // must come through whole.
    EXPECT_EQ(LastStopReport, "voldex: Runtime error 5 at ConfigFile: C:\\VOLDEX.CFG: File access denied: the file is read-only");
    // The screen as the program left it: the answer echoed, the saving line.
    EXPECT_EQ(Row(plat::Display, 12, 5, 28), "Save to Configuration file?Y");
    EXPECT_EQ(Row(plat::Display, 13, 1, 24), "Saving to C:\\VOLDEX.CFG ");
    EXPECT_EQ(plat::AttrAt(plat::Display, 1, 13), 0x0A);
    EXPECT_EQ(run.Dir.Read("VOLDEX.CFG"), "C\r\nC:\\VOLDEX.CAT\r\n");
}

TEST(ConfigDialog, ZeroMaximumCannotBeKeptByEnter) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CFG", "C\r\nC:\\VOLDEX.CAT\r\n0\r\n");
    // The third Enter tries to keep the 0 from the file, which the dialog refuses with a tone
    // although start-up accepts it. The 3 typed next is taken, and a small n answers the question.
    run.Machine.Type("C").Key(13).Key(13).Key(13).Type("3\rn").Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Machine.Tones.size(), 1u);
}

TEST(ConfigDialog, YesWritesTheFileEvenUnchanged) {
    ProgramRun run;
    // Two lines with plain line feeds. The save writes them with carriage returns and adds the
    // maximum in force as a third line, so the file changes though no value did.
    run.Dir.Write("VOLDEX.CFG", "C\nC:\\VOLDEX.CAT\n");
    run.Machine.Type("C\r\r\rY").Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Dir.Read("VOLDEX.CFG"), "C\r\nC:\\VOLDEX.CAT\r\n120\r\n");
}

TEST(DriveTable, MalformedTablesGiveOneLine) {
    struct Case {
        std::string Table, Message;
    };
    const Case cases[] = {
        {"A: x\njunk\n", "VOLDEX.DRV line 2: expected \"X: path\", found \"junk\""},
        {"AB: x\n", "VOLDEX.DRV line 1: unknown drive \"AB:\" (A: to Z: or LPT1:)"},
        {"C: /tmp\n", "VOLDEX.DRV line 1: C: is always the start-up directory"},
        {"# fine\nB:   # no path\n", "VOLDEX.DRV line 2: no path after \"B:\""},
        // What the file holds reaches the terminal's own stream: never a raw control character.
        {"\x1b]0;owned\x07\x1b[2J: x\n", "VOLDEX.DRV line 1: unknown drive \"\\x1B]0;OWNED\\x07\\x1B[2J:\" (A: to Z: or LPT1:)"},
        {"A: x\n\x1b[31mred\x9b\n", "VOLDEX.DRV line 2: expected \"X: path\", found \"\\x1B[31mred\\x9B\""},
        {"B: \"open quote.img\n", "VOLDEX.DRV line 1: a double quote is not closed in \"B: \"open quote.img\""},
        {"B: sets/*/d.img\n",
         "VOLDEX.DRV line 1: a pattern may name the files of one directory only, not \"sets/*/d.img\" in \"B: sets/*/d.img\""},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.Dir.Write("VOLDEX.DRV", c.Table);
        run.Machine.Type("X");
        EXPECT_EQ(run.Run(), 2);
        EXPECT_EQ(LastStopReport, "voldex: " + c.Message);
        // The table is read before the program asks for a key, so the X in the script stays
        // unread.
        EXPECT_EQ(run.Machine.KeysRead, 0u);
        EXPECT_EQ(run.Dir.Read("VOLDEX.DRV"), c.Table);
    }
}

// Only a regular file of a few kilobytes is read as the table: a FIFO, a
// device or a huge file in its place is refused at once, unread and
// untouched, before any screen.
TEST(DriveTable, OnlyAShortRegularFileIsRead) {
    struct Case {
        std::string Name;
        // Puts the object in place of the table. It needs the run's directory, so it is called
        // after the ProgramRun exists and before Run.
        std::function<void(const TempDir&)> Make;
        std::string Message;
    };
    // The lambdas below hold this by reference, so it must be declared before them and outlive the
    // loop.
    const std::string table = "VOLDEX.DRV";
    const Case cases[] = {
        {"fifo", [&](const TempDir& d) { ASSERT_EQ(::mkfifo((d / table).c_str(), 0644), 0); },
         "VOLDEX.DRV: a FIFO, not a text file"},
        {"zero", [&](const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d / table); },
         "VOLDEX.DRV: a character device, not a text file"},
        {"directory", [&](const TempDir& d) { std::filesystem::create_directory(d / table); },
         "VOLDEX.DRV: a directory, not a text file"},
        {"sparse 4 GB",
         [&](const TempDir& d) {
             d.Write(table, "A: disk.img\n");
             // Extends the file without writing data, so the 4 GB need hardly any disk space. The
             // ull suffix is needed because 4 << 30 does not fit in a 32-bit int.
             std::filesystem::resize_file(d / table, 4ull << 30);
         },
         "VOLDEX.DRV: longer than 64 KB; a drive table is a short text file"},
        {"one byte too long",
         [&](const TempDir& d) { d.Write(table, "A: disk.img\n" + std::string(64 * 1024 - 12 + 1, '#')); },
         "VOLDEX.DRV: longer than 64 KB; a drive table is a short text file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ProgramRun run;
        c.Make(run.Dir);
        run.Machine.Type("X");
        EXPECT_EQ(run.Run(), 2);
        EXPECT_EQ(LastStopReport, "voldex: " + c.Message);
        EXPECT_EQ(run.Machine.KeysRead, 0u);
    }
    // The largest table allowed is read.
    ProgramRun run;
    // 12 bytes, 65523 marks and a line feed make exactly 65536. Together with the case one byte
    // longer, this fixes the limit on both sides.
    run.Dir.Write(table, "A: disk.img\n" + std::string(64 * 1024 - 13, '#') + "\n");
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(LastStopReport, "");
}

// A start-up directory where the drive table cannot be written: one line with
// the directory and the host's reason, nothing read, exit 2.
TEST(DriveTable, UncreatableTableNamesDirectoryAndReason) {
    TempDir base;
    struct Case {
        std::string Start, Reason;
    };
    std::vector<Case> cases = {{base / "missing", "No such file or directory"}};
    ::mkdir((base / "readonly").c_str(), 0555);
    if (::geteuid() != 0) cases.push_back({base / "readonly", "Permission denied"});  // root writes anyway
    // sysfs takes no new files, not even from root; the reason is whatever
    // the host gives for one.
    int probe = ::open("/sys/VOLDEX.DRV", O_WRONLY | O_CREAT | O_EXCL, 0644);
    // The errno of the failed open supplies the text that the program should report. On ENOENT, as
    // on a host without /sys, the case is left out. Nothing may come between the open and this
    // line that could change errno.
    if (probe < 0 && errno != ENOENT) cases.push_back({"/sys", std::strerror(errno)});
    // Should the host allow the new file after all, it is removed again and /sys does not become a
    // case.
    if (probe >= 0) {
        ::close(probe);
        ::unlink("/sys/VOLDEX.DRV");
    }
    for (const Case& c : cases) {
        ProgramRun run;
        run.Options.StartDir = c.Start;
        run.Machine.Type("X");
        EXPECT_EQ(run.Run(), 2) << c.Start;
        // The directory appears just as it was given in StartDir, followed by the host's own words
        // for the error.
        EXPECT_EQ(LastStopReport, "voldex: cannot create VOLDEX.DRV in " + c.Start + ": " + c.Reason);
        EXPECT_EQ(run.Machine.KeysRead, 0u);
    }
}
