// U on damaged media: an archive with a sector that cannot be read, a root
// directory with one, and drives whose medium cannot be read at all. U never
// ends the program, never loses what is in memory, and says what it met.
// The damage is put into IMD images made by dsktrans from mtools-built raw
// images, as imaging tools record bad sectors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "disk/Update.h"
#include "platform/ScanCodes.h"
#include "support/CatBytes.h"
#include "support/CliRun.h"
#include "support/DiskImages.h"
#include "support/Imd.h"
#include "support/Program.h"

using plat::DisplayState;

namespace {

const std::string kConfig = "A\r\nC:\\VOLDEX.CAT\r\n120\r\n";
constexpr uint8_t kCtrlF4 = plat::scan::CtrlF4;
// A 720 KB diskette: 9 sectors a track, two heads; the root directory
// (7 sectors) begins at sector 7.
constexpr uint32_t kSpt = 9, kHeads = 2, kRootStart = 7;

std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// Bytes that no packer can shrink, so that arc stores them as they are.
std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

ImageFile Archive(const TempDir& dir, const std::string& name, const std::vector<ImageFile>& members) {
    std::string stage = dir / ("arc." + name);
    MustRun("mkdir -p " + ShellQuote(stage));
    std::string names;
    for (const ImageFile& m : members) {
        std::ofstream(stage + "/" + m.Name, std::ios::binary) << m.Content;
        names += " " + ShellQuote(m.Name);
    }
    MustRun("cd " + ShellQuote(stage) + " && arc a " + ShellQuote(name) + names);
    ImageFile f = TextFile(name, ReadFileBytes(stage + "/" + name));
    return f;
}

std::string ToImd(const TempDir& dir, const DiskImage& raw) {
    std::string out = dir / "converted.imd";
    MustRun("dsktrans -itype raw -otype imd " + ShellQuote(raw.Path) + " " + ShellQuote(out));
    return ReadFileBytes(out);
}

struct Entry {
    std::string Volume, Name, Descr;
    char ArcFlag;
};

// The entries of a saved catalogue, in order.
std::vector<Entry> SavedEntries(const std::string& file) {
    std::vector<Entry> out;
    bool inEntries = false;
    for (size_t off = 0; off + 76 <= file.size(); off += 76) {
        std::string r = file.substr(off, 76);
        if (!inEntries) {
            inEntries = catbytes::GetStr(r, 0) == "End.Vols...";
            continue;
        }
        out.push_back({catbytes::GetStr(r, 0), catbytes::GetStr(r, 12), catbytes::GetStr(r, 32), r[66]});
    }
    return out;
}

std::vector<std::string> Names(const std::vector<Entry>& es, const std::string& volume) {
    std::vector<std::string> out;
    for (const Entry& e : es)
        if (e.Volume == Pad(volume, 11)) out.push_back(e.Name);
    return out;
}

// The start-up directory of every case: a diskette catalogued before and
// saved (each entry described by its name), then changed since, and a
// second, good diskette to make unsaved changes with.
struct Collection {
    ProgramRun& Run;
    DiskImage Raw;
    std::string ArchiveBytes;

