// Swap lists in the drive table: what each line binds, the order of a
// pattern's images, the change to the next one and the window title.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Dos.h"
#include "platform/Escape.h"
#include "platform/Headless.h"
#include "platform/Keyboard.h"
#include "support/TempDir.h"

namespace {

// The images a drive goes through, one swap after another, until the first
// comes back.
std::vector<std::string> Cycle(char drive) {
    std::vector<std::string> seen{plat::DriveHostPath(drive)};
    for (int i = 0; i < 20; ++i) {
        plat::SwapDiskettes();
        if (plat::DriveHostPath(drive) == seen.front()) return seen;
        seen.push_back(plat::DriveHostPath(drive));
    }
    return seen;
}

}  // namespace

TEST(SwapList, ListsPatternsAndQuotesBindImagesInOrder) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path / "sets");
    // Made out of name order, so that only sorting gives the order below.
    for (const char* n : {"game-3.img", "game-1.img", "game-10.img", "game-2.img", "other.img"})
        dir.Write(std::string("sets/") + n, "x");
    dir.Write("old disk.img", "x");
    plat::HeadlessMachine m;
    plat::AttachMachine(&m);
    dir.Write("VOLDEX.DRV",
              "A: sets/game-*.img\n"
              "B: one.img \"two words.img\"   three.img\n"
              "D: old disk.img\n"              // a path with a blank, from before swap lists
              "E: sets/none-*.img\n");         // a pattern that matches nothing: an empty drive
    ASSERT_EQ(plat::InitDrives(dir.Str()), "");
    EXPECT_EQ(Cycle('A'), (std::vector<std::string>{dir / "sets/game-1.img", dir / "sets/game-10.img",
                                                    dir / "sets/game-2.img", dir / "sets/game-3.img"}));
    ASSERT_EQ(plat::InitDrives(dir.Str()), "");
    EXPECT_EQ(Cycle('B'), (std::vector<std::string>{dir / "one.img", dir / "two words.img", dir / "three.img"}));
    ASSERT_EQ(plat::InitDrives(dir.Str()), "");
    EXPECT_EQ(Cycle('D'), (std::vector<std::string>{dir / "old disk.img"}));
    EXPECT_EQ(plat::KindOfDrive('E'), plat::DriveKind::Diskette);
    EXPECT_EQ(plat::DriveHostPath('E'), dir / "sets/none-*.img");
}

// The start-up directory's own name is never read as a pattern.
TEST(SwapList, PatternUnderAStartDirectoryWithPatternCharacters) {
    TempDir top;
    const std::filesystem::path start = top.Path / "disks [1] *";
    std::filesystem::create_directories(start);
    for (const char* n : {"b.img", "a.img"}) std::ofstream(start / n) << "x";
    std::ofstream(start / "VOLDEX.DRV") << "A: ?.img\n";
    plat::HeadlessMachine m;
    plat::AttachMachine(&m);
    ASSERT_EQ(plat::InitDrives(start.string()), "");
    EXPECT_EQ(Cycle('A'), (std::vector<std::string>{(start / "a.img").string(), (start / "b.img").string()}));
}

TEST(SwapList, CtrlF4ChangesTheImageAndTheTitleAndIsNeverAKey) {
    TempDir dir;
    dir.Write("VOLDEX.DRV", "A: d1.img d2.img d3.img\nB: b.img\n");
    plat::HeadlessMachine m;
    plat::AttachMachine(&m);
    ASSERT_EQ(plat::InitDrives(dir.Str()), "");
    EXPECT_EQ(plat::DriveTitle(), "VOLDEX  A: d1.img (1 of 3)");

    // Between two keys, and waiting ahead of a key test: both are taken.
    m.Ext(0x61).Key('x').Ahead(0, 0x61).Ahead('y').Ext(0x61).Ext(0x61).Ext(0x3B);
    EXPECT_EQ(plat::ReadKeyByte(), 'x');
    EXPECT_EQ(plat::DriveHostPath('A'), dir / "d2.img");
    EXPECT_TRUE(plat::KeyWaiting());
    EXPECT_EQ(plat::DriveHostPath('A'), dir / "d3.img");
    EXPECT_EQ(plat::ReadKeyByte(), 'y');
    EXPECT_EQ(plat::ReadKeyByte(), 0);  // F1 after two swaps: back to the first image and on
    EXPECT_EQ(plat::ReadKeyByte(), 0x3B);
    EXPECT_EQ(plat::DriveHostPath('A'), dir / "d2.img");
    EXPECT_EQ(plat::DriveHostPath('B'), dir / "b.img");
    EXPECT_EQ(m.Titles, (std::vector<std::string>{"VOLDEX  A: d2.img (2 of 3)", "VOLDEX  A: d3.img (3 of 3)",
                                                  "VOLDEX  A: d1.img (1 of 3)", "VOLDEX  A: d2.img (2 of 3)"}));
    plat::ResetKeyboard();

    // Without a swap list Ctrl+F4 is a key like any other, and no title is set.
    dir.Write("VOLDEX.DRV", "A: d1.img\n");
    ASSERT_EQ(plat::InitDrives(dir.Str()), "");
    m.Titles.clear();
    m.Ext(0x61);
    EXPECT_EQ(plat::ReadKeyByte(), 0);
    EXPECT_EQ(plat::ReadKeyByte(), 0x61);
    EXPECT_TRUE(m.Titles.empty());
    EXPECT_EQ(plat::DriveTitle(), "");
}

TEST(SwapList, TitleNamesEveryListAndShowsNoControlCharacters) {
    TempDir dir;
    dir.Write("VOLDEX.DRV", "A: x.img \"\x1b]2;evil\x07.img\"\nB: p.img q.img\n");
    plat::HeadlessMachine m;
    plat::AttachMachine(&m);
    ASSERT_EQ(plat::InitDrives(dir.Str()), "");
    plat::SwapDiskettes();
    ASSERT_EQ(m.Titles.size(), 1u);
    EXPECT_EQ(m.Titles[0], "VOLDEX  A: \\x1B]2;evil\\x07.img (2 of 2)  B: q.img (2 of 2)");
}
