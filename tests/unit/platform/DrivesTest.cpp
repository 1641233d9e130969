// The drives behind the disk services: what a binding that is no diskette
// reads as, a diskette held in memory, damaged sectors, and the label's long
// name, judged against mtools.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>

#include "disk/DiskServices.h"
#include "platform/Drive.h"
#include "platform/Headless.h"
#include "platform/fat/FatVolume.h"
#include "support/DiskImages.h"

namespace {

class DrivesTest : public ::testing::Test {
protected:
    TempDir dir;
    plat::HeadlessMachine machine;

    void SetUp() override { plat::AttachMachine(&machine); }
    void TearDown() override {
        for (char d = 'A'; d <= 'Z'; ++d) plat::InsertMedium(d, nullptr);
        ResetDiskServices();
    }
    void Bind(const std::string& table) {
        dir.Write("VOLDEX.DRV", table);
        ASSERT_EQ(plat::InitDrives(dir.Str()), "");
        ResetDiskServices();
        plat::SelectDrive('A');
    }
    std::vector<std::string> RootNames(uint16_t* last = nullptr) {
        std::vector<std::string> names;
        uint16_t rc = FindFirstEntry(RootPattern, 3);
        for (; rc == 0; rc = FindNextEntry()) names.emplace_back(reinterpret_cast<const char*>(DirSearchArea + 30));
        if (last) *last = rc;
        return names;
    }
    // The first sector of a file's data on an image.
    static uint64_t FirstDataSector(const std::string& bytes, const std::string& name11) {
        std::shared_ptr<plat::fat::Volume> v;
        EXPECT_EQ(plat::fat::Volume::Open(std::make_shared<plat::fat::MemoryDevice>(bytes, true), v), 0);
        plat::fat::DirEntry e;
        bool found = false;
        EXPECT_EQ(v->FindName(plat::fat::DirRef{}, name11, e, found), 0);
        EXPECT_TRUE(found);
        const plat::fat::Geometry& g = v->Geo();
        return g.DataStart + (e.FirstCluster - 2) * g.SectorsPerCluster;
    }
};

// Whatever else a binding names is reported for what it is, at once: a FIFO
// never blocks the open, a character device is never read as a diskette.
TEST_F(DrivesTest, BindingThatIsNoDisketteIsReportedForWhatItIs) {
    ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0644), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sockPath = dir / "SOCK";
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    dir.Write("SHORT.IMG", "tiny");
    dir.Write("EMPTY.IMG", "");
    struct Case {
        char Drive;
        const char* Reason;
        int Code;
    };
    const Case cases[] = {
        {'A', "is a FIFO, not a diskette", plat::kDriveNotReady},
        {'B', "is a character device, not a diskette", plat::kDriveNotReady},
        {'D', "is a socket, not a diskette", plat::kDriveNotReady},
        {'E', "does not exist", plat::kDriveNotReady},
        {'F', "is empty", plat::kDriveNotReady},
        {'G', "is not a disk image that can be read", plat::kUnknownMedia},
    };
    Bind("A: PIPE\nB: /dev/zero\nD: SOCK\nE: NONE.IMG\nF: EMPTY.IMG\nG: SHORT.IMG\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Drive);
        auto start = std::chrono::steady_clock::now();
        plat::SelectDrive(c.Drive);
        ReadVolumeLabel();
        EXPECT_EQ(CurrentLabel, "");
        EXPECT_EQ(DriveFreeBytes(c.Drive), -1);
        EXPECT_EQ(FindFirstEntry(RootPattern, 3), c.Code);
        EXPECT_EQ(plat::DriveFault(c.Drive).Code, c.Code);
        EXPECT_EQ(plat::DriveFault(c.Drive).Reason, c.Reason);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        plat::DosFile f;
        EXPECT_EQ(plat::DosOpen(f, std::string(1, c.Drive) + ":X.ARC"), c.Code);
    }
    ::close(sock);
}

