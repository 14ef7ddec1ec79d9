/*
 * Moves annotations into and out of a packed container in two forms: a text field for each
 * annotation, or one binary section for them all. The text form is decoded in place, in fields
 * already read. The binary reader walks its bytes once through Cursor and checks counts and
 * lengths against the bytes left before it allocates. Writer and reader of the section both track
 * the last on-sample position and the current annotator, so they must update them at the same
 * points.
 */
#include "records/formats/container_annotations.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "records/base/error.hpp"
#include "records/formats/edf_annotations.hpp"

namespace ecgtool {

std::string container_annotation_text(const RecordingHeader& h, const Annotation& a) {
    const std::string name = annotator_name(h.annotators, a.annotator);
    const std::string text = edf_annotation_text(a);
    return name.empty() ? text : "\x15" + name + "\x14" + text;
}

void read_container_annotations(RecordingHeader& h) {
    h.annotators.clear();
    for (Annotation& a : h.annotations) {
        std::string name;
        const std::size_t close = a.text.find('\x14');
        // Both marks are needed: a text lacking either stays whole and counts as unnamed. With AB
        // between the marks, close is 3, so the name is the 2 characters from index 1 and 4
        // characters are erased.
        if (!a.text.empty() && a.text[0] == '\x15' && close != std::string::npos) {
            name = a.text.substr(1, close - 1);
            a.text.erase(0, close + 1);
        }
        a.annotator = annotator_index(h.annotators, name);
        // Runs after the name prefix is cut off, because it parses whatever the text still holds.
        read_edf_annotation_text(a);
    }
    // Only unnamed annotations: no names at all, as an EDF+ source has.
    if (h.annotators.size() == 1 && h.annotators[0].empty()) h.annotators.clear();
}

namespace {

// Stored in the file, so the values must not change. Together the bits make 31, the highest flags
// byte the reader accepts.
enum : std::uint8_t { kOnsetF64 = 1, kDuration = 2, kFields = 4, kText = 8, kAnnotator = 16 };

// Low seven bits go first, with the top bit set on all but the last byte: 300 becomes 0xAC 0x02.
// Zero still takes one byte.
void put_varint(Bytes& b, std::uint64_t v) {
    while (v >= 0x80) b.push_back(static_cast<std::uint8_t>(v | 0x80)), v >>= 7;
    b.push_back(static_cast<std::uint8_t>(v));
}

// Shifting the bits out, low byte first, keeps the stored order independent of the machine's own.
void put_f64(Bytes& b, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void put_text(Bytes& b, const std::string& t) {
    put_varint(b, t.size());
    b.insert(b.end(), t.begin(), t.end());
}

// Keeps small negative steps short as varints: 0, -1, 1, -2 become 0, 1, 2, 3.
std::uint64_t zigzag(long long v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v < 0 ? -1LL : 0LL);
}

// Reads the section front to back; false once it ends early or a value
// overflows.
class Cursor {
public:
    explicit Cursor(const std::string& b) : b_(b) {}
    bool varint(std::uint64_t* v) {
        *v = 0;
        // Ten bytes cover 64 bits; if the tenth still asks for more, the value is refused.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= b_.size()) return false;
            const auto c = static_cast<std::uint8_t>(b_[at_++]);
            *v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
            if (!(c & 0x80)) return true;
        }
        return false;
    }
    bool byte(std::uint8_t* v) {
        if (at_ >= b_.size()) return false;
        *v = static_cast<std::uint8_t>(b_[at_++]);
        return true;
    }
    bool f64(double* v) {
        if (b_.size() - at_ < 8) return false;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b_[at_ + i])) << (8 * i);
        at_ += 8;
        std::memcpy(v, &bits, 8);
        return true;
    }
    bool text(std::string* t) {
        std::uint64_t n = 0;
        // Compares n with the bytes left, since at_ + n could wrap for a huge n.
        if (!varint(&n) || n > b_.size() - at_) return false;
        t->assign(b_, at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return true;
    }
    std::size_t left() const { return b_.size() - at_; }

private:
    // Borrowed, so the string must outlive the cursor.
    const std::string& b_;
    // Never passes b_.size(), which keeps the subtractions above from wrapping.
    std::size_t at_ = 0;
};

} // namespace

