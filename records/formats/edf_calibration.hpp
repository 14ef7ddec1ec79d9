// The calibration of a channel of 16-bit samples as an EDF signal header
// gives it: a physical dimension and the physical values of the digital
// extremes -32768 and 32767, each in an eight-character field.
//
// A voltage is written in the first dimension (uV, mV, V, nV or kV) whose
// fields are exact, else in the one whose fields' last places are the
// finest steps; a channel in other units keeps them. Each field lies within
// half a digital step of the physical value it stands for (the channel is
// refused when no dimension achieves that), so that every value read on the
// line through the fields does, and ecgtool's reader finds the baseline and
// a gain within half a step again. A channel without a calibration is
// written with physical = digital - baseline and no dimension.
#pragma once

#include <string>

#include "records/model/recording.hpp"

namespace ecgtool {

struct EdfCalibration {
    std::string dimension; // at most 8 characters
    std::string physical_min, physical_max; // the fields' text, at most 8 characters
    double error = 0; // largest error of a physical value read back, in digital steps
};

// The fields for ch; "" or the problem (e.g. "gain 1e-09 units/mV does not
// fit EDF's eight-character physical range within half a digital step").
std::string edf_calibration(const ChannelInfo& ch, EdfCalibration* out);

// v in at most eight characters with as many decimals as fit ("-168960",
// "-32.768", "0.000123"); "" when no such text is within half a unit of the
// last place shown.
std::string edf_figure(double v);

// The digital range of a signal: the 16-bit samples' unless a channel of
// wider values has its own.
struct EdfDigitalRange {
    long min = -32768, max = 32767;
};

// The fields of a channel of values wider than 16 bits written in BDF's 24:
// the widest digital range inside -8388608..8388607 that holds lowest ..
// highest and whose extremes' physical values are exact in eight
// characters (the first voltage dimension where they are); where none is,
// the whole range with the fields nearest its extremes, within 16 steps
// (out->error). False when neither is (the values then go as 16-bit
// samples).
bool edf_wide_calibration(const ChannelInfo& ch, long lowest, long highest, EdfCalibration* out,
                          EdfDigitalRange* range);

// The gain (units per mV for a voltage, per the dimension otherwise) and
// baseline of fields that edf_calibration gives over the digital range
// -32768..32767: the baseline itself and a gain that gives the same fields,
// within half a step of every gain that does (a short decimal, the gain
// itself where the fields pin it); false when no such pair exists (a file
// from another writer).
bool edf_calibration_of(const std::string& dimension, double physical_min, double physical_max, ChannelInfo* ch);

} // namespace ecgtool