    explicit Collection(ProgramRun& run, int files = 3) : Run(run), Raw{} {
        std::vector<ImageFile> members = {TextFile("BIG.DAT", Noise(2000, 1)), TextFile("MID.TXT", "middle"),
                                          TextFile("END.TXT", "the end")};
        ImageFile arc = Archive(run.Dir, "PROGS.ARC", members);
        ArchiveBytes = arc.Content;
        std::vector<ImageFile> content = {TextFile("README.TXT", "read me"), arc};
        for (int i = 0; i < files; ++i) content.push_back(TextFile("FILE" + std::to_string(i) + ".TXT", "f"));
        Raw = MakeImage(run.Dir, "raw.img", 720, "DAMAGED", content);
        MakeImage(run.Dir, "good.img", 360, "GOOD", {TextFile("GOOD.TXT", "good")});

        // The first catalogue: every item described by its base name (arc
        // keeps its members in name order).
        ProgramRun first;
        first.Dir.Write("VOLDEX.DRV", "A: " + Raw.Path + "\n");
        first.Dir.Write("VOLDEX.CFG", kConfig);
        first.Machine.Type("U ");
        for (const char* d : {"README", "PROGS", "BIG", "END", "MID"}) first.Machine.Type(std::string(d) + "\r");
        for (int i = 0; i < files; ++i) first.Machine.Type("FILE" + std::to_string(i) + "\r");
        first.Machine.Type(" S X");
        EXPECT_EQ(first.Run(), 0);
        run.Dir.Write("VOLDEX.CAT", first.Dir.Read("VOLDEX.CAT"));
        run.Dir.Write("VOLDEX.CFG", kConfig);
        // Since then a file came to the diskette.
        Raw.Add({TextFile("NEW.TXT", "new")}, run.Dir / "raw.img.files");
    }

    // The damaged diskette second in the swap list, after the good one.
    void Bind(const std::string& damagedBytes) {
        Run.Dir.Write("damaged.img", damagedBytes);
        Run.Dir.Write("VOLDEX.DRV", "A: good.img damaged.img\n");
    }

    // U on the good diskette first: its new entry is the work in memory that
    // must survive what follows. Then Ctrl+F4 to the damaged one.
    void GoodFirst() { Run.Machine.Type("U \r ").Ext(kCtrlF4); }

    // The diskette as an IMD image whose archive cannot be read past its first member.
    std::string ArchiveDamagedImd(ImdDamage how) const {
        std::string imd = ToImd(Run.Dir, Raw);
        DamageImdSector(imd, SecondHeaderSector(), kSpt, kHeads, how);
        return imd;
    }

    // The sector that holds the archive's second member header.
    uint32_t SecondHeaderSector() const {
        const std::string& a = ArchiveBytes;
        size_t packed = catbytes::GetI32(a, 15);  // after the marker, the method and the 13-byte name
        return ArchiveSector(2 + 27 + packed);
    }

    uint32_t ArchiveSector(size_t offsetInArchive) const {
        std::string bytes = Raw.Bytes();
        size_t at = bytes.find(ArchiveBytes.substr(offsetInArchive, 64));
        EXPECT_NE(at, std::string::npos);
        return static_cast<uint32_t>(at / 512);
    }
};

// A labelled 720 KB diskette as an IMD image whose boot sector is damaged.
std::string BootDamagedImd(const TempDir& dir, ImdDamage how) {
    std::string imd = ToImd(dir, MakeImage(dir, "boot.img", 720, "BOOTLESS", {TextFile("A.TXT", "a")}));
    DamageImdSector(imd, 0, kSpt, kHeads, how);
    return imd;
}

}  // namespace

