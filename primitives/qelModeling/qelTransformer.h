// Output transformer: primary high pass, leaky flux integral through a
// saturating core curve, differentiation back to a voltage, a share of direct
// signal and the secondary low pass. The supply's charge state scales the input.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelDiffint.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLut.h"

#pragma pack(push, 1)
struct TRANSFORMER_SET {
    int32le transformerTemplate;   // 0 is ideal; -1 from loadTemplate2
    float32le primaryHighPass;     // Hz
    float32le secondaryLowPass;    // Hz
    float32le directContribution;  // share of the input that bypasses the core
    float32le matching;            // > 0 sets the core size, else the template does
    float32le fluxLeakage;         // per sample at 44100 Hz
    int32le reserved[13];

    TRANSFORMER_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(TRANSFORMER_SET) == 76, "TRANSFORMER_SET is a 76-byte stored record");
static_assert(offsetof(TRANSFORMER_SET, transformerTemplate) == 0);
static_assert(offsetof(TRANSFORMER_SET, primaryHighPass) == 4);
static_assert(offsetof(TRANSFORMER_SET, secondaryLowPass) == 8);
static_assert(offsetof(TRANSFORMER_SET, directContribution) == 12);
static_assert(offsetof(TRANSFORMER_SET, matching) == 16);
static_assert(offsetof(TRANSFORMER_SET, fluxLeakage) == 20);
static_assert(offsetof(TRANSFORMER_SET, reserved) == 24);

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcTransformer : public qelcLutTransferFunction<T, P> {
public:
    static constexpr int kTableSize = 2048;

    qelcTransformer() = default;

    static void loadTemplate(int number, TRANSFORMER_SET& settings);
    static void loadTemplate2(float matching, TRANSFORMER_SET& settings);

    // effectiveness: how much an empty supply lowers the input (0..1).
    void setup(T rate, const TRANSFORMER_SET* settings, bool boost, float effectiveness);

    // One sample of one channel (0 or 1); supply is the charge state at the start
    // of the sample. outputReference receives the output before the secondary low
    // pass (left alone by the ideal transformer). audio thread
    // Channel 0 or 1, or qelBoth.
    template <typename C>
    inline qelLane<T, C> process(qelLane<T, C> x, C channel, qelLane<T, C> supply, qelLane<T, C>& outputReference) noexcept
    {
        return finish(core(x, channel, supply, outputReference), channel);
    }

    // process in two parts: core answers the signal before the output filter
    // (writing the feedback reference as process does) and finish runs that
    // filter, so that the filter, which feeds nothing back, can run later over
    // a block. finish(core(x)) is process(x), bit for bit. audio thread
    template <typename C>
    inline qelLane<T, C> core(qelLane<T, C> x, C channel, qelLane<T, C> supply, qelLane<T, C>& outputReference) noexcept
    {
        using V = qelLane<T, C>;
        if (ideal) return x;
        const V c = (T(1) - (T(1) - supply) * effectiveness) * x;
        const V d = primaryFilter.inline_process_1st(c, channel);
        const V i = (qelGet(fluxIntegrator.integral, channel) + d) * fluxIntegrator.leak;
        qelPut(fluxIntegrator.integral, channel, i);
        const V flux = i * fluxIntegrator.inverseRateRatio;
        const V curve = saturationTable.lookupUpValue(qelAbs(flux), 0);
        const V v = qelIfGreater(flux, V(T(0)), curve, -curve);
        const V dv = (v - qelGet(fluxIntegrator.previous, channel)) * fluxIntegrator.rateRatio;
        qelPut(fluxIntegrator.previous, channel, v);
        const V o = direct * d + dv;
        outputReference = o;
        return o;
    }
    template <typename C>
    inline qelLane<T, C> finish(qelLane<T, C> x, C channel) noexcept
    {
        if (ideal) return idealFilter.inline_process_1st(x, channel);
        return secondaryFilter.inline_process_2nd(x, channel);
    }

    // The core curve: S atan(x / S).
    T transferFunction(T x) override;

    qelcAutoLut<kTableSize, 1, T, P> saturationTable;
    qelcDiffint<T, P> fluxIntegrator;
    qelcGenfilter<T, P> idealFilter;
    qelcGenfilter<T, P> primaryFilter;
    qelcGenfilter<T, P> secondaryFilter;
    T direct = 0;
    T effectiveness = 0;
    bool ideal = true;
    T coreScale = 0;
    T inverseCoreScale = 1;
};

extern template class qelcTransformer<float, 0>;
extern template class qelcTransformer<double, 1>;
