// The DOS disk services on diskette images and host directories, judged by
// mtools and fsck.fat.
#include "disk/DiskServices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/Dos.h"
#include "platform/Headless.h"
#include "platform/Drive.h"
#include "support/DiskImages.h"

namespace {

// Holds one search hit as plain values copied out of DirSearchArea, because the next find call
// writes its own hit over that area. Date and Time stay packed DOS words, so a test can either
// check their bits or turn them into text with DateText and TimeText.
struct Found {
    std::string Name;
    uint32_t Size;
    uint16_t Date, Time;
    uint8_t Attr;
};

// Joins the bytes low first, so the result depends neither on the host's byte order nor on the
// alignment of p.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Decodes the area by the DOS find layout: attribute at 21, time at 22, date at 24, size at 26 and
// a zero-terminated name at 30. Time lies before date. The result means something only right after
// a find call that returned 0.
Found FromArea() {
    Found f;
    f.Name = std::string(reinterpret_cast<const char*>(DirSearchArea + 30));
    // The size is two little-endian words, low word first: 40000 is 0x9C40 and 0, while 70000
    // would be 0x1170 and 1. The cast comes before the shift because a uint16_t is promoted to a
    // signed int, which a high word of 0x8000 or more would overflow.
    f.Size = Get16(DirSearchArea + 26) | (static_cast<uint32_t>(Get16(DirSearchArea + 28)) << 16);
    f.Time = Get16(DirSearchArea + 22);
    f.Date = Get16(DirSearchArea + 24);
    f.Attr = DirSearchArea[21];
    return f;
}


// Gives each test its own temporary directory, which holds the drive table, the images and the
// host directories, and a headless machine attached before the body runs. The services leave their
// results in globals such as DirSearchArea, LabelFcb and CurrentLabel, which outlive a test, so
// ResetDiskServices runs both at each Bind and at the end.
class DiskServicesTest : public ::testing::Test {
protected:
    TempDir dir;
    plat::HeadlessMachine machine;

    void SetUp() override { plat::AttachMachine(&machine); }
    void TearDown() override { ResetDiskServices(); }

    // Binds drives ("A: A.IMG\n...") and makes A: current, as the program does.
    void Bind(const std::string& table, char current = 'A') {
        // The table has to be on disk before InitDrives reads it; an empty string from InitDrives
        // means success. The method must stay void because a failing ASSERT returns from the
        // function it stands in. It leaves only Bind, so the calling test goes on with the failure
        // recorded.
        dir.Write("VOLDEX.DRV", table);
        ASSERT_EQ(plat::InitDrives(dir.Str()), "");
        ResetDiskServices();
        plat::SelectDrive(current);
        ASSERT_EQ(plat::CurrentDrive(), current);
    }

    // The whole root search, as the update and the directory display make it.
    std::vector<Found> Search(uint16_t* last = nullptr) {
        std::vector<Found> out;
        // Attribute mask 3 admits read-only (1) and hidden (2) files besides plain ones. System
        // files, directories and the volume label are left out, which is why tests that look for
        // those pass another mask.
        uint16_t rc = FindFirstEntry(RootPattern, 3);
        while (rc == 0) {
            out.push_back(FromArea());
            rc = FindNextEntry();
            // Stops a search that never reports its end. The bound lies far above the 450 files of
            // the largest image here, and a search cut off while still finding entries hands 0 to
            // last instead of an end code.
            if (out.size() > 5000) break;
        }
        if (last) *last = rc;
        return out;
    }

    static std::vector<std::string> Names(const std::vector<Found>& list) {
        std::vector<std::string> n;
        for (const Found& f : list) n.push_back(f.Name);
        return n;
    }

