// WFDB annotation files: RECORD.ANNOTATOR beside a record's header, in the
// MIT format (read and written) or the AHA format (read).
//
// MIT format: 16-bit little-endian words; the top 6 bits of a word are a
// code A, the low 10 bits a value I. 1 <= A <= 58: an annotation of code A,
// I samples after the one before (the first: after sample 0). A = 59 (SKIP),
// I = 0: the next four bytes are an interval added to the next annotation's
// time (a signed 32-bit number, high 16 bits first, each half little-endian).
// A = 60 (NUM) and 62 (CHN): I is the num or chan field of the annotation
// just read and of those after it; 61 (SUB): the subtype of the annotation
// just read; 63 (AUX): I bytes of auxiliary text follow, then a zero byte
// when I is odd. The word 0 ends the file.
//
// Times count the record's frames (WFDB's standard mode, whatever the
// samples per frame of its signals), except in a file that gives its time
// resolution: a NOTE annotation of subtype 0 at time 0 among those that
// lead the file, of text kTimeResolution and a frequency ("## time
// resolution: 1000"), which WFDB's high-resolution mode writes. That one
// is the file's header and is not an annotation of it; the others'
// times count at its frequency.
//
// AHA format: 16 bytes per annotation: an unused byte, the AHA code (an
// ASCII letter), the time as above, a serial number, and in files that
// WFDB programs wrote the MIT subtype and code and up to six characters of
// auxiliary text. Only such files are read: those of the AHA tapes count
// milliseconds from a test period that the file does not give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/base/file_io.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

// The text that opens the header of a file's time resolution.
constexpr const char* kTimeResolution = "## time resolution: ";
// The largest annotation file read.
constexpr std::uint64_t kMaxAnnotationFileBytes = std::uint64_t{1} << 30;
// The longest auxiliary text a written file holds (the byte of its length,
// the text and its terminating zero byte, as WFDB keeps it).
constexpr std::size_t kMaxAuxBytes = 254;

// The annotations of an annotation file's bytes, in the file's order, with
// the given annotator index; times count `rate` per second (the record's
// frames per second) unless the file gives its time resolution.
// Auxiliary texts lose the terminating zero byte WFDB writers give them.
// Error "<origin>: <problem>" for bytes that are not an annotation file.
std::vector<Annotation> parse_annotation_file(const std::uint8_t* data, std::size_t n, double rate,
                                              std::uint16_t annotator, const std::string& origin);

// The MIT-format bytes of the annotations of one annotator, in time order
// (the order kept among those at the same sample). What the format cannot
// hold is left out or cut, each kind counted in one note: durations,
// onsets between samples (rounded), times before the record's start, code 0,
// texts beyond kMaxAuxBytes and a NOTE at sample 0 that would read as a
// time resolution. Times count `rate` per second: the record's frames, the
// standard file. Error for a code beyond 58.
Bytes mit_annotation_bytes(const std::vector<Annotation>& annotations, std::uint16_t annotator, double rate,
                           const std::string& origin, std::vector<std::string>* notes);

// Whether an annotation at sample 0 of a file would read as the file's time
// resolution (a NOTE of subtype 0, kTimeResolution and a number): the
// writer leaves such an annotation out.
bool reads_as_time_resolution(const Annotation& a);

// Whether a name can be an annotator's: letters, digits and '_', and not
// the extension of a header or signal file ("hea", "dat").
bool valid_annotator_name(const std::string& name);

// The annotators of record PATH: the NAME of each file PATH.NAME beside it
// that is not its header or one of its signal files, sorted.
std::vector<std::string> find_annotators(const std::string& record_path, const std::vector<std::string>& signal_files);

// Reads annotators of record PATH into h (rate: the record's frames per
// second, as its header gives them, which the times of a standard file
// count whatever the samples per frame of its signals; frames: its length
// in those frames, annotations after it are kept with a note).
// selection: names separated by commas, "" for every annotator found beside
// the record (a file among them that is not an annotation file is a note
// and left out), "none" for none. A named annotator that cannot be read is
// an Error. A file that is a link out of the record's directory is refused
// alike (a note for one found) unless allow_outside.
void read_annotators(RecordingHeader& h, const std::string& record_path, double rate, std::size_t frames,
                     const std::vector<std::string>& signal_files, const std::string& selection,
                     std::vector<std::string>* notes, bool allow_outside = false);

// A part of a multi-segment record that may have annotation files: the
// record itself or one of its segments, with its signal files and the
// record's frame its frame 0 is (in record frames).
struct AnnotatedPart {
    std::string record_path;
    std::vector<std::string> signal_files;
    long long first_frame = 0;
};
// read_annotators for the parts of a multi-segment record: each part's
// annotations moved by its first frame and joined to those of the same
// annotator (in time order, parts in turn). A named annotator is read
// where a part has it, and is an Error only when none has.
void read_part_annotators(RecordingHeader& h, const std::vector<AnnotatedPart>& parts, double rate, std::size_t frames,
                          const std::string& selection, std::vector<std::string>* notes, bool allow_outside = false);
// The annotation files of h beside record PATH, one per annotator (the
// unnamed annotator as `unnamed`), added to out; returns the files' names.
// rate: the written record's frames per second.
std::vector<std::string> add_annotation_files(OutputSet& out, const std::string& record_path, const RecordingHeader& h,
                                              double rate, const std::string& unnamed, std::vector<std::string>* notes);

} // namespace ecgtool
