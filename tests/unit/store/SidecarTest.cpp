// The store beside the catalogue, looked at with the sqlite3 shell.
#include <gtest/gtest.h>

#include "store/Sidecar.h"
#include "support/DiskImages.h"

namespace {

std::string Sql(const std::string& db, const std::string& query) {
    return MustRun("sqlite3 -batch " + ShellQuote(db) + " " + ShellQuote(query)).Out;
}

store::HashedMedium SampleMedium() {
    store::HashedMedium m;
    m.Path = "/images/a.img";
    m.Format = "raw";
    m.Image = hash::DigestOf("abc", 3);
    m.FatUnreadable = {1};
    m.Unreadable = {1, 40};
    store::HashedEntry f;
    f.Name = "README  TXT";
    f.Bytes = hash::DigestOf("hello", 5);
    f.Unreadable = {40};
    store::HashedEntry member;
    member.Name = std::string("M\x81SIK   TXT");  // code page 437 u-umlaut
    member.ArcName = "PROGS   ";
    member.ArcCrc = 0xBEEF;
    member.Method = 8;
    member.Bytes = hash::DigestOf("", 0);
    store::HashedEntry again = member;
    again.Seq = 1;
    m.Entries = {f, member, again};
    return m;
}

}  // namespace

TEST(Sidecar, PathIsTheCatalogueNameWithDb) {
    struct Case {
        const char* Catalogue;
        const char* Store;
    } cases[] = {
        {"/x/VOLDEX.CAT", "/x/VOLDEX.DB"}, {"/x/my.cat", "/x/my.db"},  {"/x/Mixed.Cat", "/x/Mixed.DB"},
        {"/x/NOEXT", "/x/NOEXT.DB"},       {"/x.d/NOEXT", "/x.d/NOEXT.DB"}, {"/x/.hidden", "/x/.hidden.DB"},
    };
    for (const Case& c : cases) EXPECT_EQ(store::SidecarPath(c.Catalogue), c.Store) << c.Catalogue;
}

TEST(Sidecar, WhatIsPutIsReadBackAndReadableWithTheSqliteShell) {
    TempDir dir;
    store::Sidecar s;
    std::string reason;
    ASSERT_TRUE(store::OpenSidecar(dir / "V.DB", true, s, reason)) << reason;
    ASSERT_TRUE(store::BeginWrite(s, reason)) << reason;
    ASSERT_TRUE(store::PutVolume(s, "WORK1      ", SampleMedium(), "2026-01-02T03:04:05Z", reason)) << reason;
    ASSERT_TRUE(store::CommitWrite(s, reason)) << reason;

    std::vector<store::StoredVolume> vols;
    ASSERT_TRUE(store::LoadVolumes(s, vols, reason)) << reason;
    ASSERT_EQ(vols.size(), 1u);
    EXPECT_EQ(vols[0].Label, "WORK1      ");
    EXPECT_EQ(vols[0].Image, hash::DigestOf("abc", 3));
    EXPECT_EQ(vols[0].FatUnreadable, store::SectorList{1});
    EXPECT_EQ(vols[0].UnreadableCount, 2u);
    std::vector<store::StoredEntry> entries;
    ASSERT_TRUE(store::LoadEntries(s, "WORK1      ", entries, reason)) << reason;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Entry.Name, "README  TXT");
    EXPECT_EQ(entries[0].Entry.Unreadable, store::SectorList{40});
    EXPECT_FALSE(entries[0].Entry.IsMember());
    EXPECT_EQ(entries[1].Entry.Name, std::string("M\x81SIK   TXT"));
    EXPECT_EQ(entries[1].Entry.ArcCrc, 0xBEEF);
    EXPECT_EQ(entries[2].Entry.Seq, 1);
    bool found = false;
    std::string label;
    ASSERT_TRUE(store::VolumeByPath(s, "/images/a.img", label, found, reason));
    EXPECT_TRUE(found);
    EXPECT_EQ(label, "WORK1      ");
    store::CloseSidecar(s);

    // UTF-8 text and lower-case hex in the database, the version in user_version.
    EXPECT_EQ(Sql(dir / "V.DB", "PRAGMA user_version;"), "1\n");
    EXPECT_EQ(Sql(dir / "V.DB", "SELECT name, sha1 FROM entries WHERE arc_name = 'PROGS   ' AND seq = 0;"),
              "M\xc3\xbcSIK   TXT|da39a3ee5e6b4b0d3255bfef95601890afd80709\n");
    EXPECT_EQ(Sql(dir / "V.DB", "SELECT crc32, md5 FROM volumes;"), "352441c2|900150983cd24fb0d6963f7d28e17f72\n");

    // Putting the volume again replaces all it held.
    store::HashedMedium smaller = SampleMedium();
    smaller.Entries.resize(1);
    ASSERT_TRUE(store::OpenSidecar(dir / "V.DB", false, s, reason)) << reason;
    ASSERT_TRUE(store::BeginWrite(s, reason));
    ASSERT_TRUE(store::PutVolume(s, "WORK1      ", smaller, "2026-01-03T00:00:00Z", reason)) << reason;
    ASSERT_TRUE(store::CommitWrite(s, reason));
    store::CloseSidecar(s);
    EXPECT_EQ(Sql(dir / "V.DB", "SELECT count(*) FROM entries; SELECT count(*) FROM volumes;"), "1\n1\n");
}

