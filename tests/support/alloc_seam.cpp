// The replaceable global allocation functions of the reliability test
// binary. Everything goes to malloc/free, so the sanitizers still see every
// block; while the seam is armed, allocations are counted and one fails.
#include "support/alloc_seam.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace ecgdsp::seam {

namespace {

// Every global new form ends in allocate, which counts requests while the seam is armed and throws
// at the chosen one; every delete form ends in free. The four variables are the only state: arm
// resets and switches on, disarm switches off and returns the count, and Pause masks the switch
// for a scope. drive_failures repeats a call with the failure one allocation later each time,
// until the call completes.
bool g_armed = false;
long g_fail_at = 0;
long g_count = 0;
bool g_injected = false;

void* allocate(std::size_t size, std::size_t align) {
    if (g_armed) {
        ++g_count;
        // The count is raised first and so starts at 1, which is why a fail_at of 0 never matches.
        // Equality makes a single request fail; later ones succeed but still count.
        if (g_count == g_fail_at) {
            g_injected = true;
            throw std::bad_alloc();
        }
    }
    // malloc(0) may return null, which would be taken for exhaustion below.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
        const std::size_t rounded = (size + align - 1) / align * align;
        p = std::aligned_alloc(align, rounded);
    }
    if (!p) throw std::bad_alloc();
    return p;
}

// An injected failure becomes a null here, but g_injected stays set, so drive_failures still
// notices it if the call completes.
void* allocate_nothrow(std::size_t size, std::size_t align) noexcept {
    try {
        return allocate(size, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void arm(long fail_at) {
    g_count = 0;
    g_fail_at = fail_at;
    g_injected = false;
    g_armed = true;
}

long disarm() {
    g_armed = false;
    g_fail_at = 0;
    return g_count;
}

bool injected() { return g_injected; }

// Saving the old value lets pauses nest and leaves an unarmed seam unarmed. The count is
// untouched, so numbering resumes where it stopped.
Pause::Pause() : was_armed_(g_armed) { g_armed = false; }
Pause::~Pause() { g_armed = was_armed_; }

long drive_failures(const std::function<void()>& call, const std::function<void(long)>& check) {
    constexpr long kLimit = 1000000;
    for (long n = 1; n < kLimit; ++n) {
        arm(n);
        bool failed = false;
        try {
            call();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        // Disarming comes before the expectations and check, so their own allocations are neither
        // counted nor failed.
        const long counted = disarm();
        if (!failed) {
            EXPECT_FALSE(injected()) << "allocation " << n << " failed, yet the call completed";
            // A call with 3 allocations fails at n = 1, 2 and 3, then completes at n = 4 with 3
            // counted.
            EXPECT_EQ(counted, n - 1) << "the completed call allocated differently";
            return counted;
        }
        EXPECT_TRUE(injected()) << "a bad_alloc that the seam did not inject at " << n;
        EXPECT_EQ(counted, n) << "the call went on allocating after the failure";
        check(n);
        // A fatal assertion inside check only leaves check, so the loop has to stop itself.
        if (::testing::Test::HasFatalFailure()) return n;
    }
    ADD_FAILURE() << "the call never completed";
    return kLimit;
}

void figure(const char* what, long value) {
    std::printf("[ figures  ] %s: %ld\n", what, value);
    std::fflush(stdout);
}

} // namespace ecgdsp::seam

using ecgdsp::seam::allocate;
using ecgdsp::seam::allocate_nothrow;

// Alignment 0 selects the malloc branch.
void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t al) {
    return allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
    return allocate(size, static_cast<std::size_t>(al));
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, static_cast<std::size_t>(al));
}

// free accepts blocks from both malloc and aligned_alloc, so size and alignment can be ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
