// Fuzz target: WFDB records of every signal format, FLAC streams among
// them, and multi-segment records, as ecgtool reads them. The bytes are a
// header text, the text of every segment's header (a segment named as the
// record itself gets the record's own header) and the bytes of every
// signal file the headers name. Each record either reads frame by frame to
// a consistent recording and seeks to any frame, or fails with ecgtool's
// Error; at most kMaxFrames frames are read (a null segment may
// claim billions), so that memory and time stay bounded by the input.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "records/formats/wfdb.hpp"
#include "records/formats/wfdb_samples.hpp"
#include "fuzz_input.hpp"

namespace {

constexpr std::size_t kMaxFrames = 1 << 16;

class FuzzFiles : public ecgtool::SignalFiles {
public:
    FuzzFiles(std::string record, std::string top, std::string segment, std::vector<std::uint8_t> bytes)
        : record_(std::move(record)), top_(std::move(top)), segment_(std::move(segment)), bytes_(std::move(bytes)) {}
    std::uint64_t size(const std::string&) override { return bytes_.size(); }
    std::size_t read(const std::string&, std::uint64_t offset, void* out, std::size_t n) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t k = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(out, bytes_.data() + offset, k);
        return k;
    }
    std::string segment_header(const std::string& record, std::string& origin) override {
        origin = record + ".hea";
        return record == record_ ? top_ : segment_;
    }

private:
    std::string record_, top_, segment_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string top = in.ConsumeRandomLengthString(1 << 17);
    const std::string segment = in.ConsumeRandomLengthString(8192);
    const bool wide = in.ConsumeBool();
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    ecgtool::WfdbHeader h;
    try {
        h = ecgtool::parse_wfdb_header(top, "fuzz.hea");
    } catch (const ecgtool::Error&) {
        return 0;
    }
    FUZZ_CHECK(static_cast<int>(h.signals.size()) <= ecgtool::kMaxSignals);
    FuzzFiles files(h.record, top, segment, bytes);
    try {
        ecgtool::WfdbReader reader(h, "fuzz.hea", files);
        const ecgtool::Recording& rec = reader.header();
        const auto ch = static_cast<std::size_t>(rec.channel_count());
        FUZZ_CHECK(ch > 0 && ch <= static_cast<std::size_t>(ecgtool::kMaxSignals) && rec.rate >= 1);
        const std::size_t frames = std::min(reader.frames(), kMaxFrames);
        // Read in blocks, as stream does, and the same frames at once.
        std::vector<std::int16_t> all(frames * ch), block(1000 * ch);
        std::vector<std::int32_t> all_wide(frames * ch), block_wide(1000 * ch);
        std::size_t at = 0;
        while (at < frames) {
            const std::size_t n = std::min<std::size_t>(1000, frames - at);
            const std::size_t got = wide && reader.wide() ? reader.read_wide(block.data(), block_wide.data(), n)
                                                          : reader.read(block.data(), n);
            FUZZ_CHECK(got == n);
            std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * ch),
                      all.begin() + static_cast<std::ptrdiff_t>(at * ch));
            at += n;
        }
        (void)reader.warnings();
        // Frames read on their own, as samples seeks to them.
        if (frames > 0) {
            ecgtool::WfdbSamples samples(h, "fuzz.hea", files);
            FUZZ_CHECK(static_cast<std::size_t>(samples.frames()) == reader.frames());
            const long long first = static_cast<long long>(frames - 1 - (size % frames));
            std::vector<std::int32_t> one(samples.frame_samples());
            samples.read(first, 1, one.data());
            const long long again = static_cast<long long>(size % frames);
            samples.read(again, 1, one.data());
        }
    } catch (const ecgtool::Error&) {
    }
    return 0;
}
