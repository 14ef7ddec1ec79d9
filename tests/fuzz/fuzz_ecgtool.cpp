// Fuzz target: ecgtool's readers over arbitrary bytes. The first byte picks
// the reader:
//   0 mod 8  the container reader, over the rest of the bytes, whole and
//            past its first record passed by its sizes (values wider than
//            16 bits checked against their 16-bit view);
//   4 mod 8  the record decoder of container version 3 over the rest as a
//            coded block, and the rest as a packed block coded and decoded;
//   6 mod 16 the exact (lossless) record decoder of container versions 5
//            and 7 over the rest as a coded record of some frames and
//            channels, and the rest as samples coded and decoded;
//   14 mod 16 the same with the adaptive exact coding (version 9), the
//            samples 32 bits wide;
//   2 mod 8  a whole container built from the rest (any values, names and
//            packed bytes, with correct checksums), read back, unpacked
//            record by record through the library and written as a WFDB
//            record into a scratch directory, as unpack does;
//   odd      the WFDB header parser over a text of the rest, then the signal
//            decoder with every signal file holding the bytes after the text.
// Each reader either returns a consistent result or fails with ecgtool's
// Error; a container that reads back is written again to the same bytes
// (version 3: to bytes that read back to the same records),
// and a decoded WFDB record written as header and format-16 file reads back
// to the same samples.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "records/base/file_io.hpp"
#include "records/formats/container.hpp"
#include "records/formats/exact_codec.hpp"
#include "records/formats/lossless_codec.hpp"
#include "records/formats/record_codec.hpp"
#include "records/formats/wfdb.hpp"
#include "records/formats/wfdb_signal_formats.hpp"
#include "fuzz_input.hpp"
#include "fuzz_scratch.hpp"
#include "records/host/host.hpp"
#include "records/model/leads.hpp"

