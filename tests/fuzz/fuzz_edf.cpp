// Fuzz target: EDF/BDF in and out. The first byte picks the path:
//   even  the rest of the bytes as an EDF (or BDF) file, read with every
//         lead; what reads is written as EDF+ and BDF+ and read back;
//   odd   a recording built from the rest (channels, gains, baselines,
//         samples, annotations with any bytes as text and any onsets),
//         written as EDF+ and BDF+ and read back.
// A reader either returns a recording or fails with ecgtool's Error; the
// writer either refuses with an Error, leaving no file, or writes one that
// reads back to the same samples (a cut only where the rest repeats the last
// frame), calibrations in every unit within half a step and every annotation.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "records/formats/edf.hpp"
#include "records/formats/edf_text.hpp"
#include "fuzz_input.hpp"
#include "fuzz_scratch.hpp"

namespace {

const char* const kNames[] = {"/in.edf", "/in.bdf", "/out.edf", "/out.bdf"};

std::string scratch(const char* name) {
    return std::string(fuzz_scratch::dir("edf", kNames, sizeof kNames / sizeof kNames[0])) + name;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// rec written in both types and read back.
void write_and_read_back(const ecgtool::Recording& rec) {
    for (const auto type : {ecgtool::EdfType::edf, ecgtool::EdfType::bdf}) {
        const std::string path = scratch(type == ecgtool::EdfType::edf ? "/out.edf" : "/out.bdf");
        ::unlink(path.c_str());
        try {
            ecgtool::write_edf(path, rec, type, nullptr);
        } catch (const ecgtool::Error&) {
            FUZZ_CHECK(!exists(path));
            continue;
        }
        const ecgtool::Recording back = ecgtool::read_edf(path, "", nullptr);
        ::unlink(path.c_str());
        FUZZ_CHECK(back.channels.size() == rec.channels.size());
        // A file of annotations only: its rate is the onsets' time base.
        FUZZ_CHECK(back.annotations_only() ? back.rate >= 1 && back.rate <= 10000 && back.samples.empty()
                                           : back.rate == rec.rate);
        const std::size_t n = rec.channels.size();
        FUZZ_CHECK(back.frames() <= rec.frames() && (back.frames() > 0 || back.annotations_only()));
        FUZZ_CHECK(std::equal(back.samples.begin(), back.samples.end(), rec.samples.begin()));
        for (std::size_t k = back.frames(); k < rec.frames(); ++k) {
            FUZZ_CHECK(std::equal(rec.samples.begin() + static_cast<std::ptrdiff_t>((k - 1) * n),
                                  rec.samples.begin() + static_cast<std::ptrdiff_t>(k * n),
                                  rec.samples.begin() + static_cast<std::ptrdiff_t>(k * n)));
        }
        for (std::size_t c = 0; c < n; ++c) {
            const ecgtool::ChannelInfo &a = rec.channels[c], &b = back.channels[c];
            FUZZ_CHECK(b.baseline == a.baseline || !(a.gain > 0));
            if (a.gain > 0) {
                // A voltage comes back per mV, other units as they were.
                const double uv = a.microvolts_per_unit();
                const double g = uv > 0 ? a.gain * 1000 / uv : a.gain;
                FUZZ_CHECK(b.gain > 0 && b.units == (uv > 0 ? "mV" : a.units));
                for (int d : {-32768, 32767}) {
                    FUZZ_CHECK(std::fabs((d - a.baseline) / b.gain - (d - a.baseline) / g) * g <= 0.5);
                }
            }
        }
        // Every annotation, in order; a "Recording ends" of the recording's
        // own may be taken as the end mark where the rest is padding.
        std::size_t j = 0;
        for (const auto& a : rec.annotations) {
            if (j < back.annotations.size() && back.annotations[j].text == ecgtool::annotation_utf8(a.text)) {
                FUZZ_CHECK(std::fabs(back.annotations[j].onset - a.onset) <= 0.51e-7 + std::fabs(a.onset) * 4e-16);
                FUZZ_CHECK((back.annotations[j].duration < 0) == (a.duration < 0));
                ++j;
            } else {
                FUZZ_CHECK(a.text == ecgtool::kEdfEndMark);
            }
        }
        FUZZ_CHECK(j == back.annotations.size());
    }
}

void fuzz_file(const std::uint8_t* data, std::size_t size, bool bdf) {
    const std::string path = scratch(bdf ? "/in.bdf" : "/in.edf");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    ecgtool::Recording rec;
    try {
        rec = ecgtool::read_edf(path, "", nullptr);
    } catch (const ecgtool::Error&) {
        return;
    }
    FUZZ_CHECK((!rec.channels.empty() || rec.samples.empty()) && rec.rate > 0);
    FUZZ_CHECK(rec.samples.size() == rec.frames() * rec.channels.size());
    if (rec.frames() > 0 || rec.annotations_only()) write_and_read_back(rec);
}

void fuzz_recording(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    ecgtool::Recording rec;
    rec.name = "fuzz";
    rec.rate = in.ConsumeIntegralInRange<int>(1, 2000);
    const int channels = in.ConsumeIntegralInRange<int>(1, 8);
    static const char* const kUnits[] = {"mV", "uV", "V", "nV", "kV", "mmHg", ""};
    for (int c = 0; c < channels; ++c) {
        ecgtool::ChannelInfo ch;
        ch.name = in.ConsumeRandomLengthString(20);
        ch.gain = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 5000) : ecgdsp::fuzz::any_double(in);
        if (!(ch.gain >= 0 && ch.gain <= 1e9)) ch.gain = 200; // the readers' range
        ch.baseline = in.ConsumeIntegralInRange<int>(-32768, 32767);
        ch.units = kUnits[in.ConsumeIntegralInRange<int>(0, 6)];
        ch.transducer = in.ConsumeRandomLengthString(90);
        ch.prefilter = in.ConsumeRandomLengthString(90);
        rec.channels.push_back(ch);
    }
    if (in.ConsumeBool()) {
        rec.base_time = in.ConsumeRandomLengthString(16);
        rec.base_date = in.ConsumeRandomLengthString(12);
    }
    for (int i = in.ConsumeIntegralInRange<int>(0, 4); i > 0; --i) rec.comments.push_back(in.ConsumeRandomLengthString(60));
    const std::size_t frames = in.ConsumeIntegralInRange<std::size_t>(1, 3000);
    for (int i = in.ConsumeIntegralInRange<int>(0, 200); i > 0; --i) {
        ecgtool::Annotation a;
        a.onset = in.ConsumeBool() ? in.ConsumeFloatingPointInRange<double>(-10, 10) : ecgdsp::fuzz::any_double(in);
        a.duration = in.ConsumeBool() ? -1.0 : in.ConsumeFloatingPointInRange<double>(0, 100);
        a.text = in.ConsumeRandomLengthString(600);
        rec.annotations.push_back(a);
    }
    rec.samples.resize(frames * static_cast<std::size_t>(channels));
    for (auto& s : rec.samples) s = in.ConsumeIntegral<std::int16_t>();
    write_and_read_back(rec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        fuzz_file(data + 1, size - 1, data[0] % 4 == 2);
    else
        fuzz_recording(data + 1, size - 1);
    return 0;
}
