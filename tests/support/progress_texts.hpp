// The host's progress callback in the tests: records every text the library
// sends, in order, and optionally acts on it (throw, change the tree).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp::testing {

// A scope that the recorder opens around its own work; the reliability
// tests pass one that keeps the host's allocations out of their count.
struct NoGuard {};

template <typename Guard>
struct BasicProgressTexts {
    std::vector<std::string> got;
    std::function<void(const std::string&)> on_text;  // after the text is recorded

    // The ProgressCallback; its context is the recorder.
    static void ECGDSP_CALL record(void* tp, char* text) {
        [[maybe_unused]] Guard guard;
        auto* self = static_cast<BasicProgressTexts*>(tp);
        self->got.emplace_back(text);
        if (self->on_text) self->on_text(self->got.back());
    }
    static void* callback() { return reinterpret_cast<void*>(&record); }
};

using ProgressTexts = BasicProgressTexts<NoGuard>;

} // namespace ecgdsp::testing
