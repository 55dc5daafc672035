// Program blobs whose tube-stage records hold hostile values: every amplifier,
// preamp and power amp of the catalogue, every word of every tube stage it
// lists, in both engines. Each blob loads, plays finite, and the module's sane
// program loaded afterwards plays as it did before.
#include "qvEngineTestSupport.h"

#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelTube/qelTubeSet.h"
#include "product/modules/frame/qvModuleFrame.h"
#include "tests/support/qvLogLines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace qvengine;

namespace {

// A value class, as the bits of a 4-byte word (an int word takes the same bits).
struct ValueClass {
    const char* name;
    uint32_t bits;
    int index;
};
constexpr ValueClass kFltMax{"FLT_MAX", 0x7f7fffffu, 0};
constexpr ValueClass kMinusFltMax{"-FLT_MAX", 0xff7fffffu, 1};
constexpr ValueClass kZero{"0", 0u, 2};
constexpr ValueClass kNaN{"NaN", 0x7fc00000u, 3};
constexpr ValueClass kPlusInf{"+inf", 0x7f800000u, 4};
constexpr ValueClass kMinusInf{"-inf", 0xff800000u, 5};

// Whether word group g of the m-th module meets value class c. A load costs a
// whole set-up of the module's stages, so each word of each module meets one
// class, turning with the module: over the catalogue's fourteen modules every
// word meets each of the six classes two or three times.
bool meets(const ValueClass& c, size_t g, int m)
{
    return (static_cast<size_t>(c.index) + g + static_cast<size_t>(m)) % 6 == 0;
}

// Words of TUBE_SET the stage never reads: filled together, one blob for all.
bool unreadWord(size_t at)
{
    return at == offsetof(TUBE_SET, unused64) || at == offsetof(TUBE_SET, unused68) ||
           at == offsetof(TUBE_SET, reserved120) || at == offsetof(TUBE_SET, plateGridFeedback) ||
           at == offsetof(TUBE_SET, unused136) || at == offsetof(TUBE_SET, unused148) ||
           at == offsetof(TUBE_SET, reserved152) || at >= offsetof(TUBE_SET, reserved156);
}

// The word groups of a stage record: each read word alone, then the unread ones.
std::vector<std::vector<size_t>> wordGroups()
{
    std::vector<std::vector<size_t>> groups;
    std::vector<size_t> unread;
    for (size_t at = 0; at < sizeof(TUBE_SET); at += 4) {
        if (unreadWord(at))
            unread.push_back(at);
        else
            groups.push_back({at});
    }
    groups.push_back(unread);
    return groups;
}

template <typename E>
std::string blobOf(E& engine)
{
    char* data = nullptr;
    int size = 0;
    engine.getPreset(&data, &size);
    std::unique_ptr<char[]> owned(data);
    return data != nullptr ? std::string(data, static_cast<size_t>(size)) : std::string();
}

constexpr int kHostileBlocks = 8;
constexpr int kSaneBlocks = 32;

// Loads blob and plays blocks of 64 frames of a sine; answers the output (left,
// right interleaved by block), or an empty vector when the load was refused.
template <typename E>
std::vector<float> loadAndPlay(E& engine, const std::string& blob, int blocks)
{
    if (engine.setPreset(blob.data(), static_cast<int>(blob.size()), false) <= 0) return {};
    engine.prepareProcessing();
    std::vector<float> out;
    float left[64], right[64];
    float* channels[2] = {left, right};
    for (int block = 0; block < blocks; ++block) {
        for (int i = 0; i < 64; ++i) left[i] = right[i] = 0.3f * std::sin(0.05f * static_cast<float>(block * 64 + i));
        engine.processReplacing32bit(channels, channels, 64);
        out.insert(out.end(), left, left + 64);
        out.insert(out.end(), right, right + 64);
    }
    return out;
}

// Level of the second half of a played output, dB.
double settledLevelDb(const std::vector<float>& out)
{
    double sum = 0;
    for (size_t i = out.size() / 2; i < out.size(); ++i) sum += static_cast<double>(out[i]) * out[i];
    return 10.0 * std::log10(sum / static_cast<double>(out.size() - out.size() / 2) + 1e-30);
}

// Both channels at 44.1 kHz, and a short run on silence at each load (the run
// itself is kept; its full length only costs time here).
template <typename E>
void setUpEngine(E& engine)
{
    engine.LoadModuleCoreList();
    engine.setExternalSampleRate(44100.0f);
    engine.setChannels(2);
    engine.setSettleLimitSeconds(0.02);
}

// The amplifiers, preamps and power amps: the modules with circuit records.
bool isAmpModule(const MODULE_CORE_INFO& info)
{
    return info.category == kQvCategoryAmps || info.category == kQvCategoryPreamps ||
           info.category == kQvCategoryPoweramps;
}

// The module of stock index alone in the chain.
template <typename E>
void aloneInChain(E& engine, size_t index)
{
    while (!engine.getModules().empty()) engine.deleteModule(engine.getModules().back());
    engine.insertModuleLast(static_cast<int>(index));
}

template <typename E>
class HostileTubeRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUpFolders();
        writeOptions("");
        qvtest::clearMessages();
    }
    void TearDown() override { qvtest::clearMessages(); }

    // Every tube stage of every amplifier, preamp and power amp holds value in
    // the word groups it meets, one group a load (the same words of all its
    // stages at once).
    void everyWordHolds(const ValueClass& value)
    {
        SCOPED_TRACE(value.name);
        E engine;
        setUpEngine(engine);
        const auto groups = wordGroups();
        int modules = 0, stages = 0;
        const std::vector<MODULE_CORE_INFO> stock = engine.getStock();
        for (size_t index = 0; index < stock.size(); ++index) {
            if (!isAmpModule(stock[index])) continue;
            SCOPED_TRACE(stock[index].name);
            // The module alone in the chain, its factory program as a blob.
            aloneInChain(engine, index);
            ASSERT_EQ(engine.getModules().size(), 1u);
            auto* module = engine.getModules()[0];
            auto* frame = dynamic_cast<qvDeclaredParams*>(module);
            ASSERT_NE(frame, nullptr);
            qvTubeStageList list;
            module->setupTweakableList(&list);
            if (list.count == 0) continue;
            const std::string sane = blobOf(engine);
            const int recordSize = module->getPresetSize(QEL_PRESET_VERSION);
            std::unique_ptr<char[]> record(module->getPreset(QEL_PRESET_VERSION));
            const auto found = std::search(sane.begin(), sane.end(), record.get(), record.get() + recordSize);
            ASSERT_NE(found, sane.end()) << "the module's record inside its program blob";
            // The record follows its block's header.
            const size_t recordAt = static_cast<size_t>(found - sane.begin()) + QEL_PRESET_HEADER_10;
            const auto* recordBase = frame->recordBytes();
            std::vector<size_t> stageAt;
            for (int k = 0; k < list.count; ++k)
                stageAt.push_back(recordAt + static_cast<size_t>(reinterpret_cast<const unsigned char*>(list.stages[k].record) -
                                                                 recordBase));
            ++modules;
            stages += list.count;

            const std::vector<float> before = loadAndPlay(engine, sane, kSaneBlocks);
            ASSERT_FALSE(before.empty());
            for (size_t g = 0; g < groups.size(); ++g) {
                if (!meets(value, g, modules - 1)) continue;
                const std::vector<size_t>& group = groups[g];
                std::string hostile = sane;
                for (size_t stage : stageAt)
                    for (size_t at : group)
                        for (int b = 0; b < 4; ++b) hostile[stage + at + b] = static_cast<char>(value.bits >> (8 * b));
                const std::vector<float> out = loadAndPlay(engine, hostile, kHostileBlocks);
                ASSERT_FALSE(out.empty()) << "word " << group[0] << " refused";
                const bool finite = std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); });
                ASSERT_TRUE(finite) << "word " << group[0];
            }
            const std::vector<float> after = loadAndPlay(engine, sane, kSaneBlocks);
            ASSERT_EQ(after.size(), before.size());
            if (std::is_same<E, TestLux<float, 0>>::value) {
                EXPECT_TRUE(after == before) << "the sane program plays as before, sample for sample";
            } else {
                // The 64-bit engine's four-times path keeps its filters' history
                // across program loads, so two loads of one program differ in
                // their samples: judged by the level of the settled second half.
                EXPECT_NEAR(settledLevelDb(after), settledLevelDb(before), 0.05) << "the sane program plays as before";
            }
        }
        // Six amplifiers, four preamps and four power amps list their stages.
        EXPECT_EQ(modules, 14);
        EXPECT_GE(stages, 100);
    }
};

