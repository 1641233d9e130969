// `voldex update` on a box of images made with mkfs.fat, mtools and arc:
// the catalogue it saves is byte for byte what U in the full-screen program
// saves for the same media with Enter at every description.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/CatalogLock.h"
#include "support/CatBytes.h"
#include "support/DiskImages.h"
#include "support/Program.h"
#include "support/CliRun.h"

namespace {

const std::string kConfig = "A\r\nC:\\VOLDEX.CAT\r\n120\r\n";

// An archive made by the arc tool from the given files, as a file for an image.
ImageFile ArcOf(const TempDir& dir, const std::string& name, const std::vector<ImageFile>& members) {
    std::string stage = dir / ("arc." + name);
    std::filesystem::create_directories(stage);
    std::string names;
    for (const ImageFile& m : members) {
        std::ofstream(stage + "/" + m.Name, std::ios::binary) << m.Content;
        MustRun("touch -d " + ShellQuote(m.When) + " " + ShellQuote(stage + "/" + m.Name));
        names += " " + ShellQuote(m.Name);
    }
    MustRun("cd " + ShellQuote(stage) + " && arc a " + ShellQuote(name) + names);
    ImageFile f;
    f.Name = name;
    f.Content = ReadWhole(stage + "/" + name);
    return f;
}

// U in the full-screen program, headless, for one medium: the texts typed
// for its items in turn (Enter alone for the rest), then S and X. A medium
// without a label is refused, and the run just ends.
void FullScreenUpdate(const TempDir& dir, const std::string& image, int items, bool known, bool refused = false,
                      const std::vector<std::string>& typed = {}) {
    ProgramRun run;
    run.Options.StartDir = dir.Str();
    dir.Write("VOLDEX.DRV", "A: " + image + "\n");
    dir.Write("VOLDEX.CFG", kConfig);
    run.Machine.Type("U ");
    if (refused) {
        run.Machine.Type(" X");
    } else {
        if (known) run.Machine.Key('\r');
        for (int i = 0; i < items; ++i) run.Machine.Type((i < static_cast<int>(typed.size()) ? typed[i] : "") + "\r");
        run.Machine.Type(" S X");
    }
    ASSERT_EQ(run.Run(), 0) << image;
    ASSERT_FALSE(run.ScriptRanOut) << image;
    EXPECT_EQ(run.Machine.KeysRead, run.Machine.Waits.size()) << image;
}

struct Box {
    TempDir Dir;  // images in box/, staging beside
    std::string Path() const { return Dir / "box"; }
    std::string Imd() const { return Dir / "box/f-packed.imd"; }
    DiskImage Work, Games, Extra, Plain;

