// The ARC member reader on hand-made archive bytes, read through a drive
// bound to a host directory.
#include "disk/ArcReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

#include "catalog/ConfigValues.h"
#include "disk/DirBatch.h"
#include "disk/DiskServices.h"
#include "platform/Display.h"
#include "platform/Dos.h"
#include "platform/Headless.h"
#include "platform/RunTime.h"
#include "screen/Console.h"
#include "platform/Drive.h"
#include "platform/fat/FatVolume.h"
#include "support/CatBytes.h"
#include "support/DiskImages.h"
#include "support/TempDir.h"

namespace {

using catbytes::PackDate;
using catbytes::PackTime;

void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, static_cast<uint16_t>(v & 0xFFFF));
    Put16(s, static_cast<uint16_t>(v >> 16));
}

struct Member {
    std::string Name;  // up to 12 characters; padded with zeros to 13
    int Method = 8;
    uint32_t Packed = 0;    // bytes of data that follow the header
    uint32_t Unpacked = 0;
    uint16_t Date = PackDate(1988, 3, 7);
    uint16_t Time = PackTime(9, 5, 30);
    std::string RawName;    // 13 bytes exactly, when set
};

Member Raw(const std::string& raw13) {
    Member m;
    m.RawName = raw13;
    m.Packed = 1;
    m.Unpacked = 1;
    return m;
}

Member M(const std::string& name, int method, uint32_t packed, uint32_t unpacked,
         uint16_t date = PackDate(1988, 3, 7), uint16_t time = PackTime(9, 5, 30)) {
    Member m;
    m.Name = name;
    m.Method = method;
    m.Packed = packed;
    m.Unpacked = unpacked;
    m.Date = date;
    m.Time = time;
    return m;
}

// Marker, method, header and `Packed` bytes of data.
std::string Bytes(const Member& m) {
    std::string s = "\x1A";
    s += static_cast<char>(m.Method);
    std::string name = m.RawName.empty() ? m.Name : m.RawName;
    name.resize(13, '\0');
    s += name;
    Put32(s, m.Packed);
    Put16(s, m.Date);
    Put16(s, m.Time);
    Put16(s, 0x1234);  // CRC, never looked at
    if (m.Method != 1) Put32(s, m.Unpacked);
    s += std::string(m.Packed, '\x55');
    return s;
}

std::string Archive(const std::vector<Member>& members, bool endMarker = true) {
    std::string s;
    for (const Member& m : members) s += Bytes(m);
    if (endMarker) s += std::string("\x1A\x00", 2);
    return s;
}

class ArcReaderTest : public ::testing::Test {
protected:
    TempDir dir;
    plat::HeadlessMachine machine;

    void SetUp() override {
        plat::AttachMachine(&machine);
        std::filesystem::create_directory(dir.Path / "arcs");
        dir.Write("VOLDEX.DRV", "B: arcs\n");
        ASSERT_EQ(plat::InitDrives(dir.Str()), "");
        DiskDrive = 'B';
        CurrentLabel = "WORK1      ";
        ResetArcReader();
        ClrScr();
    }
    void TearDown() override { ResetArcReader(); }

    // Reads the archive as the update does: its own item is DirList[DirCount].
    void Read(const std::string& bytes, const std::string& file11 = "PROGS   ARC", int itemsBefore = 1) {
        dir.Write("arcs/" + Trimmed(file11), bytes);
        DirCount = static_cast<int16_t>(itemsBefore);
        CurFileName = file11;
        ReadArchiveMembers();
    }
    static std::string Trimmed(const std::string& file11) {
        std::string base = file11.substr(0, 8), ext = file11.substr(8);
        while (!base.empty() && base.back() == ' ') base.pop_back();
        return base + "." + ext;
    }

    // The console lines written, top down, without trailing blanks.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (int r = 1; r < plat::Display.CursorRow; ++r) {
            std::string t = plat::RowText(plat::Display, r);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            out.push_back(t);
        }
        return out;
    }
};

