// N and V: the order of the entries afterwards, equal keys included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/Catalog.h"
#include "screen/Console.h"
#include "screen/Text.h"
#include "views/Sort.h"

#include "support/Program.h"
#include "support/Records.h"

using plat::DisplayState;
using views_test::FillCatalog;
using views_test::MakeRecord;

namespace {

// Id is the entry's position before the sort, counted from 1. It tells entries with equal keys
// apart.
struct Item {
    std::string Key;
    int Id;
};

// The same diminishing-increment insertion sort, written out on its own:
// gaps 1, 4, 13, ... from the largest below the count (at least one pass of
// gap 1), each insertion stepping back while the earlier key is greater.
std::vector<int> ReferenceOrder(std::vector<Item> a) {
    const int n = static_cast<int>(a.size());
    // For 120 items the gaps are 1, 4, 13 and 40, as the next, 121, is too large. A gap equal to
    // the count is taken in but its pass does nothing, because i starts at h. Gap 1 is there even
    // for an empty list.
    std::vector<int> gaps{1};
    while (gaps.back() * 3 + 1 <= n) gaps.push_back(gaps.back() * 3 + 1);
    std::reverse(gaps.begin(), gaps.end());
    // Bytes compare as unsigned: with a signed char, 82h would be negative and sort before the
    // letters.
    auto greater = [](const std::string& x, const std::string& y) {
        return std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(),
                                            [](char p, char q) { return static_cast<unsigned char>(p) <
                                                                        static_cast<unsigned char>(q); });
    };
    for (int h : gaps) {
        for (int i = h; i < n; ++i) {
            Item t = a[static_cast<size_t>(i)];
            int j = i;
            // The comparison is strict, so equal keys do not pass each other within one chain. The
            // passes with larger gaps can still carry an entry over an equal one, which is why the
            // order of equal keys must be computed.
            while (j >= h && greater(a[static_cast<size_t>(j - h)].Key, t.Key)) {
                a[static_cast<size_t>(j)] = a[static_cast<size_t>(j - h)];
                j -= h;
            }
            a[static_cast<size_t>(j)] = t;
        }
    }
    std::vector<int> ids;
    for (const Item& it : a) ids.push_back(it.Id);
    return ids;
}

// 120 entries over 3 volumes and 6 names, so most keys occur many times; the
// description carries the entry's original position.
CatRecord Crowded(int i) {
    static const char* names[] = {"README  TXT", "AB         ", "ABC        ", "ab         ", "Z       COM",
                                  "\x82T      DOC"};
    static const char* vols[] = {"WORK       ", "BACKUP     ", "ARCHIVE    "};
    // The name index for i = 1 to 6 is 5, 4, 3, 2, 1, 0, so the first six entries have each name
    // once. KeyOrder relies on this to have no ties.
    int v = (i * 7) % 3, n = (i * 5 + i / 7) % 6;
    return MakeRecord(vols[v], names[n], i, 0, 0, std::to_string(i), i % 4 == 0 ? 'A' : ' ', "KIT");
}

// Reads the original positions back from the descriptions. Entries counts from 1, and a
// description that is not a number would make stoi throw.
std::vector<int> CurrentOrder() {
    std::vector<int> ids;
    for (int i = 1; i <= EntryCount; ++i) ids.push_back(std::stoi(Entries[i]->Descr.Str()));
    return ids;
}

void SortScenario(char key, bool byVolume, int n) {
    std::vector<Item> items;
    for (int i = 1; i <= n; ++i) {
        CatRecord r = Crowded(i);
        // Volumes are padded to 11 characters, so joining them to the name compares the volume
        // first and the name after it.
        items.push_back({byVolume ? r.Volume.Str() + r.Name.Str() : r.Name.Str(), i});
    }
    const std::vector<int> expected = ReferenceOrder(items);
    // Short lists may come out the same under both sorts, so the check applies from 20 entries up.
    // If Crowded is changed so that the two orders agree, the ASSERT stops the scenario before the
    // program runs.
    if (n >= 20) {
        // The fixture must tell this procedure from a stable sort.
        std::vector<Item> stable = items;
        std::stable_sort(stable.begin(), stable.end(), [](const Item& x, const Item& y) {
            return std::lexicographical_compare(x.Key.begin(), x.Key.end(), y.Key.begin(), y.Key.end(),
                                                [](char p, char q) {
                                                    return static_cast<unsigned char>(p) <
                                                           static_cast<unsigned char>(q);
                                                });
        });
        std::vector<int> stableIds;
        for (const Item& it : stable) stableIds.push_back(it.Id);
        ASSERT_NE(stableIds, expected);
    }

    ProgramRun run;
    // The catalogue is filled in the program's memory by a script step and sorted by the key that
    // follows. The last step runs inside Run too, so the locals it refers to are still alive.
    run.Machine.Then([n](const DisplayState&) { FillCatalog(n, Crowded); })
        .Key(static_cast<uint8_t>(key))
        .Then([&](const DisplayState& d) {
            EXPECT_EQ(CurrentOrder(), expected) << key << " n=" << n;
            const std::string count = std::to_string(n) + " Files in catalog:";
            EXPECT_EQ(Row(d, 22, 20, static_cast<int>(count.size())), count)
                << "the menu shows itself again";
        })
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut) << "a sort alone must not offer to save at exit";
}

}  // namespace

