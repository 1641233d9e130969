// Runs the whole program in-process on the headless machine, in a temporary
// start-up directory.
#pragma once
#include <string>

#include "platform/Headless.h"
#include "shell/Program.h"
#include "support/TempDir.h"

struct ProgramRun {
    TempDir Dir;
    plat::HeadlessMachine Machine;
    RunOptions Options;
    int ExitCode = -1;
    bool ScriptRanOut = false;

    ProgramRun() { Options.StartDir = Dir.Str(); }

    // Runs until the program ends, or until it waits for a key after the
    // script's last one.
    int Run() {
        try {
            ExitCode = RunVoldex(Machine, Options);
        } catch (const plat::ScriptEnded&) {
            ScriptRanOut = true;
        }
        return ExitCode;
    }

    const plat::DisplayState& Last() const { return Machine.Waits.back(); }
};

inline std::string Row(const plat::DisplayState& d, int row, int col = 1, int len = 80) {
    return plat::RowText(d, row, col, len);
}
