/*
 * Finds the handler for a request, a path, a name or some first bytes by walking one fixed list,
 * then passes the work on through that handler's function pointers. Reading goes through
 * input_format, which refuses what cannot be read before a handler runs. Writing uses the handler
 * that the caller already put into OutputChoice, and packed containers are found by which handler
 * has the matching pointer. A null pointer or false flag in a handler is how the lookups learn
 * that a format lacks something.
 */
#include "records/formats/format_table.hpp"

#include <algorithm>
#include <cctype>

#include "records/base/error.hpp"
#include "records/base/standard_streams.hpp"
#include "records/formats/stream_input.hpp"

namespace ecgtool {

// Each format's handler, defined in its own file.
const FormatHandler& wfdb_handler();
const FormatHandler& edf_handler();
const FormatHandler& bdf_handler();
const FormatHandler& raw_handler();
const FormatHandler& container_handler();

// The list is built on the first call, so it does not depend on the order in which files
// initialize their globals. It keeps addresses, so each handler must live as long as the program
// uses the list. Where two formats would match, the earlier entry wins.
const std::vector<const FormatHandler*>& format_table() {
    static const std::vector<const FormatHandler*> list = {
        &wfdb_handler(),      // wfdb_handler.cpp
        &edf_handler(),       // edf_handler.cpp
        &bdf_handler(),       // edf_handler.cpp
        &raw_handler(),       // raw_handler.cpp
        &container_handler(), // container_handler.cpp
    };
    return list;
}

namespace {

// The extension, of a path longer than it, in any case.
bool has_extension(const std::string& path, const std::string& ext) {
    // A path that is nothing but the extension, such as ".edf", does not match.
    if (path.size() <= ext.size()) return false;
    // Only the path's characters are lowered, so ext itself must be in lower case: "A.EDF" matches
    // ".edf". The cast keeps bytes above 127 valid for tolower.
    return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                      [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
}

// The first format that has what pick asks for; Error when none has.
template <typename Pick>
const FormatHandler& first_format(Pick pick, const char* what) {
    for (const FormatHandler* f : format_table()) {
        if (pick(*f)) return *f;
    }
    throw Error(std::string("no format ") + what);
}

// Error for a stream input that no format reads as a recording, naming
// what it holds (content, when a format knows it) and what to do instead.
[[noreturn]] void refuse_stream_input(const std::string& path, const FormatHandler* content) {
    // A format that was recognized explains itself; the general message below is for the rest.
    if (content && content->stream_refusal) throw Error(path + ": " + content->stream_refusal);
    throw Error(path + ": holds no " +
                join_formats([](const FormatHandler& f) { return f.streams ? f.name : nullptr; }, " or ") +
                " file; a WFDB record (a header and a signal file) cannot be read from a stream: name the record, "
                "or give --raw for raw samples");
}

} // namespace

const FormatHandler& unnamed_format() {
    return first_format([](const FormatHandler& f) { return f.unnamed; }, "reads unnamed paths");
}

std::string join_formats(const char* (*field)(const FormatHandler&), const char* sep, const char* last_sep,
                         const char* quote) {
    std::vector<std::string> items;
    for (const FormatHandler* f : format_table()) {
        if (const char* item = field(*f)) items.push_back(quote + std::string(item) + quote);
    }
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes in front of each item but the first. With three items, i = 1 takes
        // sep and i = 2 takes last_sep; with two, only last_sep appears. Without a last_sep, sep
        // is used throughout.
        if (i > 0) out += i + 1 == items.size() && last_sep ? last_sep : sep;
        out += items[i];
    }
    return out;
}

const FormatHandler& format_named(const std::string& name) {
    for (const FormatHandler* f : format_table()) {
        // A format without an option cannot be chosen by name, and the case of the name must
        // match.
        if (f->option && name == f->option) return *f;
    }
    throw UsageError("--format must be " + join_formats([](const FormatHandler& f) { return f.option; }, ", ", " or ") +
                     ", not '" + name + "'");
}

const FormatHandler& format_of_path(const std::string& path, const FormatHandler& fallback) {
    for (const FormatHandler* f : format_table()) {
        for (const char* ext : f->extensions) {
            if (has_extension(path, ext)) return *f;
        }
    }
    return fallback;
}

const FormatHandler* format_of_bytes(const unsigned char* head, std::size_t size) {
    for (const FormatHandler* f : format_table()) {
        if (f->sniff && f->sniff(head, size)) return f;
    }
    return nullptr;
}

const FormatHandler* format_of_content(const std::string& path) {
    const InputFile file(path);
    unsigned char head[kSniffBytes] = {};
    const std::size_t got = file.read_at(0, head, sizeof head);
    // Only the bytes really read are passed on, so the zeros that fill head after a short file are
    // not taken for content.
    return format_of_bytes(head, got);
}

const FormatHandler& format_of_input(const std::string& path, const FormatHandler& fallback) {
    if (!is_stream_input(path)) return format_of_path(path, fallback);
    const FormatHandler* content = format_of_content(path);
    // Content that is unknown, or known but not read from streams, gives the fallback here, where
    // input_format throws.
    return content && content->streams ? *content : fallback;
}

const FormatHandler& input_format(const InputRequest& request) {
    // The raw flag is tested first, so neither the extension nor the content of the path matters
    // then.
    if (request.raw) return first_format([](const FormatHandler& f) { return f.raw_layout; }, "reads --raw input");
    if (is_stream_input(request.path)) {
        const FormatHandler* content = format_of_content(request.path);
        // Past this check content is not null.
        if (!content || !content->streams) refuse_stream_input(request.path, content);
        return *content;
    }
    // A ".pack" name is a packed file's: say what the file is, not that a
    // WFDB header is missing beside it.
    if (has_extension(request.path, ".pack") && file_exists(request.path)) {
        const FormatHandler* content = format_of_content(request.path);
        // A handler without read must set stream_refusal, which is appended here as it is.
        if (content && !content->read) throw Error(request.path + ": " + content->stream_refusal);
        if (!content) {
            throw Error(request.path + ": not an ecgtool container (" +
                        (InputFile(request.path).size() == 0 ? "empty file" : "wrong magic") + ")");
        }
    }
    // Whether the path exists is not checked here; that is left to the handler.
    return format_of_path(request.path, unnamed_format());
}

std::string output_path_for(const std::string& path, const FormatHandler& f) {
    // A stream keeps its path, and the handler's output_path is not asked.
    if (stream_descriptor(path, 1)) return path;
    return f.output_path(path);
}

Recording read_input(const InputRequest& request) {
    const FormatHandler& f = input_format(request);
    Recording rec = f.read(request);
    // A handler that reads windows must not be cut again. For frames 1000 to 2000 it returns 1000
    // frames counted from 0, and a second cut starting at 1000 would leave none of them.
    if (request.windowed() && !f.reads_windows) keep_frames(rec, request.first_frame, request.end_frame);
    return rec;
}

// Unlike read_input, this makes no cut for a window; the request goes to the handler unchanged.
FrameInput open_input(const InputRequest& request) { return input_format(request).frames(request); }

InputSummary input_summary(const InputRequest& request) {
    if (!request.raw) {
        // A packed file has no name of its own: its first bytes tell it.
        const bool stream = is_stream_input(request.path);
        // Ordinary files are looked into as well, whatever their extension. A record name usually
        // has no file of exactly that name, so the existence test comes before opening it.
        const FormatHandler* content = stream || file_exists(request.path) ? format_of_content(request.path) : nullptr;
        // This must come before input_format, which throws for a packed file named ".pack".
        if (content && !content->read) return content->summary(request);
        if (stream && !content) refuse_stream_input(request.path, content);
    }
    return input_format(request).summary(request);
}

std::uint64_t input_bytes(const InputRequest& request) {
    const FormatHandler& f = input_format(request);
    // A null input_bytes means that the input is one file, whose size is the answer.
    return f.input_bytes ? f.input_bytes(request) : InputFile(request.path).size();
}

void check_recording_output(const std::string& path, const OutputChoice& choice) {
    choice.format->check_output(path, choice);
}

std::unique_ptr<RecordingSink> open_recording_sink(OutputSet& out, const std::string& path, const OutputChoice& choice,
                                                   const Recording& header, std::size_t expected_frames) {
    return choice.format->sink(out, path, choice, header, expected_frames);
}

std::string add_recording(OutputSet& out, const std::string& path, const Recording& rec, const OutputChoice& choice) {
    // The readers' rule: a recording without frames is no recording, but
    // for one of annotations only (no channels).
    if (rec.frames() == 0 && !rec.annotations_only()) throw Error(path + ": the recording holds no frames");
    // The sink gets the exact frame count, since the whole recording is at hand. It is a
    // temporary, destroyed once write_whole has returned the names.
    return open_recording_sink(out, path, choice, rec, rec.frames())->write_whole(rec);
}

std::unique_ptr<PackedInput> open_packed_input(const std::string& path) {
    return first_format([](const FormatHandler& f) { return f.packed_input != nullptr; }, "reads packed files")
        .packed_input(path);
}

std::unique_ptr<PackedSink> open_packed_sink(OutputSet& out, const std::string& path) {
    return first_format([](const FormatHandler& f) { return f.packed_sink != nullptr; }, "writes packed files")
        .packed_sink(out, path);
}

// The samples go first because finish describes those already written. For a recording of
// annotations only, the count is zero and finish still runs.
std::string RecordingSink::write_whole(const Recording& rec) {
    write(rec.samples.data(), rec.samples.size());
    return finish(rec);
}

} // namespace ecgtool
