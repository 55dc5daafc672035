// The output transformer's per-sample step (qelcTransformer::process) with the
// memories of one channel, or of both, held in locals for the length of a
// block loop, so that they stay in registers, and the supply's input factor
// formed once for a supply that holds for the run. The operations are the
// step's own in the same order, so every sample rounds as the transformer
// gives it. The memories go back to the transformer when the run ends.
#pragma once

#include "primitives/qelFilter/qelFilterRun.h"
#include "primitives/qelModeling/qelTransformer.h"

template <typename T, int P, typename C>
class qelTransformerRun {
public:
    using V = qelLane<T, C>;

    qelTransformerRun(qelcTransformer<T, P>& t, C c, V supply) noexcept
        : transformer(t), channel(c), ideal(t.ideal), idealFilter(t.idealFilter, c), primary(t.primaryFilter, c),
          secondary(t.secondaryFilter, c), inputFactor(T(1) - (T(1) - supply) * t.effectiveness),
          integral(qelGet(t.fluxIntegrator.integral, c)), previous(qelGet(t.fluxIntegrator.previous, c)),
          leak(t.fluxIntegrator.leak), inverseRateRatio(t.fluxIntegrator.inverseRateRatio),
          rateRatio(t.fluxIntegrator.rateRatio), direct(t.direct), tableMin(t.saturationTable.inputMin),
          tableScale(t.saturationTable.inverseStep)
    {
    }
    ~qelTransformerRun()
    {
        qelPut(transformer.fluxIntegrator.integral, channel, integral);
        qelPut(transformer.fluxIntegrator.previous, channel, previous);
    }
    qelTransformerRun(const qelTransformerRun&) = delete;
    qelTransformerRun& operator=(const qelTransformerRun&) = delete;

    // qelcTransformer::process at the run's supply. audio thread
    [[gnu::always_inline]] inline V step(V x, V& outputReference) noexcept
    {
        if (ideal) return idealFilter.step1st(x);
        const V d = primary.step1st(inputFactor * x);
        integral = (integral + d) * leak;
        const V flux = integral * inverseRateRatio;
        const V core = lookup(qelAbs(flux));
        const V v = qelIfGreater(flux, V(T(0)), core, -core);
        const V dv = (v - previous) * rateRatio;
        previous = v;
        const V o = direct * d + dv;
        outputReference = o;
        return secondary.step2nd(o);
    }

private:
    [[gnu::always_inline]] inline V lookup(V x) const noexcept
    {
        const auto& table = transformer.saturationTable;
        if constexpr (std::is_same<C, qelBoth>::value)
            return table.lookupPairAtPosition((x - tableMin) * tableScale, 0);
        else
            return table.lookupUpValue(x, 0);
    }

    qelcTransformer<T, P>& transformer;
    C channel;
    const bool ideal;
    qelFilterRun<T, P, C> idealFilter, primary, secondary;
    const V inputFactor;
    V integral, previous;
    // The flux integrator's constants and the table's scale in the lanes' form.
    const V leak, inverseRateRatio, rateRatio, direct, tableMin, tableScale;
};
