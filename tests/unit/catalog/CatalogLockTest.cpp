// The one-writer lock beside a catalogue, between processes.
#include "catalog/CatalogLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"

// The new extension takes the place of the old one, or is added when there is none. When the
// result would be the catalogue's own name, it is added behind the old extension.
TEST(CatalogLock, SiblingNames) {
    EXPECT_EQ(CatalogSibling("/d/VOLDEX.CAT", "LCK"), "/d/VOLDEX.LCK");
    // An all lower-case name gets a lower-case extension; the mixed one below gets capitals.
    EXPECT_EQ(CatalogSibling("/d/voldex.cat", "RCV"), "/d/voldex.rcv");
    EXPECT_EQ(CatalogSibling("/d/Mixed.Cat", "LCK"), "/d/Mixed.LCK");
    EXPECT_EQ(CatalogSibling("/d.x/CATALOG", "LCK"), "/d.x/CATALOG.LCK");  // a dot in a directory is no extension
    EXPECT_EQ(CatalogSibling("C:\\CATS\\MY.CAT", "RCV"), "C:\\CATS\\MY.RCV");
    EXPECT_EQ(CatalogSibling("A:X.CAT", "RCV"), "A:X.RCV");
    EXPECT_EQ(CatalogSibling("/d/OLD.LCK", "LCK"), "/d/OLD.LCK.LCK");  // never the catalogue itself
    // The comparison ignores case: "rcv" and "RCV" would be one file on a file system that does.
    EXPECT_EQ(CatalogSibling("C:\\OLD.rcv", "RCV"), "C:\\OLD.rcv.RCV");
}

TEST(CatalogLock, ASecondTakerIsToldWhoHoldsIt) {
    TempDir dir;
    const std::string cat = dir / "VOLDEX.CAT";
    CatalogLock a, b;
    std::string holder;
    ASSERT_TRUE(LockCatalog(cat, a, holder));
    EXPECT_TRUE(dir.Exists("VOLDEX.LCK"));
    // Zero-filled and one byte short in the call, so the name is terminated even when it is cut.
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    // Another process meets it the same way as another open file of this one.
    pid_t child = ::fork();
    // The child leaves by _exit, which runs no destructors: its copies of dir and a must not clean
    // up what the parent still uses. The result travels back as the exit code, 0 for refused with
    // the right holder named.
    if (child == 0) {
        CatalogLock c;
        std::string h;
        bool took = LockCatalog(cat, c, h);
        ::_exit(!took && h == "process " + std::to_string(::getppid()) + " on " + host ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // WIFEXITED comes first, because the exit code means nothing for a child that a signal ended.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A second lock object in the same process is refused as well, so the lock belongs to the open
    // file, not to the process.
    EXPECT_FALSE(LockCatalog(cat, b, holder));
    EXPECT_EQ(holder, "process " + std::to_string(::getpid()) + " on " + host);
    // A refused taker keeps no descriptor open.
    EXPECT_EQ(b.Fd, -1);

    UnlockCatalog(a);
    EXPECT_FALSE(dir.Exists("VOLDEX.LCK"));  // let go: the file goes with it
    EXPECT_TRUE(LockCatalog(cat, b, holder));
    UnlockCatalog(b);
}

// The system drops the lock when its process ends, but the file stays. The file being there
// therefore does not mean that the catalogue is taken.
TEST(CatalogLock, ADeadHoldersLockNeverBlocks) {
    TempDir dir;
    const std::string cat = dir / "VOLDEX.CAT";
    pid_t child = ::fork();
    if (child == 0) {
        CatalogLock c;
        std::string h;
        ::_exit(LockCatalog(cat, c, h) ? 0 : 1);  // ends holding it, file left behind
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The wait has returned, so the child is gone and its lock with it before the parent tries.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(dir.Exists("VOLDEX.LCK"));
    EXPECT_NE(dir.Read("VOLDEX.LCK").find(std::to_string(child) + " "), std::string::npos);
    CatalogLock a;
    std::string holder;
    EXPECT_TRUE(LockCatalog(cat, a, holder));
    // Searching back from position 0 matches only at the start: the new holder's number has
    // replaced the dead one's.
    EXPECT_EQ(dir.Read("VOLDEX.LCK").rfind(std::to_string(::getpid()) + " ", 0), 0u);
    UnlockCatalog(a);
}

TEST(CatalogLock, EveryPathToOneCatalogueMeetsOneLock) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path / "real");
    dir.Write("real/VOLDEX.CAT", "");
    // The target is relative to the directory the link is in, so it leads to real/VOLDEX.CAT.
    std::filesystem::create_symlink("real/VOLDEX.CAT", dir.Path / "LINK.CAT");
    CatalogLock a, b;
    std::string holder;
    ASSERT_TRUE(LockCatalog(dir / "LINK.CAT", a, holder));
    // The link is followed before the lock's name is made. Beside the link it would be LINK.LCK,
    // and the two paths would never meet.
    EXPECT_TRUE(dir.Exists("real/VOLDEX.LCK"));
    EXPECT_FALSE(LockCatalog(dir / "real/VOLDEX.CAT", b, holder));
    UnlockCatalog(a);
}

TEST(CatalogLock, TakingAnotherReleasesTheFirst) {
    TempDir dir;
    CatalogLock a, b;
    std::string holder;
    ASSERT_TRUE(LockCatalog(dir / "ONE.CAT", a, holder));
    // The same object takes a second catalogue without being unlocked in between; the first lock
    // and its file must go, or nothing would be left to release them.
    ASSERT_TRUE(LockCatalog(dir / "TWO.CAT", a, holder));
    EXPECT_FALSE(dir.Exists("ONE.LCK"));
    EXPECT_TRUE(LockCatalog(dir / "ONE.CAT", b, holder));
    // TWO is held by a, so b ends with neither catalogue.
    EXPECT_FALSE(LockCatalog(dir / "TWO.CAT", b, holder));  // failing releases what b held
    EXPECT_FALSE(dir.Exists("ONE.LCK"));
    UnlockCatalog(a);
    UnlockCatalog(b);
}

TEST(CatalogLock, ACatalogueNamedLikeALockFileIsLeftWhole) {
    TempDir dir;
    dir.Write("OLD.LCK", "a catalogue of 76-byte records");
    CatalogLock a;
    std::string holder;
    // Plain replacement would make the catalogue its own lock file, and writing the holder would
    // destroy its records.
    ASSERT_TRUE(LockCatalog(dir / "OLD.LCK", a, holder));
    EXPECT_EQ(dir.Read("OLD.LCK"), "a catalogue of 76-byte records");
    EXPECT_TRUE(dir.Exists("OLD.LCK.LCK"));
    UnlockCatalog(a);
    // Checked again after the release, since unlocking removes a file and that must be the lock,
    // not the catalogue.
    EXPECT_EQ(dir.Read("OLD.LCK"), "a catalogue of 76-byte records");
}
