// Fuzz target: whole-record filtering (FIdAll) and the streaming filter
// (SetUpFilters, then SetData calls), with arbitrary parameters inside the
// callers' limits and arbitrary samples. Every block and ring buffer is a
// heap array of exactly the size the caller promises, so that the address
// sanitizer sees any access outside it. Beyond "no crash", the target checks
// what the calls may change: only the library's own exception types leave
// them, FIdAll touches no sample past the last whole frame and none at all
// when it fails before its first progress text, leaves the filter bank
// alone, and SetData returns 0, writes only the slots it counts (plus the
// one of a failing sample) and keeps Pos, Filled and Total consistent.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "dsp/tap_count.hpp"
#include "ecgdsp/ecgdsp.h"
#include "filter/filter_bank.hpp"
#include "fuzz_input.hpp"
#include "platform/missing_buffer_report.hpp"

using namespace ecgdsp;
using ecgdsp::fuzz::any_double;

namespace {

// Filters longer than this are left out: their cost, not their correctness,
// would dominate the run.
constexpr int kMaxTaps = 1024;
constexpr int kMaxChannels = 12;

// Whether the tap count stays small, or the product fails before anything
// is allocated for it.
bool taps_bounded(int pps, double seconds) {
    try {
        const int t = exact_tap_count(pps, seconds);
        return t >= -kMaxTaps && t <= kMaxTaps;
    } catch (const InvalidOperationError&) {
        return true;
    }
}

int any_rate(FuzzedDataProvider& in) {
    static const int kRates[] = {250, 360, 500, 1000, 0, -500};
    return in.ConsumeBool() ? in.PickValueInArray(kRates) : in.ConsumeIntegralInRange(-3000, 5000);
}

// Progress texts of FIdAll: "Filtering - " and (c * 100) / Ch, in order.
struct FilterTexts {
    int ch = 0;
    int sent = 0;
    static void ECGDSP_CALL record(void* tp, char* text) {
        auto* self = static_cast<FilterTexts*>(tp);
        char want[64];
        std::snprintf(want, sizeof want, "Filtering - %d%%", self->sent * 100 / self->ch);
        FUZZ_CHECK(std::strcmp(text, want) == 0);
        ++self->sent;
    }
};

void fuzz_fid_all(FuzzedDataProvider& in) {
    const int ch = in.ConsumeIntegralInRange(0, kMaxChannels);
    const int pps = any_rate(in);
    const double lp = any_double(in), hp = any_double(in), filtl = any_double(in);
    if (!taps_bounded(pps, filtl)) return;
    const bool with_zero = in.ConsumeBool();
    std::vector<double> zero(static_cast<std::size_t>(with_zero ? ch : 0));
    for (double& z : zero) z = any_double(in);
    const int progress = in.ConsumeIntegralInRange(0, 2);  // both, TP null, funk null
    const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(2 * 4096);
    const int len = static_cast<int>(bytes.size() / 2);
    std::unique_ptr<short[]> ecg(new short[static_cast<std::size_t>(len)]);
    if (len > 0) std::memcpy(ecg.get(), bytes.data(), static_cast<std::size_t>(len) * 2);
    const std::vector<short> before(ecg.get(), ecg.get() + len);

    const FilterBankState& fb = process_bank;
    const void* bank_arrays = fb.fir_states.get();
    const int bank_prime = fb.prime_count;

    FilterTexts texts;
    texts.ch = ch;
    void* tp = progress == 1 ? nullptr : &texts;
    void* funk = progress == 2 ? nullptr : reinterpret_cast<void*>(&FilterTexts::record);
    bool completed = false;
    try {
        FUZZ_CHECK(FIdAll(len ? ecg.get() : nullptr, len, ch, pps, lp, hp, filtl,
                          with_zero ? zero.data() : nullptr, tp, funk) == 1);
        completed = true;
    } catch (const FloatingPointError&) {
    } catch (const std::bad_alloc&) {
    }
    const bool reported = progress == 0;
    if (completed && reported) FUZZ_CHECK(texts.sent == (len == 0 ? 0 : ch));
    if (!reported) FUZZ_CHECK(texts.sent == 0);
    const int whole = ch > 0 ? len / ch * ch : 0;
    for (int i = whole; i < len; ++i) FUZZ_CHECK(ecg[i] == before[static_cast<std::size_t>(i)]);
    if (!completed && reported && texts.sent == 0)
        FUZZ_CHECK(std::equal(before.begin(), before.end(), ecg.get()));
    if (completed && lp == 0 && !with_zero)
        FUZZ_CHECK(std::equal(before.begin(), before.end(), ecg.get()));
    FUZZ_CHECK(fb.fir_states.get() == bank_arrays && fb.prime_count == bank_prime);
}

void fuzz_set_up(FuzzedDataProvider& in) {
    const int ch = in.ConsumeIntegralInRange(0, kMaxChannels);
    const int pps = any_rate(in);
    const double lp = any_double(in), hp = any_double(in), filtl = any_double(in);
    if (!taps_bounded(pps, filtl)) return;
    const int mode = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 1) : in.ConsumeIntegral<int>();
    std::vector<double> zero(static_cast<std::size_t>(ch));
    for (double& z : zero) z = any_double(in);
    try {
        FUZZ_CHECK(SetUpFilters(lp, hp, pps, filtl, ch, zero.data(), mode) == 1);
    } catch (const FloatingPointError&) {
    } catch (const std::bad_alloc&) {
    }
    FUZZ_CHECK(process_bank.channel_count == ch && process_bank.mode == mode);
}

