// A filter's coefficients and one channel's (or both channels') memories held
// in locals for the length of a block loop, so that they stay in registers:
// the per-sample steps of qelcGenfilter read and write the memories through
// the object, which puts a store and a load into every recursion. The steps
// below are the same operations in the same order, so every sample rounds as
// the object's own steps give it. The memories go back to the filter when the
// run ends (or at store()).
#pragma once

#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLanes.h"

#include <type_traits>

template <typename T, int P, typename C>
class qelFilterRun {
public:
    using V = qelLane<T, C>;

    // A run that is not live stores nothing back (a loop written for two
    // channels running one).
    qelFilterRun(qelcGenfilter<T, P>& f, C c, bool live = true) noexcept
        : filter(f), channel(c), live(live), fb0(f.fb0), fb1(f.fb1), fa1(f.fa1), nb0(f.nb0), nb1(f.nb1), nb2(f.nb2), na1(f.na1),
          na2(f.na2), x1(qelGet(f.x1, c)), x2(qelGet(f.x2, c)), y1(qelGet(f.y1, c)), y2(qelGet(f.y2, c))
    {
    }
    ~qelFilterRun() { store(); }
    qelFilterRun(const qelFilterRun&) = delete;
    qelFilterRun& operator=(const qelFilterRun&) = delete;

    // qelcGenfilter::inline_process_2nd_denorm. audio thread
    [[gnu::always_inline]] inline V step2nd(V x) noexcept
    {
        const V y = qelFlushDenorm((((nb0 * x + nb1 * x1) + nb2 * x2) - na1 * y1) - na2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // The second-order step with the feedback of the previous output added
    // last: its recursion is one product and one difference long instead of
    // two differences. Rounds differently from step2nd. audio thread
    [[gnu::always_inline]] inline V step2ndShortLoop(V x) noexcept
    {
        const V y = qelFlushDenorm((((nb0 * x + nb1 * x1) + nb2 * x2) - na2 * y2) - na1 * y1);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // step2nd whose flush masks only when a lane needs it (qelFlushDenormRare):
    // the same values, a shorter recursion. audio thread
    [[gnu::always_inline]] inline V step2ndRare(V x) noexcept
    {
        const V y = flushRare((((nb0 * x + nb1 * x1) + nb2 * x2) - na1 * y1) - na2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // qelcGenfilter::inline_process_1st_denorm. audio thread
    [[gnu::always_inline]] inline V step1st(V x) noexcept
    {
        const V y = qelFlushDenorm((fb0 * x + fb1 * x1) + fa1 * y1);
        y1 = y;
        x1 = x;
        return y;
    }

    void store() noexcept
    {
        if (!live) return;
        qelPut(filter.x1, channel, x1);
        qelPut(filter.x2, channel, x2);
        qelPut(filter.y1, channel, y1);
        qelPut(filter.y2, channel, y2);
    }

private:
    static V flushRare(V y) noexcept
    {
        if constexpr (std::is_same<C, qelBoth>::value)
            return qelFlushDenormRare(y);
        else
            return qelFlushDenorm(y);
    }

    qelcGenfilter<T, P>& filter;
    C channel;
    bool live;
    const T fb0, fb1, fa1, nb0, nb1, nb2, na1, na2;
    V x1, x2, y1, y2;
};
