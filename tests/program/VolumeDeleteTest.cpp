// The E command: the label prompt, the question and the removal of a volume
// with every entry it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/Catalog.h"

#include "support/CatBytes.h"
#include "support/Keys.h"
#include "support/Program.h"
#include "support/ImageDrive.h"
#include "support/VolumeCatalog.h"

using plat::AttrAt;
using plat::CharAt;
using plat::DisplayState;

namespace {

const std::string kPrompt = "Enter label of volume to delete:";

std::string Entry(const std::string& vol, const std::string& name, int32_t size = 100) {
    return catbytes::EntryRow(volcat::Pad(vol, 11), name, size, catbytes::PackTime(9, 5, 0),
                              catbytes::PackDate(1988, 3, 7), "about " + name);
}

const uint16_t kDay = catbytes::PackDate(1988, 3, 7);

void ExpectMenuCounts(const DisplayState& d, const std::string& volumes, const std::string& entries) {
    EXPECT_EQ(Row(d, 21, 19, static_cast<int>(volumes.size())), volumes);
    EXPECT_EQ(Row(d, 22, 20, static_cast<int>(entries.size())), entries);
}

}  // namespace

// DISK1's entries lie at the start, in the middle and at the end of the pool;
// all go, the others keep their order, and so do the other volumes.
TEST(VolumeDelete, LowerCaseAnswerFindsVolumeAndYesRemovesItWithAllItsEntries) {
    const std::vector<volcat::Vol> vols = {
        {"WORK       ", "       1024", kDay}, {"DISK1      ", "     362496", kDay}, {"GAMES      ", "          0", kDay}};
    const std::string file = volcat::CatalogFile(
        vols, Entry("DISK1", "FIRST   TXT") + Entry("WORK", "A       COM") + Entry("DISK1", "MIDDLE  TXT") +
                  Entry("DISK1", "MIDDLE2 TXT") + Entry("GAMES", "B       EXE") +
                  Entry("WORK", "C       ARC") + Entry("DISK1", "LAST    TXT"));
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", file);
    run.Machine.Type("E")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 12, 30, 13), "Volume Delete");
            EXPECT_EQ(Row(d, 24), volcat::Pad("Hit B to see volumes in catalog, Enter for next step", 80));
            EXPECT_EQ(AttrAt(d, 1, 24), 0x0E);
        })
        .Key('\r')
        .Then([](const DisplayState& d) {
            // The prompt and its 11 blanks cover the hint only up to column 43.
            EXPECT_EQ(Row(d, 24), volcat::Pad(kPrompt + std::string(11, ' ') + "next step", 80));
            EXPECT_EQ(d.CursorCol, 33);
            EXPECT_EQ(d.CursorRow, 24);
        })
        .Type("disk1\r")
        .Then([](const DisplayState& d) {
            // The line end scrolled the prompt up by one row.
            EXPECT_EQ(Row(d, 23, 1, 43), volcat::Pad(kPrompt + "disk1", 43));
            EXPECT_EQ(Row(d, 25), volcat::Pad("Delete volume DISK1       Y or N ?", 80));
        })
        .Type("Y")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 24), volcat::Pad("Delete volume DISK1       Y or N ?Deleting volume DISK1      ", 80));
            EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
            EXPECT_EQ(AttrAt(d, 20, 25), 0xF0);
        })
        .Type(" ")
        .Then([](const DisplayState& d) {
            ExpectMenuCounts(d, "2 Volumes Indexed, 118 index slots unused.",
                             "3 Files in catalog: 698 entries unused.");
        })
        .Type("S ");  // save, and the key the save asks for
    // The exit finds the catalogue saved and asks nothing.
    run.Machine.Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"),
              volcat::CatalogFile({vols[0], vols[2]}, Entry("WORK", "A       COM") + Entry("GAMES", "B       EXE") +
                                                          Entry("WORK", "C       ARC")));
}

TEST(VolumeDelete, NoLeavesCatalogueAsItWasAndOtherKeysDoNotAnswer) {
    const std::string file = volcat::CatalogFile(volcat::Numbered(2), Entry("VOL01", "A       COM"));
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", file);
    // Alt-2 arrives as 0 and 79h, a small y; it must not answer the question.
    run.Machine.Type("E\rvol02\r").Type("q").Key(kEsc).Key('\r').Ext(0x79).Ext(0x15)
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 25), volcat::Pad("Delete volume VOL02       Y or N ?", 80));
        })
        .Type("n")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 24, 1, 43), "Delete volume VOL02       Y or N ?Cancelled");
            EXPECT_EQ(Row(d, 25, 20, 23), "Hit any key to continue");
        })
        .Type(" ")
        .Then([](const DisplayState& d) {
            ExpectMenuCounts(d, "2 Volumes Indexed, 118 index slots unused.",
                             "1 Files in catalog: 700 entries unused.");
        })
        .Type("X");  // unchanged: no save question
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    EXPECT_TRUE(run.Machine.Tones.empty());
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), file);
}

