// What the terminal backend sends for a keystroke in browse and in search over
// a full catalogue of 700 entries, against what the cells that changed need.
//
// The program runs in a pseudo-terminal (TERM=xterm-256color, 80x25); the
// bytes of one keystroke are all that arrive on the master side until the
// output has been quiet for a while. The same keys are replayed in-process on
// the headless machine, whose grid at each key wait is what the terminal was
// given to show; the cells whose character or attribute differ between two
// waits are the changed cells, each needing the UTF-8 bytes of its character.
// Exits 1 when a judged keystroke sends more than 1.5 times that.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/Catalog.h"
#include "platform/CodePage.h"
#include "platform/Headless.h"
#include "shell/Program.h"

namespace {

// Highest ratio of bytes sent to bytes needed that a judged key may reach. The closing FAIL and OK
// lines spell the figure out in their text, so the two have to change together.
constexpr double kLimit = 1.5;
// The silence that marks the end of one keystroke's output. A pause in the output longer than this
// would push the remaining bytes into the next key's count.
constexpr int kQuietMs = 300;

// One key in both of its forms. Pty and the Extended/Key pair must stand for the same key, because
// the bytes of one run are judged against the grids of the other.
struct Step {
    const char* Label;
    std::string Pty;  // bytes typed on the terminal
    bool Extended;    // the headless key: an extended key's scan code, or a character
    uint8_t Key;
    bool Judged;
};

// A plain key is the same single byte on the terminal and on the headless machine.
Step Char(const char* label, char c, bool judged = false) {
    return {label, std::string(1, c), false, static_cast<uint8_t>(c), judged};
}
Step Ext(const char* label, const char* seq, uint8_t scan, bool judged) { return {label, seq, true, scan, judged}; }

// A catalogue that looks lived in: 35 diskettes of 20 files, varied names,
// sizes, dates and descriptions, every fifth file an archive member.
std::string CatalogueBytes() {
    static const char* bases[] = {"README", "INSTALL", "SETUP", "PKXARC", "QEDIT", "LIST", "SORTKIT", "CHKDSK",
                                  "BASICA", "GAMES", "LETTER", "BUDGET", "TAXES88", "MODEM", "TERM", "NOTES",
                                  "FORMAT", "XCOPY", "MAKE", "LINK"};
    static const char* exts[] = {"COM", "EXE", "TXT", "DOC", "BAS", "DAT", "   "};
    static const char* words[] = {"program", "utility", "for", "the", "text", "editor", "letters", "to",
                                  "mother", "old", "version", "new", "game", "budget", "notes", "backup"};
    // A fixed seed gives the same catalogue on each run, so figures from different builds can be
    // compared.
    unsigned seed = 12345;
    auto rnd = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the number is drawn from
        // the upper half.
        return (seed >> 16) % n;
    };
    auto rec = [] {
        CatRecord r;
        // Records go to the file as raw memory, so each byte needs a defined value, fields left
        // unset included.
        std::memset(&r, 0, sizeof r);
        r.ArcFlag = ' ';
        return r;
    };
    std::string out;
    // The separator comes first because no volume rows are written ahead of it.
    CatRecord sep = rec();
    sep.Volume.Set("End.Vols...");
    out.append(reinterpret_cast<const char*>(&sep), sizeof sep);
    for (int i = 0; i < kPoolBlocks; ++i) {
        CatRecord r = rec();
        char vol[16];
        // Entries 0 to 19 get DISK01 and 20 to 39 DISK02; with 700 entries the last is DISK35.
        std::snprintf(vol, sizeof vol, "DISK%02d", i / 20 + 1);
        r.Volume.Set(std::string(vol) + std::string(11 - std::strlen(vol), ' '));
        std::string base = bases[rnd(20)];
        base = base.substr(0, 8);
        // Names are laid out as 8 + 3 characters without a dot: MAKE with TXT becomes "MAKE
        // TXT".
        r.Name.Set(base + std::string(8 - base.size(), ' ') + exts[rnd(7)]);
        r.Size = static_cast<int32_t>(1 + rnd(400000));
        // DOS packed date: years since 1980 from bit 9, month from bit 5, day below. The years run
        // from 1985 to 1991, and stopping at day 28 keeps the date valid in every month.
        r.Date = static_cast<uint16_t>((5 + rnd(7)) << 9 | (1 + rnd(12)) << 5 | (1 + rnd(28)));
        r.Time = static_cast<uint16_t>(rnd(24) << 11 | rnd(60) << 5);
        std::string d;
        for (unsigned w = 0, n = 2 + rnd(4); w < n; ++w) {
            if (w) d += ' ';
            d += words[rnd(16)];
        }
        r.Descr.Set(d.substr(0, 33));
        // Here i % 10 can only be 4 or 9, so the members belong to ARCHIV4 or ARCHIV9.
        if (i % 5 == 4) {
            r.ArcFlag = 'A';
            r.ArcName.Set("ARCHIV" + std::to_string(i % 10) + " ");
        }
        out.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return out;
}

std::string MakeDir(const std::string& catalogue) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array; the return
    // makes a string of it before the array goes away.
    char tmpl[] = "/tmp/voldex-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    std::string path = std::string(tmpl) + "/VOLDEX.CAT";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(catalogue.data(), 1, catalogue.size(), f) != catalogue.size()) {
        std::perror(path.c_str());
        std::exit(2);
    }
    std::fclose(f);
    return tmpl;
}