    // Returns the whole content, or "" when the open fails. An empty file gives "" too, so a
    // caller that must tell the two apart passes code, which receives the result of DosOpen alone.
    // Read errors are recorded as test failures instead.
    std::string ReadDosFile(const std::string& path, int* code = nullptr) {
        plat::DosFile f;
        int rc = plat::DosOpen(f, path);
        if (code) *code = rc;
        if (rc != 0) return "";
        std::string all;
        char block[128];
        size_t got = 0;
        do {
            // End of file is a successful read that delivers fewer than 128 bytes. A file of 600
            // bytes takes four full blocks and one of 88; a length that is an exact multiple of
            // 128 takes one more read that delivers 0.
            EXPECT_EQ(plat::DosRead(f, block, sizeof block, got), 0);
            all.append(block, got);
        } while (got == sizeof block);
        plat::DosClose(f);
        return all;
    }
};

std::vector<ImageFile> MixedFiles() {
    return {SizedFile("README.TXT", 1234, "1988-03-07 09:05:30"),
            SizedFile("PROGS.ARC", 40000, "1991-12-31 23:59:58"),
            SizedFile("LOCKED.DOC", 10, "2005-06-01 00:00:00").With("r"),
            SizedFile("SECRET.DAT", 600, "1999-01-02 13:14:15").With("h"),
            SizedFile("IO.SYS", 700, "1988-01-01 01:01:00").With("s"),
            SubDir("SUBDIR"),
            SizedFile("Long File Name.txt", 3000, "2020-02-29 12:00:00"),
            SizedFile("lower.txt", 5, "1989-10-10 10:10:10"),
            SizedFile("GONE.TMP", 2000),
            SizedFile("NOEXT", 0, "1980-01-01 00:00:00"),
            SizedFile("EMPTY.TXT", 0)};
}

}  // namespace

// The parameter is the image size in KB. The same checks run on each diskette format because the
// sizes of the FAT, the root directory and the clusters differ between them.
class DiskSizesTest : public DiskServicesTest, public ::testing::WithParamInterface<int> {};

// The search yields what `mdir -a` lists less system files and directories,
// in directory order, with mtools' sizes, dates and times; the label and the
// free space are mtools' too; reading changes no byte of the image.
TEST_P(DiskSizesTest, SearchLabelAndFreeSpaceAgreeWithMtools) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", GetParam(), "WORK1", MixedFiles());
    MustRun("mdel " + img.I() + "::GONE.TMP");  // a deleted entry in the middle
    // Taken after mdel has changed the image, so that the comparison at the end sees only what the
    // services themselves wrote.
    std::string before = img.Bytes();
    Bind("A: A.IMG\n");

    std::vector<MdirEntry> expected;
    // Drops just what mask 3 hides from the search: directories and the one system file.
    for (const MdirEntry& e : img.Listing())
        if (!e.Directory && e.Name != "IO.SYS") expected.push_back(e);
    // Fixes the count independently, so that a listing that came out empty or short cannot agree
    // with an equally short search.
    ASSERT_EQ(expected.size(), 8u);

    uint16_t last = 0;
    std::vector<Found> found = Search(&last);
    // 18 is the DOS code for "no more files", the normal end of a search.
    EXPECT_EQ(last, 18);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(found[i].Name, expected[i].Name);
        EXPECT_EQ(static_cast<long>(found[i].Size), expected[i].Size);
        EXPECT_EQ(DateText(found[i].Date), expected[i].Date);
        EXPECT_EQ(TimeText(found[i].Time), expected[i].Time);
    }
    EXPECT_EQ(found[0].Name, "README.TXT");
    // The packed time holds the hour from bit 11, the minute from bit 5 and half the seconds in
    // the low five bits. 09:05:30 is stored as 9, 5 and 15.
    EXPECT_EQ(found[0].Time >> 11, 9);
    EXPECT_EQ(found[0].Time & 31, 15);  // seconds / 2
    // Hits 2 and 3 are LOCKED.DOC and SECRET.DAT: bit 0 marks read-only, bit 1 hidden. IO.SYS and
    // SUBDIR give no hit, so the long name follows at index 4.
    EXPECT_EQ(found[2].Attr & 0x01, 0x01);
    EXPECT_EQ(found[3].Attr & 0x02, 0x02);
    EXPECT_EQ(found[4].Name, "LONGFI~1.TXT");
    EXPECT_EQ(found[5].Name, "LOWER.TXT");  // the short name as stored, whatever its case bits

    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "WORK1      ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(LabelFcb + 8), 11), "WORK1      ");
    // The drive letter may have either case, and a blank stands for the current drive, which Bind
    // made A:.
    EXPECT_EQ(DriveFreeBytes('A'), img.FreeBytes());
    EXPECT_EQ(DriveFreeBytes('a'), img.FreeBytes());
    EXPECT_EQ(DriveFreeBytes(' '), img.FreeBytes());

    // Covers three ways to write a path: relative to the drive, from the root, and in lower case.
    // The comparison relies on SizedFile giving the same content again for the same name and size.
    EXPECT_EQ(ReadDosFile("A:PROGS.ARC"), SizedFile("PROGS.ARC", 40000).Content);
    EXPECT_EQ(ReadDosFile("A:\\SECRET.DAT"), SizedFile("SECRET.DAT", 600).Content);
    EXPECT_EQ(ReadDosFile("a:empty.txt"), "");
    EXPECT_EQ(img.Bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Diskettes, DiskSizesTest, ::testing::Values(360, 720, 1200, 1440, 2880));

