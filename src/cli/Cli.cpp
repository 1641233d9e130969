/*
 * Turns argv into either a request for the full-screen program or the exit code of a subcommand.
 * Run parses in two passes: first the options before the command's name, against the common and
 * full-screen tables, then the rest, against the chosen command's own options plus the common
 * ones. Both passes fill one Invocation, so a common option may stand on either side of the
 * command and the later value wins. Errors travel as exceptions up to RunCommandLine, which prints
 * them and picks the exit code. The tables that drive the parser also produce the help texts.
 */
#include "cli/Cli.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "catalog/Catalog.h"
#include "cli/BatchUpdate.h"
#include "cli/Preserve.h"
#include "cli/Queries.h"

#include "Version.h"

namespace cli {

// Values are kept in the order given, so back() lets the last one win: "-C a -C b" yields "b". A
// flag is stored as an empty string, so Get on a flag that was given returns "" and not def; flags
// are tested with Has.
std::string Invocation::Get(const std::string& name, const std::string& def) const {
    auto it = Options.find(name);
    return it == Options.end() || it->second.empty() ? def : it->second.back();
}

namespace {

// Shared by the commands that print one table. export has an entry of its own because it accepts
// other formats and has no text form.
const OptionSpec kFormat{"format", 0, "FORMAT", "text (the default), csv or json"};

// Options that every form takes.
const std::vector<OptionSpec> kCommon = {
    {"directory", 'C', "DIR", "the start-up directory (C:); relative paths are taken from it"},
    {"catalog", 0, "PATH", "the catalogue file (default: the configuration's)"},
    {"help", 'h', nullptr, "show this help and exit"},
};
// Options of the full-screen program alone.
const std::vector<OptionSpec> kFullScreen = {
    {"version", 0, nullptr, "show the version and exit"},
    {"max-entries", 0, "N", "room for N catalogue entries in this run (up to 32000; default 700)"},
    {"max-volumes", 0, "N", "room for N volumes in this run (0 to 4000; default: the configuration's)"},
};

}  // namespace

// Built on the first call and kept until the program ends, so a pointer into it, like sub in Run,
// stays valid. An entry lists just the command's own options; Run adds the common ones before
// parsing.
const std::vector<Subcommand>& Subcommands() {
    static const std::vector<Subcommand> table = {
        {"update", "[MEDIUM...]", "merge diskettes, images or folders of images into the catalogue",
         {{"drive", 0, "X:", "the drive the media are read through (default: the configuration's, A: for C:)"},
          {"label-from-name", 0, nullptr, "catalogue a medium without a label under its file's base name"},
          {"hash", 0, nullptr, "read every file whole; keep digests and unreadable sectors in the store"}},
         RunUpdate},
        {"list", "", "every entry of the catalogue", {kFormat}, RunList},
        {"volumes", "", "every volume of the catalogue", {kFormat}, RunVolumes},
        {"search", "TEXT", "entries whose name or description holds TEXT",
         {{"names", 0, nullptr, "search the file names"},
          {"descriptions", 0, nullptr, "search the descriptions"},
          {"glob", 0, nullptr, "TEXT is a pattern (*, ?, [...]) for whole file names"},
          kFormat},
         RunSearch},
        {"dupes", "", "files held on more than one volume or in more than one archive",
         {{"by-hash", 0, nullptr, "the same content (SHA-1 and size) whatever the name, from the store"}, kFormat},
         RunDupes},
        {"stats", "", "totals of the catalogue", {kFormat}, RunStats},
        {"export", "FILE", "the whole catalogue into FILE",
         {{"format", 0, "FORMAT", "csv, json, sqlite or dat (default: from FILE's extension)"}},
         RunExport},
        {"verify", "[MEDIUM...]", "read media again and compare every file with the digests stored",
         {{"label-from-name", 0, nullptr, "take a medium without a label under its file's base name"}, kFormat},
         RunVerify},
        {"report", "", "what the store holds: --damaged, every file and member with unreadable sectors",
         {{"damaged", 0, nullptr, "damaged files and members, and unreadable FAT and root sectors"}, kFormat},
         RunReport},
        {"identify", "DATFILE", "the catalogued images that a DAT file names, by their digests", {kFormat},
         RunIdentify},
    };
    return table;
}

namespace {

void OptionHelp(std::FILE* out, const std::vector<OptionSpec>& options) {
    for (const OptionSpec& o : options) {
        // Without a short letter, four blanks take the place of "-h, " so that the long names line
        // up.
        std::string left = o.Short ? std::string("-") + o.Short + ", " : "    ";
        left += std::string("--") + o.Long;
        if (o.ArgName) left += std::string(o.Short ? " " : "=") + o.ArgName;
        // Replaces what was built so far: an option with both a letter and a value is shown in its
        // short form alone, "-C DIR", while help appears as "-h, --help" and catalog as
        // "--catalog=PATH".
        if (o.Short && o.ArgName) left = std::string("-") + o.Short + " " + o.ArgName;
        std::fprintf(out, "  %-26s %s\n", left.c_str(), o.Help);
    }
}

void MainHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: voldex [OPTION...]             the full-screen program\n"
                 "       voldex [OPTION...] COMMAND [ARG...]\n"
                 "A catalogue of diskettes: volumes, their files and the members of ARC archives.\n\n"
                 "Options:\n");
    OptionHelp(out, kCommon);
    OptionHelp(out, kFullScreen);
    std::fprintf(out, "\nCommands:\n");
    for (const Subcommand& s : Subcommands()) {
        // Operands is dereferenced here, so a command that takes none must have "" in the table,
        // not nullptr.
        std::string left = std::string(s.Name) + (*s.Operands ? std::string(" ") + s.Operands : "");
        std::fprintf(out, "  %-26s %s\n", left.c_str(), s.Summary);
    }
    std::fprintf(out,
                 "\n'voldex COMMAND --help' shows a command's options. Exit status: 0 done,\n"
                 "1 partly done or failed, 2 a wrong command line. See voldex(1).\n");
}

