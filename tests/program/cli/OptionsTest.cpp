// The options every form takes: help, version and usage errors are answered
// before anything is read or written; -C names the start-up directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/CatBytes.h"
#include "support/CliRun.h"
#include "support/Program.h"
#include "support/TempDir.h"

namespace {

// Gives the bare names found directly in the directory, without descending into subdirectories.
// They are sorted because directory_iterator promises no order, so a caller can compare the result
// with a fixed list.
std::vector<std::string> Listing(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each case runs the binary in a fresh, empty directory, so a single name in the listing
// afterwards means that the run wrote something there.
TEST(Options, HelpVersionAndUsageErrorsTouchNoFile) {
    struct Case {
        std::vector<std::string> Args;
        int Code;
        // OutHas may stand anywhere in the output, and an empty one matches anything, so the error
        // cases leave standard output unchecked. ErrHas must open the error output; an empty one
        // demands that nothing was written there.
        std::string OutHas, ErrHas;
    } cases[] = {
        {{"--help"}, 0, "Usage: voldex", ""},
        {{"-h"}, 0, "Commands:", ""},
        {{"--version"}, 0, "voldex 1.", ""},
        {{"search", "--help"}, 0, "--glob", ""},
        {{"update", "--help"}, 0, "--label-from-name", ""},
        {{"--bogus"}, 2, "", "voldex: unrecognized option '--bogus'"},
        {{"list", "--format"}, 2, "", "voldex: option '--format' requires an argument"},
        {{"list", "--format", "xml"}, 2, "", "voldex: unknown format 'xml'"},
        {{"frobnicate"}, 2, "", "voldex: unknown command 'frobnicate'"},
        {{"search"}, 2, "", "voldex: search takes one TEXT"},
        {{"list", "extra"}, 2, "", "voldex: list takes no arguments"},
        {{"--max-entries", "40000"}, 2, "", "voldex: --max-entries takes a number from 1 to 32000"},
        {{"--max-volumes", "x"}, 2, "", "voldex: --max-volumes takes a number"},
        {{"--max-entries", "900", "list"}, 2, "", "voldex: --max-entries is an option of the full-screen program"},
        {{"-C"}, 2, "", "voldex: option '-C' requires an argument"},
        {{"-C", "/no/such/dir"}, 2, "", "voldex: -C /no/such/dir: No such file or directory"},
        {{"update", "--drive", "C:"}, 2, "", "voldex: --drive: C: is the start-up directory"},
        {{"export", "out.bin"}, 2, "", "voldex: export needs --format"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        CliResult r = RunVoldexBinary(dir.Str(), c.Args);
        std::string what = c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : "");
        EXPECT_EQ(r.Code, c.Code) << what << "\n" << r.Err;
        EXPECT_NE(r.Out.find(c.OutHas), std::string::npos) << what << "\n" << r.Out;
        // With a start position of 0, rfind can only match at the very beginning, which makes this
        // a prefix test: text after the expected message is allowed, text before it is not.
        if (c.ErrHas.empty()) EXPECT_EQ(r.Err, "") << what;
        else EXPECT_EQ(r.Err.rfind(c.ErrHas, 0), 0u) << what << "\n" << r.Err;
        // The message is built only when the check fails, that is when the listing has at least
        // one name, so front() is not reached on an empty vector.
        EXPECT_TRUE(Listing(dir).empty()) << what << " wrote " << Listing(dir).front();
    }
}

TEST(Options, StartUpDirectoryWorksFromAnywhere) {
    TempDir home, elsewhere;
    std::filesystem::create_directory(home.Path / "sub");
    const std::string cat = catbytes::VolumeRow("DISK1      ", "        100", 0x1067) + catbytes::SeparatorRow() +
                            catbytes::EntryRow("DISK1      ", "HELLO   TXT", 5, 0, 0x1067, "hi");
    // The catalogue lies one level below the configuration, so the listing can find it only by
    // following the path the configuration gives.
    home.Write("sub/VOLDEX.CAT", cat);
    // The configuration names its catalogue by drive and path; both follow -C.
    home.Write("VOLDEX.CFG", "A\r\nC:\\SUB\\VOLDEX.CAT\r\n120\r\n");
    // The same answers are expected from an unrelated directory, from the root and from the
    // directory that holds the catalogue itself. In the last, a path taken from the working
    // directory would become sub/sub/VOLDEX.CAT, which does not exist.
    for (const std::string& cwd : {elsewhere.Str(), std::string("/"), home.Str() + "/sub"}) {
        CliResult r = RunVoldexBinary(cwd, {"-C", home.Str(), "list", "--format", "csv"});
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_NE(r.Out.find("DISK1,HELLO.TXT,5,"), std::string::npos) << cwd << "\n" << r.Out;
        // --catalog is taken from the start-up directory too, after the command as well.
        r = RunVoldexBinary(cwd, {"list", "-C", home.Str(), "--catalog", "sub/VOLDEX.CAT"});
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_NE(r.Out.find("HELLO.TXT"), std::string::npos);
    }
    // Reading wrote neither a drive table nor a configuration.
    EXPECT_FALSE(home.Exists("VOLDEX.DRV"));
    EXPECT_TRUE(Listing(elsewhere).empty());
}

}  // namespace

namespace {

// The full-screen form: the options become the run's, nothing else happens yet.
TEST(Options, FullScreenFormCarriesItsOptionsIntoTheRun) {
    TempDir home;
    std::filesystem::create_directory(home.Path / "cats");
    home.Write("cats/MINE.CAT", catbytes::VolumeRow("DISK1      ", "        100", 0x1067) + catbytes::SeparatorRow() +
                                    catbytes::EntryRow("DISK1      ", "HELLO   TXT", 5, 0, 0x1067, "hi"));
    std::vector<std::string> args = {"voldex", "-C", home.Str(), "--catalog", "cats/MINE.CAT", "--max-entries",
                                     "5000", "--max-volumes", "300"};
    // The pointers lead into the strings of args, so args must stay alive and unchanged until
    // RunCommandLine is done with them.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    cli::Env env;
    cli::Outcome o = cli::RunCommandLine(static_cast<int>(argv.size()), argv.data(), env);
    // An assertion that ends the test, because the checks below and the program run rest on the
    // options in o.Run.
    ASSERT_TRUE(o.FullScreen);
    EXPECT_EQ(o.Run.StartDir, home.Str());
    EXPECT_EQ(o.Run.CatalogPath, home.Str() + "/cats/MINE.CAT");
    EXPECT_EQ(o.Run.MaxEntries, 5000);
    EXPECT_EQ(o.Run.MaxVolumes, 300);
    // Only the directory made above is there: parsing the options created no file beside it.
    EXPECT_TRUE(Listing(home) == (std::vector<std::string>{"cats"}));

    ProgramRun run;
    // The parsed options are handed over before Run(), so the opening screen shows whether the
    // limits took effect: 300 volume slots less the 1 in use give 299, while the file line is
    // expected to show the full 5000 beside its 1 file.
    run.Options = o.Run;
    run.Machine.Then([](const plat::DisplayState& d) {
        EXPECT_EQ(Row(d, 21, 19, 42), "1 Volumes Indexed, 299 index slots unused.");
        EXPECT_EQ(Row(d, 22, 20, 40), "1 Files in catalog: 5000 entries unused.");
    });
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 0);
    // X was the last key supplied, so the program must have ended on it without waiting for
    // another.
    EXPECT_FALSE(run.ScriptRanOut);
}

}  // namespace
