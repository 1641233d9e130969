#include "platform/Printer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Dos.h"
#include "platform/RunTime.h"

namespace plat {

namespace {
std::FILE* gPrinter = nullptr;
}

void PrinterWrite(const std::string& bytes) {
    if (bytes.empty()) return;
    std::string path = PrinterHostPath();
    if (gPrinter == nullptr) {
        gPrinter = std::fopen(path.c_str(), "ab");
        if (gPrinter == nullptr) RunError(IoCodeFromErrno(errno, true), "Printer", "LPT1", std::strerror(errno));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), gPrinter) != bytes.size())
        RunError(IoCodeFromErrno(errno, true), "Printer", "LPT1", std::strerror(errno));
}

void PrinterFlush() {
    if (gPrinter != nullptr && std::fflush(gPrinter) != 0)
        RunError(IoCodeFromErrno(errno, true), "Printer", "LPT1", std::strerror(errno));
}

void PrinterReset() {
    if (gPrinter != nullptr) std::fclose(gPrinter);
    gPrinter = nullptr;
}

}  // namespace plat
