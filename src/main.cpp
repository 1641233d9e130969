#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/Terminal.h"
#include "shell/Program.h"

int main() {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        std::perror("voldex: getcwd");
        return 1;
    }
    plat::TerminalMachine terminal;
    std::string reason;
    if (!terminal.Start(reason)) {
        std::fprintf(stderr, "voldex: %s\n", reason.c_str());
        return 1;
    }
    RunOptions options;
    options.StartDir = cwd;
    return RunVoldex(terminal, options);
}
