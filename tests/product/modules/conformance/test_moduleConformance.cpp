// What every module of the catalogue must do, in both engines: records, guard
// words, parameter ids, finite output and an allocation-free audio path.
#include "primitives/qelFile/qelFolders.h"
#include "tests/product/modules/conformance/qvConformanceSupport.h"
#include "tests/support/qvAllocationCounter.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qvtest_conformance;

// Modules that load factory files (the cabinet's impulse) find them in the build's factory folder.
class FactoryFolder : public ::testing::Environment {
public:
    void SetUp() override { g_sharedDirectory = QUOVANE_SHARE_DIR; }
};
const ::testing::Environment* const kFactoryFolder = ::testing::AddGlobalTestEnvironment(new FactoryFolder);

// Every catalogue entry, whatever its position: a name of its own, a category
// the editor shows, both allocators, and modules that answer to that name.
TEST(Catalogue, EveryEntryIsWholeAndNamedOnce)
{
    const std::vector<MODULE_CORE_INFO> stock = catalogue();
    ASSERT_FALSE(stock.empty());
    std::set<std::string> names;
    for (const MODULE_CORE_INFO& entry : stock) {
        SCOPED_TRACE(entry.name);
        EXPECT_FALSE(entry.name.empty());
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " is registered twice";
        EXPECT_GE(entry.category, kQvCategoryPreamps) << entry.name << " has no category of the editor";
        EXPECT_LE(entry.category, kQvCategoryTools) << entry.name << " has no category of the editor";
        EXPECT_TRUE(entry.available);
        ASSERT_NE(entry.create32, nullptr) << entry.name << " lacks its 32-bit allocator";
        ASSERT_NE(entry.create64, nullptr) << entry.name << " lacks its 64-bit allocator";
        forBothEngines(entry.name, [&](auto& unit) {
            EXPECT_STREQ(unit.module->getName(), entry.name.c_str()) << "the module answers to its catalogue name";
        });
    }
}

class Conformance : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { qvtest::clearMessages(); }
};

TEST_P(Conformance, RecordRoundTripsAndKeepsItsGuardWords)
{
    const std::string name = GetParam();
    forBothEngines(name, [&](auto& unit) {
        using U = std::decay_t<decltype(unit)>;
        auto& m = *unit.module;
        const int size = m.OnGetPresetSize();
        ASSERT_GT(size, 0);
        const std::vector<unsigned char> defaults = unit.record();

        // Random bytes in: the declared words are held to their ranges on the
        // way; a record so held goes in and comes out byte for byte.
        std::mt19937 random(7);
        std::vector<char> bytes(static_cast<size_t>(size) + 64);
        for (char& b : bytes) b = static_cast<char>(random());
        EXPECT_TRUE(m.OnSetPreset(bytes.data(), size));
        const std::vector<unsigned char> held = unit.record();
        EXPECT_TRUE(m.OnSetPreset(reinterpret_cast<const char*>(held.data()), size));
        EXPECT_EQ(unit.record(), held);
        EXPECT_TRUE(m.OnSetPreset(reinterpret_cast<const char*>(defaults.data()), size));
        EXPECT_EQ(unit.record(), defaults);
        EXPECT_TRUE(m.OnSetPreset(bytes.data(), size));

        // A module block through the base: the whole block is taken; one byte
        // short is refused and the defaults stay.
        std::unique_ptr<char[]> block(m.getPreset(QEL_PRESET_VERSION));
        const int blockSize = m.getPresetSize(QEL_PRESET_VERSION);
        U whole(name), shorter(name);
        EXPECT_TRUE(whole.module->setPreset(block.get(), blockSize, QEL_PRESET_VERSION));
        EXPECT_EQ(whole.record(), unit.record());
        shorter.module->setPreset(block.get(), blockSize - 1, QEL_PRESET_VERSION);
        EXPECT_EQ(shorter.record(), defaults);

        // A longer record: only the record's own bytes are copied, so the guard
        // words behind it stay (prepare and unprepare check them).
        std::vector<char> longer(bytes.rbegin(), bytes.rend());
        U exact(name);
        EXPECT_TRUE(exact.module->OnSetPreset(longer.data(), size));
        EXPECT_TRUE(m.OnSetPreset(longer.data(), static_cast<int>(longer.size())));
        EXPECT_EQ(unit.record(), exact.record());
        m.OnSetPreset(reinterpret_cast<const char*>(defaults.data()), size);
        qvtest::clearMessages();
        m.prepare();
        m.unprepare();
        EXPECT_TRUE(qvtest::messages().empty());
    });
}

