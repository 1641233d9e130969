// Start-up files and the printer stream that are not what they should be: a
// clear message and no hang, and nothing outside the bound drives touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "catalog/Catalog.h"
#include "support/CatBytes.h"
#include "support/Program.h"
#include "support/TempDir.h"

using plat::DisplayState;
namespace fs = std::filesystem;

namespace {

// A hang shows as a failure of the whole test program, never as a wait for
// the test's time limit.
struct HangGuard {
    // SIGALRM is left at its default action, which ends the process. A process has a single alarm
    // timer, so a second guard inside a live one would replace its deadline.
    explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
};

}  // namespace

TEST(HostileConfig, NotATextFileIsReportedNeverReplaced) {
    struct Case {
        const char* What;
        // Called on the run's own directory before the program starts, so each start-up file is
        // already in place when ReadConfiguration looks for it.
        std::function<void(const TempDir&)> Make;
        std::string Report;
    };
    const Case cases[] = {
        {"FIFO", [](const TempDir& d) { ::mkfifo((d / "VOLDEX.CFG").c_str(), 0644); },
         "voldex: Runtime error 5 at ReadConfiguration: VOLDEX.CFG: File access denied: a FIFO, not a text file"},
        {"directory", [](const TempDir& d) { fs::create_directory(d.Path / "VOLDEX.CFG"); },
         "voldex: Runtime error 5 at ReadConfiguration: VOLDEX.CFG: File access denied: a directory, not a text file"},
        {"4 GB sparse", [](const TempDir& d) {
             // The file begins with a valid drive and path, so its size alone has to cause the
             // refusal. truncate then extends it to 4,294,967,296 bytes without writing them; the
             // LL keeps the shift from overflowing an int.
             d.Write("VOLDEX.CFG", "C\r\nC:\\VOLDEX.CAT\r\n");
             ASSERT_EQ(::truncate((d / "VOLDEX.CFG").c_str(), 4LL << 30), 0);
         },
         "voldex: Runtime error 100 at ReadConfiguration: VOLDEX.CFG: Disk read error: larger than 64 KB, not a file of this kind"},
        {"just past 64 KB", [](const TempDir& d) { d.Write("VOLDEX.CFG", "C\r\nC:\\VOLDEX.CAT\r\n" + std::string(65536, ' ')); },
         "voldex: Runtime error 100 at ReadConfiguration: VOLDEX.CFG: Disk read error: larger than 64 KB, not a file of this kind"},
        {"symlink to /dev/zero", [](const TempDir& d) { fs::create_symlink("/dev/zero", d.Path / "VOLDEX.CFG"); },
         "voldex: Runtime error 5 at ReadConfiguration: VOLDEX.CFG: File access denied: a character device, not a text file"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        c.Make(run.Dir);
        run.Machine.Type("X");
        {
            // The inner block ends the guard right after the run, so the alarm cannot go off
            // during the checks or in the next case.
            HangGuard guard(10);
            run.Run();
        }
        EXPECT_EQ(LastStopReport, c.Report) << c.What;
        // The X stays unread: the program has to stop before the menu takes its first key.
        EXPECT_EQ(run.Machine.KeysRead, 0u) << c.What;
        EXPECT_FALSE(run.Dir.Exists("VOLDEX.CAT")) << c.What;
        // symlink_status looks at the link itself, so the /dev/zero case checks that the link is
        // still there, not its target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(run.Dir.Path / "VOLDEX.CFG"))) << c.What;
        // The defaults take 23 bytes (3 + 15 + 5), so a regular file under 100 bytes means they
        // were written over the original. Testing for a regular file first also keeps file_size,
        // which throws on a directory or FIFO, from being called on those.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(run.Dir.Path / "VOLDEX.CFG")) &&
                     fs::file_size(run.Dir.Path / "VOLDEX.CFG") < 100)
            << c.What << ": replaced by the defaults";
    }
    {  // exactly 64 KB is still a configuration file
        ProgramRun run;
        // The two lines take 3 + 12 = 15 bytes, and 65,521 blanks bring the file to exactly
        // 65,536.
        run.Dir.Write("VOLDEX.CFG", "C\r\nC:\\BIG.CAT\r\n" + std::string(65536 - 15, ' '));
        run.Machine.Type("X");
        EXPECT_EQ(run.Run(), 0) << LastStopReport;
        EXPECT_TRUE(run.Dir.Exists("BIG.CAT"));
    }
}

TEST(HostileConfig, AOneLineFileNamesThePathAndItsLine) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CFG", "C\r\n");
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(LastStopReport, "voldex: Runtime error 3 at LoadCatalog: \"\" (VOLDEX.CFG has no line 2): Path not found");
}

TEST(HostileConfig, AControlCharacterInAPathReachesStderrEscaped) {
    ProgramRun run;
    // ESC ]0; up to BEL is the sequence that sets a terminal's title, so printed raw it would act
    // on the user's terminal. The directory in the path does not exist, which makes the load fail
    // and report the path.
    run.Dir.Write("VOLDEX.CFG", "C\r\nC:\\NO\x1b]0;x\x07\\V.CAT\r\n");
    run.Machine.Type("X");
    // Capturing has to begin before the run. The whole of stderr is compared, so a second line or
    // a repeated report would fail too.
    testing::internal::CaptureStderr();
    run.Run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "voldex: Runtime error 3 at LoadCatalog: C:\\NO\\x1B]0;x\\x07\\V.CAT (VOLDEX.CFG line 2): Path not found\n");
}