TEST_F(DiskServicesTest, DisketteWithoutLabelAndDisketteWithOnlyALabel) {
    NEED_IMAGE_TOOLS();
    DiskImage none = MakeImage(dir, "N.IMG", 720, "", {SizedFile("ONE.TXT", 10)});
    DiskImage only = MakeImage(dir, "L.IMG", 720, "DISK1");
    Bind("A: N.IMG\nB: L.IMG\n");
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "");
    // LabelFcb is an extended FCB: 0xFF at 0 marks it as one, the attribute at 6 asks for a volume
    // label, and the 11-character name starts at 8. With no label found the name still holds the
    // search pattern of question marks; a found label takes its place there.
    EXPECT_EQ(LabelFcb[0], 0xFF);
    EXPECT_EQ(LabelFcb[6], 0x08);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(LabelFcb + 8), 11), std::string(11, '?'));
    EXPECT_EQ(Names(Search()), std::vector<std::string>{"ONE.TXT"});

    plat::SelectDrive('B');
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "DISK1      ");
    // The label is an entry of the root directory as well, but mask 3 does not admit it, so this
    // diskette has no file to find.
    EXPECT_NE(FindFirstEntry(RootPattern, 3), 0);
}

// More names than one batch of the update holds, in a FAT16 root.
TEST_F(DiskServicesTest, Fat16RootWithManyFiles) {
    NEED_IMAGE_TOOLS();
    // appended, not "F" + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
    auto name = [](int i) { return std::string("F").append(std::to_string(i)).append(".DAT"); };
    std::vector<ImageFile> files;
    // The sizes run from 0 for F0.DAT to 16613 for F449.DAT and are all different, so an entry
    // that is skipped, repeated or out of order shows up in the size as well as in the name.
    for (int i = 0; i < 450; ++i) files.push_back(SizedFile(name(i), i * 37));
    DiskImage img = MakeImage(dir, "HD.IMG", 32768, "HARDDISK", files);
    Bind("A: HD.IMG\n");
    std::vector<Found> found = Search();
    ASSERT_EQ(found.size(), 450u);
    for (int i = 0; i < 450; ++i) {
        EXPECT_EQ(found[i].Name, name(i));
        EXPECT_EQ(found[i].Size, static_cast<uint32_t>(i * 37));
    }
    EXPECT_EQ(DriveFreeBytes('A'), img.FreeBytes());
}

// No diskette, an empty device, nonsense: no label, no files, free space -1.
TEST_F(DiskServicesTest, UnreadableDrivesReadAsEmpty) {
    // 368640 bytes is exactly 360 KB, the size of a real diskette, so it is the content and not
    // the length that makes this image unknown.
    dir.Write("JUNK.IMG", std::string(368640, '\x5A'));
    Bind("A: MISSING.IMG\nB: /dev/null\nD: JUNK.IMG\n");
    for (char drive : {'A', 'B', 'D'}) {
        SCOPED_TRACE(drive);
        plat::SelectDrive(drive);
        ReadVolumeLabel();
        EXPECT_EQ(CurrentLabel, "");
        uint16_t rc = FindFirstEntry(RootPattern, 3);
        // A missing image and an empty device count as a drive that is not ready; the junk image
        // can be read but has no known format, hence the different code.
        EXPECT_EQ(rc, drive == 'D' ? plat::kUnknownMedia : plat::kDriveNotReady);
        // After a failed first search the next call must fail too, and not go on with a search
        // left from the drive before.
        EXPECT_NE(FindNextEntry(), 0);
        EXPECT_EQ(DriveFreeBytes(drive), -1);
        // Delete and open report the same code as the search. The label services give no cause:
        // every refusal is 0xFF.
        EXPECT_EQ(DeleteDiskFile("X.TXT"), rc);
        EXPECT_EQ(CreateVolumeLabel("NEW"), 0xFF);
        int code = 0;
        ReadDosFile(std::string(1, drive) + ":X.ARC", &code);
        EXPECT_EQ(code, rc);
    }
    EXPECT_EQ(DriveFreeBytes('Q'), -1);  // not bound at all
}

