// The versions of the packed container and what each one stores and codes:
// the one place that knows version numbers. Everything else asks for a
// capability by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ecgtool {

struct ContainerVersion {
    std::uint16_t number = 0;
    bool source_header = false; // the source's time, comments and annotations after the channel table
    bool coded_records = false; // each packed block zstd-coded (formats/record_codec.hpp), else stored as it is
    // The recording filtered as one, across record boundaries, before it is
    // cut into records, each handed to the compressor marked as filtered;
    // else each record is filtered on its own by the compressor.
    bool filtered_as_one = false;
    // The exact samples of every channel (formats/lossless_codec.hpp), up
    // to kMaxExactChannels of them, in place of packed blocks; no filter.
    bool exact_samples = false;
    // The annotations of the source header in a compact section of their
    // own (formats/container_annotations.hpp), else one f64 onset, f64
    // duration and text field each.
    bool compact_annotations = false;
    // The gaps of the recording (frames where channels are missing) in a
    // section of their own; the samples are packed with the gaps held over
    // and unpack restores the gaps.
    bool gap_runs = false;
    // Exact samples coded adaptively (formats/exact_codec.hpp: LMS stages
    // and a context range coder), else by formats/lossless_codec.hpp.
    bool adaptive_coding = false;
    // Bit 0 of the header's flags may mark samples wider than 16 bits: the
    // records then code the values as read, and a table after the channel
    // table gives the calibration they were read with.
    bool wide_samples = false;
};

// The version new containers are written in.
constexpr std::uint16_t kContainerVersion = 6;

// The most channels a container of exact samples holds.
constexpr int kMaxExactChannels = 64;

// The version `number`, or nullptr for one this build does not know.
const ContainerVersion* find_container_version(std::uint32_t number);
// The same, throwing Error("container: no version N") for an unknown one.
const ContainerVersion& container_capabilities(std::uint32_t number);
// The oldest and newest versions known, for messages ("versions 1 to 3").
std::uint16_t oldest_container_version();
std::uint16_t newest_container_version();
// The newest version that stores exact samples (pack --lossless).
std::uint16_t exact_container_version();
// The version that a recording with gaps is packed in where `asked` is
// the default one (it codes as `asked` and adds the gaps); 0 where `asked`
// is another version that cannot hold gaps. `asked` itself where it holds
// them (the exact samples keep gaps as they are).
std::uint16_t container_version_for_gaps(std::uint16_t asked);
// The versions pack may be asked for by number, oldest first, and the same
// as a text ("2, 3 or 4" by default).
std::vector<std::uint16_t> writable_container_versions();
std::string writable_container_versions_text(const char* separator = ", ", const char* last_separator = " or ");

} // namespace ecgtool
