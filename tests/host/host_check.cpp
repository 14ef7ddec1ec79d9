// A host program as an acquisition application would be one: it loads the
// library at run time (LoadLibrary/GetProcAddress with the underscore names
// on Windows, dlopen/dlsym on Linux), runs streaming set-ups and blocks,
// whole-record filtering, a compression round trip on a record tree and
// calls that fail, and writes every output block to one file. The input is
// made with integer arithmetic only, so that the Windows DLL and the Linux
// shared object start from the same bytes and must write the same file.
//
// The x87 control word is set to 0x1332 before the library is loaded
// (invalid operation, division by zero and overflow unmasked, as Borland
// hosts run) and to 0x027F (53-bit precision) for a second pass; every call
// must work and leave the control word, the x87 exception flags and MXCSR as
// they were. Each pass also runs at four stack offsets, so that the library
// is entered with every stack alignment a 4-byte-aligned caller can give.
//
//   host_check <library> <output file> [--exit-loaded]
//
// With --exit-loaded the program ends with the library still loaded (and a
// filter bank set up), as a host that never unloads it: the release then
// runs at process exit.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <alloca.h>
#include <dlfcn.h>
#include <sys/resource.h>
#endif

namespace {

using ecgdsp::host::NodePtr;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "host_check: %s\n", why.c_str());
    std::exit(1);
}

// ---- floating-point environment of the host --------------------------------

struct FpEnv {
    unsigned short cw = 0;
    unsigned short sw = 0;
    unsigned mxcsr = 0;
};

#if defined(__i386__) || defined(__x86_64__)
constexpr bool kHaveX87 = true;
void set_x87_control(unsigned short cw) { __asm__ volatile("fclex\n\tfldcw %0" : : "m"(cw)); }
FpEnv read_fp_env() {
    FpEnv e;
    __asm__ volatile("fnstcw %0" : "=m"(e.cw));
    __asm__ volatile("fnstsw %0" : "=m"(e.sw));
    __asm__ volatile("stmxcsr %0" : "=m"(e.mxcsr));
    return e;
}
#else
constexpr bool kHaveX87 = false;
void set_x87_control(unsigned short) {}
FpEnv read_fp_env() { return {}; }
#endif

// Invalid operation, division by zero, overflow, error summary: set with
// these exceptions unmasked, they would trap in the host's next x87
// instruction. The sticky flags of masked exceptions (inexact results) are
// the arithmetic's, not a change of mode.
constexpr unsigned short kUnmaskedFlags = 0x0001 | 0x0004 | 0x0008 | 0x0080;
// MXCSR without its six exception flags: masks, rounding, flush-to-zero.
constexpr unsigned kMxcsrControl = ~0x3Fu;

FpEnv g_expected;

void check_fp_env(const char* after) {
    if (!kHaveX87) return;
    const FpEnv now = read_fp_env();
    if (now.cw != g_expected.cw ||
        (now.mxcsr & kMxcsrControl) != (g_expected.mxcsr & kMxcsrControl) ||
        (now.sw & kUnmaskedFlags) != 0) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "floating-point environment changed after %s: control word %04x (was "
                      "%04x), status %04x, MXCSR %08x (was %08x)",
                      after, now.cw, g_expected.cw, now.sw, now.mxcsr, g_expected.mxcsr);
        fail(buf);
    }
}

// ---- the library -------------------------------------------------------------

struct Api {
    decltype(&FIdAll) fid_all = nullptr;
    decltype(&SetUpFilters) set_up_filters = nullptr;
    decltype(&SetData) set_data = nullptr;
    decltype(&CompressEcgPackets) compress = nullptr;
    decltype(&DeCompressEcgPackets) decompress = nullptr;
};

#if defined(_WIN32)
// The export table lists the C-convention names with a leading underscore.
constexpr const char* kPrefix = "_";
constexpr const char* kOtherPrefix = "";
#else
constexpr const char* kPrefix = "";
constexpr const char* kOtherPrefix = "_";
#endif

