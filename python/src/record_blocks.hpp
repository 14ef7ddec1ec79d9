// pack and unpack: one record block through CompressEcgPackets and
// DeCompressEcgPackets on a record tree of that record alone.
#pragma once

#include <pybind11/pybind11.h>

namespace ecgdsp::python {

void register_record_blocks(pybind11::module_& m);

} // namespace ecgdsp::python
