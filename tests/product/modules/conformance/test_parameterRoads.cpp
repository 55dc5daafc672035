// Every road a value takes to a catalogue module (the module hook, a knob's
// float to an int row, host automation in the parameter's unit and
// normalised, a mapped controller, a stored program) holds it to the
// parameter's range, an int row's float to its step, for every answered id of
// every module on the frame, in both engines; the output stays finite and
// bounded, and the module plays again once a sane value follows.
#include "tests/product/modules/conformance/qvConformanceSupport.h"
#include "tests/support/qvTest.h"

#include "primitives/qelFile/qelFolders.h"

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using namespace qvtest_conformance;

// Puts one catalogue module into a real engine and sends it values by each way that its row
// supports, then checks what the module holds and what it plays. RoadEngine builds the chain and
// renders a continuous sine through it; checkEveryRoad walks rows, ids, roads and values, works
// out the expected result beside each send, reads it back through paramFromCore and renders a
// block. After each road the setting found at the start is written again and the sound must
// return. One engine serves all ids of a module, so that return also prepares the next road.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// +60 dBFS: above what any range end gives a -12 dBFS input (the compressor's
// output level at +16 dB on its make-up reaches +48 dBFS), far below the blow-ups
// an unheld value gave (+77 dBFS, 1e12 and more).
constexpr float kBound = 1000.0f;
// Frames per rendered block. The engine's buffers and the step of the sine's phase both use it, so
// they change together.
constexpr int kBlock = 256;

// The product engine with the whole catalogue and one module in its chain.
template <typename T, int Q>
class RoadEngine : public QvKxNative_lux<T, Q> {
public:
    using Module = qelcModuleCore<T, Q>;

    // The order matters: the catalogue must be registered before a module can be made by name, and
    // the module is prepared before it joins the chain. If the name is unknown the chain stays
    // empty, and checkEveryRoad stops at its null check.
    explicit RoadEngine(const std::string& name) : QvKxNative_lux<T, Q>(nullptr)
    {
        qvRegisterCatalogue(this->getStock());
        // Ranges are judged here, not start-up: a short settling keeps the many
        // program loads of the stored-program road quick.
        this->setSettleLimitSeconds(0.05);
        this->setExternalSampleRate(44100.0f);
        this->setChannels(2);
        Module* module = this->createNewModule(name.c_str());
        if (module == nullptr) return;
        module->prepare();
        {
            // The chain and the parameter map change under one lock, so no other thread sees the
            // new module without its map. The lock ends before prepareProcessing is called.
            std::lock_guard<qelEngineLock> guard(this->getCriticalSectionGUI());
            this->getModules().push_back(module);
            this->verifyParamMap(this->getParamMap(), this->getModules());
        }
        this->prepareProcessing();
    }
    // Looked up at each call rather than kept, so a caller gets the module that is in the chain
    // now, also after a program load.
    Module* module() { return this->getModules().empty() ? nullptr : this->getModules()[0]; }
    // Null when the module does not derive from qvDeclaredParams, and also when there is no
    // module, since a dynamic_cast of a null pointer gives null.
    qvDeclaredParams* table() { return dynamic_cast<qvDeclaredParams*>(module()); }

    // One block of a -12 dBFS 220 Hz sine on both channels; the peak of the
    // output, infinite when a sample is not finite.
    float render()
    {
        for (int i = 0; i < kBlock; ++i)
            left[i] = right[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * double(phase + i) / 44100.0));
        // The phase runs on from block to block, so the sine has no jump at a block's edge that
        // could be taken for a fault of the module.
        phase += kBlock;
        float* channels[2] = {left, right};
        // Input and output are the same buffers, so the module works in place and the samples read
        // below are its output.
        this->processReplacing32bit(channels, channels, kBlock);
        float peak = 0.0f;
        // Once the peak is infinite it stays so, because the maximum of infinity and a later
        // finite sample is infinity. One bad sample anywhere in the block is therefore enough.
        for (float v : left) peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : kInf;
        for (float v : right) peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : kInf;
        return peak;
    }
    // Renders until the output is audible (the reset worker may need a moment,
    // more on a busy machine); false when it stays silent for two minutes.
    bool playsAgain()
    {
        // Uses the steady clock, which a change of the system time cannot move, so the limit holds
        // on any machine.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            const float peak = render();
            // Above 1e-4, which is -80 dBFS, counts as sounding. An infinite peak does not count,
            // so a module stuck on values that are not finite runs into the time limit.
            if (peak > 1e-4f && std::isfinite(peak)) return true;
            // Gives other threads a turn, since the module may depend on one of them before it
            // sounds again.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    float left[kBlock] = {};
    float right[kBlock] = {};
    long phase = 0;
};