using Precisions = ::testing::Types<TestLux<float, 0>, TestLux<double, 1>>;
TYPED_TEST_SUITE(HostileTubeRecords, Precisions);

// A finite word a circuit cannot have (one flipped exponent bit turns a power
// tube's amplification factor of 9.32 into 4e10) takes the factory stage's
// word at the load, as a non-finite one does; a word inside its range is kept.
TYPED_TEST(HostileTubeRecords, WordsOutsideTheirPhysicalRangeTakeTheFactorys)
{
    TypeParam engine;
    setUpEngine(engine);
    // The single tube stage keeps its record as stored (the amplifiers derive
    // some stage words from their controls at the set-up).
    engine.insertModuleLast(engine.findFirstFromStock("utl_tube"));
    ASSERT_EQ(engine.getModules().size(), 1u);
    const std::string sane = blobOf(engine);
    auto stageWords = [&engine](size_t at) {
        auto* module = engine.getModules()[0];
        qvTubeStageList list;
        module->setupTweakableList(&list);
        std::vector<float> words;
        for (int k = 0; k < list.count; ++k) {
            float32le word;
            std::memcpy(&word, reinterpret_cast<const unsigned char*>(list.stages[k].record) + at, 4);
            words.push_back(word.raw());
        }
        return words;
    };
    const struct {
        size_t at;
        float value;
        bool kept;
    } cases[] = {{offsetof(TUBE_SET, mu), 4.0e10f, false},         {offsetof(TUBE_SET, mu), -9.32f, false},
                 {offsetof(TUBE_SET, mu), 50.0f, true},             {offsetof(TUBE_SET, kg1), 1.0e-30f, false},
                 {offsetof(TUBE_SET, kp), 7.7e20f, false},          {offsetof(TUBE_SET, supplyVoltage), 2.5e9f, false},
                 {offsetof(TUBE_SET, supplyVoltage), 400.0f, true}, {offsetof(TUBE_SET, plateLoad), -4.0f, false},
                 {offsetof(TUBE_SET, cathodeCapacitor), 1e12f, false},
                 {offsetof(TUBE_SET, gridPlateCapacitance), 3.0f, false},
                 {offsetof(TUBE_SET, attenuation), 1000.0f, false}};
    const std::vector<float> before = loadAndPlay(engine, sane, kSaneBlocks);
    ASSERT_FALSE(before.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "word " << c.at << " = " << c.value);
        const std::vector<float> factory = stageWords(c.at);
        ASSERT_FALSE(factory.empty());
        // The same word of every stage the module lists.
        auto* module = engine.getModules()[0];
        qvTubeStageList list;
        module->setupTweakableList(&list);
        // The record itself (behind its module block's header) inside the blob.
        const auto* base = dynamic_cast<qvDeclaredParams*>(module)->recordBytes();
        const int recordSize = module->getPresetSize(QEL_PRESET_VERSION) - QEL_PRESET_HEADER_10;
        const char* recordAt = reinterpret_cast<const char*>(base);
        const auto found = std::search(sane.begin(), sane.end(), recordAt, recordAt + recordSize);
        ASSERT_NE(found, sane.end());
        std::string hostile = sane;
        float32le word;
        word = c.value;
        for (int k = 0; k < list.count; ++k) {
            const size_t stage = static_cast<size_t>(found - sane.begin()) +
                                 static_cast<size_t>(reinterpret_cast<const unsigned char*>(list.stages[k].record) - base);
            std::memcpy(&hostile[stage + c.at], &word, 4);
        }
        ASSERT_FALSE(loadAndPlay(engine, hostile, kHostileBlocks).empty());
        const std::vector<float> loaded = stageWords(c.at);
        for (size_t k = 0; k < loaded.size(); ++k) EXPECT_EQ(c.kept ? c.value : factory[k], loaded[k]) << "stage " << k;
        const std::vector<float> after = loadAndPlay(engine, sane, kSaneBlocks);
        EXPECT_NEAR(settledLevelDb(after), settledLevelDb(before), 0.05) << "the sane program plays as before";
    }
}

