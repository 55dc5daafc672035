// The six-string tuner, driven with a recording panel installed: decimation,
// hop and search windows, when analyses run, string readings, note entries
// and their limits, silence and the record.
#include "product/modules/utility/utl_multi_tuner.h"
#include "tests/product/modules/utility/qvUtilityTestSupport.h"
#include "tests/support/qvAllocationCounter.h"

namespace {

using namespace qvtest_utl;

template <typename E>
class MultiTunerTest : public ::testing::Test {
protected:
    using T = typename E::T;
    static constexpr int Q = E::Q;
    using Module = utl_multi_tuner<T, Q>;
    using Analyser = qvStringAnalyser<T, Q>;

    // The result starts as NaN, so a read that writes nothing fails both the nearness and the
    // finiteness checks. Cents ids are two apart, as note ids are, while ratio ids are
    // consecutive.
    static float cents(ToolUnit<E>& unit, int string)
    {
        float v = std::numeric_limits<float>::quiet_NaN();
        unit.module->paramFromCore(qvMultiTunerId::FirstCents + 2 * string, v);
        return v;
    }
    static float ratio(ToolUnit<E>& unit, int string)
    {
        float v = std::numeric_limits<float>::quiet_NaN();
        unit.module->paramFromCore(qvMultiTunerId::FirstRatio + string, v);
        return v;
    }
    static std::string noteName(ToolUnit<E>& unit, int string)
    {
        wxString text;
        unit.module->paramFromCore(qvMultiTunerId::FirstNote + 2 * string, text);
        return std::string(text.utf8_str());
    }
    // A plucked tone run for 2.5 s; answers the string's cents after it.
    static float readString(double hz, int string, unsigned seed = 1)
    {
        ToolUnit<E> unit("utl_multi_tuner");
        unit.openPanel();
        unit.module->prepare();
        // The tone must outlast the first analysis, which needs 8192 decimated samples: 65536 /
        // 44100 = 1.49 s at 44.1 kHz and 286720 / 176400 = 1.63 s at 176.4 kHz.
        std::vector<T> x = pluckedTone<T>(hz, unit.rate(), 2.5, seed);
        unit.runMono(x, 512);
        return cents(unit, string);
    }
};
TYPED_TEST_SUITE(MultiTunerTest, Engines);

// The open strings at 440 Hz: note entries and frequencies.
struct OpenString {
    // Index into the note table, where twelve entries make an octave and entry 24 is 110 Hz. The
    // number in the name is the entry divided by 12, so it changes at A: entry 19 is E 1 and entry
    // 24 is A 2.
    int entry;
    double hz;
    const char* name;
};
const OpenString kOpenStrings[6] = {{19, 82.407, "E 1"}, {24, 110.0, "A 2"},  {29, 146.832, "D 2"},
                                    {34, 195.998, "G 2"}, {38, 246.942, "B 3"}, {43, 329.628, "E 3"}};

TYPED_TEST(MultiTunerTest, DecimationHopAndSearchWindowsFollowTheRate)
{
    struct Rate {
        float hz;
        int decimation;
        int hop;
    };
    // In these cases hop times decimation stays at or just under 2048 input samples, for example 9
    // * 227 = 2043 at 48 kHz, so analyses come about equally often in samples whatever the rate.
    for (const Rate& r : {Rate{44100, 8, 256}, Rate{48000, 9, 227}, Rate{96000, 19, 107}, Rate{176400, 35, 58},
                          Rate{8000, 1, 2048}}) {
        SCOPED_TRACE(r.hz);
        typename TestFixture::Analyser analyser;
        analyser.prepare(r.hz, 440.0);
        EXPECT_EQ(analyser.decimation, r.decimation);
        EXPECT_EQ(analyser.hop, r.hop);
    }
    typename TestFixture::Analyser analyser;
    analyser.prepare(44100.0f, 440.0);
    const float fd = 44100.0f / 8.0f;
    // First and last bin for each open string. With 8192 points at 5512.5 Hz a bin is about 0.673
    // Hz wide, so 110 Hz falls near bin 163.5, inside 160 to 167.
    const int windows[6][2] = {{119, 125}, {160, 167}, {212, 222}, {284, 296}, {358, 373}, {479, 499}};
    for (int s = 0; s < 6; ++s) {
        int lo = -1, hi = -1;
        TestFixture::Analyser::searchWindow(analyser.table.entries[kOpenStrings[s].entry].frequency, fd, lo, hi);
        EXPECT_EQ(lo, windows[s][0]) << s;
        EXPECT_EQ(hi, windows[s][1]) << s;
    }
    // E 6 (entry 79) is the highest whose window fits; above it the window is held at bin 4095.
    int lo = -1, hi = -1;
    TestFixture::Analyser::searchWindow(analyser.table.entries[79].frequency, fd, lo, hi);
    EXPECT_EQ(lo, 3841);
    EXPECT_EQ(hi, 3998);
    // Entry 80 would sit near bin 4152, so the upper end is held. Entry 95 lies so far above that
    // both ends are held and the window is a single bin.
    TestFixture::Analyser::searchWindow(analyser.table.entries[80].frequency, fd, lo, hi);
    EXPECT_EQ(hi, 4095);
    TestFixture::Analyser::searchWindow(analyser.table.entries[95].frequency, fd, lo, hi);
    EXPECT_EQ(lo, 4095);
    EXPECT_EQ(hi, 4095);
    // Whatever the frequency, both ends must stay usable as bin numbers, even for NaN, where
    // ordinary comparisons are false.
    for (double absurd : {1e30, -5.0, std::numeric_limits<double>::quiet_NaN(), 1e-30}) {
        TestFixture::Analyser::searchWindow(absurd, fd, lo, hi);
        EXPECT_GE(lo, 0);
        EXPECT_LE(hi, 4095);
    }
}

TYPED_TEST(MultiTunerTest, FirstAnalysisComesAfter8192DecimatedSamplesAndThenEveryHop)
{
    using T = typename TestFixture::T;
    ToolUnit<TypeParam> unit("utl_multi_tuner");
    unit.openPanel();
    unit.module->prepare();
    // The block counts are taken from the analyser itself, so the same test holds for each
    // engine's rate.
    const auto& analyser = unit.template as<typename TestFixture::Module>().analyser;
    const size_t first = 8192 * static_cast<size_t>(analyser.decimation);
    const size_t every = static_cast<size_t>(analyser.hop * analyser.decimation);
    if (TypeParam::Q == 0) {
        EXPECT_EQ(first, 65536u);
        EXPECT_EQ(every, 2048u);
    }
    const std::vector<T> x = pluckedTone<T>(110.0, unit.rate(), 2.0);
    // Feeds samples from up to but not including to, and answers the ratio of the A string. The
    // unit keeps its state between calls, so the slices must follow each other without gaps.
    const auto run = [&](size_t from, size_t to) {
        std::vector<T> part(x.begin() + from, x.begin() + to);
        unit.runMono(part, 4096);
        return TestFixture::ratio(unit, 1);
    };
    // One sample short of a full window nothing has been analysed and the readings are still 0.
    // The next single sample completes it.
    EXPECT_EQ(run(0, first - 1), 0.0f);
    EXPECT_EQ(TestFixture::cents(unit, 1), 0.0f);
    const float analysed = run(first - 1, first);
    EXPECT_NE(analysed, 0.0f);
    // The reading holds for the whole hop and changes with its last sample, which pins the
    // interval exactly.
    EXPECT_EQ(run(first, first + every - 1), analysed);
    EXPECT_NE(run(first + every - 1, first + every), analysed);
}

TYPED_TEST(MultiTunerTest, InTuneOpenStringsReadNearZeroCents)
{
    for (int s = 0; s < 6; ++s) {
        SCOPED_TRACE(kOpenStrings[s].name);
        // Three cents at 110 Hz is about 0.19 Hz, less than a third of a bin, so picking the
        // strongest bin alone would not be precise enough.
        EXPECT_NEAR(TestFixture::readString(kOpenStrings[s].hz, s), 0.0f, 3.0f);
    }
}

TYPED_TEST(MultiTunerTest, DetunedStringsReadTheirOffsetAndRiseWithIt)
{
    // Both engines: the 64-bit one at 176.4 kHz decimates by 35.
    EXPECT_NEAR(TestFixture::readString(detuned(110.0, 10.0), 1), 10.0f, 4.0f);
    EXPECT_NEAR(TestFixture::readString(detuned(82.407, 0.0), 0), 0.0f, 3.0f);
    float previous = -1e9f;
    for (double c = -20.0; c <= 20.0; c += 5.0) {
        SCOPED_TRACE(c);
        // The same seed is used at every step, so only the pitch differs between readings and the
        // rise can be put down to the detuning.
        const float r = TestFixture::readString(detuned(196.0, c), 3, 7);
        EXPECT_GT(r, previous);
        EXPECT_NEAR(r, c, 6.0);
        previous = r;
    }
}

TYPED_TEST(MultiTunerTest, NoteEntriesAreStoredAsSentAndUsedWithinTheTable)
{
    using T = typename TestFixture::T;
    ToolUnit<TypeParam> unit("utl_multi_tuner");
    auto& m = *unit.module;
    unit.module->prepare();
    for (int s = 0; s < 6; ++s) {
        int note = -1;
        m.paramFromCore(qvMultiTunerId::FirstNote + 2 * s, note);
        EXPECT_EQ(note, kOpenStrings[s].entry);
        EXPECT_EQ(TestFixture::noteName(unit, s), kOpenStrings[s].name);
    }
    const auto& table = unit.template as<typename TestFixture::Module>().analyser.table;
    // Entries 0 to 95 are notes. Entry 96 is an extra one with no frequency, shown as "-".
    EXPECT_NEAR(table.entries[95].frequency, 6644.875, 1e-3);
    EXPECT_EQ(table.entries[96].frequency, 0.0);
    // Reference 432: entry 24 moves to 108 Hz at once.
    EXPECT_TRUE(m.paramToCore(qvTunerId::Reference, 432.0f));
    // Entry 24 lies two octaves below the reference, so it is 432 / 4 = 108 Hz. No prepare comes
    // between the change and this check.
    EXPECT_NEAR(table.entries[24].frequency, 108.0, 1e-9);
    float reference = 0;
    // The reference is written to the variable although the answer is false, so the answer alone
    // does not tell whether a value came back.
    EXPECT_FALSE(m.paramFromCore(qvTunerId::Reference, reference));
    EXPECT_EQ(reference, 432.0f);
    // Beyond the table: held to its first or last entry.
    EXPECT_FALSE(m.paramToCore(qvMultiTunerId::FirstNote + 2, 500));
    EXPECT_FALSE(m.paramToCore(qvMultiTunerId::FirstNote + 4, -7));
    EXPECT_FALSE(m.paramToCore(qvMultiTunerId::FirstNote + 6, 96));
    int stored = 0;
    m.paramFromCore(qvMultiTunerId::FirstNote + 2, stored);
    EXPECT_EQ(stored, 96);
    // The record keeps the six entries from byte 12 on, four bytes each, so the second string is
    // at 16.
    EXPECT_EQ(getInt(unit.record(), 16), 96);
    EXPECT_EQ(TestFixture::noteName(unit, 1), "-");
    EXPECT_EQ(TestFixture::noteName(unit, 2), "A 0");
    // Entry 96 reads 0 cents; every reading stays finite.
    unit.openPanel();
    std::vector<T> x = pluckedTone<T>(110.0, unit.rate(), 2.0);
    unit.runMono(x, 512);
    // Strings 3 and 1 both hold entry 96 now. They read 0 although the tone playing is the second
    // string's usual note.
    EXPECT_EQ(TestFixture::cents(unit, 3), 0.0f);
    EXPECT_EQ(TestFixture::cents(unit, 1), 0.0f);
    for (int s = 0; s < 6; ++s) {
        EXPECT_TRUE(std::isfinite(TestFixture::cents(unit, s)));
        EXPECT_TRUE(std::isfinite(TestFixture::ratio(unit, s)));
    }
}

TYPED_TEST(MultiTunerTest, SilenceWorksOnlyWithAPanelAndTheRecordFollowsThePrepare)
{
    using T = typename TestFixture::T;
    ToolUnit<TypeParam> unit("utl_multi_tuner");
    auto& m = *unit.module;
    EXPECT_EQ(m.OnGetPresetSize(), 68);
    EXPECT_TRUE(m.OnAcceptsPresetWithSize(72));
    EXPECT_FALSE(m.OnAcceptsPresetWithSize(73));
    m.prepare();
    EXPECT_TRUE(m.paramToCore(qvTunerId::Silence, true));
    const auto tone = qvdsp::sine<T>(0.5, 110.0, unit.rate(), 8192);
    std::vector<std::vector<T>> io{tone, tone};
    unit.run(io);
    EXPECT_EQ(io[0], tone);  // no panel: the audio passes
    EXPECT_EQ(io[1], tone);
    unit.openPanel();
    std::vector<std::vector<T>> muted{tone, tone};
    unit.run(muted);
    for (const auto& channel : muted)
        for (T v : channel) ASSERT_EQ(v, T(0));
    // Id 20: reads false with answer 1, writes change nothing and answer 0.
    const auto record = unit.record();
    // The answer is false and the record stays byte for byte the same, while reading the same id
    // answers true.
    EXPECT_FALSE(m.paramToCore(qvTunerId::Noise, true));
    EXPECT_EQ(unit.record(), record);
    bool b = true;
    EXPECT_TRUE(m.paramFromCore(qvTunerId::Noise, b));
    EXPECT_FALSE(b);
    // A loaded record's silence takes effect at the prepare.
    auto bytes = unit.record();
    putInt(bytes, 8, 0);
    unit.setRecord(bytes);
    // Loading the record alone leaves the running state as it was; silence ends only after the
    // next prepare.
    EXPECT_TRUE(unit.template as<typename TestFixture::Module>().silenced);
    m.unprepare();
    m.prepare();
    EXPECT_FALSE(unit.template as<typename TestFixture::Module>().silenced);
    // Defaults keep the reserved words.
    putInt(bytes, 36, 5);
    putInt(bytes, 12, 3);
    unit.setRecord(bytes);
    m.OnSetPreset(nullptr, 0);
    EXPECT_EQ(getInt(unit.record(), 36), 5);
    EXPECT_EQ(getInt(unit.record(), 12), 19);
}

TYPED_TEST(MultiTunerTest, AnalysingAllocatesNothingAndStaysFiniteOnAbsurdReferences)
{
    using T = typename TestFixture::T;
    QV_NEEDS_ALLOCATION_COUNTER();
    ToolUnit<TypeParam> unit("utl_multi_tuner");
    unit.openPanel();
    unit.module->prepare();
    std::vector<T> noise(static_cast<size_t>(unit.rate() * 2));
    uint32_t state = 9;
    for (T& v : noise) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits are scaled to the range from -1 up to but not including 1, which float
        // holds exactly. The unsigned state wraps on overflow by definition, so the noise is the
        // same on every run.
        v = static_cast<T>(static_cast<double>(state >> 8) / 8388608.0 - 1.0);
    }
    std::vector<T> x = noise;
    // Two seconds run past the first analysis and several hops, so the count covers the analyses
    // and not just the filling of the window. The copy is made outside the count.
    const qvtest::AllocationCount count = qvtest::countAllocations([&] { unit.runMono(x, 512); });
    EXPECT_EQ(count.allocations, 0);
    for (float reference : {1e-30f, 1e-3f, 3e38f, 1e6f, -440.0f}) {
        SCOPED_TRACE(reference);
        unit.module->paramToCore(qvTunerId::Reference, reference);
        // These values run from -88000 to -78000, all below the table, so every string is held at
        // entry 0 while the reference takes its extremes.
        for (int id = 212; id <= 222; id += 2) unit.module->paramToCore(id, id * 1000 - 300000);
        x = noise;
        unit.runMono(x, 512);
        for (int s = 0; s < 6; ++s) {
            EXPECT_TRUE(std::isfinite(TestFixture::cents(unit, s)));
            EXPECT_TRUE(std::isfinite(TestFixture::ratio(unit, s)));
        }
    }
}

}  // namespace
