// Digests of files, archive members and images, checked against md5sum,
// sha1sum and crc32 of the same bytes taken out with mtools and dd.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "hash/Digest.h"
#include "store/HashRun.h"
#include "store/MediumHash.h"
#include "support/DiskImages.h"
#include "support/ImdImages.h"
#include "support/LoopDevice.h"

namespace {

struct ToolDigests {
    std::string Crc32, Md5, Sha1;
};

ToolDigests ToolsOn(const std::string& path) {
    ToolDigests t;
    t.Md5 = MustRun("md5sum " + ShellQuote(path)).Out.substr(0, 32);
    t.Sha1 = MustRun("sha1sum " + ShellQuote(path)).Out.substr(0, 40);
    t.Crc32 = MustRun("crc32 " + ShellQuote(path)).Out.substr(0, 8);
    return t;
}

void ExpectSame(const hash::Digests& d, const ToolDigests& t, const std::string& what) {
    EXPECT_EQ(d.Sha1, t.Sha1) << what;
    EXPECT_EQ(d.Md5, t.Md5) << what;
    EXPECT_EQ(d.Crc32, t.Crc32) << what;
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(r() & 0xFF);
    return s;
}

// One member as `arc v` lists it.
struct ArcListed {
    std::string Name;
    uint64_t Stored = 0;
    std::string Crc;  // 4 hex digits
};

// Makes an archive with the arc tool in a staging folder; returns its path.
std::string MakeArc(const TempDir& dir, const std::string& name, const std::vector<ImageFile>& members,
                    std::vector<ArcListed>& listed) {
    std::string stage = dir / ("arc." + name);
    MustRun("mkdir -p " + ShellQuote(stage));
    std::string names;
    for (const ImageFile& m : members) {
        std::ofstream(stage + "/" + m.Name, std::ios::binary) << m.Content;
        names += ' ';  // not " " + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
        names += ShellQuote(m.Name);
    }
    MustRun("cd " + ShellQuote(stage) + " && arc a " + ShellQuote(name) + names);
    std::istringstream in(MustRun("cd " + ShellQuote(stage) + " && arc v " + ShellQuote(name)).Out);
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        if (line.rfind("====", 0) == 0) {
            if (body) break;
            body = true;
            continue;
        }
        if (!body || line.rfind(" ", 0) == 0 || line.rfind("Total", 0) == 0) continue;
        std::istringstream f(line);
        ArcListed a;
        std::string length, stowage, sf, d, m, y, t;
        f >> a.Name >> length >> stowage >> sf >> a.Stored >> d >> m >> y >> t >> a.Crc;
        listed.push_back(a);
    }
    return stage + "/" + name;
}

const store::HashedEntry* Find(const store::HashedMedium& m, const std::string& name11, const std::string& arc = "") {
    for (const store::HashedEntry& e : m.Entries)
        if (e.Name == name11 && e.ArcName == arc) return &e;
    return nullptr;
}

}  // namespace

TEST(Digest, StreamedBytesMatchTheToolsWhateverThePieces) {
    NEED_TOOLS("md5sum", "sha1sum", "crc32");
    TempDir dir;
    for (size_t size : {size_t{0}, size_t{1}, size_t{55}, size_t{64}, size_t{65}, size_t{100000}}) {
        std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        dir.Write("f", bytes);
        ToolDigests t = ToolsOn(dir / "f");
        ExpectSame(hash::DigestOf(bytes.data(), bytes.size()), t, "whole, size " + std::to_string(size));
        // In uneven pieces, so that block boundaries of the digests fall inside pieces.
        hash::DigestState d;
        hash::DigestStart(d);
        for (size_t at = 0, step = 1; at < size; at += step, step = step * 3 % 97 + 1)
            hash::DigestAdd(d, bytes.data() + at, std::min(step, size - at));
        hash::Digests pieces = hash::DigestFinish(d);
        ExpectSame(pieces, t, "pieces, size " + std::to_string(size));
        EXPECT_EQ(pieces.Size, size);
    }
}

