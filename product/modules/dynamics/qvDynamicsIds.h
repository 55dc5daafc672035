// Parameter ids of the compressors, the limiter and the noise gate.
#pragma once

enum : int {
    kQvIdBassCut = 19,           // tube compressor's detector high pass (boolean)
    kQvIdGateDepth2 = 16,        // noise gate depths, dB
    kQvIdGateRange = 45,
    kQvIdGateNothing = 47,       // accepted, no effect
    kQvIdGateLearn = 48,         // boolean
    kQvIdGateDepth3 = 65,
    kQvIdGateDepth4 = 78,
    kQvIdCompression = 110,
    kQvIdThreshold = 111,
    kQvIdOutputLevel = 113,
    kQvIdMeter = 120,            // read-only
    kQvIdGateThreshold1 = 168,   // .. 171
    kQvIdGateThreshold4 = 171,
    kQvIdGateFrequency = 172,
    kQvIdAttack = 206,
    kQvIdRelease = 207,
    kQvIdSaturation = 208,
    kQvIdOutputLevel2 = 229,
    kQvIdGateMeter1 = 251,       // .. 254, read-only
    kQvIdGateMeter4 = 254,
    kQvIdGateAudition = 255,     // read-only boolean
    kQvIdAttackSpeed = 262,
};
