#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/Terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/KeyTable.h"
#include "platform/RunTime.h"
#include "platform/ScreenWriter.h"
#include "platform/SignalGuard.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// How long the program may work without reading a key before the screen it
// has drawn so far is shown.
constexpr auto kShowWorkAfter = std::chrono::milliseconds(100);
// How often a key wait looks at signals that arrived meanwhile.
constexpr int kWaitSliceMs = 250;

constexpr const char* kOscTitle = "\033]2;";

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlZ = 0x1A;

constexpr const char* kTooSmallFormat =
    "VOLDEX needs a terminal of at least %dx%d; this one is %dx%d. Enlarge it to go on; Ctrl+C quits.";

// Splits a message at blanks into lines no wider than width.
std::vector<std::string> WrapWords(const std::string& text, int width) {
    std::vector<std::string> rows;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            rows.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        i = end + 1;
    }
    if (!line.empty()) rows.push_back(line);
    return rows;
}

void Pause(int ms) {
    if (ms <= 0) return;
    struct timespec t = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::string& s) { return WriteAll(fd, s.data(), s.size()); }

std::string Cap(const char* name) {
    std::string n = name;
    const char* s = tigetstr(n.data());
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? std::string() : std::string(s);
}

// Terminal names whose window title is set with OSC 2 even though their
// description has no status line.
bool TitledByName(const char* term) {
    for (const char* prefix : {"xterm", "rxvt", "screen", "tmux", "alacritty", "foot", "kitty", "st-", "gnome",
                               "konsole", "vte", "putty", "wezterm", "contour"})
        if (std::strncmp(term, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// The sequences that take the terminal off the program's screen and back,
// from its description; the fixed ones stand in for what it lacks.
void ScreenSwitches(bool xtermLike, std::string& leave, std::string& enter) {
    std::string sgr0 = Cap("sgr0"), rmacs = Cap("rmacs"), cnorm = Cap("cnorm"), rmkx = Cap("rmkx"),
                rmcup = Cap("rmcup"), smcup = Cap("smcup"), smkx = Cap("smkx");
    leave = (sgr0.empty() ? "\033[0m" : sgr0) + rmacs + (cnorm.empty() ? "\033[?25h" : cnorm) + rmkx + rmcup;
    if (xtermLike) leave += "\033[0 q";
    leave += "\r\n";
    enter = smcup + smkx;
}

}  // namespace

struct TerminalMachine::State {
    SCREEN* Screen = nullptr;
    FILE* Out = nullptr;  // ncurses' output stream, on its own descriptor
    int OutFd = -1;
    bool Started = false;
    bool Restored = false;
    bool HangUpThrown = false;
    struct termios ShellModes = {};
    ColourMode Mode = ColourMode::Mono;
    bool XtermLike = false;  // understands DECSCUSR cursor shapes and the window-size request
    std::string TitleStart, TitleEnd;  // empty: the terminal has no title
    bool TitlePushed = false;
    bool Utf8 = true;
    DynamicKeys Keys;
    std::deque<KeyEvent> Pending;  // keys read ahead by KeyWaiting
    int ReadErrors = 0;
    DisplayState Last{};
    bool HaveLast = false;

    // Everything below is shared with the presenter thread and guarded by Mu:
    // the writer's view of the terminal, and the grid of the last whole
    // screen operation.
    std::mutex Mu;
    std::condition_variable Wake;
    std::thread Presenter;
    bool PresenterOn = false;
    bool Quit = false;
    bool Busy = false;  // the program runs outside the backend
    Clock::time_point LastCall;
    DisplayState Snap{};
    bool SnapNew = false;
    TermCaps Caps;
    ScreenShown Shown;

    bool TooSmall() const { return COLS < kCols || LINES < kRows; }

    // Sends the frame that shows d. Mu held.
    void Draw(const DisplayState& d) { WriteAll(OutFd, WriteScreen(Caps, Shown, d)); }

    // ---- Calls from the program ----

    // Marks the program as inside the backend (the presenter keeps off the
    // terminal) and delivers a hang-up that has happened.
    void Enter(bool throws = true) {
        {
            std::lock_guard<std::mutex> lock(Mu);
            Busy = false;
        }
        if (throws) CheckHangUp();
    }
    void Exit() {
        {
            std::lock_guard<std::mutex> lock(Mu);
            Busy = true;
            LastCall = Clock::now();
            SnapNew = false;
        }
        Wake.notify_one();
    }
    struct Call {
        State& S;
        explicit Call(State& s, bool throws = true) : S(s) { S.Enter(throws); }
        ~Call() { S.Exit(); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
    };

    void CheckHangUp() {
        int sig = PendingHangUp();
        if (sig == 0 || HangUpThrown) return;
        HangUpThrown = true;
        RestoreTerminal(false);
        throw HangUp{sig};
    }

    // After a stop and resume: the terminal shows nothing of ours any more.
    void RedrawIfResumed() {
        if (!TakeRedrawRequest() || Restored) return;
        clearok(curscr, TRUE);
        {
            std::lock_guard<std::mutex> lock(Mu);
            Shown = ScreenShown{};
        }
        if (TooSmall()) {
            ShowTooSmall();
        } else if (HaveLast) {
            std::lock_guard<std::mutex> lock(Mu);
            Draw(Last);
        }
    }

    // ---- The presenter: shows the grid while the program works ----

    void StartPresenter() {
        sigset_t all, old;
        sigfillset(&all);
        // The thread starts with every signal blocked, so they all reach the
        // program's own thread.
        ::pthread_sigmask(SIG_BLOCK, &all, &old);
        PresenterOn = true;
        Busy = true;  // the program starts working as soon as the terminal is taken
        LastCall = Clock::now();
        Presenter = std::thread([this] { PresenterLoop(); });
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        WatchGrid(&State::OnGridChanged, this);
    }

    void StopPresenter() {
        WatchGrid(nullptr, nullptr);
        if (!PresenterOn) return;
        {
            std::lock_guard<std::mutex> lock(Mu);
            Quit = true;
        }
        Wake.notify_all();
        Presenter.join();
        PresenterOn = false;
    }

    static void OnGridChanged(const DisplayState& d, void* context) {
        State& s = *static_cast<State*>(context);
        {
            std::lock_guard<std::mutex> lock(s.Mu);
            s.Snap = d;
            s.SnapNew = true;
        }
        s.Wake.notify_one();
    }

    void PresenterLoop() {
        std::unique_lock<std::mutex> lock(Mu);
        while (!Quit) {
            if (!Busy || !SnapNew) {
                Wake.wait(lock);
                continue;
            }
            Clock::time_point due = LastCall + kShowWorkAfter;
            if (Clock::now() < due) {
                Wake.wait_until(lock, due);
                continue;
            }
            // A hang-up or a resume is for the program's thread to handle.
            if (PendingHangUp() == 0 && !RedrawPending() && Caps.Cols >= kCols && Caps.Lines >= kRows) Draw(Snap);
            SnapNew = false;
            LastCall = Clock::now();
        }
    }

    // ---- Too small a terminal ----

    void ShowTooSmall() {
        char text[200];
        std::snprintf(text, sizeof text, kTooSmallFormat, kCols, kRows, COLS, LINES);
        {
            std::lock_guard<std::mutex> lock(Mu);
            WriteAll(OutFd, LeaveScreen(Caps, Shown));
        }
        clearok(curscr, TRUE);
        werase(stdscr);
        int y = 0;
        for (const std::string& line : WrapWords(text, COLS > 0 ? COLS : 1)) {
            if (y >= LINES) break;
            mvwaddnstr(stdscr, y++, 0, line.c_str(), COLS);
        }
        curs_set(0);
        wrefresh(stdscr);
    }

    // Holds the program until the terminal is large enough. Keys typed in the
    // meantime are dropped, as they could not be seen; Ctrl+C gives up.
    void WaitUntilLargeEnough() {
        if (!TooSmall()) return;
        while (TooSmall()) {
            ShowTooSmall();
            for (;;) {
                KeyEvent k{};
                Read r = ReadOne(true, k, false);
                if (r == Read::Resized) break;
                if (r == Read::Got && k.Ch == kCtrlC) {
                    NoteHangUp(SIGINT);
                    CheckHangUp();
                }
            }
        }
        clearok(curscr, TRUE);
    }

    void OnResize() {
        {
            std::lock_guard<std::mutex> lock(Mu);
            Caps.Cols = COLS;
            Caps.Lines = LINES;
            Shown.Valid = false;
        }
        WaitUntilLargeEnough();
        std::lock_guard<std::mutex> lock(Mu);
        Shown.Valid = false;
        if (HaveLast) Draw(Last);
    }

    // ---- Keys ----

    // One key from the keyboard. Got: key holds a DOS key. Resized: the
    // terminal changed size. Skipped: a key without a DOS code, or Ctrl+Z.
    // Nothing: no key waiting (only without block).
    enum class Read { Got, Nothing, Skipped, Resized };

    Read ReadOne(bool block, KeyEvent& key, bool resizeRedraws = true) {
        for (;;) {
            CheckHangUp();
            RedrawIfResumed();
            // ncurses refreshes a changed window before reading from it; the
            // grid is not in stdscr (a resize marks it changed), so nothing may be.
            untouchwin(stdscr);
            wtimeout(stdscr, 0);
            wint_t wc = 0;
            int r = wget_wch(stdscr, &wc);
            if (r != ERR) {
                ReadErrors = 0;
                if (r == KEY_CODE_YES && wc == KEY_RESIZE) {
                    if (resizeRedraws) OnResize();
                    return Read::Resized;
                }
                if (r != KEY_CODE_YES && wc == kCtrlZ) {
                    SuspendProcess();
                    continue;
                }
                auto t = TranslateKey(TermKey{r == KEY_CODE_YES, static_cast<int>(wc)}, Keys);
                if (!t) return Read::Skipped;
                key = *t;
                return Read::Got;
            }
            if (!block) return Read::Nothing;
            WaitForInput();
        }
    }

    // Waits a while for input; notes a hang-up when the terminal has gone.
    void WaitForInput() {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int n = ::poll(&p, 1, kWaitSliceMs);
        if (n < 0) {
            if (errno != EINTR) TerminalGone();
            return;
        }
        if (n == 0) return;
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            TerminalGone();
            return;
        }
        // Readable, yet the library found no key: an end of input, or the
        // first bytes of a longer key. Only a long row of these is an end.
        if (++ReadErrors >= 50) {
            TerminalGone();
            return;
        }
        Pause(2);
    }

    void TerminalGone() { NoteHangUp(SIGHUP); }

    // ---- The end ----

    void CloseStreams() {
        if (Screen != nullptr) {
            delscreen(Screen);
            Screen = nullptr;
        }
        if (Out != nullptr) {
            std::fclose(Out);
            Out = nullptr;
            OutFd = -1;
        }
    }

    void RestoreTerminal(bool closingLine) {
        if (!Started || Restored) return;
        StopPresenter();
        Restored = true;
        {
            std::string o = LeaveScreen(Caps, Shown);
            if (TitlePushed) o += "\033[23;2t";
            WriteAll(OutFd, o);
        }
        endwin();
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &ShellModes);
        TerminalReleased();
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        CloseStreams();
        DisarmSignalGuard();
        if (closingLine && HaveLast) {
            const uint8_t* row = Last.Mem + CellOffset(1, kRows);
            int len = kCols;
            while (len > 0 && (row[2 * (len - 1)] == ' ' || row[2 * (len - 1)] == 0)) --len;
            if (len > 0) {
                std::string text;
                for (int c = 0; c < len; ++c) {
                    const TermCaps::Glyph& g = Caps.Glyphs[row[2 * c]];
                    text += g.Alt ? std::string("+") : g.Bytes;
                }
                text += '\n';
                WriteAll(STDOUT_FILENO, text);
            }
        }
    }
};

TerminalMachine::TerminalMachine() : s_(std::make_unique<State>()) {}

TerminalMachine::~TerminalMachine() { Restore(); }

bool TerminalMachine::Start(std::string& reason) {
    State& s = *s_;
    if (s.Started) return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        reason = "standard input and output must be a terminal";
        return false;
    }
    std::setlocale(LC_ALL, "");
    const std::string codeset = nl_langinfo(CODESET);
    s.Utf8 = codeset == "UTF-8";
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        reason = "TERM is not set; cannot initialise the terminal";
        return false;
    }
    // What the terminal can do, before anything is sent to it.
    int setupError = 0;
    if (setupterm(term, STDOUT_FILENO, &setupError) != OK) {
        reason = std::string("unknown terminal type \"") + term + "\"";
        return false;
    }
    const bool canPlace = !Cap("cup").empty();
    s.XtermLike = !Cap("Ss").empty() || std::strncmp(term, "xterm", 5) == 0;
    std::string leave, enter;
    ScreenSwitches(s.XtermLike, leave, enter);
    if (!Cap("tsl").empty() && !Cap("fsl").empty()) {
        s.TitleStart = Cap("tsl");
        s.TitleEnd = Cap("fsl");
    } else if (TitledByName(term)) {
        // Built, not assigned from literals: GCC 12 warns falsely (-Wrestrict)
        // on a short literal assigned to a string at -O3.
        s.TitleStart = std::string(kOscTitle);
        s.TitleEnd = std::string(1, '\007');
    }
    TERMINAL* probe = cur_term;
    set_curterm(nullptr);
    del_curterm(probe);
    if (!canPlace) {
        reason = std::string("the terminal \"") + term +
                 "\" cannot place the cursor; VOLDEX needs a full-screen terminal (set TERM to one, e.g. xterm)";
        return false;
    }
    if (::tcgetattr(STDIN_FILENO, &s.ShellModes) != 0) {
        reason = std::string("cannot read the terminal settings: ") + std::strerror(errno);
        return false;
    }
    int fd = ::dup(STDOUT_FILENO);
    s.Out = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (s.Out == nullptr) {
        if (fd >= 0) ::close(fd);
        reason = std::string("cannot open the terminal for output: ") + std::strerror(errno);
        return false;
    }
    s.OutFd = fd;
    // Before newterm, so that ncurses leaves these signals to us.
    ArmSignalGuard(s.ShellModes, leave, enter);
    s.Screen = newterm(nullptr, s.Out, stdin);
    if (s.Screen == nullptr) {
        DisarmSignalGuard();
        s.CloseStreams();
        reason = std::string("cannot initialise the terminal of type \"") + term + "\"";
        return false;
    }
    set_term(s.Screen);
    s.Started = true;
    const char* noColor = std::getenv("NO_COLOR");
    bool colours = has_colors() && !(noColor != nullptr && *noColor != '\0');
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    typeahead(-1);  // always finish a frame, even with keys waiting
    set_escdelay(10);
    keypad(stdscr, TRUE);
    if (colours) {
        start_color();
        s.Mode = COLORS >= 16 ? ColourMode::Sixteen : ColourMode::Eight;
    }
    // Sends what ncurses holds back (the alternate screen, keypad mode)
    // before the first frame, which bypasses ncurses.
    wnoutrefresh(stdscr);
    doupdate();
    struct termios modes;
    bool haveModes = ::tcgetattr(STDOUT_FILENO, &modes) == 0;
    if (haveModes) SetProgramModes(modes);
    // A line feed that the line settings turn into CR LF is no cursor-down,
    // nor is a tab that they turn into blanks a move.
    bool lineFeedAddsReturn = !haveModes || ((modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR));
    bool tabsExpanded = !haveModes || ((modes.c_oflag & OPOST) && (modes.c_oflag & TABDLY) == TAB3);
    s.Caps = ReadTermCaps(COLS, LINES, s.Mode, lineFeedAddsReturn, tabsExpanded);
    s.Caps.CursorShapes = s.XtermLike;
    SetGlyphs(s.Caps, codeset);
    s.Keys = BindCommonSequences();
    // Once, at start: ask the window to grow to the grid's size. A later
    // size is the user's choice.
    if (s.TooSmall() && s.XtermLike) {
        char ask[48];
        std::snprintf(ask, sizeof ask, "\033[8;%d;%dt", std::max(LINES, kRows), std::max(COLS, kCols));
        WriteAll(s.OutFd, ask, std::strlen(ask));
    }
    s.StartPresenter();
    return true;
}

