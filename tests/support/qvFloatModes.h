// Floating-point modes a host may run its audio thread in, for checking that a
// deliverable's audio entry leaves them as they were and sounds as under the
// usual modes (its blocks run in the engine's own).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace qvtest {

struct HostFloatModes {
    const char* name;
    unsigned int mxcsr;
};

// Round toward zero, FTZ and DAZ off, the denormal and underflow exceptions
// unmasked; round up with DAZ alone and the inexact flag raised; round down
// with FTZ alone and the invalid flag raised. None of them is the engine's.
inline const std::vector<HostFloatModes>& hostFloatModes()
{
    static const std::vector<HostFloatModes> modes = {
        {"toward zero, denormal and underflow exceptions unmasked", 0x7680u},
        {"round up, DAZ only, inexact raised", 0x5fe0u},
        {"round down, FTZ only, invalid raised", 0xbf81u},
    };
    return modes;
}

// A -12 dBFS 110 Hz tone at 44.1 kHz, frames long, made in the usual modes.
inline std::vector<float> hostModesTone(size_t frames)
{
    std::vector<float> tone(frames);
    for (size_t i = 0; i < frames; ++i)
        tone[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 110.0 * double(i) / 44100.0));
    return tone;
}

// Calls entry in a host's modes (null: the usual ones); they must read back
// unchanged after it.
template <typename Entry>
void callInModes(const HostFloatModes* modes, Entry entry)
{
    if (modes == nullptr) {
        entry();
        return;
    }
    const unsigned int usual = _mm_getcsr();
    _mm_setcsr(modes->mxcsr);
    entry();
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(usual);
    EXPECT_EQ(after, modes->mxcsr) << modes->name;
}

// render(modes) renders through a fresh unit, calling its audio entry through
// callInModes, and answers the output: each host's modes give the usual
// modes' output bit for bit.
template <typename Render>
void expectHostModesKept(Render render)
{
    const std::vector<float> reference = render(nullptr);
    ASSERT_FALSE(reference.empty());
    double energy = 0.0;
    for (float v : reference) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1e-3) << "the render is silent";
    for (const HostFloatModes& m : hostFloatModes()) {
        const std::vector<float> heard = render(&m);
        ASSERT_EQ(heard.size(), reference.size()) << m.name;
        EXPECT_EQ(0, std::memcmp(heard.data(), reference.data(), heard.size() * sizeof(float))) << m.name;
    }
}

}  // namespace qvtest
