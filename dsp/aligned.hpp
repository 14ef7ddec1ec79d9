// An allocator for vectors whose data must start on a vector boundary.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace ecgdsp {

template <typename T, std::size_t kAlign = 32>
struct AlignedAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = AlignedAllocator<U, kAlign>;
    };

    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U, kAlign>&) {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kAlign}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t{kAlign}); }

    // Elements made without a value are left uninitialised (default
    // initialisation), so that a large buffer costs nothing until written.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const AlignedAllocator<U, kAlign>&) const { return true; }
    template <typename U>
    bool operator!=(const AlignedAllocator<U, kAlign>&) const { return false; }
};

} // namespace ecgdsp
