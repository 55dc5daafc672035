// Parameter ids of the distortion and overdrive pedals (each id beside its
// synonym): the facts of the ids only they name, and their names for shared ones.
#pragma once

#include "product/modules/frame/qvSharedParams.h"

inline constexpr const qvParamFacts& kQvIdToneBass = kQvParamToneBass;  // synonym of kQvIdPedalBass (distortion)
inline constexpr const qvParamFacts& kQvIdToneMid = kQvParamToneMid;  // synonym of kQvIdPedalMid (distortion)
inline constexpr const qvParamFacts& kQvIdToneTreble = kQvParamToneTreble;  // synonym of kQvIdPedalTreble
inline constexpr const qvParamFacts& kQvIdBandDb1 = kQvEqBandParams[0].gain;  // overdrive bass shelf, dB
inline constexpr const qvParamFacts& kQvIdBandDb2 = kQvEqBandParams[1].gain;  // overdrive mid peak, dB
// synonym of kQvIdPedalVolume (distortion)
inline constexpr const qvParamFacts& kQvIdOutputLevelAmp = kQvParamOutputLevel;
inline constexpr const qvParamFacts& kQvIdDryWetMix = kQvParamDryWetMix;  // synonym of kQvIdPedalMix
inline constexpr qvParamFacts kQvIdPedalGain = qvFloatFacts(234, "Distpedal Gain", 0, 10, "Ped Gain", 0);
inline constexpr qvParamFacts kQvIdPedalVolume = qvFloatFacts(236, "Distpedal Output volume", -32, 32, "Ped Out", 2);
inline constexpr qvParamFacts kQvIdPedalBass = qvFloatFacts(237, "Distpedal Bass", 0, 10, "Ped Bass", 3);
inline constexpr qvParamFacts kQvIdPedalMid = qvFloatFacts(238, "Distpedal Mid", 0, 10, "Ped Mid", 4);
inline constexpr qvParamFacts kQvIdPedalTreble = qvFloatFacts(239, "Distpedal Treble", 0, 10, "Ped Treb", 5);
inline constexpr qvParamFacts kQvIdPedalTone = qvFloatFacts(240, "Distpedal Tone", 0, 10, "Ped Tone", 6);
inline constexpr qvParamFacts kQvIdPedalMix = qvFloatFacts(241, "Distpedal Mix", 0, 100, "Ped Mix", 7);
enum : int {
    kQvIdScreamerDrive = 51,    // synonym of kQvIdPedalGain (overdrive)
    kQvIdScreamerTone = 52,     // synonym of kQvIdPedalTone
    kQvIdGermanium = 60,        // boolean
    kQvIdScreamerVolume = 109,  // synonym of kQvIdPedalVolume (overdrive)
    kQvIdGuvnorGain = 149,      // synonym of kQvIdPedalGain (distortion)
};
