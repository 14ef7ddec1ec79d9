// Runs of the built ecgtool in a scratch directory: exit status, standard
// output and standard error; what the end-to-end tests share to check them.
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

inline ToolRun ecgtool(const ScratchDir& dir, const std::string& args) {
    // Redirections in args apply to ecgtool; what it leaves on its streams is
    // captured.
    const std::string cmd = "cd '" + dir.path() + "' && { '" ECGTOOL "' " + args + " ; } >.stdout 2>.stderr";
    const int raw = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, get_file(dir / ".stdout"), get_file(dir / ".stderr")};
    std::remove((dir / ".stdout").c_str());
    std::remove((dir / ".stderr").c_str());
    return r;
}

// The recordings' directory, for the command lines that name them.
inline const std::string kData = ecgdsp::testing::shared_data_dir();

// Whether a report or message holds a part.
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::size_t lines(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

} // namespace ecgtool::test
