// The command line: a table of commands, each with its positional
// arguments and its own --options. One table drives parsing, the help texts
// and dispatch; every option is declared once with its default, its range
// check and its help line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ecgtool {

class Args;

enum class OptionKind {
    Flag,    // --no-hp
    Text,    // --output OUT
    Number,  // --lp 40 (finite)
    Integer, // --block 250 (32-bit)
    Numbers, // --zero 0,1024 (a comma-separated list)
};

// What an option's value names on disk; checked before a command starts.
enum class OutputKind { None, File, Recording };

struct OptionSpec {
    const char* name;       // "lp" for --lp
    char short_name;        // 'o' for -o, or 0
    OptionKind kind;
    const char* value;      // the value's name in the help ("HZ"); nullptr for flags
    const char* fallback;   // the default, as it would be written; nullptr: none
    const char* help;       // one line; "(default X)" is added from fallback
    // Range check of a number (each number of a list): "" or the problem.
    std::string (*check)(double) = nullptr;
    OutputKind output = OutputKind::None;
};

struct CommandSpec {
    const char* name;
    const char* synopsis;  // "REC -o OUT"
    const char* summary;   // one line for the command list
    int positional;        // required positional arguments
    std::vector<const OptionSpec*> options;
    int (*handler)(const Args&);
    const char* details = ""; // a paragraph more for CMD --help
};

class Args {
public:
    // argv[1] names the command (or is --help, -h, --version, help,
    // version): every value is parsed and range-checked here. Throws
    // UsageError for an unknown command or option, a missing, malformed or
    // out-of-range value, or a wrong number of positional arguments. The
    // first --help, -h or --version anywhere before "--" (not as an
    // option's value) wins and skips the other checks: --version selects
    // the version entry; --help sets help() for a command named before or
    // right after it, else selects the general help entry. "--" ends the
    // options; "-" is a positional argument.
    // A command for which several(command) is true takes one or more
    // positional arguments instead of exactly its count.
    static Args parse(int argc, const char* const* argv, const std::vector<CommandSpec>& table,
                      bool (*several)(const CommandSpec&) = nullptr);

    // The same line for one input: `input` as the only positional argument
    // and `value` as the value of option o (one of the command's).
    Args with_input(const std::string& input, const OptionSpec& o, const std::string& value) const;

    const CommandSpec& command() const { return *command_; }
    const std::vector<std::string>& positional() const { return positional_; }
    bool help() const { return help_; }

    // Options are read by their declaration. The command's own option of
    // that name gives the value or its default; an option the command does
    // not take reads as its default (a flag as not set).
    bool flag(const OptionSpec& o) const { return given(o); }
    bool given(const OptionSpec& o) const;
    // The value given, else the default ("" for none).
    std::string text(const OptionSpec& o) const;
    // The value given, else the default; nothing when neither exists.
    std::optional<double> number_if(const OptionSpec& o) const;
    double number(const OptionSpec& o) const; // logic_error without a default
    int integer(const OptionSpec& o) const;
    // A list; empty when neither given nor defaulted.
    std::vector<double> numbers(const OptionSpec& o) const;

private:
    const OptionSpec& resolve(const OptionSpec& o) const;
    std::optional<std::string> raw(const OptionSpec& o) const;

    const CommandSpec* command_ = nullptr;
    std::vector<std::string> positional_;
    std::vector<std::pair<const OptionSpec*, std::string>> values_; // flags hold ""
    bool help_ = false;
};

// The parsed value of one option value (exposed for tests); UsageError
// naming the option when malformed or out of range.
std::vector<double> parse_option_numbers(const OptionSpec& o, const std::string& text);

// ecgtool --help: the commands and every option; CMD --help: one command.
std::string general_help(const std::vector<CommandSpec>& table, const char* preamble, const char* closing);
std::string command_help(const CommandSpec& c);

} // namespace ecgtool
