// Measures a filter setting against the ECG standards' tests by running the
// filter itself on test signals (16-bit samples at 10000 units per mV): the
// amplitude response at the standards' frequencies, the mains notch's
// rejection, width and ringing, the impulse test, a calibration pulse and a
// QRS-like pulse. C++ only, from the static library (ecgdsp_core).
//
// Limits and where they come from:
// - band: the setting's own band edges at least -3 dB (70.7 %), nothing in
//   the band above +10 %, 1 .. 40 Hz inside the band within +-10 % (IEC
//   60601-2-25 sinusoidal method, relative to 10 Hz);
// - diagnostic bandwidth 0.05 .. 150 Hz for adults, at least 250 Hz upper
//   limit for children (AHA recommendations, 2007);
// - impulse test, 3 mV x 100 ms: after it at most 0.1 mV displacement and
//   0.3 mV/s slope (IEC 60601-2-25; AHA);
// - calibration pulse 1 mV x 200 ms: amplitude within +-5 % (AAMI EC11
//   standardizing voltage);
// - QRS-like pulse, a 1.5 mV x 20 ms triangle: peak kept within -10 %
//   (IEC 60601-2-25 triangular-pulse method);
// - mains notch: at least 30 dB over +-0.2 Hz, -3 dB width at most 4 Hz,
//   ringing after the QRS-like pulse below that of a second-order IIR notch
//   of the same width (this library's design limits).
// Tests that the standards require of diagnostic recording only (impulse,
// calibration, QRS-like pulse, diagnostic bandwidth) are reported for
// information for the monitoring and surgery presets.
#ifndef ECGDSP_RESPONSE_CHECK_HPP
#define ECGDSP_RESPONSE_CHECK_HPP

#include <string>
#include <vector>

#include "ecgdsp/diagnostic_filters.hpp"

namespace ecgdsp {

// The filter under test.
struct ResponseSubject {
    enum class Kind {
        kDiagnosticRecord, // filter_record with setting
        kDiagnosticStream, // StreamingFilter with setting, aligned by its delay
        kLibraryRecord,    // FIdAll's filters: Hamming low-pass, first-order baseline stage
        kLibraryStream,    // SetUpFilters / SetData's filters (not delay-compensated; aligned here)
    };
    Kind kind = Kind::kDiagnosticRecord;
    DiagnosticSetting setting;                   // the diagnostic kinds
    std::string preset;                          // the preset the setting came from, "" for none
    double lp = 40, hp = 0.5, fir_seconds = 0.2; // the library kinds (lp 0: no low-pass)
};

enum class Verdict { kPass, kFail, kInfo };

struct ResponseCheck {
    std::string test;   // "amplitude at 0.05 Hz"
    double value = 0;   // measured, in unit
    std::string unit;   // "%", "dB", "Hz", "mV", "mV/s", "uV"
    std::string limit;  // the limit as text, "" for none
    std::string source; // where the limit comes from
    Verdict verdict = Verdict::kInfo;
};

struct ResponseTrace {
    std::string name;
    double start_s = 0; // time of the first sample
    std::vector<double> input_mv, output_mv;
};

struct ResponseReport {
    std::string subject; // what was measured, as text
    int rate = 0;
    int delay_frames = 0; // the streaming kinds' delay (taken out here)
    std::vector<ResponseCheck> checks;
    std::vector<std::pair<double, double>> curve; // (Hz, gain relative to 10 Hz), when asked for
    std::vector<ResponseTrace> traces;            // impulse, calibration pulse, QRS-like pulse
    bool passes() const;
};

// Throws std::invalid_argument where the subject cannot run at rate.
ResponseReport check_response(const ResponseSubject& subject, int rate, bool with_curve = false);

// "PASS", "FAIL" or "info".
const char* verdict_name(Verdict v);

} // namespace ecgdsp

#endif // ECGDSP_RESPONSE_CHECK_HPP
