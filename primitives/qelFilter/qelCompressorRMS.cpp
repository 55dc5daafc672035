/*
 * Turns a block of detector keys into gains, taking logarithms and exponentials several at a time
 * and the stateful steps one by one, and instantiates the compressor templates for float and
 * double.
 */
#include "primitives/qelFilter/qelCompressorRMS.h"

#include <emmintrin.h>

#include <algorithm>

// The vector math library's SSE forms (glibc's libmvec, linked with libm).
extern "C" {
__m128 _ZGVbN4v_logf(__m128 x);
__m128 _ZGVbN4v_expf(__m128 x);
__m128d _ZGVbN2v_log(__m128d x);
__m128d _ZGVbN2v_exp(__m128d x);
}

namespace {
// x[0..n) in place, n a whole number of registers.
void logs(float* x, int n) noexcept
{
    // The aligned loads and stores need x on a 16-byte boundary.
    for (int i = 0; i < n; i += 4) _mm_store_ps(x + i, _ZGVbN4v_logf(_mm_load_ps(x + i)));
}
void exps(float* x, int n) noexcept
{
    for (int i = 0; i < n; i += 4) _mm_store_ps(x + i, _ZGVbN4v_expf(_mm_load_ps(x + i)));
}
void logs(double* x, int n) noexcept
{
    for (int i = 0; i < n; i += 2) _mm_store_pd(x + i, _ZGVbN2v_log(_mm_load_pd(x + i)));
}
void exps(double* x, int n) noexcept
{
    for (int i = 0; i < n; i += 2) _mm_store_pd(x + i, _ZGVbN2v_exp(_mm_load_pd(x + i)));
}
}  // namespace

template <typename T, int P>
void qelCompressorRMS<T, P>::gainsForKeys(T* keys, int n, const T* ratios) noexcept
{
    constexpr int kPiece = 64;
    constexpr int kLanes = 16 / sizeof(T);
    const double offset = SimpleComp<T, P>::kOffset;
    alignas(16) T w[kPiece];
    for (int start = 0; start < n; start += kPiece) {
        const int m = std::min(kPiece, n - start);
        // Rounds up to whole registers: 5 floats take 8 places, 5 doubles take 6. The piece size
        // is a multiple of both lane counts, so w always has room.
        const int whole = (m + kLanes - 1) / kLanes * kLanes;
        T* const k = keys + start;
        // gainForKey up to the logarithm's argument, then from its value to the exponent.
        for (int i = 0; i < m; ++i) {
            const T key = static_cast<T>(static_cast<double>(k[i]) + offset);
            // Frames must run in order, as each mean builds on the last. The envelope never feeds
            // back into it, so this loop can finish the piece first.
            this->meanSquares = this->average.step(key, this->meanSquares);
            const T rms = std::sqrt(this->meanSquares);
            w[i] = static_cast<T>(static_cast<double>(std::abs(rms)) + offset);
        }
        // The spare lanes get a valid argument instead of uninitialised values.
        std::fill(w + m, w + whole, T(1));
        logs(w, whole);
        if (ratios == nullptr) {
            for (int i = 0; i < m; ++i) w[i] = this->gainExponentForLog(w[i]);
        } else {
            for (int i = 0; i < m; ++i) {
                // gainExponentForLog reads the ratio from the member, so it is set before each
                // call.
                this->ratio = ratios[start + i];
                w[i] = this->gainExponentForLog(w[i]);
            }
        }
        std::fill(w + m, w + whole, T(0));
        exps(w, whole);
        std::copy_n(w, m, k);
    }
}

// These definitions match the header's extern template declarations, which keep other files from
// instantiating the classes themselves.
template class EnvelopeDetector<float, 0>;
template class EnvelopeDetector<double, 1>;
template class AttRelEnvelope<float, 0>;
template class AttRelEnvelope<double, 1>;
template class SimpleComp<float, 0>;
template class SimpleComp<double, 1>;
template class SimpleCompRms<float, 0>;
template class SimpleCompRms<double, 1>;
template class qelCompressorRMS<float, 0>;
template class qelCompressorRMS<double, 1>;
