/*
 * Writes and reads the container format, a checksummed header followed by records that each carry
 * their own checksum. When writing, the version's capabilities decide which header sections appear
 * and how ContainerRecordWriter codes a record. When reading, the ContainerReader constructor
 * parses the header, and each record then takes head() followed by one of body(), stored() or
 * pass(), with pos_, crc_ and in_record_ carrying the state between calls. RecordDecoding is
 * separate from the reader, so check_records can read in one thread and decode in several.
 */
#include "records/formats/container.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "records/base/crc32.hpp"
#include "records/base/error.hpp"
#include "records/base/text_parse.hpp"
#include "records/base/work_pool.hpp"
#include "records/formats/container_annotations.hpp"

namespace ecgtool {

namespace {

constexpr char kMagic[8] = {'E', 'C', 'G', 'P', 'A', 'C', 'K', '\x1a'};
// The header flag of samples wider than 16 bits.
constexpr std::uint32_t kWideSamplesFlag = 1;

class Writer {
public:
    void u8(std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
    // Low part first, so the file is little-endian on any host: u32(0x01020304) appends 04 03 02
    // 01.
    void u16(std::uint32_t v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void u32(std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void f64(double d) {
        std::uint64_t b;
        std::memcpy(&b, &d, 8);
        u32(static_cast<std::uint32_t>(b)), u32(static_cast<std::uint32_t>(b >> 32));
    }
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void text16(const std::string& s, const char* what) {
        // The length is stored in 16 bits; without this check a text of 65536 bytes would be
        // written with length 0.
        if (s.size() > 0xFFFF) throw Error(std::string(what) + " too long for the container");
        u16(static_cast<std::uint32_t>(s.size())), bytes(s.data(), s.size());
    }
    // The checksum is computed before u32 appends it, so it covers the bytes from start up to but
    // not including itself.
    void crc_from(std::size_t start) { u32(crc32(out.data() + start, out.size() - start)); }
    Bytes out;
};

// Infinity minus itself and NaN minus itself are both NaN, which compares unequal to 0.
bool finite(double v) { return v - v == 0.0; }

std::uint32_t le32(const std::uint8_t* p) {
    // The casts come before the shifts because a byte promotes to int, where shifting by 24 could
    // reach the sign bit.
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

// Applied to the channel table and to the wide channel table alike. fail is expected to throw,
// since the checks simply carry on after it.
template <typename Fail>
void check_channel_values(const std::vector<ChannelInfo>& channels, const Fail& fail) {
    for (const auto& ch : channels) {
        if (!limits::gain_problem(ch.gain).empty()) fail("bad gain of channel " + ch.name);
        // The WFDB header reader's range: every value it can read back.
        if (ch.baseline < -2147483647 || ch.adc_zero < -2147483647) fail("bad baseline of channel " + ch.name);
        if (ch.adc_resolution > 32) fail("bad ADC resolution of channel " + ch.name);
    }
}

// The header's values: what the tool hands on to the library and writes
// into a WFDB header must be finite and in range.
template <typename Fail>
void check_container_values(std::uint32_t rate, std::uint32_t real, std::uint32_t record_channels, const Container& c,
                            const std::vector<ChannelInfo>& channels, bool zero_given, bool exact,
                            bool annotations_alone, const Fail& fail) {
    if (rate < 1 || rate > kMaxContainerRate) fail("bad sampling rate " + std::to_string(rate));
    // No channels only for annotations alone: no records, in a version with
    // an annotation section.
    const std::uint32_t least = annotations_alone ? 0 : 1;
    // With exact samples both counts are equal; otherwise the second is fixed at 8. Three real
    // channels are thus "3 of 3" in one kind of version and "3 of 8" in the other.
    const bool counts =
        exact ? real >= least && real <= static_cast<std::uint32_t>(kMaxExactChannels) && record_channels == real
              : real >= least && real <= 8 && record_channels == 8;
    if (!counts) {
        fail("bad channel counts (" + std::to_string(real) + " of " + std::to_string(record_channels) + ")");
    }
    if (!finite(c.lp) || !finite(c.hp) || c.lp < 0 || c.hp < 0) fail("bad filter parameters");
    for (std::size_t i = 0; i < c.zero.size(); ++i) {
        const double z = c.zero[i];
        // A zero level must be finite even when it was not given; its range matters only when it
        // was.
        if (!finite(z) || (zero_given && !limits::zero_problem(z).empty())) {
            fail("bad zero level of channel " + std::to_string(i + 1) + " (" + format_number(z) +
                 "; ADC values are 16-bit)");
        }
    }
    check_channel_values(channels, fail);
}

} // namespace

std::string container_frames_problem(std::uint64_t frames, std::uint64_t bytes) {
    // Compares by division, since bytes times the limit could overflow. With a limit of L, 10
    // bytes allow exactly 10 * L frames: one more still gives the quotient L but leaves remainder
    // 1 and is refused. Zero bytes yield no problem and are tested first, before the division.
    if (bytes == 0 || frames / bytes < kMaxFramesPerByte || (frames / bytes == kMaxFramesPerByte && frames % bytes == 0)) {
        return "";
    }
    return std::to_string(frames) + " frames in " + std::to_string(bytes) + " bytes, more than " +
           std::to_string(kMaxFramesPerByte) + " frames a byte (refused as a decompression bomb)";
}

std::uint64_t Container::frames() const {
    std::uint64_t n = 0;
    for (const auto& r : records) n += r.frames;
    return n;
}

namespace {

void write_lines(Writer& w, const std::vector<std::string>& lines) {
    // The count is stored in 16 bits, and ContainerReader::lines reads it back the same way.
    if (lines.size() > 0xFFFF) throw Error("container: too many comment lines");
    w.u16(static_cast<std::uint32_t>(lines.size()));
    for (const auto& l : lines) w.text16(l, "comment line");
}

// The gap section: u32 count, per run u32 frames since the end of the run
// before (the first: since frame 0), u32 frames, u8 mask of the missing
// channels.
void write_gaps(Writer& w, const Container& c) {
    if (c.gaps.size() > 0xFFFFFFFFu) throw Error("container: too many gaps");
    w.u32(static_cast<std::uint32_t>(c.gaps.size()));
    std::uint64_t end = 0;
    for (const GapRun& g : c.gaps) {
        // Runs must be in order and must not overlap. The first test also keeps g.first - end from
        // wrapping below zero. The last one refuses mask bits without a channel: with 3 channels,
        // masks 1 to 7 pass and 8 does not.
        if (g.first < end || g.first - end > 0xFFFFFFFFu || g.frames == 0 || g.frames > 0xFFFFFFFFu ||
            g.channels == 0 || g.channels >> c.channels.size() != 0) {
            throw Error("container: bad gap at frame " + std::to_string(g.first));
        }
        // Starts are stored relative to the previous end: runs of 50 frames at 100 and 10 frames
        // at 200 are written as (100, 50) and (50, 10).
        w.u32(static_cast<std::uint32_t>(g.first - end)), w.u32(static_cast<std::uint32_t>(g.frames));
        w.u8(static_cast<std::uint32_t>(g.channels));
        end = g.first + g.frames;
    }
}

// The source header section of version 2 (after the channel table).
void write_source_header(Writer& w, const Container& c) {
    const RecordingHeader& h = c.header;
    // The order of the fields from here on has to match ContainerReader::source_header, as nothing
    // in the file labels them.
    w.text16(h.base_time, "base time"), w.text16(h.base_date, "base date");
    w.f64(h.counter_frequency), w.u8(h.base_counter_given ? 1 : 0), w.f64(h.base_counter);
    write_lines(w, h.leading_comments);
    for (const auto& ch : c.channels) {
        write_lines(w, ch.comments_before);
        w.u32(static_cast<std::uint32_t>(ch.block_size));
    }
    write_lines(w, h.comments);
    const ContainerVersion& version = container_capabilities(c.version);
    // Here the annotations are one block preceded by its length, so the reader can set it aside
    // and interpret it later. The gap section follows only in this branch, and the reader looks
    // for it only in the matching one.
    if (version.compact_annotations) {
        const Bytes b = compact_annotation_bytes(h, c.rate);
        if (b.size() > 0xFFFFFFFFu) throw Error("container: annotations too large");
        w.u32(static_cast<std::uint32_t>(b.size())), w.bytes(b.data(), b.size());
        if (version.gap_runs) write_gaps(w, c);
        return;
    }
    w.u32(static_cast<std::uint32_t>(h.annotations.size()));
    for (const auto& a : h.annotations) {
        w.f64(a.onset), w.f64(a.duration), w.text16(container_annotation_text(h, a), "annotation");
    }
}

// The reader calls this twice for compact annotations: once after the header's checksum, and again
// when the annotations have been unpacked.
template <typename Fail>
void check_source_header(const RecordingHeader& h, std::uint32_t given, const Fail& fail) {
    if (given > 1 || !finite(h.counter_frequency) || !finite(h.base_counter)) fail("bad source header");
    for (const auto& a : h.annotations) {
        if (!finite(a.onset) || !finite(a.duration)) fail("bad annotation time");
    }
}

void write_header(Writer& w, const Container& c, std::uint32_t records) {
    const ContainerVersion& version = container_capabilities(c.version);
    const std::size_t most = version.exact_samples ? static_cast<std::size_t>(kMaxExactChannels) : 8;
    // Annotations alone: no channels and no records, in a version with an
    // annotation section.
    const bool alone = c.channels.empty() && records == 0 && version.compact_annotations;
    if ((c.channels.empty() && !alone) || c.channels.size() > most) {
        throw Error("container: 1 to " + std::to_string(most) + " real channels");
    }
    const bool wide = !c.wide_channels.empty();
    // The wide table is written without a count of its own, so it must have exactly one entry per
    // channel for the reader to find its end.
    if (wide && (!version.wide_samples || c.wide_channels.size() != c.channels.size())) {
        throw Error("container: version " + std::to_string(c.version) + " cannot hold samples wider than 16 bits");
    }
    w.bytes(kMagic, 8);
    w.u16(c.version), w.u16(wide ? kWideSamplesFlag : 0);
    w.u32(static_cast<std::uint32_t>(c.rate));
    const auto real = static_cast<std::uint32_t>(c.channels.size());
    w.u8(real), w.u8(version.exact_samples ? real : 8), w.u16(0);
    w.f64(c.lp), w.f64(c.hp);
    w.u8(c.zero_given ? 1 : 0);
    for (double z : c.zero) w.f64(z);
    w.text16(c.source, "record name");
    for (const auto& ch : c.channels) {
        w.text16(ch.name, "channel name");
        w.f64(ch.gain);
        w.u32(static_cast<std::uint32_t>(ch.baseline)), w.u32(static_cast<std::uint32_t>(ch.adc_zero));
        w.u8(static_cast<std::uint32_t>(ch.adc_resolution));
        if (ch.units.size() > 0xFF) throw Error("container: units too long");
        w.u8(static_cast<std::uint32_t>(ch.units.size())), w.bytes(ch.units.data(), ch.units.size());
    }
    for (const auto& ch : c.wide_channels) {
        w.f64(ch.gain);
        w.u32(static_cast<std::uint32_t>(ch.baseline)), w.u32(static_cast<std::uint32_t>(ch.adc_zero));
        w.u8(static_cast<std::uint32_t>(ch.adc_resolution));
    }
    // Placed after both channel tables, because its per-channel part is read by walking the
    // channels already known.
    if (version.source_header) write_source_header(w, c);
    w.u32(records);
    // Starts at byte 0, so the magic and the record count are covered too. A changed record count
    // therefore needs the whole header written anew.
    w.crc_from(0);
}

void write_record(Writer& w, std::uint32_t frames, const std::string& attr, const std::uint8_t* stored,
                  std::size_t stored_bytes) {
    // Both sizes are stored in 32 bits; a larger one would be cut and the reader would lose its
    // place.
    if (attr.size() > 0xFFFFFFFFu || stored_bytes > 0xFFFFFFFFu) throw Error("container: record too large");
    const std::size_t start = w.out.size();
    // Three sizes of 4 bytes, the attribute text, the stored block and a checksum over all of
    // these. An empty record thus takes 16 bytes, the figure the reader uses to judge the record
    // count.
    w.u32(frames), w.u32(static_cast<std::uint32_t>(stored_bytes));
    w.u32(static_cast<std::uint32_t>(attr.size())), w.bytes(attr.data(), attr.size());
    w.bytes(stored, stored_bytes);
    w.crc_from(start);
}

} // namespace

std::size_t MemorySource::read(std::uint64_t offset, void* out, std::size_t n) const {
    if (offset >= size_) return 0;
    // offset is below size_ here, so the subtraction cannot wrap. Near the end fewer than n bytes
    // are returned, and callers compare the count with what they asked for.
    const std::size_t k = std::min<std::size_t>(n, size_ - static_cast<std::size_t>(offset));
    if (k > 0) std::memcpy(out, data_ + offset, k);
    return k;
}

Bytes container_header_bytes(const Container& c, std::uint32_t records) {
    Writer w;
    write_header(w, c, records);
    // w.out is a member, not a local variable, so without the move it would be copied on return.
    return std::move(w.out);
}

ContainerRecordWriter::ContainerRecordWriter(const Container& c)
    : coded_(container_capabilities(c.version).coded_records), exact_(container_capabilities(c.version).exact_samples),
      adaptive_(container_capabilities(c.version).adaptive_coding), wide_samples_(!c.wide_channels.empty()),
      channels_(c.channels.size()), encoder_(c.level) {}

// Wide samples take precedence, then the adaptive coding, then the older lossless one; versions
// without exact samples use the packed block, either coded or as it is. The order matters because
// wide samples go through the adaptive encoder whatever adaptive_ says.
Bytes ContainerRecordWriter::bytes(const PackedRecord& r) {
    Writer w;
    if (exact_) {
        // The products are formed in wider types than the 32-bit frame count, so they do not wrap
        // before being compared.
        if (r.samples.size() != std::size_t{r.frames} * channels_ ||
            std::uint64_t{r.frames} * channels_ > kMaxLosslessRecordSamples) {
            throw Error("container: a record of exact samples of another size than its frames, or too large");
        }
        if (wide_samples_) {
            // samples and wide_samples describe the same values, so a caller must fill both to
            // equal length; only the wide ones are stored, and the reader derives the 16-bit view
            // again.
            if (r.wide_samples.size() != r.samples.size()) throw Error("container: a record without its wide samples");
            const Bytes coded = adaptive_encoder_.encode(r.wide_samples.data(), r.frames, static_cast<int>(channels_));
            write_record(w, r.frames, r.attr, coded.data(), coded.size());
        } else if (adaptive_) {
            // The adaptive encoder takes wider integers than samples holds, so the values are
            // copied over first. wide_ is a member, which lets its memory serve the next record.
            wide_.assign(r.samples.begin(), r.samples.end());
            const Bytes coded = adaptive_encoder_.encode(wide_.data(), r.frames, static_cast<int>(channels_));
            write_record(w, r.frames, r.attr, coded.data(), coded.size());
        } else {
            const Bytes coded = lossless_.encode(r.samples.data(), r.frames, static_cast<int>(channels_));
            write_record(w, r.frames, r.attr, coded.data(), coded.size());
        }
    } else if (!coded_) {
        write_record(w, r.frames, r.attr, r.packed.data(), r.packed.size());
    } else {
        // A packed block has 4 bytes per frame, so 250 frames need exactly 1000 bytes. The encoder
        // gets only the frame count, hence the check before it.
        if (r.frames > kMaxRecordFrames || r.packed.size() != std::size_t{4} * r.frames) {
            throw Error("container: a packed block of another size than its frames, or too large");
        }
        const Bytes coded = encoder_.encode(r.packed.data(), r.frames);
        write_record(w, r.frames, r.attr, coded.data(), coded.size());
    }
    return std::move(w.out);
}

Bytes serialize_container(const Container& c) {
    Writer w;
    write_header(w, c, static_cast<std::uint32_t>(c.records.size()));
    ContainerRecordWriter records(c);
    for (const auto& r : c.records) {
        const Bytes b = records.bytes(r);
        w.bytes(b.data(), b.size());
    }
    return std::move(w.out);
}

void ContainerReader::fail(const std::string& problem) const { throw Error(origin_ + ": " + problem); }

void ContainerReader::take(void* out, std::size_t k, const char* what) {
    // Subtracting after the first comparison avoids the overflow that pos_ + k could have. A
    // source that returns fewer bytes than asked is reported as truncated as well.
    if (source_.size() < pos_ || source_.size() - pos_ < k || source_.read(pos_, out, k) != k) {
        fail(std::string("truncated: file ends inside ") + what);
    }
    // Whatever is read through take joins the running checksum, which check_crc, stored and pass
    // set back to 0 at the end of a section.
    crc_ = crc32(static_cast<const std::uint8_t*>(out), k, crc_);
    pos_ += k;
}

std::uint32_t ContainerReader::u8(const char* w) {
    std::uint8_t b;
    take(&b, 1, w);
    return b;
}

std::uint32_t ContainerReader::u16(const char* w) {
    std::uint8_t p[2];
    take(p, 2, w);
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
}

std::uint32_t ContainerReader::u32(const char* w) {
    std::uint8_t p[4];
    take(p, 4, w);
    return le32(p);
}

double ContainerReader::f64(const char* w) {
    // Two separate declarators, so the low half is read first for certain; two calls inside one
    // expression would leave their order open.
    const std::uint64_t lo = u32(w), hi = u32(w);
    const std::uint64_t b = lo | (hi << 32);
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}

std::string ContainerReader::text(std::size_t len, const char* w) {
    std::string s(len, '\0');
    take(s.data(), len, w);
    return s;
}

std::vector<std::string> ContainerReader::lines() {
    // The count is at most 65535, which bounds what is allocated before the lines themselves are
    // read.
    std::vector<std::string> out(u16("the source header"));
    for (auto& l : out) l = text(u16("the source header"), "the source header");
    return out;
}

// Reads the section; its values are checked by check_source_header once the
// header's checksum has matched, so that damage reads as damage.
std::uint32_t ContainerReader::source_header(RecordingHeader& h, std::vector<ChannelInfo>& channels) {
    h.base_time = text(u16("the source header"), "the source header");
    h.base_date = text(u16("the source header"), "the source header");
    h.counter_frequency = f64("the source header");
    const std::uint32_t given = u8("the source header");
    h.base_counter = f64("the source header");
    h.leading_comments = lines();
    for (auto& ch : channels) {
        ch.comments_before = lines();
        // The mask keeps the value non-negative as an int: 0xFFFFFFFF becomes 0x7FFFFFFF.
        ch.block_size = static_cast<int>(u32("the source header") & 0x7FFFFFFF);
    }
    h.comments = lines();
    if (compact_annotations_) {
        // Read once the checksum has matched (see the constructor).
        const std::uint32_t bytes = u32("the source header");
        // Checked before text allocates that many bytes, so a damaged length cannot ask for up to
        // 4 GiB.
        if (bytes > source_.size() - pos_) fail("truncated: file ends inside the source header");
        annotation_section_ = text(bytes, "the source header");
        if (gap_runs_) gap_section(header_.gaps);
        // Any value but 1 counts as not given. The raw byte is returned as well, so that the
        // constructor can refuse values above 1 once the checksum has matched.
        h.base_counter_given = given == 1;
        return given;
    }
    const std::uint32_t count = u32("the source header");
    // The smallest annotation takes 18 bytes: two 8-byte times and a 2-byte text length. With 180
    // bytes left, a count above 10 is refused before the resize.
    if (count > (source_.size() - pos_) / 18) fail("truncated: file ends inside the source header");
    h.annotations.resize(count);
    for (auto& a : h.annotations) {
        a.onset = f64("the source header");
        a.duration = f64("the source header");
        a.text = text(u16("the source header"), "the source header");
    }
    read_container_annotations(h);
    h.base_counter_given = given == 1;
    return given;
}

// Checked as read: each run after the one before, of some frames and
// channels of the container.
void ContainerReader::gap_section(std::vector<GapRun>& gaps) {
    const std::uint32_t count = u32("the gap section");
    // A run takes 9 bytes, two 4-byte numbers and a 1-byte mask, so the count is held to what the
    // file can contain.
    if (count > (source_.size() - pos_) / 9) fail("truncated: file ends inside the gap section");
    gaps.resize(count);
    std::uint64_t end = 0;
    for (GapRun& g : gaps) {
        // Undoes the relative starts of write_gaps: (100, 50) and (50, 10) become runs at 100 and
        // 200. As the distances are unsigned, a run cannot begin before the previous one ends.
        // Empty runs and wrong masks are refused later, in the constructor.
        g.first = end + u32("the gap section");
        g.frames = u32("the gap section");
        g.channels = u8("the gap section");
        end = g.first + g.frames;
    }
}

void ContainerReader::check_crc(const std::string& what) {
    // Copied first, because reading the stored checksum goes through take and changes crc_.
    const std::uint32_t want = crc_;
    if (u32("a checksum") != want) fail(what + " checksum mismatch (file damaged)");
    crc_ = 0;
}

ContainerReader::ContainerReader(const ByteSource& source, const std::string& origin)
    : source_(source), origin_(origin) {
    char magic[8] = {};
    // Looked at directly before take reads it again, so that a short or foreign file is reported
    // as not a container instead of as truncated. The second read brings the magic into the
    // checksum.
    if (source.size() < 8 || source.read(0, magic, 8) != 8 || std::memcmp(magic, kMagic, 8) != 0) {
        fail("not an ecgtool container (wrong magic)");
    }
    take(magic, 8, "the magic");
    const std::uint32_t number = u16("the version");
    const ContainerVersion* version = find_container_version(number);
    // This has to precede the checksum: the version decides which sections follow, and so where
    // the checksum lies.
    if (!version) {
        fail("container version " + std::to_string(number) + " is not supported (this ecgtool reads versions " +
             std::to_string(oldest_container_version()) + " to " + std::to_string(newest_container_version()) + ")");
    }
    version_ = version;
    coded_records_ = version->coded_records;
    compact_annotations_ = version->compact_annotations;
    exact_ = version->exact_samples;
    gap_runs_ = version->gap_runs;
    Container& c = header_;
    c.version = static_cast<std::uint16_t>(number);
    const std::uint32_t flags = u16("the header");
    const std::uint32_t rate = u32("the header");
    const std::uint32_t real = u8("the header");
    const std::uint32_t record_channels = u8("the header");
    const std::uint32_t reserved = u16("the header");
    c.lp = f64("the header");
    c.hp = f64("the header");
    const std::uint32_t zero_given = u8("the header");
    for (double& z : c.zero) z = f64("the header");
    c.source = text(u16("the header"), "the header");
    std::vector<ChannelInfo> channels;
    for (std::uint32_t i = 0; i < real; ++i) {
        ChannelInfo ch;
        ch.name = text(u16("the channel table"), "the channel table");
        ch.gain = f64("the channel table");
        ch.baseline = static_cast<std::int32_t>(u32("the channel table"));
        ch.adc_zero = static_cast<std::int32_t>(u32("the channel table"));
        ch.adc_resolution = static_cast<int>(u8("the channel table"));
        ch.units = text(u8("the channel table"), "the channel table");
        channels.push_back(ch);
    }
    // The flag counts only in a version that has wide samples. Elsewhere it stays among the
    // unknown flags and is refused after the checksum.
    const bool wide = (flags & kWideSamplesFlag) != 0 && version->wide_samples;
    std::vector<ChannelInfo> wide_channels;
    if (wide) {
        for (const ChannelInfo& narrow : channels) {
            ChannelInfo ch = narrow; // the name, units and the rest as the channel table gives them
            ch.gain = f64("the wide channel table");
            ch.baseline = static_cast<std::int32_t>(u32("the wide channel table"));
            ch.adc_zero = static_cast<std::int32_t>(u32("the wide channel table"));
            ch.adc_resolution = static_cast<int>(u8("the wide channel table"));
            wide_channels.push_back(ch);
        }
    }
    const std::uint32_t counter_given = version->source_header ? source_header(c.header, channels) : 0;
    // The wide entries were copied from the channel table before the source header was read, so
    // its per-channel values are added now.
    for (std::size_t i = 0; i < wide_channels.size(); ++i) { // what the source header gives each channel
        wide_channels[i].comments_before = channels[i].comments_before;
        wide_channels[i].block_size = channels[i].block_size;
    }
    count_ = u32("the header");
    check_crc("header");
    // A record takes at least 16 bytes (three sizes and its checksum).
    if (count_ > (source_.size() - pos_) / 16) {
        fail(std::to_string(count_) + " records cannot fit in the " + std::to_string(source_.size() - pos_) +
             " bytes after the header (truncated?)");
    }
    const auto failure = [this](const std::string& problem) { fail(problem); };
    check_source_header(c.header, counter_given, failure);
    // Checked after the checksum, so that damage reads as damage.
    if ((flags & ~(wide ? kWideSamplesFlag : 0u)) != 0 || reserved != 0 || zero_given > 1) fail("unknown header flags");
    // Zero channels are accepted only when the version has compact annotations and the record
    // count is 0.
    check_container_values(rate, real, record_channels, c, channels, zero_given == 1, exact_,
                           compact_annotations_ && count_ == 0, failure);
    check_channel_values(wide_channels, failure);
    // Left until the checksum has matched, like the other value checks. The shift finds mask bits
    // beyond the real channels.
    for (const GapRun& g : c.gaps) {
        if (g.frames == 0 || g.channels == 0 || g.channels >> real != 0)
            fail("bad gap at frame " + std::to_string(g.first));
    }
    c.rate = static_cast<int>(rate);
    if (compact_annotations_) {
        // Comes after the rate has been checked, since the annotations are unpacked with it.
        const std::string problem = read_compact_annotations(annotation_section_, c.rate, c.header);
        if (!problem.empty()) fail(problem);
        // The annotation list was still empty at the first call, so the times just unpacked are
        // checked here. The 0 passes the flag test, which was already done on the real value.
        check_source_header(c.header, 0, failure);
        annotation_section_.clear();
    }
    c.zero_given = zero_given == 1;
    c.channels = std::move(channels);
    // One shift per channel when the samples are wide, otherwise none; RecordDecoding takes an
    // empty list to mean 16-bit samples.
    for (const ChannelInfo& ch : wide_channels) shifts_.push_back(narrowing_shift(ch.adc_resolution));
    c.wide_channels = std::move(wide_channels);
}

bool ContainerReader::head(std::uint32_t& frames) {
    // After head() the position is inside a record, and only stored, body or pass moves it to the
    // next one.
    if (in_record_) throw Error(origin_ + ": a record's head read twice");
    if (read_ == count_) {
        // Found only by asking for a record after the last one, so a caller that stops earlier
        // does not get this check.
        if (pos_ != source_.size()) {
            fail(std::to_string(source_.size() - pos_) + " bytes after the last record (wrong size)");
        }
        return false;
    }
    const std::string what = "record " + std::to_string(read_ + 1);
    // The three sizes in one read: a read from a later frame passes each
    // record with this read alone.
    std::uint8_t sizes[12];
    take(sizes, sizeof sizes, what.c_str());
    frames = record_frames_ = le32(sizes);
    stored_ = le32(sizes + 4);
    attr_ = le32(sizes + 8);
    // The sum over the records so far is compared with the size of the whole file, before anything
    // is decoded, so the limit holds for many small records as well as for one large one.
    frames_ += frames;
    const std::string bomb = container_frames_problem(frames_, source_.size());
    if (!bomb.empty()) fail(what + ": " + bomb);
    if (exact_ && std::uint64_t{frames} * header_.channels.size() > kMaxLosslessRecordSamples) {
        fail(what + ": " + std::to_string(frames) + " frames are more than a record may hold");
    }
    // The bound on frames is tested first because 4 * frames is computed in 32 bits: 0x40000000
    // frames would wrap to 0 and agree with an empty block.
    if (!coded_records_ && !exact_ && (frames > 0x1FFFFFFF || stored_ != 4 * frames)) {
        fail(what + ": packed size " + std::to_string(stored_) + " does not fit " + std::to_string(frames) + " frames");
    }
    // Sizes checked against the file before anything is allocated for them.
    const std::uint64_t left = source_.size() - pos_;
    // attr_ is compared first, so left - attr_ cannot wrap, and adding the two sizes, which could,
    // is avoided.
    if (attr_ > left || stored_ > left - attr_) fail("truncated: file ends inside " + what);
    in_record_ = true;
    return true;
}

void ContainerReader::body(PackedRecord& rec) {
    stored(record_);
    // Made at the first record decoded and then kept, so a caller that only passes records does
    // not pay for it.
    if (!decoding_) decoding_ = std::make_unique<RecordDecoding>(decoding());
    decoding_->decode(record_, rec);
}

void ContainerReader::stored(StoredRecord& s) {
    if (!in_record_) throw Error(origin_ + ": a record's body read before its head");
    const std::string what = "record " + std::to_string(read_ + 1);
    s.index = read_ + 1;
    s.frames = record_frames_;
    s.attr = text(attr_, what.c_str());
    // By now crc_ covers the three sizes and the attribute text. It is handed on as the starting
    // value with which decode continues over the block.
    s.crc = crc_;
    s.block.resize(stored_);
    // Read past take on purpose: the block's checksum is left to RecordDecoding::decode, which may
    // run in another thread.
    if (source_.size() - pos_ < stored_ || source_.read(pos_, s.block.data(), stored_) != stored_) {
        fail("truncated: file ends inside " + what);
    }
    pos_ += stored_;
    s.checksum = u32("a checksum");
    // Reading the stored checksum has altered crc_, and the next record must start from 0.
    crc_ = 0;
    in_record_ = false;
    ++read_;
}

RecordDecoding ContainerReader::decoding() const {
    return RecordDecoding(origin_, *version_, header_.channels.size(), shifts_);
}

void ContainerReader::pass() {
    if (!in_record_) throw Error(origin_ + ": a record passed before its head");
    // The attribute text, the stored bytes and the checksum.
    const std::uint64_t rest = std::uint64_t{attr_} + stored_ + 4;
    // Nothing is read here, so the checksum of a passed record is not verified; only its extent
    // is. With 10 bytes of attributes and 400 stored, the position moves on by 414.
    if (rest > source_.size() - pos_) fail("truncated: file ends inside record " + std::to_string(read_ + 1));
    pos_ += rest;
    crc_ = 0;
    in_record_ = false;
    ++read_;
}

std::uint64_t container_frames(const ByteSource& source, const std::string& origin, std::uint64_t until) {
    ContainerReader reader(source, origin);
    std::uint64_t frames = 0;
    // Stops after the record that reaches until, so the result can exceed it: records of 1000
    // frames with until at 1500 give 2000. The test on frames comes first, so with until at 0 no
    // record is looked at.
    for (std::uint32_t n = 0; frames < until && reader.head(n);) {
        frames += n;
        reader.pass();
    }
    return frames;
}

bool ContainerReader::next(PackedRecord& rec) {
    std::uint32_t frames = 0;
    if (!head(frames)) return false;
    body(rec);
    return true;
}

RecordDecoding::RecordDecoding(const std::string& origin, const ContainerVersion& version, std::size_t channels,
                               std::vector<int> shifts)
    : origin_(origin), coded_records_(version.coded_records), exact_(version.exact_samples),
      adaptive_(version.adaptive_coding), channels_(channels), shifts_(std::move(shifts)) {}

void RecordDecoding::fail(const std::string& problem) const { throw Error(origin_ + ": " + problem); }

// The stored block, its checksum checked, then decoded (coded records).
void RecordDecoding::decode(StoredRecord& s, PackedRecord& rec) {
    const std::string what = "record " + std::to_string(s.index);
    // Continues from the value saved by ContainerReader::stored, so the sizes and attributes are
    // verified together with the block. Doing this before decoding makes a damaged record read as
    // damaged, not as badly coded.
    if (crc32(s.block.data(), s.block.size(), s.crc) != s.checksum) fail(what + " checksum mismatch (file damaged)");
    rec.frames = s.frames;
    rec.attr = s.attr;
    const Bytes& coded = s.block;
    if (exact_ && adaptive_) {
        // Callers reuse rec from record to record, so what this coding does not fill is cleared.
        rec.packed.clear();
        const std::string problem =
            adaptive_decoder_.decode(coded.data(), coded.size(), rec.frames, static_cast<int>(channels_), wide_);
        if (!problem.empty()) fail(what + ": " + problem);
        rec.samples.resize(wide_.size());
        if (!shifts_.empty()) {
            // The values as read, and their 16-bit view.
            const std::size_t C = shifts_.size();
            // Samples are interleaved by channel, so i % C is the channel: with 3 channels, value
            // 7 belongs to channel 1 and uses its shift.
            for (std::size_t i = 0; i < wide_.size(); ++i) rec.samples[i] = narrowed(wide_[i], shifts_[i % C]);
            // Hands over the values without a copy, and leaves rec's former memory for the next
            // decoding.
            rec.wide_samples.swap(wide_);
            return;
        }
        rec.wide_samples.clear();
        for (std::size_t i = 0; i < wide_.size(); ++i) {
            // The cast below would silently change a value such as 40000, so the record is refused
            // instead.
            if (wide_[i] < -32768 || wide_[i] > 32767) fail(what + ": a sample out of the 16-bit range");
            rec.samples[i] = static_cast<std::int16_t>(wide_[i]);
        }
        return;
    }
    if (exact_) {
        rec.packed.clear();
        const std::string problem =
            lossless_.decode(coded.data(), coded.size(), rec.frames, static_cast<int>(channels_), rec.samples);
        if (!problem.empty()) fail(what + ": " + problem);
        return;
    }
    if (!coded_records_) {
        // Takes the block out of s, which is why s is not const; a second decode of the same
        // StoredRecord would find other bytes in it.
        rec.packed.swap(s.block);
        return;
    }
    const std::string problem = decoder_.decode(coded.data(), coded.size(), rec.frames, rec.packed);
    if (!problem.empty()) fail(what + ": " + problem);
}

std::uint64_t check_records(ContainerReader& reader, std::size_t threads) {
    std::uint64_t frames = 0;
    // A container without records gives 0 threads and takes the plain loop below, which still lets
    // head() check for bytes after the last record.
    threads = std::min<std::size_t>(threads, reader.count()); // no more threads than records
    if (threads <= 1) {
        PackedRecord r;
        while (reader.next(r)) frames += r.frames;
        return frames;
    }
    std::vector<RecordDecoding> decodings;
    // One for each thread, because a decoding keeps buffers between calls. The vector is complete
    // before work starts and is declared before it, so the references held by the tasks stay valid
    // until the pool has joined its threads.
    for (std::size_t i = 0; i < threads; ++i) decodings.push_back(reader.decoding());
    // Twice the thread count leaves a task waiting for each one running, while bounding how many
    // stored records are in memory.
    OrderedWork<std::uint32_t> work(threads, 2 * threads);
    // A failure to read a record comes after the records before it.
    std::exception_ptr read_error;
    for (;;) {
        // Makes room before the next record is read. It stands outside the try, so a decoding
        // failure leaves the function at once, ahead of any reading failure further on in the
        // file.
        if (work.full()) frames += work.take();
        try {
            std::uint32_t n = 0;
            if (!reader.head(n)) break;
            // Each task needs a record of its own, since the reader moves on while earlier ones
            // are still being decoded.
            auto stored = std::make_shared<StoredRecord>();
            reader.stored(*stored);
            work.give([&decodings, stored](std::size_t thread) {
                PackedRecord r;
                decodings[thread].decode(*stored, r);
                return stored->frames;
            });
        } catch (...) {
            read_error = std::current_exception();
            break;
        }
    }
    while (!work.empty()) frames += work.take();
    // Rethrown only after the earlier records have been taken. If record 3 fails its checksum and
    // record 5 is truncated, record 3 is reported, as in the single-threaded loop.
    if (read_error) std::rethrow_exception(read_error);
    return frames;
}

Container parse_container(const std::uint8_t* data, std::size_t size, const std::string& origin) {
    const MemorySource source(data, size);
    ContainerReader reader(source, origin);
    // A copy of the header, with the records added below; the reader keeps its own, which it needs
    // while decoding.
    Container c = reader.header();
    // A record takes at least 16 bytes: never reserve more than the file holds.
    c.records.reserve(std::min<std::size_t>(reader.count(), size / 16));
    PackedRecord r;
    while (reader.next(r)) c.records.push_back(std::move(r));
    return c;
}

} // namespace ecgtool
