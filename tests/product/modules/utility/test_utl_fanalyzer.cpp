// Frequency analyser: the order in which the block read hands out the rings,
// its settings and its bound on reads.
#include "tests/product/modules/utility/qvUtilityTestSupport.h"
#include "product/modules/utility/utl_fanalyzer.h"
#include "tests/support/qvAllocationCounter.h"

namespace {

using namespace qvtest_utl;

template <typename E>
class AnalyserTest : public ::testing::Test {};
TYPED_TEST_SUITE(AnalyserTest, Engines);

// The buffer starts at -1, a value none of these tests expects, so an entry the read leaves alone
// shows up as a mismatch.
template <typename U>
std::vector<float> readRing(U& unit, int id, int n)
{
    std::vector<float> out(static_cast<size_t>(n), -1.0f);
    EXPECT_TRUE(unit.module->paramFromCore(id, out.data(), n));
    return out;
}

TYPED_TEST(AnalyserTest, BlockReadGivesTheOldestThenTheNewestBackwards)
{
    using T = typename TypeParam::T;
    ToolUnit<TypeParam> unit("utl_fanalyzer");
    unit.module->prepare();
    const T a = T(0.25), b = T(-0.5), c = T(0.75);
    std::vector<T> three{a, b, c};
    unit.runMono(three);
    // The ring holds 4096 samples and starts as zeros. After three samples its oldest entry is
    // still a zero, so that comes first, followed by c, b and a from the newest back.
    EXPECT_EQ(readRing(unit, 135, 4), (std::vector<float>{0.0f, float(c), float(b), float(a)}));
    const std::vector<float> whole = readRing(unit, 135, 4096);
    for (size_t i = 4; i < whole.size(); ++i) ASSERT_EQ(whole[i], 0.0f) << i;
    // One channel handed in: the right ring keeps its zeros.
    for (float v : readRing(unit, 136, 4096)) ASSERT_EQ(v, 0.0f);
}

TYPED_TEST(AnalyserTest, AfterFiveThousandSamplesTheReadStartsAtSample905)
{
    using T = typename TypeParam::T;
    ToolUnit<TypeParam> unit("utl_fanalyzer");
    unit.module->prepare();
    std::vector<T> left(5000), right(5000);
    for (int i = 0; i < 5000; ++i) {
        left[i] = T(i + 1);  // s1 .. s5000
        right[i] = T(-(i + 1));
    }
    std::vector<std::vector<T>> io{left, right};
    // 4096 is not a multiple of 300, so the ring wraps in the middle of the block that carries
    // samples 3901 to 4200.
    unit.run(io, 300);
    const std::vector<float> l = readRing(unit, 135, 5000);
    // Of 5000 samples a ring of 4096 keeps s905 to s5000. The oldest comes first; index 1 then
    // gives 5001 - 1 = 5000 and index 4095 gives 906.
    EXPECT_EQ(l[0], 905.0f);
    for (int i = 1; i < 4096; ++i) ASSERT_EQ(l[i], float(5001 - i)) << i;  // s5000 .. s906
    for (int i = 4096; i < 5000; ++i) ASSERT_EQ(l[i], 0.0f) << i;
    // A short read keeps the same order: the one oldest sample, then the newest. It does not give
    // the two latest samples.
    const std::vector<float> r = readRing(unit, 136, 2);
    EXPECT_EQ(r, (std::vector<float>{-905.0f, -5000.0f}));
    // A prepare starts both rings again.
    unit.module->unprepare();
    unit.module->prepare();
    for (float v : readRing(unit, 135, 4096)) ASSERT_EQ(v, 0.0f);
}

TYPED_TEST(AnalyserTest, ReadsAreBoundedAndReuseTheirScratch)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    ToolUnit<TypeParam> unit("utl_fanalyzer");
    // Before any prepare the rings read as zeros.
    for (float v : readRing(unit, 136, 16)) EXPECT_EQ(v, 0.0f);
    unit.module->prepare();
    std::vector<float> out(4096);
    // The output vector is made before counting starts, so its own allocation stays out of the
    // figure. readRing would make a new vector inside the count.
    const qvtest::AllocationCount count = qvtest::countAllocations([&] {
        EXPECT_TRUE(unit.module->paramFromCore(qvAnalyserId::LeftRing, out.data(), 4096));
        EXPECT_TRUE(unit.module->paramFromCore(qvAnalyserId::RightRing, out.data(), 4096));
    });
    EXPECT_EQ(count.allocations, 0);
    // A count of zero or less still answers true; there is just nothing to copy.
    EXPECT_TRUE(unit.module->paramFromCore(qvAnalyserId::LeftRing, out.data(), 0));
    EXPECT_TRUE(unit.module->paramFromCore(qvAnalyserId::LeftRing, out.data(), -5));
    // More than any real ring could hold is refused and nothing is written.
    std::vector<float> huge(65537, 9.0f);
    // The limit of 65536 is inclusive. One entry more is refused as a whole instead of being cut
    // short, which the untouched 9 shows.
    EXPECT_FALSE(unit.module->paramFromCore(qvAnalyserId::LeftRing, huge.data(), 65537));
    EXPECT_EQ(huge[0], 9.0f);
    EXPECT_TRUE(unit.module->paramFromCore(qvAnalyserId::LeftRing, huge.data(), 65536));
    EXPECT_EQ(huge[0], 0.0f);
    EXPECT_FALSE(unit.module->paramFromCore(134, out.data(), 16));
}

