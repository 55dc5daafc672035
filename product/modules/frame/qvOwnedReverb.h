// The convolution reverb an amplifier or preamp module owns (a spring or a
// room behind its preamp): created at the first prepare with 512-point
// transforms and kept, its impulse read again from the shared folder's
// "reverbs" folder at every prepare, its wet level following the module's
// reverb amount, and silent until a convolver exists.
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelConvolver/qelFftConv.h"

#include <atomic>
#include <memory>

// Wet level of a stored reverb amount w (0..10, cleaned): 0.3^(2 (1 - w / 10)),
// w / 10 limited to 0..1.
float qvReverbWetLevel(float storedAmount);

template <typename T, int Q>
class qvOwnedReverb {
public:
    static constexpr int kRadix = 9;

    // Creates the convolver or keeps the one of the wanted radix (the 64-bit
    // twin asks suggestRadix), then sets it up from set at rate: the impulse
    // named there, under the shared folder + "/reverbs/". When load() has just
    // done that for the same rate and file, it only takes set's settings;
    // otherwise it allocates and reads the file: prepare only.
    void prepare(float rate, const FFT_CONVOLVER_SET& set);
    // The owner's OnLoadFiles, without the engine's lock: the impulse that set
    // (a field of the owner's record) names is read and prepared for rate, then
    // swapped in under lock while the owner is alive and set still names it.
    // anew: the convolver it makes replaces the one there (its queues and
    // tails too), as for a new owner; otherwise only the impulse is taken.
    void load(float rate, const FFT_CONVOLVER_SET& set, qelEngineLock& lock,
              const std::shared_ptr<const std::atomic<bool>>& ownerAlive, bool anew = false);
    // The stored amount (the set's wet field, 0..10, cleaned) as wet level; the
    // reverb runs only above 0.02 and drops its tails when it stops. Before the
    // first prepare nothing happens: prepare's owner replays the amount.
    // Allocation-free.
    void applyAmount(float storedAmount) noexcept;
    // The wet part of one sample of channel (0 or 1); 0 while no convolver
    // exists or the reverb is off. audio thread
    T processWet(T x, int channel, int channelCount) noexcept
    {
        return convolver ? convolver->processWet(x, channel, channelCount) : T(0);
    }

    // Drops the tails (the convolver keeps its impulse). Allocation-free.
    void silence() noexcept
    {
        if (convolver) convolver->silenceBuffers();
    }

    bool exists() const noexcept { return convolver != nullptr; }
    bool isActive() const noexcept { return convolver && convolver->enabled; }
    Zed_fftconv<T, Q>* get() const noexcept { return convolver.get(); }

private:
    int wantedRadix(float rate, const FFT_CONVOLVER_SET& set) const noexcept;

    std::unique_ptr<Zed_fftconv<T, Q>> convolver;
    qelImpulseKey loaded;  // what load() last set the convolver up from
};

extern template class qvOwnedReverb<float, 0>;
extern template class qvOwnedReverb<double, 1>;