namespace {

// The records after the first `passed`, those passed by their sizes alone
// as a read from a later frame passes them; false for an Error.
bool records_after_passing(const std::uint8_t* data, std::size_t size, std::size_t passed,
                           std::vector<ecgtool::PackedRecord>& out) {
    try {
        const ecgtool::MemorySource source(data, size);
        ecgtool::ContainerReader reader(source, "fuzz.ecgpack");
        std::uint32_t frames = 0;
        for (std::size_t i = 0; i < passed && reader.head(frames); ++i) reader.pass();
        ecgtool::PackedRecord r;
        while (reader.next(r)) out.push_back(r);
        return true;
    } catch (const ecgtool::Error&) {
        return false;
    }
}

void fuzz_container(const std::uint8_t* data, std::size_t size) {
    ecgtool::Container c;
    std::vector<ecgtool::PackedRecord> later;
    const bool passes = records_after_passing(data, size, 1, later);
    try {
        c = ecgtool::parse_container(data, size, "fuzz.ecgpack");
    } catch (const ecgtool::Error&) {
        return;
    }
    // What reads whole reads the same past its first record.
    FUZZ_CHECK(passes && later.size() + 1 == std::max<std::size_t>(c.records.size(), 1));
    for (std::size_t i = 0; i < later.size(); ++i) {
        FUZZ_CHECK(later[i].frames == c.records[i + 1].frames && later[i].packed == c.records[i + 1].packed &&
                   later[i].samples == c.records[i + 1].samples &&
                   later[i].wide_samples == c.records[i + 1].wide_samples);
    }
    const ecgtool::ContainerVersion& form = ecgtool::container_capabilities(c.version);
    FUZZ_CHECK(!c.channels.empty() && c.channels.size() <= (form.exact_samples ? ecgtool::kMaxExactChannels : 8u));
    // Values wider than 16 bits: a channel table of their own, and each
    // record's 16-bit samples their view.
    const bool wide = !c.wide_channels.empty();
    FUZZ_CHECK(!wide || (form.wide_samples && c.wide_channels.size() == c.channels.size()));
    for (const auto& r : c.records) {
        FUZZ_CHECK(form.exact_samples ? r.samples.size() == std::size_t{r.frames} * c.channels.size()
                                      : r.packed.size() == 4ull * r.frames);
        FUZZ_CHECK(r.wide_samples.size() == (wide ? r.samples.size() : 0));
        for (std::size_t i = 0; i < r.wide_samples.size(); ++i) {
            const int resolution = c.wide_channels[i % c.channels.size()].adc_resolution;
            FUZZ_CHECK(r.samples[i] == ecgtool::narrowed(r.wide_samples[i], ecgtool::narrowing_shift(resolution)));
        }
    }
    const ecgtool::Bytes again = ecgtool::serialize_container(c);
    if (!form.coded_records && !form.exact_samples) {
        FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
        return;
    }
    // Another encoder may code the same blocks into other bytes.
    const ecgtool::Container back = ecgtool::parse_container(again.data(), again.size(), "again");
    FUZZ_CHECK(back.records.size() == c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        FUZZ_CHECK(back.records[i].frames == c.records[i].frames && back.records[i].packed == c.records[i].packed &&
                   back.records[i].samples == c.records[i].samples &&
                   back.records[i].wide_samples == c.records[i].wide_samples);
    }
}

// Any bytes as a coded block of any frames: refused with a problem, or
// decoded to a block of the frames' size that codes and decodes to itself;
// and any bytes as a packed block: coded and decoded to themselves.
void fuzz_coded_record(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto frames = in.ConsumeIntegralInRange<std::uint32_t>(0, 20000);
    const int level = in.ConsumeIntegralInRange<int>(ecgtool::kMinCodecLevel, 4);
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    ecgtool::RecordDecoder decoder;
    ecgtool::RecordEncoder encoder(level);
    ecgtool::Bytes packed, back;
    if (decoder.decode(rest.data(), rest.size(), frames, packed).empty()) {
        FUZZ_CHECK(packed.size() == 4ull * frames);
        const ecgtool::Bytes coded = encoder.encode(packed.data(), frames);
        FUZZ_CHECK(decoder.decode(coded.data(), coded.size(), frames, back).empty() && back == packed);
    }
    const auto whole = static_cast<std::uint32_t>(rest.size() / 4);
    const ecgtool::Bytes coded = encoder.encode(rest.data(), whole);
    FUZZ_CHECK(decoder.decode(coded.data(), coded.size(), whole, back).empty());
    FUZZ_CHECK(std::equal(back.begin(), back.end(), rest.begin()) && back.size() == 4ull * whole);
}

// Any bytes as an exactly coded record of any frames and channels: refused
// with a problem, or decoded to samples that code and decode to
// themselves; and any bytes as samples: coded and decoded to themselves.
void fuzz_lossless_record(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto frames = in.ConsumeIntegralInRange<std::uint32_t>(0, 20000);
    const int channels = in.ConsumeIntegralInRange<int>(1, 13);
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    ecgtool::LosslessDecoder decoder;
    ecgtool::LosslessEncoder encoder;
    std::vector<std::int16_t> samples, back;
    if (decoder.decode(rest.data(), rest.size(), frames, channels, samples).empty()) {
        FUZZ_CHECK(samples.size() == std::size_t{frames} * static_cast<std::size_t>(channels));
        const ecgtool::Bytes coded = encoder.encode(samples.data(), frames, channels);
        FUZZ_CHECK(decoder.decode(coded.data(), coded.size(), frames, channels, back).empty() && back == samples);
    }
    const auto whole = static_cast<std::uint32_t>(rest.size() / 2 / static_cast<std::size_t>(channels));
    std::vector<std::int16_t> x(std::size_t{whole} * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<std::int16_t>(rest[2 * i] | (rest[2 * i + 1] << 8));
    const ecgtool::Bytes coded = encoder.encode(x.data(), whole, channels);
    FUZZ_CHECK(decoder.decode(coded.data(), coded.size(), whole, channels, back).empty() && back == x);
}

// The same for the adaptive exact coding: a predictor or filter out of
// range, residuals longer than any, streams that run out or a record
// claiming more frames than it holds are refused with a problem.
void fuzz_exact_record(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto frames = in.ConsumeIntegralInRange<std::uint32_t>(0, 20000);
    const int channels = in.ConsumeIntegralInRange<int>(1, 13);
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    ecgtool::ExactDecoder decoder;
    ecgtool::ExactEncoder encoder;
    std::vector<std::int32_t> samples, back;
    if (decoder.decode(rest.data(), rest.size(), frames, channels, samples).empty()) {
        FUZZ_CHECK(samples.size() == std::size_t{frames} * static_cast<std::size_t>(channels));
        const ecgtool::Bytes coded = encoder.encode(samples.data(), frames, channels);
        FUZZ_CHECK(decoder.decode(coded.data(), coded.size(), frames, channels, back).empty() && back == samples);
    }
    const auto whole = static_cast<std::uint32_t>(rest.size() / 4 / static_cast<std::size_t>(channels));
    std::vector<std::int32_t> x(std::size_t{whole} * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<std::int32_t>(rest[4 * i] | (rest[4 * i + 1] << 8) | (rest[4 * i + 2] << 16) |
                                         (static_cast<std::uint32_t>(rest[4 * i + 3]) << 24));
    }
    const ecgtool::Bytes coded = encoder.encode(x.data(), whole, channels);
    FUZZ_CHECK(decoder.decode(coded.data(), coded.size(), whole, channels, back).empty() && back == x);
}

// The scratch directory of the unpacked records.
const char* const kUnpacked[] = {"/u.hea", "/u.dat"};

std::string scratch_dir() { return fuzz_scratch::dir("ecgtool", kUnpacked, 2); }

void fuzz_unpack(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    ecgtool::Container c;
    // Mostly values the reader takes, now and then any (the reader must
    // refuse what is out of range before unpack uses it).
    const auto rare = [&in] { return in.ConsumeIntegralInRange<int>(0, 15) == 0; };
    c.version = static_cast<std::uint16_t>(in.ConsumeIntegralInRange<int>(1, 3));
    c.level = in.ConsumeIntegralInRange<int>(ecgtool::kMinCodecLevel, 4);
    c.rate = rare() ? in.ConsumeIntegral<int>() : in.ConsumeIntegralInRange<int>(1, 1000);
    c.lp = rare() ? ecgdsp::fuzz::any_double(in) : 40.0;
    c.hp = rare() ? ecgdsp::fuzz::any_double(in) : 0.5;
    c.zero_given = in.ConsumeBool();
    for (double& z : c.zero) z = rare() ? ecgdsp::fuzz::any_double(in) : in.ConsumeIntegralInRange<int>(-100, 100);
    c.source = in.ConsumeRandomLengthString(40);
    c.channels.resize(in.ConsumeIntegralInRange<std::size_t>(1, 8));
    for (auto& ch : c.channels) {
        ch.name = in.ConsumeRandomLengthString(20);
        ch.units = in.ConsumeRandomLengthString(10);
        ch.gain = rare() ? ecgdsp::fuzz::any_double(in) : 200.0;
        ch.baseline = rare() ? in.ConsumeIntegral<int>() : in.ConsumeIntegralInRange<int>(-2048, 2047);
        ch.adc_zero = rare() ? in.ConsumeIntegral<int>() : 0;
        ch.adc_resolution = rare() ? in.ConsumeIntegralInRange<int>(0, 255) : 12;
    }
    c.header.comments.push_back(in.ConsumeRandomLengthString(30));
    const std::size_t records = in.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < records; ++i) {
        ecgtool::PackedRecord r;
        r.frames = in.ConsumeIntegralInRange<std::uint32_t>(0, 300);
        r.attr = in.ConsumeBool() ? std::string("IntelFilter ") : in.ConsumeRandomLengthString(20);
        r.packed = in.ConsumeBytes<std::uint8_t>(4 * std::size_t{r.frames});
        r.packed.resize(4 * std::size_t{r.frames}, 0);
        c.records.push_back(std::move(r));
    }
    ecgtool::Bytes file;
    try {
        file = ecgtool::serialize_container(c);
    } catch (const ecgtool::Error&) {
        return; // a name or units too long for the container
    }
    // As unpack reads it: the header, then one record at a time.
    const ecgtool::MemorySource source(file.data(), file.size());
    try {
        ecgtool::ContainerReader reader(source, "fuzz.ecgpack");
        const ecgtool::Container& h = reader.header();
        FUZZ_CHECK(h.rate >= 1 && h.channels.size() == c.channels.size());
        for (double z : h.zero) FUZZ_CHECK(z - z == 0.0 && (!h.zero_given || (z >= -32768 && z <= 32767)));
        ecgtool::Recording out;
        out.name = h.source, out.rate = h.rate, out.channels = h.channels;
        static_cast<ecgtool::RecordingHeader&>(out) = h.header;
        ecgtool::OutputSet outputs;
        ecgtool::WfdbWriter writer(outputs, scratch_dir() + "/u", static_cast<int>(h.channels.size()));
        ecgtool::Progress quiet("unpack", false);
        std::vector<std::int16_t> all;
        ecgtool::PackedRecord r;
        std::size_t index = 0;
        while (reader.next(r)) {
            ++index;
            const std::vector<std::int16_t> eight = ecgtool::library_step(
                "fuzz", [&] { return ecgtool::host_unpack_one(r, index, reader.count(), quiet); });
            FUZZ_CHECK(eight.size() == std::size_t{r.frames} * 8);
            const std::vector<std::int16_t> real = ecgtool::take_real(eight, static_cast<int>(h.channels.size()));
            writer.write(real.data(), real.size());
            all.insert(all.end(), real.begin(), real.end());
        }
        if (h.zero_given) ecgtool::set_baselines(out, std::vector<double>(h.zero.begin(), h.zero.end()));
        writer.finish(out);
        outputs.commit();
        if (all.empty()) return; // a record of no frames reads as an empty one
        const ecgtool::Recording back = ecgtool::read_wfdb(scratch_dir() + "/u", nullptr);
        FUZZ_CHECK(back.samples == all);
        FUZZ_CHECK(back.channel_count() == out.channel_count());
        for (const auto& ch : back.channels) FUZZ_CHECK(ch.name.find('\n') == std::string::npos);
    } catch (const ecgtool::Error&) {
    }
}

void fuzz_wfdb(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string text = in.ConsumeRandomLengthString(4096);
    const std::vector<std::uint8_t> signal = in.ConsumeRemainingBytes<std::uint8_t>();
    ecgtool::Recording rec;
    try {
        const ecgtool::WfdbHeader h = ecgtool::parse_wfdb_header(text, "fuzz.hea");
        FUZZ_CHECK(static_cast<int>(h.signals.size()) <= ecgtool::kMaxSignals);
        FUZZ_CHECK(h.rate <= ecgtool::kMaxRate);
        for (const auto& s : h.signals) FUZZ_CHECK(s.format == 0 || ecgtool::find_wfdb_signal_format(s.format));
        std::vector<std::string> warnings;
        rec = ecgtool::decode_wfdb(
            h, "fuzz.hea", [&](const std::string&) { return signal; }, &warnings);
    } catch (const ecgtool::Error&) {
        return;
    }
    FUZZ_CHECK(rec.channel_count() > 0);
    FUZZ_CHECK(rec.samples.size() == rec.frames() * rec.channels.size());
    // Written as one format-16 file and read back: the same samples.
    const std::string header = ecgtool::wfdb_header_text(rec, "again", "again.dat");
    const ecgtool::Bytes body = ecgtool::wfdb_format16(rec);
    ecgtool::Recording back;
    try {
        back = ecgtool::decode_wfdb(ecgtool::parse_wfdb_header(header, "again.hea"), "again.hea",
                                    [&](const std::string&) { return body; }, nullptr);
    } catch (const ecgtool::Error& e) {
        std::fprintf(stderr, "written record does not read back: %s\n", e.what());
        FUZZ_CHECK(!"written record reads back");
    }
    FUZZ_CHECK(back.rate == rec.rate && back.channel_count() == rec.channel_count());
    FUZZ_CHECK(back.samples == rec.samples);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 8 == 0)
        fuzz_container(data + 1, size - 1);
    else if (data[0] % 8 == 4)
        fuzz_coded_record(data + 1, size - 1);
    else if (data[0] % 16 == 6)
        fuzz_lossless_record(data + 1, size - 1);
    else if (data[0] % 16 == 14)
        fuzz_exact_record(data + 1, size - 1);
    else if (data[0] % 8 == 2) fuzz_unpack(data + 1, size - 1);
    else
        fuzz_wfdb(data + 1, size - 1);
    return 0;
}