void TerminalMachine::Present(const DisplayState& display) {
    State& s = *s_;
    if (!s.Started || s.Restored) return;
    State::Call call(s);
    if (&display != &s.Last) s.Last = display;
    s.HaveLast = true;
    s.RedrawIfResumed();
    s.WaitUntilLargeEnough();
    std::lock_guard<std::mutex> lock(s.Mu);
    s.Draw(s.Last);
}

KeyEvent TerminalMachine::WaitKey() {
    State& s = *s_;
    if (s.HangUpThrown) throw HangUp{PendingHangUp()};
    if (!s.Pending.empty()) {
        KeyEvent k = s.Pending.front();
        s.Pending.pop_front();
        return k;
    }
    if (!s.Started || s.Restored) return KeyEvent{0x1B, 0};
    State::Call call(s);
    KeyEvent k{};
    while (s.ReadOne(true, k) != State::Read::Got) {
    }
    return k;
}

bool TerminalMachine::KeyWaiting() {
    State& s = *s_;
    if (s.HangUpThrown) throw HangUp{PendingHangUp()};
    if (!s.Pending.empty()) return true;
    if (!s.Started || s.Restored) return false;
    State::Call call(s);
    for (;;) {
        KeyEvent k{};
        switch (s.ReadOne(false, k)) {
        case State::Read::Got:
            s.Pending.push_back(k);
            return true;
        case State::Read::Nothing:
            return false;
        case State::Read::Skipped:
        case State::Read::Resized:
            break;
        }
    }
}

