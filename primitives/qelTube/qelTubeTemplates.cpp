// Template loader of the tube-stage record.

#include "primitives/qelTube/qelTubeSet.h"

// The range test guards the table read, so an unknown type answers false and is handled as a
// pentode.
bool qelTubeIsTriode(int type)
{
    return type >= 0 && type < kQelTubeTypeCount && kQelTubeTypes[type].triode;
}

void qelTubeLoadTemplate(int type, TUBE_SET& record)
{
    // Assigning a fresh record zeroes every byte, reserved ones included, so nothing of the old
    // contents survives.
    record = TUBE_SET();
    record.character = 5;  // "No character"
    record.sagSupplyFactor = 0.85f;
    record.supplyVoltage = 250.0f;
    record.tubeType = type;
    record.couplingFrequency = 10.0f;
    record.biasAdjust = 0.0f;

    const bool triode = qelTubeIsTriode(type);
    const int configuration = triode ? QEL_TUBE_PLATE_FOLLOWER : QEL_TUBE_PUSH_PULL;
    const bool pushPull = configuration == QEL_TUBE_PUSH_PULL;
    record.configuration = configuration;

    record.classBias = 0.5f;
    record.clipLimit = 1.0f;
    record.clipSoftness = pushPull ? 1.0f : 0.0f;
    record.unused64 = 0.99f;
    record.unused68 = 0.02f;
    record.finalStage = false;
    record.dynamicBiasAmount = 1.0f;
    record.trebleBoost = 1.0f;
    record.plateGridFeedback = -6.0f;
    record.extraHeadroom = 0.0f;

    record.cathodeResistor = pushPull ? 0.0f : 1.0f;
    record.cathodeCapacitor = 1.0f;
    record.cathodeUnbypassed = false;

    record.gridResistor = triode ? 68.0f : 2.0f;
    record.unused136 = 22.0f;
    record.biasShiftTime = 25.0f;
    record.attenuation = 0.0f;

    float plateLoad = triode ? 100.0f : 4.0f;
    // A push-pull stage gets a quarter of the 4 kOhm load, so pentodes store 1 kOhm and triodes
    // 100 kOhm.
    if (pushPull) plateLoad *= 0.25f;
    record.plateLoad = plateLoad;

    // An unknown type such as 20 leaves here with its number stored, the push-pull defaults set
    // and the tube constants still zero.
    if (type < 0 || type >= kQelTubeTypeCount) return;
    const qelTubeTypeConstants& c = kQelTubeTypes[type];
    record.mu = c.mu;
    record.ex = c.ex;
    record.kg1 = c.kg1;
    record.kp = c.kp;
    record.kvb = c.kvb;
    record.plateResistance = c.plateResistanceKOhm;
    // The table holds picofarads and the record farads: 2.3 becomes 2.3e-12.
    record.gridCathodeCapacitance = c.gridCathodePf * 1e-12f;
    record.gridPlateCapacitance = c.gridPlatePf * 1e-12f;
}