TEST(Sort, ByNameMatchesTheProcedureForEqualKeys) {
    // The counts lie around the gap steps: at 4 and 13 the largest gap has nothing to compare,
    // while at 14 gap 13 compares one pair. 0 and 1 leave nothing to sort.
    for (int n : {0, 1, 2, 3, 4, 13, 14, 120}) SortScenario('N', false, n);
}

TEST(Sort, ByVolumeMatchesTheProcedureForEqualKeys) {
    // 40 and 41 do the same for gap 40. The small v is typed here and the capital in KeyOrder, so
    // both cases of the key are covered.
    for (int n : {2, 40, 41, 120}) SortScenario('v', true, n);
}

TEST(Sort, KeyOrder) {
    // Blank padding puts AB before ABC, upper case before lower, and byte 82h
    // after every ASCII letter.
    ProgramRun run;
    run.Machine.Then([](const DisplayState&) { FillCatalog(6, Crowded); }).Type("N").Then([](const DisplayState&) {
        std::vector<std::string> names;
        for (int i = 1; i <= EntryCount; ++i) names.push_back(Entries[i]->Name.Str());
        EXPECT_EQ(names, (std::vector<std::string>{"AB         ", "ABC        ", "README  TXT", "Z       COM",
                                                   "ab         ", "\x82T      DOC"}));
    });
    run.Run();
    // Under V an entry of ARCHIVE sorts before one of BACKUP whatever its name.
    ProgramRun byVol;
    byVol.Machine.Then([](const DisplayState&) { FillCatalog(6, Crowded); }).Type("V").Then([](const DisplayState&) {
        // Starts at 2 because each entry is compared with the one before it. The string comparison
        // treats bytes as unsigned, as the sort does.
        for (int i = 2; i <= EntryCount; ++i)
            EXPECT_LE(Entries[i - 1]->Volume.Str() + Entries[i - 1]->Name.Str(),
                      Entries[i]->Volume.Str() + Entries[i]->Name.Str());
        EXPECT_EQ(Entries[1]->Volume.Str(), "ARCHIVE    ");
    });
    byVol.Run();
}

TEST(Sort, LeavesElementsPastTheCountAndWritesItsMessage) {
    plat::HeadlessMachine machine;
    // The sort is called directly here, without a program run, so the test attaches its own
    // machine. It must be detached at the end, before the local object goes away.
    plat::AttachMachine(&machine);
    plat::ResetDisplay();
    CatRecord recs[4] = {MakeRecord("V", "C", 0, 0, 0, ""), MakeRecord("V", "B", 0, 0, 0, ""),
                         MakeRecord("V", "A", 0, 0, 0, ""), MakeRecord("V", "0", 0, 0, 0, "")};
    // Slot 0 is unused, as the sort counts from 1. The fourth record's name "0" would come first
    // if it took part, so any reach past the count of 3 shows. Only pointers move; the records
    // stay in place.
    CatRecord* list[5] = {nullptr, &recs[0], &recs[1], &recs[2], &recs[3]};
    GotoXY(32, 19);
    SortByName(list, 3);
    EXPECT_EQ(list[1], &recs[2]);
    EXPECT_EQ(list[2], &recs[1]);
    EXPECT_EQ(list[3], &recs[0]);
    EXPECT_EQ(list[4], &recs[3]);
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(plat::RowText(plat::Display, 19, 32, 10), "Sorting...");
    // The message starts at the cursor, column 32, and its 10 characters leave the cursor at 42.
    // The next sort therefore writes its message there.
    EXPECT_EQ(plat::Display.CursorCol, 42);
    SortByVolume(list, 0);  // nothing to sort, the message still goes out
    EXPECT_EQ(plat::RowText(plat::Display, 19, 42, 10), "Sorting...");
    plat::AttachMachine(nullptr);
}
