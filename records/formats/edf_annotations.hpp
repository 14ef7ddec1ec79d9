// EDF+ annotations as time-stamped annotation lists (TALs) in the
// annotation signal of each data record, and the size of that signal.
//
// Each data record's annotation signal starts with the record's
// timekeeping TAL "+<start>\x14\x14\0"; the annotations follow, one TAL
// each ("+<onset>[\x15<duration>]\x14<text>\x14\0"), in their order, as many
// as fit, and zero bytes fill the rest. Times are written in seconds with up
// to seven decimals (100 ns, the resolution the reader keeps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/model/recording.hpp"

namespace ecgtool {

// Onsets and durations the reader holds: seconds of at most this size.
constexpr double kMaxAnnotationSeconds = 1e11;
// The longest annotation text (bytes of UTF-8) the reader returns whole.
constexpr std::size_t kMaxAnnotationText = 512;

// The text of an annotation in a TAL: its mnemonic, "{subtype,chan,num}"
// when one of them is not 0, then a blank and the auxiliary text when there
// is one ("N", "+ (AFIB", "V{1,0,0}"). A comment ('"') is its text alone,
// unless that text would read as another annotation ("\" N is a name").
std::string edf_annotation_text(const Annotation& a);
// The inverse: the code, subtype, chan, num and auxiliary text of a TAL's
// text. A text that does not start with a mnemonic is a comment of that
// whole text, so that every text reads back as written.
void read_edf_annotation_text(Annotation& a);

// Time in 100 ns ticks.
long long annotation_ticks(double seconds);

// The TAL of one annotation (text as given: valid UTF-8 without 0, 20, 21).
std::string annotation_tal(const Annotation& a);
// The timekeeping TAL of a data record starting `ticks` into the recording.
std::string timekeeping_tal(long long ticks);

// "" or why a writer cannot keep a: an onset or duration beyond
// kMaxAnnotationSeconds (or not a number), a text longer than
// kMaxAnnotationText.
std::string annotation_problem(const Annotation& a);

// How the TALs of a list of annotations fill `records` data records of
// `record_ticks` each, the first starting at first_ticks: the bytes of each record's annotation signal (a
// multiple of `unit`, the bytes of one of its samples) and the first
// annotation of each record.
struct AnnotationLayout {
    std::size_t bytes = 0;
    std::vector<std::size_t> first; // records + 1 entries; annotations [first[r], first[r + 1]) go to record r
};

// The smallest layout for TALs of these lengths; false when even one of
// at most max_bytes per record cannot hold them.
bool plan_annotations(const std::vector<std::uint32_t>& tal_lengths, std::size_t records, long long first_ticks,
                      long long record_ticks, std::size_t unit, std::size_t max_bytes, AnnotationLayout* out);

// The annotations of one annotation signal of a data record (`n` bytes,
// TALs ended by a zero byte, zero bytes after the last), appended to out
// with onsets `first_ticks` earlier than written (onsets then count from the
// first sample). With timekeeping (the record's first annotation signal)
// the first TAL keeps the record's time and is skipped. "" or the problem of
// a TAL that is not well formed.
std::string parse_tals(const char* data, std::size_t n, long long first_ticks, bool timekeeping,
                       std::vector<Annotation>* out);

} // namespace ecgtool
