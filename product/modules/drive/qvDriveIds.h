// Parameter ids of the distortion and overdrive pedals (each id beside its synonym).
#pragma once

enum : int {
    kQvIdToneBass = 1,         // synonym of kQvIdPedalBass (distortion)
    kQvIdToneMid = 2,          // synonym of kQvIdPedalMid (distortion)
    kQvIdToneTreble = 3,       // synonym of kQvIdPedalTreble
    kQvIdBandDb1 = 12,         // overdrive bass shelf, dB
    kQvIdBandDb2 = 16,         // overdrive mid peak, dB
    kQvIdOutputLevelAmp = 28,  // synonym of kQvIdPedalVolume (distortion)
    kQvIdScreamerDrive = 51,   // synonym of kQvIdPedalGain (overdrive)
    kQvIdScreamerTone = 52,    // synonym of kQvIdPedalTone
    kQvIdGermanium = 60,       // boolean
    kQvIdScreamerVolume = 109, // synonym of kQvIdPedalVolume (overdrive)
    kQvIdDryWetMix = 141,      // synonym of kQvIdPedalMix
    kQvIdGuvnorGain = 149,     // synonym of kQvIdPedalGain (distortion)
    kQvIdPedalGain = 234,
    kQvIdPedalVolume = 236,
    kQvIdPedalBass = 237,
    kQvIdPedalMid = 238,
    kQvIdPedalTreble = 239,
    kQvIdPedalTone = 240,
    kQvIdPedalMix = 241,
};
