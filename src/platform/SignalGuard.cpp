#include "platform/SignalGuard.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace plat {

namespace {

constexpr int kHangUpSignals[] = {SIGHUP, SIGTERM};
constexpr int kAllSignals[] = {SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGHUP, SIGTERM, SIGTSTP};
constexpr int kSignalCount = sizeof kAllSignals / sizeof kAllSignals[0];

struct termios gShellModes;
struct termios gProgramModes;
volatile sig_atomic_t gHaveProgramModes = 0;
volatile sig_atomic_t gActive = 0;  // the program's screen is on the terminal
std::atomic<int> gHangUp{0};  // lock-free, so safe in a handler and across threads
std::atomic<int> gRedraw{0};  // also read by the presenter thread
char gLeave[512];
size_t gLeaveSize = 0;
char gEnter[512];
size_t gEnterSize = 0;
struct sigaction gOld[kSignalCount];
bool gArmed = false;

void WriteRaw(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void LeaveTerminal() {
    if (!gActive) return;
    gActive = 0;
    WriteRaw(gLeave, gLeaveSize);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gShellModes);
}

void OnCrash(int sig) {
    int saved = errno;
    LeaveTerminal();
    errno = saved;
    // Default action once the handler returns (a fault re-faults at once).
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void OnHangUp(int sig) {
    int saved = errno;
    LeaveTerminal();
    // A hang-up often comes twice (the terminal's and its owner's): the first
    // one counts.
    int none = 0;
    gHangUp.compare_exchange_strong(none, sig);
    errno = saved;
}

void OnStop(int) {
    int saved = errno;
    bool wasActive = gActive != 0;
    LeaveTerminal();
    struct sigaction dfl = {}, mine = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);  // stops here until SIGCONT
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::sigaction(SIGTSTP, &mine, nullptr);
    if (wasActive && gHangUp.load() == 0) {
        if (gHaveProgramModes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gProgramModes);
        WriteRaw(gEnter, gEnterSize);
        gActive = 1;
        gRedraw.store(1);
    }
    errno = saved;
}

void Copy(char* to, size_t& size, size_t cap, const std::string& from) {
    size = from.size() < cap ? from.size() : cap;
    std::memcpy(to, from.data(), size);
}

}  // namespace

void ArmSignalGuard(const struct termios& shell, const std::string& leave, const std::string& enter) {
    gShellModes = shell;
    Copy(gLeave, gLeaveSize, sizeof gLeave, leave);
    Copy(gEnter, gEnterSize, sizeof gEnter, enter);
    gHangUp.store(0);
    gRedraw.store(0);
    gHaveProgramModes = 0;
    gActive = 1;
    if (gArmed) return;
    for (int i = 0; i < kSignalCount; ++i) {
        int sig = kAllSignals[i];
        struct sigaction sa = {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = OnCrash;
        for (int h : kHangUpSignals)
            if (h == sig) sa.sa_handler = OnHangUp;
        if (sig == SIGTSTP) sa.sa_handler = OnStop;
        ::sigaction(sig, nullptr, &gOld[i]);
        // A signal the user had ignored (nohup) stays ignored; a terminal
        // that goes away is still noticed by the key wait.
        bool external = sig == SIGHUP || sig == SIGTERM || sig == SIGINT || sig == SIGQUIT;
        if (external && gOld[i].sa_handler == SIG_IGN) continue;
        // No SA_RESTART: a key wait comes back to look at what happened.
        ::sigaction(sig, &sa, nullptr);
    }
    gArmed = true;
}

void SetProgramModes(const struct termios& program) {
    gProgramModes = program;
    gHaveProgramModes = 1;
}

void TerminalReleased() { gActive = 0; }

void DisarmSignalGuard() {
    gActive = 0;
    if (!gArmed) return;
    for (int i = 0; i < kSignalCount; ++i) {
        // After a hang-up the run is still keeping its work: a late second
        // SIGHUP or SIGTERM must not end it half-way.
        bool hangUp = kAllSignals[i] == SIGHUP || kAllSignals[i] == SIGTERM;
        if (hangUp && gHangUp.load() != 0) continue;
        ::sigaction(kAllSignals[i], &gOld[i], nullptr);
    }
    gArmed = false;
}

int PendingHangUp() { return gHangUp.load(); }

void NoteHangUp(int signal) {
    int none = 0;
    gHangUp.compare_exchange_strong(none, signal);
}

bool TakeRedrawRequest() { return gRedraw.exchange(0) != 0; }

bool RedrawPending() { return gRedraw.load() != 0; }

void SuspendProcess() { ::raise(SIGTSTP); }

}  // namespace plat
