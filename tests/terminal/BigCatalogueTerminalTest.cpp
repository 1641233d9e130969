// The full-screen program on a real terminal (tmux) with room raised for one
// run: 30,000 entries on 2,000 volumes browsed to the end, searched, sorted
// both ways, saved and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/CatBytes.h"
#include "support/TempDir.h"
#include "support/Tmux.h"

namespace {

using tmuxtest::TmuxSession;

constexpr int kEntries = 30000, kVolumes = 2000;

std::string Num(int i, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", width, i);
    return b;
}
// Appended: a literal + a temporary draws GCC 12's false -Wrestrict at -O3.
std::string Label(int v) { return std::string("V").append(Num(v, 4)).append("      "); }
// Entry i stands on volume (i - 1) % 2000 + 1, with names falling as i rises,
// so that both sorts move every entry.
std::string Name(int i) { return std::string("F").append(Num(kEntries + 1 - i, 5)).append("  DAT"); }

std::string Catalogue() {
    using namespace catbytes;
    std::string bytes;
    for (int v = 1; v <= kVolumes; ++v) bytes += VolumeRow(Label(v), "     100000", PackDate(1990, 1, 1));
    bytes += SeparatorRow();
    for (int i = 1; i <= kEntries; ++i)
        bytes += EntryRow(Label((i - 1) % kVolumes + 1), Name(i), i, PackTime(10, 30, 0), PackDate(1990, 1, 1),
                          "Entry " + Num(i, 5));
    return bytes;
}

std::string NameAt(const std::string& file, int entry) {
    return catbytes::GetStr(file.substr(static_cast<size_t>(kVolumes + entry) * 76, 76), 12);
}

}  // namespace

TEST(BigCatalogueTerminal, ThirtyThousandEntriesBrowseSearchSortSaveReload) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.Write("VOLDEX.CAT", Catalogue());
    TmuxSession tmux;
    // Started elsewhere: -C names the start-up directory.
    ASSERT_TRUE(tmux.Start(std::string("'") + VOLDEX_BINARY + "' -C '" + dir.Str() +
                               "' --max-entries 32000 --max-volumes 4000",
                           "/"));
    ASSERT_TRUE(tmux.WaitFor("30000 Files in catalog: 2001 entries unused.")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("2000 Volumes Indexed, 2000 index slots unused."), std::string::npos);

    tmux.Type("B");
    ASSERT_TRUE(tmux.WaitFor("Entry 00020")) << tmux.Capture();
    tmux.Keys("End");
    ASSERT_TRUE(tmux.WaitFor("Entry 30000")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("V2000       F00001  DAT"), std::string::npos) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("Entry 29981"), std::string::npos) << tmux.Capture();
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitFor("Selection:")) << tmux.Capture();

    tmux.Type("D");
    ASSERT_TRUE(tmux.WaitFor("Enter string to look for")) << tmux.Capture();
    tmux.Type("entry 2999");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("End of catalog.")) << tmux.Capture();
    std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("Entry 29990"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Entry 29999"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Entry 30000"), std::string::npos) << screen;
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitFor("Selection:")) << tmux.Capture();

    tmux.Type("N");
    ASSERT_TRUE(tmux.WaitFor("Selection:")) << tmux.Capture();
    tmux.Type("S");
    ASSERT_TRUE(tmux.WaitFor("30000 entries saved,     2001 empty.")) << tmux.Capture();
    tmux.Type(" ");
    ASSERT_TRUE(tmux.WaitFor("Selection:")) << tmux.Capture();
    std::string saved = dir.Read("VOLDEX.CAT");
    ASSERT_EQ(saved.size(), static_cast<size_t>(kVolumes + 1 + kEntries) * 76);
    EXPECT_EQ(NameAt(saved, 1), "F00001  DAT");
    EXPECT_EQ(NameAt(saved, kEntries), "F30000  DAT");

    tmux.Type("V");
    ASSERT_TRUE(tmux.WaitFor("Selection:")) << tmux.Capture();
    tmux.Type("S");
    ASSERT_TRUE(tmux.WaitFor("entries saved")) << tmux.Capture();
    tmux.Type(" ");
    saved = dir.Read("VOLDEX.CAT");
    // Volume V0001 holds entries 1, 2001, ...: by name, the one of entry 28001 first.
    EXPECT_EQ(catbytes::GetStr(saved.substr(static_cast<size_t>(kVolumes + 1) * 76, 76), 0), Label(1));
    EXPECT_EQ(NameAt(saved, 1), Name(28001));
    EXPECT_EQ(NameAt(saved, kEntries), Name(2000));

    tmux.Type("R");
    ASSERT_TRUE(tmux.WaitFor("30000 Files in catalog: 2001 entries unused.")) << tmux.Capture();
    tmux.Type("B");
    ASSERT_TRUE(tmux.WaitFor("V0001       " + Name(28001).substr(0, 6))) << tmux.Capture();
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitFor("Selection:")) << tmux.Capture();
    tmux.Type("X");
    ASSERT_EQ(tmux.ExitCode(), 0) << tmux.Capture();
    EXPECT_TRUE(dir.Exists("VOLDEX.CFG"));  // the start-up files went to the -C directory
}
