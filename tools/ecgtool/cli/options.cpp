/*
 * Turns argv into an Args object by way of the command table and builds the help texts from the
 * same table. Parsing first looks for a help or version request, then matches the arguments
 * against the named command's options, and last checks the number of positional arguments. Numbers
 * are validated on the way but kept as text, and the readers parse them again on request. Values
 * are filed under the address of the command's own declaration, so a reader first maps the option
 * it is given to that declaration by name. Args keeps pointers into the table, which must outlive
 * it.
 */
#include "cli/options.hpp"

#include <algorithm>
#include <stdexcept>

#include "records/base/error.hpp"
#include "records/base/limits.hpp"
#include "records/base/text_parse.hpp"

namespace ecgtool {

namespace {

std::string dashed(const OptionSpec& o) { return std::string("--") + o.name; }

// The name is taken by value because aliases are rewritten to the table's spelling. Entries whose
// name starts with '-' are the help and version entries; callers test that first character to tell
// them from real commands.
const CommandSpec* find_command(const std::vector<CommandSpec>& table, std::string name) {
    if (name == "-h" || name == "help") name = "--help";
    if (name == "version") name = "--version";
    for (const auto& c : table) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

const OptionSpec* find_option(const CommandSpec& c, const std::string& name) {
    for (const OptionSpec* o : c.options) {
        if (name == o->name) return o;
    }
    return nullptr;
}

// Options without a short name hold 0, so s must not be 0 or it would match the first of them.
const OptionSpec* find_short(const CommandSpec& c, char s) {
    for (const OptionSpec* o : c.options) {
        if (o->short_name == s) return o;
    }
    return nullptr;
}

} // namespace

// Returns at least one number or throws, which number_if relies on when it takes front(). For the
// list "0,1024" the items are [0,1) and [2,6), then pos is 7 and the loop ends. The <= in the
// condition matters: it makes an empty text, or the end of "1,", count as an empty item instead of
// being passed over.
std::vector<double> parse_option_numbers(const OptionSpec& o, const std::string& text) {
    std::vector<double> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // Only lists are split; for other kinds "1,5" goes to the number parser whole.
        std::size_t comma = o.kind == OptionKind::Numbers ? text.find(',', pos) : std::string::npos;
        if (comma == std::string::npos) comma = text.size();
        const std::string_view item = std::string_view(text).substr(pos, comma - pos);
        std::optional<double> v;
        if (o.kind == OptionKind::Integer) {
            const auto i = parse_integer(item);
            // This range is what lets integer() cast to int without overflow; it is symmetric, so
            // -2147483648 is refused.
            if (i && *i >= -2147483647 && *i <= 2147483647) v = static_cast<double>(*i);
        } else {
            v = parse_number(item);
        }
        if (!v) {
            const char* what = o.kind == OptionKind::Integer ? "an integer"
                               : o.kind == OptionKind::Numbers ? "a list of numbers"
                                                               : "a finite number";
            throw UsageError(dashed(o) + ": '" + text + "' is not " + what);
        }
        if (o.check) {
            const std::string problem = o.check(*v);
            if (!problem.empty()) throw UsageError(dashed(o) + ": " + limits::shown(*v) + " " + problem);
        }
        out.push_back(*v);
        pos = comma + 1;
    }
    return out;
}

namespace {

// The bare words help and version are left out, since after a command they may be ordinary
// arguments; find_command handles them as argv[1].
bool is_meta(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "--version"; }

// The option an argument names, if it is one of the command's: --name,
// --name=value or -x.
const OptionSpec* option_named(const CommandSpec& c, const std::string& arg, bool* inline_value) {
    *inline_value = false;
    // The length test keeps "--" itself from being read as an option with an empty name. For
    // "--lp=40" the '=' is at 4, so the name is the 2 characters from position 2.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
        const std::size_t eq = arg.find('=');
        *inline_value = eq != std::string::npos;
        return find_option(c, arg.substr(2, *inline_value ? eq - 2 : std::string::npos));
    }
    // Only exactly two characters count as a short option: "-j4" is not split into -j and 4.
    if (arg.size() == 2 && arg[0] == '-') return find_short(c, arg[1]);
    return nullptr;
}

// The first --help, -h or --version before "--" (skipping the values of
// the command's options), or "".
std::string first_meta(int argc, const char* const* argv, const CommandSpec* command) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (is_meta(arg)) return arg;
        // Without a known command there is no telling which options take values, so nothing is
        // skipped and any later --help counts.
        if (!command || i < 2) continue;
        bool inline_value = false;
        const OptionSpec* o = option_named(*command, arg, &inline_value);
        // Steps over the value, so that in "-o --help" the second word is a file name. This must
        // follow the same rule as the main loop in parse, or the two would disagree on what is a
        // value.
        if (o && o->kind != OptionKind::Flag && !inline_value) ++i;
    }
    return "";
}

} // namespace