    Box() {
        std::filesystem::create_directory(Dir.Path / "box");
        ImageFile arc = ArcOf(Dir, "PROGS.ARC",
                              {TextFile("MAIN.C", std::string(3000, 'm'), "1987-11-02 10:20:30"),
                               SizedFile("SORT.EXE", 777, "1986-01-01 00:00:00")});
        Work = MakeImage(Dir, "box/a-work.img", 1440, "WORK1",
                         {SizedFile("README.TXT", 1234), SizedFile("DATA.BIN", 5000).With("h"), arc,
                          SizedFile("NOTES", 40, "1991-05-06 07:08:10"), SubDir("SUBDIR")});
        Games = MakeImage(Dir, "box/b-games.img", 360, "GAMES",
                          {SizedFile("GAME.EXE", 20000, "1989-12-24 18:00:00"), SizedFile("SAVE.DAT", 3)});
        Plain = MakeImage(Dir, "box/c-nolabel.img", 720, "", {SizedFile("X.TXT", 10)});
        Dir.Write("box/d-broken.img", std::string(5000, 'x'));
        Extra = MakeImage(Dir, "box/e-extra.IMA", 2880, "EXTRA 2", {SizedFile("ONE.TXT", 1)});
        Dir.Write("box/readme.txt", "not an image");
        // An IMD image, written by libdsk's own converter from a raw one.
        DiskImage raw = MakeImage(Dir, "imd-source.img", 720, "IMDDISK", {SizedFile("IMD.TXT", 77)});
        MustRun("dsktrans -itype raw -otype imd " + ShellQuote(raw.Path) + " " + ShellQuote(Imd()));
    }
};

// Items U offers for each labelled image: files (the hidden one too, not the
// directory) and archive members.
constexpr int kWorkItems = 6, kGamesItems = 2, kExtraItems = 1;

TEST(UpdateCli, BoxOfImagesSavesWhatTheFullScreenUpdateSaves) {
    Box box;
    TempDir reference, batch;
    FullScreenUpdate(reference, box.Work.Path, kWorkItems, false);
    FullScreenUpdate(reference, box.Games.Path, kGamesItems, false);
    FullScreenUpdate(reference, box.Plain.Path, 0, false, true);
    FullScreenUpdate(reference, box.Dir / "box/d-broken.img", 0, false, true);
    FullScreenUpdate(reference, box.Extra.Path, kExtraItems, false);
    FullScreenUpdate(reference, box.Imd(), 1, false);

    CliResult r = RunCliHere({"-C", batch.Str(), "update", box.Path()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "4 volumes added, 0 updated, 10 entries added, 0 removed, 2 media skipped\n");
    EXPECT_NE(r.Err.find("voldex: " + box.Path() + "/c-nolabel.img: skipped: no volume label"), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("voldex: " + box.Path() + "/d-broken.img: skipped: the medium holds no FAT file system"), std::string::npos)
        << r.Err;
    ASSERT_TRUE(batch.Exists("VOLDEX.CAT"));
    EXPECT_EQ(batch.Read("VOLDEX.CAT"), reference.Read("VOLDEX.CAT"));
    // The run wrote the catalogue alone, and never the media.
    EXPECT_FALSE(batch.Exists("VOLDEX.CFG"));
    EXPECT_FALSE(batch.Exists("VOLDEX.DRV"));
    EXPECT_EQ(box.Plain.MtoolsLabel(), "");

    // The images change: a file goes, one grows, one comes; the catalogue
    // holds typed descriptions by then.
    TempDir typedRef;
    FullScreenUpdate(typedRef, box.Work.Path, kWorkItems, false, false, {"the readme", "", "the archive", "main"});
    FullScreenUpdate(typedRef, box.Games.Path, kGamesItems, false, false, {"a game"});
    MustRun("mdel " + box.Work.I() + "::NOTES");
    std::filesystem::create_directory(box.Dir.Path / "stage");
    box.Work.Add({SizedFile("README.TXT", 99, "1992-02-02 02:02:02"), SizedFile("NEW.TXT", 5)}, box.Dir / "stage");
    TempDir again, againRef;
    for (const TempDir* d : {&again, &againRef}) d->Write("VOLDEX.CAT", typedRef.Read("VOLDEX.CAT"));
    FullScreenUpdate(againRef, box.Work.Path, kWorkItems, true);
    FullScreenUpdate(againRef, box.Games.Path, kGamesItems, true);
    FullScreenUpdate(againRef, box.Extra.Path, kExtraItems, false);

    r = RunCliHere({"-C", again.Str(), "update", box.Work.Path, box.Games.Path, box.Extra.Path});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, "1 volumes added, 2 updated, 2 entries added, 1 removed, 0 media skipped\n");
    const std::string saved = again.Read("VOLDEX.CAT");
    EXPECT_EQ(saved, againRef.Read("VOLDEX.CAT"));
    // Kept, refreshed, removed, appended.
    std::vector<std::string> names, descrs;
    std::vector<int32_t> sizes;
    for (size_t off = 76 * 4; off + 76 <= saved.size(); off += 76) {  // 3 volume rows and the separator
        names.push_back(catbytes::GetStr(saved.substr(off, 76), 12));
        descrs.push_back(catbytes::GetStr(saved.substr(off, 76), 32));
        sizes.push_back(catbytes::GetI32(saved.substr(off, 76), 24));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"README  TXT", "DATA    BIN", "PROGS   ARC", "MAIN    C  ",
                                               "SORT    EXE", "GAME    EXE", "SAVE    DAT", "NEW     TXT",
                                               "ONE     TXT"}));
    EXPECT_EQ(descrs[0], "the readme");
    EXPECT_EQ(sizes[0], 99);
    EXPECT_EQ(descrs[2], "the archive");
    EXPECT_EQ(descrs[3], "main");
    EXPECT_EQ(descrs[5], "a game");
}

