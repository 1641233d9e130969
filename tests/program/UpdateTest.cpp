// The U command on diskette images made with mkfs.fat and mtools, holding
// archives made with the arc tool: what the catalogue holds afterwards is
// judged against what mdir and `arc v` report.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "catalog/Catalog.h"
#include "platform/ScanCodes.h"
#include "support/CatBytes.h"
#include "support/DiskImages.h"
#include "support/Keys.h"
#include "support/Program.h"

using plat::AttrAt;
using plat::DisplayState;

namespace {

const std::string kConfig = "A\r\nC:\\VOLDEX.CAT\r\n120\r\n";
const std::string kHeading = "Volume        File Name      Description";
const std::string kDots(33, '.');

std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }
std::string Right(const std::string& s, size_t n) { return std::string(n > s.size() ? n - s.size() : 0, ' ') + s; }
std::string Name11(const std::string& dosName) {
    size_t dot = dosName.find('.');
    if (dot == std::string::npos) return Pad(dosName, 11);
    return Pad(dosName.substr(0, dot), 8) + Pad(dosName.substr(dot + 1), 3);
}

struct Rec {
    std::string Volume, Name;
    int32_t Size = 0;
    uint16_t Time = 0, Date = 0;
    std::string Descr;
    char ArcFlag = ' ';
    std::string ArcName;
};

std::ostream& operator<<(std::ostream& o, const Rec& r) {
    return o << "[" << r.Volume << "|" << r.Name << "|" << r.Size << "|" << r.Date << "|" << r.Time << "|"
             << r.Descr << "|" << r.ArcFlag << "|" << r.ArcName << "]";
}

struct VolRow {
    std::string Label, Free;
    uint16_t Date;
};

// The catalogue file saved in a start-up directory, split into its volume
// rows and its entries.
std::pair<std::vector<VolRow>, std::vector<Rec>> SavedCatalog(const TempDir& dir) {
    const std::string file = dir.Read("VOLDEX.CAT");
    std::vector<VolRow> vols;
    std::vector<Rec> recs;
    bool inEntries = false;
    for (size_t off = 0; off + 76 <= file.size(); off += 76) {
        std::string r = file.substr(off, 76);
        if (!inEntries) {
            if (catbytes::GetStr(r, 0) == "End.Vols...") {
                inEntries = true;
                continue;
            }
            vols.push_back({catbytes::GetStr(r, 0), catbytes::GetStr(r, 12), catbytes::GetU16(r, 30)});
            continue;
        }
        Rec e;
        e.Volume = catbytes::GetStr(r, 0);
        e.Name = catbytes::GetStr(r, 12);
        e.Size = catbytes::GetI32(r, 24);
        e.Time = catbytes::GetU16(r, 28);
        e.Date = catbytes::GetU16(r, 30);
        e.Descr = catbytes::GetStr(r, 32);
        e.ArcFlag = r[66];
        e.ArcName = catbytes::GetStr(r, 67);
        recs.push_back(e);
    }
    return {vols, recs};
}

// One member as `arc v` lists it.
struct ArcListed {
    std::string Name;
    long Length = 0;
    std::string Stowage;
    std::string Date;  // "7 Mar 88"
    std::string Time;  // "9:05a"
};

// Makes an archive with the arc tool from the given files; returns it as a
// file for the image, and what `arc v` lists.
ImageFile MakeArc(const TempDir& dir, const std::string& name, const std::vector<ImageFile>& members,
                  std::vector<ArcListed>& listed) {
    std::string stage = dir / ("arc." + name);
    MustRun("rm -rf " + ShellQuote(stage) + " && mkdir -p " + ShellQuote(stage));
    std::string names;
    for (const ImageFile& m : members) {
        std::ofstream(stage + "/" + m.Name, std::ios::binary) << m.Content;
        SetFileTime(stage + "/" + m.Name, m.When);
        names += " " + ShellQuote(m.Name);
    }
    MustRun("cd " + ShellQuote(stage) + " && arc a " + ShellQuote(name) + names);
    std::istringstream in(MustRun("cd " + ShellQuote(stage) + " && arc v " + ShellQuote(name)).Out);
    std::string line;
    bool body = false;
    listed.clear();
    while (std::getline(in, line)) {
        if (line.rfind("====", 0) == 0) {
            body = true;
            continue;
        }
        if (!body) continue;
        if (line.rfind("    ", 0) == 0) break;  // the totals
        std::istringstream f(line);
        ArcListed a;
        std::string sf, now, d, m, y, crc;
        f >> a.Name >> a.Length >> a.Stowage >> sf >> now >> d >> m >> y >> a.Time >> crc;
        a.Date = d + " " + m + " " + y;
        listed.push_back(a);
    }
    ImageFile f;
    f.Name = name;
    f.Content = ReadFileBytes(stage + "/" + name);
    return f;
}