// The float words of the supply, transformer and conditioning records of every
// amplifier, preamp and power amp, all at a value no circuit has (a flipped
// exponent bit): at the load each takes the factory record's word, the blob
// plays finite and under the output ceiling, and the sane program loaded
// afterwards plays as before.
TYPED_TEST(HostileTubeRecords, CircuitWordsOutsideTheirPhysicalRangeTakeTheFactorys)
{
    std::vector<size_t> filterWords;
    for (size_t f = 0; f < 3; ++f)
        for (size_t w : {offsetof(GENFILTER_SET, frequency), offsetof(GENFILTER_SET, bandGainDb),
                         offsetof(GENFILTER_SET, q), offsetof(GENFILTER_SET, gainDb)}) {
            filterWords.push_back(offsetof(SIGNALIO_SET, inputShaping) + f * sizeof(GENFILTER_SET) + w);
            filterWords.push_back(offsetof(SIGNALIO_SET, outputShaping) + f * sizeof(GENFILTER_SET) + w);
        }
    std::vector<size_t> ioWords = filterWords;
    ioWords.push_back(offsetof(SIGNALIO_SET, nominalInputLevel));
    auto wordsOf = [&ioWords](int kind) -> std::vector<size_t> {
        if (kind == QEL_TWEAK_SUPPLY)
            return {offsetof(RECTIFIER_SET, drainAmount), offsetof(RECTIFIER_SET, chargeSpeed),
                    offsetof(RECTIFIER_SET, capacitorSize), offsetof(RECTIFIER_SET, influence)};
        if (kind == QEL_TWEAK_TRANSFORMER)
            return {offsetof(TRANSFORMER_SET, primaryHighPass), offsetof(TRANSFORMER_SET, secondaryLowPass),
                    offsetof(TRANSFORMER_SET, directContribution)};
        return ioWords;
    };
    TypeParam engine;
    setUpEngine(engine);
    int modules = 0;
    const std::vector<MODULE_CORE_INFO> stock = engine.getStock();
    for (size_t index = 0; index < stock.size(); ++index) {
        if (!isAmpModule(stock[index])) continue;
        SCOPED_TRACE(stock[index].name);
        aloneInChain(engine, index);
        ASSERT_EQ(engine.getModules().size(), 1u);
        qvTubeStageList list;
        engine.getModules()[0]->setupTweakableList(&list);
        if (list.circuitCount == 0) continue;
        ++modules;
        const std::string sane = blobOf(engine);
        // The factory record, as a module that was never prepared holds it.
        auto* made = engine.createNewModule(stock[index].name.c_str());
        std::unique_ptr<std::remove_pointer_t<decltype(made)>> fresh(made);
        ASSERT_NE(fresh, nullptr);
        const auto* factory = dynamic_cast<qvDeclaredParams*>(fresh.get())->recordBytes();
        auto* module = engine.getModules()[0];
        const auto* base = dynamic_cast<qvDeclaredParams*>(module)->recordBytes();
        const int recordSize = module->getPresetSize(QEL_PRESET_VERSION) - QEL_PRESET_HEADER_10;
        const auto found = std::search(sane.begin(), sane.end(), reinterpret_cast<const char*>(base),
                                       reinterpret_cast<const char*>(base) + recordSize);
        ASSERT_NE(found, sane.end());
        const size_t recordAt = static_cast<size_t>(found - sane.begin());
        std::string hostile = sane;
        std::vector<size_t> held;  // offsets inside the record
        float32le wild;
        wild = 4.0e10f;
        for (int k = 0; k < list.circuitCount; ++k) {
            const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(list.circuits[k].record) - base);
            for (size_t w : wordsOf(list.circuits[k].kind)) {
                std::memcpy(&hostile[recordAt + at + w], &wild, 4);
                held.push_back(at + w);
            }
        }
        const std::vector<float> before = loadAndPlay(engine, sane, kSaneBlocks);
        const std::vector<float> out = loadAndPlay(engine, hostile, kHostileBlocks);
        ASSERT_FALSE(out.empty());
        const auto* loaded = dynamic_cast<qvDeclaredParams*>(engine.getModules()[0])->recordBytes();
        for (size_t at : held) EXPECT_EQ(std::memcmp(loaded + at, factory + at, 4), 0) << "word " << at;
        for (float x : out) {
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_LT(std::fabs(x), kQelModuleOutputCeiling);
        }
        const std::vector<float> after = loadAndPlay(engine, sane, kSaneBlocks);
        EXPECT_NEAR(settledLevelDb(after), settledLevelDb(before), 0.05) << "the sane program plays as before";
    }
    EXPECT_GE(modules, 6);
}