class Library {
public:
    explicit Library(const char* path) {
#if defined(_WIN32)
        // Beside the DLL first: its run-time DLLs ship with it.
        char full[MAX_PATH];
        if (GetFullPathNameA(path, MAX_PATH, full, nullptr) == 0) fail("bad library path");
        handle_ = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!handle_) fail("LoadLibrary failed, error " + std::to_string(GetLastError()));
#else
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) fail(std::string("dlopen failed: ") + dlerror());
#endif
    }
    ~Library() {
#if defined(_WIN32)
        if (handle_) FreeLibrary(handle_);
#else
        if (handle_) dlclose(handle_);
#endif
    }
    // The handle is kept open until the process ends.
    void keep_loaded() { handle_ = nullptr; }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* find(const std::string& name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(handle_, name.c_str()));
#else
        return dlsym(handle_, name.c_str());
#endif
    }

    template <typename F>
    void bind(F& fn, const char* name) const {
        void* p = find(std::string(kPrefix) + name);
        if (!p) fail(std::string("function not exported: ") + kPrefix + name);
        if (find(std::string(kOtherPrefix) + name))
            fail(std::string("exported under a second name: ") + kOtherPrefix + name);
        fn = reinterpret_cast<F>(p);
    }

    Api api() const {
        Api a;
        bind(a.fid_all, "FIdAll");
        bind(a.set_up_filters, "SetUpFilters");
        bind(a.set_data, "SetData");
        bind(a.compress, "CompressEcgPackets");
        bind(a.decompress, "DeCompressEcgPackets");
        return a;
    }

private:
#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
};

// ---- input and output ----------------------------------------------------------

// A fixed linear congruential generator (32-bit, wrapping).
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : x_(seed) {}
    std::uint32_t next() {
        x_ = x_ * 1664525u + 1013904223u;
        return x_;
    }
    int uniform(int lo, int hi) {  // lo ... hi
        return lo + static_cast<int>((next() >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
    }

private:
    std::uint32_t x_;
};

// Interleaved ECG-like samples: per channel an offset, a triangle wave of
// its own period, a sharp beat every 400 frames and noise.
std::vector<short> make_block(int frames, int ch, std::uint32_t seed) {
    Lcg rng(seed);
    std::vector<short> v(static_cast<std::size_t>(frames) * static_cast<std::size_t>(ch));
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < ch; ++c) {
            const int period = 180 + 37 * c;
            const int phase = k % period;
            const int tri = (phase < period / 2 ? phase : period - phase) * 8 - period * 2;
            const int beat = (k % 400 < 6) ? 1800 - 300 * (k % 400) : 0;
            const int s = 40 * c - 150 + tri + beat + rng.uniform(-60, 60);
            v[static_cast<std::size_t>(k) * static_cast<std::size_t>(ch) + static_cast<std::size_t>(c)] =
                static_cast<short>(s);
        }
    return v;
}

// Tagged sections: tag, NUL, 32-bit little-endian byte count, bytes.
class Out {
public:
    void put(const std::string& tag, const void* data, std::size_t bytes) {
        buf_ += tag;
        buf_ += '\0';
        const auto n = static_cast<std::uint32_t>(bytes);
        for (int i = 0; i < 4; ++i) buf_ += static_cast<char>((n >> (8 * i)) & 0xFF);
        if (bytes != 0) buf_.append(static_cast<const char*>(data), bytes);
    }
    void put(const std::string& tag, const std::vector<short>& v) {
        put(tag, v.data(), v.size() * sizeof(short));
    }
    void put(const std::string& tag, const std::string& text) { put(tag, text.data(), text.size()); }
    void put_ints(const std::string& tag, std::initializer_list<int> values) {
        std::string s;
        for (int v : values) s += std::to_string(v) + ' ';
        put(tag, s);
    }
    const std::string& bytes() const { return buf_; }

private:
    std::string buf_;
};

// ---- callbacks --------------------------------------------------------------------

void ECGDSP_CALL log_progress(void* tp, char* text) {
    *static_cast<std::string*>(tp) += std::string(text) + '\n';
}

Out* g_store_log = nullptr;
RecordNode* g_root = nullptr;
bool g_remove_last_on_store = false;

// Copies the block into the node, as the host's store does, and logs it.
void ECGDSP_CALL store_block(RecordNode* node, short int* data, int bytes) {
    g_store_log->put(std::string("store ") + node->Name, data, static_cast<std::size_t>(bytes));
    ecgdsp::host::store_into_node(node, data, bytes);
    if (g_remove_last_on_store && g_root->Children->Count > 0) {
        // The host drops a record during the call: the library's read of
        // that child fails with EListError.
        ecgdsp::host::remove_child(g_root, g_root->Children->Count - 1);
        g_remove_last_on_store = false;
    }
}

