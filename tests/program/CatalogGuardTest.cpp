// One writer per catalogue, and the work a hang-up would lose kept in a
// recovery file that the next start offers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "catalog/Catalog.h"
#include "catalog/CatalogLock.h"
#include "catalog/ConfigValues.h"
#include "support/CatBytes.h"
#include "support/Program.h"

using namespace catbytes;
using plat::DisplayState;
namespace fs = std::filesystem;

namespace {

// Fills a label up to its 11 characters, "DISK1" with 6 blanks. A longer argument would wrap the
// unsigned count, so callers keep to 11 or fewer.
std::string Label(const std::string& s) { return s + std::string(11 - s.size(), ' '); }

// Builds a whole file of four rows, 304 bytes: volume, separator, two entries. Just the first
// entry's description varies, so a test can compare a complete file with Catalogue("edited") and
// so prove that nothing else has changed.
std::string Catalogue(const std::string& descr) {
    return VolumeRow(Label("DISK1"), "     100000", PackDate(1990, 1, 2)) +
           SeparatorRow("     100000", PackDate(1990, 1, 2)) +
           EntryRow(Label("DISK1"), "README  TXT", 10, PackTime(10, 0, 0), PackDate(1990, 1, 2), descr) +
           EntryRow(Label("DISK1"), "GAME    EXE", 20, PackTime(10, 0, 0), PackDate(1990, 1, 2), "a game");
}

// Adds 80 blanks and cuts at 80, so short text is filled up and long text cut to a full screen
// row. The cut matters for lines with the holder's name, whose length depends on the host.
std::string PadTo(const std::string& s) { return (s + std::string(80, ' ')).substr(0, 80); }

// The tests take the competing lock in the same process that runs the program, so the holder on
// the screen is this very process number and host.
std::string ThisHolder() {
    // Zeroed, and one byte longer than the size passed on, so the name ends in a null even if
    // gethostname cuts it without writing one.
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    return "process " + std::to_string(::getpid()) + " on " + host;
}

}  // namespace

TEST(CatalogGuard, ASecondInstanceRunsReadOnly) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", Catalogue("first"));
    // Must be taken before Run, so that the program finds the catalogue already held when it
    // starts.
    CatalogLock other;  // the first instance, as far as this run can tell
    std::string holder;
    ASSERT_TRUE(LockCatalog(run.Dir / "VOLDEX.CAT", other, holder));
    run.Machine
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 1, 1, 23), "Loading catalog from:  ");
            EXPECT_EQ(Row(d, 2), PadTo("This catalog is in use by " + ThisHolder() + "."));
            EXPECT_EQ(Row(d, 3), PadTo("Hit Enter to use it read-only (Save is refused), or Esc to exit"));
            EXPECT_EQ(Row(d, 4), PadTo("program."));
            EXPECT_EQ(EntryCount, 2);  // loaded, for reading
        })
        .Key(13)
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 1, 27, 28), "  VOLDEX        Version 0.6 "); })
        .Then([](const DisplayState&) {
            // Stands for an edit by the user: the record and the flag are set by hand, as the flag
            // is what brings up the save question at the exit.
            Entries[1]->Descr.Set("second");
            CatalogChanged = true;
        })
        .Type("S")
        .Then([](const DisplayState& d) {
            // The refusal leaves CatalogChanged set. Clearing it would let the next X drop the
            // edit without a question.
            EXPECT_EQ(Row(d, 24), PadTo("Not saved: the catalog is read-only, in use by " + ThisHolder()));
            EXPECT_TRUE(CatalogChanged);
        })
        .Type(" XY")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 24, 1, 36), "Not saved: the catalog is read-only,"); })
        .Type(" N");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    ASSERT_EQ(run.Machine.Tones.size(), 3u);  // the notice and both refusals
    // Compared as a whole file, so an attempt to write "second" anywhere would show.
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), Catalogue("first"));
    EXPECT_TRUE(run.Dir.Exists("VOLDEX.LCK"));  // still the first one's
    // The lock belongs to the test and not to the run, whose exit has left it in place, so it is
    // released here.
    UnlockCatalog(other);
}

TEST(CatalogGuard, EscAtTheNoticeEndsTheProgram) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", Catalogue("first"));
    CatalogLock other;
    std::string holder;
    ASSERT_TRUE(LockCatalog(run.Dir / "VOLDEX.CAT", other, holder));
    // X is there for a program that wrongly goes on to its menu. KeysRead of 1 proves that Esc
    // alone ended the run.
    run.Machine.Key(27).Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Machine.KeysRead, 1u);
    EXPECT_NE(Row(plat::Display, 25, 30, 17), "VOLDEX Completed.");
    UnlockCatalog(other);
}

