// The T command: the volume list on the printer stream, 88-line pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CatBytes.h"
#include "support/Program.h"
#include "support/VolumeCatalog.h"

namespace {

// Split in two because a hex escape takes in all hex digits that follow it: joined up, the 0 would
// become part of the escape.
const std::string kSetup = "\x1B\x0F\x1B" "0";
const std::string kHeading = " Volume      DateCataloged      Empty Space\r\n\r\n";
// Eight line ends. With the 2 heading lines and 78 volumes they make 2 + 78 + 8 = 88 lines, so a
// change to one count must be balanced in the others.
const std::string kPageEnd = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

// VOLnn, 7 March 1988, nn * 1000 bytes free, as a printed line.
std::string Printed(int k) {
    std::string free = std::to_string(k * 1000);
    // Free space is right-aligned in 11 columns: for k = 79, "79000" gets six blanks. A text
    // longer than 11 would wrap the unsigned count.
    return volcat::VolName(k) + "             3/07/88       " + std::string(11 - free.size(), ' ') + free + "\r\n";
}

std::string PrintOf(int count) {
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile(volcat::Numbered(count)));
    run.Machine.Type("TX");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.ScriptRanOut);
    return run.Dir.Read("LPT1.PRN");
}

}  // namespace

TEST(PrintVolumes, PagesOf78VolumesUnderAHeading) {
    // With no volumes the setup codes still go out, but no heading.
    EXPECT_EQ(PrintOf(0), kSetup);

    std::string page1 = kSetup + kHeading;
    for (int k = 1; k <= 78; ++k) page1 += Printed(k);
    page1 += kPageEnd;
    // A full page ends with its 8 empty lines and nothing after them.
    EXPECT_EQ(PrintOf(78), page1);
    // Volume 79 opens a second page, and this short last page gets no closing empty lines.
    EXPECT_EQ(PrintOf(79), page1 + kHeading + Printed(79));
}

TEST(PrintVolumes, PrintsInTheOrderASortLeft) {
    using namespace catbytes;
    const uint16_t day = PackDate(2005, 11, 12);
    ProgramRun run;
    run.Dir.Write("VOLDEX.CAT", volcat::CatalogFile({{"ZED        ", "     362496", day},
                                                     {"ALPHA      ", "          0", day}}));
    run.Machine.Type("WL").Key(27).Type("TX");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Dir.Read("LPT1.PRN"), kSetup + kHeading + "ALPHA            11/12/05                 0\r\n" +
                                            "ZED              11/12/05            362496\r\n");
}
