// Verification against the store after the image was changed with mtools,
// and DAT files checked with xmllint and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "store/Dat.h"
#include "store/Verify.h"
#include "support/DiskImages.h"

namespace {

store::HashedMedium Hashed(const std::string& path) {
    store::HashedMedium m;
    std::string reason;
    EXPECT_EQ(store::HashMedium(path, m, reason), 0) << reason;
    return m;
}

store::StoredVolume AsStored(const std::string& label, const store::HashedMedium& m) {
    store::StoredVolume v;
    v.Label = label;
    v.Path = m.Path;
    v.Format = m.Format;
    v.Image = m.Image;
    return v;
}

std::vector<store::StoredEntry> AsStoredEntries(const std::string& label, const store::HashedMedium& m) {
    std::vector<store::StoredEntry> out;
    for (const store::HashedEntry& e : m.Entries) out.push_back({label, e});
    return out;
}

}  // namespace

TEST(Verify, ReportsExactlyWhatMtoolsChanged) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("arc");
    TempDir dir;
    std::string stage = dir / "arc";
    MustRun("mkdir -p " + ShellQuote(stage) + " && cd " + ShellQuote(stage) +
            " && printf 'one' > ONE.TXT && printf 'two' > TWO.TXT && arc a PACK.ARC ONE.TXT TWO.TXT");
    DiskImage img = MakeImage(dir, "A.IMG", 720, "WORK1",
                              {SizedFile("KEEP.TXT", 2000), SizedFile("GONE.TXT", 3000), SizedFile("EDIT.TXT", 500)});
    MustRun("mcopy " + img.I() + ShellQuote(stage + "/PACK.ARC") + " ::");
    const std::string label = "WORK1      ";
    store::HashedMedium before = Hashed(img.Path);

    // The same image: everything unchanged.
    store::VolumeFindings same = store::CompareWithStore(AsStored(label, before), AsStoredEntries(label, before),
                                                         Hashed(img.Path));
    EXPECT_TRUE(same.AllMatch());
    EXPECT_TRUE(same.ImageSame);
    EXPECT_EQ(same.Count[0], 6);

    MustRun("cp " + ShellQuote(img.Path) + " " + ShellQuote(dir / "B.IMG"));
    DiskImage copy{dir / "B.IMG"};
    dir.Write("EDIT.TXT", "other bytes");
    dir.Write("ADDED.TXT", "a new file");
    MustRun("mdel " + copy.I() + "::GONE.TXT");
    MustRun("mcopy -o " + copy.I() + ShellQuote(dir / "EDIT.TXT") + " ::EDIT.TXT");
    MustRun("mcopy " + copy.I() + ShellQuote(dir / "ADDED.TXT") + " ::");

    store::VolumeFindings f =
        store::CompareWithStore(AsStored(label, before), AsStoredEntries(label, before), Hashed(copy.Path));
    std::map<std::string, std::string> notSame;
    for (const store::EntryFinding& e : f.Entries)
        if (e.What != store::Finding::Unchanged) notSame[e.Name] = store::FindingName(e.What);
    EXPECT_EQ(notSame, (std::map<std::string, std::string>{
                           {"GONE    TXT", "missing"}, {"EDIT    TXT", "changed"}, {"ADDED   TXT", "new"}}));
    EXPECT_EQ(f.Count[0], 4);  // KEEP.TXT, the archive and its two members
    EXPECT_FALSE(f.ImageSame);
    EXPECT_FALSE(f.AllMatch());
}