TEST_F(ArcReaderTest, MembersInArchiveOrderWithBlockEdges) {
    // The first member's data ends exactly at byte 128, so the second marker
    // is the first byte of block 1; the third header then lies across the
    // boundary of blocks 1 and 2.
    std::vector<Member> ms = {
        M("README.TXT", 2, 128 - 29, 99),
        M("MAIN.C", 8, 80, 2345, PackDate(1987, 12, 31), PackTime(23, 59, 58)),
        M("MAKE", 9, 3000, 70000),
    };
    std::string bytes = Archive(ms);
    ASSERT_EQ(Bytes(ms[0]).size(), 128u);
    ASSERT_LT(128u + 109u, 256u);
    ASSERT_GT(128u + 109u + 29u, 256u);
    Read(bytes);

    ASSERT_EQ(DirCount, 4);
    struct Want {
        std::string Name;
        int32_t Size;
        char Flag;
        uint16_t Date, Time;
    } want[] = {
        {"README  TXT", 99, '2', PackDate(1988, 3, 7), PackTime(9, 5, 30)},
        {"MAIN    C  ", 2345, '8', PackDate(1987, 12, 31), PackTime(23, 59, 58)},
        {"MAKE       ", 70000, '9', PackDate(1988, 3, 7), PackTime(9, 5, 30)},
    };
    for (int i = 0; i < 3; ++i) {
        const DirItem& it = DirList[2 + i];
        EXPECT_EQ(it.Volume.Str(), "WORK1      ");
        EXPECT_EQ(it.Name.Str(), want[i].Name);
        EXPECT_EQ(it.Size, want[i].Size);
        EXPECT_EQ(it.Date, want[i].Date);
        EXPECT_EQ(it.Time, want[i].Time);
        EXPECT_EQ(it.ArcFlag, want[i].Flag);
        EXPECT_EQ(it.ArcName.Str(), "PROGS   ");
    }
    EXPECT_EQ(CurFileName, "PROGS.ARC");
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(ArchivePending());
}

TEST_F(ArcReaderTest, MethodOneHeaderIsShorterAndTakesThePackedSize) {
    Read(Archive({M("OLD.DOC", 1, 300, 0), M("NEW.DOC", 3, 5, 9)}));
    ASSERT_EQ(DirCount, 3);
    EXPECT_EQ(DirList[2].Name.Str(), "OLD     DOC");
    EXPECT_EQ(DirList[2].ArcFlag, '2');
    EXPECT_EQ(DirList[2].Size, 300);
    EXPECT_EQ(DirList[3].Name.Str(), "NEW     DOC");
    EXPECT_EQ(DirList[3].Size, 9);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ArcReaderTest, TextFileIsNotAnArchive) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "This is a plain text file, not an archive.\r\n";
    Read(text, "NOTES   ARC");
    EXPECT_EQ(DirCount, 1);
    std::vector<std::string> want(8, "Cannot recognize NOTES.ARC as an ARC format");
    want.push_back("NOTES.ARC is not an archive");
    EXPECT_EQ(Lines(), want);
}

TEST_F(ArcReaderTest, StrayBytesBeforeTheFirstMarker) {
    Read("\r\n" + Archive({M("A.COM", 8, 10, 20), M("B.COM", 8, 1, 2)}));
    ASSERT_EQ(DirCount, 3);
    EXPECT_EQ(DirList[2].Name.Str(), "A       COM");
    EXPECT_EQ(DirList[3].Name.Str(), "B       COM");
    std::vector<std::string> want(2, "Cannot recognize PROGS.ARC as an ARC format");
    EXPECT_EQ(Lines(), want);
}