// The search state lives in the find area: a label read, another search or an
// archive read between two calls does no harm once the area is as it was.
TEST_F(DiskServicesTest, SearchStateLivesInTheFindArea) {
    NEED_IMAGE_TOOLS();
    MakeImage(dir, "A.IMG", 1440, "STATE", {SizedFile("A1", 1), SizedFile("A2", 2), SizedFile("A3", 3)});
    MakeImage(dir, "B.IMG", 1440, "OTHER", {SizedFile("B1", 1)});
    Bind("A: A.IMG\nB: B.IMG\n");
    ASSERT_EQ(FindFirstEntry(RootPattern, 3), 0);
    EXPECT_EQ(FromArea().Name, "A1");
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "STATE      ");
    ASSERT_EQ(FindNextEntry(), 0);
    EXPECT_EQ(FromArea().Name, "A2");

    // 43 bytes is the whole DOS find area: 21 bytes of search state, then attribute, time, date,
    // size and a 13-byte name. Saving less could lose either the state or the last hit.
    uint8_t saved[43];
    std::memcpy(saved, DirSearchArea, sizeof saved);
    // The length is given because the pattern carries its own zero byte, which a plain literal
    // would lose in the conversion: six characters and the zero make 7.
    ASSERT_EQ(FindFirstEntry(std::string("B:\\*.*\0", 7), 3), 0);
    EXPECT_EQ(FromArea().Name, "B1");
    EXPECT_EQ(ReadDosFile("B:B1").size(), 1u);
    // Must come before the next FindNextEntry, which would otherwise go on with the search on B:.
    // The restored state brings back the drive as well as the position.
    std::memcpy(DirSearchArea, saved, sizeof saved);
    ASSERT_EQ(FindNextEntry(), 0);
    EXPECT_EQ(FromArea().Name, "A3");
    EXPECT_EQ(FindNextEntry(), 18);
    // Asking again after the end gives 18 again; the search does not start over.
    EXPECT_EQ(FindNextEntry(), 18);
}

TEST_F(DiskServicesTest, PatternsAndAttributes) {
    NEED_IMAGE_TOOLS();
    MakeImage(dir, "A.IMG", 720, "ATTRS",
              {SizedFile("A.TXT", 1), SizedFile("B.DOC", 1), SizedFile("H.TXT", 1).With("h"),
               SizedFile("S.TXT", 1).With("s"), SubDir("D.TXT"), SizedFile("NOEXT", 1)});
    Bind("A: A.IMG\n");
    // Collects the names for one pattern and mask. FindFirstEntry gets its pattern with a closing
    // zero inside the string, so the lambda appends one.
    auto all = [&](const std::string& pattern, uint16_t attrs) {
        std::vector<std::string> names;
        for (uint16_t rc = FindFirstEntry(pattern + std::string(1, '\0'), attrs); rc == 0; rc = FindNextEntry())
            names.push_back(FromArea().Name);
        return names;
    };
    EXPECT_EQ(all("\\*.TXT", 3), (std::vector<std::string>{"A.TXT", "H.TXT"}));
    // Mask 0 finds plain files only, so the hidden H.TXT is missing here.
    EXPECT_EQ(all("*.*", 0), (std::vector<std::string>{"A.TXT", "B.DOC", "NOEXT"}));
    // 0x16 is hidden (2), system (4) and directory (0x10) together. D.TXT now appears, in
    // directory order, but the label still does not.
    EXPECT_EQ(all("\\*.*", 0x16), (std::vector<std::string>{"A.TXT", "B.DOC", "H.TXT", "S.TXT", "D.TXT", "NOEXT"}));
    // A star without a dot leaves the extension blank, so only names without an extension match.
    EXPECT_EQ(all("\\*", 3), (std::vector<std::string>{"NOEXT"}));
    EXPECT_EQ(all("\\?.DOC", 3), (std::vector<std::string>{"B.DOC"}));
    // Mask 8 alone returns the label and no files.
    EXPECT_EQ(all("\\*.*", 8), (std::vector<std::string>{"ATTRS"}));
    // 3 means that the directory in the path does not exist, 18 that it exists but holds no match.
    EXPECT_EQ(FindFirstEntry(std::string("\\NOSUCH\\*.*\0", 12), 3), 3);
    EXPECT_EQ(FindFirstEntry(std::string("\\*.ZIP\0", 7), 3), 18);
}

