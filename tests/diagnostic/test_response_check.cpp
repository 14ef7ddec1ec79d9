// The standards' check: every preset at the usual rates against its limits,
// and the library's own filters measured through the same check.
#include <gtest/gtest.h>

#include <cstdio>

#include "ecgdsp/response_check.hpp"

namespace ecgdsp {
namespace {

const ResponseCheck* find(const ResponseReport& r, const std::string& test) {
    for (const ResponseCheck& c : r.checks)
        if (c.test.rfind(test, 0) == 0) return &c;
    return nullptr;
}

// Presets x rates x forms: which checks must pass, and the verdict.
TEST(ResponseCheck, EveryPresetAtEveryRate) {
    struct Form {
        ResponseSubject::Kind kind;
        bool zero_phase;
    };
    const Form forms[] = {{ResponseSubject::Kind::kDiagnosticRecord, true},
                          {ResponseSubject::Kind::kDiagnosticRecord, false},
                          {ResponseSubject::Kind::kDiagnosticStream, false}};
    for (const FilterPreset& p : filter_presets()) {
        for (int rate : {250, 360, 500, 1000}) {
            for (const Form& form : forms) {
                ResponseSubject s;
                s.kind = form.kind;
                s.preset = p.name;
                s.setting = preset_setting(p.name, rate == 360 ? 60 : 50);
                s.setting.zero_phase = form.zero_phase;
                SCOPED_TRACE(::testing::Message()
                             << p.name << " at " << rate << (form.zero_phase ? " zero phase" : ""));
                const ResponseReport r = check_response(s, rate);
                // 150 Hz cannot be carried at 250 Hz: the diagnostic preset
                // fails there, and only there.
                const bool expected = !(std::string(p.name) == "diagnostic" && rate == 250);
                EXPECT_EQ(r.passes(), expected);
                for (const ResponseCheck& c : r.checks)
                    if (expected && c.verdict == Verdict::kFail) ADD_FAILURE() << c.test << ": " << c.value;
                // The band edges as the preset names them.
                char edge[32];
                std::snprintf(edge, sizeof edge, "amplitude at %g Hz", p.hp_hz);
                const ResponseCheck* lo = find(r, edge);
                ASSERT_NE(lo, nullptr);
                EXPECT_GE(lo->value, 70.7);
                if (p.notch) {
                    const ResponseCheck* rej = find(r, "notch rejection over");
                    const ResponseCheck* width = find(r, "notch -3 dB width");
                    const ResponseCheck* ring = find(r, "notch ringing");
                    ASSERT_TRUE(rej && width && ring);
                    EXPECT_EQ(rej->verdict, Verdict::kPass);
                    EXPECT_GE(rej->value, 30);
                    EXPECT_LE(width->value, 4);
                    EXPECT_GT(width->value, 1);
                    EXPECT_EQ(ring->verdict, Verdict::kPass);
                }
                const ResponseCheck* impulse = find(r, "impulse 3 mV x 100 ms: displacement");
                ASSERT_NE(impulse, nullptr);
                // Required of the modes from 0.05 Hz; 0.5 and 1 Hz fail it.
                if (p.hp_hz <= 0.05) {
                    EXPECT_EQ(impulse->verdict, Verdict::kPass);
                } else {
                    EXPECT_EQ(impulse->verdict, Verdict::kInfo);
                    EXPECT_GT(impulse->value, 0.1);
                }
            }
        }
    }
}

// The library's filters of the five functions (Hamming low-pass, first-order
// baseline stage), through the same check: at 0.5 Hz the impulse test and
// the band fail; at 0.05 Hz the impulse test passes while 150 Hz and the
// low edge do not (the Hamming design is 6 dB down at its cut-off).
TEST(ResponseCheck, TheLibraryFiltersMeasured) {
    for (auto kind : {ResponseSubject::Kind::kLibraryRecord, ResponseSubject::Kind::kLibraryStream}) {
        ResponseSubject s;
        s.kind = kind;
        s.lp = 40;
        s.hp = 0.5;
        ResponseReport r = check_response(s, 500);
        EXPECT_FALSE(r.passes());
        EXPECT_EQ(find(r, "impulse 3 mV x 100 ms: displacement")->verdict, Verdict::kFail);
        EXPECT_NEAR(find(r, "impulse 3 mV x 100 ms: displacement")->value, 0.575, 0.01);
        EXPECT_NEAR(find(r, "amplitude at 40 Hz")->value, 50, 1);
        s.lp = 150;
        s.hp = 0.05;
        r = check_response(s, 500);
        EXPECT_EQ(find(r, "impulse 3 mV x 100 ms: displacement")->verdict, Verdict::kPass);
        EXPECT_EQ(find(r, "impulse 3 mV x 100 ms: slope")->verdict, Verdict::kPass);
        EXPECT_EQ(find(r, "amplitude at 150 Hz")->verdict, Verdict::kFail);
        EXPECT_EQ(find(r, "amplitude at 0.05 Hz")->verdict, Verdict::kFail);
    }
}

TEST(ResponseCheck, CurveAndTraces) {
    ResponseSubject s;
    s.setting = preset_setting("monitoring", 50);
    s.preset = "monitoring";
    const ResponseReport r = check_response(s, 500, true);
    ASSERT_GT(r.curve.size(), 40u);
    ASSERT_EQ(r.traces.size(), 3u);
    for (const auto& t : r.traces) EXPECT_EQ(t.input_mv.size(), t.output_mv.size());
    // The curve at 50 Hz is the notch's depth.
    for (const auto& [hz, gain] : r.curve)
        if (hz == 50) {
            EXPECT_LT(gain, 0.0316);
        }
    EXPECT_THROW(check_response(s, 90), std::invalid_argument);
}

} // namespace
} // namespace ecgdsp