// A date and time as `arc v` shows them.
std::string ArcDateText(uint16_t d) {
    static const char* months[] = {"?", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int m = (d >> 5) & 15;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d %s %02d", d & 31, m <= 12 ? months[m] : "?", ((d >> 9) + 80) % 100);
    return buf;
}
std::string ArcTimeText(uint16_t t) {
    int h = t >> 11;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d%c", h % 12 == 0 ? 12 : h % 12, (t >> 5) & 63, h < 12 ? 'a' : 'p');
    return buf;
}
char MethodDigit(const std::string& stowage) {
    static const std::map<std::string, char> m = {
        {"--", '2'}, {"Packed", '3'}, {"Squeezed", '4'}, {"Crunched", '8'}, {"Squashed", '9'}};
    auto it = m.find(stowage);
    return it == m.end() ? '?' : it->second;
}

// What the catalogue must hold for a diskette: every file mdir lists, less
// the subdirectories and the files named as system files, in directory
// order, each archive's members right after it.
void ExpectCatalogued(const DiskImage& img, const std::vector<Rec>& got, const std::string& label,
                      const std::vector<std::string>& systemFiles,
                      const std::map<std::string, std::vector<ArcListed>>& archives, size_t from = 0) {
    size_t k = from;
    for (const MdirEntry& m : img.Listing()) {
        if (m.Directory) continue;
        bool system = false;
        for (const std::string& s : systemFiles) system = system || s == m.Name;
        if (system) continue;
        ASSERT_LT(k, got.size()) << "missing " << m.Name;
        const Rec& r = got[k++];
        EXPECT_EQ(r.Volume, label);
        EXPECT_EQ(r.Name, Name11(m.Name));
        EXPECT_EQ(r.Size, m.Size) << m.Name;
        EXPECT_EQ(DateText(r.Date), m.Date) << m.Name;
        EXPECT_EQ(TimeText(r.Time), m.Time) << m.Name;
        EXPECT_EQ(r.ArcFlag, ' ');
        EXPECT_EQ(r.ArcName, "");
        auto arc = archives.find(m.Name);
        if (arc == archives.end()) continue;
        for (const ArcListed& a : arc->second) {
            ASSERT_LT(k, got.size()) << "missing member " << a.Name;
            const Rec& mr = got[k++];
            EXPECT_EQ(mr.Volume, label);
            EXPECT_EQ(mr.Name, Name11(a.Name));
            EXPECT_EQ(mr.Size, a.Length) << a.Name;
            EXPECT_EQ(mr.ArcFlag, MethodDigit(a.Stowage)) << a.Name << " " << a.Stowage;
            EXPECT_EQ(mr.ArcName, Pad(m.Name.substr(0, m.Name.find('.')), 8));
            EXPECT_EQ(ArcDateText(mr.Date), a.Date) << a.Name;
            EXPECT_EQ(ArcTimeText(mr.Time), a.Time) << a.Name;
        }
    }
    EXPECT_EQ(k, got.size());
}

void Bind(ProgramRun& run, const std::string& config = kConfig) {
    run.Dir.Write("VOLDEX.DRV", "A: disk.img\n");
    run.Dir.Write("VOLDEX.CFG", config);
}

// U, the key for "Place disk", one Enter per item offered, the key for "Hit
// any key", then S and its key; X then leaves without a question.
void ScriptNewDisk(ProgramRun& run, int items) {
    run.Machine.Type("U ");
    for (int i = 0; i < items; ++i) run.Machine.Key('\r');
    run.Machine.Type(" S X");
}

std::vector<ImageFile> SomeMembers(const std::string& tag) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + " of " + tag + " text, say it again\r\n";
    return {TextFile("READ.ME", text, "1987-11-02 14:31:10"), SizedFile("DATA.BIN", 700, "1988-01-15 08:00:00"),
            TextFile("ONE.C", "x", "1988-02-29 23:59:58")};
}

}  // namespace