TEST_F(DiskServicesTest, TodayPackedFromTheMachineClock) {
    machine.Date = {1988, 3, 7};
    // Years since 1980 from bit 9, month from bit 5, day below: 8 * 512 + 3 * 32 + 7 = 4199.
    EXPECT_EQ(TodayPacked(), 4199);
    machine.Date = {2024, 12, 31};
    EXPECT_EQ(TodayPacked(), ((2024 - 1980) << 9) | (12 << 5) | 31);
}

// A FAT that loops or leaves the volume fails the service that meets it, and
// a delete through it changes nothing.
TEST_F(DiskServicesTest, BrokenFatFailsTheServiceThatMeetsIt) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "BROKEN", {SizedFile("LOOP.ARC", 3 * 512), SizedFile("OK.TXT", 5)});
    // FAT12 packs two 12-bit entries into three bytes, and those of clusters 2 and 3 lie at bytes
    // 3 to 5 of the FAT. 03 20 00 reads as 0x003 and 0x002, so the chain runs 2, 3, 2 and never
    // reaches an end. Only the first FAT copy is patched.
    img.Patch(512 + 3, std::string("\x03\x20\x00", 3));  // cluster 3 leads back to 2
    std::string before = img.Bytes();
    Bind("A: A.IMG\n");
    // The search reads directory entries and follows no cluster chain, so it still lists both
    // files.
    EXPECT_EQ(Names(Search()), (std::vector<std::string>{"LOOP.ARC", "OK.TXT"}));
    int code = 0;
    // The code comes from DosOpen, so the loop is already noticed at the open and no read is
    // tried.
    ReadDosFile("A:LOOP.ARC", &code);
    EXPECT_EQ(code, plat::kDataError);
    // The chain has to be followed to its end before the entry is marked or a cluster freed;
    // otherwise the failure would leave a half-deleted file and the comparison below would fail.
    EXPECT_EQ(DeleteDiskFile("LOOP.ARC"), plat::kDataError);
    EXPECT_EQ(img.Bytes(), before);
    EXPECT_EQ(ReadDosFile("A:OK.TXT"), SizedFile("OK.TXT", 5).Content);
}

