// The command line: a command, positional arguments and --options, each
// command accepting only its own options.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ecgtool {

class Args {
public:
    // Throws UsageError for an unknown command or option, or a missing value.
    static Args parse(int argc, const char* const* argv);

    std::string command;
    std::vector<std::string> positional;

    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
    std::string text(const std::string& name, const std::string& fallback) const;
    double number(const std::string& name, double fallback) const;
    int integer(const std::string& name, int fallback) const;
    // A comma-separated list of numbers; empty when not given.
    std::vector<double> numbers(const std::string& name) const;

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
};

// The usage text (ecgtool --help).
const char* usage_text();

} // namespace ecgtool