// One body for every diskette size: normal, hidden and read-only files, an
// archive, a system file and a subdirectory, which are not catalogued.
TEST(Update, NewDisketteOfEverySize) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("arc");
    const int sizes[] = {360, 720, 1200, 1440, 2880};
    for (int kb : sizes) {
        SCOPED_TRACE(kb);
        ProgramRun run;
        Bind(run);
        std::vector<ArcListed> listed;
        ImageFile arc = MakeArc(run.Dir, "PROGS.ARC", SomeMembers("progs"), listed);
        ASSERT_EQ(listed.size(), 3u);
        ImageFile ark = arc;  // archive bytes, but not named .ARC: never read as one
        ark.Name = "COPY.ARK";
        std::string label = "DISK" + std::to_string(kb);
        DiskImage img = MakeImage(run.Dir, "disk.img", kb, label,
                                  {SizedFile("COMMAND.COM", 25307, "1987-04-07 12:00:00").With("s"),
                                   SizedFile("README.TXT", 1234, "1988-03-07 09:05:30"), arc,
                                   SizedFile("HIDDEN.DAT", 10, "1990-06-30 18:45:12").With("h"), SubDir("UTILS"),
                                   SizedFile("LOCKED", kb * 100, "2001-12-31 23:59:59").With("r"), ark});
        const std::string before = img.Bytes();
        ScriptNewDisk(run, 5 + 3);
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.ScriptRanOut);
        EXPECT_EQ(img.Bytes(), before) << "U changed the image";

        auto [vols, recs] = SavedCatalog(run.Dir);
        ASSERT_EQ(vols.size(), 1u);
        EXPECT_EQ(vols[0].Label, Pad(label, 11));
        EXPECT_EQ(vols[0].Free, Right(std::to_string(img.FreeBytes()), 11));
        EXPECT_EQ(vols[0].Date, catbytes::PackDate(1988, 3, 7));
        ExpectCatalogued(img, recs, Pad(label, 11), {"COMMAND.COM"}, {{"PROGS.ARC", listed}});
    }
}

// The screens of a new diskette: one new-entry screen per item, the typed
// description kept to 33 characters, an empty answer kept as an entry.
TEST(Update, NewEntryScreensAndDescriptions) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("arc");
    ProgramRun run;
    Bind(run);
    std::vector<ArcListed> listed;
    ImageFile arc = MakeArc(run.Dir, "TOOLS.ARC", {TextFile("A.TXT", "aaaa"), TextFile("B.TXT", "bbbbbbbb")}, listed);
    DiskImage img = MakeImage(run.Dir, "disk.img", 720, "TOOLS", {TextFile("FIRST.DOC", "first"), arc});
    run.Machine.Type("U")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 1, 1, 34), "Update Catalog in Memory from Disk");
            EXPECT_EQ(AttrAt(d, 1, 1), 0x07);
            EXPECT_EQ(Row(d, 2, 1, 40), "Place disk in drive A and hit any key.  ");
            EXPECT_EQ(AttrAt(d, 1, 2), 0x07);
        })
        .Key(' ')
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 1), Pad(std::string(17, ' ') + "New entries to catalog", 80));
            EXPECT_EQ(AttrAt(d, 18, 1), 0x0E);
            EXPECT_EQ(Row(d, 2), Pad(kHeading, 80));
            EXPECT_EQ(AttrAt(d, 1, 2), 0x20);
            EXPECT_EQ(Row(d, 4), Pad("TOOLS         FIRST   DOC     " + kDots, 80));
            EXPECT_EQ(AttrAt(d, 1, 4), 0x02);
            EXPECT_EQ(AttrAt(d, 31, 4), 0x20);
            EXPECT_EQ(Row(d, 6), Pad("Enter New Description or Hit Enter Key to omit", 80));
            EXPECT_EQ(d.CursorCol, 31);
            EXPECT_EQ(d.CursorRow, 4);
        })
        .Type("The first document, described at length\r")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 4, 1, 30), "TOOLS         TOOLS   ARC     "); })
        .Key('\r')
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 4, 1, 30), "TOOLS         A       TXT     "); })
        .Type("member a\r")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 4, 1, 30), "TOOLS         B       TXT     ");
            EXPECT_EQ(Row(d, 4, 31, 33), kDots);  // the earlier answer is covered
        })
        .Type("member b\r")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
        })
        .Type(" ")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 21, 19, 42), "1 Volumes Indexed, 119 index slots unused.");
            EXPECT_EQ(Row(d, 22, 20, 39), "4 Files in catalog: 697 entries unused.");
        })
        .Type("S X");
    EXPECT_EQ(run.Run(), 0);
    auto [vols, recs] = SavedCatalog(run.Dir);
    ExpectCatalogued(img, recs, "TOOLS      ", {}, {{"TOOLS.ARC", listed}});
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].Descr, "The first document, described at ");
    EXPECT_EQ(recs[1].Descr, "");
    EXPECT_EQ(recs[2].Descr, "member a");
    EXPECT_EQ(recs[3].Descr, "member b");
}

