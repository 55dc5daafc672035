// Stored description of one tube stage: the tube's constants for the tube
// equations and the circuit around it. The layout is a file format (it lives
// inside module presets, banks and host state blobs) and must not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "primitives/qelBase/qelTypes.h"

// Circuit forms of TUBE_SET::configuration.
enum : int {
    QEL_TUBE_PLATE_FOLLOWER = 0,
    QEL_TUBE_PUSH_PULL = 2,
    QEL_TUBE_SINGLE_ENDED = 3,
};

// Number of built-in tube types (0..17) and of tone characters (0..15).
constexpr int kQelTubeTypeCount = 18;
constexpr int kQelTubeCharacterCount = 16;

#pragma pack(push, 1)
struct TUBE_SET {
    int32le tubeType;                   // 0..17; other values count as pentode types
    float32le mu;                       // amplification factor
    float32le ex;                       // exponent of the plate current
    float32le kg1;                      // plate-current divisor
    float32le kp;                       // knee constant
    float32le kvb;                      // knee voltage constant (V^2 triode, V pentode)
    float32le couplingFrequency;        // output coupling high pass, Hz
    int32le character;                  // tone character 0..15
    float32le biasVoltage;              // grid bias used while forceBias is on, V
    float32le sagSupplyFactor;          // supply factor of the sagged curve (row 1)
    float32le supplyVoltage;            // V at the plate circuit
    boolxe forceBias;                   // use biasVoltage (pentode stages)
    boolxe disabled;                    // stage switched out (straight curve)
    float32le biasAdjust;               // V added to the grid bias
    float32le classBias;                // push-pull idle setting, 0 (class A) .. 1 (class B)
    int32le configuration;              // QEL_TUBE_PLATE_FOLLOWER, _PUSH_PULL or _SINGLE_ENDED
    float32le unused64;                 // not read; templates write 0.99
    float32le unused68;                 // not read; templates write 0.02
    float32le dynamicBiasAmount;        // dynamic bias shift strength (1 normal, 0 off)
    float32le trebleBoost;              // cathode treble boost 0..2
    float32le clipLimit;                // clip threshold factor
    float32le clipSoftness;             // 0 hard clip, 1 soft
    float32le cathodeResistor;          // kOhm
    float32le cathodeCapacitor;         // microfarads
    float32le plateLoad;                // kOhm: plate resistor (triode) or transformer impedance (pentode)
    float32le plateResistance;          // internal plate resistance, kOhm
    float32le gridCathodeCapacitance;   // farads
    float32le gridPlateCapacitance;     // farads
    float32le gridResistor;             // kOhm
    float32le attenuation;              // dB after the stage
    uint8_t reserved120[4];             // zero
    boolxe cathodeUnbypassed;           // no cathode capacitor
    float32le extraHeadroom;            // input headroom, dB
    float32le plateGridFeedback;        // dB; edited and stored, not used by the stage
    float32le unused136;                // not read; templates write 22.0
    float32le biasShiftTime;            // dynamic bias corner, Hz (<= 0.02 is replaced by 25 at set-up)
    boolxe finalStage;                  // output scaled back by the stage's own gain
    float32le unused148;                // not read; templates write 0
    uint8_t reserved152[4];             // zero
    float32le reserved156[6];           // zero

    TUBE_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(TUBE_SET) == 180, "TUBE_SET is a 180-byte stored record");