TEST(UpdateCli, NothingChangedMeansNoSave) {
    Box box;
    TempDir dir;
    ASSERT_EQ(RunCliHere({"-C", dir.Str(), "update", box.Games.Path}).Code, 0);
    struct stat before;
    ASSERT_EQ(::stat((dir / "VOLDEX.CAT").c_str(), &before), 0);
    dir.Write("VOLDEX.CAT", dir.Read("VOLDEX.CAT"));  // a new inode would show a replace
    ASSERT_EQ(::stat((dir / "VOLDEX.CAT").c_str(), &before), 0);
    CliResult r = RunCliHere({"-C", dir.Str(), "update", box.Games.Path});
    EXPECT_EQ(r.Out, "0 volumes added, 1 updated, 0 entries added, 0 removed, 0 media skipped\n");
    struct stat after;
    ASSERT_EQ(::stat((dir / "VOLDEX.CAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Another writer holds the catalogue: nothing is read or saved.
    {
        CatalogLock held;
        std::string holder;
        ASSERT_TRUE(LockCatalog(dir / "VOLDEX.CAT", held, holder));
        const std::string bytes = dir.Read("VOLDEX.CAT");
        r = RunCliHere({"-C", dir.Str(), "update", box.Work.Path});
        EXPECT_EQ(r.Code, 1);
        EXPECT_NE(r.Err.find("in use by process"), std::string::npos) << r.Err;
        EXPECT_EQ(dir.Read("VOLDEX.CAT"), bytes);
        UnlockCatalog(held);
    }
    // Changes a hang-up kept beside the catalogue: the update leaves both alone.
    {
        const std::string bytes = dir.Read("VOLDEX.CAT");
        dir.Write("VOLDEX.RCV", bytes);
        r = RunCliHere({"-C", dir.Str(), "update", box.Work.Path});
        EXPECT_EQ(r.Code, 1);
        EXPECT_NE(r.Err.find("VOLDEX.RCV holds changes not saved"), std::string::npos) << r.Err;
        EXPECT_EQ(dir.Read("VOLDEX.CAT"), bytes);
        std::filesystem::remove(dir.Path / "VOLDEX.RCV");
    }
    // Only skipped media: no catalogue at all.
    TempDir none;
    r = RunCliHere({"-C", none.Str(), "update", box.Plain.Path, box.Dir / "box/missing.img"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "0 volumes added, 0 updated, 0 entries added, 0 removed, 2 media skipped\n");
    EXPECT_NE(r.Err.find("missing.img: skipped: No such file or directory"), std::string::npos) << r.Err;
    EXPECT_FALSE(none.Exists("VOLDEX.CAT"));
}

TEST(UpdateCli, ProgressBarOnATerminalOnly) {
    Box box;
    TempDir dir;
    CliResult r = RunCliHere({"-C", dir.Str(), "update", box.Work.Path, box.Games.Path}, {1988, 3, 7}, true);
    EXPECT_EQ(r.Code, 0);
    EXPECT_NE(r.Err.find("\r\033[K[....................] 1/2 " + box.Work.Path + "  0 entries"), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("[##########..........] 2/2 " + box.Games.Path + "  6 entries"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.substr(r.Err.size() - 4), "\r\033[K");  // the bar is gone at the end
    EXPECT_EQ(r.Out, "2 volumes added, 0 updated, 8 entries added, 0 removed, 0 media skipped\n");
    TempDir plain;
    r = RunCliHere({"-C", plain.Str(), "update", box.Work.Path});
    EXPECT_EQ(r.Err, "");
}

TEST(UpdateCli, LabelFromNameAndTheDrivesOwnBinding) {
    Box box;
    TempDir dir;
    std::string weird = box.Dir / "box/my disk.v2+x;long name.img";
    std::filesystem::copy_file(box.Plain.Path, weird);
    CliResult r = RunCliHere({"-C", dir.Str(), "update", "--label-from-name", box.Plain.Path, weird});
    EXPECT_EQ(r.Code, 0) << r.Err;
    const std::string cat = dir.Read("VOLDEX.CAT");
    EXPECT_EQ(catbytes::GetStr(cat, 0), "C-NOLABEL  ");
    EXPECT_EQ(catbytes::GetStr(cat.substr(76), 0), "MY DISKV2XL");  // cut to 11, no dot, plus or semicolon
    EXPECT_EQ(box.Plain.MtoolsLabel(), "");                         // the medium keeps no label
    // Without MEDIUM the drive's binding is read, here B: by --drive.
    TempDir bound;
    bound.Write("VOLDEX.DRV", "A: nothing.img\nB: " + box.Games.Path + "\n");
    r = RunCliHere({"-C", bound.Str(), "update", "--drive", "b:"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(catbytes::GetStr(bound.Read("VOLDEX.CAT"), 0), "GAMES      ");
    r = RunCliHere({"-C", bound.Str(), "update"});  // the configuration's drive: C:, no diskette
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("C: is a directory"), std::string::npos) << r.Err;
}

TEST(UpdateCli, DescriptionsComeFromDescriptIon) {
    TempDir dir;
    std::string descript =
        "README.TXT The readme file\r\n"
        "\"DATA.BIN\"   Data in quotes\r\n"
        "long.txt 0123456789012345678901234567890123456789\r\n"
        "MAIN.C a member is no file of the directory\r\n"
        "CAFE.TXT Caf\x82 au lait\x04\xC2 extended\n"
        "NONAME\r\n";
    ImageFile arc = ArcOf(dir, "PROGS.ARC", {TextFile("MAIN.C", "int main;")});
    DiskImage img = MakeImage(dir, "d.img", 1440, "DESC",
                              {TextFile("DESCRIPT.ION", descript), SizedFile("README.TXT", 10),
                               SizedFile("DATA.BIN", 20), SizedFile("LONG.TXT", 30), SizedFile("CAFE.TXT", 5),
                               SizedFile("OTHER.TXT", 5), arc});
    TempDir cat;
    ASSERT_EQ(RunCliHere({"-C", cat.Str(), "update", img.Path}).Code, 0);
    auto descriptions = [&] {
        std::map<std::string, std::string> m;
        const std::string s = cat.Read("VOLDEX.CAT");
        for (size_t off = 76 * 2; off + 76 <= s.size(); off += 76)
            m[catbytes::GetStr(s.substr(off, 76), 12)] = catbytes::GetStr(s.substr(off, 76), 32);
        return m;
    };
    std::map<std::string, std::string> d = descriptions();
    EXPECT_EQ(d["README  TXT"], "The readme file");
    EXPECT_EQ(d["DATA    BIN"], "Data in quotes");
    EXPECT_EQ(d["LONG    TXT"], "012345678901234567890123456789012");
    EXPECT_EQ(d["CAFE    TXT"], "Caf\x82 au lait");
    EXPECT_EQ(d["MAIN    C  "], "");
    EXPECT_EQ(d["OTHER   TXT"], "");
    EXPECT_EQ(d["DESCRIPT ION"], "");
    // New descriptions later: an entry that has one keeps it, an empty one takes the new.
    TempDir stage;
    img.Add({TextFile("DESCRIPT.ION", "README.TXT changed\r\nOTHER.TXT now described\r\n")}, stage.Str());
    ASSERT_EQ(RunCliHere({"-C", cat.Str(), "update", img.Path}).Code, 0);
    d = descriptions();
    EXPECT_EQ(d["README  TXT"], "The readme file");
    EXPECT_EQ(d["OTHER   TXT"], "now described");
}

}  // namespace