void TerminalMachine::Tone(int /*hz*/, int ms) {
    State& s = *s_;
    if (s.Started && !s.Restored) {
        State::Call call(s);
        beep();
        Pause(ms);
        return;
    }
    Pause(ms);
}

void TerminalMachine::Delay(int ms) {
    State& s = *s_;
    if (s.Started && !s.Restored) {
        State::Call call(s);
        Pause(ms);
        return;
    }
    Pause(ms);
}

CivilDate TerminalMachine::Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool TerminalMachine::Monochrome() { return s_->Mode == ColourMode::Mono; }

void TerminalMachine::Restore() { s_->RestoreTerminal(!s_->HangUpThrown); }

void TerminalMachine::SetTitle(const std::string& title) {
    State& s = *s_;
    if (!s.Started || s.Restored || s.TitleStart.empty()) return;
    // Control characters would end the title early; outside UTF-8 only the
    // plain characters are sure to arrive as they are.
    std::string text;
    for (unsigned char c : title) {
        if (c < 0x20 || c == 0x7F) continue;
        if (c >= 0x80 && !s.Utf8) {
            if ((c & 0xC0) != 0x80) text += '?';
            continue;
        }
        text += static_cast<char>(c);
    }
    std::string o;
    if (!s.TitlePushed && s.XtermLike) o += "\033[22;2t";  // kept, to be put back at the end
    s.TitlePushed = s.TitlePushed || s.XtermLike;
    o += s.TitleStart + text + s.TitleEnd;
    std::lock_guard<std::mutex> lock(s.Mu);
    WriteAll(s.OutFd, o);
}

}  // namespace plat
