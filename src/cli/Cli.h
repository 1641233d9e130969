// The command line: options for every form, the subcommand table and the
// dispatch. `voldex` without a subcommand is the full-screen program.
#pragma once
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "shell/Program.h"

namespace cli {

// Where a run of a subcommand writes and what it asks of the machine.
struct Env {
    std::FILE* Out = stdout;
    std::FILE* Err = stderr;
    bool ErrIsTerminal = false;                  // progress bars only on a terminal
    std::function<plat::CivilDate()> Today;      // the date a volume is catalogued on
};

// A wrong command line: reported with exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A subcommand that could not do its work: reported with exit code 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    const char* Long;
    char Short;           // 0 for none
    const char* ArgName;  // nullptr: a flag without a value
    const char* Help;
};

struct Invocation {
    std::string StartDir;   // absolute host path of C:
    std::string Catalog;    // --catalog as given, empty for the configuration's
    std::map<std::string, std::vector<std::string>> Options;  // by long name
    std::vector<std::string> Operands;
    Env* Io = nullptr;

    bool Has(const std::string& name) const { return Options.count(name) != 0; }
    // The last value given, or def.
    std::string Get(const std::string& name, const std::string& def = "") const;
};

struct Subcommand {
    const char* Name;
    const char* Operands;  // for the usage line, e.g. "TEXT"
    const char* Summary;
    std::vector<OptionSpec> Options;
    int (*Run)(Invocation&);
};

// Every subcommand, in the order the help lists them.
const std::vector<Subcommand>& Subcommands();

// The result of a command line: run the full-screen program with these
// options, or end with this exit code.
struct Outcome {
    bool FullScreen = false;
    RunOptions Run;
    int Code = 0;
};

Outcome RunCommandLine(int argc, char** argv, Env& env);

}  // namespace cli
