// The drive and dynamics modules' parameter handlers run under the engine's
// lock on whichever thread sends the id (automation and MIDI reach them on the
// audio thread): once prepared, none allocates.
#include "tests/product/modules/dynamics/qvEffectTestSupport.h"
#include "tests/support/qvAllocationCounter.h"

namespace {

using namespace qvtest_fx;

// Builds each named module in both engines, prepares it, finds the ids it accepts, and then counts
// allocations and frees while writing to those ids. The list grows before counting starts, so its
// own allocations stay out of the result.
class EffectHandlers : public ::testing::TestWithParam<const char*> {};

template <typename T, int Q>
void checkHandlers(const char* name)
{
    FxUnit<T, Q> u(name);
    ASSERT_NE(u.module, nullptr);
    u.module->prepare();
    std::vector<int> owned;
    // An id counts as owned when the float write returns true, so one answered only through
    // another overload is not in the list.
    for (int id = 0; id < QEL_PARAMETER_COUNT; ++id)
        if (id != QEL_PARAM_ENABLE && u.module->paramToCore(id, 0.5f)) owned.push_back(id);
    ASSERT_FALSE(owned.empty());
    // Every value is written as a float and then as a bool: 3 and 100 also send true, 0 and -7
    // also send false.
    for (float v : {0.0f, 3.0f, -7.0f, 100.0f}) {
        const qvtest::AllocationCount count = qvtest::countAllocations([&] {
            for (int id : owned) {
                u.module->paramToCore(id, v);
                u.module->paramToCore(id, v > 1.0f);
            }
        });
        EXPECT_EQ(count.allocations, 0) << v;
        EXPECT_EQ(count.frees, 0) << v;
    }
}

TEST_P(EffectHandlers, AllocateNothingOncePrepared)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    {
        SCOPED_TRACE("32-bit engine");
        checkHandlers<float, 0>(GetParam());
    }
    {
        SCOPED_TRACE("64-bit engine");
        checkHandlers<double, 1>(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(DriveAndDynamics, EffectHandlers,
                         ::testing::Values("compressor2", "compressor_tube", "ped_screamer", "compressor_simple",
                                           "ped_guvnor", "fx_noisegate", "limiter"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
