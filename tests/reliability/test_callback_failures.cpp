// A progress callback that throws inside FIdAll: the exception reaches the
// caller, the channels not yet begun are unchanged, the working storage is
// freed (LeakSanitizer), and without a low-pass (no delay compensation to
// come) the channels already done hold their final values.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "reliability/helpers.hpp"

using namespace ecgdsp;
using ecgdsp::reliability::noise;

namespace {

struct Thrower {
    int at = 0;
    int texts = 0;
    static void ECGDSP_CALL call(void* tp, char*) {
        auto* t = static_cast<Thrower*>(tp);
        if (++t->texts == t->at) throw std::runtime_error("host stops");
    }
};

TEST(CallbackFailures, FIdAllProgressThrowingBeforeEachChannel) {
    const struct {
        double lp;
        bool zero;
    } cases[] = {{0, true}, {40, true}, {40, false}};
    constexpr int kCh = 5, kLen = 5 * 400;
    const std::vector<short> orig = noise(kLen, 30);
    std::vector<double> zero = {0, 10, -10, 100, 3};
    for (const auto& c : cases) {
        double* z = c.zero ? zero.data() : nullptr;
        std::vector<short> ref = orig;
        FIdAll(ref.data(), kLen, kCh, 500, c.lp, 0.5, 0.2, z, nullptr, nullptr);
        for (int k = 1; k <= kCh; ++k) {
            SCOPED_TRACE(::testing::Message() << "LP " << c.lp << " Zero " << c.zero << " text " << k);
            std::vector<short> x = orig;
            Thrower t{k};
            EXPECT_THROW(FIdAll(x.data(), kLen, kCh, 500, c.lp, 0.5, 0.2, z, &t,
                                reinterpret_cast<void*>(&Thrower::call)),
                         std::runtime_error);
            for (int i = 0; i < kLen; ++i) {
                const int ch = i % kCh;
                if (ch >= k - 1) {
                    ASSERT_EQ(x[i], orig[i]) << "sample " << i << " of a channel not begun";
                } else if (c.lp == 0) {
                    ASSERT_EQ(x[i], ref[i]) << "sample " << i << " of a finished channel";
                }
            }
        }
    }
}

} // namespace
