// A binary range coder with adaptive bit probabilities (11-bit, moved by a
// 32nd of the way after each bit unless told otherwise), for the lossless record coding's
// residuals of few values (formats/lossless_codec.hpp): where a value takes
// less than a bit, as the rounding left by a derived lead does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/base/file_io.hpp"

namespace ecgtool {

constexpr std::uint16_t kHalfProbability = 1024; // of 2048
constexpr unsigned kProbabilityBits = 11, kAdaptShift = 5;
constexpr std::uint32_t kRangeTop = 1u << 24;

class RangeEncoder {
public:
    explicit RangeEncoder(Bytes& out) : out_(out) {}
    // bit with the probability p (of a zero, out of 2048), which adapts by
    // 2^-shift of the way.
    void bit(std::uint16_t& p, unsigned b, unsigned shift = kAdaptShift) {
        const std::uint32_t bound = (range_ >> kProbabilityBits) * p;
        if (b == 0) {
            range_ = bound;
            p = static_cast<std::uint16_t>(p + ((2048 - p) >> shift));
        } else {
            low_ += bound;
            range_ -= bound;
            p = static_cast<std::uint16_t>(p - (p >> shift));
        }
        while (range_ < kRangeTop) range_ <<= 8, shift_low();
    }
    // bit at even odds.
    void even(unsigned b) {
        std::uint16_t p = kHalfProbability;
        bit(p, b);
    }
    void finish() {
        for (int i = 0; i < 5; ++i) shift_low();
    }
    // The size of the output were it finished now: finish() writes the
    // bytes pending and four more (its last shift leaves one pending).
    std::size_t finished_size() const { return out_.size() + static_cast<std::size_t>(pending_) + 4; }

private:
    void shift_low() {
        if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            const auto carry = static_cast<std::uint8_t>(low_ >> 32);
            std::uint8_t b = cache_;
            do {
                out_.push_back(static_cast<std::uint8_t>(b + carry));
                b = 0xFF;
            } while (--pending_ != 0);
            cache_ = static_cast<std::uint8_t>(low_ >> 24);
        }
        ++pending_;
        low_ = (low_ & 0x00FFFFFFu) << 8;
    }
    Bytes& out_;
    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
    std::uint8_t cache_ = 0;
    std::uint64_t pending_ = 1;
};

// Decodes [begin, end); reading past the end sets overran() and reads
// zeros, so damage stops at the caller's check.
class RangeDecoder {
public:
    RangeDecoder(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), end_(end) {
        for (int i = 0; i < 5; ++i) code_ = (code_ << 8) | next();
    }
    bool overran() const { return overran_; }
    unsigned bit(std::uint16_t& p, unsigned shift = kAdaptShift) {
        // Without branches on the bit: decoded bits are hard to foresee.
        const std::uint32_t bound = (range_ >> kProbabilityBits) * p;
        const unsigned b = code_ >= bound ? 1u : 0u;
        code_ -= bound & (0u - b);
        range_ = b ? range_ - bound : bound;
        p = static_cast<std::uint16_t>(b ? p - (p >> shift) : p + ((2048 - p) >> shift));
        while (range_ < kRangeTop) range_ <<= 8, code_ = (code_ << 8) | next();
        return b;
    }
    unsigned even() {
        std::uint16_t p = kHalfProbability;
        return bit(p);
    }
    // bit(p, shift) computed without a branch on the bit, for a bit that
    // no branch depends on (a sign): the borrow of code - bound, as a mask,
    // picks every result.
    unsigned flat_bit(std::uint16_t& p, unsigned shift = kAdaptShift) {
        const std::uint32_t q = p, bound = (range_ >> kProbabilityBits) * q;
        const auto zero = static_cast<std::uint32_t>((std::uint64_t{code_} - bound) >> 32); // all ones for a 0
        code_ -= bound & ~zero;
        range_ = ((range_ - bound) & ~zero) | (bound & zero);
        p = static_cast<std::uint16_t>(q - ((q >> shift) & ~zero) + (((2048 - q) >> shift) & zero));
        while (range_ < kRangeTop) range_ <<= 8, code_ = (code_ << 8) | next();
        return zero + 1;
    }

private:
    std::uint32_t next() {
        if (p_ < end_) return *p_++;
        overran_ = true;
        return 0;
    }
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint32_t code_ = 0, range_ = 0xFFFFFFFFu;
    bool overran_ = false;
};

} // namespace ecgtool