void CommandHelp(std::FILE* out, const Subcommand& s) {
    std::string summary = s.Summary;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    // The table's summaries start in lower case for the command list and carry no full stop, which
    // the format below adds.
    if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::fprintf(out, "Usage: voldex [OPTION...] %s [OPTION...]%s%s\n%s.\n\nOptions:\n", s.Name, *s.Operands ? " " : "",
                 s.Operands, summary.c_str());
    OptionHelp(out, s.Options);
    OptionHelp(out, kCommon);
}

// Parses argv[first..argc) with getopt_long; operands stop the options when
// stopAtOperand is set (the part before the subcommand).
int ParseOptions(int argc, char** argv, const std::vector<OptionSpec>& specs, bool stopAtOperand, Invocation& inv) {
    std::vector<option> longopts;
    // The '+' stops getopt at the first operand. In "voldex -C /d list --format=csv" it leaves
    // --format for the second pass; without it the first pass would go on and reject it as
    // unknown. The ':' makes a missing argument come back as ':' instead of '?'.
    std::string shorts = stopAtOperand ? "+:" : ":";
    for (size_t i = 0; i < specs.size(); ++i) {
        // A long option returns 256 plus its index in specs. That lies above any short letter, so
        // the two kinds cannot be confused, and subtracting 256 leads straight back to the spec.
        longopts.push_back({specs[i].Long, specs[i].ArgName ? required_argument : no_argument, nullptr,
                            static_cast<int>(256 + i)});
        if (specs[i].Short) shorts += std::string(1, specs[i].Short) + (specs[i].ArgName ? ":" : "");
    }
    // getopt_long finds the end of the table by this entry of zeros.
    longopts.push_back({nullptr, 0, nullptr, 0});
    // Keeps getopt from printing to stderr itself; the errors become UsageErrors and go to
    // env.Err.
    opterr = 0;
    // getopt keeps its place in globals and Run parses twice. With 0 instead of 1, glibc also
    // reads the '+' prefix afresh.
    optind = 0;  // a full restart of the parser
    for (;;) {
        // Taken before the call, which moves optind on, so that an error can quote the argument.
        // optind is still 0 on the first turn, when the scan starts at argv[1].
        int prev = optind ? optind : 1;
        int c = getopt_long(argc, argv, shorts.c_str(), longopts.data(), nullptr);
        if (c == -1) break;
        std::string given = prev < argc ? argv[prev] : "";
        if (c == '?') {
            // optopt is the letter of an unknown short option, 0 for an unknown long name, and 256
            // or more for a flag that was given a value.
            if (optopt > 0 && optopt < 256) throw UsageError(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
            throw UsageError("unrecognized option '" + given.substr(0, given.find('=')) + "'");
        }
        if (c == ':') throw UsageError("option '" + given + "' requires an argument");
        const OptionSpec* option = nullptr;
        if (c >= 256) {
            option = &specs[static_cast<size_t>(c - 256)];
        } else {
            for (const OptionSpec& s : specs)
                if (s.Short == c) option = &s;
        }
        if (option == nullptr) throw UsageError("unrecognized option '" + given + "'");
        if (!option->ArgName && optarg) throw UsageError(std::string("option '--") + option->Long + "' takes no value");
        // Filed under the long name whichever form was typed, so -C and --directory share one
        // list. A flag adds an empty string, which is enough for Has.
        inv.Options[option->Long].push_back(optarg ? optarg : "");
    }
    return optind;
}

// strtol alone would let bad input through: "12x" converts to 12 and leaves end at the x, an empty
// text converts to 0, and an overflow shows up in errno alone. errno is cleared first because
// strtol does not reset it on success.
long NumberOption(const Invocation& inv, const char* name, long lo, long hi) {
    std::string text = inv.Get(name);
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw UsageError(std::string("--") + name + " takes a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + text + "'");
    return v;
}

// realpath makes the path absolute and fails when it does not exist, so the result can be joined
// with relative names whatever the current directory is.
std::string StartDirectory(const Invocation& inv) {
    std::string dir = inv.Get("directory", ".");
    char real[PATH_MAX];
    struct stat st;
    if (::realpath(dir.c_str(), real) == nullptr || ::stat(real, &st) != 0)
        throw UsageError("-C " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) throw UsageError("-C " + dir + ": not a directory");
    return real;
}

Outcome Run(int argc, char** argv, Env& env) {
    Outcome out;
    Invocation inv;
    inv.Io = &env;
    std::vector<OptionSpec> first = kCommon;
    first.insert(first.end(), kFullScreen.begin(), kFullScreen.end());
    int at = ParseOptions(argc, argv, first, true, inv);
    // Help and version are answered before the directory is looked at, so they work even with a
    // bad -C.
    if (inv.Has("help")) {
        MainHelp(env.Out);
        return out;
    }
    if (inv.Has("version")) {
        std::fprintf(env.Out, "voldex %s\n", kVoldexVersion);
        return out;
    }
    if (at >= argc) {
        out.FullScreen = true;
        out.Run.StartDir = StartDirectory(inv);
        out.Run.CatalogPath = inv.Get("catalog");
        // A relative catalogue path counts from the start-up directory, not from the shell's
        // current one.
        if (!out.Run.CatalogPath.empty() && out.Run.CatalogPath[0] != '/')
            out.Run.CatalogPath = out.Run.StartDir + "/" + out.Run.CatalogPath;
        // Assigned only when given, so that the defaults in RunOptions stand otherwise.
        if (inv.Has("max-entries"))
            out.Run.MaxEntries = static_cast<int>(NumberOption(inv, "max-entries", 1, kMaxPoolBlocks));
        if (inv.Has("max-volumes"))
            out.Run.MaxVolumes = static_cast<int>(NumberOption(inv, "max-volumes", 0, kMaxVolumesRaised));
        out.Run.HeapBudget = HeapBudgetFor(out.Run.MaxEntries, out.Run.MaxVolumes);
        return out;
    }
    const Subcommand* sub = nullptr;
    for (const Subcommand& s : Subcommands())
        if (std::strcmp(s.Name, argv[at]) == 0) sub = &s;
    if (sub == nullptr) throw UsageError(std::string("unknown command '") + argv[at] + "'");
    // The first pass has to accept these, as it cannot know yet whether a command follows. "voldex
    // --max-entries=5 list" therefore parses and is refused here.
    for (const char* only : {"max-entries", "max-volumes"})
        if (inv.Has(only)) throw UsageError(std::string("--") + only + " is an option of the full-screen program");
    std::vector<OptionSpec> specs = sub->Options;
    specs.insert(specs.end(), kCommon.begin(), kCommon.end());
    int subArgc = argc - at;
    // argv + at puts the command's name where getopt expects the program's name and skips it.
    // Indexes from this pass count from at: for "voldex -C /d search foo", at is 3, subArgc 2 and
    // end 1, so the operand is argv[3 + 1].
    int end = ParseOptions(subArgc, argv + at, specs, false, inv);
    if (inv.Has("help")) {
        CommandHelp(env.Out, *sub);
        return out;
    }
    for (int i = end; i < subArgc; ++i) inv.Operands.push_back(argv[at + i]);
    inv.StartDir = StartDirectory(inv);
    inv.Catalog = inv.Get("catalog");
    out.Code = sub->Run(inv);
    return out;
}

}  // namespace

// Exceptions of other types pass through to the caller.
Outcome RunCommandLine(int argc, char** argv, Env& env) {
    try {
        return Run(argc, argv, env);
    } catch (const UsageError& e) {
        std::fprintf(env.Err, "voldex: %s\nTry 'voldex --help' for more information.\n", e.what());
        Outcome out;
        out.Code = 2;
        return out;
    } catch (const Failure& e) {
        std::fprintf(env.Err, "voldex: %s\n", e.what());
        Outcome out;
        out.Code = 1;
        return out;
    }
}

}  // namespace cli