// A host directory bound as a drive: its regular files with DOS names, sorted,
// upper-cased; no label; deletes unlink.
TEST_F(DiskServicesTest, HostDirectoryDrive) {
    std::filesystem::create_directory(dir / "HOST");
    TempDir& d = dir;
    // The files are written out of alphabetical order, so the sorted result cannot come from the
    // order of creation. The overlong name, the dot file and the subdirectory must not appear in
    // the search.
    d.Write("HOST/zeta.txt", "zz");
    d.Write("HOST/Alpha.Doc", "aaaa");
    d.Write("HOST/much-too-long.text", "x");
    d.Write("HOST/.hidden", "x");
    d.Write("HOST/NOEXT", "123");
    d.Write("HOST/LOCKED.TXT", "l");
    std::filesystem::create_directory(dir / "HOST/SUB");
    ::chmod((dir / "HOST/LOCKED.TXT").c_str(), 0444);
    // LOCKED.TXT has just lost its write bits. That has to show as the read-only attribute and
    // make the delete fail with 5, although a host system would let the owner of the directory
    // unlink such a file.
    SetFileTime(dir / "HOST/zeta.txt", "1990-05-06 07:08:10");
    Bind("H: HOST\n", 'H');

    std::vector<Found> found = Search();
    EXPECT_EQ(Names(found), (std::vector<std::string>{"ALPHA.DOC", "LOCKED.TXT", "NOEXT", "ZETA.TXT"}));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].Size, 4u);
    EXPECT_EQ(found[1].Attr & 0x01, 0x01);
    struct stat st;
    ASSERT_EQ(::stat((dir / "HOST/zeta.txt").c_str(), &st), 0);
    struct tm tm {};
    localtime_r(&st.st_mtime, &tm);
    // The expected words are built from the file's own time as the host reports it, in local time.
    // tm_year counts from 1900 and tm_mon from 0, so 1990 is stored as 90 - 80 = 10 and May as 4 +
    // 1 = 5.
    EXPECT_EQ(found[3].Date, ((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    EXPECT_EQ(found[3].Time, (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));

    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "");
    EXPECT_EQ(CreateVolumeLabel("HOSTY"), 0xFF);
    EXPECT_GT(DriveFreeBytes('H'), 0);
    // C: has no line in the table bound here and still reports free space.
    EXPECT_GT(DriveFreeBytes('C'), 0);

    // The DOS name is upper case while the host file is zeta.txt, so the delete has to find the
    // host file behind the listed name.
    EXPECT_EQ(DeleteDiskFile("ZETA.TXT"), 0);
    EXPECT_FALSE(d.Exists("HOST/zeta.txt"));
    EXPECT_EQ(DeleteDiskFile("LOCKED.TXT"), 5);
    EXPECT_TRUE(d.Exists("HOST/LOCKED.TXT"));
    // A subdirectory of a host drive counts as a file not found (2), whereas on a diskette image
    // the same attempt gives 5.
    EXPECT_EQ(DeleteDiskFile("SUB"), 2);
    EXPECT_EQ(DeleteDiskFile("NOSUCH.TXT"), 2);
    EXPECT_EQ(DeleteDiskFile("NOWHERE\\X.TXT"), 3);
}

// ---- writes ----

namespace {

// Offsets where two images differ.
std::vector<size_t> Differences(const std::string& a, const std::string& b) {
    // Compares only the length both strings share, which is enough for images that are changed in
    // place.
    std::vector<size_t> at;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

// The 1.44M layout mkfs.fat makes: boot, two FATs of 9 sectors, 14 root sectors.
constexpr size_t kFatStart = 512, kFatEnd = 19 * 512, kRootStart = 19 * 512;

}  // namespace

TEST_F(DiskServicesTest, DeleteFreesEntryLongNameAndClusters) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "DEL",
                              {SizedFile("KEEP.TXT", 700), SizedFile("A Long Name.dat", 5000),
                               SizedFile("HIDE.SYS", 600).With("hs"), SizedFile("LAST.TXT", 1)});
    std::string before = img.Bytes();
    long freeBefore = img.FreeBytes();
    Bind("A: A.IMG\n");

    EXPECT_EQ(DeleteDiskFile("ALONGN~1.DAT"), 0);
    EXPECT_EQ(img.Fsck().Code, 0) << img.Fsck().Out;
    // 5000 bytes take 10 clusters of 512, since 9 hold only 4608; all ten must be free again.
    EXPECT_EQ(img.FreeBytes(), freeBefore + 10 * 512);
    std::vector<std::string> listed;
    for (const MdirEntry& e : img.Listing()) listed.push_back(e.Name);
    EXPECT_EQ(listed, (std::vector<std::string>{"KEEP.TXT", "HIDE.SYS", "LAST.TXT"}));

    // Only the entry's first byte, its two long-name entries' first bytes and
    // the FAT entries changed.
    std::string after = img.Bytes();
    // 0xE5 in the first byte of a 32-byte directory entry marks it as deleted, so a change in the
    // root is accepted only at a multiple of 32 and only with that value. The rest of each entry
    // stays as it was.
    for (size_t at : Differences(before, after)) {
        bool inFat = at >= kFatStart && at < kFatEnd;
        bool entryMark = at >= kRootStart && (at - kRootStart) % 32 == 0 &&
                         static_cast<unsigned char>(after[at]) == 0xE5;
        EXPECT_TRUE(inFat || entryMark) << "offset " << at;
    }
    // The label at slot 0, KEEP.TXT at 1, then two long-name parts and the name.
    for (size_t slot : {2, 3, 4}) EXPECT_EQ(static_cast<unsigned char>(after[kRootStart + slot * 32]), 0xE5);
    // Both FAT copies must be updated alike.
    EXPECT_EQ(after.substr(kFatStart, 9 * 512), after.substr(kFatStart + 9 * 512, 9 * 512));

    // Hidden and system files are deleted as DOS's delete does it.
    EXPECT_EQ(DeleteDiskFile("HIDE.SYS"), 0);
    EXPECT_EQ(img.Fsck().Code, 0) << img.Fsck().Out;
    EXPECT_EQ(Names(Search()), (std::vector<std::string>{"KEEP.TXT", "LAST.TXT"}));
}