// ---- the sequence ----------------------------------------------------------------

struct Ring {
    explicit Ring(int n) : raw(static_cast<std::size_t>(n), 0), filt(static_cast<std::size_t>(n), 0), len(n) {}
    std::vector<short> raw, filt;
    int filled = 0, pos = 0, total = 0, len;
};

void stream(const Api& api, Out& out, Ring& ring, const std::vector<short>& block, int len,
            int doLP, int doHP, const std::string& tag) {
    short* raw = ring.raw.data();
    short* filt = ring.filt.data();
    const int r = api.set_data(len, doLP, doHP, const_cast<short*>(block.data()), &raw, &filt,
                               &ring.filled, &ring.pos, &ring.total, ring.len);
    check_fp_env("SetData");
    out.put_ints(tag + " result filled pos total", {r, ring.filled, ring.pos, ring.total});
    out.put(tag + " raw", ring.raw);
    out.put(tag + " filtered", ring.filt);
}

void streaming(const Api& api, Out& out) {
    double zero8[8] = {0.0, 10.0, -20.0, 30.5, 0.0, 0.0, 100.0, -0.25};
    int r = api.set_up_filters(40.0, 0.5, 500, 0.2, 8, zero8, 0);
    check_fp_env("SetUpFilters");
    out.put_ints("setup 8ch result", {r});
    Ring ring(1500);
    const struct {
        int frames, extra, doLP, doHP;
    } blocks[] = {{125, 0, 1, 1}, {125, 3, 1, 0}, {50, 0, 0, 1}, {256, 0, 0, 0}, {125, 0, 1, 1},
                  {300, 5, 1, 1}};
    std::uint32_t seed = 11;
    int i = 0;
    for (const auto& b : blocks) {
        const std::vector<short> block = make_block(b.frames + 1, 8, seed++);
        stream(api, out, ring, block, b.frames * 8 + b.extra, b.doLP, b.doHP,
               "8ch block " + std::to_string(i++));
    }

    // Full filtering (Mode 1) on three channels at 250 per second: 74 taps
    // before the odd length, so the first call primes with 197 frames.
    double zero3[3] = {-12.0, 0.0, 250.0};
    r = api.set_up_filters(30.0, 0.3, 250, 0.3, 3, zero3, 1);
    check_fp_env("SetUpFilters");
    out.put_ints("setup 3ch result", {r});
    Ring ring3(700);
    stream(api, out, ring3, make_block(400, 3, 21), 1200, 0, 0, "3ch block 0");
    stream(api, out, ring3, make_block(300, 3, 22), 900, 1, 0, "3ch block 1");
}

