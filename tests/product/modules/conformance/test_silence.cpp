// After a loud burst, silence, every block in the floating-point modes the
// engine runs its blocks in (flush to zero, denormals are zero): no output
// sample is ever denormal; the 32-bit engine reaches exact zeros within 10 s
// (30 s for delays and reverbs, at factory settings); the 64-bit engine's tail
// is below 1e-15 after the same time and still falling (its exact zeros come
// only after about a minute).
#include "tests/product/modules/conformance/qvConformanceSupport.h"
#include "tests/support/qvTest.h"

#include <cstdio>
#include <set>

namespace {

using namespace qvtest_conformance;

// fx_volume: the spatialiser's ambience is a reverb (1.2 s at factory settings).
const std::set<std::string> kLongTails = {"delay2", "stereo_delay", "reverb_2", "fx_02", "reverb_3", "fx_volume"};

// Measured departures from the rule, each for its module to shed. A departure
// lists denormal output samples, or a tail that keeps moving: it stays below
// tailBound and does not grow (the 32-bit engine without exact zeros, the
// 64-bit engine above 1e-15 after the time).
struct Departure {
    const char* name;
    int precision;  // 0: 32-bit engine, 1: 64-bit engine
    bool denormalOutput;
    double tailBound;  // 0: none
};
const Departure kDepartures[] = {
    // A designed slow decay: the reverb's factory echo (0.7 every 370 ms,
    // damped) falls about half a decade a second.
    {"fx_02", 0, false, 1e-13},
    {"fx_02", 1, false, 1e-14},
    // Since their tube stages round plate values at signal scale, the 64-bit
    // Quarry's tail falls from about 6e-15 to 1.3e-15 in the last second
    // measured and the Diruzeruvu's from 6.5e-14 to 3e-14, where the coarser
    // rounding at the idle plate level used to stop in a fixed point sooner.
    {"amp_harlundQuarry", 1, false, 3e-15},
    {"amp_harlundDiruzeruvu", 1, false, 6e-14},
};

Departure departureOf(const std::string& name, int precision)
{
    for (const Departure& d : kDepartures)
        if (name == d.name && precision == d.precision) return d;
    return {"", precision, false, 0.0};
}

template <typename T>
bool isDenormal(T x)
{
    return x != T(0) && std::fpclassify(x) == FP_SUBNORMAL;
}

struct Tail {
    double exactZeroAfter = 0;  // seconds of silence after which every sample was 0; -1: never
    double lastSecondPeak = 0;
    double secondToLastPeak = 0;
    long denormals = 0;
};

template <typename U>
Tail silenceAfterBurst(U& unit, double seconds)
{
    using T = typename U::Sample;
    auto& m = *unit.module;
    m.setCurrentProcessingChannels(2);
    m.prepare();
    const double rate = m.getSampleRate();
    const long second = static_cast<long>(rate);
    unit.runNoiseIsFinite(static_cast<int>(second), 9);
    Tail tail;
    const long total = static_cast<long>(seconds * rate);
    long lastNonZero = -1;
    for (long done = 0; done < total; done += 512) {
        for (auto& d : unit.data) std::fill(d.begin(), d.end(), T(0));
        unit.runBlock();
        for (int i = 0; i < 512; ++i)
            for (const auto& d : unit.data) {
                const T y = d[i];
                if (isDenormal(y)) ++tail.denormals;
                const double a = std::abs(static_cast<double>(y));
                if (a != 0.0) lastNonZero = done + i;
                if (done + i >= total - second) tail.lastSecondPeak = std::max(tail.lastSecondPeak, a);
                else if (done + i >= total - 2 * second)
                    tail.secondToLastPeak = std::max(tail.secondToLastPeak, a);
            }
    }
    tail.exactZeroAfter = lastNonZero + 1 >= total ? -1.0 : static_cast<double>(lastNonZero + 1) / rate;
    std::printf("silence %s (%s): exact zeros after %.2f s; peaks of the last two seconds %.1e, %.1e; %ld denormal samples\n",
                m.getName(), sizeof(T) == 4 ? "float" : "double", tail.exactZeroAfter, tail.secondToLastPeak,
                tail.lastSecondPeak, tail.denormals);
    return tail;
}

class Silence : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { qvtest::clearMessages(); }
    double seconds() const { return kLongTails.count(GetParam()) != 0 ? 30.0 : 10.0; }
};

TEST_P(Silence, FloatTailEndsInExactZerosAndNeverDenormal)
{
    Unit<float, 0> unit(GetParam());
    ASSERT_NE(unit.module, nullptr);
    const Tail tail = silenceAfterBurst(unit, seconds());
    const Departure d = departureOf(GetParam(), 0);
    if (!d.denormalOutput) {
        EXPECT_EQ(tail.denormals, 0);
    }
    if (d.tailBound > 0.0) {
        EXPECT_LT(tail.lastSecondPeak, d.tailBound);
        EXPECT_LE(tail.lastSecondPeak, tail.secondToLastPeak * 1.01);
    } else {
        EXPECT_GE(tail.exactZeroAfter, 0.0) << "peak of the last second " << tail.lastSecondPeak;
    }
}

TEST_P(Silence, DoubleTailFallsBelowFemtoAndNeverDenormal)
{
    Unit<double, 1> unit(GetParam());
    ASSERT_NE(unit.module, nullptr);
    const Tail tail = silenceAfterBurst(unit, seconds());
    const Departure d = departureOf(GetParam(), 1);
    if (!d.denormalOutput) {
        EXPECT_EQ(tail.denormals, 0);
    }
    EXPECT_LT(tail.lastSecondPeak, d.tailBound > 0.0 ? d.tailBound : 1e-15);
    if (tail.lastSecondPeak > 0.0) {
        EXPECT_LE(tail.lastSecondPeak, tail.secondToLastPeak * 1.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Silence, ::testing::ValuesIn(catalogueNames()), testName);

}  // namespace