// Taken together, the runs' MD5s go two at a time, the longest first: sizes
// about block and padding boundaries, runs of unequal length (so that one
// lane goes on alone) and the same bytes twice.
TEST(Digest, RunsTakenTogetherMatchTheTools) {
    TempDir dir;
    const std::vector<size_t> sizes = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 300000, 100000, 64, 7};
    std::vector<std::string> runs;
    std::vector<hash::Span> spans;
    for (size_t i = 0; i < sizes.size(); ++i) runs.push_back(RandomBytes(sizes[i], static_cast<unsigned>(i + 11)));
    for (const std::string& r : runs) spans.push_back({r.data(), r.size()});
    spans.push_back(spans[11]);
    std::vector<hash::Digests> got = hash::DigestEach(spans);
    ASSERT_EQ(got.size(), spans.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        dir.Write("r", runs[i]);
        ExpectSame(got[i], ToolsOn(dir / "r"), "run " + std::to_string(i) + ", size " + std::to_string(sizes[i]));
        EXPECT_EQ(got[i].Size, sizes[i]);
    }
    EXPECT_EQ(got.back(), got[11]);
    EXPECT_TRUE(hash::DigestEach({}).empty());
}

TEST(MediumHash, FilesMembersAndImageMatchTheToolsOnTheBytesTakenOut) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("arc", "md5sum", "sha1sum", "crc32");
    TempDir dir;
    std::vector<ArcListed> listed;
    std::string arc = MakeArc(dir, "PROGS.ARC",
                              {TextFile("RAND.BIN", RandomBytes(3000, 7)),
                               TextFile("TEXT.TXT", std::string(4000, 'a') + "tail"), TextFile("EMPTY.TXT", "")},
                              listed);
    ASSERT_EQ(listed.size(), 3u);
    ImageFile arcFile = TextFile("PROGS.ARC", ReadFileBytes(arc));
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "WORK1",
                              {SizedFile("README.TXT", 1234), TextFile("EMPTY", ""),
                               TextFile("BIG.DAT", RandomBytes(300000, 3)), SizedFile("HIDDEN.DAT", 700).With("h"),
                               SizedFile("SYSTEM.SYS", 600).With("s"), SubDir("SUB"), arcFile});
    store::HashedMedium m;
    std::string reason;
    ASSERT_EQ(store::HashMedium(img.Path, m, reason), 0) << reason;
    EXPECT_EQ(m.Format, "raw");
    ExpectSame(m.Image, ToolsOn(img.Path), "the image");
    EXPECT_EQ(m.Image.Size, 1474560u);
    EXPECT_TRUE(m.Unreadable.empty());

    // Every file the update catalogues, in directory order; the system file
    // and the directory are not among them.
    std::vector<std::string> names;
    for (const store::HashedEntry& e : m.Entries) names.push_back(e.Name + "|" + e.ArcName);
    EXPECT_EQ(names, (std::vector<std::string>{"README  TXT|", "EMPTY      |", "BIG     DAT|", "HIDDEN  DAT|",
                                               "PROGS   ARC|", "EMPTY   TXT|PROGS   ", "RAND    BIN|PROGS   ",
                                               "TEXT    TXT|PROGS   "}));  // arc keeps its members sorted
    for (const char* f : {"README.TXT", "EMPTY", "BIG.DAT", "HIDDEN.DAT", "PROGS.ARC"}) {
        std::string out = dir / (std::string("out.") + f);
        MustRun("mcopy -n " + img.I() + ShellQuote(std::string("::") + f) + " " + ShellQuote(out));
        std::string base = f, ext;
        if (size_t dot = base.find('.'); dot != std::string::npos) {
            ext = base.substr(dot + 1);
            base = base.substr(0, dot);
        }
        base.resize(8, ' ');
        ext.resize(3, ' ');
        const store::HashedEntry* e = Find(m, base + ext);
        ASSERT_NE(e, nullptr) << f;
        ExpectSame(e->Bytes, ToolsOn(out), f);
        EXPECT_FALSE(e->Damaged()) << f;
        EXPECT_FALSE(e->IsMember()) << f;
    }

    // Members: their stored bytes are those after their header in the
    // archive, as dd cuts them; the CRC is the one `arc v` shows.
    std::string bytes = ReadFileBytes(arc);
    for (const ArcListed& a : listed) {
        std::string base = a.Name.substr(0, a.Name.find('.'));
        std::string ext = a.Name.substr(a.Name.find('.') + 1);
        base.resize(8, ' ');
        ext.resize(3, ' ');
        const store::HashedEntry* e = Find(m, base + ext, "PROGS   ");
        ASSERT_NE(e, nullptr) << a.Name;
        EXPECT_TRUE(e->IsMember());
        size_t nameAt = bytes.find(a.Name + std::string(1, '\0'));
        ASSERT_NE(nameAt, std::string::npos);
        std::string out = dir / ("member." + a.Name);
        MustRun("dd status=none bs=1 if=" + ShellQuote(arc) + " of=" + ShellQuote(out) +
                " skip=" + std::to_string(nameAt + 27) + " count=" + std::to_string(a.Stored));
        ExpectSame(e->Bytes, ToolsOn(out), a.Name);
        EXPECT_EQ(e->Bytes.Size, a.Stored) << a.Name;
        char crc[8];
        std::snprintf(crc, sizeof crc, "%04x", e->ArcCrc);
        EXPECT_EQ(crc, a.Crc) << a.Name;
    }
    // Stored without packing, a member's stored bytes are the file itself.
    EXPECT_EQ(Find(m, "RAND    BIN", "PROGS   ")->Bytes.Sha1, ToolsOn(dir / "arc.PROGS.ARC/RAND.BIN").Sha1);
}

