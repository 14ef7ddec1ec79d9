// roundtrip --lossless: packs the exact samples in memory, restores them
// and compares them with the input value for value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/host/round_trip.hpp"
#include "support/files.hpp"
#include "support/pattern_recording.hpp"
#include "support/tool_run.hpp"
#include "support/wide_record.hpp"

namespace ecgtool {
namespace {

using test::ecgtool;
using test::ScratchDir;
using test::ToolRun;

TEST(RoundTripLossless, ReportsBitExactnessAndTheSizeThatPackWrites) {
    const ScratchDir dir;
    // 12 channels (more than a lossy record holds) over the full 16-bit range.
    test::put_file(dir / "in.raw", test::le16(test::pattern_recording(500, 12345, 12).samples));
    const std::string in = "in.raw --raw --channels 12 --rate 500 --gain 200 --seconds 4";
    const ToolRun r = ecgtool(dir, "roundtrip " + in + " --lossless --plot rt.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("7 records of 4 s, the last 0.69 s"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bit-exact yes: all 148140 samples restored as they were"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("overall       0.000    0.000   0.0 uV"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("padded"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("compared with the input, value for value\n"), std::string::npos) << r.out;
    EXPECT_NE(test::get_file(dir / "rt.svg").find("packed (the input)"), std::string::npos);
    // The container it measures is the one pack --lossless writes.
    ASSERT_EQ(ecgtool(dir, "pack " + in + " --lossless -o x.pack").status, 0);
    const std::string size = std::to_string(test::get_file(dir / "x.pack").size());
    EXPECT_NE(r.out.find("container file " + size + " bytes"), std::string::npos) << r.out;
    const ToolRun j = ecgtool(dir, "roundtrip " + in + " --lossless --json");
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_NE(j.out.find("\"bit_exact\":true,\"differing_samples\":0"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"bytes_out\":" + size), std::string::npos) << j.out;
    // What does not apply to exact samples is refused, as pack refuses it.
    EXPECT_EQ(ecgtool(dir, "roundtrip " + in + " --lossless --hp 1").status, 2);
}

// Values wider than 16 bits are restored and compared at their width.
TEST(RoundTripLossless, ComparesWideValuesAtTheirWidth) {
    const ScratchDir dir;
    test::put_wide_record(dir);
    const ToolRun r = ecgtool(dir, "roundtrip w --lossless --seconds 0.5");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("value for value (values wider than 16 bits at their width)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bit-exact yes: all 600 samples restored as they were"), std::string::npos) << r.out;
}

// A restored sample counts as other than the input's where its value
// differs, below the 16-bit view too, or where its 16-bit view does.
TEST(RoundTripLossless, DifferingSamplesCountTheValuesAtTheirWidth) {
    const std::vector<std::int16_t> x = {5, -32768, 32767, -1};
    const std::vector<std::int32_t> wide = {5 * 256 + 3, INT32_MIN, 8388607, -1};
    struct Case {
        std::vector<std::int16_t> back;
        std::vector<std::int32_t> wide_back; // empty: 16-bit samples alone
        std::uint64_t differing;
    };
    const Case cases[] = {
        {x, wide, 0},
        {x, {5 * 256 + 2, INT32_MIN, 8388607, -1}, 1},    // below the view: the same 16-bit samples
        {x, {5 * 256 + 3, INT32_MIN + 1, 8388606, 0}, 3}, // missing, the extreme, the sign
        {{5, -32768, 32766, -1}, wide, 1},                 // the view alone
        {{4, -32768, 32767, 0}, {}, 2},                    // 16-bit samples
    };
    for (const Case& c : cases) {
        const bool w = !c.wide_back.empty();
        EXPECT_EQ(differing_samples(x.data(), c.back.data(), x.size(), w ? wide.data() : nullptr,
                                    w ? c.wide_back.data() : nullptr),
                  c.differing);
    }
}

} // namespace
} // namespace ecgtool
