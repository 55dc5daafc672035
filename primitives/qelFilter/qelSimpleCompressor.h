// Compressor of the compressor pedal, limiter and power-amplifier modules: a
// smoothed input level mapped to a gain through a soft-knee logarithmic curve.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLut.h"

#pragma pack(push, 1)
struct SIMPLECOMPRESSOR_SET {
    float32le thresholdDb;  // dB; the lowest float means a threshold of 0
    float32le compression;  // curve factor; 0 (or below) gives a hard limiter
    float32le attackMs;     // smoothing time; 0 or less means 10
    int32le reserved[8];
};
#pragma pack(pop)

static_assert(sizeof(SIMPLECOMPRESSOR_SET) == 44, "SIMPLECOMPRESSOR_SET is a 44-byte stored record");
static_assert(offsetof(SIMPLECOMPRESSOR_SET, thresholdDb) == 0);
static_assert(offsetof(SIMPLECOMPRESSOR_SET, compression) == 4);
static_assert(offsetof(SIMPLECOMPRESSOR_SET, attackMs) == 8);
static_assert(offsetof(SIMPLECOMPRESSOR_SET, reserved) == 12);

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcSimpleCompressor : public qelcLutTransferFunction<T, P> {
public:
    static constexpr T kDetectorLimit = T(20);  // also the table's input range

    qelcSimpleCompressor() = default;
    ~qelcSimpleCompressor() override = default;

    // Full (re)configuration; resetLevel clears the smoothed level.
    void setup(T rate, const SIMPLECOMPRESSOR_SET* record, bool resetLevel);
    // Changes only the smoothing time (0 or less means 10 ms).
    void setSpeedMs(T ms);

    // Static curve: identity up to the threshold, logarithmic above.
    T transferFunction(T x) override;

    // One sample: smooth |x| (limited to 20), look the gain up, apply it.
    // audio thread
    inline T process(T x) noexcept
    {
        const T a = std::abs(x);
        const T detector = a < kDetectorLimit ? a : kDetectorLimit;  // NaN counts as 20
        const T s = smoother.inline_process_1st_denorm(detector, 0);
        level = s;
        if (!tableReady) return x;
        return x * gainTable.lookupUpValue(s, 0);
    }

    // Gain at the current level (1 while no table exists), for meters.
    T currentGain() const noexcept { return tableReady ? gainTable.lookupUpValue(level, 0) : T(1); }

    T level = 0;
    T compression = 0;
    T curveScale = 1;
    T threshold = 0;
    T sampleRate = 44100;
    bool tableReady = false;
    qelcAutoLut<2048, 1, T, P> gainTable;
    qelcGenfilter<T, P> smoother;
};

extern template class qelcSimpleCompressor<float, 0>;
extern template class qelcSimpleCompressor<double, 1>;