// The roads differ in where a value is converted and held, which is why each has its own test
// values and its own expected result below.
enum class Road { Hook, Knob, HostUnits, HostNormalised, Midi, Program };
const char* roadName(Road r)
{
    switch (r) {
    case Road::Hook: return "module hook";
    case Road::Knob: return "a knob's float to an int row";
    case Road::HostUnits: return "host automation in units";
    case Road::HostNormalised: return "host automation normalised";
    case Road::Midi: return "controller";
    case Road::Program: return "stored program";
    }
    return "";
}

// Copies the bytes out instead of casting the pointer, so an unaligned offset in a saved program
// is no problem. A wide value is narrowed to float.
float floatAt(const unsigned char* bytes, bool wide)
{
    if (wide) {
        double d;
        std::memcpy(&d, bytes, 8);
        return static_cast<float>(d);
    }
    float f;
    std::memcpy(&f, bytes, 4);
    return f;
}

class Roads : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        qelSetupSharedRoot("Quovane LUX", "Harlund Electronics");
        qelSetupResourceRootShared("");
        qvtest::clearMessages();
        // Set before the test body builds its engine, so a message raised during start-up or a
        // program load already has its answer.
        qvtest::setMessageAnswer(QEL_MB_OK);
    }
};

template <typename T, int Q>
void checkEveryRoad(const std::string& name)
{
    RoadEngine<T, Q> engine(name);
    ASSERT_NE(engine.module(), nullptr);
    // Leaves this helper only; the caller goes on to the other engine, where the same module is
    // skipped again.
    if (engine.table() == nullptr) GTEST_SKIP() << "not on the frame";
    const int rows = engine.table()->declaredParamCount();
    for (int r = 0; r < rows; ++r) {
        // A copy, not a reference: the stored-program road loads programs inside this loop, and
        // the table is asked for again afterwards rather than kept.
        const qvParamInfo info = engine.table()->declaredParam(r);
        if (!info.writable || !info.appliesOnAudioThread) continue;
        if (info.kind != qvParamKind::Float && info.kind != qvParamKind::Int) continue;
        for (int id : info.ids.id) {
            if (id < 0) continue;
            SCOPED_TRACE(testing::Message() << "id " << id);
            float lo = 0.0f, hi = 0.0f;
            if (!qvRangeOf(info, id, lo, hi)) {
                ADD_FAILURE() << name << ": id " << id << " has no range: name it in the row by an id constant "
                              << "declared with its facts (qvFloatFacts, qvIntFacts or qvSwitchFacts in the "
                              << "module's qv<Name>Id, or a shared one of product/modules/frame/qvSharedParams.h), "
                              << "or give the row .range()";
                continue;
            }
            const AUTO_PARAMETER_INFO& record = engine.getParameterInfo(id);
            // Equal ends mean that the table gives no usable range. The strict comparison also
            // keeps the span used as a divisor on the normalised road above zero.
            const bool tableFloat = record.valueType == QEL_PARAM_TYPE_FLOAT && record.minimum < record.maximum;
            const bool isFloat = info.kind == qvParamKind::Float;
            const int hostIndex = record.automationIndex;
            // The sane value to come back to: the factory setting as the module reads it.
            float saneFloat = 0.0f;
            int saneInt = 0;
            // Read before this id is written. Both forms are tried, and the one that fits the
            // row's kind is written back after each road.
            engine.module()->paramFromCore(id, saneFloat);
            engine.module()->paramFromCore(id, saneInt);

            const bool tableInt = record.valueType == QEL_PARAM_TYPE_INT && record.minimum < record.maximum;
            std::vector<Road> roads = {Road::Hook, Road::Program};
            if (!isFloat) roads.push_back(Road::Knob);
            // The host roads need a host index and a table type that agrees with the row's kind;
            // otherwise the expected value below would follow the wrong rounding.
            if (hostIndex >= 0 && ((isFloat && tableFloat) || (!isFloat && tableInt)))
                roads.insert(roads.end(), {Road::HostUnits, Road::HostNormalised});
            if (isFloat && tableFloat) roads.push_back(Road::Midi);
            for (Road road : roads) {
                SCOPED_TRACE(roadName(road));
                // The values suit the road: positions just outside 0 to 1 for the normalised one,
                // data bytes with the top bit set for the controller, fractions near both ends
                // where a float meets an int row, and the ends with their nearest neighbours for
                // floats.
                std::vector<float> values;
                if (road == Road::HostNormalised)
                    values = {0.0f, 1.0f, -1e-7f, std::nextafter(1.0f, 2.0f), FLT_MAX, -FLT_MAX, kNaN, kInf, -kInf};
                else if (road == Road::Midi)
                    values = {0, 127, 128, 200, 255};
                else if (road == Road::Knob)
                    values = {lo, hi, lo + 0.6f, hi - 0.4f, lo + 1.995f, lo - 1.0f, hi + 1.0f, FLT_MAX, -FLT_MAX, kNaN, kInf,
                              -kInf};
                else if (road == Road::HostUnits && !isFloat)
                    values = {record.minimum, record.maximum, record.minimum + 1.995f, record.maximum - 0.4f,
                              record.minimum - 1.0f, record.maximum + 1.0f, kNaN, kInf};
                else if (isFloat)
                    values = {lo, hi, std::nextafter(lo, -FLT_MAX), std::nextafter(hi, FLT_MAX), FLT_MAX, -FLT_MAX,
                              kNaN, kInf, -kInf};
                else
                    values = {lo, hi, lo - 1.0f, hi + 1.0f, float(INT_MIN), float(INT_MAX)};
                for (float v : values) {
                    SCOPED_TRACE(v);
                    float expected = kNaN;  // NaN: anything within the range
                    switch (road) {
                    case Road::Hook:
                        if (isFloat) {
                            engine.module()->paramToCore(id, v);
                            expected = std::clamp(qelCleanFloat(v), lo, hi);
                        } else {
                            // Clamped as a double before the cast, because converting a float
                            // outside int's range is undefined. INT_MAX as a float is 2147483648,
                            // one too many, and becomes 2147483647 here.
                            engine.module()->paramToCore(id, static_cast<int>(std::clamp(double(v), -2147483648.0, 2147483647.0)));
                            expected = std::clamp(v, std::ceil(lo), std::floor(hi));
                        }
                        break;
                    case Road::Knob:
                        // A float written to an int row stores its step.
                        engine.module()->paramToCore(id, v);
                        // Held to the range first, then turned into a step, then held to the whole
                        // numbers inside the range, because a step may land beyond an end that is
                        // not whole.
                        expected = std::clamp(static_cast<float>(qvStepOf(qvHeldToRange(v, lo, hi))), std::ceil(lo),
                                              std::floor(hi));
                        break;
                    case Road::HostUnits:
                        if (std::isfinite(v) && isFloat)
                            expected = std::clamp(std::clamp(v, record.minimum, record.maximum), lo, hi);
                        else if (std::isfinite(v))
                            expected = std::clamp(static_cast<float>(qvStepOf(std::clamp(v, record.minimum, record.maximum))),
                                                  std::ceil(lo), std::floor(hi));
                        // A value that is not finite has to be refused, and the answer must say
                        // so. The engine's cached value is checked in both cases, so a refused
                        // value must not have reached it either.
                        EXPECT_EQ(engine.setPluginAutomationFloat(hostIndex, v) != 0, std::isfinite(v));
                        EXPECT_TRUE(std::isfinite(engine.getParameterCache(id)));
                        EXPECT_GE(engine.getParameterCache(id), record.minimum);
                        EXPECT_LE(engine.getParameterCache(id), record.maximum);
                        break;
                    case Road::HostNormalised: {
                        EXPECT_EQ(engine.setPluginAutomationFloat_0_1(hostIndex, v) != 0, std::isfinite(v));
                        // Read back after refused values too, so the position the host sees stays
                        // between 0 and 1; the small slack at the top allows for rounding in the
                        // division.
                        const float x = engine.getHostAutomationFloat_0_1_Now(hostIndex);
                        EXPECT_GE(x, 0.0f);
                        EXPECT_LE(x, 1.0f + 1e-6f);
                        if (!isFloat && std::isfinite(v)) {
                            // The host's position becomes a step, and the host reads that step's position.
                            const float span = record.maximum - record.minimum;
                            const float step = std::clamp(
                                static_cast<float>(qvStepOf(record.minimum + span * std::clamp(v, 0.0f, 1.0f))),
                                std::ceil(lo), std::floor(hi));
                            expected = step;
                            EXPECT_FLOAT_EQ(x, (step - record.minimum) / span);
                        }
                        break;
                    }
                    case Road::Midi: {
                        // The mapping names status 0xB0 while the message below comes with 0xB3, a
                        // control change on another channel, and it is expected to act all the
                        // same.
                        engine.createNewMidiMap(0, id, 0xB0, 7);
                        const int b = static_cast<int>(v);
                        // The first data byte with its top bit set still names controller 7.
                        engine.processMidiMessage(0xB3, static_cast<unsigned char>(b == 255 ? 0x87 : 7),
                                                  static_cast<unsigned char>(b));
                        // Only the low seven bits of the data byte count: 128 acts as 0, 255 as
                        // 127, and 200 as 72. In a range of 0 to 10 that last one gives 72 / 127 *
                        // 10, about 5.67.
                        expected = std::clamp(record.minimum + (record.maximum - record.minimum) * ((b & 0x7F) / 127.0f),
                                              lo, hi);
                        break;
                    }
                    case Road::Program: {
                        // The value as a damaged or foreign file holds it, in the record's word.
                        const int at = engine.table()->declaredParamOffset(r);
                        // A row without a word in the record has nothing to overwrite, so this
                        // goes on to the next value and skips the checks below the switch.
                        if (at < 0) continue;
                        char* data = nullptr;
                        int length = 0;
                        ASSERT_TRUE(engine.OnGetPreset(&data, &length, false));
                        // The engine hands over an array that the caller must free, so it gets an
                        // owner before anything below can return.
                        std::unique_ptr<char[]> blob(data);
                        const int n = static_cast<int>(engine.getParamMap().size());
                        // The place of the word depends on the number of entries in the parameter
                        // map: two entries put 76 + 32 + 40 = 148 bytes before the preset header.
                        // The same sum is used for the reading below, so the two must change
                        // together.
                        char* word = blob.get() + 76 + 16 * n + 40 + QEL_PRESET_HEADER_10 + at;
                        if (!isFloat) {
                            const int32_t i = static_cast<int32_t>(std::clamp(double(v), -2147483648.0, 2147483647.0));
                            std::memcpy(word, &i, 4);
                        } else if (info.wide) {
                            // A wide row's word is eight bytes long, and widening keeps infinities
                            // and NaN, so the damaged value arrives unchanged.
                            const double d = v;
                            std::memcpy(word, &d, 8);
                        } else {
                            std::memcpy(word, &v, 4);
                        }
                        ASSERT_TRUE(engine.OnSetPreset(blob.get(), length, false));
                        // Loading may replace the module, so it is checked again before anything
                        // is read through it.
                        ASSERT_NE(engine.module(), nullptr);
                        engine.prepareProcessing();
                        // What the module now holds is what its blob holds, within the range.
                        ASSERT_TRUE(engine.OnGetPreset(&data, &length, false));
                        // Until this line the old blob is still owned by the pointer; the reset
                        // frees it and takes over the newly saved one.
                        blob.reset(data);
                        const int atNow = engine.table()->declaredParamOffset(r);
                        if (atNow >= 0 && isFloat) {
                            const unsigned char* bytes = reinterpret_cast<unsigned char*>(blob.get()) + 76 + 16 * n + 40 +
                                                         QEL_PRESET_HEADER_10 + atNow;
                            const float stored = floatAt(bytes, info.wide);
                            EXPECT_TRUE(std::isfinite(stored));
                            // The saved bytes must equal the live record, so a value held in the
                            // module but saved unheld, or the other way round, is found here.
                            EXPECT_EQ(std::memcmp(bytes, engine.table()->recordBytes() + atNow, info.wide ? 8 : 4), 0);
                        }
                        // Only a finite value in a row that stores it raw can be predicted.
                        // Otherwise the expected value stays NaN, and the range and finiteness
                        // checks decide.
                        if (isFloat && std::isfinite(v) && info.storesRaw) expected = std::clamp(v, lo, hi);
                        break;
                    }
                    }
                    if (isFloat) {
                        // Starts as NaN so that a read which answers without delivering a value
                        // fails the finiteness check.
                        float back = kNaN;
                        if (engine.module()->paramFromCore(id, back) || info.answersRead == false) {
                            // A raw row must match exactly. Others go through a conversion and
                            // back, and get a slack that grows with the range: 2 for an upper end
                            // of 20000, and 0.0001 for one of 1 or less.
                            const float tolerance = info.storesRaw ? 0.0f : 1e-4f * std::max(1.0f, std::fabs(hi));
                            if (engine.table()->declaredParamOffset(r) >= 0) {
                                EXPECT_TRUE(std::isfinite(back)) << back;
                            }
                            if (info.answersRead && engine.table()->declaredParamOffset(r) >= 0) {
                                EXPECT_GE(back, lo - tolerance);
                                EXPECT_LE(back, hi + tolerance);
                                // A law may not give every value back (a curve factor has a floor).
                                if (!std::isnan(expected) && info.storesRaw) {
                                    EXPECT_NEAR(back, expected, tolerance);
                                }
                            }
                        }
                    } else {
                        // Starts at the lowest int, so a value left untouched by the read falls
                        // below the range and fails the first check.
                        int back = INT_MIN;
                        const bool answered = engine.module()->paramFromCore(id, back);
                        if (engine.table()->declaredParamOffset(r) >= 0) {
                            EXPECT_GE(back, std::ceil(lo));
                            EXPECT_LE(back, std::floor(hi));
                            if (!std::isnan(expected)) {
                                EXPECT_EQ(back, static_cast<int>(expected)) << "the step stored";
                            }
                            float asFloat = kNaN;
                            // The float form of an int row must show the stored step itself, not
                            // the fraction that was sent.
                            if (answered && engine.module()->paramFromCore(id, asFloat)) {
                                EXPECT_EQ(asFloat, static_cast<float>(back)) << "read as a float, the step it holds";
                            }
                        }
                    }
                    // One block after each value, so the module has to process while it holds the
                    // extreme, not only store it.
                    const float peak = engine.render();
                    EXPECT_TRUE(std::isfinite(peak));
                    EXPECT_LT(peak, kBound);
                }
                // Takes the controller mapping away before the next road, so it does not outlast
                // the test of this id.
                if (road == Road::Midi) engine.createNewMidiMap(0, id, -1, -1);
                // A sane value brings the sound back, whatever came before it.
                if (isFloat)
                    engine.module()->paramToCore(id, saneFloat);
                else
                    engine.module()->paramToCore(id, saneInt);
                // Each road ends here with the factory value in place, so a module silenced by one
                // road is reported under that road's name and not under the next.
                EXPECT_TRUE(engine.playsAgain()) << "silent after a sane value";
            }
        }
    }
}

TEST_P(Roads, EveryRoadHoldsEveryAnsweredIdToItsRange)
{
    {
        // Each engine is built and torn down inside its own call, so the 64-bit pass starts from
        // factory settings.
        SCOPED_TRACE("32-bit engine");
        checkEveryRoad<float, 0>(GetParam());
    }
    {
        SCOPED_TRACE("64-bit engine");
        checkEveryRoad<double, 1>(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Roads, ::testing::ValuesIn(catalogueNames()), testName);

}  // namespace
