// Allocation-failure seam of the reliability tests: the test binary replaces
// the global operator new/new[] (alloc_seam.cpp) with one that counts the
// allocations made while the seam is armed and throws std::bad_alloc at the
// n-th of them. Allocations of the host side of a test (its callbacks) run
// under a Pause and are neither counted nor failed.
#pragma once

#include <functional>
#include <new>

namespace ecgdsp::seam {

// Starts counting; the fail_at-th allocation from now on throws (0: none).
void arm(long fail_at);
// Stops counting and failing; returns the allocations counted since arm.
long disarm();
// Whether the armed failure has been thrown.
bool injected();

// Host code inside an armed call: its allocations pass uncounted.
class Pause {
public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    bool was_armed_;
};

// Runs call with the n-th allocation failing for n = 1, 2, ... until it
// completes. After every injected failure, check(n) inspects what the
// failure left. Returns the number of allocations of the completed call,
// i.e. the allocation points that were injected. Fails the test when a
// bad_alloc arrives that the seam did not inject, when a call completes
// although its failure was injected (a swallowed bad_alloc), or when the
// completed call allocates a different number of times than the failing
// ones reached.
long drive_failures(const std::function<void()>& call, const std::function<void(long)>& check);

// Prints a figure line for the closing note: "[ figures  ] what: value".
void figure(const char* what, long value);

} // namespace ecgdsp::seam
