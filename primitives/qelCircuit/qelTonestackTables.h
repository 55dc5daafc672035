// Component values and measured tables of the tone-stack circuits.
#pragma once

#include "primitives/qelCircuit/qelTonestack.h"

namespace qelTonestackTables {

// Control taper of one circuit input.
enum TaperKind : int {
    kTaperNone = 0,      // position used as it is
    kTaperLog = 1,       // logTaper(x, base)
    kTaperLinToLog = 2,  // linToLogTaper(x, base)
};

struct Taper {
    TaperKind kind;
    float base;
};

// Circuits built by recalculateMarshallVariant (trebleShunt is -1 for all).
// Id 12 switches trebleCap and outputLoad with boostSwitch, id 19 takes its
// load from externalResistance; the rows hold the values used otherwise.
struct MarshallRow {
    int id;
    float slopeResistance;
    float treblePot;
    float bassPot;
    float midPot;
    float trebleCap;
    float bassCap;
    float midCap;
    float outputLoad;
    Taper bass;
    Taper mid;
    Taper treble;
    float outputLevelDb;
};
extern const MarshallRow marshallRows[9];

constexpr float kBoostTrebleCap12 = 4.6999997e-8f;
constexpr float kBoostLoadA12 = 220000.0f;  // in parallel with kBoostLoadB12 when boosted
constexpr float kBoostLoadB12 = 500000.0f;

// Id 22, built by recalculateQRYcleanVariant.
struct QryCleanRow {
    int id;
    float slopeResistance;
    float treblePot;
    float bassPot;
    float midPot;
    float trebleCap;
    float bassCap;
    float midCap;
    float outputLoad;
    float outputLevelDb;
};
extern const QryCleanRow qryCleanRow;

// Ids 0, 10 and 6: treble high pass, bass path, mid path.
struct BritishRow {
    int id;
    float Ct;
    float Cb;
    float Rs;
    float Cm;
    float D;
    float outputLevelDb;
};
extern const BritishRow britishRows[3];

// Ids 1, 7 and 3. Rm is m x rmMidFactor x 1000, or rmFixed (rmBoost and
// CmBoost with boostSwitch) when rmMidFactor is 0.
struct TweedRow {
    int id;
    float Ct;
    float Rs;
    float Cm;
    float CmBoost;
    float rmMidFactor;
    float rmFixed;
    float rmBoost;
    float outputLevelDb;
};
extern const TweedRow tweedRows[3];

// Id 2 tables.
extern const iARRAY bassGainDb[6];
extern const iARRAY midHPFreq[7];
extern const iARRAY midLPFreq[7];
extern const iARRAY midGainDb[7];
extern const iARRAY trebleGainDb[2];

// One band-split table set (ids 16, 15 and 20).
struct BandSplitSet {
    int id;
    const iARRAY* db[5];
    int dbCount[5];
    const iARRAY* freq[4];
    int freqCount[4];
};
extern const BandSplitSet bandSplitSets[3];

}  // namespace qelTonestackTables
