// Raw samples: interleaved little-endian frames.
#include <gtest/gtest.h>

#include <string>

#include "records/base/error.hpp"
#include "records/formats/raw_input.hpp"
#include "support/files.hpp"

namespace ecgtool {
namespace {

// Six values in three channels make two frames. The braces give channels, rate and gain, in that
// order.
TEST(RawInput, LittleEndianFramesOrAClearError) {
    const std::string bytes = test::le16({1, -2, 300, -32768, 32767, 0});
    const Recording rec = decode_raw(Bytes(bytes.begin(), bytes.end()), {3, 250, 200}, "dir/x.raw");
    EXPECT_EQ(rec.name, "x.raw");
    EXPECT_EQ(rec.rate, 250);
    EXPECT_EQ(rec.frames(), 2u);
    EXPECT_EQ(rec.samples, (std::vector<std::int16_t>{1, -2, 300, -32768, 32767, 0}));
    EXPECT_EQ(rec.channels[2].gain, 200.0);
    try {
        // Four channels need 8 bytes a frame, so 12 bytes leave half a frame over.
        decode_raw(Bytes(bytes.begin(), bytes.end()), {4, 250, 0}, "x.raw");
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "x.raw: 12 bytes are not whole frames of 4 16-bit samples");
    }
    // The input is empty, hence whole frames of anything; only the zero channel count, then the
    // zero rate, can be refused.
    EXPECT_THROW(decode_raw(Bytes(), {0, 250, 0}, "x.raw"), Error);
    EXPECT_THROW(decode_raw(Bytes(), {1, 0, 0}, "x.raw"), Error);
}

} // namespace
} // namespace ecgtool
