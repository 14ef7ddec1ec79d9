/*
 * Turns a Container into the bytes of a packed-recording file and back. serialize_container
 * appends the header and then the records to a Writer's buffer, and parse_container walks the same
 * fields in the same order with a Reader, so the two have to change together. The header and each
 * record end in a CRC-32 of their own bytes. The header's values are range-checked once its
 * checksum has matched; before that, only the magic, the version and sizes against the end of the
 * data are tested. Problems are thrown as Error.
 */
#include "container.hpp"

#include <cstring>

#include "crc32.hpp"
#include "error.hpp"

namespace ecgtool {

namespace {

constexpr char kMagic[8] = {'E', 'C', 'G', 'P', 'A', 'C', 'K', '\x1a'};

// Appends fields least significant byte first by shifting, so the result does not depend on the
// host's byte order. The comma operators fix the order of the calls: u32(0x12345678) runs
// u16(0x5678) and then u16(0x1234), which gives the bytes 78 56 34 12.
class Writer {
public:
    void u8(std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void u32(std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    // memcpy is the defined way to see a double's bits as an integer; the low half goes first, as
    // Reader::f64 expects.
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
        // A longer text is refused, not cut: its size reduced to 16 bits would no longer match the
        // bytes that follow, and every later field would be read from the wrong place.
        if (s.size() > 0xFFFF) throw Error(std::string(what) + " too long for the container");
        u16(static_cast<std::uint32_t>(s.size())), bytes(s.data(), s.size());
    }
    // The sum is computed before u32 appends it, so it covers the bytes from start to the current
    // end and not itself.
    void crc_from(std::size_t start) { u32(crc32(out.data() + start, out.size() - start)); }
    Bytes out;
};

// A cursor over bytes it does not own. Every read goes through take, which keeps pos_ at or below
// n_. origin_ is a reference, so the string passed in must outlive the Reader.
class Reader {
public:
    Reader(const std::uint8_t* d, std::size_t n, const std::string& origin) : d_(d), n_(n), origin_(origin) {}
    [[noreturn]] void fail(const std::string& problem) const { throw Error(origin_ + ": " + problem); }
    const std::uint8_t* take(std::size_t k, const char* what) {
        // Comparing k with what is left cannot wrap, while pos_ + k could for a large k.
        if (n_ - pos_ < k) fail(std::string("truncated: file ends inside ") + what);
        const std::uint8_t* p = d_ + pos_;
        pos_ += k;
        return p;
    }
    std::uint32_t u8(const char* w) { return *take(1, w); }
    std::uint32_t u16(const char* w) {
        const auto* p = take(2, w);
        return p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
    }
    std::uint32_t u32(const char* w) {
        const auto* p = take(4, w);
        return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
               (static_cast<std::uint32_t>(p[3]) << 24);
    }
    double f64(const char* w) {
        // Declarators are evaluated in order, so lo gets the first four bytes. Two u32 calls
        // inside one expression would have no fixed order.
        const std::uint64_t lo = u32(w), hi = u32(w);
        const std::uint64_t b = lo | (hi << 32);
        double v;
        std::memcpy(&v, &b, 8);
        return v;
    }
    std::string text(std::size_t len, const char* w) {
        const auto* p = take(len, w);
        return std::string(reinterpret_cast<const char*>(p), len);
    }
    void check_crc(std::size_t start, const std::string& what) {
        // Taken before the stored sum is read, because u32 moves pos_ past it and the range would
        // then include the checksum itself.
        const std::uint32_t want = crc32(d_ + start, pos_ - start);
        if (u32("a checksum") != want) fail(what + " checksum mismatch (file damaged)");
    }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return n_ - pos_; }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t pos_ = 0;
    const std::string& origin_;
};

// A finite value minus itself is 0; for an infinity or a NaN the difference is NaN, which compares
// unequal to 0.
bool finite(double v) { return v - v == 0.0; }

void write_lines(Writer& w, const std::vector<std::string>& lines) {
    if (lines.size() > 0xFFFF) throw Error("container: too many comment lines");
    w.u16(static_cast<std::uint32_t>(lines.size()));
    for (const auto& l : lines) w.text16(l, "comment line");
}

std::vector<std::string> read_lines(Reader& r) {
    // The 16-bit count bounds this allocation to 65535 strings, even when the count is damaged.
    std::vector<std::string> lines(r.u16("the source header"));
    for (auto& l : lines) l = r.text(r.u16("the source header"), "the source header");
    return lines;
}

// The source header section of version 2 (after the channel table).
void write_source_header(Writer& w, const Container& c) {
    // The section does not repeat the number of channels: the reader takes it from the channel
    // table, which therefore has to come first.
    const RecordingHeader& h = c.header;
    w.text16(h.base_time, "base time"), w.text16(h.base_date, "base date");
    w.f64(h.counter_frequency), w.u8(h.base_counter_given ? 1 : 0), w.f64(h.base_counter);
    write_lines(w, h.leading_comments);
    for (const auto& ch : c.channels) {
        write_lines(w, ch.comments_before);
        w.u32(static_cast<std::uint32_t>(ch.block_size));
    }
    write_lines(w, h.comments);
    w.u32(static_cast<std::uint32_t>(h.annotations.size()));
    for (const auto& a : h.annotations) w.f64(a.onset), w.f64(a.duration), w.text16(a.text, "annotation");
}

// Reads the section; its values are checked by check_source_header once the
// header's checksum has matched, so that damage reads as damage.
std::uint32_t read_source_header(Reader& r, RecordingHeader& h, std::vector<ChannelInfo>& channels) {
    h.base_time = r.text(r.u16("the source header"), "the source header");
    h.base_date = r.text(r.u16("the source header"), "the source header");
    h.counter_frequency = r.f64("the source header");
    const std::uint32_t given = r.u8("the source header");
    h.base_counter = r.f64("the source header");
    h.leading_comments = read_lines(r);
    for (auto& ch : channels) {
        ch.comments_before = read_lines(r);
        // Clearing the top bit keeps the value within a non-negative int: 0x80000200 is read as
        // 512.
        ch.block_size = static_cast<int>(r.u32("the source header") & 0x7FFFFFFF);
    }
    h.comments = read_lines(r);
    const std::uint32_t count = r.u32("the source header");
    // An annotation takes at least 8 + 8 + 2 = 18 bytes, so a count the remaining bytes cannot
    // hold is refused before resize allocates for it. With 90 bytes left, 5 annotations pass and 6
    // do not.
    if (count > r.left() / 18) r.fail("truncated: file ends inside the source header");
    h.annotations.resize(count);
    for (auto& a : h.annotations) {
        a.onset = r.f64("the source header");
        a.duration = r.f64("the source header");
        a.text = r.text(r.u16("the source header"), "the source header");
    }
    h.base_counter_given = given == 1;
    // The raw byte is returned because the bool above cannot show a value other than 0 or 1, which
    // check_source_header has to refuse.
    return given;
}

void check_source_header(const Reader& r, const RecordingHeader& h, std::uint32_t given) {
    if (given > 1 || !finite(h.counter_frequency) || !finite(h.base_counter)) r.fail("bad source header");
    for (const auto& a : h.annotations) {
        if (!finite(a.onset) || !finite(a.duration)) r.fail("bad annotation time");
    }
}

} // namespace

std::uint64_t Container::frames() const {
    // Summed in 64 bits, since the 32-bit frame counts of several records can add up to more than
    // 32 bits hold.
    std::uint64_t n = 0;
    for (const auto& r : records) n += r.frames;
    return n;
}

Bytes serialize_container(const Container& c) {
    if (c.channels.empty() || c.channels.size() > 8) throw Error("container: 1 to 8 real channels");
    Writer w;
    w.bytes(kMagic, 8);
    if (c.version != 1 && c.version != kContainerVersion) throw Error("container: no version " + std::to_string(c.version));
    w.u16(c.version), w.u16(0);
    w.u32(static_cast<std::uint32_t>(c.rate));
    w.u8(static_cast<std::uint32_t>(c.channels.size())), w.u8(8), w.u16(0);
    w.f64(c.lp), w.f64(c.hp);
    w.u8(c.zero_given ? 1 : 0);
    // All eight levels are written even when none were given, so the fields after them do not move
    // with the flag.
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
    if (c.version >= 2) write_source_header(w, c);
    w.u32(static_cast<std::uint32_t>(c.records.size()));
    // Covers everything from the magic to the record count, so this has to follow the last header
    // field.
    w.crc_from(0);
    for (const auto& r : c.records) {
        const std::size_t start = w.out.size();
        w.u32(r.frames), w.u32(static_cast<std::uint32_t>(r.packed.size()));
        w.u32(static_cast<std::uint32_t>(r.attr.size())), w.bytes(r.attr.data(), r.attr.size());
        w.bytes(r.packed.data(), r.packed.size());
        w.crc_from(start);
    }
    // out is a member of w and not itself a local variable, so without the move the whole buffer
    // would be copied.
    return std::move(w.out);
}

Container parse_container(const std::uint8_t* data, std::size_t size, const std::string& origin) {
    Reader r(data, size, origin);
    // The size is tested first because memcmp reads eight bytes.
    if (size < 8 || std::memcmp(data, kMagic, 8) != 0) r.fail("not an ecgtool container (wrong magic)");
    r.take(8, "the magic");
    const std::uint32_t version = r.u16("the version");
    if (version < 1 || version > kContainerVersion) {
        r.fail("container version " + std::to_string(version) + " is not supported (this ecgtool reads versions 1 to " +
               std::to_string(kContainerVersion) + ")");
    }
    Container c;
    c.version = static_cast<std::uint16_t>(version);
    const std::uint32_t flags = r.u16("the header");
    const std::uint32_t rate = r.u32("the header");
    const std::uint32_t real = r.u8("the header");
    const std::uint32_t record_channels = r.u8("the header");
    const std::uint32_t reserved = r.u16("the header");
    c.lp = r.f64("the header");
    c.hp = r.f64("the header");
    const std::uint32_t zero_given = r.u8("the header");
    for (double& z : c.zero) z = r.f64("the header");
    c.source = r.text(r.u16("the header"), "the header");
    std::vector<ChannelInfo> channels;
    // real has not been checked yet, as the checksum comes later. The cap of 8 bounds the table
    // until then, and a larger count is refused below.
    for (std::uint32_t i = 0; i < real && i < 8; ++i) {
        ChannelInfo ch;
        ch.name = r.text(r.u16("the channel table"), "the channel table");
        ch.gain = r.f64("the channel table");
        ch.baseline = static_cast<std::int32_t>(r.u32("the channel table"));
        ch.adc_zero = static_cast<std::int32_t>(r.u32("the channel table"));
        ch.adc_resolution = static_cast<int>(r.u8("the channel table"));
        ch.units = r.text(r.u8("the channel table"), "the channel table");
        channels.push_back(ch);
    }
    // Version 1 has no such section: c.header keeps its defaults, and the 0 passes
    // check_source_header.
    const std::uint32_t counter_given = version >= 2 ? read_source_header(r, c.header, channels) : 0;
    const std::uint32_t count = r.u32("the header");
    r.check_crc(0, "header");
    check_source_header(r, c.header, counter_given);
    // Checked after the checksum, so that damage reads as damage.
    if (flags != 0 || reserved != 0 || zero_given > 1) r.fail("unknown header flags");
    if (rate < 1 || rate > 1000000) r.fail("bad sampling rate " + std::to_string(rate));
    if (real < 1 || real > 8 || record_channels != 8) {
        r.fail("bad channel counts (" + std::to_string(real) + " of " + std::to_string(record_channels) + ")");
    }
    if (!finite(c.lp) || !finite(c.hp)) r.fail("bad filter parameters");
    for (const auto& ch : channels) {
        if (!finite(ch.gain) || ch.gain < 0) r.fail("bad gain of channel " + ch.name);
    }
    c.rate = static_cast<int>(rate);
    c.zero_given = zero_given == 1;
    c.channels = std::move(channels);
    // A record takes at least 16 bytes: never reserve more than the file holds.
    c.records.reserve(std::min<std::size_t>(count, r.left() / 16));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string what = "record " + std::to_string(i + 1);
        const std::size_t start = r.pos();
        PackedRecord rec;
        rec.frames = r.u32(what.c_str());
        const std::uint32_t packed = r.u32(what.c_str());
        const std::uint32_t attr = r.u32(what.c_str());
        // The frame limit keeps 4 * frames at or below 0x7FFFFFFC. Without it, 0x40000000 frames
        // would wrap to 0 in 32 bits and agree with an empty block.
        if (rec.frames > 0x1FFFFFFF || packed != 4 * rec.frames) {
            r.fail(what + ": packed size " + std::to_string(packed) + " does not fit " + std::to_string(rec.frames) +
                   " frames");
        }
        // attr is compared first so that the subtraction cannot go below zero; the sum of the two
        // 32-bit lengths could wrap and seem to fit.
        if (attr > r.left() || packed > r.left() - attr) r.fail("truncated: file ends inside " + what);
        rec.attr = r.text(attr, what.c_str());
        const std::uint8_t* p = r.take(packed, what.c_str());
        rec.packed.assign(p, p + packed);
        r.check_crc(start, what);
        c.records.push_back(std::move(rec));
    }
    // The count and the file's size must agree, so bytes left over are an error and not ignored.
    if (r.left() != 0) r.fail(std::to_string(r.left()) + " bytes after the last record (wrong size)");
    return c;
}

} // namespace ecgtool