// A sector inside an archive that cannot be read: the archive ends with its
// "IOResult=" line, the members before the damage are matched, the members
// not read keep their entries, the rest of the diskette is catalogued, and
// S saves everything, the work from before included.
TEST(DamagedMedia, UnreadableSectorInsideAnArchive) {
    for (ImdDamage how : {ImdDamage::DataError, ImdDamage::Unavailable}) {
        SCOPED_TRACE(how == ImdDamage::DataError ? "data error" : "unavailable");
        ProgramRun run;
        Collection c(run);
        c.Bind(c.ArchiveDamagedImd(how));
        c.GoodFirst();
        std::string console;
        run.Machine.Type("U ").Key('\r');  // the known diskette, updated
        // README, PROGS and BIG are matched (Enter keeps their descriptions);
        // the header after BIG's data cannot be read, so END and MID are
        // not; the files after the archive are matched, NEW.TXT is new.
        run.Machine.Then([&](const DisplayState& d) { console = plat::ScreenText(d); });
        run.Machine.Type(std::string(6, '\r')).Type("a new file\r");
        run.Machine.Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue"); })
            .Key(' ')
            .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 22, 20, 40), "10 Files in catalog: 691 entries unused."); })
            .Type("S X");
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.ScriptRanOut);
        // 154 data error, 158 sector not found: the codes a DOS program gets.
        std::string line = how == ImdDamage::DataError ? "IOResult=154" : "IOResult=158";
        EXPECT_NE(console.find(line), std::string::npos) << console;
        EXPECT_EQ(LastUpdate.ArchivesUnread, 1);

        std::vector<Entry> saved = SavedEntries(run.Dir.Read("VOLDEX.CAT"));
        EXPECT_EQ(Names(saved, "DAMAGED"),
                  (std::vector<std::string>{"README  TXT", "PROGS   ARC", "BIG     DAT", "END     TXT", "MID     TXT",
                                            "FILE0   TXT", "FILE1   TXT", "FILE2   TXT", "NEW     TXT"}));
        for (const Entry& e : saved) {
            if (e.Volume != Pad("DAMAGED", 11) || e.Name == "NEW     TXT") continue;
            std::string base = e.Name.substr(0, e.Name.find(' '));
            EXPECT_EQ(e.Descr, base) << e.Name;  // descriptions kept
        }
        EXPECT_EQ(Names(saved, "GOOD"), std::vector<std::string>{"GOOD    TXT"});
    }
}

// The batch update says which archive it could not read and why, keeps the
// entries of the members it did not see, and reports the run as partly failed.
TEST(DamagedMedia, BatchUpdateNamesTheArchiveItCouldNotRead) {
    for (ImdDamage how : {ImdDamage::DataError, ImdDamage::Unavailable}) {
        SCOPED_TRACE(how == ImdDamage::DataError ? "data error" : "unavailable");
        ProgramRun run;
        Collection c(run);
        run.Dir.Write("damaged.imd", c.ArchiveDamagedImd(how));
        CliResult r = RunCliHere({"-C", run.Dir.Str(), "update", run.Dir / "damaged.imd"});
        EXPECT_EQ(r.Code, 1);
        EXPECT_EQ(r.Out, "0 volumes added, 1 updated, 1 entries added, 0 removed, 0 media skipped\n");
        const std::string why = how == ImdDamage::DataError ? "data error" : "sector not found";
        EXPECT_EQ(r.Err, "voldex: " + (run.Dir / "damaged.imd") + ": PROGS.ARC: not read to its end (" + why +
                             ": sectors cannot be read); entries of its members kept\n");
        EXPECT_EQ(Names(SavedEntries(run.Dir.Read("VOLDEX.CAT")), "DAMAGED"),
                  (std::vector<std::string>{"README  TXT", "PROGS   ARC", "BIG     DAT", "END     TXT", "MID     TXT",
                                            "FILE0   TXT", "FILE1   TXT", "FILE2   TXT", "NEW     TXT"}));
    }
}