TEST(HostileConfig, AnAbsoluteHostPathStaysInsideTheDrive) {
    TempDir outside;
    outside.Write("notes.txt", "a text file of the host, not a catalogue\n");
    const std::string host = outside / "notes.txt";
    {  // the place it names on C: does not exist: a clear stop, the file untouched
        ProgramRun run;
        run.Dir.Write("VOLDEX.CFG", "C\r\n" + host + "\r\n");
        // The load should stop before either key is read. If it did reach the menu, S would save
        // through the same path, and the last check of notes.txt would show any damage.
        run.Machine.Type("SX");
        EXPECT_EQ(run.Run(), 3);
        EXPECT_EQ(LastStopReport, "voldex: Runtime error 3 at LoadCatalog: " + host + " (VOLDEX.CFG line 2): Path not found");
    }
    {  // "/" reads as "\": the same names inside C: are what is loaded and saved
        ProgramRun run;
        // relative_path drops the leading "/", turning /tmp/x into tmp/x below the run's
        // directory. Joined with the absolute path, operator/ would discard the left side and give
        // the host's own directory.
        fs::create_directories(run.Dir.Path / outside.Path.relative_path());
        run.Dir.Write("VOLDEX.CFG", "C\r\n" + host + "\r\n");
        // Zero entries shows that the host's text was not read as a catalogue. Setting the flag
        // gives S a change to save; the blank answers its key prompt. The script holds no Y or N,
        // so the save must clear the flag for X to end the run.
        run.Machine.Then([](const DisplayState&) {
            EXPECT_EQ(EntryCount, 0);
            CatalogChanged = true;
        }).Type("S X");
        EXPECT_EQ(run.Run(), 0) << LastStopReport;
        EXPECT_TRUE(fs::exists(run.Dir.Path / outside.Path.relative_path() / "notes.txt"));
    }
    EXPECT_EQ(outside.Read("notes.txt"), "a text file of the host, not a catalogue\n");
}

TEST(HostileConfig, AnImmutableCatalogueIsReadAsAReadOnlyOneIs) {
    ProgramRun run;
    using namespace catbytes;
    std::string cat = VolumeRow("DISK1      ", "       1000", 0) + SeparatorRow() +
                      EntryRow("DISK1      ", "A       TXT", 1, 0, 0, "one");
    run.Dir.Write("VOLDEX.CAT", cat);
    // Setting the flag needs privileges and a file system that supports it, so a failure skips the
    // test before the program runs.
    if (std::system(("chattr +i " + (run.Dir / "VOLDEX.CAT") + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not allowed here";
    run.Machine.Then([](const DisplayState&) { EXPECT_EQ(EntryCount, 1); }).Type("X");
    int code = run.Run();
    // An immutable file cannot be deleted, even by root, so the flag comes off before the test
    // leaves and its directory is cleaned up.
    std::system(("chattr -i " + (run.Dir / "VOLDEX.CAT")).c_str());
    EXPECT_EQ(code, 0) << LastStopReport;
}

TEST(HostilePrinter, WhatIsNoPrinterIsReportedAtOnce) {
    struct Case {
        const char* What;
        std::function<void(const TempDir&)> Make;
        std::string Report;
    };
    const Case cases[] = {
        {"FIFO without reader", [](const TempDir& d) { ::mkfifo((d / "LPT1.PRN").c_str(), 0644); },
         "Printer not ready: nothing reads from it"},
        {"directory", [](const TempDir& d) { fs::create_directory(d.Path / "LPT1.PRN"); },
         "File access denied: a directory, not a printer"},
        {"/dev/zero", [](const TempDir& d) { fs::create_symlink("/dev/zero", d.Path / "LPT1.PRN"); },
         "File access denied: a memory device, not a printer"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        c.Make(run.Dir);
        run.Machine.Type("PX");
        {
            HangGuard guard(10);
            run.Run();
        }
        // Only this part of the report is matched; the text ahead of "at Printer" is left open.
        const std::string want = "at Printer: LPT1 (" + (run.Dir / "LPT1.PRN") + "): " + c.Report;
        EXPECT_NE(LastStopReport.find(want), std::string::npos) << c.What << ": " << LastStopReport;
        EXPECT_TRUE(run.Machine.Restored);
    }
    {  // a FIFO with a reader (a print spooler) takes the listing
        ProgramRun run;
        ASSERT_EQ(::mkfifo((run.Dir / "LPT1.PRN").c_str(), 0644), 0);
        // O_NONBLOCK lets a read-only open return with no writer present; without it this single
        // thread would wait here forever. The reader must exist before the run, or P would meet
        // the case of a FIFO nobody reads.
        int reader = ::open((run.Dir / "LPT1.PRN").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        run.Machine.Type("PX");
        EXPECT_EQ(run.Run(), 0) << LastStopReport;
        char got[16] = {};
        // The bytes wait in the pipe after the program has ended. The buffer is larger than the 4
        // expected, so extra output would change the count.
        EXPECT_EQ(::read(reader, got, sizeof got), 4);
        EXPECT_EQ(std::string(got, 4), "\x1B\x0F\x1B" "0");  // the printer setup of an empty catalogue
        ::close(reader);
    }
    {  // /dev/null is a printer that keeps nothing, on purpose
        ProgramRun run;
        fs::create_symlink("/dev/null", run.Dir.Path / "LPT1.PRN");
        run.Machine.Type("PX");
        EXPECT_EQ(run.Run(), 0) << LastStopReport;
    }
}