TYPED_TEST(AnalyserTest, SettingsAreStoredRawAndReadCleaned)
{
    ToolUnit<TypeParam> unit("utl_fanalyzer");
    auto& m = *unit.module;
    EXPECT_EQ(unit.readFloat(qvAnalyserId::Alinearity), 6.0f);
    EXPECT_EQ(unit.readFloat(qvAnalyserId::DbOffset), 0.0f);
    // Both flags start at the opposite of the expected default, so a read that answers true
    // without writing anything fails here.
    bool mean = true, slow = false;
    EXPECT_TRUE(m.paramFromCore(qvAnalyserId::BuildMean, mean));
    EXPECT_TRUE(m.paramFromCore(qvAnalyserId::Slow, slow));
    EXPECT_FALSE(mean);
    EXPECT_TRUE(slow);
    const auto defaults = unit.record();
    // The record keeps a set flag as 2006 and a cleared one as 0, with BuildMean at byte 8 and
    // Slow at byte 12.
    EXPECT_EQ(getInt(defaults, 12), 2006);

    EXPECT_TRUE(m.paramToCore(qvAnalyserId::Alinearity, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(getFloat(unit.record(), 0), 0.5f);  // cleaned, then held to -1..20
    EXPECT_EQ(unit.readFloat(qvAnalyserId::Alinearity), 0.5f);
    EXPECT_TRUE(m.paramToCore(qvAnalyserId::DbOffset, -12.0f));
    EXPECT_EQ(unit.readFloat(qvAnalyserId::DbOffset), -12.0f);
    EXPECT_TRUE(m.paramToCore(qvAnalyserId::BuildMean, true));
    EXPECT_TRUE(m.paramToCore(qvAnalyserId::Slow, false));
    EXPECT_EQ(getInt(unit.record(), 8), 2006);
    EXPECT_EQ(getInt(unit.record(), 12), 0);

    // Defaults come back; the reserved words keep what they hold.
    auto bytes = unit.record();
    // These two marks lie outside the four settings, which fill bytes 0 to 15.
    putInt(bytes, 16, 77);
    putInt(bytes, 76, -3);
    unit.setRecord(bytes);
    m.OnSetPreset(nullptr, 0);
    auto after = unit.record();
    EXPECT_EQ(getFloat(after, 0), 6.0f);
    EXPECT_EQ(getFloat(after, 4), 0.0f);
    EXPECT_EQ(getInt(after, 8), 0);
    EXPECT_EQ(getInt(after, 12), 2006);
    EXPECT_EQ(getInt(after, 16), 77);
    EXPECT_EQ(getInt(after, 76), -3);
}

}  // namespace
