/*
 * Changes the sample rate by four in place, up or down, through two passes of an eighth-order
 * recursive filter. The filter is rewritten so that its recursion steps four samples at a time,
 * which lets the recursive sections run at the low rate while an FIR carries everything else.
 * Going up, the sections run first and the FIR spreads each value into four; going down, the FIR
 * gathers four values into one and the sections follow. Section state and FIR history carry over
 * between calls, so the blocks of a stream must arrive in order.
 */
#include "primitives/qelAudioPlugin/qelRate4Polyphase.h"

#include "primitives/qelAudioPlugin/qelRate4Kernels.h"
#include "primitives/qelBase/qelFloatModes.h"

#include <algorithm>
#include <complex>
#include <vector>

namespace qelRate4Detail {

namespace {

using Complex = std::complex<long double>;
using Polynomial = std::vector<Complex>;  // coefficients of z^0, z^-1, ...

Polynomial multiply(const Polynomial& a, const Polynomial& b)
{
    // Neither factor may be empty: the size is a.size() + b.size() - 1, so 3 and 4 coefficients
    // give 6.
    Polynomial out(a.size() + b.size() - 1, Complex(0));
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
    return out;
}

// The stage's denominator as in but8pole025: y[n] = ... + 3.98.. y[n-1] - ...
const long double kDenominator[9] = {1.0L,           -3.9837842732L, 7.5362341101L,  -8.5998150648L, 6.4001540603L,
                                     -3.1560252607L, 1.0016965796L,  -0.1863424777L, 0.0155076153L};
// The eight zeros at -1 give 2^8 = 256 at DC and the denominator sums to about 0.0276253; 256 /
// 0.0276253 is about 9266.87, so a constant passes one stage at gain one.
constexpr long double kGainDivisor = 9266.871417L;

// Horner's scheme, with the coefficient of the highest power first.
Complex evaluate(Complex z)
{
    Complex v(0);
    for (long double a : kDenominator) v = v * z + a;
    return v;
}

// The eight poles (roots of z^8 + a1 z^7 + ... + a8), Durand-Kerner then Newton.
std::vector<Complex> poles()
{
    std::vector<Complex> roots(8);
    const Complex seed(0.4L, 0.9L);
    // Powers of a non-real seed give eight distinct starting points; two equal ones would make the
    // divisor d zero.
    for (int i = 0; i < 8; ++i) roots[i] = std::pow(seed, i);
    for (int iteration = 0; iteration < 500; ++iteration) {
        for (int i = 0; i < 8; ++i) {
            Complex d(1);
            for (int j = 0; j < 8; ++j)
                if (j != i) d *= roots[i] - roots[j];
            // Dividing by d alone is enough because the leading coefficient is 1.
            roots[i] -= evaluate(roots[i]) / d;
        }
    }
    for (Complex& z : roots) {
        for (int iteration = 0; iteration < 5; ++iteration) {
            Complex derivative(0), value(0);
            for (long double a : kDenominator) {
                // The derivative has to be updated first, since it needs value from before this
                // coefficient.
                derivative = derivative * z + value;
                value = value * z + a;
            }
            if (std::abs(derivative) > 0) z -= value / derivative;
        }
    }
    return roots;
}

Coefficients derive()
{
    Coefficients c{};
    const std::vector<Complex> p = poles();
    // Recursion: every pole raised to the fourth power; one stage's worth per section.
    Polynomial raised{Complex(1)};
    for (const Complex& z : p) raised = multiply(raised, {Complex(1), -std::pow(z, 4)});
    // Complex poles come in conjugate pairs, so the imaginary parts are only rounding. The leading
    // 1 is skipped: recursion[0] belongs to the output one low-rate step back.
    for (int j = 0; j < kOrder; ++j) c.recursion[j] = static_cast<double>(raised[static_cast<size_t>(j) + 1].real());
    // Numerator common to both directions: (1 + z^-1)^16 and the pole movers.
    Polynomial common{Complex(1)};
    for (int k = 0; k < 16; ++k) common = multiply(common, {Complex(1), Complex(1)});
    // Moves each pole p to its fourth power: (1 - p/z)(1 + p/z)(1 + p^2/z^2) = 1 - p^4/z^4. The
    // two extra factors must therefore join the numerator, once per stage.
    for (int twice = 0; twice < 2; ++twice)
        for (const Complex& z : p) common = multiply(multiply(common, {Complex(1), z}), {Complex(1), Complex(0), z * z});
    const long double scale = 1.0L / (kGainDivisor * kGainDivisor);
    // Up: linear interpolation from the previous input (input sits at phase 0).
    const Polynomial up =
        multiply(common, {Complex(0.25L), Complex(0.5L), Complex(0.75L), Complex(1), Complex(0.75L), Complex(0.5L),
                          Complex(0.25L)});
    for (int m = 0; m < kUpTaps; ++m)
        for (int j = 0; j < 4; ++j) {
            // Output phase j weighs the input m steps back with coefficient 4m + j. The product
            // has 65 + 7 - 1 = 71 coefficients, so index 71 is past the end and becomes zero.
            const size_t i = static_cast<size_t>(4 * m + j);
            c.up[m][j] = i < up.size() ? static_cast<double>(up[i].real() * scale) : 0.0;
        }
    // Down: the mean of four filtered values, stored oldest first.
    const Polynomial down = multiply(common, {Complex(0.25L), Complex(0.25L), Complex(0.25L), Complex(0.25L)});
    // Reversed because the kernel walks its window forward in time; the last weight meets the
    // newest value.
    for (int i = 0; i < kDownTaps; ++i) c.down[i] = static_cast<double>(down[kDownTaps - 1 - i].real() * scale);
    return c;
}

struct Portable {};
using V2 = double __attribute__((vector_size(16)));

void upFirPortable(const double* r, double* out, int count, const Coefficients& c)
{
    upFirBody<V2, Portable>(r, out, count, c);
}

void downFirPortable(const double* u, double* w, int count, const Coefficients& c)
{
    downFirBody<V2, Portable>(u, w, count, c);
}

void sectionsPortable(double* x0, double* x1, int count, double (*state)[kOrder][2], const Coefficients& c)
{
    sectionsBody<V2, Portable>(x0, x1, count, state, c);
}

}  // namespace

const Coefficients& coefficients()
{
    static const Coefficients c = derive();
    return c;
}

const Kernels& portableKernels()
{
    static const Kernels k{&upFirPortable, &downFirPortable, &sectionsPortable};
    return k;
}

// A const at namespace scope has internal linkage unless it is declared extern.
extern const Kernels kWideKernels;

const Kernels* wideKernels()
{
    __builtin_cpu_init();
    // Both features are required because the wide source is built with FMA as well as AVX2.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &kWideKernels : nullptr;
}

const Kernels& kernels()
{
    // Chosen once, so a stream never switches between kernels that round differently.
    static const Kernels* chosen = wideKernels() != nullptr ? wideKernels() : &portableKernels();
    return *chosen;
}

}  // namespace qelRate4Detail