// Walks one run through three paths: its own file, one held elsewhere, and one that is free.
// Read-only must begin with the second and end with the third, and each change must give up the
// lock held before.
TEST(CatalogGuard, TheLockFollowsAChangeOfPath) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", Catalogue("first"));
    run.Dir.Write("BUSY.CAT", Catalogue("busy"));
    CatalogLock other;
    std::string holder;
    ASSERT_TRUE(LockCatalog(run.Dir / "BUSY.CAT", other, holder));
    run.Machine
        .Then([&](const DisplayState&) {
            EXPECT_TRUE(run.Dir.Exists("VOLDEX.LCK"));  // this run's own
            CatalogChanged = true;
        })
        .Type("C").Key(13).Type("C:\\BUSY.CAT\r\rN")
        .Then([&](const DisplayState& d) {
            EXPECT_EQ(Row(d, 24), PadTo("In use by " + ThisHolder() + ": read-only in this run."));
            EXPECT_FALSE(run.Dir.Exists("VOLDEX.LCK"));  // let go with the old path
        })
        .Type(" S")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 24, 1, 36), "Not saved: the catalog is read-only,"); })
        .Type(" C").Key(13).Type("C:\\FREE.CAT\r\rN")
        .Type("S")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 24, 1, 23), "       2 entries saved,"); })
        .Type(" X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Dir.Read("BUSY.CAT"), Catalogue("busy"));
    // Four rows: the volume, the separator and the two entries loaded from VOLDEX.CAT. Changing
    // the path keeps the catalogue in memory.
    EXPECT_EQ(run.Dir.Read("FREE.CAT").size(), 4u * 76);
    EXPECT_FALSE(run.Dir.Exists("FREE.LCK"));  // released at the exit
    UnlockCatalog(other);
}

// Four runs on one directory, and their order matters. The hang-up makes the recovery file, Esc
// leaves it for the next run, Enter loads it and saves, and that save makes the catalogue the
// newer file, which ends the offer.
TEST(CatalogGuard, HangUpKeepsTheChangesAndTheNextStartOffersThem) {
    ProgramRun first;
    first.Dir.Write("VOLDEX.CAT", Catalogue("before"));
    first.Machine
        .Then([](const DisplayState&) {
            Entries[1]->Descr.Set("edited");
            CatalogChanged = true;
        })
        .HangUpAt(SIGHUP);
    testing::internal::CaptureStderr();
    // The exit code is 128 plus the signal number, as shells report it: SIGHUP is 1, so 129.
    EXPECT_EQ(first.Run(), 128 + SIGHUP);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "voldex: the terminal hung up: the changes not saved are kept in " + (first.Dir / "VOLDEX.RCV") + "\n");
    EXPECT_TRUE(first.Machine.Restored);
    EXPECT_EQ(first.Dir.Read("VOLDEX.CAT"), Catalogue("before"));
    // The recovery file is a complete catalogue in the normal format, edit included. The assertion
    // is fatal because the runs below start from it.
    ASSERT_EQ(first.Dir.Read("VOLDEX.RCV"), Catalogue("edited"));
    EXPECT_FALSE(first.Dir.Exists("VOLDEX.LCK"));

    // Shared by the two runs that must show the same offer.
    auto offered = [](const DisplayState& d) {
        EXPECT_EQ(Row(d, 2), PadTo("A recovery file of changes that were not saved is newer than the"));
        EXPECT_EQ(Row(d, 3), PadTo("catalog: C:\\VOLDEX.RCV"));
        EXPECT_EQ(Row(d, 4), PadTo("Hit Enter to load it, or Esc to keep the catalog file."));
    };
    {  // Esc: the catalogue file as it is, both files left alone; other keys do nothing
        ProgramRun again;
        // Points the new run at the first run's directory in place of its own, so that it finds
        // the files left there.
        again.Options.StartDir = first.Dir.Str();
        // A letter and a space must not answer the offer. If either did, Esc would reach the
        // program elsewhere and the checks after it would fail.
        again.Machine.Then(offered).Type("q ").Key(27).Then([](const DisplayState&) {
            EXPECT_EQ(Entries[1]->Descr.Str(), "before");
            EXPECT_FALSE(CatalogChanged);
        }).Type("X");
        EXPECT_EQ(again.Run(), 0);
        EXPECT_FALSE(again.ScriptRanOut);  // no save question
        EXPECT_EQ(first.Dir.Read("VOLDEX.CAT"), Catalogue("before"));
        EXPECT_EQ(first.Dir.Read("VOLDEX.RCV"), Catalogue("edited"));
    }
    {  // Enter: the changes are back, and changed, so X offers to save
        ProgramRun again;
        again.Options.StartDir = first.Dir.Str();
        again.Machine.Then(offered).Key(13).Then([](const DisplayState&) {
            EXPECT_EQ(Entries[1]->Descr.Str(), "edited");
            // Loaded changes count as unsaved, as the catalogue file does not have them yet.
            // Without the flag X would leave without asking and they would stay out of it.
            EXPECT_TRUE(CatalogChanged);
        }).Type("X").Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 24, 1, 29), "Catalog changed but not saved");
        }).Type("Y");
        EXPECT_EQ(again.Run(), 0);
        EXPECT_EQ(first.Dir.Read("VOLDEX.CAT"), Catalogue("edited"));
    }
    {  // the catalogue is newer now: nothing offered
        ProgramRun again;
        again.Options.StartDir = first.Dir.Str();
        again.Machine.Type("X");
        EXPECT_EQ(again.Run(), 0);
        // X was the single key read, so no offer stood before the menu.
        EXPECT_EQ(again.Machine.KeysRead, 1u);
    }
}