// The first sector of the root directory cannot be read: the drive is
// reported for what it is in place of the label message, nothing changes;
// a later root sector: the files before it are catalogued, nothing is
// removed. Either way the work from before is saved by S.
TEST(DamagedMedia, UnreadableRootDirectorySector) {
    {
        ProgramRun run;
        Collection c(run);
        std::string before = run.Dir.Read("VOLDEX.CAT");
        std::string imd = ToImd(run.Dir, c.Raw);
        DamageImdSector(imd, kRootStart, kSpt, kHeads, ImdDamage::DataError);
        c.Bind(imd);
        c.GoodFirst();
        run.Machine.Type("U ")
            .Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 4), Pad("Drive A: unreadable sector", 80));
                EXPECT_EQ(Row(d, 5), std::string(80, ' '));
                EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
            })
            .Type(" S X");
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.ScriptRanOut);
        std::vector<Entry> saved = SavedEntries(run.Dir.Read("VOLDEX.CAT"));
        std::vector<Entry> old = SavedEntries(before);
        EXPECT_EQ(Names(saved, "DAMAGED"), Names(old, "DAMAGED"));
        EXPECT_EQ(Names(saved, "GOOD"), std::vector<std::string>{"GOOD    TXT"});
    }
    // 20 more files: the root's second sector holds slots 16 to 31.
    ProgramRun run;
    Collection c(run, 20);
    std::string imd = ToImd(run.Dir, c.Raw);
    DamageImdSector(imd, kRootStart + 1, kSpt, kHeads, ImdDamage::Unavailable);
    c.Bind(imd);
    c.GoodFirst();
    // Slots 1-15: README, PROGS and its 3 members, FILE0-FILE12.
    run.Machine.Type("U ").Key('\r').Type(std::string(5 + 13, '\r'))
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 9, 1, 50), "Disk read error: the directory was not read to its");
            EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
        })
        .Type(" S X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    std::vector<Entry> saved = SavedEntries(run.Dir.Read("VOLDEX.CAT"));
    EXPECT_EQ(Names(saved, "DAMAGED").size(), 5u + 20u);  // none removed, NEW.TXT not seen
    EXPECT_EQ(Names(saved, "GOOD"), std::vector<std::string>{"GOOD    TXT"});
}

// A drive whose medium cannot be read at all is reported for what it is, on
// the row of the label message and with its key wait; nothing changes. The
// label message stays for a readable diskette without a label.
TEST(DamagedMedia, UnreadableMediumIsReportedForWhatItIs) {
    struct Case {
        const char* What;
        std::function<void(const TempDir&)> Make;  // makes (or not) B.IMG
        std::string Row4;
        UpdateReport::Outcome Result;
    };
    const Case cases[] = {
        {"missing image", [](const TempDir&) {}, "Drive B: not ready", UpdateReport::Unreadable},
        {"empty image file", [](const TempDir& d) { d.Write("B.IMG", ""); }, "Drive B: not ready", UpdateReport::Unreadable},
        {"boot sector and FAT wiped",
         [](const TempDir& d) {
             DiskImage img = MakeImage(d, "B.IMG", 1440, "WIPED", {TextFile("A.TXT", "a")});
             img.Patch(0, std::string(2 * 512, '\0'));
         },
         "Drive B: unknown disk format", UpdateReport::Unreadable},
        {"no format known", [](const TempDir& d) { d.Write("B.IMG", Noise(737280, 7)); }, "Drive B: unknown disk format",
         UpdateReport::Unreadable},
        // Imaging tools record an unreadable boot sector: it fails with its own
        // error, never as a medium of unknown layout.
        {"IMD boot sector read with a data error",
         [](const TempDir& d) { d.Write("B.IMG", BootDamagedImd(d, ImdDamage::DataError)); },
         "Drive B: unreadable sector", UpdateReport::Unreadable},
        {"IMD boot sector unavailable",
         [](const TempDir& d) { d.Write("B.IMG", BootDamagedImd(d, ImdDamage::Unavailable)); },
         "Drive B: unreadable sector", UpdateReport::Unreadable},
        {"no label", [](const TempDir& d) { MakeImage(d, "B.IMG", 720, "", {TextFile("A.TXT", "a")}); },
         "Cannot catalog a disk without a Volume Label.", UpdateReport::NoLabel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ProgramRun run;
        run.Dir.Write("VOLDEX.DRV", "B: B.IMG\n");
        run.Dir.Write("VOLDEX.CFG", "B\r\nC:\\VOLDEX.CAT\r\n120\r\n");
        c.Make(run.Dir);
        run.Machine.Type("U ")
            .Then([&](const DisplayState& d) {
                EXPECT_EQ(Row(d, 4), Pad(c.Row4, 80));
                EXPECT_EQ(plat::AttrAt(d, 1, 4), 0x0E);
                EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
            })
            .Type(" X");
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.ScriptRanOut);  // nothing changed: no save question
        EXPECT_EQ(LastUpdate.Result, c.Result);
    }
}
