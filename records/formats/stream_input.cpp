/*
 * A path counts as a stream when stream_descriptor finds a descriptor for it.
 */
#include "records/formats/stream_input.hpp"

#include "records/base/standard_streams.hpp"

namespace ecgtool {

bool is_stream_input(const std::string& path) { return stream_descriptor(path, 0).has_value(); }

} // namespace ecgtool
