// A save that fails keeps everything: the reason on rows 24 and 25, the
// catalogue still in memory and still changed, and a save to another path
// then keeps every entry.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "catalog/Catalog.h"
#include "support/CatBytes.h"
#include "support/Mounts.h"
#include "support/Program.h"

using namespace catbytes;
using plat::DisplayState;
namespace fs = std::filesystem;

namespace {

// Pads to the 11 characters of a volume label. A longer text would wrap the unsigned count, so
// callers keep within 11.
std::string Label(const std::string& s) { return s + std::string(11 - s.size(), ' '); }

// One volume and n entries whose descriptions carry a tag.
std::string Catalogue(int n, const std::string& tag = "entry") {
    // The file is a run of 76-byte rows: one volume, one separator, then n entries. Catalogue(5)
    // is therefore 7 * 76 = 532 bytes, the size the tests below count on.
    std::string f = VolumeRow(Label("DISK1"), "     100000", PackDate(1990, 1, 2)) +
                    SeparatorRow("     100000", PackDate(1990, 1, 2));
    // Starting the numbers at 1001 keeps them at four digits, so "F1001" and "   TXT" fill the 11
    // characters of a name exactly.
    for (int i = 1; i <= n; ++i) {
        // appended, not "F" + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
        std::string name = std::string("F").append(std::to_string(1000 + i)).append("   TXT");
        f += EntryRow(Label("DISK1"), name, i * 10, PackTime(10, 0, 0), PackDate(1990, 1, 2),
                      tag + " " + std::to_string(i));
    }
    return f;
}

// Skips the volume row and the separator. A file shorter than these two rows gives an empty string
// instead of an exception from substr.
std::string EntryRows(const std::string& file) { return file.size() >= 2 * 76 ? file.substr(2 * 76) : ""; }

// The edit a user would make with the browse: one description changed.
void EditFirstEntry() {
    // Entries counts from 1. This writes straight to the program's globals, so it is called from a
    // script step, when the catalogue has been loaded. The flag has to be set by hand, since no
    // browse command runs here.
    Entries[1]->Descr.Set("edited, not saved");
    CatalogChanged = true;
}

// Counts names that contain ".voldex-", such as ".KEPT.CAT.voldex-Zq81xP". The match is
// case-sensitive and needs the dash, so VOLDEX.CAT itself does not count.
size_t TempsIn(const fs::path& dir) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".voldex-") != std::string::npos) ++n;
    return n;
}

// What labels the case in failure output. Message is compared over its own length from column 1,
// so it may stop before the end of the row.
struct Failure {
    const char* What;
    std::string Message;  // row 24 as it begins
};

// S fails with the message; a key goes back to the menu with the catalogue
// changed; C gives another path and S there keeps every entry.
void ExpectFailedSaveThenSaveElsewhere(ProgramRun& run, const Failure& f, const std::string& catDir,
                                       const std::function<void()>& before = {},
                                       const std::function<void()>& after = {}) {
    // These calls only queue steps; they take place in order inside Run below. The hook "before"
    // runs after the edit and ahead of the S key, so it can spoil the target at the last moment.
    run.Machine.Then([&](const DisplayState&) {
        EditFirstEntry();
        if (before) before();
    });
    run.Machine.Type("S").Then([&](const DisplayState& d) {
        // Must come first: a limit that made this save fail has to be lifted before the second
        // save, further down the script, writes its 532 bytes.
        if (after) after();
        EXPECT_EQ(Row(d, 24, 1, static_cast<int>(f.Message.size())), f.Message) << f.What << "\n" << Row(d, 24);
        EXPECT_EQ(Row(d, 25, 1, 19), std::string(19, ' ')) << f.What;
        EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue") << f.What;
        EXPECT_TRUE(CatalogChanged) << f.What;
        // Fixes the fixture: callers have to load Catalogue(5), as the counts and sizes below also
        // assume.
        EXPECT_EQ(EntryCount, 5) << f.What;
    });
    run.Machine.Type(" ").Then([&](const DisplayState& d) {
        EXPECT_EQ(Row(d, 1, 27, 28), "  VOLDEX        Version 0.6 ") << f.What;  // the menu again
    });
    // The new path on C: leads to the run's own directory, where OTHER.CAT is read back after the
    // run.
    run.Machine.Type("C").Key(13).Type("C:\\OTHER.CAT\r\rN");
    run.Machine.Type("S").Then([&](const DisplayState& d) {
        EXPECT_EQ(Row(d, 24, 1, 39), "       5 entries saved,      696 empty.") << f.What;
        EXPECT_FALSE(CatalogChanged) << f.What;
    });
    // The blank dismisses the save message and X leaves. A question at this point would find no
    // key left in the script and set ScriptRanOut.
    run.Machine.Type(" X");
    EXPECT_EQ(run.Run(), 0) << f.What << ": " << LastStopReport;
    EXPECT_FALSE(run.ScriptRanOut) << f.What;  // no question at the exit: saved
    std::string saved = run.Dir.Read("OTHER.CAT");
    // An ASSERT, because the reads below index into the file and need all 7 rows to be there.
    ASSERT_EQ(saved.size(), 7u * 76) << f.What;
    // Byte 32 of an entry row starts its description; two rows come before the first entry, so the
    // offset is 2 * 76 + 32 = 184.
    EXPECT_EQ(GetStr(saved, 2 * 76 + 32), "edited, not saved") << f.What;
    // The first entry is cut off on both sides because its description was edited. Entries 2 to 5,
    // 304 bytes, must match byte for byte.
    EXPECT_EQ(EntryRows(saved).substr(76), EntryRows(Catalogue(5)).substr(76)) << f.What;
    EXPECT_EQ(TempsIn(catDir), 0u) << f.What;
}

}  // namespace

