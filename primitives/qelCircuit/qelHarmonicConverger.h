// Harmonic converger of the Cobalt models: a settings record kept in their
// presets and a set-up that configures its members. It processes no samples.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelModeling/qelTransformer.h"

#pragma pack(push, 1)
struct HARMONICCONVERGER_SET {
    float32le lowPassHz;  // corner of the low pass
    float32le lowPassQ;   // Q of the low pass
    float32le gainDb;     // level law (kLevelLaw)
    float32le drive;      // scales driveScale

    HARMONICCONVERGER_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(HARMONICCONVERGER_SET) == 16, "HARMONICCONVERGER_SET is a 16-byte stored record");
static_assert(offsetof(HARMONICCONVERGER_SET, lowPassHz) == 0);
static_assert(offsetof(HARMONICCONVERGER_SET, lowPassQ) == 4);
static_assert(offsetof(HARMONICCONVERGER_SET, gainDb) == 8);
static_assert(offsetof(HARMONICCONVERGER_SET, drive) == 12);

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcHarmonicConverger {
public:
    qelcHarmonicConverger() = default;
    virtual ~qelcHarmonicConverger() = default;

    static void loadTemplate(HARMONICCONVERGER_SET* record);
    // Reads the record (no copy is kept) and configures the members.
    void setup(T rate, const HARMONICCONVERGER_SET* record);

    qelcGenfilter<T, P> lowPassFilter;
    qelcGenfilter<T, P> highPassFilters[3];
    T gainFactor = 1;
    T driveScale = 15;
    T inverseDriveScale = T(1) / T(15);
    qelcTransformer<T, P> transformer;
};

extern template class qelcHarmonicConverger<float, 0>;
extern template class qelcHarmonicConverger<double, 1>;
