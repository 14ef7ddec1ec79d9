// A container's bytes in memory as a source that counts the bytes asked of
// it: what a reader read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/formats/container.hpp"

namespace ecgtool::test {

class CountingSource : public ByteSource {
public:
    explicit CountingSource(const Bytes& b) : inner_(b.data(), b.size()) {}
    std::uint64_t size() const override { return inner_.size(); }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) const override {
        read_ += n;
        return inner_.read(offset, out, n);
    }
    std::uint64_t bytes_read() const { return read_; }

private:
    MemorySource inner_;
    mutable std::uint64_t read_ = 0;
};

} // namespace ecgtool::test
