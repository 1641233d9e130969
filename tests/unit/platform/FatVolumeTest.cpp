// The FAT volume layer against images made by mkfs.fat and mtools.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "platform/Drive.h"
#include "platform/fat/FatVolume.h"
#include "support/DiskImages.h"

using plat::fat::Volume;

namespace {

std::string MinfoField(const std::string& minfo, const std::string& key) {
    std::istringstream in(minfo);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) {
            std::string v = line.substr(key.size() + 1);
            size_t b = v.find_first_not_of(' ');
            return b == std::string::npos ? "" : v.substr(b, v.find(' ', b) - b);
        }
    return "";
}

// Names of the live, non-label entries of the root, in directory order.
std::vector<std::string> RootNames(Volume& v) {
    std::vector<std::string> names;
    for (uint32_t slot = 0;; ++slot) {
        plat::fat::DirEntry e;
        bool past = false;
        EXPECT_EQ(v.EntryAt(plat::fat::DirRef{}, slot, e, past), 0);
        if (past || e.IsEnd()) break;
        if (e.Raw[0] == 0xE5 || e.IsLongName() || e.IsLabel()) continue;
        names.push_back(e.Name);
    }
    return names;
}

std::string ReadWhole(Volume& v, const std::string& name11) {
    plat::fat::DirEntry e;
    bool found = false;
    EXPECT_EQ(v.FindName(plat::fat::DirRef{}, name11, e, found), 0);
    EXPECT_TRUE(found) << name11;
    std::vector<uint32_t> chain;
    EXPECT_EQ(v.Chain(e.FirstCluster, chain), 0);
    std::string bytes(e.Size, '\0');
    EXPECT_EQ(v.ReadClusters(chain, 0, bytes.data(), bytes.size()), 0);
    return bytes;
}

}  // namespace

struct GeometryCase {
    int Kilobytes;
    int FatBits;
};

class FatGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

// Each standard size, and a FAT16 volume of hard-disk size: the geometry and
// the free space agree with what mtools reads from the same image.
TEST_P(FatGeometryTest, AgreesWithMtools) {
    NEED_IMAGE_TOOLS();
    TempDir dir;
    DiskImage img = MakeImage(dir, "D.IMG", GetParam().Kilobytes, "GEO",
                              {SizedFile("A.BIN", 5000), SizedFile("B.BIN", 1), SizedFile("C.BIN", 0)});
    std::shared_ptr<Volume> v;
    ASSERT_EQ(Volume::Open(img.Path, v), 0);
    const plat::fat::Geometry& g = v->Geo();
    std::string minfo = img.Minfo();
    EXPECT_EQ(g.FatBits, GetParam().FatBits);
    EXPECT_EQ(std::to_string(g.SectorsPerCluster), MinfoField(minfo, "cluster size"));
    EXPECT_EQ(std::to_string(g.RootEntries), MinfoField(minfo, "max available root directory slots"));
    EXPECT_EQ(std::to_string(g.FatSectors), MinfoField(minfo, "sectors per fat"));
    uint32_t freeClusters = 0;
    ASSERT_EQ(v->FreeClusters(freeClusters), 0);
    EXPECT_EQ(static_cast<long>(freeClusters) * g.ClusterBytes(), img.FreeBytes());
    EXPECT_EQ((std::vector<std::string>{"A.BIN", "B.BIN", "C.BIN"}), RootNames(*v));
    EXPECT_EQ(ReadWhole(*v, "A       BIN"), SizedFile("A.BIN", 5000).Content);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FatGeometryTest,
                         ::testing::Values(GeometryCase{360, 12}, GeometryCase{720, 12}, GeometryCase{1200, 12},
                                           GeometryCase{1440, 12}, GeometryCase{2880, 12},
                                           GeometryCase{20480, 16}));

// Diskettes from before DOS 2 have no parameter block: the media byte at the
// start of the FAT tells their geometry.
TEST(FatVolumeTest, OldDisketteKnownByMediaByte) {
    NEED_IMAGE_TOOLS();
    struct Old {
        int Kb;
        const char* Options;
    };
    const Old olds[] = {{160, "-s 1 -r 64 -M 0xFE -g 1/8"},
                        {180, "-s 1 -r 64 -M 0xFC -g 1/9"},
                        {320, "-s 2 -r 112 -M 0xFF -g 2/8"},
                        {360, "-s 2 -r 112 -M 0xFD -g 2/9"}};
    for (const Old& o : olds) {
        SCOPED_TRACE(o.Kb);
        TempDir dir;
        DiskImage img = MakeImage(dir, "OLD.IMG", o.Kb, "", {SizedFile("ONE.COM", 3000), SizedFile("TWO", 700)},
                                  o.Options);
        img.Patch(11, std::string(51, '\0'));  // no parameter block at all
        std::shared_ptr<Volume> v;
        ASSERT_EQ(Volume::Open(img.Path, v), 0);
        EXPECT_FALSE(v->Geo().FromBpb);
        EXPECT_EQ((std::vector<std::string>{"ONE.COM", "TWO"}), RootNames(*v));
        EXPECT_EQ(ReadWhole(*v, "ONE     COM"), SizedFile("ONE.COM", 3000).Content);
        EXPECT_EQ(ReadWhole(*v, "TWO        "), SizedFile("TWO", 700).Content);
    }
}

