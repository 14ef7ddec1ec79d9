/*
 * Turns argv into an Args and hands out its values. A table gives each command its positional
 * count and the option names it accepts; parse checks names and counts against it and stores
 * option values as unconverted text. Conversion happens later, when number, integer or numbers is
 * called, so a malformed number is reported by the command that asks for it, not by parse. Errors
 * found here are thrown as UsageError.
 */
#include "options.hpp"

#include <cstring>

#include "error.hpp"
#include "text_parse.hpp"

namespace ecgtool {

namespace {

// One row of the command table. A name in values needs an argument, a name in flags must not have
// one; parse looks in flags first, so a name belongs in just one of the two.
struct CommandSpec {
    const char* name;
    int positional; // required positional arguments
    std::set<std::string> values;
    std::set<std::string> flags;
};

const std::set<std::string> kInput = {"leads", "channels", "rate", "gain"};

// Takes a by value, so the shared sets kInput and plot stay unchanged while each row gets its own
// enlarged copy.
std::set<std::string> with(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Built on the first call and kept for the life of the program, so the pointer parse takes to a
// row stays valid. A new option must be added here, or parse rejects it.
const std::vector<CommandSpec>& commands() {
    static const std::set<std::string> plot = {"plot", "from", "duration"};
    static const std::vector<CommandSpec> table = {
        {"filter", 1, with(with(kInput, plot), {"output", "lp", "hp", "length", "zero"}), {"raw", "no-hp", "quiet"}},
        {"stream", 1, with(with(kInput, plot), {"output", "lp", "hp", "length", "zero", "block", "mode"}),
         {"raw", "no-lp", "no-hp", "quiet"}},
        {"pack", 1, with(kInput, {"output", "lp", "hp", "zero", "seconds"}), {"raw", "quiet"}},
        {"unpack", 1, {"output"}, {"quiet"}},
        {"roundtrip", 1, with(with(kInput, plot), {"lp", "hp", "zero", "seconds"}), {"raw", "quiet"}},
        {"demo", 0, with(plot, {"time", "heart-rate", "seed", "seconds", "lp", "hp", "save"}), {"quiet"}},
    };
    return table;
}

} // namespace

Args Args::parse(int argc, const char* const* argv) {
    Args a;
    if (argc < 2) throw UsageError("no command (ecgtool --help lists them)");
    a.command = argv[1];
    // Help and version are answered before the table lookup: they have no row there, and whatever
    // follows them is ignored.
    if (a.command == "--help" || a.command == "-h" || a.command == "help") {
        a.command = "help";
        return a;
    }
    if (a.command == "--version" || a.command == "version") {
        a.command = "version";
        return a;
    }
    const CommandSpec* command = nullptr;
    for (const auto& s : commands()) {
        if (a.command == s.name) command = &s;
    }
    if (!command) throw UsageError("unknown command '" + a.command + "' (ecgtool --help lists them)");
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Short forms become long ones before the lookup, so they obey the same table: -o is
        // refused for demo, which has no output option.
        if (arg == "-o") arg = "--output";
        if (arg == "-q") arg = "--quiet";
        // A bare "--" is too short for this branch and ends up as an unknown option below, while a
        // single "-" counts as positional.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2), val;
            const std::size_t eq = name.find('=');
            const bool inline_value = eq != std::string::npos;
            // The value must be copied before name is cut. For "--lp=40", eq is 2, val becomes
            // "40" and name "lp". Only the first '=' splits, so a value may itself contain one.
            if (inline_value) val = name.substr(eq + 1), name = name.substr(0, eq);
            if (command->flags.count(name)) {
                if (inline_value) throw UsageError("--" + name + " takes no value");
                a.flags_.insert(name);
            } else if (command->values.count(name)) {
                if (!inline_value) {
                    if (i + 1 >= argc) throw UsageError("--" + name + " needs a value");
                    // The next argument is taken whatever it looks like, so a value may begin with
                    // a dash, as in "--zero -5".
                    val = argv[++i];
                }
                // A repeated option overwrites the earlier value, so the last one counts.
                a.values_[name] = val;
            } else {
                throw UsageError("unknown option --" + name + " for " + a.command + " (ecgtool --help lists the options)");
            }
        } else if (arg.size() > 1 && arg[0] == '-' && !parse_number(arg)) {
            throw UsageError("unknown option " + arg + " for " + a.command);
        } else {
            a.positional.push_back(arg);
        }
    }
    // Checked only after the loop, because positional arguments and options may come in any order.
    if (static_cast<int>(a.positional.size()) != command->positional) {
        throw UsageError(a.command + " takes " + std::to_string(command->positional) + " input argument" +
                         (command->positional == 1 ? "" : "s") + ", got " + std::to_string(a.positional.size()));
    }
    return a;
}

