// The ecgtool commands, each taking its typed requests. Each checks what
// depends on the input, does the work, writes its outputs and only then
// prints its report; it returns the exit status.
#pragma once

#include "commands/requests.hpp"

namespace ecgtool {

int run_filter(const FilterJob& job);
int run_stream(const StreamJob& job);
int run_pack(const PackJob& job);
int run_unpack(const UnpackJob& job);
int run_roundtrip(const RoundTripJob& job);
int run_demo(const DemoJob& job);
int run_convert(const ConvertJob& job);
int run_info(const InfoJob& job);
int run_annotations(const AnnotationsJob& job);
int run_samples(const SamplesJob& job);
int run_response(const ResponseJob& job);

} // namespace ecgtool
