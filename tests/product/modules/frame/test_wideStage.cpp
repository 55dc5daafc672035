// The double-precision first triode of a float chain: it computes exactly as
// the all-double stage does and only its result is rounded, in both the
// one-channel and the lockstep form.
#include "product/modules/frame/qvAmpCircuit.h"
#include "product/modules/frame/qvWideStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

// Every stage in these tests is set up from this record, so a difference between two outputs comes
// from the arithmetic or the channel handling and not from the circuit.
TUBE_SET triodeRecord()
{
    TUBE_SET r;
    qvWriteTubeRow(r, 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::couplingFrequency, 15}});
    return r;
}

std::vector<float> drive(int n, double hz, double amplitude)
{
    std::vector<float> x(n);
    // The phase is worked out from the index in double precision and rounded once per sample, so
    // no error builds up over the run.
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / kRate));
    return x;
}

TEST(WideStage, FloatChainGetsTheDoubleStageRoundedOnce)
{
    TUBE_SET record = triodeRecord();
    qvWideTube reference, wide;
    qelcTube3<float, 0> single;
    ASSERT_TRUE(reference.setup(float(kRate), &record));
    ASSERT_TRUE(wide.setup(float(kRate), &record));
    ASSERT_TRUE(single.setup(float(kRate), &record));

    const std::vector<float> x = drive(8820, 997.0, 2.0);
    double wideError = 0.0, singleError = 0.0, peak = 0.0;
    for (float v : x) {
        const double exact = reference.process_triode(double(v), 1.0, 0);
        // Both tubes are of the same type and get the same input, so they stay in step; after the
        // assertion wideError holds nothing but the error of one rounding to float.
        const float y = qvWideTriode(wide, v, 0);
        ASSERT_EQ(y, static_cast<float>(exact));
        wideError = std::max(wideError, std::abs(double(y) - exact));
        singleError = std::max(singleError, std::abs(double(single.process_triode(v, 1.0f, 0)) - exact));
        peak = std::max(peak, std::abs(exact));
    }
    // A nearly silent output would make the error comparison below meaningless, so the stage must
    // have produced a real signal first.
    ASSERT_GT(peak, 0.1);
    // A float stage drifts well beyond one rounding of the result.
    EXPECT_GT(singleError, 8.0 * wideError);
}

TEST(WideStage, LockstepPairEqualsTwoOneChannelRuns)
{
    TUBE_SET record = triodeRecord();
    qvWideTube pairStage, oneStage;
    ASSERT_TRUE(pairStage.setup(float(kRate), &record));
    ASSERT_TRUE(oneStage.setup(float(kRate), &record));

    const std::vector<float> left = drive(4410, 440.0, 1.5);
    const std::vector<float> right = drive(4410, 1250.0, 0.4);
    std::vector<float> pairOut[2], oneOut[2];
    for (size_t i = 0; i < left.size(); ++i) {
        const qelPairF y = qvWideTriode(pairStage, qelPairF(left[i], right[i]), qelBoth{});
        pairOut[0].push_back(y.lane(0));
        pairOut[1].push_back(y.lane(1));
    }
    // One object runs the whole left signal on channel 0 and then the right on channel 1. The
    // results can match the lockstep run only if each channel keeps its own state.
    for (size_t i = 0; i < left.size(); ++i) oneOut[0].push_back(qvWideTriode(oneStage, left[i], 0));
    for (size_t i = 0; i < right.size(); ++i) oneOut[1].push_back(qvWideTriode(oneStage, right[i], 1));
    EXPECT_EQ(pairOut[0], oneOut[0]);
    EXPECT_EQ(pairOut[1], oneOut[1]);
}

TEST(WideStage, DoubleChainPassesTheStageThroughUnchanged)
{
    TUBE_SET record = triodeRecord();
    qvWideTube reference, wide;
    ASSERT_TRUE(reference.setup(float(kRate), &record));
    ASSERT_TRUE(wide.setup(float(kRate), &record));
    for (float v : drive(2000, 330.0, 3.0)) {
        // The factor gives the inputs digits that a float cannot hold, so a rounding to single
        // precision in the path would break the exact comparison.
        const double x = double(v) * 0.987654321;
        ASSERT_EQ(qvWideTriode(wide, x, 0), reference.process_triode(x, 1.0, 0));
    }
}

}  // namespace