using namespace qelRate4Detail;

void qelRate4Sections::process(double* x0, double* x1, int count) noexcept
{
    // The kernel reads x0 without a check.
    if (x0 == nullptr) return;
    // The eighth-order sections decay to exact zeros only with gradual underflow.
    const qelAudioFloatModes gradualUnderflow(false);
    kernels().sections(x0, x1, count, state, coefficients());
}

void qelRate4Up::spread(double* x, double* saved, int count) noexcept
{
    constexpr int kHistory = kUpTaps - 1;
    double old[kHistory];
    std::copy(saved, saved + kHistory, old);
    // Keeps the newest inputs, oldest first, before x is overwritten. A short block slides the old
    // history: with count = 5, saved[0] takes old[5] and the last five entries take x[0] to x[4].
    for (int i = 0; i < kHistory; ++i) {
        const int at = count - kHistory + i;
        saved[i] = at >= 0 ? x[at] : old[kHistory + at];
    }
    const Kernels& k = kernels();
    const Coefficients& c = coefficients();
    // From the end, so no input is overwritten before it is read.
    for (int start = ((count - 1) / kChunk) * kChunk; start >= 0; start -= kChunk) {
        const int m = std::min(kChunk, count - start);
        // The inputs are copied out because the chunk's four-fold output can cover them, as it
        // does at start = 0.
        double in[kHistory + kChunk];
        for (int i = 0; i < kHistory + m; ++i) {
            const int at = start - kHistory + i;
            in[i] = at >= 0 ? x[at] : old[kHistory + at];
        }
        k.upFir(in + kHistory, x + 4 * start, m, c);
    }
}

// Each buffer given must have room for 4 * count values; the first count are the input.
int qelRate4Up::process(double* x0, double* x1, int count) noexcept
{
    if (count <= 0) return 0;
    sections.process(x0, x1, count);
    if (x0 != nullptr) spread(x0, history[0], count);
    if (x1 != nullptr) spread(x1, history[1], count);
    return 4 * count;
}

void qelRate4Down::gather(double* x, double* saved, int count) noexcept
{
    constexpr int kHistory = kDownTaps - 4;
    const Kernels& k = kernels();
    const Coefficients& c = coefficients();
    // Output j lands on x[j] and reads from x[4j - 64] on: past the first outputs
    // (whose windows reach into the history) no later output reads what an output
    // overwrote, and the last 64 values stay untouched until they are kept.
    constexpr int kHead = kHistory / 2;  // outputs computed from a copy joined to the history
    static_assert(4 * kHead >= kHistory, "every window that reaches into the history is in the head");
    static_assert(4 * (kHead + 1) - kHistory > kHead, "no later output reads an overwritten value");
    if (count >= 2 * kHead) {
        double head[kHistory + 4 * kHead];
        std::copy(saved, saved + kHistory, head);
        std::copy(x, x + 4 * kHead, head + kHistory);
        double first[kHead];
        k.downFir(head + kHistory, first, kHead, c);
        // Output 32 reads x[64] to x[131] and lands on x[32]; output 33 reads from x[68] on.
        k.downFir(x + 4 * kHead, x + kHead, count - kHead, c);
        std::copy(first, first + kHead, x);
        std::copy(x + 4 * count - kHistory, x + 4 * count, saved);
        return;
    }
    double in[kHistory + 4 * kChunk];
    std::copy(saved, saved + kHistory, in);
    // Short blocks go forward: a chunk's output ends at start + m, never beyond 4 * (start + m),
    // where the next chunk's input begins.
    for (int start = 0; start < count; start += kChunk) {
        const int m = std::min(kChunk, count - start);
        std::copy(x + 4 * start, x + 4 * (start + m), in + kHistory);
        k.downFir(in + kHistory, x + start, m, c);
        // Slides the newest 64 values to the front as history for the next chunk. The ranges
        // overlap when m < 16, which a forward copy to a lower address allows.
        std::copy(in + 4 * m, in + 4 * m + kHistory, in);
    }
    std::copy(in, in + kHistory, saved);
}

// Here count is the number of outputs, so each buffer given holds 4 * count inputs. The sections
// come last because their recursion is expressed in low-rate steps.
int qelRate4Down::process(double* x0, double* x1, int count) noexcept
{
    if (count <= 0) return 0;
    if (x0 != nullptr) gather(x0, history[0], count);
    if (x1 != nullptr) gather(x1, history[1], count);
    sections.process(x0, x1, count);
    return count;
}
