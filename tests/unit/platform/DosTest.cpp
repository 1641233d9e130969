// Drives and host paths, and the heap's budget.
#include "platform/Dos.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "platform/Heap.h"
#include "platform/RunTime.h"
#include "support/TempDir.h"

TEST(Drives, DefaultTableIsWrittenAndBindsTheDemoDrive) {
    TempDir dir;
    EXPECT_EQ(plat::InitDrives(dir.Str()), "");
    std::string table = dir.Read("VOLDEX.DRV");
    // The newline in front ties the match to the start of a line, so the same text inside another
    // line would not pass.
    EXPECT_NE(table.find("\nA: A.IMG\n"), std::string::npos);
    EXPECT_NE(table.find("\nLPT1: LPT1.PRN\n"), std::string::npos);
    EXPECT_EQ(plat::PrinterHostPath(), dir / "LPT1.PRN");
    EXPECT_EQ(plat::KindOfDrive('c'), plat::DriveKind::HostDir);
    EXPECT_EQ(plat::KindOfDrive('A'), plat::DriveKind::Diskette);  // missing image: an empty drive
    EXPECT_EQ(plat::KindOfDrive('B'), plat::DriveKind::Unbound);
    // B: is unbound, so the selection is ignored and C: stays current; A: is bound, and can be
    // selected even without its image.
    plat::SelectDrive('b');
    EXPECT_EQ(plat::CurrentDrive(), 'C');
    plat::SelectDrive('a');
    EXPECT_EQ(plat::CurrentDrive(), 'A');
}

TEST(Drives, HostPathsIgnoreCaseAndStayInsideTheDrive) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path / "Sub" / "Deeper");
    dir.Write("Sub/Deeper/Cat.Dat", "x");
    std::filesystem::create_directories(dir.Path / "arch");
    // Written before InitDrives so that this table is read in place of the default one. It has no
    // C: line, yet C: still means the start-up directory.
    dir.Write("VOLDEX.DRV", "D: arch\nLPT1: /tmp/printer.out\n");
    ASSERT_EQ(plat::InitDrives(dir.Str()), "");
    EXPECT_EQ(plat::PrinterHostPath(), "/tmp/printer.out");
    std::string host;
    EXPECT_EQ(plat::HostPathOf("C:\\SUB\\DEEPER\\CAT.DAT", host), 0);
    EXPECT_EQ(host, dir / "Sub/Deeper/Cat.Dat");
    EXPECT_EQ(plat::HostPathOf("c:\\..\\..\\sub\\deeper\\cat.dat", host), 0);
    EXPECT_EQ(host, dir / "Sub/Deeper/Cat.Dat");
    EXPECT_EQ(plat::HostPathOf("D:\\..\\VOLDEX.DRV", host), 0);
    EXPECT_EQ(host, dir / "arch/VOLDEX.DRV");  // ".." stops at D:'s own directory
    // Parts that exist take the host's spelling, while a missing last part keeps the case it was
    // typed in and still succeeds. A missing directory fails with 3, path not found, and an
    // unbound drive with 15, invalid drive.
    EXPECT_EQ(plat::HostPathOf("sub/deeper/new.cat", host), 0);  // no drive: relative to start-up
    EXPECT_EQ(host, dir / "Sub/Deeper/new.cat");
    EXPECT_EQ(plat::HostPathOf("C:\\NONE\\X.CAT", host), 3);
    EXPECT_EQ(plat::HostPathOf("Q:\\X.CAT", host), 15);

    plat::DosFile f;
    EXPECT_EQ(plat::DosOpen(f, "c:\\sub\\DEEPER\\cat.dat"), 0);
    EXPECT_EQ(plat::DosFileSize(f), 1);
    EXPECT_EQ(plat::DosClose(f), 0);
    EXPECT_EQ(plat::DosOpen(f, "C:\\SUB\\MISSING.CAT"), 2);
}

// The default table that cannot be written names the host's real reason, and
// no partial table is left to be read as the drive table next time.
TEST(Drives, DefaultTableThatCannotBeWrittenSaysWhy) {
    TempDir dir;
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; ignored, the write fails with EFBIG instead,
    // the error behind the text expected below.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit drops, because an unprivileged process could not raise a lowered hard
    // limit again.
    struct rlimit small = {100, saved.rlim_max};  // the default table is far longer
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string problem = plat::InitDrives(dir.Str());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler belong to the whole process, so both go back before the checks, which may
    // themselves write output.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(problem, "cannot create VOLDEX.DRV in " + dir.Str() + ": File too large");
    EXPECT_FALSE(std::filesystem::exists(dir / "VOLDEX.DRV"));
}

TEST(Heap, BudgetGranulesMarkAndRelease) {
    plat::HeapReset(1000);
    EXPECT_EQ(plat::MaxAvail(), 1000);
    plat::HeapReserve(76);  // an 80-byte granule
    EXPECT_EQ(plat::MaxAvail(), 920);
    plat::HeapMark();
    // Charged as 504, the next multiple of 8, so 920 - 504 leaves 416.
    plat::HeapReserve(500);
    EXPECT_EQ(plat::MaxAvail(), 416);
    EXPECT_THROW(plat::HeapReserve(417), plat::RunTimeError);
    // Gives back the 504 bytes taken since the mark; the 80 reserved before it stay charged.
    plat::HeapRelease();
    EXPECT_EQ(plat::MaxAvail(), 920);
    // The budget outlives this test, so the default is put back for whatever runs next in the
    // process.
    plat::HeapReset(plat::kDefaultHeapBudget);
}
