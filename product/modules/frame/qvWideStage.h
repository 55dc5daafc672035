// A double-precision tube stage inside a chain of either sample type. The
// first triode of the three-channel and two-channel amplifiers of the second
// group computes in double precision even in the 32-bit engine: the sample is
// widened to double before the stage and its result rounded back after it.
#pragma once

#include "primitives/qelFilter/qelLanes.h"
#include "primitives/qelTube/qelTube.h"

// The stage type such a chain holds in both engines.
using qvWideTube = qelcTube3<double, 1>;

// A sample (or a lockstep pair) widened to double, lane by lane.
inline double qvWiden(float x) noexcept { return static_cast<double>(x); }
inline double qvWiden(double x) noexcept { return x; }
inline qelPairD qvWiden(qelPairF x) noexcept { return qelWiden(x); }
inline qelPairD qvWiden(qelPairD x) noexcept { return x; }

// A double value rounded to the chain's value type V, lane by lane (each lane
// rounds as the scalar conversion does).
template <typename V>
struct qvNarrowTo;
template <>
struct qvNarrowTo<float> {
    static float from(double x) noexcept { return static_cast<float>(x); }
};
template <>
struct qvNarrowTo<double> {
    static double from(double x) noexcept { return x; }
};
template <>
struct qvNarrowTo<qelPairF> {
    static qelPairF from(qelPairD x) noexcept { return qelNarrow(x); }
};
template <>
struct qvNarrowTo<qelPairD> {
    static qelPairD from(qelPairD x) noexcept { return x; }
};

// The plate follower of a double stage on x at full supply (supply weight 1),
// for channel c (0, 1 or qelBoth), answered in x's type. audio thread
template <typename V, typename C>
inline V qvWideTriode(qvWideTube& stage, V x, C c) noexcept
{
    using W = decltype(qvWiden(x));
    return qvNarrowTo<V>::from(stage.process_triode(qvWiden(x), W(1.0), c));
}