TEST(SaveFailure, ReadOnlyCatalogueIsRefusedWithCodeFive) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", Catalogue(5));
    // Mode 0444, with the directory left writable. A rename over the file would still be allowed
    // there, so the expected refusal depends on the mode of the file itself.
    fs::permissions(run.Dir.Path / "VOLDEX.CAT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ExpectFailedSaveThenSaveElsewhere(run, {"0444", "Not saved: error 5, File access denied: the file is read-only"},
                                      run.Dir.Str());
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), Catalogue(5));
}

TEST(SaveFailure, FileSizeLimitIsAWriteError) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", Catalogue(5));
    // The old limits are kept both for restoring and for the hard limit used below.
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    ExpectFailedSaveThenSaveElsewhere(
        run, {"ulimit -f", "Not saved: error 101, File too large"}, run.Dir.Str(),
        [&] {
            // Only the soft limit drops, since an unprivileged process can raise that again up to
            // the hard one. With 300 below 532 the write breaks off partway. The error is returned
            // only while SIGXFSZ is ignored or handled, as its default action ends the process.
            struct rlimit small = {300, saved.rlim_max};  // below the catalogue's 532 bytes
            ::setrlimit(RLIMIT_FSIZE, &small);
        },
        [&] { ::setrlimit(RLIMIT_FSIZE, &saved); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), Catalogue(5));
    EXPECT_TRUE(run.Machine.Restored);
}

// A catalogue in a small tmpfs of its own, made full or read-only after the
// catalogue is in it.
TEST(SaveFailure, FullAndReadOnlyFileSystems) {
    struct Case {
        Failure Want;
        std::function<bool(TmpfsMount&)> Spoil;
    };
    const Case cases[] = {
        {{"full", "Not saved: error 101, No space left on device"},
         [](TmpfsMount& m) {
             // Offers 64 KiB to a 16 KiB file system. The loop stops at the first write the stream
             // reports as failed.
             std::ofstream filler(m.Where + "/FILLER", std::ios::binary);
             std::string block(1024, 'f');
             for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size());
             return true;
         }},
        {{"read-only", "Not saved: error 150, Read-only file system"}, [](TmpfsMount& m) { return m.MakeReadOnly(); }},
    };
    // Each case has its own run and mount. The mount is declared after the run, so it is destroyed
    // before the run whose directory holds the mount point.
    for (const Case& c : cases) {
        ProgramRun run;
        TmpfsMount mount(run.Dir / "SMALL", "size=16k");
        // The skip returns from the whole test, so the second case is not tried either.
        if (!mount.Mounted) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
        // Has to precede Spoil, after which the file system takes no more data.
        run.Dir.Write("SMALL/VOLDEX.CAT", Catalogue(5));
        ASSERT_TRUE(c.Spoil(mount)) << c.Want.What;
        // Points the program at the spoiled file system, while OTHER.CAT goes to the start-up
        // directory outside it and can be saved.
        run.Dir.Write("VOLDEX.CFG", "C\r\nC:\\SMALL\\VOLDEX.CAT\r\n");
        ExpectFailedSaveThenSaveElsewhere(run, c.Want, run.Dir / "SMALL");
        EXPECT_EQ(run.Dir.Read("SMALL/VOLDEX.CAT"), Catalogue(5)) << c.Want.What;
    }
}

