// roundtrip --lossless: packs the exact samples in memory, restores them
// and compares them with the input value for value.
#include <gtest/gtest.h>

#include <string>

#include "support/files.hpp"
#include "support/pattern_recording.hpp"
#include "support/tool_run.hpp"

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

} // namespace
} // namespace ecgtool