void fuzz_set_data(FuzzedDataProvider& in) {
    FilterBankState& fb = process_bank;
    const int ch = fb.channel_count;
    const int prime_before = fb.prime_count;
    const int p = prime_before < 0 ? -prime_before : prime_before;
    const int skip = ch > 0 ? p / ch * ch : 0;

    const int doLP = in.ConsumeIntegralInRange(-1, 1), doHP = in.ConsumeIntegralInRange(-1, 1);
    const int buf_len = in.ConsumeIntegralInRange(1, 3000);
    int pos = in.ConsumeIntegralInRange(0, 2 * buf_len);
    int filled = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, buf_len) : in.ConsumeIntegral<int>();
    int total = in.ConsumeIntegral<int>();
    const int nulls = in.ConsumeIntegralInRange(0, 15);  // mostly none null
    const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(2 * 4096);
    const int len = static_cast<int>(bytes.size() / 2);
    // The block holds Len samples, and the priming frames on the first call
    // after a set-up, whatever Len says.
    const int held = std::max(len, prime_before < 0 ? skip : 0);
    std::unique_ptr<short[]> ecg(new short[static_cast<std::size_t>(held)]());
    if (len > 0) std::memcpy(ecg.get(), bytes.data(), static_cast<std::size_t>(len) * 2);
    const std::vector<short> ecg0(ecg.get(), ecg.get() + held);
    std::unique_ptr<short[]> raw(new short[static_cast<std::size_t>(buf_len)]);
    std::unique_ptr<short[]> filt(new short[static_cast<std::size_t>(buf_len)]);
    for (int i = 0; i < buf_len; ++i) raw[i] = filt[i] = static_cast<short>(i * 7 - 1000);
    const std::vector<short> raw0(raw.get(), raw.get() + buf_len);
    const std::vector<short> filt0(filt.get(), filt.get() + buf_len);

    short* raw_ptr = nulls == 1 ? nullptr : raw.get();
    short* filt_ptr = nulls == 2 ? nullptr : filt.get();
    short* ecg_ptr = nulls == 3 ? nullptr : ecg.get();
    const int pos0 = pos, filled0 = filled, total0 = total;
    FUZZ_CHECK(SetData(len, doLP, doHP, ecg_ptr, &raw_ptr, &filt_ptr, &filled, &pos, &total,
                       buf_len) == 0);

    FUZZ_CHECK(std::equal(ecg0.begin(), ecg0.end(), ecg.get()));  // read only
    const auto n = static_cast<std::int64_t>(static_cast<std::uint32_t>(total) -
                                             static_cast<std::uint32_t>(total0));
    const std::int64_t frames = ch > 0 ? std::max(0, (len - skip) / ch) : 0;
    FUZZ_CHECK(n <= frames * ch);
    FUZZ_CHECK(fb.prime_count == 0 || fb.prime_count == p);
    if (nulls >= 1 && nulls <= 3) FUZZ_CHECK(n == 0 && pos == pos0 && filled == filled0);
    const std::int64_t start = pos0 >= buf_len ? 0 : pos0;
    if (n > 0) {
        FUZZ_CHECK(pos == (start + n) % buf_len);
    } else {
        FUZZ_CHECK(pos == pos0 || (pos == 0 && pos0 >= buf_len));
    }
    FUZZ_CHECK(filled == (filled0 >= buf_len ? filled0
                                             : static_cast<int>(std::min<std::int64_t>(
                                                   std::int64_t{filled0} + n, buf_len))));
    // Slots other than those of the counted samples and one failing sample
    // keep their contents.
    std::vector<bool> touched(static_cast<std::size_t>(buf_len), false);
    const bool can_write = frames > 0 && raw_ptr && filt_ptr && ecg_ptr;
    for (std::int64_t j = 0; can_write && j <= n && j < buf_len; ++j)
        touched[static_cast<std::size_t>((start + j) % buf_len)] = true;
    for (int i = 0; i < buf_len; ++i) {
        if (touched[static_cast<std::size_t>(i)]) continue;
        FUZZ_CHECK(raw[i] == raw0[static_cast<std::size_t>(i)]);
        FUZZ_CHECK(filt[i] == filt0[static_cast<std::size_t>(i)]);
    }
    // With Mode 0 the raw buffer receives the input samples unchanged, and
    // so does the filtered one without either stage. A failing sample has
    // made its raw write into the slot after the last counted one.
    const bool failed = can_write && n < frames * ch;
    if (fb.mode == 0) {
        for (std::int64_t j = std::max<std::int64_t>(0, n - buf_len + failed); j < n; ++j) {
            const auto slot = static_cast<std::size_t>((start + j) % buf_len);
            const short x = ecg[static_cast<std::size_t>(skip + j)];
            FUZZ_CHECK(raw[slot] == x);
            if (doLP == 0 && doHP == 0) FUZZ_CHECK(filt[slot] == x);
        }
    }
}

void quiet_report(const ReportBox&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    set_report_hook(quiet_report);
    release_filter_bank(process_bank);
    process_bank = FilterBankState{};
    FuzzedDataProvider in(data, size);
    for (int op = 0; op < 12 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: fuzz_set_up(in); break;
        case 1: fuzz_fid_all(in); break;
        default: fuzz_set_data(in); break;
        }
    }
    release_filter_bank(process_bank);
    return 0;
}