TEST(SaveFailure, ExitAsksAgainAfterAFailedSave) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", Catalogue(5));
    fs::permissions(run.Dir.Path / "VOLDEX.CAT", fs::perms::owner_read);
    // X brings up the save question and Y tries the save. After the failure the program returns to
    // the question instead of leaving, so N is needed to get out.
    run.Machine.Then([](const DisplayState&) { EditFirstEntry(); })
        .Type("XY")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 24, 1, 24), "Not saved: error 5, File");
            EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
        })
        .Type(" ")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 24, 1, 29), "Catalog changed but not saved");
            EXPECT_EQ(Row(d, 25, 1, 30), "Do you want to Save? (Y or N) ");
        })
        .Type("N");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    EXPECT_EQ(Row(plat::Display, 25, 30, 17), "VOLDEX Completed.");
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), Catalogue(5));
}

TEST(SaveKeeps, ModeOwnerLinkAndClearsAKilledRunsTemporary) {
    ProgramRun run;
    fs::create_directory(run.Dir.Path / "real");
    run.Dir.Write("real/KEPT.CAT", Catalogue(5));
    // The target is relative and resolves from the link's own directory. The temporary files are
    // therefore looked for in "real", beside the true file.
    fs::create_symlink("real/KEPT.CAT", run.Dir.Path / "VOLDEX.CAT");
    ::chmod((run.Dir / "real/KEPT.CAT").c_str(), 0600);
    // Giving a file to another owner needs root, so ownership is set and checked only then; the
    // other checks run for any user.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((run.Dir / "real/KEPT.CAT").c_str(), 4242, 4343), 0);
    }
    run.Dir.Write("real/.KEPT.CAT.voldex-Zq81xP", "half of a save that was killed");
    run.Machine.Then([](const DisplayState&) { EditFirstEntry(); }).Type("S X");
    EXPECT_EQ(run.Run(), 0) << LastStopReport;
    // A rename onto the link's own path would leave a regular file here.
    EXPECT_TRUE(fs::is_symlink(run.Dir.Path / "VOLDEX.CAT"));
    EXPECT_EQ(GetStr(run.Dir.Read("real/KEPT.CAT"), 2 * 76 + 32), "edited, not saved");
    struct stat st;
    ASSERT_EQ(::stat((run.Dir / "real/KEPT.CAT").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(st.st_gid, 4343u);
    }
    // Covers both the planted leftover and whatever this save made for itself.
    EXPECT_EQ(TempsIn(run.Dir.Path / "real"), 0u);
}

TEST(SaveFailure, TheProgramsOwnStartUpFilesAreNoCatalogue) {
    // The second name is in lower case while the file is written as VOLDEX.DRV, so the refusal
    // must not depend on letter case.
    for (const std::string name : {"VOLDEX.CFG", "voldex.drv"}) {
        ProgramRun run;
        const std::string cfg = "C\r\nC:\\" + name + "\r\n";
        run.Dir.Write("VOLDEX.CFG", cfg);
        run.Dir.Write("VOLDEX.DRV", "A: A.IMG\n");
        // S is typed with no edit before it: the refusal applies to an unchanged catalogue too.
        run.Machine.Type("S")
            .Then([&](const DisplayState& d) {
                EXPECT_EQ(Row(d, 24, 1, 78), "Not saved: error 5, File access denied: that is a start-up file of the program")
                    << name;
            })
            .Type(" X");
        EXPECT_EQ(run.Run(), 0) << name;
        EXPECT_EQ(run.Dir.Read("VOLDEX.CFG"), cfg) << name;
        EXPECT_EQ(run.Dir.Read("VOLDEX.DRV"), "A: A.IMG\n") << name;
    }
}