TEST_F(ArcReaderTest, CutShortInsideAMemberKeepsTheMembersUpToIt) {
    std::string bytes = Archive({M("ONE.TXT", 8, 200, 400),
                                 M("TWO.TXT", 8, 5000, 9000),
                                 M("THREE.TXT", 8, 10, 10)});
    Read(bytes.substr(0, 229 + 29 + 1000));  // ends inside TWO's data
    ASSERT_EQ(DirCount, 3);
    EXPECT_EQ(DirList[2].Name.Str(), "ONE     TXT");
    EXPECT_EQ(DirList[3].Name.Str(), "TWO     TXT");
    EXPECT_EQ(DirList[3].Size, 9000);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ArcReaderTest, EndOfFileWhereAMarkerShouldBe) {
    // Every byte delivered is a byte of the file: ending without an end
    // marker is a truncation, reported once the last byte is used.
    Read(Archive({M("ONE.TXT", 8, 3, 3)}, false) + "xy");
    EXPECT_EQ(DirCount, 2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Cannot recognize PROGS.ARC as an ARC format",
                                                 "Cannot recognize PROGS.ARC as an ARC format",
                                                 "Archive length error - probably truncated"}));
}

TEST_F(ArcReaderTest, ShortFileNeverReadsBytesLeftFromTheLastArchive) {
    // The first archive leaves a good header in the buffer; the second file
    // holds only the first two bytes of one. The rest is not there.
    std::string first = Archive({M("GHOST.EXE", 8, 4, 8)});
    Read(first);
    ASSERT_EQ(DirCount, 2);
    ClrScr();
    Read(first.substr(0, 2), "SHORT   ARC");
    EXPECT_EQ(DirCount, 1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"Archive length error - probably truncated"});

    ClrScr();
    Read("ab", "TINY    ARC");  // no marker, and shorter than nine bytes
    EXPECT_EQ(DirCount, 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Cannot recognize TINY.ARC as an ARC format",
                                                 "Cannot recognize TINY.ARC as an ARC format",
                                                 "Archive length error - probably truncated"}));
}

TEST_F(ArcReaderTest, MethodAboveNineIsReportedAndTaken) {
    Read(Archive({M("ODD.BIN", 10, 7, 7),
                  M("ODDER.BIN", 11, 0, 1)}));
    ASSERT_EQ(DirCount, 3);
    EXPECT_EQ(DirList[2].ArcFlag, ':');
    EXPECT_EQ(DirList[3].ArcFlag, ';');
    std::string name1("ODD.BIN\0\0\0\0\0\0", 13), name2("ODDER.BIN\0\0\0\0", 13);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The 13 name bytes are written as they are; the zeros show as NUL cells.
    EXPECT_EQ(lines[0], "Unknown archiving method used on " + name1 + " in archive PROGS.ARC=10");
    EXPECT_EQ(lines[1], "Unknown archiving method used on " + name2 + " in archive PROGS.ARC=11");
}

TEST_F(ArcReaderTest, NameWithoutZeroByteAndEmptyArchive) {
    Read(Archive({Raw("ABCDEFGH.IJKL")}));
    ASSERT_EQ(DirCount, 2);
    EXPECT_EQ(DirList[2].Name.Str(), std::string(11, ' '));

    Read("", "EMPTY   ARC");
    EXPECT_EQ(DirCount, 1);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ArcReaderTest, ArchiveThatCannotBeOpened) {
    DirCount = 1;
    CurFileName = "GONE    ARC";
    ReadArchiveMembers();
    EXPECT_EQ(DirCount, 1);
    EXPECT_EQ(ArcResult, 2);
    EXPECT_EQ(Lines(), std::vector<std::string>{"IOResult=2"});
}

