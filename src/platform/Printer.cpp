#include "platform/Printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/DriveTable.h"
#include "platform/RunState.h"
#include "platform/RunTime.h"
#include "platform/SafeFile.h"

namespace plat {

namespace {

constexpr int kNotReadyMs = 10000;  // a printer that takes nothing for this long is not ready

[[noreturn]] void PrinterError(int code) { RunError(code, "Printer", "LPT1 (" + PrinterHostPath() + ")", IoReason(code)); }

// LPT1 is a file or a device that takes bytes: a regular file, a character
// device (a printer port, a terminal) or a FIFO with a reader. Opened without
// blocking, so a FIFO without a reader is a printer that is not ready.
void OpenPrinter() {
    const std::string path = PrinterHostPath();
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ENXIO) PrinterError(IoCodeWithReason(152, "Printer not ready: nothing reads from it"));
        if (errno == EISDIR) PrinterError(IoCodeWithReason(5, "File access denied: a directory, not a printer"));
        PrinterError(IoCodeFromErrno(errno, true));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int code = IoCodeFromErrno(errno, true);
        ::close(fd);
        PrinterError(code);
    }
    // The memory devices other than /dev/null (/dev/zero, /dev/full, /dev/mem,
    // /dev/random ...) are no printer: one would lose the listing unnoticed.
    const bool memoryDevice = S_ISCHR(st.st_mode) && ::major(st.st_rdev) == 1 && ::minor(st.st_rdev) != 3;
    if (memoryDevice || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        PrinterError(IoCodeWithReason(
            5, "File access denied: " + (memoryDevice ? std::string("a memory device") : FileKindName(st.st_mode)) +
                   ", not a printer"));
    }
    // A reader that goes away makes the write fail, not the process end.
    std::signal(SIGPIPE, SIG_IGN);
    Run().Printer = fd;
}

}  // namespace

void PrinterWrite(const std::string& bytes) {
    if (bytes.empty()) return;
    if (Run().Printer < 0) OpenPrinter();
    const int printer = Run().Printer;
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(printer, bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            struct pollfd p = {printer, POLLOUT, 0};
            int ready = ::poll(&p, 1, kNotReadyMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) PrinterError(IoCodeWithReason(152, "Printer not ready: it takes no more"));
            continue;
        }
        if (errno == EPIPE) PrinterError(IoCodeWithReason(152, "Printer not ready: its reader went away"));
        PrinterError(IoCodeFromErrno(errno, true));
    }
}

void PrinterFlush() {
    // Every write goes straight to the file or device.
}

void PrinterReset() {
    int& printer = Run().Printer;
    if (printer >= 0) ::close(printer);
    printer = -1;
}

}  // namespace plat
