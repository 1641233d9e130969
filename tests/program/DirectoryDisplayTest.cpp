// The I command on diskette images: the listing, its pages and the deletion
// of a file, judged by the host's FAT tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/DiskImages.h"
#include "support/Keys.h"
#include "support/Program.h"
#include "support/ImageDrive.h"

using plat::AttrAt;
using plat::DisplayState;

namespace {

// The expected list is compared whole with the recorded tones, so a second beep fails a test just
// as a missing one does.
const std::vector<std::pair<int, int>> kBeep = {{200, 400}};

// Fills and cuts: n spaces are appended and the first n characters taken, so the result has
// exactly n characters and a longer text loses its tail. With the default of 80, a comparison
// against a full row also demands that the rest of the row is blank.
std::string Pad(const std::string& s, size_t n = 80) { return (s + std::string(n, ' ')).substr(0, n); }

// The number is right-aligned in nine columns: 1234 gets five spaces before it. The min keeps the
// unsigned subtraction from wrapping round when a number has more than nine digits.
std::string FreeLine(long bytes) {
    std::string n = std::to_string(bytes);
    return Pad(std::string(9, ' ') + "Free space: " + std::string(9 - std::min<size_t>(9, n.size()), ' ') + n + " bytes");
}

// Where the root directory starts, from the boot sector.
size_t U16(const std::string& b, size_t i) {
    // Low byte first. The casts to unsigned char matter because a plain char may be signed, and a
    // byte of 0x80 or more would then spoil the sum. Bytes 00 02 give 512.
    return static_cast<size_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8);
}
size_t RootDirOffset(const std::string& b) {
    // Reserved sectors plus all the FAT copies, times the bytes in a sector. With 1 reserved
    // sector, 2 FATs of 3 sectors and 512-byte sectors that is 7 * 512 = 3584.
    return (U16(b, 14) + static_cast<unsigned char>(b[16]) * U16(b, 22)) * U16(b, 11);
}

bool Lists(const DiskImage& img, const std::string& name) {
    for (const MdirEntry& e : img.Listing())
        if (e.Name == name) return true;
    return false;
}

// F01.TXT .. Fnn.TXT, 10 bytes each.
std::vector<ImageFile> Numbered(int n) {
    std::vector<ImageFile> files;
    // The leading zero keeps the base name at three characters, which the fixed spacing in
    // NumberedLine relies on; it holds up to 99 files.
    for (int k = 1; k <= n; ++k)
        files.push_back(SizedFile(std::string("F") + (k < 10 ? "0" : "") + std::to_string(k) + ".TXT", 10,
                                  "1988-03-07 09:05:30"));
    return files;
}

// Must agree with the size and time stamp given in Numbered: 1988-03-07 09:05:30 shows as " 30788"
// and " 905", month and hour padded with a blank, the seconds dropped.
std::string NumberedLine(int k) {
    return Pad(std::string("F") + (k < 10 ? "0" : "") + std::to_string(k) + "     TXT       10  30788  905");
}

}  // namespace

