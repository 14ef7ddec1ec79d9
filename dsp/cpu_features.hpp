// What the processor offers to the run-time choice of vector code paths.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define ECGDSP_X86 1
#endif

namespace ecgdsp {

// True when the processor and the operating system support AVX. The AVX
// paths compute the same operations in the same order as the generic ones,
// so the choice changes speed only, never a result.
inline bool cpu_has_avx() {
#ifdef ECGDSP_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

} // namespace ecgdsp
