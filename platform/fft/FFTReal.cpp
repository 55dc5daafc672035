/*
 * Runs real transforms of power-of-two length through FFTW, in float or double. The constructor
 * plans both directions once over a private pair of buffers, and do_fft and do_ifft copy through
 * them, so in and out may be the same array. Both directions share those buffers, so one object
 * must not run two transforms at once. Neither direction scales: a forward and an inverse pass
 * give the input times the length until rescale is applied.
 */
#include "platform/fft/FFTReal.h"

#include <fftw3.h>

#include <mutex>
#include <stdexcept>

namespace {

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerLock()
{
    // Built on first use, so a transform constructed during static initialisation still finds a
    // ready lock.
    static std::mutex lock;
    return lock;
}

// Picks the FFTW interface for the sample type; with no general definition, any other type fails
// to compile.
template <typename T>
struct Fftw;

template <>
struct Fftw<float> {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static float* alloc(long n) { return fftwf_alloc_real(static_cast<size_t>(n)); }
    static Complex* allocComplex(long n) { return fftwf_alloc_complex(static_cast<size_t>(n)); }
    static void release(void* p) { fftwf_free(p); }
    static Plan forwardPlan(long n, float* in, Complex* out)
    {
        return fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    }
    static Plan inversePlan(long n, Complex* in, float* out)
    {
        return fftwf_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    static void run(Plan p) { fftwf_execute(p); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct Fftw<double> {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static double* alloc(long n) { return fftw_alloc_real(static_cast<size_t>(n)); }
    static Complex* allocComplex(long n) { return fftw_alloc_complex(static_cast<size_t>(n)); }
    static void release(void* p) { fftw_free(p); }
    static Plan forwardPlan(long n, double* in, Complex* out)
    {
        return fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    }
    static Plan inversePlan(long n, Complex* in, double* out)
    {
        return fftw_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    static void run(Plan p) { fftw_execute(p); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
};

}  // namespace

template <typename T>
struct FFTReal<T>::Plans {
    using F = Fftw<T>;
    // Real-to-complex plans between two buffers made here. FFTW runs them without
    // allocating (its half-complex r2r plans may buffer, which allocates on every
    // execution); the inverse may overwrite its input, which is our own copy.
    T* time = nullptr;
    typename F::Complex* spectrum = nullptr;  // bins 0 .. N/2
    typename F::Plan forward = nullptr;
    typename F::Plan inverse = nullptr;

    explicit Plans(long n)
    {
        std::lock_guard<std::mutex> guard(plannerLock());
        time = F::alloc(n);
        // The remaining bins of a real signal are conjugates of these: length 8 needs 5.
        spectrum = F::allocComplex(n / 2 + 1);
        if (time != nullptr && spectrum != nullptr) {
            forward = F::forwardPlan(n, time, spectrum);
            inverse = F::inversePlan(n, spectrum, time);
        }
        // The destructor does not run when a constructor throws, so whatever was made is freed
        // here.
        if (forward == nullptr || inverse == nullptr) {
            releaseAll();
            throw std::bad_alloc();
        }
    }
    ~Plans()
    {
        std::lock_guard<std::mutex> guard(plannerLock());
        releaseAll();
    }
    // Call with plannerLock held. It is not taken here because the failing constructor already
    // holds it and std::mutex is not recursive.
    void releaseAll()
    {
        if (forward != nullptr) F::destroy(forward);
        if (inverse != nullptr) F::destroy(inverse);
        if (time != nullptr) F::release(time);
        if (spectrum != nullptr) F::release(spectrum);
        forward = inverse = nullptr;
        time = nullptr;
        spectrum = nullptr;
    }
};

template <typename T>
FFTReal<T>::FFTReal(long n) : length(n)
{
    if (n < kMinLength || n > kMaxLength || (n & (n - 1)) != 0)
        throw std::invalid_argument("FFTReal: length must be a power of two from 2 to 65536");
    plans = std::make_unique<Plans>(n);
}

template <typename T>
FFTReal<T>::~FFTReal() = default;

template <typename T>
void FFTReal<T>::do_fft(T* out, const T* in) noexcept
{
    const long n = length;
    const long half = n / 2;
    T* time = plans->time;
    const auto* bins = plans->spectrum;
    for (long i = 0; i < n; ++i) time[i] = in[i];
    Plans::F::run(plans->forward);
    for (long m = 0; m <= half; ++m) out[m] = bins[m][0];
    // Imaginary parts are stored negated. For length 8, out[0..4] hold the real parts and
    // out[5..7] the negated imaginary parts of bins 1 to 3; bins 0 and 4 have none.
    for (long m = 1; m < half; ++m) out[half + m] = -bins[m][1];
}

template <typename T>
void FFTReal<T>::do_ifft(const T* in, T* out) noexcept
{
    const long n = length;
    const long half = n / 2;
    auto* bins = plans->spectrum;
    const T* time = plans->time;
    bins[0][0] = in[0];
    // The buffer still holds the previous run's values, so the two imaginary parts absent from the
    // packed form are cleared explicitly.
    bins[0][1] = 0;
    bins[half][0] = in[half];
    bins[half][1] = 0;
    for (long m = 1; m < half; ++m) {
        bins[m][0] = in[m];
        bins[m][1] = -in[half + m];
    }
    Plans::F::run(plans->inverse);
    for (long i = 0; i < n; ++i) out[i] = time[i];
}

template <typename T>
void FFTReal<T>::rescale(T* x) const noexcept
{
    // For length 8, a constant 1 gives 8 in bin 0 and comes back as 8s; multiplying by 1/8
    // restores 1.
    const T scale = T(1) / static_cast<T>(length);
    for (long i = 0; i < length; ++i) x[i] *= scale;
}

template class FFTReal<float>;
template class FFTReal<double>;