// A directory bound as a drive is a host-directory drive; a directory that
// takes the place of an image is one from the next command on.
TEST_F(DrivesTest, DirectoryBindingIsAHostDrive) {
    std::filesystem::create_directory(dir / "FILES");
    dir.Write("FILES/ONE.TXT", "1");
    Bind("A: FILES\n");
    ASSERT_NE(plat::DriveOf('A'), nullptr);
    EXPECT_EQ(plat::DriveOf('A')->Kind(), plat::DriveKind::HostDir);
    EXPECT_EQ(RootNames(), std::vector<std::string>{"ONE.TXT"});
    EXPECT_EQ(plat::DriveOf('Q'), nullptr);
}

// A diskette in memory reads as the image it was made from and refuses
// every write when read-only; a writable one takes them as a file does.
TEST_F(DrivesTest, MemoryDisketteReadsAsItsImage) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "MEMORY",
                              {TextFile("README.TXT", "hello"), SizedFile("DATA.BIN", 3000),
                               SizedFile("SECRET.SYS", 10).With("h")});
    Bind("A: A.IMG\n");
    ReadVolumeLabel();
    std::string label = CurrentLabel;
    std::vector<std::string> names = RootNames();
    int32_t freeBytes = DriveFreeBytes('A');
    ASSERT_EQ(label, "MEMORY     ");

    auto ro = std::make_shared<plat::fat::MemoryDevice>(img.Bytes(), true);
    plat::InsertMedium('A', ro);
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, label);
    EXPECT_EQ(RootNames(), names);
    EXPECT_EQ(DriveFreeBytes('A'), freeBytes);
    EXPECT_EQ(DeleteDiskFile("README.TXT"), plat::kWriteProtected);
    EXPECT_EQ(RenameVolumeLabel(CurrentLabel, "OTHER"), 0xFF);
    EXPECT_EQ(ro->Bytes(), img.Bytes());

    auto rw = std::make_shared<plat::fat::MemoryDevice>(img.Bytes(), false);
    plat::InsertMedium('A', rw);
    EXPECT_EQ(DeleteDiskFile("README.TXT"), 0);
    ReadVolumeLabel();
    EXPECT_EQ(RenameVolumeLabel(CurrentLabel, "OTHER"), 0);
    DiskImage out{dir / "OUT.IMG"};
    out.WriteBytes(rw->Bytes());
    EXPECT_EQ(out.MtoolsLabel(), "OTHER");
    ASSERT_EQ(out.Listing().size(), 2u);
    EXPECT_EQ(out.Listing()[0].Name, "DATA.BIN");
    EXPECT_EQ(out.Fsck().Code, 0) << out.Fsck().Out;
}

// A sector that cannot be read fails the service that met it with the code
// the damage gives; the rest of the diskette still reads.
TEST_F(DrivesTest, UnreadableSectorFailsTheServiceThatMeetsIt) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "DAMAGED", {SizedFile("BIG.DAT", 5 * 512), TextFile("OK.TXT", "fine")});
    std::string bytes = img.Bytes();
    Bind("A: A.IMG\n");
    auto medium = std::make_shared<plat::fat::MemoryDevice>(bytes, true);
    uint64_t big = FirstDataSector(bytes, "BIG     DAT");
    medium->SetBadSector(big + 2, plat::kDataError);
    plat::InsertMedium('A', medium);

    EXPECT_EQ(RootNames(), (std::vector<std::string>{"BIG.DAT", "OK.TXT"}));
    plat::DosFile f;
    ASSERT_EQ(plat::DosOpen(f, "A:BIG.DAT"), 0);
    char buf[512];
    size_t got = 0;
    EXPECT_EQ(plat::DosRead(f, buf, 512, got), 0);
    EXPECT_EQ(plat::DosSeek(f, 2 * 512), 0);
    EXPECT_EQ(plat::DosRead(f, buf, 512, got), plat::kDataError);
    plat::DosClose(f);

    // Sector by sector, every readable sector comes with its bytes.
    plat::DosPath path;
    ASSERT_EQ(plat::ParseDosPath("BIG.DAT", false, path), 0);
    std::map<uint32_t, int> results;
    std::string content;
    EXPECT_EQ(plat::DriveOf('A')->ReadFileSectors(path, [&](uint32_t i, int rc, const uint8_t* data, size_t n) {
        results[i] = rc;
        content.append(rc == 0 ? std::string(reinterpret_cast<const char*>(data), n) : std::string(512, '?'));
    }), 0);
    EXPECT_EQ(results, (std::map<uint32_t, int>{{0, 0}, {1, 0}, {2, plat::kDataError}, {3, 0}, {4, 0}}));
    std::string expected = SizedFile("BIG.DAT", 5 * 512).Content;
    expected.replace(1024, 512, std::string(512, '?'));
    EXPECT_EQ(content, expected);

    // A root directory sector that cannot be read ends the search with its code.
    auto badRoot = std::make_shared<plat::fat::MemoryDevice>(bytes, true);
    badRoot->SetBadSector(19, plat::kSectorNotFound);  // the first root sector of a 1.44M diskette
    plat::InsertMedium('A', badRoot);
    uint16_t last = 0;
    EXPECT_TRUE(RootNames(&last).empty());
    EXPECT_EQ(last, plat::kSectorNotFound);
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "");
    EXPECT_EQ(DriveFreeBytes('A'), static_cast<int32_t>(img.FreeBytes()));  // the FAT still reads
}

