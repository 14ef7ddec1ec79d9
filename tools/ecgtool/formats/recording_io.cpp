/*
 * Routes recordings to the WFDB or the EDF/BDF code and settles the names of the output files. On
 * input the path's extension decides; on output the format in OutputChoice does, and
 * output_path_for turns the user's path into the name written. check_recording_output is meant to
 * run before the work, add_recording puts the files into an OutputSet, and write_recording does
 * the same with a set of its own and commits it.
 */
#include "formats/recording_io.hpp"

#include "base/error.hpp"
#include "formats/edf.hpp"
#include "formats/wfdb.hpp"
#include "model/leads.hpp"

namespace ecgtool {

RecordingFormat parse_recording_format(const std::string& name) {
    if (name == "wfdb") return RecordingFormat::wfdb;
    if (name == "edf") return RecordingFormat::edf;
    if (name == "bdf") return RecordingFormat::bdf;
    throw UsageError("--format must be wfdb, edf or bdf, not '" + name + "'");
}

// Gives back the spelling parse_recording_format accepts; the default branch serves wfdb and makes
// sure a string is returned.
const char* format_name(RecordingFormat f) {
    switch (f) {
    case RecordingFormat::edf: return "edf";
    case RecordingFormat::bdf: return "bdf";
    default: return "wfdb";
    }
}

RecordingFormat format_of_path(const std::string& path, RecordingFormat fallback) {
    if (!is_edf_path(path)) return fallback;
    // An accepted path ends in a four-character extension, so the third character from the end
    // tells the two apart: in "out.BDF" (7 characters) index 4 is 'B'.
    const char e = path[path.size() - 3];
    return e == 'b' || e == 'B' ? RecordingFormat::bdf : RecordingFormat::edf;
}

std::string output_path_for(const std::string& path, RecordingFormat f) {
    // A trailing ".hea" is dropped here, so "rec.hea" and "rec" name the same record.
    if (f == RecordingFormat::wfdb) return wfdb_record_path(path);
    if (is_edf_path(path)) return path;
    return path + (f == RecordingFormat::bdf ? ".bdf" : ".edf");
}

void check_recording_output(const std::string& path, const OutputChoice& choice) {
    if (choice.format != RecordingFormat::wfdb) {
        check_output_path(output_path_for(path, choice.format));
        return;
    }
    if (is_edf_path(path)) {
        throw UsageError(path + ": an EDF/BDF name for WFDB output (give --format " +
                         format_name(format_of_path(path, RecordingFormat::edf)) + " or a record name)");
    }
    // Called for its exceptions alone: it refuses an empty name or one with characters a record
    // name may not have.
    wfdb_record_name(path);
    const std::string base = wfdb_record_path(path);
    check_output_path(base + ".dat");
    check_output_path(base + ".hea");
}

Recording read_recording(const std::string& path, const std::string& wanted, std::vector<std::string>* messages) {
    if (is_edf_path(path)) return read_edf(path, wanted, messages);
    // The EDF reader picks the leads itself; a WFDB record is decoded in full first, so its
    // checksums are compared for the signals left out too.
    return select_leads(read_wfdb(path, messages), wanted);
}

std::string add_recording(OutputSet& out, const std::string& path, const Recording& rec, const OutputChoice& choice,
                          std::vector<std::string>* notes) {
    const std::string target = output_path_for(path, choice.format);
    if (choice.format == RecordingFormat::wfdb) {
        add_wfdb(out, target, rec, choice.wfdb_format);
        if (!rec.annotations.empty() && notes) {
            notes->push_back(target + ": " + std::to_string(rec.annotations.size()) + " annotation" +
                             (rec.annotations.size() == 1 ? "" : "s") + " not written (a WFDB header holds none)");
        }
        return target + ".hea, " + target + ".dat";
    }
    add_edf(out, target, rec, choice.format == RecordingFormat::bdf ? EdfType::bdf : EdfType::edf, notes);
    return target;
}

std::string write_recording(const std::string& path, const Recording& rec, const OutputChoice& choice,
                            std::vector<std::string>* notes) {
    OutputSet out;
    const std::string names = add_recording(out, path, rec, choice, notes);
    // Reached only when add_recording did not throw, so a recording refused halfway is never
    // committed.
    out.commit();
    return names;
}

} // namespace ecgtool
