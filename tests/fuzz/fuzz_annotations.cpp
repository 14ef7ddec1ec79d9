// Fuzz target: annotation files and the container's annotation section.
// The first byte picks the path:
//   even  the rest as a WFDB annotation file (MIT or AHA) at 360 Hz: it reads
//         or fails with ecgtool's Error; what reads is written in the MIT
//         format and reads back to the same annotations (texts cut to what
//         the format holds);
//   odd   the rest as the container's compact annotation section: it reads
//         or names its problem; what reads is written and reads back the same.
// Memory stays in proportion to the bytes: each annotation takes bytes of
// the input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "records/formats/container_annotations.hpp"
#include "records/formats/wfdb_annotations.hpp"
#include "fuzz_input.hpp"

namespace {

using ecgtool::Annotation;

bool same(const Annotation& a, const Annotation& b, bool onsets_exact) {
    const bool onset =
        onsets_exact ? a.onset == b.onset : ecgtool::annotation_sample(a, 360) == ecgtool::annotation_sample(b, 360);
    return onset && a.code == b.code && a.subtype == b.subtype && a.chan == b.chan && a.num == b.num;
}

void annotation_file(const std::uint8_t* data, std::size_t n) {
    std::vector<Annotation> read;
    try {
        read = ecgtool::parse_annotation_file(data, n, 360, 0, "f.atr");
    } catch (const ecgtool::Error&) {
        return;
    }
    FUZZ_CHECK(read.size() <= n / 2);
    ecgtool::Bytes bytes;
    try {
        bytes = ecgtool::mit_annotation_bytes(read, 0, 360, "f.atr", nullptr);
    } catch (const ecgtool::Error&) {
        return; // a code the MIT format cannot hold (from an AHA file)
    }
    const std::vector<Annotation> back = ecgtool::parse_annotation_file(bytes.data(), bytes.size(), 360, 0, "g.atr");
    // Code 0 is left out, and so is a NOTE at sample 0 that would read as
    // the file's time resolution; the rest comes back in time order.
    std::vector<const Annotation*> kept;
    for (const auto& a : read) {
        if (a.code == 0 || (ecgtool::annotation_sample(a, 360) == 0 && ecgtool::reads_as_time_resolution(a))) continue;
        kept.push_back(&a);
    }
    FUZZ_CHECK(back.size() == kept.size());
    std::stable_sort(kept.begin(), kept.end(), [](const Annotation* x, const Annotation* y) {
        return ecgtool::annotation_sample(*x, 360) < ecgtool::annotation_sample(*y, 360);
    });
    for (std::size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(same(back[i], *kept[i], false));
        FUZZ_CHECK(back[i].text == kept[i]->text.substr(0, ecgtool::kMaxAuxBytes) ||
                   (!kept[i]->text.empty() && kept[i]->text.back() == '\0'));
    }
}

void compact_section(const std::uint8_t* data, std::size_t n) {
    const std::string bytes(reinterpret_cast<const char*>(data), n);
    ecgtool::RecordingHeader h;
    if (!ecgtool::read_compact_annotations(bytes, 360, h).empty()) return;
    FUZZ_CHECK(h.annotations.size() <= n / 3);
    const ecgtool::Bytes again = ecgtool::compact_annotation_bytes(h, 360);
    ecgtool::RecordingHeader back;
    FUZZ_CHECK(ecgtool::read_compact_annotations(std::string(again.begin(), again.end()), 360, back).empty());
    FUZZ_CHECK(back.annotations.size() == h.annotations.size());
    FUZZ_CHECK(back.annotators == h.annotators || (h.annotators.empty() && back.annotators.empty()));
    for (std::size_t i = 0; i < h.annotations.size(); ++i) {
        const Annotation& a = h.annotations[i];
        const Annotation& b = back.annotations[i];
        FUZZ_CHECK(same(a, b, !std::isnan(a.onset)) && a.text == b.text && a.annotator == b.annotator);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        annotation_file(data + 1, size - 1);
    } else {
        compact_section(data + 1, size - 1);
    }
    return 0;
}
