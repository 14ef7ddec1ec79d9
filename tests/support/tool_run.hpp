// Runs of the built ecgtool in a scratch directory: exit status, standard
// output and standard error.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/files.hpp"

namespace ecgtool::test {

struct ToolRun {
    int status;
    std::string out, err;
};

inline ToolRun run_ecgtool(const ScratchDir& dir, const std::string& args) {
    // Redirections in args apply to ecgtool; what it leaves on its streams is
    // captured.
    const std::string cmd = "cd '" + dir.path() + "' && { '" ECGTOOL "' " + args + " ; } >.stdout 2>.stderr";
    const int raw = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, get_file(dir / ".stdout"), get_file(dir / ".stderr")};
    std::remove((dir / ".stdout").c_str());
    std::remove((dir / ".stderr").c_str());
    return r;
}

inline std::size_t lines(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

} // namespace ecgtool::test
