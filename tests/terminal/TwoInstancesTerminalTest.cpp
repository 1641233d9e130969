// Two full-screen programs on one catalogue, on real terminals (tmux): the
// second is told which process has it and runs read-only; a hang-up keeps
// the edits that were not saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/CatBytes.h"
#include "support/TempDir.h"
#include "support/Tmux.h"

using tmuxtest::TmuxSession;

namespace {

// Three records of 76 bytes each: the volume at byte 0, the separator at 76 and the one entry at
// 152. The tests find the entry at 2 * 76 and compare whole files with a fresh copy, so another
// row here moves every offset and size they check.
std::string Catalogue() {
    using namespace catbytes;
    return VolumeRow("VOL1       ", "     100000", PackDate(1988, 3, 7)) + SeparatorRow() +
           EntryRow("VOL1       ", "F001    DAT", 1, PackTime(10, 30, 0), PackDate(1988, 3, 7), "Description 001");
}

// Seeing this line means the menu is back and the next key goes to it, so the tests wait for it
// before typing a menu letter.
constexpr const char* kMenuLine = "R) Read Catalog from Disk";

// Edits the one description in the browse and leaves it unsaved.
void EditUnsaved(TmuxSession& tmux) {
    tmux.Type("B");
    ASSERT_TRUE(tmux.WaitFor("E = Edit descr.")) << tmux.Capture();
    tmux.Type("E");
    ASSERT_TRUE(tmux.WaitFor("move selector bar")) << tmux.Capture();
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Edit line, hit Enter")) << tmux.Capture();
    // The text goes in ahead of what the field holds, so "Description 001" becomes "Kept
    // Description 001".
    tmux.Type("Kept ");
    ASSERT_TRUE(tmux.WaitFor("Kept Description 001")) << tmux.Capture();
    // Enter takes the line and Escape leaves the browse; the one wait for the menu covers both
    // keys.
    tmux.Keys("Enter");
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitFor(kMenuLine)) << tmux.Capture();

}

}  // namespace

TEST(TwoInstancesTerminal, TheSecondIsToldAndRunsReadOnly) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.Write("VOLDEX.CAT", Catalogue());
    // The quotes keep the path one word for the shell, even with spaces in it.
    const std::string binary = std::string("'") + VOLDEX_BINARY + "'";
    TmuxSession first, second;
    ASSERT_TRUE(first.Start(binary, dir.Str()));
    ASSERT_TRUE(first.WaitFor(kMenuLine)) << first.Capture();
    // Read only once the menu is up, since by then the lock has been taken and its file written.
    const std::string lock = dir.Read("VOLDEX.LCK");
    ASSERT_FALSE(lock.empty());
    // The process number is the text before the first blank: "4321 host" gives "4321".
    const std::string pid = lock.substr(0, lock.find(' '));

    // Same directory, and the first program is still running: that overlap is what brings up the
    // notice.
    ASSERT_TRUE(second.Start(binary, dir.Str()));
    ASSERT_TRUE(second.WaitFor("This catalog is in use by process " + pid + " on ")) << second.Capture();
    ASSERT_TRUE(second.WaitFor("Hit Enter to use it read-only")) << second.Capture();
    second.Keys("Enter");
    ASSERT_TRUE(second.WaitFor(kMenuLine)) << second.Capture();
    second.Type("S");
    ASSERT_TRUE(second.WaitFor("Not saved: the catalog is read-only, in use by process " + pid)) << second.Capture();
    ASSERT_TRUE(second.WaitFor("Hit any key to continue")) << second.Capture();
    second.Type(" ");
    ASSERT_TRUE(second.WaitFor(kMenuLine)) << second.Capture();
    // No save question comes up here: the refused save leaves nothing pending, and the program
    // ends with 0.
    second.Type("X");
    EXPECT_EQ(second.ExitCode(), 0) << second.Capture();

    // The first one still writes.
    first.Type("S");
    ASSERT_TRUE(first.WaitFor("1 entries saved")) << first.Capture();
    first.Type(" ");
    ASSERT_TRUE(first.WaitFor(kMenuLine)) << first.Capture();
    first.Type("X");
    EXPECT_EQ(first.ExitCode(), 0) << first.Capture();
    const std::string saved = dir.Read("VOLDEX.CAT");
    // Must hold before the next line, as substr throws when the file is shorter than the 152 bytes
    // it skips.
    ASSERT_EQ(saved.size(), 3u * 76);
    // Only the entry record is compared; the volume and separator records before it are left out.
    EXPECT_EQ(saved.substr(2 * 76), Catalogue().substr(2 * 76));
    EXPECT_FALSE(dir.Exists("VOLDEX.LCK"));

    // With the first one gone, a new one has the catalogue to itself.
    TmuxSession third;
    ASSERT_TRUE(third.Start(binary, dir.Str()));
    // The menu comes up without a key being hit, where the second program first stopped at its
    // notice.
    ASSERT_TRUE(third.WaitFor(kMenuLine)) << third.Capture();
    EXPECT_EQ(third.Capture().find("in use by"), std::string::npos);
    third.Type("X");
    EXPECT_EQ(third.ExitCode(), 0) << third.Capture();
}

