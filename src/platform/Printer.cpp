#include "platform/Printer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Dos.h"
#include "platform/RunState.h"
#include "platform/RunTime.h"

namespace plat {

void PrinterWrite(const std::string& bytes) {
    if (bytes.empty()) return;
    std::string path = PrinterHostPath();
    std::FILE*& printer = Run().Printer;
    if (printer == nullptr) {
        printer = std::fopen(path.c_str(), "ab");
        if (printer == nullptr) RunError(IoCodeFromErrno(errno, true), "Printer", "LPT1", std::strerror(errno));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), printer) != bytes.size())
        RunError(IoCodeFromErrno(errno, true), "Printer", "LPT1", std::strerror(errno));
}

void PrinterFlush() {
    std::FILE* printer = Run().Printer;
    if (printer != nullptr && std::fflush(printer) != 0)
        RunError(IoCodeFromErrno(errno, true), "Printer", "LPT1", std::strerror(errno));
}

void PrinterReset() {
    std::FILE*& printer = Run().Printer;
    if (printer != nullptr) std::fclose(printer);
    printer = nullptr;
}

}  // namespace plat