TEST_F(ArcReaderTest, FullBatchLeavesTheRestForTheNext) {
    std::vector<Member> ms;
    for (int i = 0; i < 7; ++i) ms.push_back(M("M" + std::to_string(i) + ".DAT", 8, 100u * i, 1u + i));
    Read(Archive(ms), "PROGS   ARC", kDirListSize - 3);
    EXPECT_EQ(DirCount, kDirListSize);
    EXPECT_EQ(DirList[kDirListSize].Name.Str(), "M2      DAT");
    ASSERT_TRUE(ArchivePending());

    CurFileName = "OTHER   TXT";
    DirCount = 0;
    ResumeArchiveMembers();
    EXPECT_FALSE(ArchivePending());
    ASSERT_EQ(DirCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(DirList[1 + i].Name.Str(), "M" + std::to_string(3 + i) + "      DAT");
        EXPECT_EQ(DirList[1 + i].Size, 4 + i);
        EXPECT_EQ(DirList[1 + i].ArcName.Str(), "PROGS   ");
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ArcReaderTest, RandomBytesNeverOverrunOrHang) {
    std::mt19937 rng(1988);
    for (int round = 0; round < 300; ++round) {
        size_t len = rng() % 3000;
        std::string bytes(len, '\0');
        for (char& c : bytes) c = static_cast<char>(rng() % 5 == 0 ? 0x1A : rng());
        // Now and then a real start, so that headers with odd sizes are met.
        if (round % 3 == 0 && len > 2) bytes[0] = 0x1A;
        ClrScr();
        ResetArcReader();
        Read(bytes, "RANDOM  ARC", static_cast<int>(rng() % kDirListSize) + 1);
        ASSERT_LE(DirCount, kDirListSize);
        for (int guard = 0; ArchivePending(); ++guard) {
            ASSERT_LT(guard, 100) << "round " << round;
            DirCount = 0;
            ResumeArchiveMembers();
            ASSERT_LE(DirCount, kDirListSize);
        }
    }
}

// A drive error after the archive was opened ends the archive as one that
// cannot be opened: its "IOResult=" line, and no member after the unreadable
// block. The archive lies on a diskette in memory whose second sector of the
// archive cannot be read; the header before it is taken, and a header whose
// bytes run into it is not.
TEST_F(ArcReaderTest, DriveErrorAfterTheOpenEndsTheArchive) {
    NEED_IMAGE_TOOLS();
    struct Case {
        const char* What;
        std::vector<Member> Members;
        int Taken;
    };
    const Case cases[] = {
        {"the skip lands in the bad sector", {M("BIG.DAT", 8, 500, 500), M("NEXT.DAT", 8, 1, 1)}, 1},
        // Members of 30 bytes (marker, method, 27-byte header, 1 data byte):
        // the 18th header's bytes begin at 512, in the bad sector.
        {"a header runs into the bad sector", std::vector<Member>(18, M("SMALL.DAT", 8, 1, 1)), 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClrScr();
        std::string archive = Archive(c.Members);
        std::filesystem::remove(dir / "A.IMG");
        DiskImage img = MakeImage(dir, "A.IMG", 720, "ARCS", {TextFile("PROGS.ARC", archive)});
        auto medium = std::make_shared<plat::fat::MemoryDevice>(img.Bytes(), true);
        std::shared_ptr<plat::fat::Volume> v;
        ASSERT_EQ(plat::fat::Volume::Open(medium, v), 0);
        plat::fat::DirEntry e;
        bool found = false;
        ASSERT_EQ(v->FindName(plat::fat::DirRef{}, "PROGS   ARC", e, found), 0);
        ASSERT_TRUE(found);
        const plat::fat::Geometry& g = v->Geo();
        medium->SetBadSector(g.DataStart + (e.FirstCluster - 2) * g.SectorsPerCluster + 1, plat::kDataError);

        dir.Write("VOLDEX.DRV", "A: NOSUCH.IMG\n");
        ASSERT_EQ(plat::InitDrives(dir.Str()), "");
        plat::InsertMedium('A', medium);
        DiskDrive = 'A';
        DirCount = 1;
        CurFileName = "PROGS   ARC";
        ReadArchiveMembers();
        EXPECT_EQ(ArcResult, 154);
        EXPECT_EQ(ArcMemberName(), "PROGS   ");
        EXPECT_EQ(DirCount, 1 + c.Taken);
        EXPECT_EQ(Lines(), std::vector<std::string>{"IOResult=154"});
        EXPECT_FALSE(ArchivePending());
        plat::InsertMedium('A', nullptr);
    }
}

}  // namespace