static_assert(offsetof(TUBE_SET, tubeType) == 0);
static_assert(offsetof(TUBE_SET, mu) == 4);
static_assert(offsetof(TUBE_SET, ex) == 8);
static_assert(offsetof(TUBE_SET, kg1) == 12);
static_assert(offsetof(TUBE_SET, kp) == 16);
static_assert(offsetof(TUBE_SET, kvb) == 20);
static_assert(offsetof(TUBE_SET, couplingFrequency) == 24);
static_assert(offsetof(TUBE_SET, character) == 28);
static_assert(offsetof(TUBE_SET, biasVoltage) == 32);
static_assert(offsetof(TUBE_SET, sagSupplyFactor) == 36);
static_assert(offsetof(TUBE_SET, supplyVoltage) == 40);
static_assert(offsetof(TUBE_SET, forceBias) == 44);
static_assert(offsetof(TUBE_SET, disabled) == 48);
static_assert(offsetof(TUBE_SET, biasAdjust) == 52);
static_assert(offsetof(TUBE_SET, classBias) == 56);
static_assert(offsetof(TUBE_SET, configuration) == 60);
static_assert(offsetof(TUBE_SET, unused64) == 64);
static_assert(offsetof(TUBE_SET, unused68) == 68);
static_assert(offsetof(TUBE_SET, dynamicBiasAmount) == 72);
static_assert(offsetof(TUBE_SET, trebleBoost) == 76);
static_assert(offsetof(TUBE_SET, clipLimit) == 80);
static_assert(offsetof(TUBE_SET, clipSoftness) == 84);
static_assert(offsetof(TUBE_SET, cathodeResistor) == 88);
static_assert(offsetof(TUBE_SET, cathodeCapacitor) == 92);
static_assert(offsetof(TUBE_SET, plateLoad) == 96);
static_assert(offsetof(TUBE_SET, plateResistance) == 100);
static_assert(offsetof(TUBE_SET, gridCathodeCapacitance) == 104);
static_assert(offsetof(TUBE_SET, gridPlateCapacitance) == 108);
static_assert(offsetof(TUBE_SET, gridResistor) == 112);
static_assert(offsetof(TUBE_SET, attenuation) == 116);
static_assert(offsetof(TUBE_SET, reserved120) == 120);
static_assert(offsetof(TUBE_SET, cathodeUnbypassed) == 124);
static_assert(offsetof(TUBE_SET, extraHeadroom) == 128);
static_assert(offsetof(TUBE_SET, plateGridFeedback) == 132);
static_assert(offsetof(TUBE_SET, unused136) == 136);
static_assert(offsetof(TUBE_SET, biasShiftTime) == 140);
static_assert(offsetof(TUBE_SET, finalStage) == 144);
static_assert(offsetof(TUBE_SET, unused148) == 148);
static_assert(offsetof(TUBE_SET, reserved152) == 152);
static_assert(offsetof(TUBE_SET, reserved156) == 156);

// ---------------------------------------------------------------------------
// Built-in tables (qelTubeTables.cpp), in the order and with the values of
// their source so they can be checked line by line.

// Internal constants of one built-in tube type.
struct qelTubeTypeConstants {
    const char* editorName;  // as the tube editor lists it
    bool triode;
    float mu, ex, kg1, kp, kvb;
    float plateResistanceKOhm;
    float gridCathodePf;  // stored in the record times 1e-12 (single precision)
    float gridPlatePf;
};
extern const qelTubeTypeConstants kQelTubeTypes[kQelTubeTypeCount];

// One filter design of a tone character (type codes of qelcGenfilter).
struct qelTubeVoicing {
    int type;
    float frequencyHz;
    float bandGainDb;
    float q;
};
struct qelTubeCharacter {
    const char* editorName;
    qelTubeVoicing pre;   // before the curve
    qelTubeVoicing post;  // after the curve
};
extern const qelTubeCharacter kQelTubeCharacters[kQelTubeCharacterCount];

// Editor name of a tube type, or "" outside 0..17.
const char* qelTubeTypeName(int type);
// Editor name of a character, or "" outside 0..15.
const char* qelTubeCharacterName(int character);

// Fills record with the template of a built-in type: everything zeroed, the
// circuit defaults of a triode (plate follower) or pentode (push-pull) stage,
// then the type's constants. Types outside 0..17 keep zero constants.
void qelTubeLoadTemplate(int type, TUBE_SET& record);
// True for the triode types 0, 1, 2, 4, 5, 6, 11, 12, 16, 17.
bool qelTubeIsTriode(int type);