TEST(CatalogGuard, HangUpWithNothingChangedLeavesNoRecoveryFile) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", Catalogue("before"));
    // The signal still ends the run with 128 plus its number, but standard error stays empty, as
    // there is nothing kept to report.
    run.Machine.Type("N").HangUpAt(SIGTERM);  // a sort alone changes nothing to keep
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run(), 128 + SIGTERM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(run.Dir.Exists("VOLDEX.RCV"));
}

TEST(CatalogGuard, ARecoveryFileThatCannotGoBesideGoesToTheStartUpDirectory) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", Catalogue("before"));
    // The directory GONE does not exist, so nothing can be written beside the new path. The edit
    // is made after the change of path, when the catalogue already points there.
    run.Machine.Type("C").Key(13).Type("C:\\GONE\\X.CAT\r\rN")
        .Then([](const DisplayState&) {
            Entries[1]->Descr.Set("edited");
            CatalogChanged = true;
        })
        .HangUpAt(SIGTERM);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run(), 128 + SIGTERM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "voldex: the program was asked to end: the changes not saved could not be kept beside the catalogue "
              "(Path not found); they are kept in " + (run.Dir / "VOLDEX.RCV") + "\n");
    // Two rows of 76 bytes come before the first entry, and its description starts 32 bytes in:
    // offset 184.
    EXPECT_EQ(GetStr(run.Dir.Read("VOLDEX.RCV"), 2 * 76 + 32), "edited");
}

// A path below the start-up directory is shown through C:, one outside it through Z:. The first
// case goes through "sub/..", so the path has to be simplified before it is turned into a drive
// path.
TEST(CatalogGuard, AHostCatalogueFromTheCommandLineIsReachedThroughADrive) {
    TempDir elsewhere;
    elsewhere.Write("Outside.cat", Catalogue("outside"));
    struct Case {
        std::string Host, Shown;
    };
    ProgramRun inside;
    fs::create_directory(inside.Dir.Path / "sub");
    inside.Dir.Write("sub/In.cat", Catalogue("inside"));
    const Case cases[] = {
        {inside.Dir / "sub/../sub/In.cat", "C:\\sub\\In.cat"},
        {elsewhere / "Outside.cat", "Z:\\Outside.cat"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        // True when the host path begins with the directory of inside, so that run starts there.
        // The other case keeps its own directory, which makes Outside.cat lie outside it.
        if (c.Host.find(inside.Dir.Str()) == 0) run.Options.StartDir = inside.Dir.Str();
        run.Options.CatalogPath = c.Host;
        run.Machine.Then([&](const DisplayState&) {
            EXPECT_EQ(CatalogPath, c.Shown);
            ASSERT_EQ(EntryCount, 2) << c.Host;
            Entries[1]->Descr.Set("saved there");
            CatalogChanged = true;
        }).Type("S X");
        EXPECT_EQ(run.Run(), 0) << LastStopReport;
        // Read back through the host path as given, which proves that the drive path on the screen
        // leads to that same file.
        EXPECT_EQ(GetStr(ReadFileBytes(c.Host), 2 * 76 + 32), "saved there") << c.Host;
    }
}

TEST(CatalogGuard, ALoadErrorNamesTheCommandLinesPath) {
    TempDir elsewhere;
    ProgramRun run;
    // The directory "gone" is missing, so the load fails with error 3. The report has to give both
    // the drive path and the path as typed, since the user never wrote a Z: path.
    run.Options.CatalogPath = elsewhere / "gone/X.CAT";
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(LastStopReport, "voldex: Runtime error 3 at LoadCatalog: Z:\\gone\\X.CAT (--catalog " + (elsewhere / "gone/X.CAT") +
                                          "): Path not found");
}