TEST(VolumeDelete, UnknownLabelsAskAgainUntilAnEmptyAnswerLeaves) {
    ProgramRun run;  // no volumes at all
    run.Machine.Type("E ")
        .Type("DISK1\r")
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 25, 20, 26), "Volume not found, re-enter");
            EXPECT_EQ(AttrAt(d, 20, 25), 0xF0);
            // A fresh prompt: the blanks cleared the last answer.
            EXPECT_EQ(Row(d, 24, 1, 43), volcat::Pad(kPrompt, 43));
            EXPECT_EQ(d.CursorCol, 33);
        })
        .Type("x\r")
        .Key('\r')
        .Then([](const DisplayState& d) {
            // Straight back to the menu, without "Hit any key to continue".
            EXPECT_EQ(Row(d, 9, 15, 26), "W) Show Volumes in Catalog");
        })
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    EXPECT_EQ(run.Machine.KeysRead, 12u);
}

TEST(VolumeDelete, BShowsTheVolumeListAndThePromptComesOverIt) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile(volcat::Numbered(3)));
    run.Machine.Type("Eb")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 3, 16, 11), "VOL01      "); })
        .Key(kEsc)
        .Then([](const DisplayState& d) {
            EXPECT_EQ(Row(d, 24, 1, 43), kPrompt + std::string(11, ' '));
            EXPECT_EQ(d.CursorCol, 33);
            EXPECT_EQ(d.CursorRow, 24);
            // The list and its frame stay around the prompt.
            EXPECT_EQ(Row(d, 5, 16, 11), "VOL03      ");
            EXPECT_EQ(CharAt(d, 14, 23), 0xBA);
            EXPECT_EQ(CharAt(d, 64, 24), 0xBA);
            EXPECT_EQ(CharAt(d, 14, 25), 0xC8);
        })
        .Key('\r')
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
}

// Labels written as typed may hold small letters. An answer is tried upper-
// cased first, then as typed.
TEST(VolumeDelete, LabelWithSmallLettersIsFoundAsTyped) {
    const std::vector<volcat::Vol> vols = {{"games      ", "       1024", kDay}, {"GAMES      ", "       2048", kDay}};
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile(vols, Entry("games", "LOWER   TXT") + Entry("GAMES", "UPPER   TXT")));
    run.Machine.Type("E\rgames\r")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 25, 1, 34), "Delete volume GAMES       Y or N ?"); })
        .Type("y ")
        .Then([](const DisplayState& d) {
            ExpectMenuCounts(d, "1 Volumes Indexed", "1 Files in catalog");
        })
        .Type("E\rgames\r")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 25, 1, 34), "Delete volume games       Y or N ?"); })
        .Type("y ")
        .Then([](const DisplayState& d) {
            ExpectMenuCounts(d, "0 Volumes Indexed", "0 Files in catalog");
        })
        .Type("S R")  // save, then load the saved file again
        .Then([](const DisplayState& d) {
            ExpectMenuCounts(d, "0 Volumes Indexed", "0 Files in catalog");
        })
        .Type("X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
}

// The whole road of a label with small letters: written as typed, catalogued
// by the update, and then erased by its name as typed.
TEST(VolumeDelete, ErasesAVolumeWhoseLabelWasWrittenInSmallLetters) {
    NEED_IMAGE_TOOLS();
    ImageRun r(1440, "", {SizedFile("README.TXT", 100)});
    r.Run.Machine.Type("Lgames\r")
        .Type("U ")
        .Key('\r')  // the new file's description
        .Type(" ")   // the update's closing key
        .Then([](const DisplayState& d) {
            ExpectMenuCounts(d, "1 Volumes Indexed", "1 Files in catalog");
        })
        .Type("E\rgames\r")
        .Then([](const DisplayState& d) { EXPECT_EQ(Row(d, 25, 1, 34), "Delete volume games       Y or N ?"); })
        .Type("y ")
        .Then([](const DisplayState& d) {
            ExpectMenuCounts(d, "0 Volumes Indexed", "0 Files in catalog");
        });
    r.Run.Run();
    EXPECT_EQ(r.Img.MtoolsLabel(), "games");
}

// Two volumes with one label: the later one leaves the index, and every
// entry with that label goes with it.
TEST(VolumeDelete, OfEqualLabelsTheLastIsRemoved) {
    const std::vector<volcat::Vol> vols = {
        {"DUP        ", "          1", kDay}, {"OTHER      ", "          2", kDay}, {"DUP        ", "          3", kDay}};
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile(vols, Entry("DUP", "A       TXT") + Entry("OTHER", "B       TXT")));
    run.Machine.Type("E\rdup\ry S X");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    EXPECT_EQ(run.Dir.Read("VOLDEX.CAT"), volcat::CatalogFile({vols[0], vols[1]}, Entry("OTHER", "B       TXT")));
}
