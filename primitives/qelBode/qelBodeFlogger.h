// Bode probe logger: measures the frequency and phase response of code run
// sample by sample by the caller. Per sample: probe_line(x, true, -1, nullptr)
// writes the excitation into x (an exponential sine sweep after a silent
// lead-in), the code under test runs, then probe_line(y, true, line, name) for
// each measuring point. After the loop displayPlot shows each probe relative to
// the reference (probe 0). GUI thread only; no locks.
#pragma once

#include "primitives/qelBase/qelTypes.h"

#include <wx/string.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class wxWindow;

// An empty logger interface; nothing records through it.
class qelFlogger {
public:
    virtual ~qelFlogger() = default;
};

// One measuring point. position runs from -kLeadIn (not recorded) to N - 1.
template <typename T>
struct FLOGGER_PROBE {
    int line = -1;  // identifier; -1 for the reference
    wxString name;
    qelSafeStorage<T> live;      // record being written, N values
    qelSafeStorage<T> snapshot;  // last complete record, N values
    int completed = 0;           // completed records
    int position = 0;
};

template <typename T = double, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelBodeFlogger {
    static_assert(std::is_same<T, double>::value, "the logger records in double precision");

public:
    static constexpr int kLeadIn = 8192;          // silent samples before each sweep
    static constexpr int kDefaultLength = 32768;  // record and FFT length
    static constexpr double kStartIncrement = 0.0001424716553287982;  // 1 Hz at 44100 Hz, radians per sample

    // Magnitude (dB) and phase (radians) per bin, N / 2 each; both null when refused.
    using Curves = std::pair<std::unique_ptr<T[]>, std::unique_ptr<T[]>>;

    qelBodeFlogger();
    virtual ~qelBodeFlogger();
    qelBodeFlogger(const qelBodeFlogger&) = delete;
    qelBodeFlogger& operator=(const qelBodeFlogger&) = delete;

    // Reports one sample of the probe `line`; for line -1 (the reference) also
    // writes the excitation into value. Nothing happens while active is false.
    void probe_line(T& value, bool active, int line, const char* name);

    // The response of probe `probe` relative to probe `reference`. Null curves
    // when either index does not name a probe.
    Curves calculateBode(int probe, int reference) const;

    // Non-empty title: one plot window per measured probe, one after the other.
    // Empty title: the presenter window with every probe and overlay name.
    // Nothing without a parent.
    void displayPlot(wxWindow* parent, float rate, const wxString& title);

    std::vector<std::unique_ptr<FLOGGER_PROBE<T>>> probes;  // creation order; 0 is the reference
    std::vector<wxString> overlayNames;                     // simulator exports for the presenter
    int recordLength = kDefaultLength;                      // N, a power of two
    T sweepPhase = 0;                                       // radians
    T sweepIncrement = kStartIncrement;                     // radians per sample
    T sweepRatio;                                           // increment factor per sweep sample
    T sweepAmplitude = 0.001;

private:
    FLOGGER_PROBE<T>* findOrCreate(int line, const char* name);
    void adaptSweep();
};

extern template class qelBodeFlogger<double, 1>;

// The reading of a real-FFT bin shared by the Bode tools: bin k (0 <= k < N / 2)
// of FFTReal's output has real part out[k] and imaginary part -out[N / 2 + k]
// (0 for bin 0).
template <typename T>
inline void qelBodeBin(const T* out, int n, int k, T& re, T& im) noexcept
{
    re = out[k];
    im = k == 0 ? T(0) : -out[n / 2 + k];
}
