#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/Cli.h"
#include "platform/Terminal.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    cli::Env env;
    env.ErrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    cli::Outcome outcome = cli::RunCommandLine(argc, argv, env);
    if (!outcome.FullScreen) return outcome.Code;
    plat::TerminalMachine terminal;
    std::string reason;
    if (!terminal.Start(reason)) {
        std::fprintf(stderr, "voldex: %s\n", reason.c_str());
        return 1;
    }
    return RunVoldex(terminal, outcome.Run);
}
