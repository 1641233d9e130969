// The store of digests and damage through the command line: update --hash,
// verify, report --damaged, dupes --by-hash, the listings' columns, export
// --format dat and identify. Checked against sha1sum and md5sum of the bytes
// mtools copies out, against xmllint, and with the sqlite3 shell.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/CliRun.h"
#include "support/DiskImages.h"
#include "support/ImdImages.h"

namespace {

std::string Sql(const std::string& db, const std::string& query) {
    return MustRun("sqlite3 -batch " + ShellQuote(db) + " " + ShellQuote(query)).Out;
}

// CSV lines end in CR LF; the expectations are written with LF alone.
std::string Unix(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

std::string Sha1Of(const std::string& path) { return MustRun("sha1sum " + ShellQuote(path)).Out.substr(0, 40); }

// A few images in box/ of a fresh directory, and a start-up directory.
struct Shelf {
    TempDir Dir;
    DiskImage Work, Games;
    std::string Start() const { return Dir / "start"; }
    std::string Box() const { return Dir / "box"; }
    std::string Db() const { return Dir / "start/VOLDEX.DB"; }

    Shelf() {
        std::filesystem::create_directories(Dir.Path / "box");
        std::filesystem::create_directories(Dir.Path / "start");
        std::string stage = Dir / "arc";
        MustRun("mkdir -p " + ShellQuote(stage) + " && cd " + ShellQuote(stage) +
                " && head -c 3000 /dev/urandom > RAND.BIN && printf 'same bytes' > SAME.TXT" +
                " && arc a PROGS.ARC RAND.BIN SAME.TXT >/dev/null");
        Work = MakeImage(Dir, "box/work.img", 1440, "WORK1",
                         {SizedFile("README.TXT", 1234), SizedFile("BIG.DAT", 100000).With("h"),
                          TextFile("COPY.TXT", "same bytes"), TextFile("PROGS.ARC", ReadWhole(stage + "/PROGS.ARC"))});
        Games = MakeImage(Dir, "box/games.img", 720, "GAMES", {SizedFile("GAME.EXE", 20000), TextFile("ALSO.TXT", "same bytes")});
    }
};

}  // namespace

TEST(HashCli, UpdateHashFillsTheStoreAndLeavesTheCatalogueAsWithout) {
    Shelf s;
    TempDir plain;
    ASSERT_EQ(RunCliHere({"-C", plain.Str(), "update", s.Box()}).Code, 0);
    CliResult r = RunCliHere({"-C", s.Start(), "update", "--hash", s.Box()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The catalogue is what it is without --hash, byte for byte.
    EXPECT_EQ(ReadWhole(s.Dir / "start/VOLDEX.CAT"), ReadWhole(plain / "VOLDEX.CAT"));
    EXPECT_FALSE(plain.Exists("VOLDEX.DB"));

    EXPECT_EQ(Sql(s.Db(), "SELECT label, sha1, size FROM volumes ORDER BY label;"),
              "GAMES      |" + Sha1Of(s.Games.Path) + "|737280\nWORK1      |" + Sha1Of(s.Work.Path) + "|1474560\n");
    EXPECT_EQ(Sql(s.Db(), "SELECT path FROM volumes WHERE label = 'WORK1      ';"),
              std::filesystem::canonical(s.Work.Path).string() + "\n");
    for (const char* f : {"README.TXT", "BIG.DAT", "PROGS.ARC"}) {
        std::string out = s.Dir / (std::string("out.") + f);
        MustRun("mcopy -n " + s.Work.I() + ShellQuote(std::string("::") + f) + " " + ShellQuote(out));
        std::string name = f;
        size_t dot = name.find('.');
        std::string key = name.substr(0, dot);
        key.resize(8, ' ');
        key += name.substr(dot + 1);
        EXPECT_EQ(Sql(s.Db(), "SELECT sha1, md5 FROM entries WHERE volume = 'WORK1      ' AND arc_name = '' AND name = '" +
                                  key + "';"),
                  Sha1Of(out) + "|" + MustRun("md5sum " + ShellQuote(out)).Out.substr(0, 32) + "\n")
            << f;
    }
    // An archive member stored as it is: its stored bytes are the file.
    EXPECT_EQ(Sql(s.Db(), "SELECT sha1 FROM entries WHERE name = 'RAND    BIN' AND arc_name = 'PROGS   ';"),
              Sha1Of(s.Dir / "arc/RAND.BIN") + "\n");

    // The listings gain the columns; a catalogue without a store lists as before.
    CliResult list = RunCliHere({"-C", s.Start(), "list", "--format", "csv"});
    ASSERT_EQ(list.Code, 0) << list.Err;
    EXPECT_NE(list.Out.find(",crc32,md5,sha1,unreadable"), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find(Sha1Of(s.Dir / "out.README.TXT")), std::string::npos);
    ASSERT_EQ(RunCliHere({"-C", s.Start(), "export", s.Dir / "cat.sqlite"}).Code, 0);
    EXPECT_EQ(Sql(s.Dir / "cat.sqlite", "SELECT sha1, unreadable FROM entries WHERE name = 'README.TXT';"),
              Sha1Of(s.Dir / "out.README.TXT") + "|0\n");
    CliResult bare = RunCliHere({"-C", plain.Str(), "list", "--format", "csv"});
    EXPECT_EQ(bare.Out.find("sha1"), std::string::npos) << bare.Out;

    // The same content under different names, wherever it stands.
    CliResult d = RunCliHere({"-C", s.Start(), "dupes", "--by-hash", "--format", "csv"});
    ASSERT_EQ(d.Code, 0) << d.Err;
    std::string same = Sha1Of(s.Dir / "arc/SAME.TXT");
    EXPECT_EQ(Unix(d.Out), "group,sha1,size,volume,name,archive\n1," + same + ",10,GAMES,ALSO.TXT,\n1," + same +
                         ",10,WORK1,COPY.TXT,\n1," + same + ",10,WORK1,SAME.TXT,PROGS.ARC\n");
}

TEST(HashCli, VerifyReportsExactlyTheChangesMadeOnACopy) {
    Shelf s;
    ASSERT_EQ(RunCliHere({"-C", s.Start(), "update", "--hash", s.Box()}).Code, 0);
    CliResult same = RunCliHere({"-C", s.Start(), "verify"});
    EXPECT_EQ(same.Code, 0) << same.Out << same.Err;
    EXPECT_NE(same.Out.find("WORK1: "), std::string::npos) << same.Out;

    std::string copy = s.Dir / "copy.img";
    MustRun("cp " + ShellQuote(s.Work.Path) + " " + ShellQuote(copy));
    DiskImage c{copy};
    s.Dir.Write("README.TXT", "rewritten");
    s.Dir.Write("ADDED.TXT", "new file");
    MustRun("mdel " + c.I() + "::BIG.DAT");
    MustRun("mcopy -o " + c.I() + ShellQuote(s.Dir / "README.TXT") + " ::README.TXT");
    MustRun("mcopy " + c.I() + ShellQuote(s.Dir / "ADDED.TXT") + " ::");
    CliResult r = RunCliHere({"-C", s.Start(), "verify", copy});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "WORK1: " + copy + ": 4 unchanged, 1 changed, 1 missing, 1 new, 0 damaged; image changed\n" +
                         "  changed   README.TXT\n  new       ADDED.TXT\n  missing   BIG.DAT\n");
    CliResult j = RunCliHere({"-C", s.Start(), "verify", "--format", "json", copy});
    EXPECT_NE(j.Out.find("\"finding\": \"missing\""), std::string::npos) << j.Out;
}

TEST(HashCli, DatFileIsValidXmlAndIdentifiesTheImages) {
    Shelf s;
    ASSERT_EQ(RunCliHere({"-C", s.Start(), "update", "--hash", s.Box()}).Code, 0);
    std::string dat = s.Dir / "box.dat";
    CliResult e = RunCliHere({"-C", s.Start(), "export", "--format", "dat", dat});
    ASSERT_EQ(e.Code, 0) << e.Err;
    ShellResult lint = RunShell("xmllint --noout " + ShellQuote(dat));
    EXPECT_EQ(lint.Code, 0) << lint.Out;
    std::string xml = ReadWhole(dat);
    EXPECT_NE(xml.find("<rom name=\"work.img\" size=\"1474560\" crc=\"" +
                       MustRun("crc32 " + ShellQuote(s.Work.Path)).Out.substr(0, 8) +
                       "\" md5=\"" + MustRun("md5sum " + ShellQuote(s.Work.Path)).Out.substr(0, 32) + "\" sha1=\"" +
                       Sha1Of(s.Work.Path) + "\"/>"),
              std::string::npos)
        << xml;

    CliResult id = RunCliHere({"-C", s.Start(), "identify", "--format", "csv", dat});
    EXPECT_EQ(id.Code, 0) << id.Err;
    EXPECT_EQ(Unix(id.Out), "volume,medium,game,description,rom,sha1\nGAMES," +
                          std::filesystem::canonical(s.Games.Path).string() + ",GAMES,GAMES (games.img),games.img," +
                          Sha1Of(s.Games.Path) + "\nWORK1," + std::filesystem::canonical(s.Work.Path).string() +
                          ",WORK1,WORK1 (work.img),work.img," + Sha1Of(s.Work.Path) + "\n");
    // A DAT that names none of them: nothing found, exit 1.
    s.Dir.Write("other.dat", "<datafile><game name=\"x\"><rom name=\"x.img\" sha1=\"" + std::string(40, '0') +
                                 "\"/></game></datafile>");
    EXPECT_EQ(RunCliHere({"-C", s.Start(), "identify", s.Dir / "other.dat"}).Code, 1);
    CliResult bad = RunCliHere({"-C", s.Start(), "identify", s.Dir / "box"});
    EXPECT_EQ(bad.Code, 1);
    EXPECT_NE(bad.Err.find("voldex: "), std::string::npos);
}

TEST(HashCli, AnImageReadUnderItsFileNameIsFoundByItsPathLater) {
    Shelf s;
    DiskImage plain = MakeImage(s.Dir, "box/nolabel.img", 360, "", {SizedFile("X.TXT", 10)});
    ASSERT_EQ(RunCliHere({"-C", s.Start(), "update", "--hash", "--label-from-name", plain.Path}).Code, 0);
    EXPECT_EQ(Sql(s.Db(), "SELECT label FROM volumes;"), "NOLABEL    \n");
    // Without --label-from-name, the store knows the volume this path was.
    s.Dir.Write("Y.TXT", "more");
    MustRun("mcopy " + plain.I() + ShellQuote(s.Dir / "Y.TXT") + " ::");
    CliResult r = RunCliHere({"-C", s.Start(), "update", "--hash", plain.Path});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(Sql(s.Db(), "SELECT count(*) FROM entries WHERE volume = 'NOLABEL    ';"), "2\n");
    EXPECT_EQ(RunCliHere({"-C", s.Start(), "verify", plain.Path}).Code, 0);
}

// SIGKILL while the run is writing the store: the store is what it was.
TEST(HashCli, AKilledUpdateLeavesTheStoreAsItWas) {
    Shelf s;
    ASSERT_EQ(RunCliHere({"-C", s.Start(), "update", "--hash", s.Box()}).Code, 0);
    const std::string before = Sql(s.Db(), ".dump");
    // Many more media, so that the run is still writing when it is killed.
    std::string many = s.Dir / "many";
    std::filesystem::create_directories(many);
    for (int i = 0; i < 120; ++i) {
        std::string img = many + "/d" + std::to_string(1000 + i) + ".img";
        std::filesystem::copy_file(i % 2 ? s.Work.Path : s.Games.Path, img);
        MustRun("mlabel -i " + ShellQuote(img) + " ::M" + std::to_string(i));
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(VOLDEX_BINARY, VOLDEX_BINARY, "-C", s.Start().c_str(), "update", "--hash", many.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The rollback journal exists from the first change written to the store
    // until the commit: kill the run inside that time.
    const std::string journal = s.Db() + "-journal";
    bool seen = false;
    for (int i = 0; i < 200000 && !seen; ++i) {
        seen = std::filesystem::exists(journal);
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "the run ended before it wrote to the store";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Sql(s.Db(), "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(Sql(s.Db(), ".dump"), before);
    // And a run that is not killed does change it.
    ASSERT_EQ(RunCliHere({"-C", s.Start(), "update", "--hash", many}).Code, 0);
    EXPECT_EQ(Sql(s.Db(), "SELECT count(*) FROM volumes;"), "122\n");
}

// An IMD image whose records mark sectors as read with a data error: one in
// a file, one in an archive member, one in the first FAT. Exactly those are
// reported; the FAT's second copy stands in for the lost sector, so no file
// loses its chain. Where each sector lies comes from mshowfat.
TEST(HashCli, DamagedImdImageReportsTheFilesAndMembersHitAndNothingElse) {
    TempDir dir;
    std::string stage = dir / "arc";
    MustRun("mkdir -p " + ShellQuote(stage) + " && cd " + ShellQuote(stage) +
            " && head -c 3000 /dev/urandom > AAA.BIN && head -c 3000 /dev/urandom > TEXT.BIN" +
            " && head -c 900 /dev/urandom > ZZZ.BIN && arc a PROGS.ARC AAA.BIN TEXT.BIN ZZZ.BIN >/dev/null");
    std::string arcBytes = ReadWhole(stage + "/PROGS.ARC");
    std::string randomBytes = MustRun("head -c 5000 /dev/urandom").Out;
    DiskImage raw = MakeImage(dir, "raw.img", 1440, "DAMAGED",
                              {TextFile("F.BIN", randomBytes), TextFile("PROGS.ARC", arcBytes), TextFile("OTHER.TXT", "fine")});
    auto firstCluster = [&](const std::string& f) {
        std::string out = MustRun("mshowfat " + raw.I() + "::" + f).Out;
        return std::stoul(out.substr(out.find('<') + 1));
    };
    // 1.44M: 1 reserved sector, 2 FATs of 9 sectors, 14 root sectors, clusters of one sector.
    auto lbaOf = [](unsigned long cluster) { return static_cast<uint32_t>(33 + cluster - 2); };
    const uint32_t inFile = lbaOf(firstCluster("F.BIN") + 1);
    size_t textData = arcBytes.find(std::string("TEXT.BIN") + '\0') + 27;
    const uint32_t inMember = lbaOf(firstCluster("PROGS.ARC") + (textData + 1500) / 512);
    const uint32_t inFat = 1;
    const std::string imd = dir / "damaged.imd";
    MakeImd(raw.Path, imd);
    const std::string clean = dir / "clean.imd";
    MakeImd(raw.Path, clean);
    MarkImdSectorsBad(imd, {inFat, inFile, inMember});

    std::string start = dir / "start";
    std::filesystem::create_directories(start);
    RunCliHere({"-C", start, "update", "--hash", imd});
    CliResult r = RunCliHere({"-C", start, "report", "--damaged", "--format", "csv"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string medium = std::filesystem::canonical(imd).string();
    EXPECT_EQ(Unix(r.Out), "volume,medium,where,name,archive,unreadable,sectors,problem\n"
                     "DAMAGED," + medium + ",FAT,,,1," + std::to_string(inFat) + ",\n"
                     "DAMAGED," + medium + ",file,F.BIN,,1," + std::to_string(inFile) + ",\n"
                     "DAMAGED," + medium + ",file,PROGS.ARC,,1," + std::to_string(inMember) + ",\n"
                     "DAMAGED," + medium + ",member,TEXT.BIN,PROGS.ARC,1," + std::to_string(inMember) + ",\n");
    // The image's digests are those of the raw sector content, the lost
    // sectors read as zeros.
    std::string zeroed = dir / "zeroed.img";
    MustRun("cp " + ShellQuote(raw.Path) + " " + ShellQuote(zeroed));
    for (uint32_t s : {inFat, inFile, inMember})
        MustRun("dd status=none if=/dev/zero of=" + ShellQuote(zeroed) + " bs=512 count=1 conv=notrunc seek=" +
                std::to_string(s));
    std::string db = start + "/VOLDEX.DB";
    EXPECT_EQ(Sql(db, "SELECT sha1, unreadable FROM volumes;"), Sha1Of(zeroed) + "|3\n");

    // The same diskette without damage, as IMD: its digests are the raw image's.
    std::filesystem::create_directories(dir.Path / "start2");
    CliResult c = RunCliHere({"-C", dir / "start2", "update", "--hash", clean});
    ASSERT_EQ(c.Code, 0) << c.Err;
    EXPECT_EQ(Sql(dir / "start2/VOLDEX.DB", "SELECT sha1, unreadable FROM volumes;"), Sha1Of(raw.Path) + "|0\n");

    // The damaged copy verified against the whole one: what the bad sectors
    // hit is damaged, everything else unchanged.
    CliResult v = RunCliHere({"-C", dir / "start2", "verify", imd});
    EXPECT_EQ(v.Code, 1);
    EXPECT_EQ(v.Out, "DAMAGED: " + imd + ": 3 unchanged, 0 changed, 0 missing, 0 new, 3 damaged; image changed\n" +
                         "  unreadable FAT sectors " + std::to_string(inFat) + "\n" +
                         "  damaged   F.BIN (sectors " + std::to_string(inFile) + ")\n" +
                         "  damaged   PROGS.ARC (sectors " + std::to_string(inMember) + ")\n" +
                         "  damaged   PROGS.ARC: TEXT.BIN (sectors " + std::to_string(inMember) + ")\n");
}
