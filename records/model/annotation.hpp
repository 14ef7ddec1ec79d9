// An annotation of a recording, the same whatever format it came from: a
// beat label or event of a WFDB annotation file (code, subtype, channel,
// number, auxiliary text) or an EDF+ annotation (onset, duration, text).
// A recording holds the annotations of several annotators (a WFDB record's
// RECORD.atr, RECORD.qrs, ...) in one list, each naming its annotator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ecgtool {

// The codes of the standard annotation table (WFDB's ecgcodes).
namespace annotation_code {
constexpr int kNotQrs = 0;
constexpr int kNormal = 1;
constexpr int kNoise = 14;
constexpr int kNote = 22; // a comment: the auxiliary text is the annotation
constexpr int kRhythm = 28;
constexpr int kMax = 49;  // the highest code of the table (ACMAX)
constexpr int kLast = 58; // the highest code a file may hold (59..63 are escapes)
} // namespace annotation_code

struct Annotation {
    double onset = 0.0;     // seconds from the start of the recording
    double duration = -1.0; // seconds; negative = not given
    std::string text;       // auxiliary text (EDF+: the whole text of a comment)
    std::uint8_t code = annotation_code::kNote;
    std::int8_t subtype = 0;
    std::uint8_t chan = 0;
    std::int8_t num = 0;
    std::uint16_t annotator = 0; // index into RecordingHeader::annotators
};

// The mnemonic of a code ("N", "V", "+", "~", "\"", ...), "[15]" for a
// code the table leaves unnamed.
std::string annotation_mnemonic(int code);
// The description of a code ("Normal beat"), "" for an unnamed one.
const char* annotation_description(int code);
// The code of a mnemonic (also "[15]"), or -1.
int annotation_code_of(const std::string& mnemonic);
// Whether the code labels a beat (a QRS complex).
bool annotation_is_beat(int code);

// The sample (frame) of an annotation at `rate` frames per second: its
// onset rounded to the nearest frame.
long long annotation_sample(const Annotation& a, double rate);
// The onset of a sample.
double sample_onset(long long sample, double rate);

// The name of annotator i of a list of names: the name, or "" (unnamed,
// the annotations of a format that names none, as EDF+).
std::string annotator_name(const std::vector<std::string>& annotators, std::size_t i);

// What one annotator holds: its count, the time span and the count of each
// mnemonic, the most frequent first.
struct AnnotatorSummary {
    std::string name;
    std::size_t count = 0;
    double first = 0.0, last = 0.0; // onsets of the earliest and latest annotation
    std::vector<std::pair<std::string, std::size_t>> mnemonics;
};
std::vector<AnnotatorSummary> summarize_annotators(const std::vector<Annotation>& annotations,
                                                   const std::vector<std::string>& annotators);

// The index of annotator `name` in the list, added when missing.
std::uint16_t annotator_index(std::vector<std::string>& annotators, const std::string& name);

} // namespace ecgtool
