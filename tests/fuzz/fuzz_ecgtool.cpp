// Fuzz target: ecgtool's readers over arbitrary bytes. The first byte picks
// the reader:
//   even  the container reader, over the rest of the bytes;
//   odd   the WFDB header parser over a text of the rest, then the signal
//         decoder with every signal file holding the bytes after the text.
// Each reader either returns a consistent result or fails with ecgtool's
// Error; a container that reads back is written again to the same bytes,
// and a decoded WFDB record written as header and format-16 file reads back
// to the same samples.
#include <cstdint>
#include <string>
#include <vector>

#include "container.hpp"
#include "error.hpp"
#include "fuzz_input.hpp"
#include "wfdb.hpp"

namespace {

void fuzz_container(const std::uint8_t* data, std::size_t size) {
    ecgtool::Container c;
    try {
        c = ecgtool::parse_container(data, size, "fuzz.ecgpack");
    } catch (const ecgtool::Error&) {
        return;
    }
    FUZZ_CHECK(!c.channels.empty() && c.channels.size() <= 8);
    for (const auto& r : c.records) FUZZ_CHECK(r.packed.size() == 4ull * r.frames);
    const ecgtool::Bytes again = ecgtool::serialize_container(c);
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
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
        for (const auto& s : h.signals) FUZZ_CHECK(s.format == 16 || s.format == 212);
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
    if (data[0] % 2 == 0)
        fuzz_container(data + 1, size - 1);
    else
        fuzz_wfdb(data + 1, size - 1);
    return 0;
}
