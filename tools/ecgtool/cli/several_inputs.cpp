/*
 * Turns one command line with several inputs into a series of single-input runs. The line is
 * checked as a whole first, then files and folders are expanded into pairs of input and output
 * path, and after that the first run begins. From there on a failure belongs to its input: it is
 * reported, counted and folded into the exit status while the loop goes on.
 */
#include "cli/several_inputs.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "cli/failures.hpp"
#include "cli/option_list.hpp"
#include "commands/report.hpp"
#include "records/base/error.hpp"
#include "records/base/standard_streams.hpp"
#include "records/formats/folder_inputs.hpp"
#include "records/formats/wfdb.hpp"

namespace ecgtool {

namespace {

namespace fs = std::filesystem;

// Each command listed here must have an option with the short name 'o': several_inputs looks it up
// for them, and output_option throws logic_error without it.
const char* const kSeveral[] = {"filter", "stream", "pack", "unpack", "convert"};

bool unpacks(const Args& a) { return std::string(a.command().name) == "unpack"; }

// The command's -o option (a recording, or pack's file).
const OptionSpec& output_option(const Args& a) {
    for (const OptionSpec* o : a.command().options) {
        if (o->short_name == 'o') return *o;
    }
    throw std::logic_error(std::string(a.command().name) + " has no -o");
}

bool is_folder(const std::string& path) {
    // With an error code, a path that is missing or cannot be examined gives false instead of an
    // exception, so it is planned as a file and fails in its own run.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// An input and the output path it is given below DIR.
struct Planned {
    std::string input, output;
};

// The name of an input's output: its path below the folder it was found
// in (or its file name), without the extension that named its format.
std::string output_name(const fs::path& below) {
    // The subfolder is kept and one extension dropped: a record path sub/x.edf gives sub/x.
    const fs::path record = wfdb_record_path(below.string());
    return (record.parent_path() / record.stem()).string();
}

std::vector<Planned> plan(const Args& a, const std::string& dir) {
    const bool pack = std::string(a.command().name) == "pack";
    std::vector<Planned> out;
    for (const std::string& in : a.positional()) {
        if (is_folder(in)) {
            for (const std::string& found : inputs_in_folder(in, unpacks(a))) {
                out.push_back({found, output_name(fs::path(found).lexically_relative(in))});
            }
        } else {
            out.push_back({in, output_name(fs::path(in).filename())});
        }
    }
    // The suffix is appended to the string rather than set as an extension, so a dot in a name
    // survives: a.b becomes DIR/a.b.pack.
    for (Planned& p : out) p.output = (fs::path(dir) / p.output).string() + (pack ? ".pack" : "");
    return out;
}

void check_line(const Args& a, const std::string& dir) {
    const std::string cmd = a.command().name;
    if (dir.empty()) throw UsageError(cmd + " of several inputs needs -o DIR/");
    if (dir == "-" || stream_descriptor(dir, 1))
        throw UsageError(cmd + " of several inputs writes files: -o DIR/, not a stream");
    // With the slash DIR need not exist yet, since run_several creates it; without the slash it
    // must already be a folder.
    if (dir.back() != '/' && !is_folder(dir)) {
        throw UsageError(cmd + " of several inputs needs -o DIR/ (a folder: " + dir + "/)");
    }
    if (a.given(opt::plot)) throw UsageError("--plot draws one input: not with several inputs");
    for (const std::string& in : a.positional()) {
        if (in == "-" || stream_descriptor(in, 0)) throw UsageError(cmd + " of several inputs reads files, not " + in);
    }
}

} // namespace

bool takes_several_inputs(const CommandSpec& c) {
    return std::any_of(std::begin(kSeveral), std::end(kSeveral),
                       [&](const char* n) { return c.name == std::string(n); });
}

bool several_inputs(const Args& a) {
    if (!takes_several_inputs(a.command()) || a.positional().empty()) return false;
    const std::string dir = a.text(output_option(a));
    return a.positional().size() > 1 || is_folder(a.positional().front()) || (!dir.empty() && dir.back() == '/');
}

int run_several(const Args& a, const std::function<int(const Args&)>& run_one) {
    const OptionSpec& o = output_option(a);
    const std::string dir = a.text(o);
    check_line(a, dir);
    const std::vector<Planned> planned = plan(a, dir);
    // A file always yields one entry, so an empty plan means that the inputs were all folders
    // without recordings.
    if (planned.empty()) throw Error(a.positional().front() + ": no recording in the folder");
    std::map<std::string, std::string> taken; // output -> the input that has it
    int status = 0;
    std::size_t failed = 0;
    for (const Planned& p : planned) {
        try {
            // emplace keeps the first owner of an output. If two input folders each hold a record
            // r, both plan DIR/r: the first is run, and the second fails here before it can
            // overwrite that result.
            const auto [it, fresh] = taken.emplace(p.output, p.input);
            if (!fresh) throw Error("its output " + p.output + " is that of " + it->second);
            std::error_code ec;
            // An output may lie in subfolders that DIR does not have yet, so its parent is made
            // for each input.
            fs::create_directories(fs::path(p.output).parent_path(), ec);
            status = std::max(status, run_one(a.with_input(p.input, o, p.output)));
        } catch (...) {
            Failure f = failure_of(std::current_exception());
            f.message = p.input + ": " + f.message;
            status = std::max(status, report_failure(f));
            ++failed;
        }
    }
    say(count(planned.size(), "input") + ": " + std::to_string(planned.size() - failed) + " done, " +
        std::to_string(failed) + " failed");
    return status;
}

} // namespace ecgtool
