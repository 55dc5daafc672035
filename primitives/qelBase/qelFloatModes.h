// The processor's floating-point modes for a stretch of audio work: results
// below the smallest normal leave as zero and such operands read as zero
// (MXCSR flush-to-zero and denormals-are-zero), rounding to nearest, every
// exception masked. The recursive filter steps rely on these modes instead of
// flushing each result in software. The caller's modes, whatever a host set,
// come back unchanged when the scope ends. audio thread
#pragma once

#include <xmmintrin.h>

class qelAudioFloatModes {
public:
    // FTZ (bit 15), DAZ (bit 6), the six exception masks (bits 7-12), round to
    // nearest (bits 13-14 clear), no exception flag raised.
    static constexpr unsigned int kModes = 0x9fc0u;
    // The same with gradual underflow (FTZ and DAZ clear).
    static constexpr unsigned int kGradualModes = 0x1f80u;

    // flushDenormals false: gradual underflow, for blocks whose low resonant
    // recursions decay to exact zeros only with it. With FTZ or DAZ their
    // products near the smallest normal vanish and the recursion keeps a cycle
    // there (about -700 dB in float) instead of decaying; such blocks keep
    // their own software flush.
    explicit qelAudioFloatModes(bool flushDenormals = true) noexcept : caller(_mm_getcsr())
    {
        _mm_setcsr(flushDenormals ? kModes : kGradualModes);
    }
    ~qelAudioFloatModes() { _mm_setcsr(caller); }
    qelAudioFloatModes(const qelAudioFloatModes&) = delete;
    qelAudioFloatModes& operator=(const qelAudioFloatModes&) = delete;

private:
    unsigned int caller;
};
