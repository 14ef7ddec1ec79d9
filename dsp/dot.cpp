#include "dsp/dot.hpp"

#include <cmath>
#include <cstring>

#include "dsp/checked_math.hpp"
#include "dsp/code_path.hpp"
#include "dsp/dot_kernel.hpp"

namespace ecgdsp {

namespace {

using kernel::combine;
using kernel::load;
using kernel::v4d;

// Any n: the same tree, the remaining terms in lanes 0, 1, ... (padded with
// zero products: adding a zero leaves a lane as it is, up to the sign of a
// zero sum). Off the filters' path: their windows are whole groups.
__attribute__((noinline)) double dot_any(const double* h, const double* x, int n) {
    const int n8 = n & ~7;
    double th[16] = {}, tx[16] = {};
    for (int i = n8; i < n; ++i) {
        th[i - n8] = h[i];
        tx[i - n8] = x[i];
    }
    v4d lo = {0, 0, 0, 0}, hi = lo;
    for (int k = 0; k < n8; k += 8) {
        lo += load(h + k) * load(x + k);
        hi += load(h + k + 4) * load(x + k + 4);
    }
    if (n8 < n) {
        lo += load(th) * load(tx);
        hi += load(th + 4) * load(tx + 4);
    }
    return combine(lo, hi);
}

struct Dot8 {
    double operator()(const double* h, const double* x, int n) const { return kernel::dot8(h, x, n); }
};

// Chosen when the library is loaded.
const auto g_dot8 = kernel_for_code_path<Dot8, const double*, const double*, int>();

} // namespace

double dot(const double* h, const double* x, int n) {
    if (n & 7) return dot_any(h, x, n);
    return g_dot8(h, x, n);
}

void dot_block(const double* h, const double* x, int n, double* out) {
    if (n & 7) {
        for (int i = 0; i < kDotBlock; ++i) out[i] = dot_any(h, x + i, n);
        return;
    }
    on_code_path([&] {
        kernel::dot_block(
            h, [x](int l) { return x + l; }, n, 0, [out](int i, double y) { out[i] = y; });
    });
}

double dot_checked(const double* h, const double* x, int n, int skip) {
    using checked::add;
    double lane[8] = {};
    const int n8 = n & ~7;
    for (int k = 0; k < n; ++k) {
        const int l = k < n8 ? (k & 7) : k - n8;
        if (k < skip) {
            if (std::isfinite(x[k])) lane[l] = lane[l] + h[k] * x[k];  // a zero
            continue;
        }
        lane[l] = add(lane[l], checked::mul(h[k], x[k]));
    }
    if (n8 < n)
        for (int l = n - n8; l < 8; ++l) lane[l] = lane[l] + 0.0;  // the padding of dot_any
    return add(add(add(lane[0], lane[4]), add(lane[2], lane[6])),
               add(add(lane[1], lane[5]), add(lane[3], lane[7])));
}

} // namespace ecgdsp
