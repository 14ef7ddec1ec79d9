/*
 * Answers questions about container versions from one constant table, so that callers can test
 * capabilities instead of numbers. Lookups hand out pointers and references into that table, which
 * stay valid for the whole run. The oldest, newest and exact-sample answers depend on the rows
 * staying in ascending order.
 */
#include "records/formats/container_versions.hpp"

#include <iterator>

#include "records/base/error.hpp"

namespace ecgtool {

namespace {

struct Entry {
    ContainerVersion version;
    bool writable; // offered by number to pack (version 1 is read only; the exact one has its own option)
};

// Every version, oldest first (constant-initialised: read by other files'
// static initialisers).
constexpr Entry kVersions[] = {
    {{1, false, false, false, false, false, false, false, false}, false},
    {{2, true, false, false, false, false, false, false, false}, true},
    {{3, true, true, false, false, false, false, false, false}, true},
    {{4, true, true, true, false, false, false, false, false}, true},
    {{5, true, false, false, true, false, false, false, false}, false},
    {{6, true, true, true, false, true, false, false, false}, true},
    {{7, true, false, false, true, true, false, false, false}, false},
    // Chosen by pack for a recording with gaps, not by number.
    {{8, true, true, true, false, true, true, false, false}, false},
    {{9, true, false, false, true, true, false, true, true}, false},
};

} // namespace

// Takes 32 bits so that a number such as 65542 is not cut down to 6 and found by mistake.
const ContainerVersion* find_container_version(std::uint32_t number) {
    for (const auto& e : kVersions) {
        if (e.version.number == number) return &e.version;
    }
    return nullptr;
}

const ContainerVersion& container_capabilities(std::uint32_t number) {
    const ContainerVersion* v = find_container_version(number);
    if (!v) throw Error("container: no version " + std::to_string(number));
    return *v;
}

std::uint16_t oldest_container_version() { return std::begin(kVersions)->version.number; }
std::uint16_t newest_container_version() { return (std::end(kVersions) - 1)->version.number; }

// The last match wins: 5, then 7, then 9 is kept.
std::uint16_t exact_container_version() {
    std::uint16_t newest = 0; // older ones are read, not written
    for (const auto& e : kVersions) {
        if (e.version.exact_samples) newest = e.version.number;
    }
    return newest;
}

// An unknown number throws. Of the known ones, 9 returns itself, 4 returns 0, and the default 6
// leads to 8.
std::uint16_t container_version_for_gaps(std::uint16_t asked) {
    const ContainerVersion& a = container_capabilities(asked);
    if (a.gap_runs || a.exact_samples) return asked;
    if (asked != kContainerVersion) return 0;
    for (const auto& e : kVersions) {
        const ContainerVersion& v = e.version;
        // Matching the other capabilities keeps the coding that was asked for; a new row with gaps
        // must agree in all three to be picked here.
        if (v.gap_runs && v.coded_records == a.coded_records && v.filtered_as_one == a.filtered_as_one &&
            v.compact_annotations == a.compact_annotations)
            return v.number;
    }
    return 0;
}

std::vector<std::uint16_t> writable_container_versions() {
    std::vector<std::uint16_t> out;
    for (const auto& e : kVersions) {
        if (e.writable) out.push_back(e.version.number);
    }
    return out;
}

// Versions 2, 3, 4 and 6 give "2, 3, 4 or 6" with the default separators. The first item takes
// none, so a list of one would be just its number.
std::string writable_container_versions_text(const char* separator, const char* last_separator) {
    const std::vector<std::uint16_t> v = writable_container_versions();
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == v.size() ? last_separator : separator) + std::to_string(v[i]);
    }
    return out;
}

} // namespace ecgtool
