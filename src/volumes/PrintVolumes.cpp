#include "volumes/PrintVolumes.h"

#include <string>

#include "catalog/Catalog.h"
#include "platform/Printer.h"
#include "views/PrintCatalog.h"
#include "volumes/VolumeList.h"

namespace {

constexpr int kPageLines = kPrintPageLines;
constexpr int kLastListLine = 80;  // lines 81-88 of a page stay empty

void PrintLine(const std::string& text) { plat::PrinterWrite(text + "\r\n"); }

}  // namespace

void PrintVolumes() {
    int c = 1;
    plat::PrinterWrite(PrinterSetup);
    for (int k = 1; k <= VolumeCount; ++k) {
        if (c == 1) {
            PrintLine(" Volume      DateCataloged      Empty Space");
            PrintLine("");
            c = 3;
        }
        PrintLine(VolumeLine(Vol(k)));
        ++c;
        if (c == kLastListLine + 1) {
            for (; c <= kPageLines; ++c) PrintLine("");
            c = 1;
        }
    }
    // A printer has the bytes as they are sent; the file behind it as well.
    plat::PrinterFlush();
}