Args Args::parse(int argc, const char* const* argv, const std::vector<CommandSpec>& table,
                 bool (*several)(const CommandSpec&)) {
    Args a;
    if (argc < 2) throw UsageError("no command (ecgtool --help lists them)");
    const std::string name = argv[1];
    const CommandSpec* named = find_command(table, name);
    // Stays null for an unknown name as well as for the help and version entries; the unknown name
    // is reported further down, after a request for help has had its chance.
    const CommandSpec* command = named && named->name[0] != '-' ? named : nullptr;
    // --help and --version anywhere: the first one wins. "--help CMD" and
    // "help CMD" give the help of CMD.
    std::string meta = named && named->name[0] == '-' ? named->name : first_meta(argc, argv, command);
    if (meta == "--version") {
        a.command_ = find_command(table, "--version");
        return a;
    }
    if (!meta.empty()) {
        // argv[2] is tried only when argv[1] is not a real command, which gives "--help CMD" its
        // meaning. If it names no command, the general help is selected.
        if (!command && argc > 2) {
            const CommandSpec* c = find_command(table, argv[2]);
            if (c && c->name[0] != '-') command = c;
        }
        a.command_ = command ? command : find_command(table, "--help");
        a.help_ = command != nullptr;
        return a;
    }
    a.command_ = named;
    if (!a.command_) throw UsageError("unknown command '" + name + "' (ecgtool --help lists them)");
    const CommandSpec& command_spec = *a.command_;
    bool options_end = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before the option lookup, so a negative number such as -5 is a positional
        // argument and not an unknown option. The value of an option never gets here, as it is
        // consumed together with its option.
        if (options_end || arg == "-" || (arg.size() > 1 && arg[0] == '-' && parse_number(arg))) {
            a.positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true; // what follows is positional, "-x" included
            continue;
        }
        // An empty argument also ends up here: arg[0] of an empty std::string is the null
        // character.
        if (arg[0] != '-') {
            a.positional_.push_back(arg);
            continue;
        }
        bool inline_value = false;
        const OptionSpec* o = option_named(command_spec, arg, &inline_value);
        if (!o) {
            const std::string shown = arg.size() > 2 && arg.compare(0, 2, "--") == 0 ? arg.substr(0, arg.find('=')) : arg;
            throw UsageError("unknown option " + shown + " for " + command_spec.name + " (ecgtool " + command_spec.name +
                             " --help lists its options)");
        }
        std::string val;
        if (inline_value) val = arg.substr(arg.find('=') + 1);
        if (o->kind == OptionKind::Flag) {
            if (inline_value) throw UsageError(dashed(*o) + " takes no value");
        } else if (!inline_value) {
            if (i + 1 >= argc) throw UsageError(dashed(*o) + " needs a value");
            // The next argument is taken whatever it looks like, so "--zero -100" and "-o -" work.
            val = argv[++i];
        }
        if (o->kind == OptionKind::Text && val.empty()) throw UsageError(dashed(*o) + " needs a value");
        // The result is dropped: the call is made for its UsageError, so that a bad number is
        // reported before the command runs.
        if (o->kind != OptionKind::Flag && o->kind != OptionKind::Text) parse_option_numbers(*o, val);
        // The last occurrence of a repeated option wins. Removing the earlier one keeps a single
        // entry per option, so raw can stop at its first match.
        a.values_.erase(std::remove_if(a.values_.begin(), a.values_.end(), [&](const auto& v) { return v.first == o; }),
                        a.values_.end());
        a.values_.emplace_back(o, val);
    }
    // With no positional argument at all, such a command falls through to the exact count and its
    // error message.
    const bool many = several && several(command_spec) && !a.positional_.empty();
    if (!many && static_cast<int>(a.positional_.size()) != command_spec.positional) {
        throw UsageError(std::string(command_spec.name) + " takes " + std::to_string(command_spec.positional) +
                         " input argument" + (command_spec.positional == 1 ? "" : "s") + ", got " +
                         std::to_string(a.positional_.size()) + " (ecgtool " + command_spec.name + " --help)");
    }
    return a;
}

// Works on a copy, so one parsed line can serve several inputs in turn. The new value is filed
// under the command's own declaration, since raw and given compare addresses; it is stored as text
// without a check, and a number is checked when read.
Args Args::with_input(const std::string& input, const OptionSpec& o, const std::string& value) const {
    Args one = *this;
    one.positional_ = {input};
    const OptionSpec* own = &resolve(o);
    one.values_.erase(
        std::remove_if(one.values_.begin(), one.values_.end(), [&](const auto& v) { return v.first == own; }),
        one.values_.end());
    one.values_.emplace_back(own, value);
    return one;
}

// Matches by name, which lets declarations that share a long name stand in for each other. If the
// command has no such option, o itself comes back; no value is filed under it, so the reader falls
// to its default.
const OptionSpec& Args::resolve(const OptionSpec& o) const {
    const OptionSpec* own = find_option(*command_, o.name);
    return own ? *own : o;
}

std::optional<std::string> Args::raw(const OptionSpec& o) const {
    const OptionSpec& r = resolve(o);
    for (const auto& v : values_) {
        if (v.first == &r) return v.second;
    }
    if (r.fallback) return std::string(r.fallback);
    return std::nullopt;
}

