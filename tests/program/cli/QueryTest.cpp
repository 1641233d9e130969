// list, volumes, search, dupes, stats and export on a catalogue written byte
// by byte; what they write is read back by python's csv and json modules and
// by the sqlite3 shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/CatBytes.h"
#include "support/TempDir.h"
#include "support/CliRun.h"

using namespace catbytes;

namespace {

// Runs the voldex binary on a small fixed catalogue and compares what it prints or exports with
// expected rows. The fixture writes that catalogue into its own temporary directory before a test,
// a subcommand's output is saved there as a file, and a python script flattens that file into
// "a|b|c" lines. Expected entries live in one table in catalogue order, so tests can name them by
// index. SQLite exports are queried through the sqlite3 shell instead, and the last test writes
// its own catalogues.
const uint16_t kDate = PackDate(1988, 3, 7), kTime = PackTime(9, 5, 30);

// A catalogue with code-page-437 names and descriptions, a quote and a comma
// in a description, members of two archives, a copy on another volume, a
// date that is no date and a volume without entries.
std::string Catalogue() {
    // Volume rows come first, then the separator, then entries. Entry order matters: kAll and the
    // search indexes follow it, with WORK1 and GAMES deliberately interleaved. The literal is
    // split after \xE1 because the e that follows is a hex digit and would be read as part of the
    // escape.
    return VolumeRow("WORK1      ", "     123456", PackDate(1988, 3, 8), 'x') +
           VolumeRow("GAMES      ", "         -1", PackDate(1990, 12, 31), 'y') +
           VolumeRow("EMPTY      ", "        512", PackDate(1991, 1, 2)) + SeparatorRow("        512", 0, 'z') +
           EntryRow("WORK1      ", "README  TXT", 1234, kTime, kDate, "Read \"me\", first") +
           EntryRow("WORK1      ", "CAF\x90    TXT", 10, kTime, PackDate(1989, 1, 2), "Stra\xE1" "e caf\x82") +
           EntryRow("WORK1      ", "PROGS   ARC", 5000, kTime, kDate, "") +
           EntryRow("WORK1      ", "SORT    EXE", 800, PackTime(23, 59, 58), kDate, "a sorter", '2', "PROGS   ") +
           EntryRow("GAMES      ", "SORT    EXE", 800, PackTime(23, 59, 58), kDate, "same file") +
           EntryRow("GAMES      ", "README  TXT", 999, kTime, kDate, "") +
           EntryRow("WORK1      ", "SORT    EXE", 800, PackTime(23, 59, 58), kDate, "", '8', "TOOLS   ") +
           EntryRow("GAMES      ", "NODATE", 1, 0, 0, "");
}

// The rows of a CSV or JSON table as "a|b|c" lines, read by python.
std::vector<std::string> Rows(const std::string& kind, const std::string& file, const std::string& fields,
                              const std::string& where = "") {
    // None is printed as <null>, so a JSON null stays distinct from an empty string. Opening the
    // CSV with newline='' leaves the CRLF line ends to the csv module. A given where picks one
    // list out of a JSON object; without it the top level itself must be a list.
    std::string script =
        "import csv, json, sys\n"
        "kind, path, fields = sys.argv[1], sys.argv[2], sys.argv[3].split(',')\n"
        "where = sys.argv[4] if len(sys.argv) > 4 else ''\n"
        "if kind == 'csv':\n"
        "    rows = list(csv.DictReader(open(path, newline='', encoding='utf-8')))\n"
        "else:\n"
        "    data = json.load(open(path, encoding='utf-8'))\n"
        "    rows = data[where] if where else data\n"
        "    assert isinstance(rows, list)\n"
        "for r in rows:\n"
        "    print('|'.join('<null>' if r[f] is None else str(r[f]) for f in fields))\n";
    TempDir t;
    t.Write("read.py", script);
    // kind, fields and where go to the shell unquoted, so they must stay plain words without
    // blanks. An empty where disappears from the command line, which is why the script checks the
    // length of sys.argv.
    ShellResult r = RunShell("python3 " + ShellQuote(t / "read.py") + " " + kind + " " + ShellQuote(file) + " " +
                             fields + " " + where);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    // After a failure the lines read so far are still returned.
    EXPECT_EQ(r.Code, 0) << r.Out;
    std::vector<std::string> lines;
    std::istringstream in(r.Out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// gtest builds a new fixture for each test, so files one test writes or overwrites do not reach
// another.
struct QueryFixture : ::testing::Test {
    TempDir Dir;
    void SetUp() override { Dir.Write("VOLDEX.CAT", Catalogue()); }

    // Runs a subcommand and keeps its output in a file for the readers.
    std::string Output(const std::vector<std::string>& args, const std::string& name) {
        CliResult r = RunVoldexBinary(Dir.Str(), args);
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        Dir.Write(name, r.Out);
        // Returning the path lets the call be nested directly inside Rows.
        return Dir / name;
    }
};

// Also the exact CSV header of list, so the order of the names matters.
const std::string kEntryFields = "volume,name,size,modified,description,archive,method";
// A missing archive is an empty string, while a missing method or date is null. The archive stored
// as "PROGS   " reads back as PROGS.ARC, and TOOLS.ARC is named although the catalogue has no
// entry for it.
const std::vector<std::string> kAll = {
    "WORK1|README.TXT|1234|1988-03-07T09:05:30|Read \"me\", first||<null>",
    "WORK1|CAFÉ.TXT|10|1989-01-02T09:05:30|Straße café||<null>",
    "WORK1|PROGS.ARC|5000|1988-03-07T09:05:30|||<null>",
    "WORK1|SORT.EXE|800|1988-03-07T23:59:58|a sorter|PROGS.ARC|2",
    "GAMES|SORT.EXE|800|1988-03-07T23:59:58|same file||<null>",
    "GAMES|README.TXT|999|1988-03-07T09:05:30|||<null>",
    "WORK1|SORT.EXE|800|1988-03-07T23:59:58||TOOLS.ARC|8",
    "GAMES|NODATE|1|<null>|||<null>",
};

TEST_F(QueryFixture, ListAsCsvAndJsonReadsBackWithUtf8Names) {
    std::vector<std::string> csvRows = Rows("csv", Output({"list", "--format", "csv"}, "l.csv"), kEntryFields);
    // CSV has no null: an empty field stands for it.
    std::vector<std::string> expectCsv;
    for (std::string s : kAll) {
        // Erases the six characters of each marker: "GAMES|NODATE|1|<null>|||<null>" becomes
        // "GAMES|NODATE|1||||".
        for (size_t at; (at = s.find("<null>")) != std::string::npos;) s.erase(at, 6);
        expectCsv.push_back(s);
    }
    EXPECT_EQ(csvRows, expectCsv);
    EXPECT_EQ(Rows("json", Output({"list", "--format=json"}, "l.json"), kEntryFields), kAll);
    // RFC 4180: CRLF line ends, the header first, quotes doubled.
    std::string raw = Dir.Read("l.csv");
    // Without a CRLF, find gives npos and substr returns the whole file, so the comparison fails
    // as it should.
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), kEntryFields);
    EXPECT_NE(raw.find("\"Read \"\"me\"\", first\""), std::string::npos);
}

TEST_F(QueryFixture, ListAsTextIsAlignedForPeople) {
    CliResult r = RunVoldexBinary(Dir.Str(), {"list"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::istringstream in(r.Out);
    std::string header, line;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("Volume  Name        Size  Modified", 0), 0u) << header;
    // Sizes end in the column where the heading "Size" ends, counted in characters.
    const size_t sizeEnd = header.find("Size") + 4;
    int lines = 0;
    while (std::getline(in, line)) {
        // One character a code point: the first byte of each stands for it.
        std::string chars;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. CAFÉ.TXT takes nine
        // bytes but counts as eight characters; counting bytes would shift its size column by one.
        for (char c : line)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) chars += (static_cast<unsigned char>(c) & 0x80) ? '*' : c;
        // Must stop the test here, since the next check indexes chars at sizeEnd - 1.
        ASSERT_GE(chars.size(), sizeEnd) << line;
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(chars[sizeEnd - 1]))) << line;
        EXPECT_TRUE(chars.size() == sizeEnd || chars[sizeEnd] == ' ') << line;
        ++lines;
    }
    EXPECT_EQ(lines, 8);
    EXPECT_NE(r.Out.find("CAFÉ.TXT"), std::string::npos);
}