TEST(HangUpTerminal, SighupKeepsTheEditAndTheNextStartBringsItBack) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.Write("VOLDEX.CAT", Catalogue());
    const std::string binary = std::string("'") + VOLDEX_BINARY + "'";
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Start(binary, dir.Str()));
    ASSERT_TRUE(tmux.WaitFor(kMenuLine)) << tmux.Capture();
    ASSERT_NO_FATAL_FAILURE(EditUnsaved(tmux));

    const std::string lock = dir.Read("VOLDEX.LCK");
    ASSERT_FALSE(lock.empty());
    // The signal has to reach the program itself, and the lock file gives its own process number,
    // whatever shell tmux started it from.
    const pid_t pid = std::stoi(lock.substr(0, lock.find(' ')));
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    // The shell's convention for an end by signal: 128 + 1 = 129 for SIGHUP.
    EXPECT_EQ(tmux.ExitCode(), 128 + SIGHUP) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("voldex: the terminal hung up: the changes not saved are kept in"), std::string::npos)
        << tmux.Capture();
    const std::string kept = dir.Read("VOLDEX.RCV");
    // The kept file has the catalogue's own layout, so the same offsets serve for both: three
    // records, 228 bytes.
    ASSERT_EQ(kept.size(), 3u * 76);
    // 20 characters of text and 13 blanks fill the field's 33.
    const std::string edited = "Kept Description 001" + std::string(13, ' ');  // the editor keeps the field's width
    // The description starts 32 bytes into the entry record: 152 + 32 = 184.
    EXPECT_EQ(catbytes::GetStr(kept, 2 * 76 + 32), edited);
    EXPECT_EQ(dir.Read("VOLDEX.CAT"), Catalogue());  // the catalogue itself as it was
    EXPECT_FALSE(dir.Exists("VOLDEX.LCK"));

    TmuxSession again;
    ASSERT_TRUE(again.Start(binary, dir.Str()));
    ASSERT_TRUE(again.WaitFor("Hit Enter to load it, or Esc to keep the catalog file.")) << again.Capture();
    again.Keys("Enter");
    ASSERT_TRUE(again.WaitFor(kMenuLine)) << again.Capture();
    // Edits loaded from the kept file still count as unsaved, so leaving asks the question; only
    // the Y writes them into the catalogue.
    again.Type("X");
    ASSERT_TRUE(again.WaitFor("Do you want to Save?")) << again.Capture();
    again.Type("Y");
    EXPECT_EQ(again.ExitCode(), 0) << again.Capture();
    EXPECT_EQ(catbytes::GetStr(dir.Read("VOLDEX.CAT"), 2 * 76 + 32), edited);
}