// Looks at typed values only; a default does not count as given.
bool Args::given(const OptionSpec& o) const {
    const OptionSpec& r = resolve(o);
    return std::any_of(values_.begin(), values_.end(), [&](const auto& v) { return v.first == &r; });
}

std::string Args::text(const OptionSpec& o) const { return raw(o).value_or(""); }

// A default passes through the same parsing and range check as a typed value, so it has to satisfy
// its own check.
std::optional<double> Args::number_if(const OptionSpec& o) const {
    const auto v = raw(o);
    if (!v) return std::nullopt;
    return parse_option_numbers(resolve(o), *v).front();
}

double Args::number(const OptionSpec& o) const {
    // A missing value here is a mistake in the calling code, not in the command line, hence
    // logic_error and not UsageError.
    const auto v = number_if(o);
    if (!v) throw std::logic_error(dashed(o) + " has no default");
    return *v;
}

// For a Number option the cast would drop the fraction, 2.9 becoming 2.
int Args::integer(const OptionSpec& o) const { return static_cast<int>(number(o)); }

std::vector<double> Args::numbers(const OptionSpec& o) const {
    const auto v = raw(o);
    return v ? parse_option_numbers(resolve(o), *v) : std::vector<double>();
}

namespace {

constexpr std::size_t kHelpIndent = 23, kHelpWidth = 79;
constexpr char kNoBreak = '\x01'; // a blank that the wrapping keeps

// left, then text wrapped at word boundaries into the column at indent.
std::string help_entry(std::string left, const std::string& text, std::size_t indent = kHelpIndent) {
    // "  --lp HZ" has 9 characters and is padded to 23; "  --allow-outside-files" already has 23,
    // so its text starts on the next line. The test for empty covers paragraph, whose indent is 0:
    // without it the text would begin with a line break.
    if (left.size() < indent || left.empty()) left.resize(indent, ' ');
    else left += "\n" + std::string(indent, ' ');
    std::size_t column = indent, pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::size_t word = end - pos;
        // The 1 is the blank before the word. At column 70 a word of 8 still fits (79), one of 9
        // wraps. A word longer than the column is not broken, and the first word of a line is
        // placed without this test.
        if (column > indent && column + 1 + word > kHelpWidth) {
            left += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            left += ' ';
            ++column;
        }
        std::string w = text.substr(pos, word);
        // Swapped only after the word has been measured and placed, so the wrapping does not see
        // the blank; it has the same width as the marker.
        std::replace(w.begin(), w.end(), kNoBreak, ' ');
        left += w;
        column += word;
        pos = end + 1;
    }
    return left + "\n";
}

// Text wrapped at word boundaries, not indented.
std::string paragraph(const std::string& text) { return help_entry("", text, 0); }

std::string option_line(const OptionSpec& o) {
    std::string left = "  ";
    if (o.short_name) left += std::string("-") + o.short_name + ", ";
    left += dashed(o);
    if (o.value) left += std::string(" ") + o.value;
    std::string help = o.help;
    // The marker keeps "(default 40)" together on one line.
    if (o.fallback) help += std::string(" (default") + kNoBreak + o.fallback + ")";
    return help_entry(left, help);
}

// The synopsis may be empty but not null, since its first character is read.
std::string command_line(const CommandSpec& c) {
    return help_entry(std::string("  ") + c.name + (*c.synopsis ? " " : "") + c.synopsis, c.summary);
}

} // namespace

std::string general_help(const std::vector<CommandSpec>& table, const char* preamble, const char* closing) {
    std::string out = "usage: ecgtool COMMAND [options]\n\ncommands\n";
    for (const auto& c : table) {
        if (c.name[0] != '-') out += command_line(c);
    }
    out += std::string("\n") + preamble + "\noptions (ecgtool COMMAND --help lists those of one command)\n";
    std::vector<const OptionSpec*> seen;
    for (const auto& c : table) {
        for (const OptionSpec* o : c.options) {
            // Each long name is shown once, with the declaration of the first command that lists
            // it; variants with another default or help line appear in the help of their own
            // command.
            const bool same_name = std::any_of(seen.begin(), seen.end(), [&](const OptionSpec* s) {
                return std::string(s->name) == o->name;
            });
            if (!same_name) seen.push_back(o), out += option_line(*o);
        }
    }
    return out + "\n" + closing;
}

// Uses the command's own declarations, so same-named options show the default that applies to this
// command. An empty details string or option list leaves its section out.
std::string command_help(const CommandSpec& c) {
    std::string out = std::string("usage: ecgtool ") + c.name + (*c.synopsis ? " " : "") + c.synopsis +
                      (c.options.empty() ? "" : " [options]") + "\n\n" + paragraph(c.summary);
    if (*c.details) out += "\n" + paragraph(c.details);
    if (!c.options.empty()) {
        out += "\noptions\n";
        for (const OptionSpec* o : c.options) out += option_line(*o);
    }
    return out;
}

} // namespace ecgtool
