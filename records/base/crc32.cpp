/*
 * Computes a checksum eight bytes at a time from tables built on the first call, then takes the
 * last zero to seven bytes singly.
 */
#include "records/base/crc32.hpp"

#include <array>

namespace ecgtool {

namespace {

// Table k holds the CRC of a byte followed by k zero bytes, so that eight
// bytes are taken at once.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Tables make_tables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // Appends one zero byte to the entry of table k - 1, which must therefore be complete.
    for (std::size_t k = 1; k < t.size(); ++k)
        for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

std::uint32_t le32(const std::uint8_t* p) {
    // Shifts give the same value on either byte order; the cast keeps a top byte of 128 or more
    // out of the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    static const Tables t = make_tables();
    // Undoes the final inversion of an earlier call, so its result passed as crc continues that
    // checksum.
    crc = ~crc;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint32_t a = crc ^ le32(data + i), b = le32(data + i + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
              t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    }
    for (; i < size; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace ecgtool
