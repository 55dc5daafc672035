// Diode clipper of the pedal models: identity up to a threshold, logarithmic
// above, sampled into a table and read per sample as an odd function.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelLut.h"

#pragma pack(push, 1)
struct DIODE_SET {
    float32le threshold;     // input level up to which the curve is the identity
    float32le curvature;     // larger values compress harder
    int32le normaliseTable;  // 2006: scale the table so its last entry is 10
    int32le diodeType;       // template number (not used by the set-up)
    int32le reserved[16];

    DIODE_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(DIODE_SET) == 80, "DIODE_SET is an 80-byte record");
static_assert(offsetof(DIODE_SET, threshold) == 0);
static_assert(offsetof(DIODE_SET, curvature) == 4);
static_assert(offsetof(DIODE_SET, normaliseTable) == 8);
static_assert(offsetof(DIODE_SET, diodeType) == 12);
static_assert(offsetof(DIODE_SET, reserved) == 16);

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcDiode : public qelcLutTransferFunction<T, P> {
public:
    static constexpr int kBins = 8192;
    static constexpr T kInputMax = T(30);
    static constexpr int kSmoothHalfWidth = 10;

    qelcDiode() = default;
    ~qelcDiode() override = default;

    // Writes template type (1..11) into record; other types change only the
    // normalise flag (to 0) and the type number.
    static void loadTemplate(int type, DIODE_SET& record);

    // Samples the curve over 0..30 (rate is not used); smooth rounds the knee.
    void setup(T rate, const DIODE_SET* record, bool smooth);

    T transferFunction(T x) override;

    // sign(x) * table(|x|). audio thread
    inline T process(T x) const noexcept
    {
        const T y = curveTable.lookupUpValue(std::abs(x), 0);
        return x < T(0) ? -y : y;
    }

    DIODE_SET settings;
    qelcAutoLut<kBins, 1, T, P> curveTable;
    T curvature = 0;
    T inverseCurvature = 1;
    T threshold = 0;
};

extern template class qelcDiode<float, 0>;
extern template class qelcDiode<double, 1>;