// A parameter block that makes no sense is a diskette that cannot be read.
TEST(FatVolumeTest, NonsenseParameterBlockIsUnknownMedia) {
    NEED_IMAGE_TOOLS();
    struct Bad {
        const char* What;
        size_t Offset;
        std::string Bytes;
    };
    const Bad bads[] = {
        {"zero bytes per sector", 11, std::string("\0\0", 2)},
        {"1000 bytes per sector", 11, std::string("\xE8\x03", 2)},
        {"8192 bytes per sector", 11, std::string("\x00\x20", 2)},
        {"zero sectors per cluster", 13, std::string("\0", 1)},
        {"three sectors per cluster", 13, "\x03"},
        {"no reserved sector", 14, std::string("\0\0", 2)},
        {"zero FATs", 16, std::string("\0", 1)},
        {"no root entries", 17, std::string("\0\0", 2)},
        {"total sectors past the image", 19, "\x80\x0B"},  // 2944 sectors in a 1440K image
        {"zero total sectors", 19, std::string("\0\0", 2)},
        {"FAT size zero", 22, std::string("\0\0", 2)},
        {"FAT too small for the clusters", 22, std::string("\x01\x00", 2)},
        {"root directory over the whole disk", 17, "\xFF\xFF"},
    };
    TempDir dir;
    DiskImage good = MakeImage(dir, "GOOD.IMG", 1440, "OK", {SizedFile("X.TXT", 10)});
    std::string original = good.Bytes();
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.What);
        good.WriteBytes(original);
        good.Patch(b.Offset, b.Bytes);
        std::shared_ptr<Volume> v;
        EXPECT_EQ(Volume::Open(good.Path, v), plat::kUnknownMedia);
        EXPECT_EQ(v, nullptr);
    }
}

TEST(FatVolumeTest, MissingOrEmptyMediumIsNotReady) {
    TempDir dir;
    dir.Write("EMPTY.IMG", "");
    std::shared_ptr<Volume> v;
    EXPECT_EQ(Volume::Open(dir / "NONE.IMG", v), plat::kDriveNotReady);
    EXPECT_EQ(Volume::Open(dir / "EMPTY.IMG", v), plat::kDriveNotReady);
    EXPECT_EQ(Volume::Open("/dev/null", v), plat::kDriveNotReady);  // a device with no medium reads as size 0
    EXPECT_EQ(Volume::Open(dir.Str(), v), plat::kDriveNotReady);
}

TEST(FatVolumeTest, Fat32AndRandomBytesAreRefusedWithoutHarm) {
    NEED_IMAGE_TOOLS();
    TempDir dir;
    DiskImage f32 = MakeImage(dir, "F32.IMG", 40000, "", {}, "-F 32");
    std::shared_ptr<Volume> v;
    EXPECT_EQ(Volume::Open(f32.Path, v), plat::kUnknownMedia);

    std::mt19937 rng(1988);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(1474560, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        DiskImage junk{dir / "JUNK.IMG"};
        junk.WriteBytes(bytes);
        int rc = Volume::Open(junk.Path, v);
        EXPECT_TRUE(rc == 0 || rc == plat::kUnknownMedia) << rc;
        if (rc == 0) {  // a random parameter block that happens to fit
            uint32_t n = 0;
            v->FreeClusters(n);
            RootNames(*v);
        }
    }
}