void whole_record(const Api& api, Out& out) {
    double zero8[8] = {0.0, 5.0, -5.0, 12.75, -100.0, 0.0, 3.0, 1.0};
    std::string progress;
    std::vector<short> ecg = make_block(2500, 8, 31);
    int r = api.fid_all(ecg.data(), static_cast<int>(ecg.size()), 8, 500, 40.0, 0.5, 0.2, zero8,
                        &progress, reinterpret_cast<void*>(&log_progress));
    check_fp_env("FIdAll");
    out.put_ints("fidall 8ch result", {r});
    out.put("fidall 8ch block", ecg);
    out.put("fidall 8ch progress", progress);

    // No low-pass stage (LP 0), baseline only, six channels, 360 per second.
    double zero6[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    std::vector<short> ecg6 = make_block(1800, 6, 32);
    r = api.fid_all(ecg6.data(), static_cast<int>(ecg6.size()) - 4, 6, 360, 0.0, 0.67, 0.25, zero6,
                    nullptr, reinterpret_cast<void*>(&log_progress));
    check_fp_env("FIdAll");
    out.put_ints("fidall 6ch result", {r});
    out.put("fidall 6ch block", ecg6);
}

NodePtr record(const std::string& name, const std::vector<short>& samples, const std::string& attr,
               bool nested) {
    NodePtr rec = ecgdsp::host::new_node(name);
    NodePtr info = ecgdsp::host::new_node("Info", "abc", 3);
    NodePtr data = ecgdsp::host::new_node("Data", samples.data(),
                                          static_cast<int>(samples.size() * sizeof(short)), attr);
    if (nested) {
        NodePtr group = ecgdsp::host::new_node("Group");
        ecgdsp::host::add_child(group.get(), std::move(data));
        ecgdsp::host::add_child(rec.get(), std::move(info));
        ecgdsp::host::add_child(rec.get(), std::move(group));
    } else {
        ecgdsp::host::add_child(rec.get(), std::move(info));
        ecgdsp::host::add_child(rec.get(), std::move(data));
    }
    return rec;
}

NodePtr make_tree() {
    NodePtr root = ecgdsp::host::new_node("Root");
    ecgdsp::host::add_child(root.get(), record("Rec1", make_block(512, 8, 41), "", false));
    ecgdsp::host::add_child(root.get(), record("Rec2", make_block(1024, 8, 42), "IntelFilter ", true));
    ecgdsp::host::add_child(root.get(), ecgdsp::host::new_node("Note", "no samples", 10));
    ecgdsp::host::add_child(root.get(), record("Rec4", make_block(700, 8, 43), "Reviewed ", false));
    return root;
}

void put_tree(Out& out, const std::string& tag, RecordNode* node) {
    out.put(tag + "/" + node->Name + " data", node->DataBuf, static_cast<std::size_t>(node->DataLen));
    out.put(tag + "/" + node->Name + " attr", std::string(node->AttrText) + "|" +
                                                  std::to_string(node->AttrLen));
    for (int i = 0; i < node->Children->Count; ++i)
        put_tree(out, tag + "/" + node->Name, node->Children->Items[i]);
}

void compression(const Api& api, Out& out) {
    double zero8[8] = {0.0, 0.0, 10.0, 0.0, -10.0, 0.0, 0.0, 0.0};
    NodePtr root = make_tree();
    std::string progress;
    g_store_log = &out;
    int r = api.compress(root.get(), 40.0, 0.5, 500, zero8, &progress,
                         reinterpret_cast<void*>(&log_progress), store_block);
    check_fp_env("CompressEcgPackets");
    out.put_ints("compress result", {r});
    out.put("compress progress", progress);
    put_tree(out, "packed", root.get());

    progress.clear();
    r = api.decompress(root.get(), &progress, reinterpret_cast<void*>(&log_progress), store_block);
    check_fp_env("DeCompressEcgPackets");
    out.put_ints("decompress result", {r});
    out.put("decompress progress", progress);
    put_tree(out, "restored", root.get());
}

// Runs call, which must throw E; writes what it says.
template <typename E, typename F>
void expect_throw(Out& out, const std::string& tag, F call) {
    try {
        call();
    } catch (const E& e) {
        check_fp_env(tag.c_str());
        out.put(tag + " caught", e.what());
        return;
    } catch (const std::exception& e) {
        fail(tag + ": wrong exception type: " + e.what());
    } catch (...) {
        fail(tag + ": exception of an unknown type");
    }
    fail(tag + ": no exception");
}

#if !defined(_WIN32)
// Caps the address space for one call, so that a large allocation fails
// here as it does in a 32-bit process.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(rlim_t bytes) {
        if (getrlimit(RLIMIT_AS, &saved_) != 0) fail("getrlimit");
        rlimit cap = saved_;
        if (cap.rlim_max == RLIM_INFINITY || cap.rlim_max > bytes) cap.rlim_cur = bytes;
        if (setrlimit(RLIMIT_AS, &cap) != 0) fail("setrlimit");
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }

private:
    rlimit saved_{};
};
#endif