// Hidden and read-only files are listed, while a system file and a subdirectory are not; the image
// holds one of each to show the difference.
TEST(DirectoryDisplay, ListsFilesWithLabelAndFreeSpace) {
    NEED_IMAGE_TOOLS();
    ImageRun r(1440, "WORK1",
               {SizedFile("README.TXT", 1234, "1988-03-07 09:05:30"), SizedFile("HIDDEN.DAT", 10, "2005-11-12 23:59:00").With("h"),
                SizedFile("RO", 5, "1999-01-01 00:00:00").With("r"), SizedFile("SYS.BIN", 5).With("s"),
                SubDir("SUBDIR")});
    // Taken before the patch below, which alters a size field but no cluster, so the figure still
    // holds for the listing.
    const long freeBytes = r.Img.FreeBytes();
    // A nine-digit size, written into RO's directory entry alone.
    const std::string bytes = r.Img.Bytes();
    // The name is sought as a directory entry stores it, blank-padded to 11 characters without a
    // dot. Starting at the root directory keeps a chance match in the boot sector or the FATs from
    // being patched.
    const size_t entry = bytes.find("RO         ", RootDirOffset(bytes));
    ASSERT_NE(entry, std::string::npos);
    // Offset 28 of a directory entry is the file size, four bytes with the lowest first: 15 CD 5B
    // 07 reads as 0x075BCD15.
    r.Img.Patch(entry + 28, std::string("\x15\xCD\x5B\x07", 4));  // 123456789
    r.Run.Machine.Type("I")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 1), Pad(std::string(9, ' ') + "Display Disk Directory"));
            // AttrAt takes the column before the row, the reverse of Row: this is column 10 of row
            // 1.
            EXPECT_EQ(AttrAt(d, 10, 1), 0x20);
            EXPECT_EQ(Row(d, 3), Pad("Place disk in drive A and press any key"));
            EXPECT_EQ(AttrAt(d, 1, 3), 0x07);
        })
        .Type(" ")
        .Then([freeBytes](const DisplayState& d) {
            EXPECT_EQ(Row(d, 1), Pad("Directory of disk WORK1       on Drive A"));
            EXPECT_EQ(AttrAt(d, 19, 1), 0x20);
            EXPECT_EQ(AttrAt(d, 30, 1), 0x02);
            EXPECT_EQ(Row(d, 2), Pad("File Name     Size   Date  Time"));
            EXPECT_EQ(Row(d, 3), Pad(""));
            EXPECT_EQ(Row(d, 4), Pad("README  TXT     1234  30788  905"));
            EXPECT_EQ(Row(d, 5), Pad("HIDDEN  DAT       10 111205 2359"));
            // nine digits: only the first eight show
            EXPECT_EQ(Row(d, 6), Pad("RO          12345678  10199  000"));
            // The free space follows RO directly, which is what proves that SYS.BIN and SUBDIR
            // took no row.
            EXPECT_EQ(Row(d, 7), FreeLine(freeBytes));
            EXPECT_EQ(Row(d, 8), Pad(""));
            EXPECT_EQ(Row(d, 23), Pad("Hit Enter for next screen, D to delete a file"));
            EXPECT_EQ(AttrAt(d, 1, 4), 0x02);
            EXPECT_EQ(AttrAt(d, 80, 25), 0x02);
        })
        .Type(" X");
    EXPECT_EQ(r.Run.Run(), 0);
    EXPECT_FALSE(r.Run.ScriptRanOut);
}

// The two counts sit on either side of a full page. With 18 files the second page holds the free
// space line alone; with 19 it holds one file and then that line.
TEST(DirectoryDisplay, EighteenFilesToAPage) {
    NEED_IMAGE_TOOLS();
    for (int count : {18, 19}) {
        SCOPED_TRACE(count);
        ImageRun r(1440, "", Numbered(count));
        const long freeBytes = r.Img.FreeBytes();
        r.Run.Machine.Type("I ").Then([](const DisplayState& d) {
            // No label: the underscores stay.
            EXPECT_EQ(Row(d, 1), Pad("Directory of disk ___________ on Drive A"));
            // Files fill rows 4 to 21, so row 22 must stay blank even though another page follows.
            for (int k = 1; k <= 18; ++k) EXPECT_EQ(Row(d, 3 + k), NumberedLine(k)) << k;
            EXPECT_EQ(Row(d, 22), Pad(""));
            EXPECT_EQ(Row(d, 23), Pad("Hit Enter for next screen, D to delete a file"));
        });
        r.Run.Machine.Key('\r').Then([count, freeBytes](const DisplayState& d) {
            EXPECT_EQ(Row(d, 1), Pad("Directory of disk ___________ on Drive A"));
            EXPECT_EQ(Row(d, 2), Pad("File Name     Size   Date  Time"));
            int row = 4;
            if (count == 19) {
                EXPECT_EQ(Row(d, row), NumberedLine(19));
                ++row;
            }
            EXPECT_EQ(Row(d, row), FreeLine(freeBytes));
            // Row 23 is in this range, so the prompt of the first page must be gone along with its
            // file lines.
            for (int k = row + 1; k <= 25; ++k) EXPECT_EQ(Row(d, k), Pad("")) << k;
        });
        r.Run.Machine.Type("zX");  // any key ends the last page
        EXPECT_EQ(r.Run.Run(), 0);
        EXPECT_FALSE(r.Run.ScriptRanOut);
    }
}

