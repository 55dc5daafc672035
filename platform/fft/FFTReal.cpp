#include "platform/fft/FFTReal.h"

#include <fftw3.h>

#include <mutex>
#include <stdexcept>

namespace {

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

template <typename T>
struct Fftw;

template <>
struct Fftw<float> {
    using Plan = fftwf_plan;
    static float* alloc(long n) { return fftwf_alloc_real(static_cast<size_t>(n)); }
    static void release(float* p) { fftwf_free(p); }
    static Plan plan(long n, float* in, float* out, fftw_r2r_kind kind)
    {
        return fftwf_plan_r2r_1d(static_cast<int>(n), in, out, kind, FFTW_ESTIMATE);
    }
    static void run(Plan p) { fftwf_execute(p); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct Fftw<double> {
    using Plan = fftw_plan;
    static double* alloc(long n) { return fftw_alloc_real(static_cast<size_t>(n)); }
    static void release(double* p) { fftw_free(p); }
    static Plan plan(long n, double* in, double* out, fftw_r2r_kind kind)
    {
        return fftw_plan_r2r_1d(static_cast<int>(n), in, out, kind, FFTW_ESTIMATE);
    }
    static void run(Plan p) { fftw_execute(p); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
};

}  // namespace

template <typename T>
struct FFTReal<T>::Plans {
    using F = Fftw<T>;
    // Both plans run in place on one buffer: FFTW gives an out-of-place
    // half-complex inverse a buffered plan that allocates on every execution.
    T* work = nullptr;  // samples, or FFTW's r0 .. r(N/2), i(N/2-1) .. i1
    typename F::Plan forward = nullptr;
    typename F::Plan inverse = nullptr;

    explicit Plans(long n)
    {
        std::lock_guard<std::mutex> guard(plannerLock());
        work = F::alloc(n);
        if (work != nullptr) {
            forward = F::plan(n, work, work, FFTW_R2HC);
            inverse = F::plan(n, work, work, FFTW_HC2R);
        }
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
    void releaseAll()
    {
        if (forward != nullptr) F::destroy(forward);
        if (inverse != nullptr) F::destroy(inverse);
        if (work != nullptr) F::release(work);
        forward = inverse = nullptr;
        work = nullptr;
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
    T* work = plans->work;
    for (long i = 0; i < n; ++i) work[i] = in[i];
    Plans::F::run(plans->forward);
    for (long m = 0; m <= half; ++m) out[m] = work[m];
    for (long m = 1; m < half; ++m) out[half + m] = -work[n - m];
}

template <typename T>
void FFTReal<T>::do_ifft(const T* in, T* out) noexcept
{
    const long n = length;
    const long half = n / 2;
    T* work = plans->work;
    for (long m = 0; m <= half; ++m) work[m] = in[m];
    for (long m = 1; m < half; ++m) work[n - m] = -in[half + m];
    Plans::F::run(plans->inverse);
    for (long i = 0; i < n; ++i) out[i] = work[i];
}

template <typename T>
void FFTReal<T>::rescale(T* x) const noexcept
{
    const T scale = T(1) / static_cast<T>(length);
    for (long i = 0; i < length; ++i) x[i] *= scale;
}

template class FFTReal<float>;
template class FFTReal<double>;
