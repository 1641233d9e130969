// Browse in the real program on a real terminal (tmux): paging and an edit
// that is then saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/CatBytes.h"
#include "support/TempDir.h"
#include "support/Tmux.h"

namespace {

using tmuxtest::PaneLines;
using tmuxtest::TmuxSession;

// Zero-padding keeps each number up to 999 three digits wide, so 7 gives "007" and the file names
// built from it stay 11 characters long.
std::string Num3(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%03d", i);
    return b;
}

// Builds the file as one volume row, a separator, then n entries, so entry i is record i + 1
// counted from zero.
std::string Catalogue(int n) {
    using namespace catbytes;
    std::string bytes = VolumeRow("VOL1       ", "     100000", PackDate(1988, 3, 7)) + SeparatorRow();
    for (int i = 1; i <= n; ++i) {
        const std::string num = Num3(i);
        bytes += EntryRow("VOL1       ", "F" + num + "    DAT", i, PackTime(10, 30, 0), PackDate(1988, 3, 7),
                          "Description " + num);
    }
    return bytes;
}

// Rows count from 1, as on the screen, so row must be at least 1. A row past the end of the
// capture gives an empty string.
std::string Line(const std::string& screen, int row) {
    std::vector<std::string> l = PaneLines(screen);
    return row <= static_cast<int>(l.size()) ? l[static_cast<size_t>(row - 1)] : "";
}

}  // namespace

// Keys are sent without waiting for the program to react, so screen changes are awaited before the
// next check or key.
TEST(BrowseTerminal, PageDownEditAndSave) {
    NEED_TOOLS("tmux");
    TempDir dir;
    dir.Write("VOLDEX.CAT", Catalogue(100));
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Start(std::string("'") + VOLDEX_BINARY + "'", dir.Str()));
    ASSERT_TRUE(tmux.WaitFor("R) Read Catalog from Disk")) << tmux.Capture();

    tmux.Type("B");
    // A page holds 20 entries in rows 2 to 21, so F020 is its last.
    ASSERT_TRUE(tmux.WaitFor("F020")) << tmux.Capture();
    std::string screen = tmux.Capture();
    EXPECT_EQ(Line(screen, 1).substr(0, 20), "Volume     File Name") << screen;
    EXPECT_EQ(Line(screen, 2), "VOL1        F001    DAT       1  30788 1030 Description 001") << screen;
    EXPECT_NE(Line(screen, 24).find("E = Edit descr., or Esc =Exit"), std::string::npos) << screen;

    tmux.Keys("NPage");
    // F040 is not on the first page, so the old screen cannot satisfy this wait.
    ASSERT_TRUE(tmux.WaitFor("F040")) << tmux.Capture();
    screen = tmux.Capture();
    EXPECT_EQ(Line(screen, 2).substr(12, 4), "F021") << screen;
    EXPECT_EQ(Line(screen, 21).substr(12, 4), "F040") << screen;
    EXPECT_EQ(screen.find("F001"), std::string::npos) << screen;

    // Select row 4 (entry 23) and put "Edited " in front of its description.
    tmux.Type("E");
    ASSERT_TRUE(tmux.WaitFor("move selector bar")) << tmux.Capture();
    // The bar starts on row 2 at F021; two steps down reach row 4, F023.
    tmux.Keys("Down");
    tmux.Keys("Down");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Edit line, hit Enter")) << tmux.Capture();
    tmux.Type("Edited ");
    ASSERT_TRUE(tmux.WaitFor("Edited Description 023")) << tmux.Capture();
    tmux.Keys("Enter");
    // WaitFor can only await text that appears. This polls until the prompt is gone, sleeping at
    // most 100 times 50 ms, then lets the checks below decide.
    for (int tries = 0; tries < 100 && tmux.Capture().find("Edit line") != std::string::npos; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = tmux.Capture();
    EXPECT_EQ(Line(screen, 4), "VOL1        F023    DAT      23  30788 1030 Edited Description 023") << screen;
    EXPECT_EQ(Line(screen, 22), "") << screen;

    // The edit is in the catalogue: save it and read the file back.
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitFor("R) Read Catalog from Disk")) << tmux.Capture();
    tmux.Type("S");
    ASSERT_TRUE(tmux.WaitFor("Hit any key to continue")) << tmux.Capture();
    tmux.Type(" ");
    ASSERT_TRUE(tmux.WaitFor("R) Read Catalog from Disk")) << tmux.Capture();
    tmux.Type("X");  // no save question: the catalogue was saved
    // If the program has not ended in time, ExitCode gives an empty optional, which also fails
    // this comparison.
    EXPECT_EQ(tmux.ExitCode(), 0) << tmux.Capture();

    std::string saved = dir.Read("VOLDEX.CAT");
    ASSERT_EQ(saved.size(), 102u * 76u);
    // Entry 23 follows the volume row, the separator and 22 entries, so it starts at byte 24 * 76
    // = 1824.
    const std::string rec23 = saved.substr((2 + 22) * 76, 76);
    EXPECT_EQ(catbytes::GetStr(rec23, 12), "F023    DAT");
    // The stored description is padded with blanks: 22 characters of text and 11 blanks make 33.
    EXPECT_EQ(catbytes::GetStr(rec23, 32), "Edited Description 023" + std::string(11, ' '));
}