void failures(const Api& api, Out& out) {
    double zero8[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    expect_throw<ecgdsp::DivideByZeroError>(out, "SetUpFilters HP 0", [&] {
        api.set_up_filters(40.0, 0.0, 500, 0.2, 8, zero8, 0);
    });
    {
        // What the failed set-up left: new arrays, FIR states not set up,
        // the divisor of the set-up before.
        Ring ring(500);
        stream(api, out, ring, make_block(60, 8, 50), 480, 1, 1, "after HP 0 block");
    }
    expect_throw<ecgdsp::InvalidOperationError>(out, "SetUpFilters PPS 0 LP 0", [&] {
        api.set_up_filters(0.0, 0.5, 0, 0.2, 8, zero8, 0);
    });
    std::vector<short> ecg = make_block(100, 8, 51);
    expect_throw<ecgdsp::DivideByZeroError>(out, "FIdAll HP 0", [&] {
        api.fid_all(ecg.data(), 800, 8, 500, 40.0, 0.0, 0.2, zero8, nullptr, nullptr);
    });
    out.put("FIdAll HP 0 block", ecg);
    NodePtr root = make_tree();
    expect_throw<EListError>(out, "CompressEcgPackets record removed", [&] {
        g_root = root.get();
        g_remove_last_on_store = true;
        std::string progress;
        try {
            api.compress(root.get(), 40.0, 0.5, 500, zero8, &progress,
                         reinterpret_cast<void*>(&log_progress), store_block);
        } catch (...) {
            out.put("CompressEcgPackets record removed progress", progress);
            throw;
        }
    });
    g_remove_last_on_store = false;
    put_tree(out, "after EListError", root.get());  // records before the failure stay packed
    {
        // A hundred million channels: the filter bank's first array cannot be had.
#if !defined(_WIN32)
        // 4 GiB; 2 GiB on a 32-bit host, whose rlim_t ends at 4 GiB.
        AddressSpaceCap cap(static_cast<rlim_t>(
            std::min<unsigned long long>(1ULL << 32, std::numeric_limits<rlim_t>::max() / 2 + 1)));
#endif
        try {
            api.set_up_filters(40.0, 0.5, 500, 0.2, 100000000, zero8, 0);
            fail("SetUpFilters with 1e8 channels: no exception");
        } catch (const std::bad_alloc&) {
            check_fp_env("SetUpFilters out of memory");
            out.put("SetUpFilters out of memory caught", std::string("std::bad_alloc"));
        }
    }
    // The filter bank recovers with the next set-up.
    Ring ring(400);
    const int r = api.set_up_filters(40.0, 0.5, 500, 0.01, 8, zero8, 0);
    check_fp_env("SetUpFilters");
    out.put_ints("setup after failures result", {r});
    stream(api, out, ring, make_block(50, 8, 52), 400, 1, 1, "after failures block");
}

std::string run_all(const Api& api) {
    Out out;
    streaming(api, out);
    whole_record(api, out);
    compression(api, out);
    failures(api, out);
    return out.bytes();
}

// The library entered at a stack pointer offset by pad bytes from here.
std::string run_at_offset(const Api& api, int pad) {
    volatile char* gap = static_cast<volatile char*>(alloca(static_cast<std::size_t>(pad) + 1));
    gap[0] = 0;
    return run_all(api);
}

} // namespace

int main(int argc, char** argv) {
    const bool exit_loaded = argc == 4 && std::strcmp(argv[3], "--exit-loaded") == 0;
    if (argc != 3 && !exit_loaded) {
        std::fprintf(stderr, "usage: host_check <library> <output file> [--exit-loaded]\n");
        return 2;
    }
    const unsigned short control_words[] = {0x1332, 0x027F};
    set_x87_control(control_words[0]);
    g_expected = read_fp_env();
    std::string first;
    {
        Library lib(argv[1]);
        check_fp_env("loading the library");
        const Api api = lib.api();
        for (unsigned short cw : control_words) {
            set_x87_control(cw);
            g_expected = read_fp_env();
            for (int pad : {0, 4, 8, 12}) {
                const std::string bytes = run_at_offset(api, pad);
                if (first.empty())
                    first = bytes;
                else if (bytes != first)
                    fail("output differs with control word " + std::to_string(cw) +
                         " at stack offset " + std::to_string(pad));
            }
        }
        if (exit_loaded) lib.keep_loaded();
    }
    check_fp_env("unloading the library");
    set_x87_control(0x037F);
    std::ofstream file(argv[2], std::ios::binary);
    file.write(first.data(), static_cast<std::streamsize>(first.size()));
    if (!file) fail(std::string("cannot write ") + argv[2]);
    std::printf("host_check: %zu bytes, 2 control words x 4 stack offsets identical\n",
                first.size());
    return 0;
}
