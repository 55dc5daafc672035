// A gain the DSP ramps: a write while the module runs reaches the samples over
// the ramp, the last lands on the value sent exactly, and a write applied at
// once (a prepare's) moves every sample of the next block.
#include "product/modules/amps/amp_harlundBasalt.h"
#include "product/modules/frame/qvRampedGain.h"
#include "tests/product/modules/dynamics/qvEffectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qvtest_fx;

namespace {

template <typename T>
class RampedGain : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(RampedGain, SampleTypes);

// Blocks of 7 over a ramp of 20: the stretch copy reads what at() reads, the
// values climb and the twentieth sample on is the target itself.
TYPED_TEST(RampedGain, RampsOverItsLengthAndLandsExactly)
{
    using T = TypeParam;
    qvRampedGain<T> gain(T(1));
    const T target = T(0.3);
    gain.set(target, 20);
    std::vector<T> seen;
    for (int block = 0; block < 4; ++block) {
        const auto stretch = gain.stretch();
        for (int i = 0; i < 7; ++i) {
            ASSERT_EQ(stretch.at(i), gain.at(i)) << block << " " << i;
            seen.push_back(gain.at(i));
        }
        gain.advance(7);
    }
    for (size_t n = 1; n < 19; ++n) EXPECT_LT(seen[n], seen[n - 1]) << n;
    for (size_t n = 19; n < seen.size(); ++n) EXPECT_EQ(seen[n], target) << n;
    EXPECT_FALSE(gain.isRamping());
    gain.set(T(2), 0);  // at once
    EXPECT_EQ(gain.at(0), T(2));
    EXPECT_EQ(gain.stretch().at(0), T(2));
}

// Through the frame: the amplifier's output level written before a block while
// it runs ramps inside the block (no piece of it steps); written before the
// first block it applies at once.
TEST(RampedGainRow, OutputLevelRampsWhileRunningAndJumpsBeforeTheFirstBlock)
{
    FxUnit<float, 0> unit("amp_harlundBasalt");
    ASSERT_NE(unit.module, nullptr);
    unit.module->prepare();
    auto& amp = unit.as<amp_harlundBasalt<float, 0>>();
    constexpr int kOutputLevel = 28;
    unit.module->paramToCore(kOutputLevel, -6.0f);
    EXPECT_FALSE(amp.chain.outputGain.isRamping());
    qelSafeStorage<float> buffers[2];
    std::vector<float> left(256, 0.0f), right(256, 0.0f);
    buffers[0].attach(left.data(), 256);
    buffers[1].attach(right.data(), 256);
    unit.module->processChainBlock(buffers, 256, 2);
    const float before = amp.chain.outputGain.value();
    unit.module->paramToCore(kOutputLevel, 6.0f);
    EXPECT_TRUE(amp.chain.outputGain.isRamping());
    EXPECT_EQ(amp.chain.outputGain.at(0), before + (amp.chain.outputGain.value() - before) / 441.0f);
    for (int block = 0; block < 2; ++block) unit.module->processChainBlock(buffers, 256, 2);
    EXPECT_FALSE(amp.chain.outputGain.isRamping());
    for (auto& b : buffers) b.attach(nullptr, 0);
}

}  // namespace
