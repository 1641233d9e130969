// Drives a program in a detached tmux session on a private server: start it
// with a command and working directory at a given size, type keys, read the
// pane's text, wait for a text, read the exit status, resize, kill.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/HostTools.h"

extern char** environ;

namespace tmuxtest {

class TmuxSession {
public:
    TmuxSession() = default;
    ~TmuxSession() { Kill(); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    static bool Available() {
        Result r = Exec({"tmux", "-V"});
        return r.Status == 0;
    }

    // Runs command (a shell command line) in dir, with TERM=xterm-256color and
    // a UTF-8 locale. Its exit status is then written to the pane and the pane
    // is kept open: tmux drops the last output of a pane whose process has
    // just ended, so the program's closing line would be lost otherwise.
    bool Start(const std::string& command, const std::string& dir, int cols = 80, int rows = 25) {
        std::string line = "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " + command + "; echo '" +
                           kExitMark + "'$?; exec sleep 3600";
        // A server of its own for every start: a killed one may still be exiting.
        socket_ = "voldex-test-" + std::to_string(::getpid()) + "-" + std::to_string(NextId());
        Result r = Tmux({"new-session", "-d", "-s", kSession, "-x", std::to_string(cols), "-y",
                         std::to_string(rows), "-c", dir, line});
        started_ = r.Status == 0;
        return started_;
    }

    // The process id of the pane's shell (the parent of the command).
    int ShellPid() {
        std::string s = Tmux({"display-message", "-p", "-t", kSession, "#{pane_pid}"}).Output;
        return s.empty() ? 0 : std::stoi(s);
    }

    // The pane's title, as the program sets it (OSC 2).
    std::string PaneTitle() {
        std::string t = Tmux({"display-message", "-p", "-t", kSession, "#{pane_title}"}).Output;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return t;
    }

    // Text typed as it stands (no key names).
    void Type(const std::string& text) { Tmux({"send-keys", "-t", kSession, "-l", text}); }
    // Keys by tmux's names: "Enter", "Escape", "Up", "C-c", "F1".
    void Keys(const std::string& names) { Tmux({"send-keys", "-t", kSession, names}); }

    std::string Capture() { return Tmux({"capture-pane", "-p", "-t", kSession}).Output; }
    // With the escape sequences of attributes and character sets; a cell of
    // the line-drawing set shows as its VT100 letter after ESC ( 0.
    std::string CaptureWithEscapes() { return Tmux({"capture-pane", "-e", "-p", "-t", kSession}).Output; }

    bool WaitFor(const std::string& text, int timeoutMs = 15000) {
        return Poll(timeoutMs, [&] { return Capture().find(text) != std::string::npos; });
    }

    // The command's exit status once it has ended; nothing if it is still
    // running after timeoutMs.
    std::optional<int> ExitCode(int timeoutMs = 15000) {
        std::optional<int> code;
        Poll(timeoutMs, [&] {
            std::string screen = Capture();
            size_t at = screen.rfind(kExitMark);
            if (at == std::string::npos) return false;
            code = std::atoi(screen.c_str() + at + std::strlen(kExitMark));
            return true;
        });
        return code;
    }

    void Resize(int cols, int rows) {
        Tmux({"resize-window", "-t", kSession, "-x", std::to_string(cols), "-y", std::to_string(rows)});
    }

    // Ends the private server and with it the program.
    void Kill() {
        if (!started_) return;
        Tmux({"kill-server"});
        started_ = false;
    }

private:
    static constexpr const char* kSession = "t";
    static constexpr const char* kExitMark = "[tmux-test exit ";

    struct Result {
        int Status = -1;
        std::string Output;
    };

    static int NextId() {
        static int id = 0;
        return ++id;
    }

    template <class Pred>
    static bool Poll(int timeoutMs, Pred pred) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    Result Tmux(std::vector<std::string> args) {
        // -u: UTF-8 output whatever the test's locale; -f: no user settings.
        std::vector<std::string> full = {"tmux", "-u", "-f", "/dev/null", "-L", socket_};
        full.insert(full.end(), args.begin(), args.end());
        return Exec(full);
    }

    // Output goes to an unlinked file, not a pipe: the tmux server forked by
    // the first command keeps its stdout open, so a pipe would never end.
    static Result Exec(const std::vector<std::string>& args) {
        Result result;
        char path[] = "/tmp/voldex-tmux-out-XXXXXX";
        int out = ::mkstemp(path);
        if (out < 0) return result;
        ::unlink(path);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc == 0) {
            int status = 0;
            if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.Status = WEXITSTATUS(status);
            char buf[4096];
            ssize_t n;
            off_t at = 0;
            while ((n = ::pread(out, buf, sizeof buf, at)) > 0) {
                result.Output.append(buf, static_cast<size_t>(n));
                at += n;
            }
        }
        ::close(out);
        return result;
    }

    std::string socket_;
    bool started_ = false;
};

// The rows of a captured pane.
inline std::vector<std::string> PaneLines(const std::string& screen) {
    std::vector<std::string> out;
    std::istringstream in(screen);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

}  // namespace tmuxtest
