// Shared helpers of the fuzz targets: values drawn from the fuzzer's bytes,
// with typical, boundary and arbitrary (raw bit pattern) doubles, and a
// check that aborts with a message, so that the fuzzer records the input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ecgdsp::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::ecgdsp::fuzz::fail(#cond, __FILE__, __LINE__))

inline double from_bits(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// A double: boundary values, moderate ones, or any bit pattern.
inline double any_double(FuzzedDataProvider& in) {
    static const double kSpecial[] = {0.0,
                                      -0.0,
                                      0.2,
                                      0.3,
                                      0.5,
                                      40.0,
                                      1e-306,
                                      1e-320,
                                      0x1p62,
                                      0x1p63,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::max()};
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return from_bits(in.ConsumeIntegral<std::uint64_t>());
    case 1: return in.ConsumeFloatingPointInRange<double>(-1000.0, 1000.0);
    case 2: return in.PickValueInArray(kSpecial);
    default: return in.ConsumeIntegralInRange<int>(-100, 100);
    }
}

} // namespace ecgdsp::fuzz
