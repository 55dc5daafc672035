// The double push-pull look-up four lanes to an AVX register
// (qelPushPullAvx2.cpp, used only where the processor has AVX2). Each lane
// takes qelcTube3::rowValue's operations in its order, so every value rounds
// as the scalar form's. Kept free of the stage's own types and of inline
// functions, so that the unit built for AVX2 shares no function with the others.
#pragma once

#include <emmintrin.h>

// One row's four look-up lanes: input a of channels 0 and 1, then input b
// (each lane with its channel's frame, see qelcTube3::rowValue).
struct qelPushPullQuad {
    double fraction[4];  // biasFraction
    double low[4];       // positionLow
    double high[4];      // positionHigh
    int entry[4];        // biasEntry
    double first, last;  // firstEntry, lastEntry
    const double* steps;
};

struct qelPushPullLanes {
    qelPushPullQuad row[2];
    double lowerSlope, upperSlope;
};

// count (1 or 2) values of both channels' push-pull pair: d holds each one's
// four lanes (input a of channels 0 and 1, then input b, in table steps), out
// its two values.
void qelPushPullPairAvx2(const qelPushPullLanes& k, const double* d, int count, __m128d supply,
                         double* out) noexcept;

// Whether the processor has AVX2 (qelTriodeQuad.cpp).
bool qelTriodeQuadHasAvx2() noexcept;
