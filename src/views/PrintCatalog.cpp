#include "views/PrintCatalog.h"

#include <string>

#include "catalog/Catalog.h"
#include "platform/Printer.h"
#include "views/EntryLine.h"

namespace {

void PrintLine(const std::string& text) { plat::PrinterWrite(text + "\r\n"); }

}  // namespace

void PrintCatalog() {
    int line = 1;  // page line the next printed line lands on
    plat::PrinterWrite(PrinterSetup);
    for (int i = 1; i <= EntryCount; ++i) {
        if (line == 1) {
            PrintLine(EntryHeader);
            PrintLine("");
            line = 3;
        }
        PrintLine(EntryLine(*Entries[i]) + " " + ArchiveText(*Entries[i]));
        if (++line == 81) {
            for (int k = 81; k <= kPrintPageLines; ++k) PrintLine("");
            line = 1;
        }
    }
    plat::PrinterFlush();
}