TEST(HangUpTerminal, CtrlCOnATooSmallScreenKeepsTheEditToo) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.Write("VOLDEX.CAT", Catalogue());
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Start(std::string("'") + VOLDEX_BINARY + "'", dir.Str()));
    ASSERT_TRUE(tmux.WaitFor(kMenuLine)) << tmux.Capture();
    ASSERT_NO_FATAL_FAILURE(EditUnsaved(tmux));
    // Shrinking the pane after the edit puts the program in its too-small state while the change
    // is still only in memory.
    tmux.Resize(60, 20);
    ASSERT_TRUE(tmux.WaitFor("Ctrl+C quits")) << tmux.Capture();
    tmux.Keys("C-c");
    // 128 + 2 = 130, the same convention as for the hang-up.
    EXPECT_EQ(tmux.ExitCode(), 128 + SIGINT) << tmux.Capture();
    std::string joined;  // the narrow pane wraps the line
    // The pieces are joined with nothing between them, as a wrap can fall in the middle of a word
    // or of the path.
    for (const std::string& line : tmuxtest::PaneLines(tmux.Capture())) joined += line;
    EXPECT_NE(joined.find("voldex: the program was interrupted: the changes not saved are kept in " + (dir / "VOLDEX.RCV")),
              std::string::npos)
        << tmux.Capture();
    EXPECT_EQ(catbytes::GetStr(dir.Read("VOLDEX.RCV"), 2 * 76 + 32), "Kept Description 001" + std::string(13, ' '));
    EXPECT_EQ(dir.Read("VOLDEX.CAT"), Catalogue());
}

TEST(SaveTerminal, AFileSizeLimitIsACleanErrorAndTheTerminalComesBack) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    // Three records and 30 copies of the entry make 33 * 76 = 2508 bytes. The file is written by
    // the test itself, outside the limit, so only the program's save can run into it.
    std::string big = Catalogue();
    for (int i = 0; i < 30; ++i) big += big.substr(2 * 76, 76);  // 2.5 KB, above the limit of 1 KB
    dir.Write("VOLDEX.CAT", big);
    // This and the drive file are there before the program starts, so that the count at the end
    // shows whatever it left behind.
    dir.Write("VOLDEX.CFG", "C\r\nC:\\VOLDEX.CAT\r\n120\r\n");
    dir.Write("VOLDEX.DRV", "A: A.IMG\n");
    TmuxSession tmux;
    // The inner shell sets the limit for itself alone, then exec turns it into the program, which
    // keeps the limit and hands its exit code straight back. The path arrives as $0, so it needs
    // no second level of quoting.
    ASSERT_TRUE(tmux.Start(std::string("sh -c 'ulimit -f 1; exec \"$0\"' '") + VOLDEX_BINARY + "'", dir.Str()));
    ASSERT_TRUE(tmux.WaitFor(kMenuLine)) << tmux.Capture();
    tmux.Type("S");
    // Passing the limit also raises SIGXFSZ, which ends a process by default; the message shows
    // that the program lives on and reports the failed write.
    ASSERT_TRUE(tmux.WaitFor("Not saved: error 101, File too large")) << tmux.Capture();
    tmux.Type(" ");
    ASSERT_TRUE(tmux.WaitFor(kMenuLine)) << tmux.Capture();
    tmux.Type("X");
    EXPECT_EQ(tmux.ExitCode(), 0) << tmux.Capture();
    // The shell's own line after the program: the terminal is the shell's again.
    EXPECT_NE(tmux.Capture().find("VOLDEX Completed."), std::string::npos) << tmux.Capture();
    // The failed save must not have cut or replaced the old file.
    EXPECT_EQ(dir.Read("VOLDEX.CAT"), big);
    size_t entries = 0;
    // The comparison adds 1 for every name but the catalogue's and 0 for the catalogue.
    for (auto& e : std::filesystem::directory_iterator(dir.Path)) entries += e.path().filename() != "VOLDEX.CAT";
    EXPECT_EQ(entries, 2u);  // VOLDEX.CFG and VOLDEX.DRV: no temporary, and the lock gone
}