void RemoveDir(const std::string& dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// The grid at every key wait of the same run on the headless machine.
std::vector<plat::DisplayState> HeadlessGrids(const std::vector<Step>& steps, const std::string& dir) {
    plat::HeadlessMachine machine;
    for (const Step& s : steps) {
        if (s.Extended)
            machine.Ext(s.Key);
        else
            machine.Key(s.Key);
    }
    RunOptions options;
    options.StartDir = dir;
    try {
        // The script holds no key that quits, so running out of keys is the expected end, and the
        // grids gathered up to then are the result.
        RunVoldex(machine, options);
    } catch (const plat::ScriptEnded&) {
    }
    return machine.Waits;
}

// Everything the program sends until it has been quiet for quietMs.
size_t Drain(int fd, int quietMs) {
    size_t total = 0;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The timeout starts afresh after each chunk, so a long redraw is counted whole as long as
        // its gaps stay short.
        int r = ::poll(&p, 1, quietMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return total;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return total;  // the program ended
        total += static_cast<size_t>(n);
    }
}

// Repeats after a partial write or a signal; on another error it gives up silently.
void WriteAll(int fd, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        ssize_t n = ::write(fd, s.data() + at, s.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

struct CellCost {
    int Cells = 0;
    size_t Bytes = 0;
};

// Compares only the two settled screens: a cell that changed and changed back in between adds
// nothing to the need.
CellCost Changed(const plat::DisplayState& before, const plat::DisplayState& after) {
    CellCost c;
    for (int i = 0; i < plat::kCols * plat::kRows; ++i) {
        // Each cell is two bytes, character then attribute. A cell that changed colour alone still
        // costs its character, which has to be sent again to be repainted.
        if (before.Mem[2 * i] == after.Mem[2 * i] && before.Mem[2 * i + 1] == after.Mem[2 * i + 1]) continue;
        std::string utf8;
        plat::AppendUtf8(utf8, plat::Cp437ToUnicode(after.Mem[2 * i]));
        ++c.Cells;
        c.Bytes += utf8.size();
    }
    return c;
}

}  // namespace

int main() {
    // Order matters: each key acts on the screen the one before it left, and the last Esc returns
    // to the menu, where X can end the program.
    const std::vector<Step> steps = {
        Char("B (browse opens)", 'B'),
        Ext("browse PgDn", "\x1b[6~", 0x51, true),
        Ext("browse PgDn", "\x1b[6~", 0x51, true),
        Ext("browse PgDn", "\x1b[6~", 0x51, true),
        Ext("browse Down", "\x1b[B", 0x50, true),
        Ext("browse Down", "\x1b[B", 0x50, true),
        Ext("browse Down", "\x1b[B", 0x50, true),
        Char("Esc (menu)", '\x1b'),
        Char("D (search prompt)", 'D'),
        Char("typed text", 'p'),
        Char("typed text", 'r'),
        Char("typed text", 'o'),
        Char("Enter (first hits)", '\r'),
        Ext("search PgDn", "\x1b[6~", 0x51, true),
        Ext("search PgDn", "\x1b[6~", 0x51, true),
        Ext("search PgDn", "\x1b[6~", 0x51, true),
        Char("Esc (menu)", '\x1b'),
    };
    const std::string catalogue = CatalogueBytes();

    const std::string headlessDir = MakeDir(catalogue);
    const std::vector<plat::DisplayState> grids = HeadlessGrids(steps, headlessDir);
    RemoveDir(headlessDir);
    // There is one grid before the first key and one after each key, so 17 keys give 18 grids, and
    // key k lies between grids k and k + 1.
    if (grids.size() != steps.size() + 1) {
        std::fprintf(stderr, "the headless replay stopped after %zu of %zu keys\n", grids.size(), steps.size() + 1);
        return 2;
    }

    // A fresh directory, so that nothing the replay may have left behind reaches the terminal run.
    const std::string dir = MakeDir(catalogue);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    int master = -1;
    pid_t child = ::forkpty(&master, nullptr, nullptr, &ws);
    if (child < 0) {
        std::perror("forkpty");
        return 2;
    }
    if (child == 0) {
        // _exit leaves out the exit handlers and the stdio buffers copied from the parent. The
        // codes 126 and 127 come back through waitpid and fail the run at the end.
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::unsetenv("NO_COLOR");
        ::execl(VOLDEX_BINARY, VOLDEX_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }

    std::printf("Bytes the terminal backend sends per keystroke (pseudo-terminal, TERM=xterm-256color, 80x25),\n"
                "catalogue of %d entries. sent: bytes read from the terminal until %d ms of quiet.\n"
                "cells: cells whose character or attribute changed with the key (headless replay of the\n"
                "same keys); need: those cells' characters in UTF-8 bytes, with no cursor or colour codes.\n"
                "ratio = sent / need; keys marked * must stay at or below %.1f.\n\n",
                kPoolBlocks, kQuietMs, kLimit);
    std::printf("  %-22s %8s %7s %7s %7s\n", "key", "sent", "cells", "need", "ratio");
    // Loading comes before the first key, so a longer silence is asked for; start-up bytes still
    // on their way would be charged to B.
    size_t startup = Drain(master, 1500);
    std::printf("  %-22s %8zu\n", "(start-up, menu)", startup);

    bool over = false;
    for (size_t k = 0; k < steps.size(); ++k) {
        const Step& s = steps[k];
        WriteAll(master, s.Pty);
        size_t sent = Drain(master, kQuietMs);
        CellCost c = Changed(grids[k], grids[k + 1]);
        char ratio[32] = "-";
        if (c.Bytes > 0) std::snprintf(ratio, sizeof ratio, "%.2f", static_cast<double>(sent) / static_cast<double>(c.Bytes));
        // A need of 400 bytes allows up to 600. Where no cell changed there is no ratio, and a
        // judged key passes only if it sent nothing.
        bool bad = s.Judged && (c.Bytes > 0 ? static_cast<double>(sent) > kLimit * static_cast<double>(c.Bytes) : sent > 0);
        over = over || bad;
        std::printf("%c %-22s %8zu %7d %7zu %7s%s\n", s.Judged ? '*' : ' ', s.Label, sent, c.Cells, c.Bytes, ratio,
                    bad ? "  OVER LIMIT" : "");
    }

    WriteAll(master, "X");
    // Reading on keeps the program from blocking on a full terminal buffer while it shuts down.
    Drain(master, kQuietMs);
    int status = 0;
    pid_t done = 0;
    // Polls for up to about five seconds (50 waits of 100 ms); done stays 0 while the child is
    // still running.
    for (int tries = 0; tries < 50 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++tries) ::usleep(100000);
    if (done == 0) {
        ::kill(child, SIGTERM);
        ::waitpid(child, &status, 0);
        std::fprintf(stderr, "the program did not end after X\n");
    }
    ::close(master);
    RemoveDir(dir);
    // An unclean end returns 2 before any verdict is printed, so 1 is kept for a keystroke over
    // the limit.
    if (done == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the program did not end cleanly (status %d)\n", status);
        return 2;
    }
    std::printf("\n%s\n", over ? "FAIL: a keystroke sent more than 1.5 times what its changed cells need"
                                : "OK: every judged keystroke within 1.5");
    return over ? 1 : 0;
}