// Tells "not given" (nullopt) from "given but empty": "--output=" yields an empty string. Flags
// are not found here; ask flag() for them.
std::optional<std::string> Args::value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string Args::text(const std::string& name, const std::string& fallback) const {
    return value(name).value_or(fallback);
}

// The fallback stands in only for an absent option; text that does not parse throws instead of
// quietly becoming the default.
double Args::number(const std::string& name, double fallback) const {
    const auto v = value(name);
    if (!v) return fallback;
    const auto d = parse_number(*v);
    if (!d) throw UsageError("--" + name + ": '" + *v + "' is not a number");
    return *d;
}

int Args::integer(const std::string& name, int fallback) const {
    const auto v = value(name);
    if (!v) return fallback;
    const auto d = parse_integer(*v);
    // The range is tested before the cast to int. The limits are symmetric, so -2147483648 is
    // refused too.
    if (!d || *d < -2147483647 || *d > 2147483647) throw UsageError("--" + name + ": '" + *v + "' is not an integer");
    return static_cast<int>(*d);
}

std::vector<double> Args::numbers(const std::string& name) const {
    std::vector<double> out;
    const auto v = value(name);
    if (!v) return out;
    std::size_t pos = 0;
    // For "1,2" (size 3) the fields start at 0 and 2, then pos becomes 4 and the loop ends. The <=
    // matters for "1,": pos equals the size there, and the empty last field still goes to
    // parse_number rather than being dropped.
    while (pos <= v->size()) {
        std::size_t comma = v->find(',', pos);
        if (comma == std::string::npos) comma = v->size();
        const auto d = parse_number(std::string_view(*v).substr(pos, comma - pos));
        if (!d) throw UsageError("--" + name + ": '" + *v + "' is not a list of numbers");
        out.push_back(*d);
        pos = comma + 1;
    }
    return out;
}

// The text is a fixed literal, not generated from commands(), so a change to an option or a
// default has to be made here as well.
const char* usage_text() {
    return R"(usage: ecgtool COMMAND [options]

commands
  demo                 synthetic 8-lead ECG through streaming filtering, whole-record
                       filtering and the compression round trip; writes a plot
  filter REC -o OUT    whole-record filtering (FIdAll) of a recording
  stream REC -o OUT    streaming filtering: SetUpFilters, then SetData per block
  pack REC -o FILE     records of --seconds each, packed (CompressEcgPackets)
  unpack FILE -o OUT   restores a packed file (DeCompressEcgPackets)
  roundtrip REC        pack and unpack in memory; PRD, PRDN and compression ratio

input (REC)
  a WFDB record (path without or with .hea; signal formats 16 and 212), or with
  --raw a file of interleaved little-endian 16-bit samples:
  --raw --channels N --rate HZ [--gain UNITS_PER_MV]
  --leads L1,L2,...    leads by name or 0-based index (records hold 8: more must be
                       chosen, fewer are padded with flat channels)

filtering
  --lp HZ              low-pass cut-off (default 40; 0 = no low-pass)
  --hp HZ              baseline (high-pass) cut-off (default 0.5)
  --length S           FIR length in seconds (default 0.2; filter and stream)
  --zero Z[,Z...]      zero levels in ADC units (default: the header's ADC zero)
  --no-hp              no baseline stage (filter, stream); --no-lp (stream)
  --block FRAMES       frames per SetData call (stream; default 250)
  --mode M             SetUpFilters mode (stream; default 0)

packing
  --seconds S          record length (default 10; the last record is shorter)
                       the compressor filters each record itself (FIR 0.2 s)

demo
  --time S             length of the synthetic ECG (default 20)
  --heart-rate BPM     mean heart rate (default 70); --seed N noise and variability
  --save REC           also write the synthetic ECG as a WFDB record

output
  -o, --output OUT     WFDB record OUT.hea + OUT.dat (format 16) or packed FILE
  --plot FILE.svg      plot of input, filtered and restored traces (default for
                       demo: ecgtool-demo.svg)
  --from S --duration S  plot window (default 0 and 10 s)
  -q, --quiet          no progress bar (shown only on a terminal anyway)

ecgtool --version prints the version of ecgtool and of the ecgdsp library

exit status: 0 done, 1 bad input or failure (one line on stderr), 2 bad command line
)";
}

} // namespace ecgtool