// No label: refused, nothing changes, and the exit asks nothing. Deleted
// entries and long names on a second diskette: the long name's short form is
// catalogued, deleted files are not.
TEST(Update, NoLabelIsRefusedAndDeletedAndLongNamesAreHandled) {
    NEED_IMAGE_TOOLS();
    {
        ProgramRun run;
        Bind(run);
        DiskImage img = MakeImage(run.Dir, "disk.img", 1440, "", {TextFile("A.TXT", "a")});
        run.Machine.Type("U ")
            .Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 4), Pad("Cannot catalog a disk without a Volume Label.", 80));
                EXPECT_EQ(Row(d, 5), Pad("Use Add/Change Volume Label function on Main Menu", 80));
                EXPECT_EQ(AttrAt(d, 1, 4), 0x0E);
                EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
            })
            .Type(" X");
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.ScriptRanOut);  // no save question: nothing changed
    }
    ProgramRun run;
    Bind(run);
    DiskImage img = MakeImage(run.Dir, "disk.img", 1440, "LONGNAMES",
                              {TextFile("KEEP1.TXT", "1"), TextFile("GONE1.TXT", "gone"),
                               TextFile("A rather long name.text", "long"), TextFile("GONE2.BIN", "gone too"),
                               TextFile("readme", "small letters"), TextFile("KEEP2.TXT", "22")});
    MustRun("mdel " + img.I() + "::GONE1.TXT ::GONE2.BIN");
    std::vector<MdirEntry> listing = img.Listing();
    ASSERT_EQ(listing.size(), 4u);
    EXPECT_NE(listing[1].LongName, "");  // mtools made up a short name for it
    ScriptNewDisk(run, 4);
    EXPECT_EQ(run.Run(), 0);
    auto [vols, recs] = SavedCatalog(run.Dir);
    ExpectCatalogued(img, recs, "LONGNAMES  ", {}, {});
}

