// The volume list and the directory display in the real program on a real
// terminal (tmux).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/CatBytes.h"
#include "support/DiskImages.h"
#include "support/TempDir.h"
#include "support/Tmux.h"
#include "support/VolumeCatalog.h"

namespace {

using tmuxtest::PaneLines;
using tmuxtest::TmuxSession;

constexpr const char* kMenuLine = "R) Read Catalog from Disk";

// The label shown on a screen row of the volume list (after the frame's
// left edge, which is a multi-byte character on the terminal).
std::string LabelOnRow(const std::string& screen, int row) {
    std::vector<std::string> lines = PaneLines(screen);
    if (row > static_cast<int>(lines.size())) return "";
    const std::string& l = lines[static_cast<size_t>(row - 1)];
    size_t at = l.find("VOL");
    return at == std::string::npos ? "" : l.substr(at, 5);
}

// Every test gets its own directory and session. It writes its files into dir_ first, then calls
// Start, because the program reads them as it comes up.
class VolumesTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEED_TOOLS("tmux");
    }
    void Start() {
        ASSERT_TRUE(tmux_.Start(std::string("'") + VOLDEX_BINARY + "'", dir_.Str()));
        ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    }
    // Call it from the menu, with nothing unsaved: a save question would hold the program open
    // after the X.
    void Exit() {
        tmux_.Type("X");
        EXPECT_EQ(tmux_.ExitCode(), 0) << tmux_.Capture();
    }

    TempDir dir_;
    // Declared after dir_, so it is destroyed first, while the directory the program runs in still
    // exists.
    TmuxSession tmux_;
};

}  // namespace

TEST_F(VolumesTerminalTest, VolumeListEndThenSortBySpace) {
    // VOLkk has (46 - k) * 1000 bytes free: sorting by space reverses the list.
    std::vector<volcat::Vol> vols = volcat::Numbered(45);
    // VOL01 gets 45000 and VOL45 gets 1000, set to the width of 11 that the field takes. Labels
    // and space run in opposite directions, so no volume can be in the right place for both orders
    // except the middle one.
    for (int k = 1; k <= 45; ++k) vols[static_cast<size_t>(k - 1)].Free = volcat::Right(std::to_string((46 - k) * 1000), 11);
    dir_.Write("VOLDEX.CAT", volcat::CatalogFile(vols));
    Start();
    tmux_.Type("W");
    ASSERT_TRUE(tmux_.WaitFor("Date Cataloged")) << tmux_.Capture();
    ASSERT_TRUE(tmux_.WaitFor("VOL20")) << tmux_.Capture();
    std::string screen = tmux_.Capture();
    // The list fills screen rows 3 to 22, 20 volumes a page, so the first page is VOL01 to VOL20
    // and VOL21 must not show.
    EXPECT_EQ(LabelOnRow(screen, 3), "VOL01") << screen;
    EXPECT_EQ(screen.find("VOL21"), std::string::npos) << screen;

    // tmux sends End as ESC [ 4 ~; it must reach the list as End, not as Esc.
    tmux_.Keys("End");
    ASSERT_TRUE(tmux_.WaitFor("VOL45")) << tmux_.Capture();
    screen = tmux_.Capture();
    // The last page is a full one: 45 - 20 + 1 = 26 is its first volume.
    EXPECT_EQ(LabelOnRow(screen, 3), "VOL26") << screen;
    EXPECT_EQ(LabelOnRow(screen, 22), "VOL45") << screen;
    // (46 - 26) * 1000 = 20000, so the space stays with its label.
    EXPECT_NE(screen.find("VOL26             3/07/88             20000"), std::string::npos) << screen;

    tmux_.Type("S");
    ASSERT_TRUE(tmux_.WaitFor("VOL45             3/07/88              1000")) << tmux_.Capture();
    screen = tmux_.Capture();
    // The smallest space comes first and the list stands at its top again: VOL45 with 1000 in row
    // 3, down to VOL26 with 20000 in row 22.
    EXPECT_EQ(LabelOnRow(screen, 3), "VOL45") << screen;
    EXPECT_EQ(LabelOnRow(screen, 22), "VOL26") << screen;
    EXPECT_NE(screen.find("L) Sort By Vol Label    S) Sort by Space"), std::string::npos) << screen;

    tmux_.Keys("Escape");
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    // 45 used and 75 unused make 120 slots; sorting changes neither number.
    EXPECT_NE(tmux_.Capture().find("45 Volumes Indexed, 75 index slots unused."), std::string::npos);
    Exit();  // a sort alone asks no save question
}

TEST_F(VolumesTerminalTest, DirectoryDisplayDeletesAFile) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir_, "disk.img", 1440, "WORK1",
                              {SizedFile("KEEP.TXT", 700), SizedFile("README.TXT", 1234)});
    // Ties drive A to the image file, so the reads and the delete below work on disk.img and need
    // no real disk.
    dir_.Write("VOLDEX.DRV", "A: disk.img\n");
    dir_.Write("VOLDEX.CFG", "A\r\nC:\\VOLDEX.CAT\r\n120\r\n");
    Start();
    tmux_.Type("I");
    ASSERT_TRUE(tmux_.WaitFor("Place disk in drive A and press any key")) << tmux_.Capture();
    tmux_.Type(" ");
    ASSERT_TRUE(tmux_.WaitFor("Directory of disk WORK1       on Drive A")) << tmux_.Capture();
    std::string screen = tmux_.Capture();
    EXPECT_NE(screen.find("README  TXT     1234  30788  905"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Free space:"), std::string::npos) << screen;

    tmux_.Type("D");
    ASSERT_TRUE(tmux_.WaitFor("Enter name of file to delete:")) << tmux_.Capture();
    // Typed in lower case on purpose: the question that follows shows the name in capitals, as the
    // directory has it.
    tmux_.Type("readme.txt");
    tmux_.Keys("Enter");
    ASSERT_TRUE(tmux_.WaitFor("Delete file README.TXT Y or N ?")) << tmux_.Capture();
    tmux_.Type("Y");
    ASSERT_TRUE(tmux_.WaitFor(kMenuLine)) << tmux_.Capture();
    Exit();

    // Checked only after the program has ended, so nothing still has the image in use. Code 0
    // means the file system is consistent, which a delete that left lost clusters would not give.
    const ShellResult fsck = img.Fsck();
    EXPECT_EQ(fsck.Code, 0) << fsck.Out;
    std::vector<MdirEntry> left = img.Listing();
    // Stops the test before left[0] is read from an empty list.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Name, "KEEP.TXT");
}
