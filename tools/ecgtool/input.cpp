/*
 * Loads the recording named by the first positional argument through one of three readers: raw
 * samples on request, EDF when the path looks like it, otherwise a WFDB record. The EDF reader is
 * given the lead choice itself and returns early, while the other two share the checks and the
 * lead selection at the end. A recording without frames is refused on each route.
 */
#include "input.hpp"

#include <cstdio>

#include "edf.hpp"
#include "error.hpp"
#include "file_io.hpp"
#include "leads.hpp"
#include "option_list.hpp"
#include "output_recording.hpp"
#include "params.hpp"
#include "progress.hpp"
#include "raw_input.hpp"
#include "wfdb.hpp"

namespace ecgtool {

namespace {

// The strict comparison wants something before the tail: "100.dat" matches, ".dat" alone does not.
bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// A signal file named instead of its record: say what to name.
void check_not_a_signal_file(const std::string& path) {
    // A header found for this path settles that it names a record, even if it ends in .dat.
    if (file_exists(wfdb_record_path(path) + ".hea")) return;
    if (ends_with(path, ".dat")) {
        const std::string record = path.substr(0, path.size() - 4);
        throw Error(path + ": a signal file, not a record: name the record (" + record + " for " + record +
                    ".hea)" + (file_exists(record + ".hea") ? "" : ", whose header " + record + ".hea is missing"));
    }
}

} // namespace

Recording load_input(const Args& a) {
    const std::string& path = a.positional().at(0);
    Recording rec;
    if (a.flag(opt::raw)) {
        RawLayout layout;
        // A channel count or rate that was not given reaches read_raw as 0.
        layout.channels = static_cast<int>(a.number_if(opt::channels).value_or(0));
        layout.rate = static_cast<int>(a.number_if(opt::rate).value_or(0));
        layout.gain = a.number(opt::gain);
        rec = read_raw(path, layout);
    } else {
        // Without raw input these options would have no effect, so giving one is an error rather
        // than silently ignored.
        if (a.given(opt::channels) || a.given(opt::rate) || a.given(opt::gain)) {
            throw UsageError("--channels, --rate and --gain describe --raw input");
        }
        if (is_edf_path(path)) {
            // EDF signals are chosen while reading: those at another rate are skipped.
            std::vector<std::string> notes;
            {
                Progress progress("read", show_progress(a));
                rec = read_edf(path, a.text(opt::leads), &notes, [&](double f) { progress.update(f, path); });
            }
            print_notes(notes);
            if (rec.frames() == 0) throw Error(path + ": the recording holds no frames");
            return rec;
        }
        // Checked before reading, so that naming "100.dat" gets an error that suggests "100" and
        // also says if 100.hea is missing.
        check_not_a_signal_file(path);
        std::vector<std::string> warnings;
        {
            Progress progress("read", show_progress(a));
            rec = read_wfdb(path, &warnings, [&](double f) { progress.update(f, path); });
        }
        for (const auto& w : warnings) std::fprintf(stderr, "ecgtool: warning: %s\n", w.c_str());
    }
    if (rec.frames() == 0) throw Error(path + ": the recording holds no frames");
    if (a.text(opt::leads).empty()) return rec; // moved, not copied
    return select_leads(rec, a.text(opt::leads));
}

} // namespace ecgtool
