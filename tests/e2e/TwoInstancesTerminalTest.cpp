// Two full-screen programs on one catalogue, on real terminals (tmux): the
// second is told which process has it and runs read-only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/CatBytes.h"
#include "support/TempDir.h"
#include "support/Tmux.h"

using tmuxtest::TmuxSession;

namespace {

std::string Catalogue() {
    using namespace catbytes;
    return VolumeRow("VOL1       ", "     100000", PackDate(1988, 3, 7)) + SeparatorRow() +
           EntryRow("VOL1       ", "F001    DAT", 1, PackTime(10, 30, 0), PackDate(1988, 3, 7), "Description 001");
}

constexpr const char* kMenuLine = "R) Read Catalog from Disk";

}  // namespace

TEST(TwoInstancesTerminal, TheSecondIsToldAndRunsReadOnly) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.Write("VOLDEX.CAT", Catalogue());
    const std::string binary = std::string("'") + VOLDEX_BINARY + "'";
    TmuxSession first, second;
    ASSERT_TRUE(first.Start(binary, dir.Str()));
    ASSERT_TRUE(first.WaitFor(kMenuLine)) << first.Capture();
    const std::string lock = dir.Read("VOLDEX.LCK");
    ASSERT_FALSE(lock.empty());
    const std::string pid = lock.substr(0, lock.find(' '));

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
    ASSERT_EQ(saved.size(), 3u * 76);
    EXPECT_EQ(saved.substr(2 * 76), Catalogue().substr(2 * 76));
    EXPECT_FALSE(dir.Exists("VOLDEX.LCK"));

    // With the first one gone, a new one has the catalogue to itself.
    TmuxSession third;
    ASSERT_TRUE(third.Start(binary, dir.Str()));
    ASSERT_TRUE(third.WaitFor(kMenuLine)) << third.Capture();
    EXPECT_EQ(third.Capture().find("in use by"), std::string::npos);
    third.Type("X");
    EXPECT_EQ(third.ExitCode(), 0) << third.Capture();
}