TEST(DirectoryDisplay, EmptyDiskAndMissingImageShowNoFiles) {
    NEED_IMAGE_TOOLS();
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing);
        ImageRun r(720, "ONLYLABEL");  // a label is no file
        // The image is removed only after the run has been set up with it, so the drive is still
        // configured but its file is gone.
        if (missing) std::filesystem::remove(r.Img.Path);
        r.Run.Machine.Type("I ")
            .Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 10, 10, 16), "No Files on Disk");
                EXPECT_EQ(AttrAt(d, 10, 10), 0xA0);
                // The prompt is still there: the message is added to the screen without clearing
                // it.
                EXPECT_EQ(Row(d, 3), Pad("Place disk in drive A and press any key"));
                EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
            })
            .Type(" X");
        EXPECT_EQ(r.Run.Run(), 0);
        EXPECT_FALSE(r.Run.ScriptRanOut);
    }
}

// Through the program: I, D, the name in small letters, Y. The host's tools
// then find the file gone, its clusters free and the file system clean.
TEST(DirectoryDisplay, DeletesTheFileNamedAndTheDiskStaysClean) {
    NEED_IMAGE_TOOLS();
    ImageRun r(1440, "WORK1",
               {SizedFile("KEEP.TXT", 700), SizedFile("README.TXT", 1234), SizedFile("OTHER.DAT", 3000)});
    const long freeBefore = r.Img.FreeBytes();
    // Kept from before the run, both for the byte comparisons at the end and for reading the
    // disk's layout.
    const std::string before = r.Img.Bytes();
    r.Run.Machine.Type("I ")
        .Type("D")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 24, 1, 29), "Enter name of file to delete:");
            EXPECT_EQ(AttrAt(d, 1, 24), 0x0E);
            // The prompt fills columns 1 to 29, so typing starts at column 30.
            EXPECT_EQ(d.CursorCol, 30);
            EXPECT_EQ(d.CursorRow, 24);
        })
        .Type("readme.txt\r")
        .Then([](const DisplayState& d) {
            // The name is echoed as typed; only the question below shows it in capitals.
            EXPECT_EQ(Row(d, 23, 1, 39), "Enter name of file to delete:readme.txt");
            EXPECT_EQ(Row(d, 25), Pad("Delete file README.TXT Y or N ?"));
        })
        .Key(kEsc)
        .Ext(0x15)  // Alt-Y: its scan code is no answer
        .Type("Y")
        .Then([](const DisplayState& d) {
            // The deletion came from the last page: the command is over.
            EXPECT_EQ(Row(d, 9, 15, 26), "W) Show Volumes in Catalog");
        })
        .Type("X");
    EXPECT_EQ(r.Run.Run(), 0);
    EXPECT_FALSE(r.Run.ScriptRanOut);
    EXPECT_TRUE(r.Run.Machine.Tones.empty());

    const ShellResult fsck = r.Img.Fsck();
    EXPECT_EQ(fsck.Code, 0) << fsck.Out;
    // This also shows that Esc was not taken as a refusal, since the Y after it still deleted the
    // file.
    EXPECT_FALSE(Lists(r.Img, "README.TXT"));
    EXPECT_TRUE(Lists(r.Img, "KEEP.TXT"));
    EXPECT_TRUE(Lists(r.Img, "OTHER.DAT"));
    const long cluster = r.ClusterBytes();
    // The space gained is the file size rounded up to whole clusters: with 512-byte clusters, 1234
    // bytes take 3 of them, or 1536 bytes.
    EXPECT_EQ(r.Img.FreeBytes() - freeBefore, (1234 + cluster - 1) / cluster * cluster);
    EXPECT_EQ(r.Img.MtoolsLabel(), "WORK1");

    // Nothing past the root directory changed: the file's data stays where
    // it was, as DOS's delete leaves it.
    const std::string after = r.Img.Bytes();
    const size_t reservedBytes = U16(before, 14) * U16(before, 11);
    // The data area begins after the root directory, whose entry count is at offset 17 of the boot
    // sector, at 32 bytes an entry: 224 entries take 7168 bytes.
    const size_t dataStart = RootDirOffset(before) + U16(before, 17) * 32;
    // Stops the test on a size change, because compare throws when its start lies past the end of
    // the string.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after.compare(dataStart, std::string::npos, before, dataStart, std::string::npos) == 0);
    // With the reserved sectors and the data area both unchanged, only the FATs and the root
    // directory can differ.
    EXPECT_TRUE(after.compare(0, reservedBytes, before, 0, reservedBytes) == 0);
}