TEST(Dat, WrittenDatIsValidXmlAndIdentifiesItsImages) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("xmllint", "md5sum", "sha1sum", "crc32");
    TempDir dir;
    DiskImage a = MakeImage(dir, "first.img", 360, "FIRST", {SizedFile("A.TXT", 100)});
    DiskImage b = MakeImage(dir, "R&D <2>.img", 720, "R&D", {SizedFile("B.TXT", 100)});
    std::vector<store::StoredVolume> vols = {AsStored("FIRST      ", Hashed(a.Path)), AsStored("R&D        ", Hashed(b.Path))};
    vols.push_back(vols[0]);
    vols[2].Label = "PACKED     ";
    vols[2].Path = "/x/packed.imd.gz";
    vols[2].Format = "gzip IMD";

    std::string dat = dir / "out.dat";
    std::FILE* out = std::fopen(dat.c_str(), "w");
    ASSERT_NE(out, nullptr);
    store::WriteDat(out, vols, "VOLDEX.CAT", "2026-12-20");
    std::fclose(out);
    ShellResult lint = RunShell("xmllint --noout " + ShellQuote(dat));
    EXPECT_EQ(lint.Code, 0) << lint.Out;

    std::vector<store::DatRom> roms;
    std::string reason;
    ASSERT_TRUE(store::ReadDat(dat, roms, reason)) << reason;
    ASSERT_EQ(roms.size(), 3u);
    EXPECT_EQ(roms[1].Game, "R&D");
    EXPECT_EQ(roms[1].Description, "R&D (R&D <2>.img)");
    EXPECT_EQ(roms[1].Name, "R&D <2>.img");
    EXPECT_EQ(roms[2].Name, "packed.img");  // named as the raw image it stands for
    for (int i = 0; i < 2; ++i) {
        const DiskImage& img = i == 0 ? a : b;
        EXPECT_EQ(roms[i].Sha1, MustRun("sha1sum " + ShellQuote(img.Path)).Out.substr(0, 40));
        EXPECT_EQ(roms[i].Md5, MustRun("md5sum " + ShellQuote(img.Path)).Out.substr(0, 32));
        EXPECT_EQ(roms[i].Crc32, MustRun("crc32 " + ShellQuote(img.Path)).Out.substr(0, 8));
        EXPECT_EQ(roms[i].Size, i == 0 ? 368640 : 737280);
        EXPECT_TRUE(store::RomMatches(roms[i], vols[i].Image));
        EXPECT_FALSE(store::RomMatches(roms[i], vols[1 - i].Image));
    }
}

TEST(Dat, ReadsDatsOfOtherToolsAndRefusesWhatIsNoDat) {
    TempDir dir;
    dir.Write("other.dat",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile SYSTEM \"http://example.invalid/no.dtd\">\n"
              "<datafile><header><name>x</name></header>\n"
              "<machine name=\"Tom &amp; Jerry\"><description>T&amp;J <![CDATA[(1988)]]></description>"
              "<rom name=\"tj.img\" size=\"3\" crc=\"352441C2\"/><rom name=\"none.img\"/></machine>\n"
              "<game name=\"g\"><rom name=\"g.img\" size=\"3\" sha1=\"A9993E364706816ABA3E25717850C26C9CD0D89D\"/></game>"
              "</datafile>\n");
    std::vector<store::DatRom> roms;
    std::string reason;
    ASSERT_TRUE(store::ReadDat(dir / "other.dat", roms, reason)) << reason;
    ASSERT_EQ(roms.size(), 3u);
    EXPECT_EQ(roms[0].Game, "Tom & Jerry");
    EXPECT_EQ(roms[0].Description, "T&J (1988)");
    hash::Digests abc = hash::DigestOf("abc", 3);
    EXPECT_TRUE(store::RomMatches(roms[0], abc));   // by CRC and size, in upper case
    EXPECT_FALSE(store::RomMatches(roms[1], abc));  // no digest: matches nothing
    EXPECT_TRUE(store::RomMatches(roms[2], abc));   // by SHA-1

    struct Case {
        const char* What;
        const char* Bytes;
    } bad[] = {
        {"cut short", "<datafile><game name=\"x\">"},
        {"not XML", "name,size,crc\n"},
        {"another XML file", "<html><body/></html>"},
    };
    for (const Case& c : bad) {
        dir.Write("bad.dat", c.Bytes);
        EXPECT_FALSE(store::ReadDat(dir / "bad.dat", roms, reason)) << c.What;
        EXPECT_NE(reason.find("bad.dat"), std::string::npos) << reason;
    }
}