Bytes compact_annotation_bytes(const RecordingHeader& h, int rate) {
    Bytes b;
    if (h.annotators.size() > 0xFFFF) throw Error("container: more than 65535 annotators");
    put_varint(b, h.annotators.size());
    for (const auto& name : h.annotators) put_text(b, name);
    put_varint(b, h.annotations.size());
    long long last = 0;
    std::uint16_t annotator = 0;
    for (const Annotation& a : h.annotations) {
        // The range test comes first so that an infinite, NaN or huge onset is not converted to an
        // integer; such an onset gets 0 here and normally fails the next test.
        const long long sample =
            std::isfinite(a.onset) && std::fabs(a.onset * rate) < 9e15 ? annotation_sample(a, rate) : 0;
        // The short form is used only if the sample converts back to the identical double;
        // otherwise the onset's own bits are stored and nothing is rounded.
        const bool on_sample = rate > 0 && std::isfinite(a.onset) && sample_onset(sample, rate) == a.onset;
        const bool fields = a.subtype != 0 || a.chan != 0 || a.num != 0;
        const std::uint8_t flags = static_cast<std::uint8_t>(
            (on_sample ? 0 : kOnsetF64) | (a.duration >= 0 ? kDuration : 0) | (fields ? kFields : 0) |
            (a.text.empty() ? 0 : kText) | (a.annotator != annotator ? kAnnotator : 0));
        b.push_back(flags);
        b.push_back(a.code);
        if (on_sample) {
            // Samples 100, 350, 340 give steps 100, 250, -10, stored as 200, 500, 19. An onset
            // written as f64 leaves last alone, as it does in the reader.
            put_varint(b, zigzag(sample - last));
            last = sample;
        } else {
            put_f64(b, a.onset);
        }
        if (flags & kDuration) put_f64(b, a.duration);
        if (fields) {
            b.push_back(static_cast<std::uint8_t>(a.subtype));
            b.push_back(a.chan);
            b.push_back(static_cast<std::uint8_t>(a.num));
        }
        if (flags & kText) put_text(b, a.text);
        if (flags & kAnnotator) put_varint(b, a.annotator), annotator = a.annotator;
    }
    return b;
}

// The rate must be the one used for writing, as on-sample onsets are rebuilt from it. After a
// failure h may be partly filled.
std::string read_compact_annotations(const std::string& bytes, int rate, RecordingHeader& h) {
    Cursor c(bytes);
    const std::string bad = "bad annotation section";
    std::uint64_t names = 0, count = 0;
    // A name takes at least its length byte, so a count above the bytes left is refused before the
    // list is allocated.
    if (!c.varint(&names) || names > 0xFFFF || names > c.left()) return bad;
    h.annotators.assign(static_cast<std::size_t>(names), std::string());
    for (auto& name : h.annotators) {
        if (!c.text(&name)) return bad;
    }
    // Each annotation takes 3 bytes at least.
    if (!c.varint(&count) || count > c.left() / 3) return bad;
    h.annotations.assign(static_cast<std::size_t>(count), Annotation());
    long long last = 0;
    std::uint16_t annotator = 0;
    for (Annotation& a : h.annotations) {
        std::uint8_t flags = 0;
        if (!c.byte(&flags) || flags > 31 || !c.byte(&a.code)) return bad;
        if (flags & kOnsetF64) {
            if (!c.f64(&a.onset)) return bad;
        } else {
            std::uint64_t z = 0;
            if (!c.varint(&z)) return bad;
            // Undoes zigzag: 19 gives 9 ^ -1 = -10.
            const long long delta = static_cast<long long>(z >> 1) ^ -static_cast<long long>(z & 1);
            // The step is bounded before it is added, so with last also within 2^50 the sum cannot
            // overflow.
            if (delta > (1LL << 50) || delta < -(1LL << 50) || std::llabs(last + delta) > (1LL << 50)) return bad;
            last += delta;
            a.onset = sample_onset(last, rate);
        }
        if ((flags & kDuration) && !c.f64(&a.duration)) return bad;
        if (flags & kFields) {
            std::uint8_t sub = 0, num = 0;
            if (!c.byte(&sub) || !c.byte(&a.chan) || !c.byte(&num)) return bad;
            a.subtype = static_cast<std::int8_t>(sub), a.num = static_cast<std::int8_t>(num);
        }
        if ((flags & kText) && !c.text(&a.text)) return bad;
        if (flags & kAnnotator) {
            std::uint64_t index = 0;
            // With no names, index 0 is still valid and means the unnamed annotator.
            if (!c.varint(&index) || index >= std::max<std::uint64_t>(names, 1)) return bad;
            annotator = static_cast<std::uint16_t>(index);
        }
        a.annotator = annotator;
    }
    // Leftover bytes mean the section was not what its counts claimed.
    if (c.left() != 0) return bad;
    return "";
}

} // namespace ecgtool