// Nothing a circuit can be is held: every tube template, every program of the
// factory bank, the records its modules hold once prepared (the amplifiers
// derive stage words from their controls), and the records of every module
// with tube stages or circuit records with all its controls at their lowest
// and at their highest load without a word replaced.
TYPED_TEST(HostileTubeRecords, TemplatesFactoryProgramsAndControlExtremesPassTheRangesUntouched)
{
    for (int type = 0; type < kQelTubeTypeCount; ++type) {
        TUBE_SET stage, zeros;
        qelTubeLoadTemplate(type, stage);
        qvTubeStageList list;
        list.stages[0] = {&stage, nullptr};
        list.count = 1;
        EXPECT_FALSE(qvHoldTubeStages(list, reinterpret_cast<unsigned char*>(&stage),
                                      reinterpret_cast<const unsigned char*>(&zeros), sizeof stage, false, "template"))
            << "tube template " << type;
    }

    const std::string bankFolder = g_sharedDirectory + "/banks";
    ::mkdir(bankFolder.c_str(), 0700);
    qvtest::writeFile(bankFolder + "/0.bank", qvtest::readFile(std::string(QUOVANE_SHARE_DIR) + "/banks/0.bank"));
    TypeParam engine;
    setUpEngine(engine);
    ASSERT_TRUE(engine.selectBank(0));
    const qvtest::LogLines log;
    const int programs = engine.getProgramsInBank();
    EXPECT_GE(programs, 17);
    auto reload = [&engine] {
        const std::string blob = blobOf(engine);
        ASSERT_GT(engine.setPreset(blob.data(), static_cast<int>(blob.size()), false), 0);
        engine.prepareProcessing();
    };
    for (int k = 0; k < programs; ++k) {
        SCOPED_TRACE(testing::Message() << "program " << k);
        const int held = log.count(" word at ");
        ASSERT_TRUE(engine.loadProgram(k));
        engine.prepareProcessing();
        reload();
        EXPECT_EQ(log.count(" word at "), held) << "words held";
    }

    const std::vector<MODULE_CORE_INFO> stock = engine.getStock();
    for (size_t index = 0; index < stock.size(); ++index) {
        SCOPED_TRACE(stock[index].name);
        aloneInChain(engine, index);
        if (engine.getModules().size() != 1u) continue;
        qvTubeStageList list;
        engine.getModules()[0]->setupTweakableList(&list);
        if (list.count == 0 && list.circuitCount == 0) continue;
        for (const bool highest : {false, true}) {
            SCOPED_TRACE(highest ? "highest" : "lowest");
            const int held = log.count(" word at ");
            // A reload replaces the module.
            auto* table = dynamic_cast<qvDeclaredParams*>(engine.getModules()[0]);
            ASSERT_NE(table, nullptr);
            for (int r = 0; r < table->declaredParamCount(); ++r) {
                const qvParamInfo& info = table->declaredParam(r);
                float lo = 0.0f, hi = 0.0f;
                const int id = info.ids.primary();
                if (!info.writable || !qvRangeOf(info, id, lo, hi)) continue;
                if (info.kind == qvParamKind::Float)
                    engine.getModules()[0]->paramToCore(id, highest ? hi : lo);
                else if (info.kind == qvParamKind::Int)
                    engine.getModules()[0]->paramToCore(id, static_cast<int>(highest ? std::floor(hi) : std::ceil(lo)));
                else if (info.kind == qvParamKind::Switch)
                    engine.getModules()[0]->paramToCore(id, highest);
            }
            engine.prepareProcessing();
            reload();
            EXPECT_EQ(log.count(" word at "), held) << "words held";
        }
    }
}

TYPED_TEST(HostileTubeRecords, FltMaxInEveryWordLoadsAndPlaysFinite) { this->everyWordHolds(kFltMax); }
TYPED_TEST(HostileTubeRecords, MinusFltMaxInEveryWordLoadsAndPlaysFinite) { this->everyWordHolds(kMinusFltMax); }
TYPED_TEST(HostileTubeRecords, NaNInEveryWordLoadsAndPlaysFinite) { this->everyWordHolds(kNaN); }
TYPED_TEST(HostileTubeRecords, PlusInfinityInEveryWordLoadsAndPlaysFinite) { this->everyWordHolds(kPlusInf); }
TYPED_TEST(HostileTubeRecords, MinusInfinityInEveryWordLoadsAndPlaysFinite) { this->everyWordHolds(kMinusInf); }
TYPED_TEST(HostileTubeRecords, ZeroInEveryWordLoadsAndPlaysFinite) { this->everyWordHolds(kZero); }

}  // namespace
