// Bits written and read most significant first, with the Rice codes of the
// lossless record coding (formats/lossless_codec.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/base/file_io.hpp"

namespace ecgtool {

// A Rice code's quotient is written in unary up to this many zeros; a value
// whose quotient reaches it is written as the escape (this many zeros and a
// one) followed by the value's kRiceEscapeBits bits.
constexpr unsigned kRiceEscapeZeros = 24;
constexpr unsigned kRiceEscapeBits = 32;

class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out) {}
    // The n (at most 32) low bits of v.
    void put(std::uint32_t v, unsigned n) {
        if (n == 0) return;
        acc_ = (acc_ << n) | (v & ((std::uint64_t{1} << n) - 1));
        used_ += n;
        while (used_ >= 8) {
            used_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(acc_ >> used_));
        }
    }
    void rice(std::uint32_t u, unsigned k) {
        const std::uint32_t q = u >> k;
        if (q < kRiceEscapeZeros) {
            put(1, q + 1);
            put(u, k);
        } else {
            put(1, kRiceEscapeZeros + 1);
            put(u, kRiceEscapeBits);
        }
    }
    // Pads the last byte with zeros.
    void align() {
        if (used_ > 0) put(0, 8 - used_);
    }
    // The size of the output were it aligned now.
    std::size_t aligned_size() const { return out_.size() + (used_ > 0 ? 1 : 0); }

private:
    Bytes& out_;
    std::uint64_t acc_ = 0;
    unsigned used_ = 0; // bits in acc_ not yet written
};

// Reads bits from [begin, end); reading past the end sets failed() and
// yields zeros, so a damaged stream stops at the first check.
class BitReader {
public:
    BitReader(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), end_(end) {}
    bool failed() const { return failed_; }
    std::uint32_t get(unsigned n) {
        if (n == 0) return 0;
        fill();
        if (avail_ < n) {
            failed_ = true;
            return 0;
        }
        avail_ -= n;
        return static_cast<std::uint32_t>((buf_ >> avail_) & ((std::uint64_t{1} << n) - 1));
    }
    std::uint32_t rice(unsigned k) {
        fill();
        // Zeros before the next one, at most kRiceEscapeZeros.
        unsigned q = 0;
        for (;;) {
            if (avail_ == 0) {
                failed_ = true;
                return 0;
            }
            const std::uint64_t window = buf_ << (64 - avail_);
            if (window != 0) {
                const unsigned z = static_cast<unsigned>(__builtin_clzll(window));
                if (z < avail_) {
                    q += z;
                    avail_ -= z + 1;
                    break;
                }
            }
            q += avail_;
            avail_ = 0;
            if (q > kRiceEscapeZeros) break;
            fill();
        }
        if (q >= kRiceEscapeZeros) {
            if (q > kRiceEscapeZeros) failed_ = true;
            return get(kRiceEscapeBits);
        }
        return (q << k) | get(k);
    }
    // Skips to the next whole byte; the position of the bytes after the bits
    // read so far.
    const std::uint8_t* align() {
        avail_ -= avail_ % 8;
        return p_ - avail_ / 8;
    }

private:
    void fill() {
        while (avail_ <= 56 && p_ < end_) {
            buf_ = (buf_ << 8) | *p_++;
            avail_ += 8;
        }
    }
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint64_t buf_ = 0;
    unsigned avail_ = 0; // bits of buf_ not yet read (the low ones)
    bool failed_ = false;
};

} // namespace ecgtool