// Sectors recorded unreadable are charged to the files and members whose
// bytes they hold, and to the FAT and the root directory; nothing else is.
// Where each sector lies is taken from mshowfat and minfo, not from our reader.
TEST(MediumHash, UnreadableSectorsAreChargedToWhatHoldsThem) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("arc", "mshowfat");
    TempDir dir;
    std::vector<ArcListed> listed;
    std::string arc = MakeArc(dir, "PROGS.ARC",
                              {TextFile("AAA.BIN", RandomBytes(3000, 1)), TextFile("TEXT.BIN", RandomBytes(3000, 2)),
                               TextFile("ZZZ.BIN", RandomBytes(900, 3))},
                              listed);
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "DAMAGED",
                              {TextFile("F.BIN", RandomBytes(5000, 4)), TextFile("PROGS.ARC", ReadFileBytes(arc)),
                               TextFile("OTHER.TXT", "fine")});
    auto firstCluster = [&](const std::string& f) {
        std::string out = MustRun("mshowfat " + img.I() + "::" + f).Out;
        return std::stoul(out.substr(out.find('<') + 1));
    };
    // 1.44M: 1 reserved sector, 2 FATs of 9, 14 root sectors, 1-sector clusters.
    auto lbaOf = [](unsigned long cluster) { return static_cast<uint32_t>(33 + cluster - 2); };
    const uint32_t inFile = lbaOf(firstCluster("F.BIN") + 1);
    std::string arcBytes = ReadFileBytes(arc);
    size_t textData = arcBytes.find(std::string("TEXT.BIN") + '\0') + 27;
    const uint32_t inMember = lbaOf(firstCluster("PROGS.ARC") + (textData + 1500) / 512);
    const uint32_t inFat = 1, inRoot = 32;

    store::MediumContent c;
    std::string reason;
    ASSERT_EQ(store::ReadMediumContent(img.Path, c, reason), 0) << reason;
    c.Unreadable = {inFat, inRoot, inFile, inMember};
    std::sort(c.Unreadable.begin(), c.Unreadable.end());
    for (uint32_t s : c.Unreadable) std::fill_n(c.Bytes.begin() + s * 512, 512, 0);
    store::HashedMedium m;
    ASSERT_EQ(store::HashContent(img.Path, c, m, reason), 0) << reason;

    EXPECT_EQ(m.FatUnreadable, store::SectorList{inFat});
    EXPECT_EQ(m.RootUnreadable, store::SectorList{inRoot});
    EXPECT_EQ(m.Unreadable.size(), 4u);
    std::map<std::string, store::SectorList> damaged;
    for (const store::HashedEntry& e : m.Entries)
        if (e.Damaged()) damaged[e.Name + "|" + e.ArcName] = e.Unreadable;
    EXPECT_EQ(damaged, (std::map<std::string, store::SectorList>{{"F       BIN|", {inFile}},
                                                                 {"PROGS   ARC|", {inMember}},
                                                                 {"TEXT    BIN|PROGS   ", {inMember}}}));
    // The members after the damaged one are still found and whole.
    ASSERT_NE(Find(m, "ZZZ     BIN", "PROGS   "), nullptr);
    EXPECT_EQ(Find(m, "ZZZ     BIN", "PROGS   ")->Bytes.Size, 900u);
    // The image's digests are of the content with the lost sectors as zeros.
    EXPECT_EQ(m.Image, hash::DigestOf(c.Bytes.data(), c.Bytes.size()));
}

