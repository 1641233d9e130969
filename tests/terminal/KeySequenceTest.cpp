// The byte sequences of the editing and cursor keys, fed to the terminal
// library through a pipe as a terminal would send them, must come out as the
// right DOS keys whatever the terminal description lists; a lone Esc must
// stay Esc.
#include <curses.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/KeyTable.h"

namespace {

using plat::KeyEvent;

// A curses screen of the given terminal type that reads from a pipe.
class PipeTerminal {
public:
    explicit PipeTerminal(const char* type) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        in_ = ::fdopen(fds[0], "r");
        writeFd_ = fds[1];
        out_ = std::fopen("/dev/null", "w");
        if (in_ == nullptr || out_ == nullptr) return;
        screen_ = newterm(type, out_, in_);
        if (screen_ == nullptr) return;
        set_term(screen_);
        raw();
        noecho();
        keypad(stdscr, TRUE);
        set_escdelay(50);
        keys_ = plat::BindCommonSequences();
    }
    ~PipeTerminal() {
        if (screen_ != nullptr) {
            endwin();
            delscreen(screen_);
        }
        if (in_ != nullptr) std::fclose(in_);
        if (out_ != nullptr) std::fclose(out_);
        if (writeFd_ >= 0) ::close(writeFd_);
    }
    bool Ok() const { return screen_ != nullptr; }

    // The DOS keys the bytes make, read until the library has nothing more.
    std::vector<KeyEvent> Keys(const std::string& bytes) {
        std::vector<KeyEvent> out;
        if (::write(writeFd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return out;
        wtimeout(stdscr, 200);
        for (;;) {
            wint_t wc = 0;
            int r = wget_wch(stdscr, &wc);
            if (r == ERR) return out;
            auto k = plat::TranslateKey(plat::TermKey{r == KEY_CODE_YES, static_cast<int>(wc)}, keys_);
            out.push_back(k ? *k : KeyEvent{0xFF, 0xFF});  // a key without a DOS code
        }
    }

private:
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    int writeFd_ = -1;
    SCREEN* screen_ = nullptr;
    plat::DynamicKeys keys_;
};

std::string Show(const std::vector<KeyEvent>& keys) {
    std::string s;
    for (const KeyEvent& k : keys) {
        char b[16];
        std::snprintf(b, sizeof b, "[%02X %02X]", k.Ch, k.Scan);
        s += b;
    }
    return s;
}

std::string Ext(uint8_t scan) {
    char b[16];
    std::snprintf(b, sizeof b, "[00 %02X]", scan);
    return b;
}

struct Case {
    const char* Bytes;
    uint8_t Scan;
};

// What tmux, xterm, rxvt, the Linux console and VT220s send.
const Case kCases[] = {
    {"\033[1~", 0x47},   {"\033[7~", 0x47}, {"\033[H", 0x47},  {"\033OH", 0x47},  {"\033[4~", 0x4F},
    {"\033[8~", 0x4F},   {"\033[F", 0x4F},  {"\033OF", 0x4F},  {"\033[2~", 0x52}, {"\033[3~", 0x53},
    {"\033[5~", 0x49},   {"\033[6~", 0x51}, {"\033[A", 0x48},  {"\033[B", 0x50},  {"\033OA", 0x48},
    {"\033OB", 0x50},    {"\033[C", 0x4D},  {"\033[D", 0x4B},  {"\033[1;5D", 0x73}, {"\033[1;5C", 0x74},
    {"\033[1;5S", 0x61},
};

TEST(KeySequence, CommonSequencesReachTheProgramAsDosKeys) {
    for (const char* type : {"xterm-256color", "vt220", "linux", "screen", "vt100"}) {
        SCOPED_TRACE(type);
        PipeTerminal term(type);
        if (!term.Ok()) {
            ADD_FAILURE() << "no terminal description for " << type;
            continue;
        }
        // Each key followed by a letter, which must stay a letter: nothing of
        // the sequence may be left over as typed text.
        std::string bytes;
        for (const Case& c : kCases) bytes += std::string(c.Bytes) + "x";
        std::vector<KeyEvent> got = term.Keys(bytes);
        ASSERT_EQ(got.size(), 2 * std::size(kCases)) << Show(got);
        for (size_t i = 0; i < std::size(kCases); ++i) {
            SCOPED_TRACE(std::string(kCases[i].Bytes + 1));
            EXPECT_EQ(Show({got[2 * i], got[2 * i + 1]}), Ext(kCases[i].Scan) + "[78 00]");
        }
        // A lone Esc is still the Esc key, and two keys in a row stay apart.
        EXPECT_EQ(Show(term.Keys("\033")), "[1B 00]");
        EXPECT_EQ(Show(term.Keys("\033[4~\033[1~")), Ext(0x4F) + Ext(0x47));
    }
}

// Typed characters are decoded in the locale's character set: under an
// ISO-8859-1 locale the byte E9h is é, which is 82h on the PC.
TEST(KeySequence, TypedCharactersAreReadInTheLocaleCharset) {
    char pattern[] = "/tmp/voldex-locale-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::string make = "localedef -i en_US -f ISO-8859-1 '" + dir + "/en_US.ISO-8859-1' >/dev/null 2>&1";
    bool made = std::system(make.c_str()) == 0;
    std::string old = std::setlocale(LC_ALL, nullptr);
    const char* oldPath = std::getenv("LOCPATH");
    std::string savedPath = oldPath != nullptr ? oldPath : "";
    ::setenv("LOCPATH", dir.c_str(), 1);
    bool set = made && std::setlocale(LC_ALL, "en_US.ISO-8859-1") != nullptr;
    if (set) {
        PipeTerminal term("xterm-256color");
        ASSERT_TRUE(term.Ok());
        EXPECT_EQ(Show(term.Keys("\xE9\xFC" "a")), "[82 00][81 00][61 00]");  // é ü a
    }
    std::setlocale(LC_ALL, old.c_str());
    if (oldPath != nullptr)
        ::setenv("LOCPATH", savedPath.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
    std::system(("rm -rf '" + dir + "'").c_str());
    if (!set) GTEST_SKIP() << "localedef could not make an ISO-8859-1 locale (needs the locales' sources)";
}

}  // namespace
