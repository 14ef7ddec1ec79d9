// The calibration of a channel of 16-bit samples as an EDF signal header
// gives it: a physical dimension and the physical values of the digital
// extremes -32768 and 32767, each in an eight-character field.
//
// A voltage is written in the dimension (nV, uV, mV, V or kV) whose figures
// carry the most digits; every value read back from the fields lies within
// half a digital step of the channel's own (the choice is refused when no
// dimension achieves that). A channel in other units keeps them. A channel
// without a calibration is written with physical = digital - baseline and no
// dimension.
#pragma once

#include <string>

#include "records/model/recording.hpp"

namespace ecgtool {

struct EdfCalibration {
    std::string dimension; // at most 8 characters
    std::string physical_min, physical_max; // the fields' text, at most 8 characters
    double error = 0; // largest error of a physical value read back, in digital steps
};

// The fields for ch; "" or the problem (e.g. "gain 1e-08 units/mV is too
// small for EDF's eight-character physical range").
std::string edf_calibration(const ChannelInfo& ch, EdfCalibration* out);

// v in at most eight characters with as many decimals as fit ("-168960",
// "-32.768", "0.000123"); "" when no such text is within half a unit of the
// last place shown.
std::string edf_figure(double v);

// The gain (units per mV for a voltage, per the dimension otherwise) and
// baseline whose edf_calibration gives exactly these fields over the
// digital range -32768..32767, the gain the shortest decimal that does;
// false when no such pair exists (a file from another writer).
bool edf_calibration_of(const std::string& dimension, double physical_min, double physical_max, ChannelInfo* ch);

} // namespace ecgtool