// A diskette catalogued before: matched entries keep their description on
// Enter or take the typed one, and take the current size, date and time;
// vanished files go, new ones are appended; other volumes stay in place.
TEST(Update, KnownDisketteIsMergedAndEscChangesNothing) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("arc");
    using catbytes::EntryRow;
    using catbytes::PackDate;
    using catbytes::PackTime;
    const uint16_t old = PackDate(1987, 1, 1);
    const std::string work = "WORK1      ";
    const std::string other = "OTHER      ";
    std::string file = catbytes::VolumeRow(other, "      12345", old) + catbytes::VolumeRow(work, "          1", old) +
                       catbytes::SeparatorRow("          1", old) +
                       EntryRow(work, "README  TXT", 1, 0, old, "old readme") +
                       EntryRow(other, "README  TXT", 5, 0, old, "the other readme") +
                       EntryRow(work, "VANISHEDTXT", 9, 0, old, "gone since") +
                       EntryRow(work, "PROGS   ARC", 2, 0, old, "the archive") +
                       EntryRow(work, "MAIN    C  ", 3, 0, old, "member", '8', "PROGS   ") +
                       EntryRow(work, "OLDMEMBR   ", 3, 0, old, "member gone", '2', "PROGS   ") +
                       // Same name as PROGS's member: the one MAIN.C on the
                       // diskette pairs with the first, this one goes.
                       EntryRow(work, "MAIN    C  ", 4, 0, old, "second main", '8', "OTHERARC") +
                       EntryRow(other, "KEEP    ME ", 7, 0, old, "untouched", static_cast<char>(0xA0), "OLD     ");

    // Esc at the confirmation: the file saved afterwards is the one loaded.
    {
        ProgramRun run;
        Bind(run);
        run.Dir.Write("VOLDEX.CAT", file);
        DiskImage img = MakeImage(run.Dir, "disk.img", 1440, "WORK1", {TextFile("README.TXT", "new")});
        run.Machine.Type("U ")
            .Then([](const DisplayState& d) {
                EXPECT_EQ(Row(d, 24), Pad("Disk is already cataloged...", 80));
                EXPECT_EQ(Row(d, 25), Pad("Hit Esc to exit, Enter key to update", 80));
                EXPECT_EQ(AttrAt(d, 1, 24), 0x0E);
            })
            .Key(kEsc)
            .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 21, 19, 17), "2 Volumes Indexed"); })
            .Type("X")
            .Then([](const DisplayState& d) {
                // CatalogChanged was set all the same.
                EXPECT_EQ(Row(d, 25, 1, 30), "Do you want to Save? (Y or N) ");
            })
            .Type("Y");
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.ScriptRanOut);
        EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), file);
    }

    ProgramRun run;
    Bind(run);
    run.Dir.Write("VOLDEX.CAT", file);
    std::vector<ArcListed> listed;
    ImageFile arc = MakeArc(run.Dir, "PROGS.ARC", {TextFile("MAIN.C", "int main() { return 0; }\n", "1988-02-01 10:00:00"),
                                                   TextFile("NEWMEMB.H", "#pragma once\n", "1988-02-02 11:00:00")},
                            listed);
    DiskImage img = MakeImage(run.Dir, "disk.img", 1440, "WORK1",
                              {TextFile("NEWFILE.DOC", "new", "1988-03-01 12:00:00"),
                               TextFile("README.TXT", "readme, rewritten", "1988-03-05 16:20:44"), arc});
    run.Machine.Type("U ").Key('\r')
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 1, 15, 29), "Entries previously catalogued");
            EXPECT_EQ(AttrAt(d, 15, 1), 0x0E);
            EXPECT_EQ(Row(d, 2), Pad(kHeading, 80));
            EXPECT_EQ(Row(d, 4), Pad("WORK1         README  TXT     old readme" + kDots.substr(10), 80));
            EXPECT_EQ(AttrAt(d, 31, 4), 0x02);
            EXPECT_EQ(AttrAt(d, 50, 4), 0x02);
            EXPECT_EQ(Row(d, 6), Pad("Enter New Description or Hit Enter Key to leave as is.", 80));
            EXPECT_EQ(d.CursorCol, 31);
            EXPECT_EQ(d.CursorRow, 4);
        })
        .Key('\r')                   // README keeps "old readme"
        .Key('\r')                   // PROGS.ARC keeps its description
        .Type("main, described anew\r")  // MAIN.C
        .Then([](const DisplayState& d) {
            // The new-entry title leaves the first three letters of the old one.
            EXPECT_EQ(Row(d, 1, 15, 32), "EntNew entries to catalog       ");
            EXPECT_EQ(Row(d, 4, 1, 30), "WORK1         NEWFILE DOC     ");
            EXPECT_EQ(Row(d, 6), Pad("Enter New Description or Hit Enter Key to omit", 80));
        })
        .Type("brand new\r")
        .Key('\r')  // NEWMEMB.H
        .Type(" S X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);

    auto [vols, recs] = SavedCatalog(run.Dir);
    ASSERT_EQ(vols.size(), 2u);
    EXPECT_EQ(vols[0].Free, "      12345");
    EXPECT_EQ(vols[1].Label, work);
    EXPECT_EQ(vols[1].Free, Right(std::to_string(img.FreeBytes()), 11));
    EXPECT_EQ(vols[1].Date, PackDate(1988, 3, 7));

    // Directory order is NEWFILE, README, PROGS with its members; the
    // catalogue keeps its own order for the matched ones.
    std::vector<std::string> names, descrs;
    for (const Rec& r : recs) {
        names.push_back(r.Volume.substr(0, 5) + ":" + r.Name);
        descrs.push_back(r.Descr);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"WORK1:README  TXT", "OTHER:README  TXT", "WORK1:PROGS   ARC",
                                               "WORK1:MAIN    C  ", "OTHER:KEEP    ME ", "WORK1:NEWFILE DOC",
                                               "WORK1:NEWMEMB H  "}));
    EXPECT_EQ(descrs, (std::vector<std::string>{"old readme", "the other readme", "the archive", "main, described anew",
                                                "untouched", "brand new", ""}));
    EXPECT_EQ(recs[0].Size, 17);
    EXPECT_EQ(recs[0].Date, PackDate(1988, 3, 5));
    EXPECT_EQ(recs[0].Time, PackTime(16, 20, 44));
    EXPECT_EQ(recs[1].Size, 5);
    EXPECT_EQ(recs[3].ArcFlag, MethodDigit(listed[0].Stowage));
    EXPECT_EQ(recs[3].Size, listed[0].Length);
    // An entry of another volume that happens to carry bit 7 is not taken
    // for a marked one.
    EXPECT_EQ(static_cast<uint8_t>(recs[4].ArcFlag), 0xA0);
    // Everything of the diskette, compared with mdir and arc, in the order
    // the new ones came.
    std::vector<Rec> work1;
    for (const Rec& r : recs)
        if (r.Volume == work) work1.push_back(r);
    std::swap(work1[0], work1[3]);  // NEWFILE first, as in the directory
    std::swap(work1[1], work1[3]);
    std::swap(work1[2], work1[3]);
    ExpectCatalogued(img, work1, work, {}, {{"PROGS.ARC", listed}});
}

