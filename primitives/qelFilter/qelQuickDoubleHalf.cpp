/*
 * Gives both channels a zeroed start and one shared low-pass design, then passes blocks to the
 * half-band decimator with that channel's own carry, so blocks of odd length follow on.
 */
#include "primitives/qelFilter/qelQuickDoubleHalf.h"

template <typename T, int P>
qelQuickDoubleHalf<T, P>::qelQuickDoubleHalf()
{
    for (int c = 0; c < 2; c++) {
        carrySample[c] = 0;
        carryPending[c] = true;
        heldSample[c] = 0;
        phaseFlag[c] = false;
    }
    lowPass.setupLP(T(44100), T(22050), T(0.7f));
}

template <typename T, int P>
int qelQuickDoubleHalf<T, P>::sampleDown2(T* buffer, int count, int channel) noexcept
{
    // An invalid channel leaves buffer untouched.
    if (channel < 0 || channel > 1) return 0;
    return downFilter.decimate(buffer, count, channel, carrySample[channel], carryPending[channel]);
}

template class qelQuickDoubleHalf<float, 0>;
template class qelQuickDoubleHalf<double, 1>;
