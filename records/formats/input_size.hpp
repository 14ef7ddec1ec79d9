// The size of a command's input as it lies on disk, for the ratios that
// pack and roundtrip report against it.
#pragma once

#include <cstdint>

#include "records/formats/format_table.hpp"

namespace ecgtool {

// The bytes of the input's files: a raw or EDF/BDF file, or a WFDB record's
// header and each signal file it names (once).
std::uint64_t input_bytes(const InputRequest& in);

} // namespace ecgtool