TEST_F(DiskServicesTest, DeleteRefusals) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 720, "REFUSE",
                              {SizedFile("RO.TXT", 10).With("r"), SubDir("SUB"), SizedFile("OK.TXT", 10)});
    std::string before = img.Bytes();
    Bind("A: A.IMG\n");
    struct Case {
        const char* Name;
        uint16_t Code;
    };
    // 5 is access denied, for a read-only file and for a directory. 2 is file not found: the label
    // is not a file, and wildcards are not expanded, although *.TXT would fit OK.TXT. 3 is path
    // not found, for a missing directory and for an empty name.
    const Case cases[] = {{"RO.TXT", 5}, {"SUB", 5}, {"REFUSE", 2}, {"NONE.TXT", 2},
                          {"*.TXT", 2},  {"OK.T?T", 2}, {"NOSUCH\\OK.TXT", 3}, {"", 3}};
    for (const Case& c : cases) EXPECT_EQ(DeleteDiskFile(c.Name), c.Code) << c.Name;
    EXPECT_EQ(img.Bytes(), before);

    // A file in a subdirectory is found by its path.
    MustRun("mcopy " + img.I() + ShellQuote(dir / "VOLDEX.DRV") + " ::SUB/INNER.TXT");
    // The file was copied in after the drive was bound, so the drive must also notice a change
    // made to the image from outside.
    EXPECT_EQ(DeleteDiskFile("\\SUB\\INNER.TXT"), 0);
    EXPECT_EQ(img.Fsck().Code, 0);
}

// An image without write bits is a write-protected diskette, also for root.
TEST_F(DiskServicesTest, WriteProtectedImageChangesNothing) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "PROT", {SizedFile("X.TXT", 10)});
    ::chmod(img.Path.c_str(), 0444);
    std::string before = img.Bytes();
    Bind("A: A.IMG\n");
    // 150 is the DOS code for a write-protected disk. The label call below names the right old
    // label, so protection is the only reason left for its 0xFF.
    EXPECT_EQ(DeleteDiskFile("X.TXT"), 150);
    EXPECT_EQ(RenameVolumeLabel("PROT       ", "NEW"), 0xFF);
    EXPECT_EQ(Names(Search()), std::vector<std::string>{"X.TXT"});
    plat::DosFile f;
    // Opening a file on a protected diskette succeeds; only the write is refused.
    ASSERT_EQ(plat::DosOpen(f, "A:X.TXT"), 0);
    EXPECT_EQ(plat::DosWrite(f, "y", 1), 150);
    plat::DosClose(f);
    EXPECT_EQ(img.Bytes(), before);

    // This image has no label because creating one is refused wherever a label exists, which would
    // hide the effect of the protection.
    DiskImage bare = MakeImage(dir, "B.IMG", 1440, "");
    ::chmod(bare.Path.c_str(), 0400);
    std::string bareBefore = bare.Bytes();
    Bind("A: B.IMG\n");
    EXPECT_EQ(CreateVolumeLabel("NEW"), 0xFF);
    EXPECT_EQ(bare.Bytes(), bareBefore);
}

TEST_F(DiskServicesTest, RenameLabelAsTyped) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "WORK1", {SizedFile("X.TXT", 10)});
    std::string before = img.Bytes();
    Bind("A: A.IMG\n");
    ReadVolumeLabel();
    ASSERT_EQ(CurrentLabel, "WORK1      ");
    EXPECT_EQ(RenameVolumeLabel(CurrentLabel, "games"), 0);
    // In a rename the FCB carries the new name at offset 24, that is, 17 bytes into the normal FCB
    // after the 7-byte prefix. The name is padded to 11 characters and keeps its case.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(LabelFcb + 24), 11), "games      ");
    EXPECT_EQ(img.MtoolsLabel(), "games");
    EXPECT_EQ(img.Fsck().Code, 0) << img.Fsck().Out;
    std::string after = img.Bytes();
    // The label is stored twice, in the boot sector at 43 to 53 and as the name of its root entry,
    // and a rename has to change both. The loop below allows no other byte to differ, so the
    // entry's date and time stay as they were.
    EXPECT_EQ(after.substr(43, 11), "games      ");
    for (size_t at : Differences(before, after))
        EXPECT_TRUE((at >= 43 && at < 54) || (at >= kRootStart && at < kRootStart + 11)) << "offset " << at;
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "games      ");

    EXPECT_EQ(RenameVolumeLabel("WORK1      ", "OTHER"), 0xFF);  // not the label it has
    EXPECT_EQ(img.MtoolsLabel(), "games");
}

