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
    if (buffer == nullptr || count <= 0 || channel < 0 || channel > 1) return 0;
    int written = 0;
    int read = 0;
    if (carryPending[channel]) {
        buffer[written++] = pair(carrySample[channel], buffer[0], channel);
        read = 1;
        carryPending[channel] = false;
    }
    // Outputs never overtake the inputs they need: written <= read / 2 + 1.
    for (; read + 1 < count; read += 2) {
        const T u = buffer[read];
        const T v = buffer[read + 1];
        buffer[written++] = pair(u, v, channel);
    }
    if (read < count) {
        carrySample[channel] = buffer[read];
        carryPending[channel] = true;
    }
    return written;
}

template class qelQuickDoubleHalf<float, 0>;
template class qelQuickDoubleHalf<double, 1>;
