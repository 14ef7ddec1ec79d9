// Loads the built shared library as a host does and calls it through the
// exported names only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <new>

#include "ecgdsp/ecgdsp.h"

namespace {

// RTLD_NOW resolves every function at load, so an unresolved one shows up as a null handle.
struct Library {
    void* handle = dlopen(ECGDSP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (handle) dlclose(handle);
    }
    // F must be a pointer type; the result is null for a name that is not exported and dangles
    // once the Library is destroyed.
    template <typename F>
    F get(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

} // namespace

TEST(HostBoundary, ExceptionsAreCaughtByTypeAcrossTheLibrary) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // decltype takes only the signature from the header, so the call goes through the loaded
    // library.
    auto set_up = lib.get<decltype(&SetUpFilters)>("SetUpFilters");
    ASSERT_NE(set_up, nullptr);
    double zero[2] = {0, 0};
    EXPECT_EQ(set_up(40, 0.5, 500, 0.2, 2, zero, 0), 1);
    EXPECT_THROW(set_up(40, 0.0, 500, 0.2, 2, zero, 0), ecgdsp::DivideByZeroError);
    try {
        set_up(40, 0.5, 0, 0.2, 2, zero, 0);
        ADD_FAILURE() << "no exception";
    } catch (const ecgdsp::FloatingPointError& e) {  // the common base
        // Caught by its base, the exception must still be recognisable as the derived type.
        EXPECT_NE(dynamic_cast<const ecgdsp::DivideByZeroError*>(&e), nullptr);
    }
}

TEST(HostBoundary, LoadAndUnloadWithoutAnyCall) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    EXPECT_NE(lib.get<void*>("FIdAll"), nullptr);
}
