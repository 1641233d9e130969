// The full-screen program with room raised to its limits for one run: the
// volume list, volume delete and update at 4,000 volumes and 32,000 entries,
// and a catalogue too big for the default room.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/CatBytes.h"
#include "support/DiskImages.h"
#include "support/Program.h"

using plat::DisplayState;

namespace {

constexpr int kVolumes = 4000, kEntries = 31990;

std::string Label(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "V%04d", v);
    return std::string(b) + "      ";
}

// Entry i stands on volume (i - 1) % 4000 + 1: V0001 holds 8 of them.
std::string Catalogue() {
    using namespace catbytes;
    std::string bytes;
    for (int v = 1; v <= kVolumes; ++v) bytes += VolumeRow(Label(v), "       1000", PackDate(1990, 1, 1));
    bytes += SeparatorRow();
    for (int i = 1; i <= kEntries; ++i)
        bytes += EntryRow(Label((i - 1) % kVolumes + 1), std::string("F").append(std::to_string(i)), i, 0, PackDate(1990, 1, 1), "");
    return bytes;
}

void ExpectCounts(const DisplayState& d, const std::string& volumes, const std::string& entries) {
    EXPECT_EQ(Row(d, 21, 19, static_cast<int>(volumes.size())), volumes);
    EXPECT_EQ(Row(d, 22, 20, static_cast<int>(entries.size())), entries);
}

}  // namespace

TEST(BigCatalogue, VolumeListDeleteAndUpdateAtTheRaisedLimits) {
    ProgramRun run;
    run.Options.MaxEntries = 32000;
    run.Options.MaxVolumes = 4000;
    run.Dir.Write("VOLDEX.CAT", Catalogue());
    std::vector<ImageFile> files;
    for (int i = 1; i <= 20; ++i) files.push_back(SizedFile("NEW" + std::to_string(i) + ".TXT", 10));
    MakeImage(run.Dir, "A.IMG", 1440, "NEWDISK", files);
    run.Dir.Write("VOLDEX.DRV", "A: A.IMG\n");
    run.Dir.Write("VOLDEX.CFG", "A\r\nC:\\VOLDEX.CAT\r\n120\r\n");

    run.Machine.Then([](const DisplayState& d) {
        ExpectCounts(d, "4000 Volumes Indexed, 0 index slots unused.", "31990 Files in catalog: 11 entries unused.");
    });
    // The volume list's last page.
    run.Machine.Type("W").Ext(0x4F).Then([](const DisplayState& d) {
        EXPECT_NE(plat::ScreenText(d).find(Label(4000)), std::string::npos) << plat::ScreenText(d);
        EXPECT_EQ(plat::ScreenText(d).find(Label(3980) + " "), std::string::npos);
    });
    run.Machine.Key(27);
    // V0001 and its 8 entries go.
    run.Machine.Type("E\rv0001\rY ").Then([](const DisplayState& d) {
        ExpectCounts(d, "3999 Volumes Indexed, 1 index slots unused.", "31982 Files in catalog: 19 entries unused.");
    });
    // A new diskette of 20 files: the pool takes 18 of them.
    run.Machine.Type("U ");
    for (int i = 0; i < 18; ++i) run.Machine.Key('\r');
    run.Machine.Then([](const DisplayState& d) {
        EXPECT_NE(Row(d, 8).find("Catalog is full: 2 new entries not added"), std::string::npos) << Row(d, 8);
    });
    run.Machine.Type(" ").Then([](const DisplayState& d) {
        ExpectCounts(d, "4000 Volumes Indexed, 0 index slots unused.", "32000 Files in catalog: 1 entries unused.");
    });
    run.Machine.Type("S X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    const std::string saved = run.Dir.Read("VOLDEX.CAT");
    ASSERT_EQ(saved.size(), static_cast<size_t>(kVolumes + 1 + 32000) * 76);
    EXPECT_EQ(catbytes::GetStr(saved.substr(3999 * 76, 76), 0), "NEWDISK    ");
    EXPECT_EQ(catbytes::GetStr(saved.substr((kVolumes + 32000) * 76, 76), 12), "NEW18   TXT");
}

TEST(BigCatalogue, ConfigurationDialogKeepsARaisedIndexOnEnter) {
    ProgramRun run;
    run.Options.MaxVolumes = 4000;
    run.Dir.Write("VOLDEX.CFG", "C\r\nC:\\VOLDEX.CAT\r\n77\r\n");
    run.Machine.Type("C").Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 8, 5, 31), "Maximum Number of Volumes: 4000");
    });
    run.Machine.Type("\r\r\rN").Then([](const DisplayState& d) {
        EXPECT_EQ(Row(d, 21, 19, 43), "0 Volumes Indexed, 4000 index slots unused.");
    });
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    EXPECT_TRUE(run.Machine.Tones.empty());  // Enter was taken, not refused
}

TEST(BigCatalogue, DefaultRoomStillWarnsOfACatalogueTooBig) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", Catalogue());
    run.Machine.Then([](const DisplayState& d) {
        EXPECT_NE(plat::ScreenText(d).find("This catalog is too big for memory."), std::string::npos);
    });
    run.Machine.Key(27);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
}