// A cluster chain that loops or leaves the volume is a data error, found in
// bounded time.
TEST(FatVolumeTest, BrokenChainsFail) {
    NEED_IMAGE_TOOLS();
    TempDir dir;
    DiskImage img = MakeImage(dir, "B.IMG", 1440, "", {SizedFile("BIG.DAT", 3 * 512)});
    // BIG.DAT has clusters 2, 3, 4. FAT12 entries of the first FAT at byte 512.
    struct Case {
        const char* What;
        std::string Fat;  // bytes for entries 2 and 3 (3 bytes hold two entries)
    };
    const Case cases[] = {
        {"3 points back to 2", std::string("\x03\x20\x00", 3)},
        {"2 points outside", std::string("\xF0\xFF\x00", 3)},  // cluster FF0h, beyond 2847
        {"2 points to a free cluster", std::string("\x05\x00\x00", 3)},
    };
    std::string original = img.Bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        img.WriteBytes(original);
        img.Patch(512 + 3, c.Fat);
        std::shared_ptr<Volume> v;
        ASSERT_EQ(Volume::Open(img.Path, v), 0);
        std::vector<uint32_t> chain;
        EXPECT_EQ(v->Chain(2, chain), plat::kDataError);
    }
    // A chain of every cluster of a FAT16 volume in a ring is still found out.
    DiskImage big = MakeImage(dir, "R.IMG", 20480, "", {SizedFile("R.DAT", 4 * 2048)});
    std::shared_ptr<Volume> v;
    ASSERT_EQ(Volume::Open(big.Path, v), 0);
    uint32_t count = v->Geo().ClusterCount;
    std::string fat(static_cast<size_t>(count + 2) * 2, '\0');
    for (uint32_t c = 2; c < count + 2; ++c) {
        uint32_t next = c + 1 < count + 2 ? c + 1 : 2;
        fat[c * 2] = static_cast<char>(next & 0xFF);
        fat[c * 2 + 1] = static_cast<char>(next >> 8);
    }
    big.Patch(v->Geo().ReservedSectors * 512 + 4, fat.substr(4));
    ASSERT_EQ(Volume::Open(big.Path, v), 0);
    std::vector<uint32_t> chain;
    EXPECT_EQ(v->Chain(2, chain), plat::kDataError);
}

// A command reads what it needs: the boot sector, the FAT for the free space,
// the root directory up to its end, the clusters of a file; never the rest.
TEST(FatVolumeTest, ReadsOnlyWhatIsNeeded) {
    NEED_IMAGE_TOOLS();
    TempDir dir;
    DiskImage img = MakeImage(dir, "C.IMG", 1440, "COUNT",
                              {SizedFile("A.TXT", 100), SizedFile("B.TXT", 1500), SizedFile("C.TXT", 10)});
    std::string before = img.Bytes();
    plat::ResetDisketteSectorsRead();
    std::shared_ptr<Volume> v;
    ASSERT_EQ(Volume::Open(img.Path, v), 0);
    EXPECT_EQ(plat::DisketteSectorsRead().Total, 1u);  // the boot sector
    RootNames(*v);
    EXPECT_EQ(plat::DisketteSectorsRead().Distinct, 2u);  // four entries, one sector of the root
    ReadWhole(*v, "B       TXT");
    EXPECT_EQ(plat::DisketteSectorsRead().Distinct, 2u + 1u + 3u);  // a FAT sector, three data sectors
    uint32_t n = 0;
    ASSERT_EQ(v->FreeClusters(n), 0);
    plat::fat::ReadCounts counts = plat::DisketteSectorsRead();
    EXPECT_EQ(counts.Distinct, 2u + 9u + 3u);  // the whole first FAT, nothing of the second
    EXPECT_EQ(counts.Total, counts.Distinct);  // the cache holds it all
    EXPECT_EQ(img.Bytes(), before);
    plat::ResetDisketteSectorsRead();
    EXPECT_EQ(plat::DisketteSectorsRead().Total, 0u);
}

// Inputs the fuzzer once choked on stay read without harm.
TEST(FatVolumeTest, FuzzRegressionsReadWithoutHarm) {
    int seen = 0;
    for (const auto& file : std::filesystem::directory_iterator(std::string(VOLDEX_SOURCE_DIR) + "/fuzz/regressions/fat")) {
        SCOPED_TRACE(file.path().string());
        ++seen;
        std::shared_ptr<Volume> v;
        int rc = Volume::Open(file.path().string(), v);
        if (rc != 0) continue;
        uint32_t n = 0;
        v->FreeClusters(n);
        for (uint32_t slot = 0;; ++slot) {
            plat::fat::DirEntry e;
            bool past = false;
            if (v->EntryAt(plat::fat::DirRef{}, slot, e, past) != 0 || past || e.IsEnd()) break;
            std::vector<uint32_t> chain;
            if (e.IsFree() || e.IsLongName() || v->Chain(e.FirstCluster, chain) != 0) continue;
            std::string bytes(std::min<uint64_t>(e.Size, uint64_t(chain.size()) * v->Geo().ClusterBytes()), '\0');
            v->ReadClusters(chain, 0, bytes.data(), bytes.size());
        }
    }
    EXPECT_GT(seen, 0);
}
