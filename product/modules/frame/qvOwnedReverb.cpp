/*
 * Keeps one FFT convolver per owner and feeds it from the owner's settings record. The file is
 * read either in prepare, or ahead of it in load, which works outside the engine lock and leaves a
 * key in loaded. A prepare that finds the same key and radix takes over the settings without
 * reading the file. The wet amount is applied separately and needs an existing convolver.
 */
#include "product/modules/frame/qvOwnedReverb.h"

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFile/qelFolders.h"

#include <mutex>

float qvReverbWetLevel(float storedAmount)
{
    return linToLogTaperB(storedAmount / 10.0f);
}

namespace {
wxString reverbsFolder() { return wxString::FromUTF8(g_sharedDirectory.c_str()) + "/reverbs/"; }
}  // namespace

template <typename T, int Q>
int qvOwnedReverb<T, Q>::wantedRadix(float rate, const FFT_CONVOLVER_SET& set) const noexcept
{
    // Only the Q == 1 form lets the rate and set choose the size; the other stays at radix 9, 2^9
    // = 512 points.
    if constexpr (Q == 1) return Zed_fftconv<T, Q>::suggestRadix(rate, &set);
    (void)rate;
    (void)set;
    return kRadix;
}

template <typename T, int Q>
void qvOwnedReverb<T, Q>::prepare(float rate, const FFT_CONVOLVER_SET& set)
{
    const int wanted = wantedRadix(rate, set);
    if (convolver && convolver->radix == wanted && loaded == qelImpulseKey::of(set, rate)) {
        convolver->adoptSetup(&set, nullptr);
        loaded = qelImpulseKey();  // the next prepare reads the file again
        return;
    }
    if (!convolver || convolver->radix != wanted) convolver.reset(Zed_fftconv<T, Q>::createReverb(wanted));
    convolver->setup(rate, &set, reverbsFolder());
    loaded = qelImpulseKey();
}

template <typename T, int Q>
void qvOwnedReverb<T, Q>::load(float rate, const FFT_CONVOLVER_SET& set, qelEngineLock& lock,
                               const std::shared_ptr<const std::atomic<bool>>& ownerAlive, bool anew)
{
    // Own copy of the pointer: the flag must stay readable even if the owner goes away during the
    // unlocked file read.
    const std::shared_ptr<const std::atomic<bool>> alive = ownerAlive;
    FFT_CONVOLVER_SET request;
    std::unique_ptr<Zed_fftconv<T, Q>> retired;  // freed after the guard
    {
        std::lock_guard<qelEngineLock> guard(lock);
        // Copied under the lock, so the slow read works from one consistent request while set may
        // change.
        request = set;
        if (anew) retired = std::move(convolver);
    }
    const qelImpulseKey wanted = qelImpulseKey::of(request, rate);
    qelSetupOutsideLock(convolver, wantedRadix(rate, request), rate, request, reverbsFolder(), lock,
                        [&](bool) -> const FFT_CONVOLVER_SET* {
                            // The alive test must come first: set lies in the owner's record and
                            // may be read only while the owner exists. The key comparison then
                            // rejects an impulse whose file or rate no longer matches what set
                            // asks for.
                            if ((alive && !alive->load()) || qelImpulseKey::of(set, rate) != wanted)
                                return nullptr;
                            loaded = wanted;
                            return &set;
                        });
}

template <typename T, int Q>
void qvOwnedReverb<T, Q>::applyAmount(float storedAmount) noexcept
{
    if (!convolver) return;
    convolver->setWetLin10(10.0f * qvReverbWetLevel(storedAmount));
    // The level alone does not mute: by the header's formula amount 0 still gives 0.3^2 = 0.09, so
    // low amounts switch the convolver off.
    convolver->enabled = static_cast<double>(storedAmount) > 0.02;
    if (!convolver->enabled) convolver->silenceBuffers();
}

// The member templates are defined only here, so another T and Q pair needs its own line here and
// in the header.
template class qvOwnedReverb<float, 0>;
template class qvOwnedReverb<double, 1>;
