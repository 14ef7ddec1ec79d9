/*
 * Translates annotation codes to mnemonics, descriptions and beat flags and back, converts between
 * onsets and sample numbers, and keeps the list of annotator names that annotations refer to by
 * index. The code lookups share one constant table indexed by code, with entry() as the range
 * check in front of it. Codes that the table leaves unnamed, or that lie above it, are written as
 * a number in brackets, and annotation_code_of() reads that form back. summarize_annotators()
 * builds on these to count codes for each annotator.
 */
#include "records/model/annotation.hpp"

#include <algorithm>
#include <cmath>

namespace ecgtool {

namespace {

// The position in kCodes is the code, so entries must not be moved or left out. An unnamed code
// has a null mnemonic but an empty description, which lets annotation_description() return the
// field without a test.
struct CodeEntry {
    const char* mnemonic; // nullptr: unnamed
    const char* description;
    bool beat;
};

// The standard table, by code (0..kMax).
constexpr CodeEntry kCodes[annotation_code::kMax + 1] = {
    {nullptr, "", false},
    {"N", "Normal beat", true},
    {"L", "Left bundle branch block beat", true},
    {"R", "Right bundle branch block beat", true},
    {"a", "Aberrated atrial premature beat", true},
    {"V", "Premature ventricular contraction", true},
    {"F", "Fusion of ventricular and normal beat", true},
    {"J", "Nodal (junctional) premature beat", true},
    {"A", "Atrial premature beat", true},
    {"S", "Supraventricular premature or ectopic beat (atrial or nodal)", true},
    {"E", "Ventricular escape beat", true},
    {"j", "Nodal (junctional) escape beat", true},
    {"/", "Paced beat", true},
    {"Q", "Unclassifiable beat", true},
    {"~", "Change in signal quality", false},
    {nullptr, "", false},
    {"|", "Isolated QRS-like artifact", false},
    {nullptr, "", false},
    {"s", "ST segment change", false},
    {"T", "T-wave change", false},
    {"*", "Systole", false},
    {"D", "Diastole", false},
    {"\"", "Comment annotation", false},
    {"=", "Measurement annotation", false},
    {"p", "Peak of P-wave", false},
    {"B", "Bundle branch block beat (unspecified)", true},
    {"^", "(Non-captured) pacemaker artifact", false},
    {"t", "Peak of T-wave", false},
    {"+", "Rhythm change", false},
    {"u", "Peak of U-wave", false},
    {"?", "Beat not classified during learning", true},
    {"!", "Ventricular flutter wave", false},
    {"[", "Start of ventricular flutter/fibrillation", false},
    {"]", "End of ventricular flutter/fibrillation", false},
    {"e", "Atrial escape beat", true},
    {"n", "Supraventricular escape beat (atrial or nodal)", true},
    {"@", "Link to external data", false},
    {"x", "Non-conducted P-wave (blocked APC)", false},
    {"f", "Fusion of paced and normal beat", true},
    {"(", "Waveform onset", false},
    {")", "Waveform end", false},
    {"r", "R-on-T premature ventricular contraction", true},
    {"`", "PQ junction", false},
    {"'", "J-point", false},
    {nullptr, "", false},
    {nullptr, "", false},
    {nullptr, "", false},
    {nullptr, "", false},
    {nullptr, "", false},
    {nullptr, "", false},
};

// Null means outside the table. An unnamed code inside it, such as 15, still gives an entry, so
// callers that want the mnemonic must test that pointer as well.
const CodeEntry* entry(int code) { return code >= 0 && code <= annotation_code::kMax ? &kCodes[code] : nullptr; }

} // namespace

// Code 1 gives "N", 15 gives "[15]" as its entry has no mnemonic, and 55 gives "[55]" as it has no
// entry.
std::string annotation_mnemonic(int code) {
    const CodeEntry* e = entry(code);
    if (e && e->mnemonic) return e->mnemonic;
    return "[" + std::to_string(code) + "]";
}

const char* annotation_description(int code) {
    const CodeEntry* e = entry(code);
    return e ? e->description : "";
}

int annotation_code_of(const std::string& mnemonic) {
    // The table is searched first, so the one-character mnemonics "[" (32) and "]" (33) are found
    // before the bracket form is tried.
    for (int c = 0; c <= annotation_code::kMax; ++c) {
        if (kCodes[c].mnemonic && mnemonic == kCodes[c].mnemonic) return c;
    }
    // "[N]": a code by number, for those the table leaves unnamed.
    if (mnemonic.size() < 3 || mnemonic.size() > 4 || mnemonic.front() != '[' || mnemonic.back() != ']') return -1;
    int code = 0;
    // The length test above leaves one or two characters between the brackets, so the number stays
    // below 100 and cannot overflow.
    for (std::size_t i = 1; i + 1 < mnemonic.size(); ++i) {
        if (mnemonic[i] < '0' || mnemonic[i] > '9') return -1;
        code = code * 10 + (mnemonic[i] - '0');
    }
    // Accepts just the spelling that annotation_mnemonic() would write: "[15]" and "[50]" pass,
    // while "[1]" fails because code 1 is "N", "[00]" because 0 is written "[0]", and "[60]"
    // because it is above kLast.
    if (code > annotation_code::kLast || annotation_mnemonic(code) != mnemonic) return -1;
    return code;
}

bool annotation_is_beat(int code) {
    const CodeEntry* e = entry(code);
    return e && e->beat;
}

// Rounding instead of truncating absorbs the error of a stored quotient: sample 100 at 360 frames
// per second has the onset 0.2777..., whose product may fall just short of 100 and still gives
// 100.
long long annotation_sample(const Annotation& a, double rate) { return std::llround(a.onset * rate); }

double sample_onset(long long sample, double rate) { return static_cast<double>(sample) / rate; }

std::string annotator_name(const std::vector<std::string>& annotators, std::size_t i) {
    return i < annotators.size() ? annotators[i] : std::string();
}

// Names are matched exactly and an existing one keeps its index, so annotations already stored
// stay valid. The index must fit the 16 bits of Annotation::annotator.
std::uint16_t annotator_index(std::vector<std::string>& annotators, const std::string& name) {
    for (std::size_t i = 0; i < annotators.size(); ++i) {
        if (annotators[i] == name) return static_cast<std::uint16_t>(i);
    }
    annotators.push_back(name);
    return static_cast<std::uint16_t>(annotators.size() - 1);
}

std::vector<AnnotatorSummary> summarize_annotators(const std::vector<Annotation>& annotations,
                                                   const std::vector<std::string>& annotators) {
    // Per annotator index, the count of each code (0..255).
    std::vector<std::vector<std::size_t>> codes;
    // Indexed by annotator like codes; the two grow together.
    std::vector<AnnotatorSummary> out;
    for (const Annotation& a : annotations) {
        // Grows to the highest index met, whatever the order. Annotators 0 and 2 alone give three
        // slots, of which slot 1 keeps a count of 0 and is dropped below.
        if (a.annotator >= out.size()) {
            out.resize(a.annotator + 1u);
            codes.resize(a.annotator + 1u, std::vector<std::size_t>(256, 0));
        }
        AnnotatorSummary& s = out[a.annotator];
        // The count is still 0 for an annotator's first annotation, which therefore sets both
        // ends; otherwise the initial 0.0 would pass for the earliest onset. The annotations need
        // not be sorted by time.
        if (s.count == 0 || a.onset < s.first) s.first = a.onset;
        if (s.count == 0 || a.onset > s.last) s.last = a.onset;
        ++s.count;
        ++codes[a.annotator][a.code];
    }
    std::vector<AnnotatorSummary> kept;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].count == 0) continue;
        out[i].name = annotator_name(annotators, i);
        // Going up by code gives the stable sort below its order for ties.
        for (int c = 0; c < 256; ++c) {
            if (codes[i][static_cast<std::size_t>(c)]) {
                out[i].mnemonics.emplace_back(annotation_mnemonic(c), codes[i][static_cast<std::size_t>(c)]);
            }
        }
        // The most frequent first (ties in code order).
        std::stable_sort(out[i].mnemonics.begin(), out[i].mnemonics.end(),
                         [](const auto& x, const auto& y) { return x.second > y.second; });
        kept.push_back(std::move(out[i]));
    }
    return kept;
}

} // namespace ecgtool