// Marks one sector of an IMD image (as dsktrans writes it: 2 heads, 18
// sectors a track) as read with a data error, or as not there at all.
std::string DamageImd(std::string imd, uint64_t lba, bool missing) {
    const unsigned cyl = static_cast<unsigned>(lba / 36), head = (lba / 18) % 2, sector = lba % 18 + 1;
    size_t pos = imd.find('\x1A') + 1;
    while (pos < imd.size()) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(imd.data() + pos);
        unsigned count = t[3], size = 128u << t[4];
        const uint8_t* map = t + 5;
        bool here = t[1] == cyl && (t[2] & 1) == head;
        pos += 5 + count * (1 + ((t[2] & 0x80) ? 1 : 0) + ((t[2] & 0x40) ? 1 : 0));
        for (unsigned i = 0; i < count; ++i) {
            uint8_t type = static_cast<uint8_t>(imd[pos]);
            size_t len = type == 0 ? 0 : (type % 2 == 1 ? size : 1);
            if (here && map[i] == sector) {
                if (missing) imd.replace(pos, 1 + len, 1, '\0');
                else imd[pos] = static_cast<char>(type + 4);  // the same data, read with a CRC error
                return imd;
            }
            pos += 1 + len;
        }
    }
    ADD_FAILURE() << "no sector " << lba << " in the image";
    return imd;
}

// Sectors an IMD image records as bad or missing fail with the codes a DOS
// program would get for them, and everything else still reads.
TEST_F(DrivesTest, ImdSectorsRecordedBadOrMissingFail) {
    DiskImage raw = MakeImage(dir, "raw.img", 1440, "DAMAGED", {SizedFile("BIG.DAT", 4 * 512), TextFile("OK.TXT", "fine")});
    MustRun("dsktrans -itype raw -otype imd " + ShellQuote(raw.Path) + " " + ShellQuote(dir / "clean.imd"));
    const std::string clean = dir.Read("clean.imd");
    const uint64_t big = FirstDataSector(raw.Bytes(), "BIG     DAT");
    dir.Write("A.IMG", DamageImd(DamageImd(clean, big + 1, false), big + 2, true));
    dir.Write("B.IMG", DamageImd(clean, 19, true));  // the first sector of the root directory
    Bind("A: A.IMG\nB: B.IMG\n");

    plat::DosPath path;
    ASSERT_EQ(plat::ParseDosPath("BIG.DAT", false, path), 0);
    std::map<uint32_t, int> results;
    std::string content;
    EXPECT_EQ(plat::DriveOf('A')->ReadFileSectors(path, [&](uint32_t i, int rc, const uint8_t* data, size_t n) {
        results[i] = rc;
        if (rc == 0) content.append(reinterpret_cast<const char*>(data), n);
    }), 0);
    EXPECT_EQ(results, (std::map<uint32_t, int>{{0, 0}, {1, plat::kDataError}, {2, plat::kSectorNotFound}, {3, 0}}));
    const std::string whole = SizedFile("BIG.DAT", 4 * 512).Content;
    EXPECT_EQ(content, whole.substr(0, 512) + whole.substr(3 * 512));
    EXPECT_EQ(RootNames(), (std::vector<std::string>{"BIG.DAT", "OK.TXT"}));

    plat::SelectDrive('B');
    uint16_t last = 0;
    EXPECT_TRUE(RootNames(&last).empty());
    EXPECT_EQ(last, plat::kSectorNotFound);
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "");
    EXPECT_EQ(LastLabelResult(), plat::kSectorNotFound);
    EXPECT_EQ(dir.Read("B.IMG"), DamageImd(clean, 19, true));  // never written
}