TEST_F(DiskServicesTest, CreateLabelInFirstFreeSlot) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "", {SizedFile("FIRST.TXT", 10), SizedFile("SECOND.TXT", 10)});
    // Without a label FIRST.TXT has slot 0, so deleting it leaves a free slot in front of a used
    // one.
    MustRun("mdel " + img.I() + "::FIRST.TXT");
    std::string before = img.Bytes();
    Bind("A: A.IMG\n");
    EXPECT_EQ(RenameVolumeLabel("           ", "NOPE"), 0xFF);  // nothing to rename
    ReadVolumeLabel();
    ASSERT_EQ(CurrentLabel, "");
    EXPECT_EQ(CreateVolumeLabel("New Disk 1"), 0);
    EXPECT_EQ(img.MtoolsLabel(), "New Disk 1");
    EXPECT_EQ(img.Fsck().Code, 0) << img.Fsck().Out;
    std::string after = img.Bytes();
    EXPECT_EQ(after.substr(kRootStart, 11), "New Disk 1 ");  // the deleted slot 0
    EXPECT_EQ(after[kRootStart + 11], '\x08');
    // Unlike a rename, a creation may write the whole 32-byte entry, besides the boot sector's
    // copy of the label.
    for (size_t at : Differences(before, after))
        EXPECT_TRUE((at >= 43 && at < 54) || (at >= kRootStart && at < kRootStart + 32)) << "offset " << at;
    EXPECT_EQ(Names(Search()), std::vector<std::string>{"SECOND.TXT"});
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "New Disk 1 ");
    EXPECT_EQ(CreateVolumeLabel("ANOTHER"), 0xFF);  // one label a diskette
    EXPECT_EQ(img.MtoolsLabel(), "New Disk 1");
}

TEST_F(DiskServicesTest, LabelsDosRefuses) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 720, "");
    std::string before = img.Bytes();
    Bind("A: A.IMG\n");
    // Refused are DOS's reserved punctuation, a control character, a leading blank and an empty
    // label. Blanks further in are allowed, as "New Disk 1" shows.
    for (const char* bad : {"A*B", "A?", "A.B", "A,B", "A;B", "A:B", "A/B", "A\\B", "A|B", "A+B", "A=B", "A<B",
                            "A>B", "A[B", "A]B", "A\"B", "A\tB", " LEADING", ""})
        EXPECT_EQ(CreateVolumeLabel(bad), 0xFF) << bad;
    EXPECT_EQ(img.Bytes(), before);
}

TEST_F(DiskServicesTest, FullRootTakesNoLabel) {
    NEED_IMAGE_TOOLS();
    std::vector<ImageFile> files;
    // appended, not "F" + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
    for (int i = 0; i < 112; ++i) files.push_back(SizedFile(std::string("F").append(std::to_string(i)), 0));
    DiskImage img = MakeImage(dir, "A.IMG", 720, "", files);
    std::string before = img.Bytes();
    Bind("A: A.IMG\n");
    EXPECT_EQ(CreateVolumeLabel("FULL"), 0xFF);
    EXPECT_EQ(img.Bytes(), before);
}

// A changed image behind the drive is read afresh, and so is any after
// ForgetDiskettes.
TEST_F(DiskServicesTest, ChangedDisketteIsReadAfresh) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 720, "FIRST", {SizedFile("ONE.TXT", 1)});
    Bind("A: A.IMG\n");
    // This first read lets the drive take in the old diskette; without it the later reads would
    // not show that anything is read afresh.
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "FIRST      ");
    MakeImage(dir, "A.IMG.new", 720, "SECOND", {SizedFile("TWO.TXT", 1)});
    // The new image is built beside the old one and renamed over it, so the path now leads to a
    // different file instead of the same one with new bytes.
    std::filesystem::rename(dir / "A.IMG.new", img.Path);
    plat::ForgetDiskettes();
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "SECOND     ");
    EXPECT_EQ(Names(Search()), std::vector<std::string>{"TWO.TXT"});
}