TEST(DirectoryDisplay, RefusedDeletionsBeepAndChangeNothing) {
    NEED_IMAGE_TOOLS();
    struct Case {
        std::string Typed;
        std::string Asked;
    };
    const Case cases[] = {
        {"locked.txt", "LOCKED.TXT"},         // read-only
        {"missing.txt", "MISSING.TXT"},       // no such file
        {"readme.txt.extra", "README.TXT.EX"},  // cut to 13 characters: no such file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        // README.TXT is present so that the overlong name would hit a real file if its surplus
        // were dropped at the second dot; the unchanged bytes show that it does not.
        ImageRun r(1440, "WORK1", {SizedFile("README.TXT", 100), SizedFile("LOCKED.TXT", 100).With("r")});
        const std::string before = r.Img.Bytes();
        // The question is asked even for a file that is missing or read-only, so the y is needed
        // to reach the refusal.
        r.Run.Machine.Type("I D" + c.Typed + "\r")
            .Then([&c](const DisplayState& d) { EXPECT_EQ(Row(d, 25), Pad("Delete file " + c.Asked + " Y or N ?")); })
            .Type("y X");
        EXPECT_EQ(r.Run.Run(), 0);
        EXPECT_EQ(r.Run.Machine.Tones, kBeep);
        EXPECT_TRUE(r.Img.Bytes() == before);
    }
}

TEST(DirectoryDisplay, NoOrEmptyNameDeletesNothing) {
    NEED_IMAGE_TOOLS();
    // Two ways out: answering n to the question, and pressing Enter without a name, which returns
    // to the menu with no question asked.
    for (const std::string& keys : {std::string("readme.txt\rn"), std::string("\r")}) {
        ImageRun r(1440, "WORK1", {SizedFile("README.TXT", 100)});
        const std::string before = r.Img.Bytes();
        r.Run.Machine.Type("I D" + keys).Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 9, 15, 26), "W) Show Volumes in Catalog");
        }).Type("X");
        EXPECT_EQ(r.Run.Run(), 0);
        EXPECT_FALSE(r.Run.ScriptRanOut);
        EXPECT_TRUE(r.Run.Machine.Tones.empty());
        EXPECT_TRUE(r.Img.Bytes() == before);
    }
}

// A deletion from the first page: the listing goes on where it stood, and a
// file deleted further on no longer turns up.
TEST(DirectoryDisplay, DeletionOnAnEarlyPageKeepsTheListingGoing) {
    NEED_IMAGE_TOOLS();
    // Twenty files put F19 and F20 on the second page, so F19 is deleted before its line has been
    // shown.
    ImageRun r(1440, "WORK1", Numbered(20));
    r.Run.Machine.Type("I D")
        .Type("F19.TXT\r")
        .Type("y")
        .Then([](const DisplayState& d) {
            // The y alone brings up the next page, without an Enter, and F20 has moved up into the
            // first file row.
            EXPECT_EQ(Row(d, 4), NumberedLine(20));
            EXPECT_EQ(Row(d, 5, 10, 11), "Free space:");
        })
        .Type(" X");
    EXPECT_EQ(r.Run.Run(), 0);
    EXPECT_FALSE(r.Run.ScriptRanOut);
    EXPECT_TRUE(r.Run.Machine.Tones.empty());
    EXPECT_FALSE(Lists(r.Img, "F19.TXT"));
    EXPECT_EQ(r.Img.Fsck().Code, 0);
}
