#include "records/formats/wfdb_signal_formats.hpp"

namespace ecgtool {

namespace {

std::int32_t sign_extend(std::uint32_t v, int bits) {
    const std::uint32_t sign = std::uint32_t{1} << (bits - 1);
    return static_cast<std::int32_t>((v ^ sign) - sign);
}

// Format 8's bytes as signed differences; the reader adds them up.
void decode8(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::int8_t>(p[k]);
}

// Little-endian 16-bit two's complement.
void decode16(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * k] | (p[2 * k + 1] << 8)));
    }
}

// Big-endian 16-bit two's complement.
void decode61(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>((p[2 * k] << 8) | p[2 * k + 1]));
    }
}

// 8-bit offset binary: 128 is 0.
void decode80(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::int32_t>(p[k]) - 128;
}

// Little-endian 16-bit offset binary: 32768 is 0.
void decode160(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::int32_t>(p[2 * k] | (p[2 * k + 1] << 8)) - 32768;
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

// Three 10-bit samples in two little-endian 16-bit words: the first in
// bits 1-10 of the first word, the second in bits 1-10 of the second, the
// third's low five bits in bits 11-15 of the first and its high five bits
// in bits 11-15 of the second.
void decode310(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t* t = p + 4 * (k / 3);
        const unsigned w0 = t[0] | (t[1] << 8);
        const unsigned w1 = k % 3 == 0 ? 0 : (t[2] | (t[3] << 8));
        unsigned v = 0;
        switch (k % 3) {
        case 0: v = (w0 >> 1) & 0x3FF; break;
        case 1: v = (w1 >> 1) & 0x3FF; break;
        default: v = ((w0 >> 11) & 0x1F) | (((w1 >> 11) & 0x1F) << 5); break;
        }
        out[k] = sign_extend(v, 10);
    }
}

// Three 10-bit samples in a little-endian 32-bit word: bits 0-9, 10-19 and
// 20-29.
void decode311(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t* t = p + 4 * (k / 3);
        const unsigned i = static_cast<unsigned>(k % 3);
        // Only the bytes that hold sample i are read (a short last group).
        const std::size_t last = i == 0 ? 1 : i == 1 ? 2 : 3;
        std::uint32_t w = 0;
        for (std::size_t b = 0; b <= last; ++b) w |= static_cast<std::uint32_t>(t[b]) << (8 * b);
        out[k] = sign_extend((w >> (10 * i)) & 0x3FF, 10);
    }
}

// Little-endian 24-bit two's complement.
void decode24(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t* t = p + 3 * k;
        out[k] = sign_extend(static_cast<std::uint32_t>(t[0] | (t[1] << 8) | (t[2] << 16)), 24);
    }
}

// Little-endian 32-bit two's complement.
void decode32(const std::uint8_t* p, std::size_t n, std::int32_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t* t = p + 4 * k;
        out[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(t[0]) | (static_cast<std::uint32_t>(t[1]) << 8) |
                                           (static_cast<std::uint32_t>(t[2]) << 16) |
                                           (static_cast<std::uint32_t>(t[3]) << 24));
    }
}

const WfdbSignalFormat kFormats[] = {
    {8, 8, 1, 1, {0, 0, 0, 0}, decode8, true, false},       {16, 16, 1, 2, {0, 0, 0, 0}, decode16, false, false},
    {24, 24, 1, 3, {0, 0, 0, 0}, decode24, false, false},   {32, 32, 1, 4, {0, 0, 0, 0}, decode32, false, false},
    {61, 16, 1, 2, {0, 0, 0, 0}, decode61, false, false},   {80, 8, 1, 1, {0, 0, 0, 0}, decode80, false, false},
    {160, 16, 1, 2, {0, 0, 0, 0}, decode160, false, false}, {212, 12, 2, 3, {0, 2, 0, 0}, decode212, false, false},
    {310, 10, 3, 4, {0, 2, 4, 0}, decode310, false, false}, {311, 10, 3, 4, {0, 2, 3, 0}, decode311, false, false},
    {508, 8, 1, 1, {0, 0, 0, 0}, nullptr, false, true},     {516, 16, 1, 1, {0, 0, 0, 0}, nullptr, false, true},
    {524, 24, 1, 1, {0, 0, 0, 0}, nullptr, false, true},
};

} // namespace

const WfdbSignalFormat* find_wfdb_signal_format(int code) {
    for (const auto& f : kFormats) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

bool wfdb_flac_format(int code) {
    const WfdbSignalFormat* f = find_wfdb_signal_format(code);
    return f && f->flac;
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
