#include "product/modules/frame/qvOwnedReverb.h"

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFile/qelFolders.h"

float qvReverbWetLevel(float storedAmount)
{
    return linToLogTaperB(storedAmount / 10.0f);
}

template <typename T, int Q>
void qvOwnedReverb<T, Q>::prepare(float rate, const FFT_CONVOLVER_SET& set)
{
    int wanted = kRadix;
    if constexpr (Q == 1) wanted = Zed_fftconv<T, Q>::suggestRadix(rate, &set);
    if (!convolver || convolver->radix != wanted) convolver.reset(Zed_fftconv<T, Q>::createReverb(wanted));
    convolver->setup(rate, &set, wxString::FromUTF8(g_sharedDirectory.c_str()) + "/reverbs/");
}

template <typename T, int Q>
void qvOwnedReverb<T, Q>::applyAmount(float storedAmount) noexcept
{
    if (!convolver) return;
    convolver->setWetLin10(10.0f * qvReverbWetLevel(storedAmount));
    convolver->enabled = static_cast<double>(storedAmount) > 0.02;
    if (!convolver->enabled) convolver->silenceBuffers();
}

template class qvOwnedReverb<float, 0>;
template class qvOwnedReverb<double, 1>;