// A known diskette whose directory is empty keeps its entries; a full volume
// index refuses a new diskette before anything changes.
TEST(Update, EmptyDirectoryKeepsEntriesAndFullIndexRefuses) {
    NEED_IMAGE_TOOLS();
    const uint16_t old = catbytes::PackDate(1987, 1, 1);
    const std::string file = catbytes::VolumeRow("EMPTY      ", "          1", old) +
                             catbytes::SeparatorRow("          1", old) +
                             catbytes::EntryRow("EMPTY      ", "A       TXT", 1, 0, old, "kept") +
                             catbytes::EntryRow("EMPTY      ", "M       C  ", 1, 0, old, "kept too", '8', "P       ");
    {
        // The message stands through the pause: the machine keeps the grid
        // it was shown when the pause began.
        struct PauseMachine : plat::HeadlessMachine {
            std::vector<DisplayState> AtPause;
            void Present(const DisplayState& d) override {
                plat::HeadlessMachine::Present(d);
                Shown = d;
            }
            void Delay(int ms) override {
                plat::HeadlessMachine::Delay(ms);
                AtPause.push_back(Shown);
            }
            DisplayState Shown{};
        };
        TempDir dir;
        PauseMachine machine;
        RunOptions options;
        options.StartDir = dir.Str();
        dir.Write("VOLDEX.DRV", "A: disk.img\n");
        dir.Write("VOLDEX.CFG", kConfig);
        dir.Write("VOLDEX.CAT", file);
        DiskImage img = MakeImage(dir, "disk.img", 360, "EMPTY");
        machine.Type("U ").Key('\r')
            .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 22, 20, 39), "2 Files in catalog: 699 entries unused."); })
            .Type("S X");
        EXPECT_EQ(RunVoldex(machine, options), 0);
        ASSERT_EQ(machine.AtPause.size(), 1u);
        EXPECT_EQ(Row(machine.AtPause[0], 10, 20, 29), "Dir of disk is empty, exiting");
        EXPECT_EQ(AttrAt(machine.AtPause[0], 20, 10), 0x0C);
        EXPECT_EQ(machine.Tones, (std::vector<std::pair<int, int>>{{200, 400}}));
        EXPECT_EQ(machine.Delays, std::vector<int>{3000});
        TempDir& runDir = dir;
        auto [vols, recs] = SavedCatalog(runDir);
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].ArcFlag, ' ');  // the marks are gone
        EXPECT_EQ(recs[1].ArcFlag, '8');
        EXPECT_EQ(recs[1].Descr, "kept too");
        EXPECT_EQ(vols[0].Free, Right(std::to_string(img.FreeBytes()), 11));  // refreshed
    }
    ProgramRun run;
    Bind(run, "A\r\nC:\\VOLDEX.CAT\r\n1\r\n");
    run.Dir.Write("VOLDEX.CAT", file);
    MakeImage(run.Dir, "disk.img", 360, "NEWONE", {TextFile("A.TXT", "a")});
    run.Machine.Type("U ")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 4), Pad("The volume index is full: no new disk can be catalogued.", 80));
            EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
        })
        .Type(" X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);  // nothing changed: no save question
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), file);
}