TEST(Sidecar, AWriteNotCommittedLeavesTheStoreAsItWas) {
    TempDir dir;
    store::Sidecar s;
    std::string reason;
    ASSERT_TRUE(store::OpenSidecar(dir / "V.DB", true, s, reason)) << reason;
    ASSERT_TRUE(store::BeginWrite(s, reason));
    ASSERT_TRUE(store::PutVolume(s, "ONE        ", SampleMedium(), "t", reason)) << reason;
    ASSERT_TRUE(store::CommitWrite(s, reason));
    std::string before = Sql(dir / "V.DB", ".dump");
    ASSERT_TRUE(store::BeginWrite(s, reason));
    ASSERT_TRUE(store::PutVolume(s, "ONE        ", store::HashedMedium(), "t2", reason)) << reason;
    ASSERT_TRUE(store::PutVolume(s, "TWO        ", SampleMedium(), "t2", reason)) << reason;
    store::RollbackWrite(s);
    store::CloseSidecar(s);
    EXPECT_EQ(Sql(dir / "V.DB", ".dump"), before);
}

TEST(Sidecar, MissingStoreIsNoErrorAndForeignFilesAreLeftAlone) {
    TempDir dir;
    store::Sidecar s;
    std::string reason;
    ASSERT_TRUE(store::OpenSidecar(dir / "NONE.DB", false, s, reason)) << reason;
    EXPECT_EQ(s.Db, nullptr);
    EXPECT_FALSE(dir.Exists("NONE.DB"));
    std::vector<store::StoredVolume> vols;
    EXPECT_TRUE(store::LoadVolumes(s, vols, reason));
    EXPECT_TRUE(vols.empty());

    struct Case {
        const char* What;
        std::string Make;  // sqlite3 commands, or "" for a file of text
    } cases[] = {
        {"another program's database", "CREATE TABLE volumes(x);"},
        {"a store of a newer version", "PRAGMA application_id = 1448887384; PRAGMA user_version = 2;"},
        {"not a database", ""},
    };
    for (const Case& c : cases) {
        std::string path = dir / "F.DB";
        MustRun("rm -f " + ShellQuote(path));
        if (c.Make.empty())
            dir.Write("F.DB", "just some text, not a database at all, long enough to be looked at\n");
        else
            Sql(path, c.Make);
        std::string before = MustRun("sha1sum " + ShellQuote(path)).Out;
        EXPECT_FALSE(store::OpenSidecar(path, true, s, reason)) << c.What;
        EXPECT_NE(reason.find("F.DB"), std::string::npos) << c.What << ": " << reason;
        EXPECT_EQ(MustRun("sha1sum " + ShellQuote(path)).Out, before) << c.What;
    }
}
