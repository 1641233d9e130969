// The real program on a real terminal (tmux): what the user sees at start,
// at exit, in a window that is too small or larger than the grid, under a
// Latin-1 locale, while it works, after Ctrl+Z, and after it is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Display.h"
#include "platform/Headless.h"
#include "shell/Program.h"
#include "support/CatBytes.h"
#include "support/Tmux.h"

namespace {

using tmuxtest::TmuxSession;

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEED_TOOLS("tmux");
        char pattern[] = "/tmp/voldex-term-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        tmux_.Kill();
        // A program still running as the server goes may remove its lock
        // file meanwhile.
        std::error_code error;
        for (int tries = 0; tries < 20 && !dir_.empty() && std::filesystem::exists(dir_); ++tries) {
            std::filesystem::remove_all(dir_, error);
            if (error) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    static std::string Binary() { return std::string("'") + VOLDEX_BINARY + "'"; }

    // The program, started by the pane's shell.
    pid_t ProgramPid() {
        int sh = tmux_.ShellPid();
        std::ifstream list("/proc/" + std::to_string(sh) + "/task/" + std::to_string(sh) + "/children");
        pid_t child = 0;
        list >> child;
        return child;
    }

    TmuxSession tmux_;
    std::string dir_;
};

constexpr const char* kMenuLine = "R) Read Catalog from Disk";

// The pane's lines joined by blanks, for a message that wraps at the edge.
std::string Flat(std::string screen) {
    for (char& c : screen)
        if (c == '\n') c = ' ';
    return screen;
}

// The pane's text when it shows grid d with its first cell at (left, top).
std::string PaneOf(const plat::DisplayState& d, int cols, int rows, int left = 0, int top = 0) {
    std::string text;
    for (int y = 0; y < rows; ++y) {
        std::string line;
        int r = y - top + 1;
        if (r >= 1 && r <= plat::kRows) {
            line.assign(static_cast<size_t>(left), ' ');
            for (int c = 1; c <= plat::kCols && left + c <= cols; ++c)
                plat::AppendUtf8(line, plat::Cp437ToUnicode(plat::CharAt(d, c, r)));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

// The grids the headless machine shows at each key wait for these keys.
std::vector<plat::DisplayState> HeadlessWaits(const std::string& dir, const std::string& keys) {
    plat::HeadlessMachine machine;
    machine.Type(keys);
    RunOptions options;
    options.StartDir = dir;
    try {
        RunVoldex(machine, options);
    } catch (const plat::ScriptEnded&) {
    }
    return machine.Waits;
}

// Shell commands that print the terminal's line mode after the program.
constexpr const char* kShowLineMode =
    "; echo STATUS=$?; stty -a | tr -s ' ;' '\\n\\n' | grep -x -e -icanon -e icanon -e -echo -e echo | tr '\\n' ' ';"
    " echo END";

TEST_F(TerminalTest, ShowsTheMainMenuAndExitsWithX) {
    ASSERT_TRUE(tmux_.Start(Binary(), dir_));
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    std::string screen = tmux_.Capture();
    EXPECT_NE(screen.find("0 Volumes Indexed, 120 index slots unused."), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u2554\u2550\u2550"), std::string::npos) << "no frame corner:\n" << screen;
    EXPECT_NE(screen.find("\u2551  X) Exit VOLDEX"), std::string::npos) << screen;

    // Ctrl+C is a key to the program, not a signal that ends it.
    tmux_.Keys("C-c");
    tmux_.Type("X");
    ASSERT_TRUE(tmux_.WaitFor("VOLDEX Completed.")) << tmux_.Capture();
    EXPECT_EQ(tmux_.ExitCode(), 0);
    // Back on the normal screen: the menu is gone, the closing line stays.
    screen = tmux_.Capture();
    EXPECT_EQ(screen.find(kMenuLine), std::string::npos) << screen;
}

TEST_F(TerminalTest, TooSmallWindowWaitsUntilEnlarged) {
    ASSERT_TRUE(tmux_.Start(Binary(), dir_, 70, 20));
    ASSERT_TRUE(tmux_.WaitFor("VOLDEX needs a terminal of at least 80x25;")) << tmux_.Capture();
    std::string screen = tmux_.Capture();
    EXPECT_NE(Flat(screen).find("VOLDEX needs a terminal of at least 80x25; this one is 70x20. Enlarge it to go on; Ctrl+C quits."),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(kMenuLine), std::string::npos) << screen;

    tmux_.Resize(80, 25);
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    screen = tmux_.Capture();
    EXPECT_EQ(screen.find("Enlarge it"), std::string::npos) << screen;
    EXPECT_NE(screen.find("0 Volumes Indexed, 120 index slots unused."), std::string::npos) << screen;

    // Shrinking again brings the message back; the menu returns whole.
    tmux_.Resize(60, 25);
    ASSERT_TRUE(tmux_.WaitFor("60x25.")) << tmux_.Capture();
    tmux_.Resize(100, 30);
    ASSERT_TRUE(tmux_.WaitFor("0 Volumes Indexed, 120 index slots unused.")) << tmux_.Capture();
    tmux_.Type("X");
    EXPECT_EQ(tmux_.ExitCode(), 0);
}

// 80x24, the usual default: the program says how to leave, and Ctrl+C ends
// it as a hang-up does, with the terminal back in its line mode.
TEST_F(TerminalTest, TooSmallWindowEndsWithCtrlC) {
    ASSERT_TRUE(tmux_.Start(Binary() + kShowLineMode, dir_, 80, 24));
    ASSERT_TRUE(tmux_.WaitFor("Ctrl+C quits.")) << tmux_.Capture();
    EXPECT_NE(Flat(tmux_.Capture()).find("this one is 80x24. Enlarge it to go on; Ctrl+C quits."), std::string::npos)
        << tmux_.Capture();
    tmux_.Type("qX");  // other keys do nothing here
    tmux_.Keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(tmux_.Capture().find("STATUS="), std::string::npos) << tmux_.Capture();
    tmux_.Keys("C-c");
    ASSERT_TRUE(tmux_.WaitFor("END")) << tmux_.Capture();
    std::string screen = tmux_.Capture();
    EXPECT_NE(screen.find("STATUS=" + std::to_string(128 + SIGINT)), std::string::npos) << screen;
    EXPECT_NE(screen.find("icanon echo END"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Enlarge it"), std::string::npos) << "still on the program's screen:\n" << screen;
}

// A terminal that cannot place the cursor is refused before the program
// writes anything, its start-up files included.
TEST_F(TerminalTest, DumbTerminalIsRefused) {
    ASSERT_TRUE(tmux_.Start("TERM=dumb " + Binary(), dir_));
    EXPECT_EQ(tmux_.ExitCode(), 1) << tmux_.Capture();
    EXPECT_NE(Flat(tmux_.Capture()).find("voldex: the terminal \"dumb\" cannot place the cursor;"), std::string::npos)
        << tmux_.Capture();
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// In a larger pane the grid stands in the middle.
TEST_F(TerminalTest, LargerPaneShowsTheGridCentred) {
    std::vector<plat::DisplayState> waits = HeadlessWaits(dir_, "");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    ASSERT_EQ(waits.size(), 1u);
    ASSERT_TRUE(tmux_.Start(Binary(), dir_, 120, 40));
    std::string want = PaneOf(waits[0], 120, 40, 20, 7), got;
    for (int tries = 0; tries < 200 && (got = tmux_.Capture()) != want; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(got, want);
    tmux_.Type("X");
    EXPECT_EQ(tmux_.ExitCode(), 0);
}

// Ctrl+Z gives the shell back with the terminal in its line mode; fg brings
// the menu back whole.
TEST_F(TerminalTest, CtrlZSuspendsAndFgRedraws) {
    // A shell with job control, in which the program is started.
    ASSERT_TRUE(tmux_.Start("PS1='$ ' bash --norc --noprofile -i", dir_));
    ASSERT_TRUE(tmux_.WaitFor("$")) << tmux_.Capture();
    tmux_.Type(Binary());
    tmux_.Keys("Enter");
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    tmux_.Keys("C-z");
    ASSERT_TRUE(tmux_.WaitFor("Stopped")) << tmux_.Capture();
    EXPECT_EQ(tmux_.Capture().find(kMenuLine), std::string::npos) << tmux_.Capture();
    tmux_.Type("stty -a | tr -s ' ;' '\\n\\n' | grep -x -e -icanon -e icanon | tr '\\n' ' '; echo MODE");
    tmux_.Keys("Enter");
    ASSERT_TRUE(tmux_.WaitFor("icanon MODE")) << tmux_.Capture();
    tmux_.Type("fg");
    tmux_.Keys("Enter");
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    std::string screen = tmux_.Capture();
    EXPECT_NE(screen.find("0 Volumes Indexed, 120 index slots unused."), std::string::npos) << screen;
    EXPECT_EQ(screen.find("MODE"), std::string::npos) << screen;
    // The program still works, and Ctrl+Z holds at a prompt too.
    tmux_.Type("C");
    ASSERT_TRUE(tmux_.WaitFor("Change Configuration")) << tmux_.Capture();
    tmux_.Keys("C-z");
    ASSERT_TRUE(tmux_.WaitFor("Stopped")) << tmux_.Capture();
    tmux_.Type("fg");
    tmux_.Keys("Enter");
    ASSERT_TRUE(tmux_.WaitFor("Change Configuration")) << tmux_.Capture();
    for (int field = 0; field < 3; ++field) tmux_.Keys("Enter");  // every value kept
    ASSERT_TRUE(tmux_.WaitFor("Save to Configuration file?")) << tmux_.Capture();
    tmux_.Type("N");
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    tmux_.Type("X");
    ASSERT_TRUE(tmux_.WaitFor("VOLDEX Completed.")) << tmux_.Capture();
}

// Under a Latin-1 locale the frames are drawn with the terminal's
// line-drawing set, not as UTF-8.
TEST_F(TerminalTest, LatinOneLocaleDrawsFramesWithTheLineDrawingSet) {
    std::string locales = dir_ + "-locales";
    std::string make = "localedef -i en_US -f ISO-8859-1 '" + locales + "/en_US.ISO-8859-1' >/dev/null 2>&1";
    std::filesystem::create_directory(locales);
    int made = std::system(make.c_str());
    if (made != 0 || !std::filesystem::exists(locales + "/en_US.ISO-8859-1")) {
        std::filesystem::remove_all(locales);
        GTEST_SKIP() << "localedef could not make an ISO-8859-1 locale (needs the locales' sources)";
    }
    std::string env = "LOCPATH='" + locales + "' LANG=en_US.ISO-8859-1 LC_ALL=en_US.ISO-8859-1 ";
    ASSERT_TRUE(tmux_.Start(env + Binary() + "; echo CODESET=$(LOCPATH='" + locales +
                                "' LC_ALL=en_US.ISO-8859-1 locale charmap)",
                            dir_));
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    // The double lines of the PC's frame come out as the single ones the
    // line-drawing set has: its letters, after the switch to that set.
    std::string screen = tmux_.Capture();
    EXPECT_NE(screen.find("lqqqqqqqqqqqqqq  VOLDEX"), std::string::npos) << screen;
    EXPECT_NE(screen.find("x  X) Exit VOLDEX"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\u2554"), std::string::npos) << screen;
    std::string raw = tmux_.CaptureWithEscapes();
    EXPECT_NE(raw.find("\016lqqq"), std::string::npos) << raw;  // tmux shows the set as shift-out
    tmux_.Type("X");
    ASSERT_TRUE(tmux_.WaitFor("CODESET=ISO-8859-1")) << tmux_.Capture();
    std::filesystem::remove_all(locales);
}

// A killed or crashing program leaves the terminal in its normal line mode.
TEST_F(TerminalTest, SignalsLeaveTheTerminalUsable) {
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(sig);
        std::string cmd = Binary() + kShowLineMode;
        ASSERT_TRUE(tmux_.Start(cmd, dir_));
        ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
        pid_t program = ProgramPid();
        ASSERT_GT(program, 0);
        ASSERT_EQ(::kill(program, sig), 0);
        ASSERT_TRUE(tmux_.WaitFor("END")) << tmux_.Capture();
        std::string screen = tmux_.Capture();
        EXPECT_NE(screen.find("STATUS=" + std::to_string(128 + sig)), std::string::npos) << screen;
        EXPECT_NE(screen.find("icanon echo END"), std::string::npos) << screen;
        EXPECT_EQ(screen.find(kMenuLine), std::string::npos) << "still on the program's screen:\n" << screen;
        tmux_.Kill();
    }
}

// What the program writes before long work is seen while the work goes on:
// here a catalogue on a slow medium, every block read taking 80 ms (strace
// delays them), shows "Loading catalog from:" before the menu. The program
// reads no key until the menu, so only the screen shown while it works can
// show the text.
TEST_F(TerminalTest, TextBeforeLongWorkIsSeen) {
    if (std::system("strace -qq -o /dev/null -e trace=pread64 -e inject=pread64:delay_exit=1 true 2>/dev/null") != 0)
        GTEST_SKIP() << "strace cannot delay system calls here (not installed, or tracing is not allowed)";
    using namespace catbytes;
    std::string cat = VolumeRow("DISK01     ", "     100000", PackDate(1988, 3, 7)) + SeparatorRow();
    for (int i = 1; i <= 600; ++i)
        cat += EntryRow("DISK01     ", "FILE    TXT", i, PackTime(10, 0, 0), PackDate(1988, 3, 7), "entry");
    {
        std::ofstream f(dir_ + "/VOLDEX.CAT", std::ios::binary);
        f << cat;
    }
    // The leak checker of a sanitizer build cannot run under a tracer.
    ASSERT_TRUE(tmux_.Start("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=pread64"
                            " -e inject=pread64:delay_exit=80000 " + Binary(),
                            dir_));
    ASSERT_TRUE(tmux_.WaitFor("Loading catalog from:  C:\\VOLDEX.CAT")) << tmux_.Capture();
    EXPECT_EQ(tmux_.Capture().find(kMenuLine), std::string::npos) << tmux_.Capture();
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine, 60000)) << tmux_.Capture();
    EXPECT_NE(tmux_.Capture().find("600 Files in catalog"), std::string::npos) << tmux_.Capture();
    tmux_.Type("X");
    EXPECT_EQ(tmux_.ExitCode(), 0) << tmux_.Capture();
}

// With swap lists the window title names the diskettes in the drives; it
// follows Ctrl+F4, and the title from before comes back at the end (here
// tmux's own, the host's name).
TEST_F(TerminalTest, WindowTitleNamesTheSwappedDiskettes) {
    {
        std::ofstream(dir_ + "/VOLDEX.DRV") << "A: d1.img d2.img\n";
        std::ofstream(dir_ + "/d1.img") << "";
        std::ofstream(dir_ + "/d2.img") << "";
    }
    ASSERT_TRUE(tmux_.Start(Binary(), dir_));
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    auto titleBecomes = [&](const std::string& want) {
        std::string got;
        for (int tries = 0; tries < 100 && (got = tmux_.PaneTitle()) != want; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return got;
    };
    EXPECT_EQ(titleBecomes("VOLDEX  A: d1.img (1 of 2)"), "VOLDEX  A: d1.img (1 of 2)");
    tmux_.Keys("C-F4");
    EXPECT_EQ(titleBecomes("VOLDEX  A: d2.img (2 of 2)"), "VOLDEX  A: d2.img (2 of 2)");
    tmux_.Type("X");
    ASSERT_TRUE(tmux_.WaitFor("VOLDEX Completed.")) << tmux_.Capture();
    std::string after;
    for (int tries = 0; tries < 100 && (after = tmux_.PaneTitle()).rfind("VOLDEX", 0) == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(after.rfind("VOLDEX", 0), std::string::npos) << after;
}

// A hang-up with an edit not saved: the terminal is restored, the process
// ends as the signal would, and the edit is kept in the recovery file.
TEST_F(TerminalTest, HangUpKeepsTheEditInTheRecoveryFile) {
    using namespace catbytes;
    std::string cat = VolumeRow("DISK01     ", "     100000", PackDate(1988, 3, 7)) + SeparatorRow() +
                      EntryRow("DISK01     ", "README  TXT", 100, PackTime(10, 0, 0), PackDate(1988, 3, 7), "old");
    {
        std::ofstream f(dir_ + "/VOLDEX.CAT", std::ios::binary);
        f << cat;
    }
    ASSERT_TRUE(tmux_.Start(Binary() + " 2>&1" + kShowLineMode, dir_));
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    tmux_.Type("B");
    ASSERT_TRUE(tmux_.WaitFor("README")) << tmux_.Capture();
    tmux_.Type("E");
    ASSERT_TRUE(tmux_.WaitFor("move selector bar")) << tmux_.Capture();
    tmux_.Keys("Enter");
    ASSERT_TRUE(tmux_.WaitFor("Edit line, hit Enter")) << tmux_.Capture();
    tmux_.Type("new ");
    ASSERT_TRUE(tmux_.WaitFor("new old")) << tmux_.Capture();
    tmux_.Keys("Enter");
    tmux_.Keys("Escape");
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    pid_t program = ProgramPid();
    ASSERT_GT(program, 0);
    ASSERT_EQ(::kill(program, SIGHUP), 0);
    ASSERT_TRUE(tmux_.WaitFor("END")) << tmux_.Capture();
    std::string screen = tmux_.Capture();
    EXPECT_NE(screen.find("STATUS=" + std::to_string(128 + SIGHUP)), std::string::npos) << screen;
    EXPECT_NE(screen.find("icanon echo END"), std::string::npos) << screen;
    EXPECT_NE(Flat(screen).find("voldex: the terminal hung up: the changes not saved are kept in"), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(kMenuLine), std::string::npos) << screen;
    std::ifstream rcv(dir_ + "/VOLDEX.RCV", std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(rcv)), std::istreambuf_iterator<char>());
    ASSERT_EQ(kept.size(), cat.size());
    EXPECT_EQ(GetStr(kept.substr(2 * 76, 76), 32).substr(0, 7), "new old");
}

// The terminal goes away (its tmux server ends): the run ends and keeps the
// edit, with SIGHUP coming (often twice) and with SIGHUP ignored (nohup),
// where the key wait sees the hang-up itself.
TEST_F(TerminalTest, TerminalGoneEndsTheRunAndKeepsTheEdit) {
    using namespace catbytes;
    std::string cat = VolumeRow("DISK01     ", "     100000", PackDate(1988, 3, 7)) + SeparatorRow() +
                      EntryRow("DISK01     ", "README  TXT", 100, PackTime(10, 0, 0), PackDate(1988, 3, 7), "old");
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGHUP ignored" : "SIGHUP");
        std::filesystem::remove(dir_ + "/VOLDEX.RCV");
        {
            std::ofstream f(dir_ + "/VOLDEX.CAT", std::ios::binary);
            f << cat;
        }
        ASSERT_TRUE(tmux_.Start(ignored ? "sh -c \"trap '' HUP; exec " + Binary() + "\"" : Binary(), dir_));
        ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
        tmux_.Type("BE");
        ASSERT_TRUE(tmux_.WaitFor("move selector bar")) << tmux_.Capture();
        tmux_.Keys("Enter");
        ASSERT_TRUE(tmux_.WaitFor("Edit line, hit Enter")) << tmux_.Capture();
        tmux_.Type("new ");
        ASSERT_TRUE(tmux_.WaitFor("new old")) << tmux_.Capture();
        tmux_.Keys("Enter");
        tmux_.Keys("Escape");
        ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
        pid_t program = ProgramPid();
        ASSERT_GT(program, 0);
        tmux_.Kill();
        bool gone = false;
        for (int tries = 0; tries < 200 && !gone; ++tries) {
            gone = ::kill(program, 0) != 0;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(gone) << "the program is still running without its terminal";
        std::ifstream rcv(dir_ + "/VOLDEX.RCV", std::ios::binary);
        std::string kept((std::istreambuf_iterator<char>(rcv)), std::istreambuf_iterator<char>());
        ASSERT_EQ(kept.size(), cat.size());
        EXPECT_EQ(GetStr(kept.substr(2 * 76, 76), 32).substr(0, 7), "new old");
    }
}

// The screen the terminal shows after every key equals the grid the
// program drew, row for row: the update sends only changes (scrolled
// blocks, skipped and repeated cells, erased row ends), so a wrong cursor
// step or a stale cell would show here. In colour and in monochrome.
TEST_F(TerminalTest, ScreenFollowsTheGridThroughScrollingAndPaging) {
    using namespace catbytes;
    static const char* names[] = {"README  TXT", "SETUP   EXE", "GAMES   DOC", "LIST    COM", "NOTES      "};
    std::string cat = VolumeRow("DISK01     ", "     100000", PackDate(1988, 3, 7)) +
                      VolumeRow("DISK02     ", "      20000", PackDate(1988, 3, 8)) + SeparatorRow();
    for (int i = 1; i <= 70; ++i)
        cat += EntryRow(i <= 35 ? "DISK01     " : "DISK02     ", names[i % 5], i * 137 % 90000,
                        PackTime(i % 24, i % 60, 0), PackDate(1985 + i % 7, 1 + i % 12, 1 + i % 28),
                        std::string("file number ") + std::to_string(i) + std::string(static_cast<size_t>(i % 9), '.'));
    {
        std::ofstream f(dir_ + "/VOLDEX.CAT", std::ios::binary);
        f << cat;
    }
    struct Step {
        const char* TmuxKey;  // nullptr: a typed character
        char Ch;
        uint8_t Scan;
    };
    const Step steps[] = {{nullptr, 'B', 0}, {"Down", 0, 0x50}, {"Down", 0, 0x50}, {"NPage", 0, 0x51},
                          {"Down", 0, 0x50}, {"Up", 0, 0x48},   {"Up", 0, 0x48},    {"End", 0, 0x4F},
                          {"Up", 0, 0x48},   {"Home", 0, 0x47}, {"NPage", 0, 0x51}, {"PPage", 0, 0x49},
                          {"Escape", 0, 0}};
    plat::HeadlessMachine machine;
    for (const Step& s : steps) {
        if (s.TmuxKey == nullptr)
            machine.Key(static_cast<uint8_t>(s.Ch));
        else if (s.Scan == 0)
            machine.Key(27);
        else
            machine.Ext(s.Scan);
    }
    RunOptions options;
    options.StartDir = dir_;
    try {
        RunVoldex(machine, options);
    } catch (const plat::ScriptEnded&) {
    }
    ASSERT_EQ(machine.Waits.size(), std::size(steps) + 1);
    auto expected = [](const plat::DisplayState& d) {
        std::string text;
        for (int r = 1; r <= plat::kRows; ++r) {
            std::string line;
            for (int c = 1; c <= plat::kCols; ++c) plat::AppendUtf8(line, plat::Cp437ToUnicode(plat::CharAt(d, c, r)));
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line + "\n";
        }
        return text;
    };

    for (const char* env : {"", "NO_COLOR=1 "}) {
        SCOPED_TRACE(*env ? "monochrome" : "colour");
        ASSERT_TRUE(tmux_.Start(env + Binary(), dir_));
        for (size_t k = 0; k <= std::size(steps); ++k) {
            SCOPED_TRACE(k);
            if (k > 0) {
                const Step& s = steps[k - 1];
                if (s.TmuxKey == nullptr)
                    tmux_.Type(std::string(1, s.Ch));
                else
                    tmux_.Keys(s.TmuxKey);
            }
            std::string want = expected(machine.Waits[k]);
            std::string got;
            for (int tries = 0; tries < 100 && (got = tmux_.Capture()) != want; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(got, want);
        }
        tmux_.Type("X");
        EXPECT_EQ(tmux_.ExitCode(), 0);
        tmux_.Kill();
    }
}

}  // namespace
