// Parameter ids of the compressors, the limiter and the noise gate: the facts of
// the ids only they name, and their names for shared ones.
#pragma once

#include "product/modules/frame/qvSharedParams.h"

inline constexpr const qvParamFacts& kQvIdBassCut = kQvParamFeature1;  // tube compressor's detector high pass (boolean)
inline constexpr const qvParamFacts& kQvIdGateDepth2 = kQvEqBandParams[1].gain;  // noise gate depths, dB
inline constexpr const qvParamFacts& kQvIdGateDepth3 = kQvEqBandParams[2].gain;
inline constexpr const qvParamFacts& kQvIdGateDepth4 = kQvEqBandParams[3].gain;
inline constexpr const qvParamFacts& kQvIdCompression = kQvParamCompression;
inline constexpr const qvParamFacts& kQvIdThreshold = kQvParamThreshold;
inline constexpr const qvParamFacts& kQvIdOutputLevel = kQvParamEffectOutputLevel;
inline constexpr const qvParamFacts& kQvIdGateThreshold1 = kQvParamThreshold1;  // the gate's bands 1 .. 4
inline constexpr qvParamFacts kQvIdGateThreshold2 = qvFloatFacts(169, "Threshold 2", 0, 10);
inline constexpr qvParamFacts kQvIdGateThreshold3 = qvFloatFacts(170, "Threshold 3", 0, 10);
inline constexpr qvParamFacts kQvIdGateThreshold4 = qvFloatFacts(171, "Threshold 4", 0, 10);
inline constexpr qvParamFacts kQvIdGateFrequency = qvFloatFacts(172, "Custom gate frequency", 10, 22000);
inline constexpr qvParamFacts kQvIdAttack = qvFloatFacts(206, "Attack", 1, 100);
inline constexpr qvParamFacts kQvIdRelease = qvFloatFacts(207, "Release", 1, 1000);
inline constexpr qvParamFacts kQvIdSaturation = qvFloatFacts(208, "Saturation", 0, 10);
inline constexpr const qvParamFacts& kQvIdOutputLevel2 = kQvParamOutputLevel2;
inline constexpr qvParamFacts kQvIdAttackSpeed = qvFloatFacts(262, "Attack speed (ms)", 1, 500, "Attack");
enum : int {
    kQvIdGateRange = 45,
    kQvIdGateNothing = 47,    // accepted, no effect
    kQvIdGateLearn = 48,      // boolean
    kQvIdMeter = 120,         // read-only
    kQvIdGateMeter1 = 251,    // .. 254, read-only
    kQvIdGateMeter4 = 254,
    kQvIdGateAudition = 255,  // read-only boolean
};
