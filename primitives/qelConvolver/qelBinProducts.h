// Transforms in the FFTReal layout (real terms at m = 0 .. n/2, negated imaginary
// terms at n/2 + m): the complex multiply-add that partitioned convolution runs.
#pragma once

// acc += H * X over transforms of length points; length / 2 is a multiple of 8
// (transforms of 16 points or more), which lets the compiler vectorise without
// a remainder loop. audio thread
template <typename T>
inline void qelSpectrumMultiplyAdd(T* __restrict acc, const T* __restrict H, const T* __restrict X, int length) noexcept
{
    const int h = length / 2;
    // Complex products over bins 0 .. h-1; bins 0 and h are real and are set
    // right afterwards.
    const T dc = acc[0] + H[0] * X[0];
    const T nyquist = acc[h] + H[h] * X[h];
    const T* __restrict hr = H;
    const T* __restrict hn = H + h;
    const T* __restrict xr = X;
    const T* __restrict xn = X + h;
    T* __restrict yr = acc;
    T* __restrict yn = acc + h;
    for (int base = 0; base < h; base += 8) {
        // The spectra never overlap the accumulator (clang takes that from __restrict).
#if !defined(__clang__)
#pragma GCC ivdep
#endif
        for (int m = base; m < base + 8; m++) {
            const T a = hr[m];
            const T b = hn[m];
            const T c = xr[m];
            const T d = xn[m];
            yr[m] += a * c - b * d;
            yn[m] += a * d + b * c;
        }
    }
    acc[0] = dc;
    acc[h] = nyquist;
}
