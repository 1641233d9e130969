// The L command on diskette images: the label is read, changed or created as
// typed, and the host's tools find it so on a clean file system.
#include <gtest/gtest.h>

#include <string>

#include "support/CatBytes.h"
#include "support/DiskImages.h"
#include "support/Program.h"
#include "support/ImageDrive.h"

using plat::AttrAt;
using plat::DisplayState;

namespace {

std::string Pad(const std::string& s, size_t n = 80) { return (s + std::string(n, ' ')).substr(0, n); }
const std::string kPrompt = "Enter new Volume Label:...........";

void ExpectMenu(const DisplayState& d) { EXPECT_EQ(Row(d, 9, 15, 26), "W) Show Volumes in Catalog"); }

}  // namespace

TEST(VolumeLabel, LabelledDiskAsksAndNoLeavesItAlone) {
    NEED_IMAGE_TOOLS();
    ImageRun r(1440, "WORK1", {SizedFile("README.TXT", 100)});
    const std::string before = r.Img.Bytes();
    r.Run.Machine.Type("L")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 8), Pad(std::string(14, ' ') + "Current Volume is WORK1      "));
            EXPECT_EQ(Row(d, 10), Pad(std::string(14, ' ') + "Do you want to change?"));
            EXPECT_EQ(AttrAt(d, 15, 8), 0x05);
            EXPECT_EQ(AttrAt(d, 15, 10), 0x05);
            for (int row : {1, 9, 11, 12, 24, 25}) EXPECT_EQ(Row(d, row), Pad("")) << row;
        })
        .Type("q\r")
        .Key(27)
        .Ext(0x15)  // Alt-Y is no answer
        .Type("n")
        .Then(ExpectMenu)
        .Type("X");
    EXPECT_EQ(r.Run.Run(), 0);
    EXPECT_FALSE(r.Run.ScriptRanOut);
    EXPECT_TRUE(r.Img.Bytes() == before);
}

// The label goes on as typed (small letters kept, cut to 11); the catalogue
// is not touched, so leaving asks nothing.
TEST(VolumeLabel, YesWritesTheNewLabelAsTyped) {
    NEED_IMAGE_TOOLS();
    struct Case {
        std::string Typed, Label;
    };
    for (const Case& c : {Case{"games", "games"}, Case{"ABCDEFGHIJKLMN", "ABCDEFGHIJK"}}) {
        SCOPED_TRACE(c.Typed);
        ImageRun r(1440, "WORK1", {SizedFile("README.TXT", 100)});
        r.Run.Machine.Type("Ly")
            .Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 12), Pad(kPrompt));
                EXPECT_EQ(AttrAt(d, 1, 12), 0x05);
                EXPECT_EQ(d.CursorCol, 24);
                EXPECT_EQ(d.CursorRow, 12);
            })
            .Type(c.Typed + "\r")
            .Then(ExpectMenu)  // no message, no pause
            .Type("X");
        EXPECT_EQ(r.Run.Run(), 0);
        EXPECT_FALSE(r.Run.ScriptRanOut);
        const ShellResult fsck = r.Img.Fsck();
        EXPECT_EQ(fsck.Code, 0) << fsck.Out;
        EXPECT_EQ(r.Img.MtoolsLabel(), c.Label);
        ASSERT_EQ(r.Img.Listing().size(), 1u);
        EXPECT_EQ(r.Img.Listing()[0].Name, "README.TXT");
    }
}

TEST(VolumeLabel, DiskWithoutLabelGetsOne) {
    NEED_IMAGE_TOOLS();
    ImageRun r(720, "", {SizedFile("README.TXT", 100)});
    r.Run.Machine.Type("L")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 10), Pad(kPrompt));
            EXPECT_EQ(AttrAt(d, 1, 10), 0x05);
            EXPECT_EQ(Row(d, 8), Pad(""));
            EXPECT_EQ(d.CursorCol, 24);
            EXPECT_EQ(d.CursorRow, 10);
        })
        .Type("NEW DISK\r")
        .Then(ExpectMenu)
        // The next command reads the new label.
        .Type("L")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 8, 15, 29), "Current Volume is NEW DISK   "); })
        .Type("nX");
    EXPECT_EQ(r.Run.Run(), 0);
    EXPECT_FALSE(r.Run.ScriptRanOut);
    const ShellResult fsck = r.Img.Fsck();
    EXPECT_EQ(fsck.Code, 0) << fsck.Out;
    EXPECT_EQ(r.Img.MtoolsLabel(), "NEW DISK");
    EXPECT_EQ(r.Img.Listing().size(), 1u);
}

// A label of blanks is refused by the disk; nothing is shown either way.
TEST(VolumeLabel, EmptyAnswerLeavesTheLabelAndShowsNothing) {
    NEED_IMAGE_TOOLS();
    ImageRun r(1440, "WORK1");
    const std::string before = r.Img.Bytes();
    r.Run.Machine.Type("Ly\r").Then(ExpectMenu).Type("X");
    EXPECT_EQ(r.Run.Run(), 0);
    EXPECT_TRUE(r.Run.Machine.Tones.empty());
    EXPECT_TRUE(r.Img.Bytes() == before);
}

// After a change, an update treats the diskette as a new volume; until then
// the catalogue keeps its old label.
TEST(VolumeLabel, CatalogueKeepsTheOldLabel) {
    NEED_IMAGE_TOOLS();
    ImageRun r(1440, "WORK1", {SizedFile("README.TXT", 100)});
    r.Run.Dir.Write("VOLDEX.CAT", catbytes::VolumeRow("WORK1      ", "     362496", 0) + catbytes::SeparatorRow() +
                                      catbytes::EntryRow("WORK1      ", "README  TXT", 100, 0, 0, "x"));
    r.Run.Machine.Type("LyWORK2\rW")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 3, 16, 11), "WORK1      "); })
        .Key(27)
        .Type("X");
    EXPECT_EQ(r.Run.Run(), 0);
    EXPECT_FALSE(r.Run.ScriptRanOut);  // nothing changed: no save question
    EXPECT_EQ(r.Img.MtoolsLabel(), "WORK2");
}
