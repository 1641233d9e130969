// A diskette drive bound to a block device, as a USB floppy drive is. A loop
// device stands in for the drive; the tests are skipped where none can be made.
#include <gtest/gtest.h>

#include <fstream>

#include "catalog/Catalog.h"
#include "support/DiskImages.h"
#include "support/LoopDevice.h"
#include "support/Program.h"

using plat::DisplayState;

namespace {

// Sectors the kernel has read from a block device, readahead included.
uint64_t KernelSectorsRead(const std::string& device) {
    std::ifstream in("/sys/block/" + device.substr(device.rfind('/') + 1) + "/stat");
    uint64_t ios = 0, merges = 0, sectors = 0;
    in >> ios >> merges >> sectors;
    return sectors;
}

void BindDrive(ProgramRun& run, const std::string& device) {
    run.Dir.Write("VOLDEX.DRV", "A: " + device + "\n");
    run.Dir.Write("VOLDEX.CFG", "A\r\nC:\\VOLDEX.CAT\r\n120\r\n");
}

}  // namespace

TEST(BlockDevice, UpdateReadsTheDiskInTheDriveAndADiskChangeIsSeen) {
    NEED_IMAGE_TOOLS();
    ProgramRun run;
    DiskImage first = MakeImage(run.Dir, "first.img", 1440, "FLOPPY1",
                                {TextFile("README.TXT", "hello"), SizedFile("DATA.BIN", 3000)});
    DiskImage second = MakeImage(run.Dir, "second.img", 1440, "FLOPPY2", {TextFile("OTHER.DOC", "x")});
    const std::string before = first.Bytes();
    LoopDevice drive(first.Path, false);
    if (drive.Path.empty()) GTEST_SKIP() << drive.Why;
    BindDrive(run, drive.Path);
    const long freeBytes = first.FreeBytes();

    run.Machine.Type("U ").Type("first file\r\r ")
        .Then([&](const DisplayState&) {
            ASSERT_EQ(VolumeCount, 1);
            EXPECT_EQ(Vol(1).Label.Str(), "FLOPPY1    ");
            EXPECT_EQ(std::stol(Vol(1).FreeSpace.Str()), freeBytes);
            ASSERT_EQ(EntryCount, 2);
            EXPECT_EQ(Entries[1]->Name.Str(), "README  TXT");
            EXPECT_EQ(Entries[1]->Size, 5);
            EXPECT_EQ(Entries[1]->Descr.Str(), "first file");
            EXPECT_EQ(Entries[2]->Name.Str(), "DATA    BIN");
            EXPECT_EQ(Entries[2]->Size, 3000);
            EXPECT_TRUE(first.Bytes() == before);  // the update only read the drive
            // Another diskette goes into the drive between two commands.
            std::ofstream dev(drive.Path, std::ios::binary);
            dev << second.Bytes();
        })
        .Type("U \r ")
        .Then([&](const DisplayState&) {
            ASSERT_EQ(VolumeCount, 2);
            EXPECT_EQ(Vol(2).Label.Str(), "FLOPPY2    ");
            ASSERT_EQ(EntryCount, 3);
            EXPECT_EQ(Entries[3]->Name.Str(), "OTHER   DOC");
        })
        .Type("Xn");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
}

TEST(BlockDevice, ReadOnlyDeviceIsAWriteProtectedDiskette) {
    NEED_IMAGE_TOOLS();
    ProgramRun run;
    DiskImage img = MakeImage(run.Dir, "disk.img", 720, "WORK1", {TextFile("README.TXT", "hello")});
    const std::string before = img.Bytes();
    LoopDevice drive(img.Path, true);
    if (drive.Path.empty()) GTEST_SKIP() << drive.Why;
    BindDrive(run, drive.Path);
    // L, y, a new label: nothing is shown and nothing is written. I, D, the
    // file, Y: the deletion fails with a beep.
    run.Machine.Type("Ly").Type("NEWNAME\r").Type("I ").Type("Dreadme.txt\rY ").Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    ASSERT_EQ(run.Machine.Tones.size(), 1u);
    EXPECT_EQ(run.Machine.Tones[0], std::make_pair(200, 400));
    EXPECT_TRUE(img.Bytes() == before);
    EXPECT_EQ(img.MtoolsLabel(), "WORK1");
}

// The drive delivers the sectors U asks for and hardly more: the kernel's own
// count of sectors read from the device stays within 1.2 times what the update
// needs, where readahead would read hundreds.
TEST(BlockDevice, UpdateReadsFromTheDeviceOnlyWhatItNeeds) {
    NEED_IMAGE_TOOLS();
    ProgramRun run;
    DiskImage img = MakeImage(run.Dir, "disk.img", 1440, "FLOPPY1",
                              {TextFile("README.TXT", "hello"), SizedFile("DATA.BIN", 3000)});
    LoopDevice drive(img.Path, false);
    if (drive.Path.empty()) GTEST_SKIP() << drive.Why;
    BindDrive(run, drive.Path);
    const uint64_t before = KernelSectorsRead(drive.Path);
    run.Machine.Type("U ").Type("\r\r ").Then([](const DisplayState&) { EXPECT_EQ(EntryCount, 2); }).Type("Xn");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    const uint64_t read = KernelSectorsRead(drive.Path) - before;
    const uint64_t needed = 1 + 9 + 1;  // the boot sector, one FAT copy for the free space, one root sector
    EXPECT_GE(read, needed);
    EXPECT_LE(read * 10, needed * 12) << read << " sectors read";
}