// A full entry pool adds nothing more and says how many files were left out.
TEST(Update, FullPoolAddsNothingMore) {
    NEED_IMAGE_TOOLS();
    ProgramRun run;
    Bind(run);
    MakeImage(run.Dir, "disk.img", 720, "FULL",
              {TextFile("A.TXT", "a"), TextFile("B.TXT", "b"), TextFile("C.TXT", "c"), TextFile("D.TXT", "d")});
    static int16_t limit;
    run.Machine.Then([](const DisplayState&) {
            limit = EntryLimit;
            EntryLimit = 3;  // room for two entries
        })
        .Type("U ")
        .Type("a\r")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 4, 1, 30), "FULL          B       TXT     "); })
        .Type("b\r")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 8), Pad("Catalog is full: 2 new entries not added", 80));
            EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
        })
        .Type(" ")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 22, 20, 18), "2 Files in catalog");
            EntryLimit = limit;
        })
        .Type("S X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Machine.Tones, (std::vector<std::pair<int, int>>{{200, 400}}));
    auto [vols, recs] = SavedCatalog(run.Dir);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].Descr, "b");
}

// More than 400 items in a FAT16 root: several batches in one update, an
// archive split between two of them; updating again matches across batches.
TEST(Update, ManyFilesGoInBatches) {
    NEED_IMAGE_TOOLS();
    NEED_TOOLS("arc");
    ProgramRun run;
    Bind(run);
    std::vector<ImageFile> members;
    for (int i = 0; i < 6; ++i) members.push_back(TextFile("MEM" + std::to_string(i) + ".TXT", std::string(50 + i, 'm')));
    std::vector<ArcListed> listed;
    ImageFile arc = MakeArc(run.Dir, "SPLIT.ARC", members, listed);
    ASSERT_EQ(listed.size(), 6u);
    // appended, not "F" + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
    auto numbered = [](int i) { return TextFile(std::string("F").append(std::to_string(i)).append(".DAT"), std::to_string(i)); };
    std::vector<ImageFile> files;
    for (int i = 0; i < 397; ++i) files.push_back(numbered(i));
    files.push_back(arc);  // item 398; its members reach 404
    for (int i = 397; i < 460; ++i) files.push_back(numbered(i));
    DiskImage img = MakeImage(run.Dir, "disk.img", 16384, "BIGROOT", files, "-F 16 -r 512");
    const int items = 460 + 1 + 6;
    run.Machine.Type("U ");
    for (int i = 0; i < items; ++i) {
        run.Machine.Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 1, 18, 22), "New entries to catalog");
        });
        run.Machine.Key('\r');
    }
    run.Machine.Type(" S ");
    // Again, now as a known diskette: every entry matches, in every batch.
    run.Machine.Type("U ").Key('\r');
    for (int i = 0; i < items; ++i) run.Machine.Type("x\r");
    run.Machine.Type(" S X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    auto [vols, recs] = SavedCatalog(run.Dir);
    ASSERT_EQ(vols.size(), 1u);
    EXPECT_EQ(vols[0].Free, Right(std::to_string(img.FreeBytes()), 11));
    ExpectCatalogued(img, recs, "BIGROOT    ", {}, {{"SPLIT.ARC", listed}});
    ASSERT_EQ(recs.size(), static_cast<size_t>(items));
    for (const Rec& r : recs) EXPECT_EQ(r.Descr, "x") << r;
}

