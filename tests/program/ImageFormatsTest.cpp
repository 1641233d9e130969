// Diskettes in the archivists' image formats and gzip-packed: each made from
// an mtools-built raw image with libdsk's own dsktrans, or with gzip, and
// always under one neutral name, so only the content can tell the format.
// U, I and W on each must show exactly what they show on the raw image, and
// the saved catalogues must be the same bytes.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Headless.h"
#include "support/DiskImages.h"
#include "support/Program.h"

using plat::DisplayState;

namespace {

// A diskette worth cataloguing: a label, plain, hidden and read-only files,
// a subdirectory and an archive made with the arc tool.
DiskImage MakeCollection(const TempDir& dir, int kilobytes) {
    std::string stage = dir / "arcstage";
    MustRun("mkdir -p " + ShellQuote(stage));
    std::ofstream(stage + "/NOTES.TXT") << "notes for the archive\n";
    std::ofstream(stage + "/TOOL.C") << std::string(3000, 'c');
    MustRun("cd " + ShellQuote(stage) + " && arc a TOOLS.ARC NOTES.TXT TOOL.C");
    std::ifstream in(stage + "/TOOLS.ARC", std::ios::binary);
    std::string arc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return MakeImage(dir, "source.img", kilobytes, "COLLECT",
                     {TextFile("README.TXT", "hello"), SizedFile("DATA.BIN", 7000).With("h"),
                      SizedFile("FIXED.DOC", 1200).With("r"), TextFile("TOOLS.ARC", arc), SubDir("SOURCES"),
                      SizedFile("LAST.TXT", 10)});
}

struct Outcome {
    std::vector<std::string> Screens;  // every screen the program waited on
    std::string Catalog;
    int Code = -1;
    bool RanOut = false;
};

// U (Enter for every item), I page by page, W, then X and save.
Outcome Catalogue(const std::string& imageBytes) {
    ProgramRun run;
    run.Dir.Write("DISKETTE.IMG", imageBytes);
    run.Dir.Write("VOLDEX.DRV", "A: DISKETTE.IMG\n");
    run.Dir.Write("VOLDEX.CFG", "A\r\nC:\\VOLDEX.CAT\r\n120\r\n");
    run.Machine.Type("U ").Type(std::string(12, '\r')).Type("I").Type("\r\r\r").Key(27).Type("W").Key(27).Type("XY");
    Outcome o;
    o.Code = run.Run();
    o.RanOut = run.ScriptRanOut;
    for (const DisplayState& d : run.Machine.Waits) o.Screens.push_back(plat::ScreenText(d));
    o.Catalog = run.Dir.Read("VOLDEX.CAT");
    return o;
}

struct FormatCase {
    const char* Name;
    int Kilobytes;
    const char* Dsktrans;  // libdsk's output type, or "" for the raw image
    bool Gzip;
};

class ImageFormatsTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ImageFormatsTest, CataloguesAsTheRawImage) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("dsktrans", "gzip");
    const FormatCase& c = GetParam();
    TempDir dir;
    DiskImage raw = MakeCollection(dir, c.Kilobytes);
    std::string converted = raw.Path;
    if (*c.Dsktrans) {
        converted = dir / "converted";
        MustRun("dsktrans -itype raw -otype " + std::string(c.Dsktrans) + " " + ShellQuote(raw.Path) + " " +
                ShellQuote(converted));
    }
    if (c.Gzip) {
        MustRun("gzip -9 -c " + ShellQuote(converted) + " > " + ShellQuote(dir / "packed"));
        converted = dir / "packed";
    }
    DiskImage image{converted};
    const std::string bytes = image.Bytes();
    ASSERT_NE(bytes, raw.Bytes());

    Outcome expected = Catalogue(raw.Bytes());
    ASSERT_EQ(expected.Code, 0);
    ASSERT_FALSE(expected.RanOut);
    // The volume row, the separator and one entry for each of the five files
    // and two archive members.
    ASSERT_EQ(expected.Catalog.size(), (2u + 5u + 2u) * 76u);

    Outcome got = Catalogue(bytes);
    EXPECT_EQ(got.Code, 0);
    EXPECT_FALSE(got.RanOut);
    ASSERT_EQ(got.Screens.size(), expected.Screens.size());
    for (size_t i = 0; i < got.Screens.size(); ++i) EXPECT_EQ(got.Screens[i], expected.Screens[i]) << "screen " << i;
    EXPECT_TRUE(got.Catalog == expected.Catalog);
    EXPECT_TRUE(image.Bytes() == bytes);  // read, never written
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageFormatsTest,
    ::testing::Values(FormatCase{"Imd", 1440, "imd", false}, FormatCase{"Imd360", 360, "imd", false},
                      FormatCase{"TeleDisk", 1440, "tele", false}, FormatCase{"CopyQm", 1440, "copyqm", false},
                      FormatCase{"Cfi", 720, "cfi", false}, FormatCase{"LibdskStore", 1440, "ldbs", false},
                      FormatCase{"CpcDsk", 720, "dsk", false}, FormatCase{"ExtendedCpcDsk", 720, "edsk", false},
                      FormatCase{"Qrst", 1440, "qrst", false}, FormatCase{"Ydsk", 720, "ydsk", false},
                      FormatCase{"GzipRaw", 1440, "", true}, FormatCase{"GzipImd", 720, "imd", true},
                      FormatCase{"GzipTeleDisk", 1440, "tele", true}),
    [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.Name); });

// D and L on an IMD image: the diskette is write-protected, as the commands
// already say for one, and the file stays byte for byte as it was.
TEST(ImageFormats, DeleteAndLabelOnAnImdImageAreRefused) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("dsktrans");
    ProgramRun run;
    DiskImage raw = MakeImage(run.Dir, "source.img", 720, "WORK1", {TextFile("README.TXT", "hello")});
    MustRun("dsktrans -itype raw -otype imd " + ShellQuote(raw.Path) + " " + ShellQuote(run.Dir / "DISKETTE.IMG"));
    DiskImage imd{run.Dir / "DISKETTE.IMG"};
    const std::string before = imd.Bytes();
    run.Dir.Write("VOLDEX.DRV", "A: DISKETTE.IMG\n");
    run.Dir.Write("VOLDEX.CFG", "A\r\nC:\\VOLDEX.CAT\r\n120\r\n");
    // L, y, a new label: nothing is written. I, D, the file, Y: the deletion
    // fails with a beep; I again still lists the file.
    run.Machine.Type("Ly").Type("NEWNAME\r").Type("I ").Type("Dreadme.txt\rY ").Type("I ").Then([](const DisplayState& d) {
        EXPECT_EQ(plat::RowText(d, 1).substr(0, 40), "Directory of disk WORK1       on Drive A");
        EXPECT_EQ(plat::RowText(d, 4).substr(0, 11), "README  TXT");
    });
    run.Machine.Key(27).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    ASSERT_EQ(run.Machine.Tones.size(), 1u);
    EXPECT_EQ(run.Machine.Tones[0], std::make_pair(200, 400));
    EXPECT_TRUE(imd.Bytes() == before);
}

}  // namespace