TEST_F(QueryFixture, VolumesWithTheirCounts) {
    // Members count as entries but not as bytes: WORK1 has 5 entries, yet 1234 + 10 + 5000 = 6244
    // leaves out both 800-byte members. A stored free space of -1 reads as null.
    EXPECT_EQ(Rows("json", Output({"volumes", "--format", "json"}, "v.json"), "label,free,cataloged,entries,bytes"),
              (std::vector<std::string>{"WORK1|123456|1988-03-08|5|6244", "GAMES|<null>|1990-12-31|3|1800",
                                        "EMPTY|512|1991-01-02|0|0"}));
}

TEST_F(QueryFixture, SearchByTheFullScreenRuleAndByPattern) {
    // Plain search looks in names and descriptions and ignores ASCII case, but É and é stay
    // different. It sees the stored, blank-padded name, whereas --glob matches the whole dotted
    // name, so NODAT does not find NODATE.
    struct Case {
        std::vector<std::string> Args;
        std::vector<size_t> Hits;  // indexes into kAll
    } cases[] = {
        {{"search", "readme"}, {0, 5}},
        {{"search", "E  T"}, {0, 5}},                     // across the blanks between name and extension
        {{"search", "--names", "README.TXT"}, {}},        // stored names hold no dot
        {{"search", "--descriptions", "STRASSE"}, {}},
        {{"search", "--descriptions", "straße"}, {1}},    // UTF-8 typed, code page 437 searched
        {{"search", "CAFÉ"}, {1}},
        {{"search", "café"}, {1}},                        // in the description; the name's É is not é
        {{"search", "--names", "café"}, {}},
        {{"search", "SAME"}, {4}},
        {{"search", "--names", "SAME"}, {}},
        {{"search", "--glob", "s*.exe"}, {3, 4, 6}},
        {{"search", "--glob", "[!R]*.TXT"}, {1}},
        {{"search", "--glob", "NODATE"}, {7}},
        {{"search", "--glob", "NODAT"}, {}},
        {{"search", ""}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.Args;
        args.push_back("--format=json");
        std::vector<std::string> expect;
        for (size_t h : c.Hits) expect.push_back(kAll[h]);
        // Hits must come back in catalogue order, as the vectors are compared element by element.
        // The pattern is the last argument of a case and labels a failure.
        EXPECT_EQ(Rows("json", Output(args, "s.json"), kEntryFields), expect) << c.Args.back();
    }
}

TEST_F(QueryFixture, DupesAreGroupedWithWhereEachCopyIs) {
    // The three SORT.EXE entries share name, size and time and form group 1. The two README.TXT
    // entries differ in size, 1234 against 999, and are not listed.
    EXPECT_EQ(Rows("csv", Output({"dupes", "--format", "csv"}, "d.csv"), "group,volume,archive,description"),
              (std::vector<std::string>{"1|WORK1|PROGS.ARC|a sorter", "1|GAMES||same file", "1|WORK1|TOOLS.ARC|"}));
}

TEST_F(QueryFixture, StatsCountEverything) {
    // Files and members are counted apart: 6 + 2 = 8 entries, and 8044 bytes exclude the 1600 of
    // the members. Free space is 123456 + 512 = 123968, without the unknown value of GAMES. The
    // undated entry does not affect oldest or newest.
    EXPECT_EQ(Rows("json", Output({"stats", "--format", "json"}, "st.json"),
                   "volumes,entries,files,members,bytes,member_bytes,free,oldest,newest"),
              (std::vector<std::string>{"3|8|6|2|8044|1600|123968|1988-03-07T09:05:30|1989-01-02T09:05:30"}));
    CliResult r = RunVoldexBinary(Dir.Str(), {"stats"});
    EXPECT_NE(r.Out.find("Archive members:   2\n"), std::string::npos) << r.Out;
}

TEST_F(QueryFixture, ExportSqliteIsReadyForTheShell) {
    CliResult r = RunVoldexBinary(Dir.Str(), {"export", "--format", "sqlite", "cat.db"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The shell prints columns separated by | and NULL as nothing, so the queries below test for
    // NULL in SQL.
    auto q = [&](const std::string& sql) { return MustRun("sqlite3 " + ShellQuote(Dir / "cat.db") + " " + ShellQuote(sql)).Out; };
    EXPECT_EQ(q("SELECT count(*) FROM entries; SELECT count(*) FROM volumes;"), "8\n3\n");
    EXPECT_EQ(q("SELECT v.label, e.name, e.description FROM entries e JOIN volumes v ON v.id = e.volume_id "
                "WHERE e.name LIKE 'CAF%'"),
              "WORK1|CAFÉ.TXT|Straße café\n");
    EXPECT_EQ(q("SELECT name, archive, method FROM entries WHERE method IS NOT NULL ORDER BY id"),
              "SORT.EXE|PROGS.ARC|2\nSORT.EXE|TOOLS.ARC|8\n");
    EXPECT_EQ(q("SELECT label, free IS NULL, cataloged FROM volumes ORDER BY id"),
              "WORK1|0|1988-03-08\nGAMES|1|1990-12-31\nEMPTY|0|1991-01-02\n");
    EXPECT_EQ(q("SELECT count(*) FROM entries WHERE modified IS NULL"), "1\n");
    std::string indexes = q("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
    EXPECT_NE(indexes.find("entries_name"), std::string::npos);
    EXPECT_NE(indexes.find("volumes_label"), std::string::npos);
    // The plan takes the index for a name.
    EXPECT_NE(q("EXPLAIN QUERY PLAN SELECT * FROM entries WHERE name = 'SORT.EXE'").find("entries_name"),
              std::string::npos);
}

TEST_F(QueryFixture, ExportCsvAndJsonHoldTheWholeCatalogue) {
    // No --format is given here, yet the result must parse as JSON. Unlike list, which prints a
    // bare array, export writes an object holding "entries" and "volumes".
    ASSERT_EQ(RunVoldexBinary(Dir.Str(), {"export", "all.json"}).Code, 0);
    EXPECT_EQ(Rows("json", Dir / "all.json", kEntryFields, "entries"), kAll);
    EXPECT_EQ(Rows("json", Dir / "all.json", "label,free", "volumes"),
              (std::vector<std::string>{"WORK1|123456", "GAMES|<null>", "EMPTY|512"}));
    ASSERT_EQ(RunVoldexBinary(Dir.Str(), {"export", "--format=csv", "all.txt"}).Code, 0);
    std::vector<std::string> rows = Rows("csv", Dir / "all.txt", "volume,name,volume_free,volume_cataloged");
    // Eight entries plus one row for the volume EMPTY. The check must stop the test, because
    // rows[8] is read next.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], "WORK1|README.TXT|123456|1988-03-08");
    EXPECT_EQ(rows[8], "EMPTY||512|1991-01-02");  // a volume without entries is not lost
    // "-" is standard output.
    CliResult out = RunVoldexBinary(Dir.Str(), {"export", "--format=csv", "-"});
    EXPECT_EQ(out.Code, 0);
    // Has to run before all.txt is overwritten below, as that file is the reference.
    EXPECT_EQ(out.Out, Dir.Read("all.txt"));
    // An existing file is replaced whole, and no temporary file stays.
    Dir.Write("all.txt", std::string(100000, 'x'));
    // The filler is far longer than the export, so a tail left behind would add to the nine rows.
    ASSERT_EQ(RunVoldexBinary(Dir.Str(), {"export", "--format=csv", "all.txt"}).Code, 0);
    EXPECT_EQ(Rows("csv", Dir / "all.txt", "volume").size(), 9u);
    for (const auto& e : std::filesystem::directory_iterator(Dir.Path))
        EXPECT_NE(e.path().filename().string().rfind(".all.txt", 0), 0u) << e.path();
}

TEST(QueryFiles, EmptyAndSeparatorlessCataloguesLoadAsTheProgramLoadsThem) {
    TempDir dir;
    dir.Write("VOLDEX.CAT", "");
    CliResult r = RunVoldexBinary(dir.Str(), {"list", "--format", "json"});
    EXPECT_EQ(r.Code, 0);
    // An empty catalogue still gives valid JSON, an empty array.
    EXPECT_EQ(r.Out, "[]\n");
    // Without a separator every record is a volume row, the last one dropped.
    dir.Write("VOLDEX.CAT", VolumeRow("A          ", "          1", kDate) + VolumeRow("B          ", "          2", kDate) +
                                EntryRow("A          ", "X", 1, 0, kDate, ""));
    // Three records and no separator: A and B remain as volumes, and the entry row at the end is
    // the one dropped, so both counts are 0.
    r = RunVoldexBinary(dir.Str(), {"volumes", "--format", "csv"});
    EXPECT_EQ(r.Out, "label,free,cataloged,entries,bytes\r\nA,1,1988-03-07,0,0\r\nB,2,1988-03-07,0,0\r\n");
    r = RunVoldexBinary(dir.Str(), {"list", "--catalog", "NONE.CAT"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Err.rfind("voldex: ", 0), 0u) << r.Err;
    // Reading a catalogue that does not exist must fail without creating it.
    EXPECT_FALSE(dir.Exists("NONE.CAT"));
}

}  // namespace