// Two archives hold a member of the same name, and the batch fills between
// them: on a known diskette each member still pairs with its own entry, as it
// would within one batch, and neither entry is lost.
TEST(Update, SameMemberNameInTwoBatchesKeepsBothEntries) {
    NEED_IMAGE_TOOLS();
    using catbytes::EntryRow;
    const uint16_t old = catbytes::PackDate(1987, 1, 1);
    const std::string label = "TWICE      ";
    // Stored members (method 2) of the given names, one byte of data each.
    auto storedArc = [](const std::vector<std::string>& names) {
        std::string s;
        for (const std::string& n : names) {
            std::string h = "\x1A\x02" + n;
            h.resize(2 + 13, '\0');
            h += std::string("\x01\x00\x00\x00", 4) + std::string("\x67\x10\x00\x48", 4) + std::string(2, '\0') +
                 std::string("\x01\x00\x00\x00", 4) + "d";
            s += h;
        }
        return s + std::string("\x1A\x00", 2);
    };
    std::vector<std::string> inA = {"DUP.TXT"};
    // appended, not "M" + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
    for (int i = 1; i <= 398; ++i) inA.push_back(std::string("M").append(std::to_string(i)).append(".DAT"));  // A.ARC fills the batch
    ImageFile a = TextFile("A.ARC", storedArc(inA)), b = TextFile("B.ARC", storedArc({"DUP.TXT"}));

    std::string file = catbytes::VolumeRow(label, "          1", old) + catbytes::SeparatorRow("          1", old) +
                       EntryRow(label, "A       ARC", 1, 0, old, "archive a");
    for (const std::string& n : inA)
        file += EntryRow(label, Name11(n), 1, 0, old, n == "DUP.TXT" ? "in a" : "", '2', "A       ");
    file += EntryRow(label, "B       ARC", 1, 0, old, "archive b") +
            EntryRow(label, "DUP     TXT", 1, 0, old, "in b", '2', "B       ");

    ProgramRun run;
    Bind(run);
    run.Dir.Write("VOLDEX.CAT", file);
    MakeImage(run.Dir, "disk.img", 1440, "TWICE", {a, b});
    run.Machine.Type("U ").Key('\r');
    for (int i = 0; i < 400; ++i) run.Machine.Key('\r');
    run.Machine.Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 4, 1, 39), "TWICE         B       ARC     archive b"); })
        .Key('\r')
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 4, 1, 34), "TWICE         DUP     TXT     in b"); })
        .Key('\r')
        .Type(" S X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);

    auto [vols, recs] = SavedCatalog(run.Dir);
    ASSERT_EQ(recs.size(), 402u);
    EXPECT_EQ(recs[1].Name, "DUP     TXT");
    EXPECT_EQ(recs[1].ArcName, "A       ");
    EXPECT_EQ(recs[1].Descr, "in a");
    EXPECT_EQ(recs[401].Name, "DUP     TXT");
    EXPECT_EQ(recs[401].ArcName, "B       ");
    EXPECT_EQ(recs[401].Descr, "in b");
    EXPECT_EQ(recs[401].Date, 0x1067);
}

// A swap list of three diskettes: Ctrl+F4 between two U commands puts the
// next one in, and at the question for the diskette it changes it and the
// question still waits for its key. The title follows; the grid never shows it.
TEST(Update, SwapListChangesTheDisketteBetweenAndDuringCommands) {
    NEED_IMAGE_TOOLS();
    ProgramRun run;
    run.Dir.Write("VOLDEX.DRV", "A: set/vol-*.img\n");
    run.Dir.Write("VOLDEX.CFG", kConfig);
    std::filesystem::create_directories(run.Dir.Path / "set");
    DiskImage d1 = MakeImage(run.Dir, "set/vol-1.img", 360, "VOL1", {TextFile("ONE.TXT", "1")});
    DiskImage d2 = MakeImage(run.Dir, "set/vol-2.img", 360, "VOL2", {TextFile("TWO.TXT", "22")});
    DiskImage d3 = MakeImage(run.Dir, "set/vol-3.img", 360, "VOL3", {TextFile("THREE.TXT", "333")});
    constexpr uint8_t kCtrlF4 = plat::scan::CtrlF4;
    std::string menuBefore;
    run.Machine.Then([&](const DisplayState& d) { menuBefore = plat::ScreenText(d); })
        .Type("U \r ")  // VOL1
        .Ext(kCtrlF4)
        .Type("U \r ")  // VOL2
        .Type("U")
        .Ext(kCtrlF4)   // at "Place disk in drive A": VOL3 goes in, the key is still awaited
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 2, 1, 40), "Place disk in drive A and hit any key.  ");
        })
        .Type(" \r ")   // VOL3
        .Ext(kCtrlF4)   // round to VOL1 again: already catalogued
        .Type("U ")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 24, 1, 28), "Disk is already cataloged..."); })
        .Key(kEsc)
        .Then([&](const DisplayState& d) { EXPECT_EQ(plat::ScreenText(d).substr(0, 80 * 20), menuBefore.substr(0, 80 * 20)); })
        .Type("S X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    auto [vols, recs] = SavedCatalog(run.Dir);
    ASSERT_EQ(vols.size(), 3u);
    EXPECT_EQ(vols[0].Label, "VOL1       ");
    EXPECT_EQ(vols[1].Label, "VOL2       ");
    EXPECT_EQ(vols[2].Label, "VOL3       ");
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1].Volume, "VOL2       ");
    EXPECT_EQ(recs[1].Name, "TWO     TXT");
    EXPECT_EQ(recs[2].Name, "THREE   TXT");
    EXPECT_EQ(run.Machine.Titles,
              (std::vector<std::string>{"VOLDEX  A: vol-1.img (1 of 3)", "VOLDEX  A: vol-2.img (2 of 3)",
                                        "VOLDEX  A: vol-3.img (3 of 3)", "VOLDEX  A: vol-1.img (1 of 3)"}));
}
