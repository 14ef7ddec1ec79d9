#include "records/formats/wfdb_signal_formats.hpp"

namespace ecgtool {

namespace {

// Little-endian 16-bit two's complement.
void decode16(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * k] | (p[2 * k + 1] << 8)));
    }
}

// Two 12-bit samples in three bytes: the low byte of the first, the high
// nibbles of both (the second's above), the low byte of the second.
void decode212(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t* t = p + 3 * (k / 2);
        int u = (k % 2 == 0) ? (t[0] | ((t[1] & 0x0F) << 8)) : (t[2] | ((t[1] & 0xF0) << 4));
        if (u & 0x800) u -= 0x1000;
        out[k] = u;
    }
}

const WfdbSignalFormat kFormats[] = {
    {16, 16, 1, 2, {0, 0, 0, 0}, decode16},
    {212, 12, 2, 3, {0, 2, 0, 0}, decode212},
};

} // namespace

const WfdbSignalFormat* find_wfdb_signal_format(int code) {
    for (const auto& f : kFormats) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

std::string wfdb_signal_formats_read() {
    std::string out = "formats ";
    const std::size_t n = sizeof kFormats / sizeof kFormats[0];
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += i + 1 == n ? " and " : ", ";
        out += std::to_string(kFormats[i].code);
    }
    return out + " are read";
}

std::uint64_t wfdb_sample_bytes(const WfdbSignalFormat& f, std::uint64_t n) {
    return n / f.group_samples * f.group_bytes + f.partial_bytes[n % f.group_samples];
}

std::uint64_t wfdb_samples_in(const WfdbSignalFormat& f, std::uint64_t bytes) {
    std::uint64_t n = bytes / f.group_bytes * f.group_samples;
    const std::uint64_t rest = bytes % f.group_bytes;
    unsigned k = 0;
    while (k + 1 < f.group_samples && f.partial_bytes[k + 1] <= rest) ++k;
    return n + k;
}

} // namespace ecgtool
