// Real FFT of a power-of-two length, backed by FFTW.
//
// Spectrum layout (length N): out[m] = Re X(m) for m = 0 .. N/2, and
// out[N/2 + m] = -Im X(m) for m = 1 .. N/2 - 1, with X(m) = sum x(n) e^(-2 pi i m n / N).
// Neither direction scales: do_ifft(do_fft(x)) gives N * x.
#pragma once

#include <memory>

template <typename T>
class FFTReal {
public:
    static constexpr long kMinLength = 2;
    static constexpr long kMaxLength = 1L << 16;

    // Plans both directions. Throws std::invalid_argument for a length that is
    // not a power of two within kMinLength .. kMaxLength.
    explicit FFTReal(long length);
    virtual ~FFTReal();
    FFTReal(const FFTReal&) = delete;
    FFTReal& operator=(const FFTReal&) = delete;

    // Forward transform of N samples into the layout above. The arrays may be
    // the same. Allocates nothing; one object serves one thread at a time.
    void do_fft(T* out, const T* in) noexcept;
    // Inverse of the layout above, times N.
    void do_ifft(const T* in, T* out) noexcept;
    // Divides N values by N.
    void rescale(T* x) const noexcept;

    long get_length() const noexcept { return length; }

private:
    struct Plans;
    long length;
    std::unique_ptr<Plans> plans;
};

extern template class FFTReal<float>;
extern template class FFTReal<double>;
