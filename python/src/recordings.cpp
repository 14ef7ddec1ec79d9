/*
 * Binds reading, writing and the WFDB helper functions to the Python module. Each binding first
 * turns its Python arguments into C++ values, refusing bad ones, and then does its file work,
 * mostly as a callable handed to file_call with the path and the kind of access. read and
 * _read_noted share read_recording, which sends packed containers to read_packed_frames and other
 * paths to ecgtool::read_input. write goes the other way: it picks a format, gathers the whole
 * recording and commits the output in one step.
 */
#include "recordings.hpp"

#include <pybind11/stl.h>

#include <algorithm>
#include <climits>

#include "annotation_arrays.hpp"
#include "arguments.hpp"
#include "records/base/limits.hpp"
#include "file_calls.hpp"
#include "records/formats/format_table.hpp"
#include "records/formats/wfdb.hpp"
#include "records/formats/wfdb_annotations.hpp"
#include "packed_recording.hpp"
#include "recording_object.hpp"

namespace ecgdsp::python {

namespace {

namespace limits = ecgtool::limits;

// The leads wanted, as ecgtool's --leads takes them ("MLII,V5", "0,1").
std::string wanted_text(const py::object& leads) {
    // An empty result means that no leads were chosen, and read_recording tests for exactly that
    // before it reads a container.
    if (leads.is_none()) return "";
    if (py::isinstance<py::str>(leads)) return leads.cast<std::string>();
    // Bytes iterate as integers, so without this test b"\x01" would pass through the loop below as
    // lead 1.
    if (py::isinstance<py::bytes>(leads) || py::isinstance<py::bytearray>(leads)) {
        type_error("leads must be a str or a sequence of str or int, not " + type_name(leads));
    }
    std::string out;
    for (const py::handle v : py::iter(leads)) {
        std::string item;
        if (py::isinstance<py::str>(v)) {
            item = v.cast<std::string>();
        } else {
            item = std::to_string(whole(v, "leads", 0, limits::kMaxChannels - 1));
        }
        // The items are joined with commas into one text, so a name such as "a,b" would turn into
        // two leads.
        if (item.find(',') != std::string::npos) value_error("a lead name in leads holds a comma: '" + item + "'");
        // ["MLII", 1] becomes "MLII,1"; the separator is left out while out is still empty.
        out += (out.empty() ? "" : ",") + item;
    }
    // Reached by an empty sequence or one of empty strings only. Returning "" here would read as
    // no choice and give every lead to a caller who named none.
    if (out.empty()) value_error("leads names no lead");
    return out;
}

// read(): the recording; what the reader notes becomes warnings (none when
// quiet), or the texts go to `noted` where given.
Recording read_recording(const py::object& path, const py::object& leads, bool allow_outside, const py::object& start,
                         const py::object& stop, bool quiet, std::vector<std::string>* noted = nullptr) {
    const std::string p = path_text(path, "path");
    const std::string wanted = wanted_text(leads);
    // Only the frames asked for are read.
    const long long first = start.is_none() ? 0 : whole(start, "start", 0, LLONG_MAX);
    // A missing stop becomes the largest value, so the order test below holds for an open end too.
    // Equal start and stop pass it and ask for an empty range.
    const long long end = stop.is_none() ? LLONG_MAX : whole(stop, "stop", 0, LLONG_MAX);
    if (end < first) value_error("stop " + std::to_string(end) + " lies before start " + std::to_string(first));
    // Containers leave here, before an InputRequest is built. allow_outside and noted are not
    // handed on, so _read_noted returns an empty list of texts for a container.
    if (is_container(p)) {
        if (!wanted.empty()) value_error("leads: a packed recording is read whole");
        // Read once, record by record; only the records holding the
        // frames asked for.
        return read_packed_frames(p, first, end, quiet);
    }
    ecgtool::InputRequest request;
    request.path = p;
    request.leads = wanted;
    request.allow_outside_files = allow_outside;
    request.first_frame = static_cast<std::size_t>(first);
    // Set only when stop was given. Otherwise the request keeps its own default end, and the
    // LLONG_MAX placeholder stays out of it.
    if (!stop.is_none()) request.end_frame = static_cast<std::size_t>(end);
    // A file of annotations alone is a Recording of no leads and no frames,
    // as ecgtool reads it.
    request.annotations_only = true;
    ecgtool::Recording rec = file_call(
        p, Access::read, [&] { return ecgtool::read_input(request); }, quiet, noted);
    // Only the finished read tells whether the file holds signals, so this test cannot move up to
    // the other argument checks. An explicit start of 0 without a stop passes, since it cuts
    // nothing.
    if (rec.annotations_only() && (first > 0 || !stop.is_none())) {
        value_error(p + ": annotations only, no signals: start and stop cut frames");
    }
    return Recording::of(std::move(rec));
}

} // namespace

void register_recordings(py::module_& m) {
    // The classes are registered before the functions that take or return them, so that pybind11
    // can put their Python names into the generated signatures.
    register_recording_class(m);
    register_packed_recording(m);

    m.def(
        "read",
        [](const py::object& path, const py::object& leads, bool allow_outside, const py::object& start,
           const py::object& stop,
           bool quiet) { return read_recording(path, leads, allow_outside, start, stop, quiet); },
        py::arg("path"), py::arg("leads") = py::none(), py::kw_only(), py::arg("allow_outside") = false,
        py::arg("start") = py::none(), py::arg("stop") = py::none(), py::arg("quiet") = false,
        R"(read(path, leads=None, *, allow_outside=False, start=None, stop=None, quiet=False)
--

Reads a recording at a local path with ecgtool's readers: what the
package's ``ecgdsp.read`` does once its source is a local file (see its
documentation for the parameters, the result and the errors).
)");
    // The files a WFDB header names: its signal files and its segments'
    // records (for the package to fetch a remote record's files).
    // read() for the package: the recording and the reader's notes as texts
    // (the package warns them, naming a remote source).
    m.def(
        "_read_noted",
        [](const py::object& path, const py::object& leads, bool allow_outside, const py::object& start,
           const py::object& stop) {
            // Filled by the reader through the pointer passed below. The recording and its notes
            // therefore come from a single read, and the caller decides how to show the notes.
            std::vector<std::string> noted;
            Recording rec = read_recording(path, leads, allow_outside, start, stop, false, &noted);
            py::list texts;
            for (const auto& t : noted) texts.append(text_of(t));
            // Moved into the tuple, since the local recording is not needed again.
            return py::make_tuple(std::move(rec), texts);
        },
        py::arg("path"), py::arg("leads"), py::arg("allow_outside"), py::arg("start"), py::arg("stop"));
    // A WFDB record's signals (a multi-segment record's layout's) by their
    // samples per frame, in the order each first comes: for read(all_rates=).
    m.def(
        "_wfdb_rates",
        [](const py::object& path, bool allow_outside) {
            const std::string p = path_text(path, "path");
            std::vector<int> per_frame;
            std::vector<std::vector<int>> groups;
            // The final true is the quiet argument: looking up the rates gives no warnings of its
            // own, as the read that goes with it reports them.
            file_call(
                p, Access::read,
                [&] {
                    const ecgtool::WfdbReader reader(p, {"", allow_outside});
                    const auto& signals = reader.record().signals;
                    // per_frame and groups run in parallel: groups[k] lists the indices of the
                    // signals with per_frame[k] samples per frame. Signals of 1, 4 and 1 samples
                    // per frame give per_frame {1, 4} and groups {{0, 2}, {1}}.
                    for (std::size_t i = 0; i < signals.size(); ++i) {
                        const int spf = signals[i].samples_per_frame;
                        const auto at = std::find(per_frame.begin(), per_frame.end(), spf) - per_frame.begin();
                        // find gives the end position for a rate not met before. Both vectors then
                        // grow under this one condition, which keeps them the same length and
                        // makes the index below valid.
                        if (at == static_cast<std::ptrdiff_t>(per_frame.size()))
                            per_frame.push_back(spf), groups.emplace_back();
                        groups[static_cast<std::size_t>(at)].push_back(static_cast<int>(i));
                    }
                },
                true);
            return groups;
        },
        py::arg("path"), py::arg("allow_outside"));
    m.def(
        "_wfdb_files",
        [](const py::bytes& text, const std::string& origin) {
            // The header arrives as bytes already in memory, not as a path. origin goes to the
            // parser and names the source when parsing fails.
            const std::string t = text;
            ecgtool::WfdbHeader h;
            // This parse does not run inside file_call, so ecgtool's error has to be turned into a
            // Python one here.
            try {
                h = ecgtool::parse_wfdb_header(t, origin);
            } catch (const ecgtool::Error& e) {
                raise_file_error(origin, Access::read, e.what());
            }
            py::list files, segments;
            for (const auto& s : h.signals) {
                // In WFDB a "~" stands for no file, so there is nothing to fetch for it. Signals
                // often share a file: two signals in rec.dat give one entry, at the place of the
                // first.
                if (s.file != "~" && !files.contains(text_of(s.file))) files.append(text_of(s.file));
            }
            for (const auto& s : h.segments) {
                // The same rule for segments, where "~" marks a null segment, a stretch without a
                // record. A record used by several segments is listed once.
                if (s.record != "~" && !segments.contains(text_of(s.record))) segments.append(text_of(s.record));
            }
            return py::make_tuple(files, segments);
        },
        py::arg("text"), py::arg("origin"));
    m.def(
        "read_annotations",
        [](const py::object& path, const py::object& annotator) {
            const std::string p = path_text(path, "path");
            ecgtool::InputRequest request;
            request.path = p;
            std::string name;
            if (!annotator.is_none()) {
                if (!py::isinstance<py::str>(annotator))
                    type_error("annotator must be a str or None, not " + type_name(annotator));
                name = annotator.cast<std::string>();
                // Checked before the name enters the request, so a malformed one is refused before
                // any file is looked for.
                if (!ecgtool::valid_annotator_name(name))
                    value_error("annotator '" + name + "' is not an annotator name");
                request.annotators = name;
            }
            const ecgtool::InputSummary s = file_call(p, Access::read, [&] { return ecgtool::input_summary(request); });
            const py::dict all = annotation_arrays(s.header, ecgtool::frames_per_second(s.header));
            // Both returns are wrapped as py::object because a lambda without a declared return
            // type must give the same type from each.
            if (annotator.is_none()) return py::object(all);
            // The conversion looks the item up now, while the dict is alive; a name that is not a
            // key raises KeyError.
            return py::object(all[py::str(name)]);
        },
        py::arg("record"), py::arg("annotator") = py::none(),
        R"(read_annotations(record, annotator=None)
--

The annotations of a recording without its samples: of WFDB record
``record``'s annotation file ``record.ANNOTATOR`` when an annotator is
given (a structured array of sample, time, symbol, subtype, chan, num,
aux and duration), else of every annotator, by name (as
``Recording.annotations``).
)");
    m.def(
        "write",
        [](const Recording& r, const py::object& path, const py::object& format, const py::object& wfdb_format) {
            const std::string p = path_text(path, "path");
            ecgtool::OutputChoice choice;
            if (format.is_none()) {
                // The path's extension chooses the format, and unnamed_format() is the fallback
                // for a path whose extension names none.
                choice.format = &ecgtool::format_of_path(p, ecgtool::unnamed_format());
            } else {
                // Built from the format table, so the message follows when a format is added
                // there. The wrong type and the unknown name share it.
                const std::string choices =
                    "format must be " +
                    ecgtool::join_formats([](const ecgtool::FormatHandler& f) { return f.option; }, ", ", nullptr,
                                          "'") +
                    " or None";
                if (!py::isinstance<py::str>(format)) type_error(choices);
                try {
                    // An unknown name throws ecgtool's UsageError, which is caught just below so
                    // that the caller gets the list of choices instead.
                    choice.format = &ecgtool::format_named(format.cast<std::string>());
                } catch (const ecgtool::UsageError&) {
                    value_error(choices + ", not '" + format.cast<std::string>() + "'");
                }
            }
            choice.wfdb_format = static_cast<int>(whole(wfdb_format, "wfdb_format", 16, 212));
            // The range check above only bounds the number: 100 lies between 16 and 212 and gets
            // this far.
            if (choice.wfdb_format != 16 && choice.wfdb_format != 212) value_error("wfdb_format must be 16 or 212");
            // Gathered before file_call starts, so a failure here comes before any output is
            // begun.
            const ecgtool::Recording rec = r.whole();
            return text_of(file_call(p, Access::write, [&] {
                // add_recording puts the output into the set, and commit finishes it. If adding
                // throws, commit is not reached; the docstring's all or nothing depends on this
                // order. The names are returned only after the commit has succeeded.
                ecgtool::OutputSet out;
                const std::string names = ecgtool::add_recording(out, p, rec, choice);
                out.commit();
                return names;
            }));
        },
        py::arg("recording"), py::arg("path"), py::arg("format") = py::none(), py::arg("wfdb_format") = 16,
        R"(write(recording, path, format=None, wfdb_format=16)
--

Writes a recording with ecgtool's writers (all or nothing).

Parameters
----------
recording : Recording
path : str or os.PathLike
    WFDB: the record path ("out/rec" writes rec.hea and rec.dat); EDF/BDF:
    the file (the extension is added where missing).
format : {'wfdb', 'edf', 'bdf'}, optional
    By the path's extension when None (".edf", ".bdf"; else WFDB).
wfdb_format : {16, 212}
    Signal format of a WFDB record.

Returns
-------
str
    The names written (a WFDB record's annotation files too). What the
    format cannot hold (durations in WFDB annotation files) is an
    ``ecgdsp.EcgdspWarning`` warning.
)");
}

} // namespace ecgdsp::python