TEST_P(Conformance, UnknownIdsAnswerZeroAndChangeNothing)
{
    forBothEngines(GetParam(), [](auto& unit) {
        auto& m = *unit.module;
        const std::vector<unsigned char> before = unit.record();
        for (int id : {-1, QEL_PARAMETER_COUNT, 4096, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(id);
            EXPECT_FALSE(m.paramToCore(id, 1.0f));
            EXPECT_FALSE(m.paramToCore(id, 3));
            EXPECT_FALSE(m.paramToCore(id, true));
            float f = 0;
            int i = 0;
            bool b = false;
            EXPECT_FALSE(m.paramFromCore(id, f));
            EXPECT_FALSE(m.paramFromCore(id, i));
            EXPECT_FALSE(m.paramFromCore(id, b));
        }
        EXPECT_EQ(unit.record(), before);
    });
}

TEST_P(Conformance, ExtremeValuesOnEveryOwnedIdGiveFiniteOutput)
{
    const float values[] = {0.0f,
                            -3.4e38f,
                            3.4e38f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min()};
    forBothEngines(GetParam(), [&](auto& unit) {
        if (unit.table() != nullptr) return;  // the declared table is checked id by id (test_declaredParams)
        auto& m = *unit.module;
        m.prepare();
        // The ids the module owns: those its float entry accepts.
        std::vector<int> owned;
        for (int id = 0; id < QEL_PARAMETER_COUNT; ++id)
            if (id != QEL_PARAM_ENABLE && m.paramToCore(id, 0.5f)) owned.push_back(id);
        m.OnSetPreset(nullptr, 0);
        for (float v : values) {
            SCOPED_TRACE(v);
            for (int id : owned) m.paramToCore(id, v);
            m.unprepare();
            m.prepare();
            EXPECT_TRUE(unit.runNoiseIsFinite(8192, 3));
            for (int id : owned) m.paramToCore(id, v);  // also on a prepared module
            EXPECT_TRUE(unit.runNoiseIsFinite(8192, 4));
            for (int id : owned) {
                float back = 0;
                m.paramFromCore(id, back);
                EXPECT_TRUE(std::isfinite(back)) << "id " << id;
            }
            m.OnSetPreset(nullptr, 0);
        }
    });
}

TEST_P(Conformance, ProcessingAllocatesNothing)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    forBothEngines(GetParam(), [](auto& unit) {
        unit.module->prepare();
        EXPECT_TRUE(unit.runNoiseIsFinite(4096, 1));  // warm-up
        const qvtest::AllocationCount count =
            qvtest::countAllocations([&] { EXPECT_TRUE(unit.runNoiseIsFinite(8192, 2)); });
        EXPECT_EQ(count.allocations, 0);
        EXPECT_EQ(count.frees, 0);
    });
}

// Plays blocks of 512 frames of a seeded mix (noise and a 440 Hz sine, both
// channels) through the prepared module; answers the output, both channels.
template <typename U>
std::vector<typename U::Sample> playMix(U& unit, int blocks, unsigned seed)
{
    using T = typename U::Sample;
    std::minstd_rand random(seed);
    std::vector<T> out;
    for (int b = 0; b < blocks; ++b) {
        for (auto& d : unit.data)
            for (size_t i = 0; i < d.size(); ++i)
                d[i] = static_cast<T>(0.3 * std::sin(2.0 * M_PI * 440.0 * double(b * 512 + int(i)) / 44100.0) +
                                      0.2 * (int(random() % 65536) - 32768) / 32768.0);
        unit.runBlock();
        for (const auto& d : unit.data) out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}

// A module given its own factory record plays as one that was only
// prepared: the rebuild at the prepare after a new record leaves no state
// behind that an action had set. A module with tube stages (whose records a
// damaged state can make wild) also starts clean after a record change: what
// its blocks heard on the record before is gone.
TEST_P(Conformance, ARecordChangeStartsTheBlocksCleanAndKeepsTheirSettings)
{
    const std::string name = GetParam();
    forBothEngines(name, [&](auto& unit) {
        using U = std::decay_t<decltype(unit)>;
        const std::vector<unsigned char> factory = unit.record();
        const int size = static_cast<int>(factory.size());
        unit.module->prepare();
        const auto prepared = playMix(unit, 16, 5);

        U loaded(name);
        loaded.module->OnSetPreset(reinterpret_cast<const char*>(factory.data()), size);
        loaded.module->prepare();
        EXPECT_TRUE(playMix(loaded, 16, 5) == prepared) << "the factory record loaded plays as the factory settings";

        qvTubeStageList stages;
        unit.module->setupTweakableList(&stages);
        if (stages.count == 0) return;
        U reloaded(name);
        reloaded.module->prepare();
        playMix(reloaded, 40, 9);
        reloaded.module->unprepare();
        reloaded.module->OnSetPreset(reinterpret_cast<const char*>(factory.data()), size);
        reloaded.module->prepare();
        EXPECT_TRUE(playMix(reloaded, 16, 5) == prepared) << "reloaded after playing, the record plays as new";
    });
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Conformance, ::testing::ValuesIn(catalogueNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