// A gzip file that would unpack past any diskette is refused before it fills
// the memory; a damaged one is refused as what it is.
TEST_F(DrivesTest, GzipBombAndDamagedGzipAreRefused) {
    MustRun("head -c 70000000 /dev/zero | gzip -1 > " + ShellQuote(dir / "A.IMG"));
    DiskImage img = MakeImage(dir, "raw.img", 720, "PACKED", {TextFile("README.TXT", "x")});
    MustRun("gzip -c " + ShellQuote(img.Path) + " > " + ShellQuote(dir / "B.IMG"));
    const std::string packed = dir.Read("B.IMG");
    dir.Write("B.IMG", packed.substr(0, packed.size() / 2));  // cut short
    Bind("A: A.IMG\nB: B.IMG\n");
    EXPECT_EQ(FindFirstEntry("A:\\*.*", 3), plat::kUnknownMedia);
    EXPECT_EQ(plat::DriveFault('A').Reason, "unpacks to more than 64 MiB");
    EXPECT_EQ(FindFirstEntry("B:\\*.*", 3), plat::kUnknownMedia);
    EXPECT_EQ(plat::DriveFault('B').Reason, "is a damaged gzip file");
}

// A damaged CopyQM image on which libdsk itself crashes (found by fuzzing):
// the drive reads as an unknown format, and the program goes on.
TEST_F(DrivesTest, ImageThatCrashesLibdskIsAnUnknownFormat) {
    std::ifstream in(std::string(VOLDEX_SOURCE_DIR) + "/fuzz/regressions/dsk/copyqm-crashes-libdsk", std::ios::binary);
    dir.Write("A.IMG", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    Bind("A: A.IMG\n");
    EXPECT_EQ(FindFirstEntry(RootPattern, 3), plat::kUnknownMedia);
    EXPECT_EQ(plat::DriveFault('A').Reason.rfind("is a CopyQM image that libdsk cannot read", 0), 0u)
        << plat::DriveFault('A').Reason;
    ReadVolumeLabel();
    EXPECT_EQ(LastLabelResult(), plat::kUnknownMedia);
}

// A label with a long name, as mlabel writes a mixed-case one: renaming it
// drops the long name as mlabel does, so no tool reads the old name.
TEST_F(DrivesTest, RenamedLabelLosesItsLongName) {
    NEED_IMAGE_TOOLS();
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "", {TextFile("README.TXT", "x")});
    MustRun("mlabel " + img.I() + "::MyDisk");
    ASSERT_EQ(img.MtoolsLabel(), "MyDisk (abbr=MYDISK     )");
    // Live long-name entries of the root (sector 19 on), by their text.
    auto longNames = [&] {
        std::string bytes = img.Bytes(), text;
        for (size_t at = 19 * 512; at < 33 * 512 && bytes[at] != 0; at += 32)
            if (bytes[at + 11] == 0x0F && static_cast<uint8_t>(bytes[at]) != 0xE5)
                for (size_t k : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30})
                    if (bytes[at + k] > 0x20 && bytes[at + k] < 0x7F) text += bytes[at + k];
        return text;
    };
    ASSERT_EQ(longNames(), "MyDisk");
    Bind("A: A.IMG\n");
    ReadVolumeLabel();
    ASSERT_EQ(CurrentLabel, "MYDISK     ");
    EXPECT_EQ(RenameVolumeLabel(CurrentLabel, "ARCHIVE"), 0);
    EXPECT_EQ(img.MtoolsLabel(), "ARCHIVE");
    EXPECT_EQ(longNames(), "");
    EXPECT_EQ(img.Mdir().find("MyDisk"), std::string::npos) << img.Mdir();
    ASSERT_EQ(img.Listing().size(), 1u);
    EXPECT_EQ(img.Fsck().Code, 0) << img.Fsck().Out;
    ResetDiskServices();
    ReadVolumeLabel();
    EXPECT_EQ(CurrentLabel, "ARCHIVE    ");
}

}  // namespace
