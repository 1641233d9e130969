// Replacing a host file: the old or the new version, never a mixture, and
// what the old file was (mode, owner, link) kept.
#include "platform/SafeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/RunTime.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

size_t Entries(const TempDir& dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path), {})); }

mode_t ModeOf(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(ReplaceFile, KeepsModeOwnerAndTheLink) {
    TempDir dir;
    dir.Write("A.CAT", "old");
    ::chmod((dir / "A.CAT").c_str(), 0600);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir / "A.CAT").c_str(), 1234, 4321), 0);
    }
    ASSERT_EQ(plat::ReplaceFile(dir / "A.CAT", "new"), 0);
    EXPECT_EQ(dir.Read("A.CAT"), "new");
    EXPECT_EQ(ModeOf(dir / "A.CAT"), 0600u);
    if (root) {
        struct stat st;
        ASSERT_EQ(::stat((dir / "A.CAT").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 4321u);
    }

    // Through a chain of two links, one relative and one absolute: the file at
    // the end is replaced and the links stay links.
    fs::create_directory(dir.Path / "real");
    dir.Write("real/T.CAT", "target");
    ::chmod((dir / "real/T.CAT").c_str(), 0640);
    fs::create_symlink(dir / "real/T.CAT", dir.Path / "MID.CAT");
    fs::create_symlink("MID.CAT", dir.Path / "L.CAT");
    ASSERT_EQ(plat::ReplaceFile(dir / "L.CAT", "through"), 0);
    EXPECT_TRUE(fs::is_symlink(dir.Path / "L.CAT"));
    EXPECT_TRUE(fs::is_symlink(dir.Path / "MID.CAT"));
    EXPECT_EQ(dir.Read("real/T.CAT"), "through");
    EXPECT_EQ(ModeOf(dir / "real/T.CAT"), 0640u);
    // A dangling link makes its target.
    fs::create_symlink("real/NEW.CAT", dir.Path / "D.CAT");
    ASSERT_EQ(plat::ReplaceFile(dir / "D.CAT", "made"), 0);
    EXPECT_EQ(dir.Read("real/NEW.CAT"), "made");

    // A new file gets the usual mode of a created file.
    mode_t mask = ::umask(022);
    ASSERT_EQ(plat::ReplaceFile(dir / "FRESH.CAT", ""), 0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir / "FRESH.CAT"), 0644u);
    EXPECT_EQ(dir.Read("FRESH.CAT"), "");
}

TEST(ReplaceFile, RefusesWhatItMustNotReplace) {
    TempDir dir;
    dir.Write("RO.CAT", "keep");
    ::chmod((dir / "RO.CAT").c_str(), 0444);
    EXPECT_EQ(plat::ReplaceFile(dir / "RO.CAT", "lost"), 5);  // also for root, as DOS refuses it
    EXPECT_EQ(plat::IoReason(5), "File access denied: the file is read-only");
    EXPECT_EQ(dir.Read("RO.CAT"), "keep");
    fs::create_directory(dir.Path / "DIR.CAT");
    EXPECT_EQ(plat::ReplaceFile(dir / "DIR.CAT", "x"), 5);
    EXPECT_TRUE(fs::is_directory(dir.Path / "DIR.CAT"));
    ASSERT_EQ(::mkfifo((dir / "FIFO.CAT").c_str(), 0644), 0);
    EXPECT_EQ(plat::ReplaceFile(dir / "FIFO.CAT", "x"), 5);
    EXPECT_EQ(plat::ReplaceFile(dir / "NODIR/X.CAT", "x"), 2);
    EXPECT_EQ(Entries(dir), 3u);  // no temporary left by any of them
}

TEST(ReplaceFile, AFileSizeLimitIsAnOrdinaryError) {
    TempDir dir;
    const std::string old(300, 'o');
    dir.Write("BIG.CAT", old);
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = {200, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int code = plat::ReplaceFile(dir / "BIG.CAT", std::string(400, 'n'));  // would die of SIGXFSZ unless ignored
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(code, 101);
    EXPECT_EQ(plat::IoReason(101), "File too large");
    EXPECT_EQ(dir.Read("BIG.CAT"), old);
    EXPECT_EQ(Entries(dir), 1u);
}

TEST(ReplaceFile, StaleTemporariesGoOnlyWhenNoWriterHoldsThem) {
    TempDir dir;
    dir.Write("V.CAT", "v");
    dir.Write(".V.CAT.voldex-abc123", "killed run");  // nobody holds it
    dir.Write(".V.CAT.voldex-xyz789", "writing");
    dir.Write(".W.CAT.voldex-abc123", "another file's");
    dir.Write(".V.CAT.voldex-abc", "not of the pattern");
    int held = ::open((dir / ".V.CAT.voldex-xyz789").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_EQ(plat::ReplaceFile(dir / "V.CAT", "w"), 0);
    EXPECT_FALSE(dir.Exists(".V.CAT.voldex-abc123"));
    EXPECT_TRUE(dir.Exists(".V.CAT.voldex-xyz789"));
    EXPECT_TRUE(dir.Exists(".W.CAT.voldex-abc123"));
    EXPECT_TRUE(dir.Exists(".V.CAT.voldex-abc"));
    ::close(held);
    EXPECT_EQ(dir.Read("V.CAT"), "w");
}
