// Packing a recording into a container's bytes: the one procedure behind
// ecgtool pack, roundtrip and demo and Python's pack_recording.
#pragma once

#include <cstddef>
#include <functional>

#include "records/base/file_io.hpp"
#include "records/base/progress.hpp"
#include "records/formats/container.hpp"
#include "records/host/host.hpp"
#include "records/model/compression_figures.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

// Takes the container's bytes piece by piece: the header, then each record.
using ContainerBytes = std::function<void(const Bytes& piece)>;
// Sees each packed record after its bytes: record `index` (1-based) of `count`.
using PackedRecordSeen = std::function<void(const PackedRecord& r, std::size_t index, std::size_t count)>;

// The parameters that rec is packed with when `asked` is what the caller
// chose: a recording with gaps goes into the version of the same coding
// that holds them (container_version_for_gaps); Error for an asked
// version that cannot.
PackParams params_for_gaps(const Recording& rec, const PackParams& asked);

// Packs rec with p into the container of container_of(rec, p) (p as
// params_for_gaps makes it, with rec's gaps): its header,
// then record after record as each is packed (memory of one record beyond
// rec and what the pieces' taker keeps). Returns the sizes (all but
// input_bytes). The library's failures reach the caller as they are.
// threads: above 1, the records are packed and coded on that many threads,
// a few records ahead of the one written (memory of a few records for
// each), and written in order: the same bytes, and the same first failure
// with the same bytes written before it, as on one thread.
CompressionFigures pack_container(const Recording& rec, const PackParams& p, Progress& progress,
                                  const ContainerBytes& write, const PackedRecordSeen& seen = nullptr,
                                  std::size_t threads = 1);

} // namespace ecgtool
