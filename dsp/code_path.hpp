// The run-time choice of vector code path. Every kernel exists in a generic
// form and, on x86, in a form compiled for AVX; both compute the same
// operations in the same order, so the choice changes speed only, never a
// result. Setting ECGDSP_CODE_PATH=generic in the environment before the
// library is loaded forces the generic path (to test it on a machine with
// AVX); it is read once, at the first use.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define ECGDSP_X86 1
#endif

namespace ecgdsp {

enum class CodePath { kGeneric, kAvx };

// The path of this process: AVX where the processor and the operating system
// support it, unless the environment forces the generic one.
CodePath code_path();

// The name of a path as ECGDSP_CODE_PATH spells it.
const char* code_path_name(CodePath path);

// The path as a type, for bodies that choose an instruction of their path.
template <CodePath kPath>
struct PathTag {
    static constexpr CodePath path = kPath;
};

namespace code_path_detail {
template <typename Body>
__attribute__((flatten)) void run_generic_tagged(Body& body) {
    body(PathTag<CodePath::kGeneric>{});
}
template <typename Kernel, typename... Args>
__attribute__((flatten)) auto call_generic(Args... args) {
    return Kernel{}(args...);
}
#ifdef ECGDSP_X86
template <typename Body>
__attribute__((target("avx"), flatten)) void run_avx_tagged(Body& body) {
    body(PathTag<CodePath::kAvx>{});
}
template <typename Kernel, typename... Args>
__attribute__((target("avx"), flatten)) auto call_avx(Args... args) {
    return Kernel{}(args...);
}
#endif
} // namespace code_path_detail

// Runs body(PathTag<path>{}) compiled for the process's code path: the body
// and everything it calls are inlined into an instance for that path. The
// tag lets a body use an instruction of its path where the generic form of
// the same operation would not be vectorised.
template <typename Body>
inline void on_code_path_tagged(Body&& body) {
#ifdef ECGDSP_X86
    if (code_path() == CodePath::kAvx) {
        code_path_detail::run_avx_tagged(body);
        return;
    }
#endif
    code_path_detail::run_generic_tagged(body);
}

// The same for a body that takes no tag: body().
template <typename Body>
inline void on_code_path(Body&& body) {
    on_code_path_tagged([&](auto) { body(); });
}

// A pointer to Kernel{}(args...) compiled for the process's code path, for
// kernels called once per sample: chosen once, then called without the
// choice. Kernel is a stateless function object.
template <typename Kernel, typename... Args>
auto kernel_for_code_path() -> decltype(&code_path_detail::call_generic<Kernel, Args...>) {
#ifdef ECGDSP_X86
    if (code_path() == CodePath::kAvx) return &code_path_detail::call_avx<Kernel, Args...>;
#endif
    return &code_path_detail::call_generic<Kernel, Args...>;
}

} // namespace ecgdsp
