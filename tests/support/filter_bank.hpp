// The filter tests' support: a filter bank as if the library had just been
// loaded, and a streaming host with its ring buffers.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "filter/filter_bank.hpp"
#include "platform/missing_buffer_report.hpp"

namespace ecgdsp::testing {

// Releases the filter bank and leaves it as it is at load.
inline void reset_filter_bank() {
    release_filter_bank(process_bank);
    process_bank = FilterBankState{};
}

// Every test starts as if the library had just been loaded; the missing-
// buffer report is counted in reports instead of being shown.
class FreshFilterBank : public ::testing::Test {
protected:
    void SetUp() override {
        reset_filter_bank();
        reports = 0;
        set_report_hook([](const ReportBox&) { ++reports; });
    }
    void TearDown() override {
        set_report_hook(nullptr);
        reset_filter_bank();
    }
    static inline int reports = 0;
};

// The host's streaming state: two ring buffers and their counters.
struct StreamHost {
    explicit StreamHost(int buf_len) : raw(buf_len, -1), filt(buf_len, -1), len(buf_len) {}
    std::vector<short> raw, filt;
    short* raw_ptr() { return raw.data(); }
    short* filt_ptr() { return filt.data(); }
    short* rp = nullptr;
    short* fp = nullptr;
    int filled = 0, pos = 0, total = 0, len;

    int feed(const std::vector<short>& block, int doLP, int doHP, int n = -1) {
        rp = raw.data();
        fp = filt.data();
        return SetData(n < 0 ? static_cast<int>(block.size()) : n, doLP, doHP,
                       const_cast<short*>(block.data()), &rp, &fp, &filled, &pos, &total, len);
    }
};

} // namespace ecgdsp::testing
