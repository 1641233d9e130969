// Runs the command line, as the built program in a shell or in this process,
// and keeps its standard output, standard error and exit code apart.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "support/DiskImages.h"
#include "support/TempDir.h"

struct CliResult {
    int Code = -1;
    std::string Out, Err;
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The program with these arguments (each quoted), started from cwd.
inline CliResult RunVoldexBinary(const std::string& cwd, const std::vector<std::string>& args) {
    TempDir io;
    std::string cmd = "cd " + ShellQuote(cwd) + " && " + ShellQuote(VOLDEX_BINARY);
    for (const std::string& a : args) {
        cmd += ' ';  // appended, not a literal + a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that
        cmd += ShellQuote(a);
    }
    cmd += " >" + ShellQuote(io / "out") + " 2>" + ShellQuote(io / "err") + " </dev/null";
    int status = std::system(cmd.c_str());
    CliResult r;
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = ReadWhole(io / "out");
    r.Err = ReadWhole(io / "err");
    return r;
}

// The command line in this process, with a fixed date for what it catalogues.
inline CliResult RunCliHere(std::vector<std::string> args, plat::CivilDate today = {1988, 3, 7},
                            bool errIsTerminal = false) {
    args.insert(args.begin(), "voldex");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    cli::Env env;
    char* outBuf = nullptr;
    char* errBuf = nullptr;
    size_t outLen = 0, errLen = 0;
    env.Out = open_memstream(&outBuf, &outLen);
    env.Err = open_memstream(&errBuf, &errLen);
    env.Today = [today] { return today; };
    env.ErrIsTerminal = errIsTerminal;
    cli::Outcome o = cli::RunCommandLine(static_cast<int>(args.size()), argv.data(), env);
    std::fclose(env.Out);
    std::fclose(env.Err);
    CliResult r;
    r.Code = o.FullScreen ? -2 : o.Code;
    r.Out.assign(outBuf, outLen);
    r.Err.assign(errBuf, errLen);
    std::free(outBuf);
    std::free(errBuf);
    return r;
}
