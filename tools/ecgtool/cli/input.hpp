// The input recording of a command: a WFDB record, an EDF/BDF file or
// --raw samples, with the leads chosen by --leads. Reader warnings and notes
// go to standard error whatever --quiet says.
#pragma once

#include <functional>
#include <memory>

#include "cli/options.hpp"
#include "model/recording.hpp"

namespace ecgtool {

Recording load_input(const Args& a);
// The bytes of the input's files: a raw or EDF/BDF file, or a record's
// header and the signal files it names (for the ratio against them).
std::uint64_t input_bytes(const Args& a);

// The same input read block by block (stream): WFDB records and raw
// samples in bounded pieces, EDF/BDF whole. `header` describes the chosen
// leads (no samples); finish() prints the reader's warnings once every frame
// was read.
struct StreamInput {
    Recording header;
    std::size_t frames = 0;
    std::unique_ptr<FrameSource> source;
    std::function<void()> finish;
};
StreamInput open_stream_input(const Args& a);

} // namespace ecgtool
