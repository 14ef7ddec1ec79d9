/*
 * Picks the vector code path on first use and keeps it in a function-local static, so later
 * changes to the environment have no effect.
 */
#include "dsp/code_path.hpp"

#include <cstdlib>
#include <cstring>

namespace ecgdsp {

namespace {

bool cpu_has_avx() {
#ifdef ECGDSP_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

CodePath choose() {
    const char* forced = std::getenv("ECGDSP_CODE_PATH");
    // Values other than the exact word "generic" are ignored and leave the choice to the
    // processor.
    if (forced != nullptr && std::strcmp(forced, code_path_name(CodePath::kGeneric)) == 0)
        return CodePath::kGeneric;
    return cpu_has_avx() ? CodePath::kAvx : CodePath::kGeneric;
}

} // namespace

CodePath code_path() {
    static const CodePath path = choose();
    return path;
}

const char* code_path_name(CodePath path) { return path == CodePath::kAvx ? "avx" : "generic"; }

} // namespace ecgdsp