// The archive walk finds what the update's reader finds, also in archives
// that are cut short or not archives at all.
TEST(MediumHash, ArchiveWalkEdgeCases) {
    auto header = [](const std::string& name, int method, uint32_t packed) {
        std::string h = "\x1a";
        h += static_cast<char>(method);
        std::string n = name;
        n.resize(13, '\0');
        h += n;
        for (int i = 0; i < 4; ++i) h += static_cast<char>(packed >> (8 * i) & 0xFF);
        h += std::string(4, '\0');       // date, time
        h += std::string("\x34\x12", 2);  // CRC 1234h
        if (method != 1)
            for (int i = 0; i < 4; ++i) h += static_cast<char>(packed >> (8 * i) & 0xFF);
        return h;
    };
    struct Case {
        const char* What;
        std::string Bytes;
        std::vector<std::pair<uint64_t, bool>> Spans;  // stored size, cut
    };
    std::string two = header("A.TXT", 2, 3) + "abc" + header("B.TXT", 1, 2) + "xy" + std::string("\x1a\0", 2);
    std::vector<Case> cases = {
        {"two members, old and new headers", two, {{3, false}, {2, false}}},
        {"two stray bytes first", "zz" + two, {{3, false}, {2, false}}},
        {"nine stray bytes: not an archive", std::string(9, 'z') + two, {}},
        {"cut inside the stored bytes", header("A.TXT", 2, 100) + "abc", {{3, true}}},
        {"cut inside a header", header("A.TXT", 2, 0).substr(0, 20), {}},
        {"no end marker after the last member", header("A.TXT", 2, 3) + "abc", {{3, false}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<store::ArcSpan> spans =
            store::ArcSpans(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size());
        std::vector<std::pair<uint64_t, bool>> got;
        for (const store::ArcSpan& s : spans) got.push_back({s.DataSize, s.Cut});
        EXPECT_EQ(got, c.Spans) << c.What;
        if (!spans.empty()) {
            EXPECT_EQ(spans[0].Crc, 0x1234) << c.What;
        }
    }
}

TEST(MediumHash, ManyMediaOnThreadsComeBackInOrder) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(MakeImage(dir, "D" + std::to_string(i) + ".IMG", 360, "D" + std::to_string(i),
                                  {SizedFile("F" + std::to_string(i) + ".TXT", 1000 + i)})
                            .Path);
    paths.insert(paths.begin() + 2, dir / "MISSING.IMG");
    store::HashRun run;
    store::StartHashing(run, 3);
    std::vector<size_t> jobs;
    for (const std::string& p : paths) jobs.push_back(store::SubmitHash(run, p));
    for (size_t i = 0; i < paths.size(); ++i) {
        store::MediumJob& job = store::AwaitHash(run, jobs[i]);
        if (i == 2) {
            EXPECT_NE(job.Code, 0);
            continue;
        }
        ASSERT_EQ(job.Code, 0) << job.Reason;
        EXPECT_EQ(job.Result.Image.Sha1, MustRun("sha1sum " + ShellQuote(paths[i])).Out.substr(0, 40)) << i;
    }
    store::StopHashing(run);
}

// The same damage as recorded by an imaging tool: an IMD image (libdsk's
// dsktrans) whose sector records say "data error". The medium is read
// through libdsk; the lost sectors are found by reading, not told.
TEST(MediumHash, SectorsAnImdImageRecordsAsBadAreFoundAndCharged) {
    TempDir dir;
    std::vector<ArcListed> listed;
    std::string arc = MakeArc(dir, "PROGS.ARC",
                              {TextFile("AAA.BIN", RandomBytes(3000, 1)), TextFile("TEXT.BIN", RandomBytes(3000, 2))},
                              listed);
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "DAMAGED",
                              {TextFile("F.BIN", RandomBytes(5000, 4)), TextFile("PROGS.ARC", ReadFileBytes(arc))});
    auto firstCluster = [&](const std::string& f) {
        std::string out = MustRun("mshowfat " + img.I() + "::" + f).Out;
        return std::stoul(out.substr(out.find('<') + 1));
    };
    auto lbaOf = [](unsigned long cluster) { return static_cast<uint32_t>(33 + cluster - 2); };
    const uint32_t inFile = lbaOf(firstCluster("F.BIN") + 1);
    std::string arcBytes = ReadFileBytes(arc);
    const uint32_t inMember =
        lbaOf(firstCluster("PROGS.ARC") + (arcBytes.find(std::string("TEXT.BIN") + '\0') + 27 + 1500) / 512);
    const std::string imd = dir / "A.IMD";
    MakeImd(img.Path, imd);
    store::HashedMedium whole;
    std::string reason;
    ASSERT_EQ(store::HashMedium(imd, whole, reason), 0) << reason;
    EXPECT_EQ(whole.Image.Sha1, ToolsOn(img.Path).Sha1);  // the raw sector content
    EXPECT_NE(whole.Format, "raw");

    MarkImdSectorsBad(imd, {1, inFile, inMember});
    store::HashedMedium m;
    ASSERT_EQ(store::HashMedium(imd, m, reason), 0) << reason;
    EXPECT_EQ(m.Unreadable, (store::SectorList{1, inFile, inMember}));
    EXPECT_EQ(m.FatUnreadable, store::SectorList{1});
    std::map<std::string, store::SectorList> damaged;
    for (const store::HashedEntry& e : m.Entries)
        if (e.Damaged()) damaged[e.Name + "|" + e.ArcName + "|" + e.Problem] = e.Unreadable;
    EXPECT_EQ(damaged, (std::map<std::string, store::SectorList>{{"F       BIN||", {inFile}},
                                                                 {"PROGS   ARC||", {inMember}},
                                                                 {"TEXT    BIN|PROGS   |", {inMember}}}));
    ASSERT_EQ(m.Entries.size(), 4u);  // the FAT's second copy stood in: every file was found whole
    EXPECT_EQ(m.Entries[2].Name, "AAA     BIN");
    EXPECT_EQ(m.Entries[2].Bytes, whole.Entries[2].Bytes);  // the member next to the damaged one, whole
}

