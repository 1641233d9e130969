// Two processes saving one catalogue at the same moment, one of them slowed
// between writing its temporary file and putting it in place: the file is
// always one whole version, never a mixture, and no temporary is left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/SafeFile.h"
#include "support/CatBytes.h"
#include "support/TempDir.h"

using namespace catbytes;

namespace {

constexpr int kEntries = 700;

// A full catalogue whose every entry carries the writer's tag.
std::string Version(char tag) {
    std::string f = VolumeRow("DISK1      ", "     100000", PackDate(1990, 1, 2)) + SeparatorRow();
    for (int i = 0; i < kEntries; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "F%07d%cTX", i, tag);
        f += EntryRow("DISK1      ", name, i, 0, 0, std::string("written by ") + tag);
    }
    return f;
}

void SlowWriter(const std::string&) { ::usleep(40 * 1000); }

// Waits on the pipe for the start, then saves.
pid_t Saver(const std::string& path, const std::string& bytes, int startFd, bool slow) {
    pid_t pid = ::fork();
    if (pid == 0) {
        char go;
        if (::read(startFd, &go, 1) != 1) ::_exit(3);
        if (slow) plat::ReplaceFileHook = SlowWriter;
        ::_exit(plat::ReplaceFile(path, bytes) == 0 ? 0 : 1);
    }
    return pid;
}

}  // namespace

TEST(OverlappingSaves, TheFileIsAlwaysOneWholeVersion) {
    TempDir dir;
    const std::string path = dir / "VOLDEX.CAT";
    const std::string a = Version('A'), b = Version('B');
    int wonA = 0, wonB = 0;
    for (int trial = 0; trial < 24; ++trial) {
        dir.Write("VOLDEX.CAT", trial % 2 ? a : b);  // each trial starts from a complete file
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        const bool slowA = trial % 4 < 2;  // either one the slow writer, either one the earlier start
        pid_t pa = Saver(path, a, start[0], slowA);
        pid_t pb = Saver(path, b, start[0], !slowA);
        ASSERT_EQ(::write(start[1], "gg", 2), 2);
        ::close(start[0]);
        ::close(start[1]);
        for (pid_t p : {pa, pb}) {
            int status = 0;
            ASSERT_EQ(::waitpid(p, &status, 0), p);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "trial " << trial;
        }
        const std::string got = dir.Read("VOLDEX.CAT");
        ASSERT_TRUE(got == a || got == b) << "trial " << trial << ": a mixture of " << got.size() << " bytes";
        (got == a ? wonA : wonB)++;
        std::set<std::string> names;  // no entry lost, none doubled
        for (size_t at = 2 * 76; at < got.size(); at += 76) names.insert(GetStr(got, at + 12));
        EXPECT_EQ(names.size(), static_cast<size_t>(kEntries)) << "trial " << trial;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 1) << "trial " << trial;
    }
    // The slowed writer renames last, so the winners change with it: both
    // versions were really written over each other.
    EXPECT_GT(wonA, 0);
    EXPECT_GT(wonB, 0);
}