// A block device: its digests are those of its content, the image's; a
// sector the device fails to read (device-mapper's error target over a loop
// device, where the kernel has one) is charged to the file that holds it,
// and to nothing else.
TEST(MediumHash, BlockDeviceDigestsAreThoseOfItsContent) {
    TempDir dir;
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "DEVICE",
                              {TextFile("F.BIN", RandomBytes(5000, 4)), TextFile("G.BIN", RandomBytes(5000, 5))});
    LoopDevice loop(img.Path, true);
    if (loop.Path.empty()) GTEST_SKIP() << loop.Why;
    store::HashedMedium m;
    std::string reason;
    ASSERT_EQ(store::HashMedium(loop.Path, m, reason), 0) << reason;
    EXPECT_EQ(m.Format, "device");
    EXPECT_EQ(m.Image.Sha1, ToolsOn(img.Path).Sha1);
    ASSERT_EQ(m.Entries.size(), 2u);
}

TEST(MediumHash, AFailingSectorOfABlockDeviceIsChargedToItsFile) {
    TempDir dir;
    DiskImage img = MakeImage(dir, "A.IMG", 1440, "DEVICE",
                              {TextFile("F.BIN", RandomBytes(5000, 4)), TextFile("G.BIN", RandomBytes(5000, 5))});
    LoopDevice loop(img.Path, true);
    if (loop.Path.empty()) GTEST_SKIP() << loop.Why;
    std::string reason;
    std::string out = MustRun("mshowfat " + img.I() + "::F.BIN").Out;
    const uint32_t bad = static_cast<uint32_t>(33 + std::stoul(out.substr(out.find('<') + 1)) - 2 + 3);
    const std::string name = "voldex-hash-" + std::to_string(::getpid());
    ShellResult dm = RunShell("printf '0 " + std::to_string(bad) + " linear " + loop.Path + " 0\\n" + std::to_string(bad) +
                              " 1 error\\n" + std::to_string(bad + 1) + " " + std::to_string(2880 - bad - 1) +
                              " linear " + loop.Path + " " + std::to_string(bad + 1) + "\\n' | dmsetup create " + name);
    if (dm.Code != 0) GTEST_SKIP() << "no device-mapper error target: " << dm.Out;
    store::HashedMedium d;
    int rc = store::HashMedium("/dev/mapper/" + name, d, reason);
    RunShell("dmsetup remove " + name);
    ASSERT_EQ(rc, 0) << reason;
    EXPECT_EQ(d.Unreadable, store::SectorList{bad});
    EXPECT_EQ(d.Entries[0].Unreadable, store::SectorList{bad});
    EXPECT_FALSE(d.Entries[1].Damaged());
}
