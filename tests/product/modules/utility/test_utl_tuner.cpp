// The single-note tuner, driven with a recording panel installed (it measures
// only while a panel exists): note table and names, pitch readings of sines and
// plucked strings, the coarse estimate's harmonic check, the smoothing walk,
// silence and its record.
#include "product/modules/utility/utl_tuner.h"
#include "tests/product/modules/utility/qvUtilityTestSupport.h"
#include "tests/support/qvAllocationCounter.h"

namespace {

using namespace qvtest_utl;

// Typed fixture, instantiated once per entry of Engines, which supplies the sample type T and Q.
// The helpers are static and keep no state: a test builds its own ToolUnit and passes it in, so
// nothing carries over from one test to the next.
template <typename E>
class TunerTest : public ::testing::Test {
protected:
    using T = typename E::T;
    static constexpr int Q = E::Q;
    using Module = utl_tuner<T, Q>;

    // note starts at -1, which is no table entry, so a query that wrote nothing can be told from a
    // tuner at rest, which reports 0.
    struct Reading {
        int note = -1;
        float cents = 0;
        float clarity = 0;
    };
    static Reading read(ToolUnit<E>& unit)
    {
        Reading r;
        unit.module->paramFromCore(qvTunerId::Note, r.note);
        unit.module->paramFromCore(qvTunerId::Deviation, r.cents);
        unit.module->paramFromCore(qvTunerId::Clarity, r.clarity);
        return r;
    }
    // The Name query takes no entry number, so the entry is handed over first through SelectName.
    // The query uses that selection up, which is why every call selects again.
    static std::string name(ToolUnit<E>& unit, int entry)
    {
        unit.module->paramToCore(qvTunerId::SelectName, entry);
        wxString text;
        unit.module->paramFromCore(qvTunerId::Name, text);
        return std::string(text.utf8_str());
    }
    // Runs x in 256-sample blocks; after each block past fromSeconds, check(reading).
    template <typename F>
    static void follow(ToolUnit<E>& unit, std::vector<T> x, double fromSeconds, F check)
    {
        // The limit is compared with the start of a block, so a block that straddles fromSeconds
        // is run but its reading is not checked.
        const size_t from = static_cast<size_t>(fromSeconds * unit.rate());
        for (size_t start = 0; start < x.size(); start += 256) {
            std::vector<T> part(x.begin() + start, x.begin() + std::min(x.size(), start + 256));
            unit.runMono(part, 256);
            if (start >= from) check(read(unit));
        }
    }
};
TYPED_TEST_SUITE(TunerTest, Engines);

TYPED_TEST(TunerTest, NoteTableNamesEveryEntryFromItsStepAndOctave)
{
    ToolUnit<TypeParam> unit("utl_tuner");
    unit.module->prepare();
    // Bound by reference, so the rebuilds further down show up here without fetching the table
    // again.
    const auto& table = unit.template as<typename TestFixture::Module>().tracker.table;
    struct Row {
        int entry;
        double hz;
        const char* name;
    };
    // Entry 48 is the reference and neighbours are a semitone apart: entry 39 lies nine below, 440
    // * 2^(-9/12) = 261.626 Hz. The octave digit is entry / 12, so it changes at A and not at C:
    // 39 / 12 gives "C 3" and 58 / 12 gives "G 4".
    for (const Row& r : {Row{0, 27.5, "A 0"}, Row{3, 32.703, "C 0"}, Row{19, 82.407, "E 1"},
                         Row{39, 261.626, "C 3"}, Row{48, 440.0, "A 4"}, Row{58, 783.991, "G 4"},
                         Row{95, 6644.875, "G# 7"}}) {
        SCOPED_TRACE(r.entry);
        EXPECT_NEAR(table.entries[r.entry].frequency, r.hz, 1e-3);
        EXPECT_EQ(TestFixture::name(unit, r.entry), r.name);
    }
    // Each query clears the selection; without one the name is empty.
    wxString text = wxT("unchanged");
    EXPECT_FALSE(unit.module->paramFromCore(qvTunerId::Name, text));
    EXPECT_TRUE(text.empty());
    // 96 is one past the last entry and -1 one before the first; both must give an empty name
    // instead of reading outside the table.
    EXPECT_EQ(TestFixture::name(unit, 96), "");
    EXPECT_EQ(TestFixture::name(unit, -1), "");

    // A new reference rebuilds the table at once; one outside the knob's 400..480
    // Hz (or not a number) is held to that range.
    EXPECT_TRUE(unit.module->paramToCore(qvTunerId::Reference, 432.0f));
    EXPECT_NEAR(table.entries[48].frequency, 432.0, 1e-9);
    // Plus infinity lands on the lower end like NaN does, not on 480: only finite values are held
    // to the nearer end.
    for (float bad : {0.0f, -440.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_TRUE(unit.module->paramToCore(qvTunerId::Reference, bad));
        EXPECT_NEAR(table.entries[48].frequency, 400.0, 1e-9);
        EXPECT_EQ(getDouble(unit.record(), 0), 400.0);
        float back = 1;
        EXPECT_FALSE(unit.module->paramFromCore(qvTunerId::Reference, back));
        EXPECT_TRUE(std::isfinite(back));
    }
    unit.module->paramToCore(qvTunerId::Reference, 441.5f);
    float back = 0;
    // The query returns false even though it delivers the value, so a caller has to look at the
    // number and not at the result.
    EXPECT_FALSE(unit.module->paramFromCore(qvTunerId::Reference, back));
    EXPECT_EQ(back, 441.5f);
}

TYPED_TEST(TunerTest, SineReadsItsNoteWithinASecond)
{
    using T = typename TestFixture::T;
    struct Case {
        double reference;
        double toneHz;
        float cents;
        float tolerance;
    };
    // The expected cents are 1200 * log2(tone / reference): 445 against 440 gives 19.56. Moving
    // the reference instead of the tone turns the sign round, and both cases stay on entry 48.
    for (const Case& c : {Case{440, 440, 0.0f, 0.5f}, Case{440, 445, 19.56f, 0.2f}, Case{445, 440, -19.56f, 0.2f}}) {
        SCOPED_TRACE(c.toneHz);
        ToolUnit<TypeParam> unit("utl_tuner");
        unit.openPanel();
        unit.module->paramToCore(qvTunerId::Reference, static_cast<float>(c.reference));
        unit.module->prepare();
        std::vector<T> x = qvdsp::sine<T>(0.5, c.toneHz, unit.rate(), static_cast<size_t>(unit.rate()));
        unit.runMono(x);
        const auto r = TestFixture::read(unit);
        EXPECT_EQ(r.note, 48);
        EXPECT_EQ(TestFixture::name(unit, r.note), "A 4");
        EXPECT_NEAR(r.cents, c.cents, c.tolerance);
        EXPECT_GT(r.clarity, std::log(33.0));
        // The band pass follows the spectrum's peak bin.
        const auto& tracker = unit.template as<typename TestFixture::Module>().tracker;
        // coarse must sit on a bin centre, not between bins. At 48 kHz, for example, a bin is 2.93
        // Hz wide, so 440 Hz falls in bin 150 and coarse is 439.45. The cents above are finer than
        // that and cannot come from coarse alone.
        const double bin = unit.rate() / 16384.0;
        EXPECT_NEAR(tracker.coarse, std::round(c.toneHz / bin) * bin, 1e-3);
    }
}

TYPED_TEST(TunerTest, PluckedOpenStringsSettleOnTheirNotes)
{
    struct String {
        double hz;
        int note;
    };
    // The frequencies are the table's own for a 440 Hz reference, so a settled reading has to be 0
    // cents.
    for (const String& s : {String{82.407, 19}, String{110.0, 24}, String{146.832, 29}, String{195.998, 34},
                            String{246.942, 38}, String{329.628, 43}}) {
        SCOPED_TRACE(s.hz);
        ToolUnit<TypeParam> unit("utl_tuner");
        unit.openPanel();
        unit.module->prepare();
        int checked = 0;
        // The first half of the three seconds is left for the reading to settle; from then on
        // every block must hold the right note, not just the last one.
        TestFixture::follow(unit, pluckedTone<typename TestFixture::T>(s.hz, unit.rate(), 3.0), 1.5, [&](auto r) {
            ++checked;
            EXPECT_EQ(r.note, s.note);
            EXPECT_NEAR(r.cents, 0.0f, 1.0f);
        });
        // Without this, a run in which the check was never reached would pass.
        EXPECT_GT(checked, 0);
    }
}

TYPED_TEST(TunerTest, AStrongSecondHarmonicIsTracedBackToTheFundamental)
{
    using T = typename TestFixture::T;
    ToolUnit<TypeParam> unit("utl_tuner");
    unit.openPanel();
    unit.module->prepare();
    const double rate = unit.rate();
    const double f0 = 110.0;
    std::vector<T> x(static_cast<size_t>(rate));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The octave is ten times as strong as the fundamental, so the highest spectrum peak lies
        // at 220 Hz. A tracker that simply took the peak would read an octave too high.
        x[i] = static_cast<T>(0.05 * std::sin(2 * M_PI * f0 * t) + 0.5 * std::sin(2 * M_PI * 2 * f0 * t + 0.3));
    }
    unit.runMono(x);
    const auto& tracker = unit.template as<typename TestFixture::Module>().tracker;
    const double bin = rate / 16384.0;
    EXPECT_NEAR(tracker.coarse, f0, bin);
    EXPECT_GT(TestFixture::read(unit).clarity, std::log(33.0));
}

TYPED_TEST(TunerTest, SmoothingWalksTowardsTheMeasuredPeriodWithinItsBounds)
{
    using T = typename TestFixture::T;
    struct Walk {
        double hz;            // every period measures this
        int accepted;         // periods taken before the walk stops
        double stopsAt;       // Hz
        int note;
        double cents;
    };
    // 789.53 Hz is 12.2 cents above entry 58 at 783.991 Hz. Note and cents are compared for the
    // 1000 Hz row only.
    for (const Walk& w : {Walk{1000.0, 14, 789.53, 58, 12.2}, Walk{30.0, 21, 35.47, -1, 0.0}}) {
        SCOPED_TRACE(w.hz);
        qvPitchTracker<T, TestFixture::Q> tracker;
        const float rate = 48000.0f;  // whole-sample periods at both frequencies
        tracker.prepare(rate, 440.0);
        const int period = static_cast<int>(rate / w.hz);
        // A band-pass output with exactly one rising crossing per period, at the same phase.
        std::vector<T> shape(static_cast<size_t>(period));
        // The offset of 0.37 keeps every sample off zero. The rising crossing falls between the
        // last sample of one period and the first of the next, so repeating the shape gives
        // crossings exactly one period apart.
        for (int i = 0; i < period; ++i) shape[i] = static_cast<T>(std::sin(2 * M_PI * (i + 0.37) / period));
        std::vector<double> walk;
        // Ten periods more than the walk needs: if the tracker went on stepping, the list would
        // grow too long. Only changed values are listed, so periods that are not accepted leave no
        // entry.
        for (int p = 0; p < w.accepted + 10; ++p) {
            for (T y : shape) tracker.crossingStep(y);
            if (walk.empty() || walk.back() != double(tracker.smoothed)) walk.push_back(double(tracker.smoothed));
        }
        // 80 Hz, then one step per accepted period, then no more.
        ASSERT_EQ(static_cast<int>(walk.size()), w.accepted + 1);
        EXPECT_NEAR(walk.back(), w.stopsAt, 0.01);
        if (w.hz == 1000.0) {
            EXPECT_NEAR(walk[1], 172.0, 1e-3);
            EXPECT_NEAR(walk[2], 254.8, 1e-3);
            EXPECT_NEAR(walk[3], 329.32, 1e-3);
            EXPECT_EQ(tracker.note, w.note);
            EXPECT_NEAR(tracker.deviation, w.cents, 0.05);
        } else {
            EXPECT_NEAR(walk[1], 75.0, 1e-3);
            EXPECT_NEAR(walk[2], 70.5, 1e-3);
            EXPECT_NEAR(walk[3], 66.45, 1e-3);
        }
    }
}

TYPED_TEST(TunerTest, NothingIsMeasuredOrSilencedWithoutAPanel)
{
    using T = typename TestFixture::T;
    ToolUnit<TypeParam> unit("utl_tuner");
    unit.module->prepare();
    EXPECT_TRUE(unit.module->paramToCore(qvTunerId::Silence, true));
    const auto tone = qvdsp::sine<T>(0.5, 440.0, unit.rate(), static_cast<size_t>(unit.rate()));
    std::vector<std::vector<T>> io{tone, tone};
    unit.run(io);
    EXPECT_EQ(io[0], tone);
    EXPECT_EQ(io[1], tone);
    // Note 0 with clarity 0 is the state before any measurement. The note alone would not show it,
    // since 0 is also the entry "A 0".
    EXPECT_EQ(TestFixture::read(unit).note, 0);
    EXPECT_EQ(TestFixture::read(unit).clarity, 0.0f);

    // With the panel: both channels silenced, the first still measured.
    unit.openPanel();
    std::vector<std::vector<T>> again{tone, tone};
    // The buffers are processed in place, so the tuner has to take its input before it writes the
    // zeros; otherwise the note read below could not be 48. Opening the panel needs no new
    // prepare.
    unit.run(again);
    for (const auto& channel : again)
        for (T v : channel) ASSERT_EQ(v, T(0));
    EXPECT_EQ(TestFixture::read(unit).note, 48);
    // Silence off passes the audio again.
    EXPECT_TRUE(unit.module->paramToCore(qvTunerId::Silence, false));
    std::vector<T> passed = tone;
    unit.runMono(passed);
    EXPECT_EQ(passed, tone);
}

TYPED_TEST(TunerTest, RecordSilenceAndReferenceFollowThePrepare)
{
    ToolUnit<TypeParam> unit("utl_tuner");
    auto& m = *unit.module;
    EXPECT_EQ(m.OnGetPresetSize(), 44);
    EXPECT_EQ(m.OnDefaultProcessingChannels(), 1);
    const auto defaults = unit.record();
    EXPECT_EQ(getDouble(defaults, 0), 440.0);
    EXPECT_EQ(getInt(defaults, 8), 0);
    // Bytes 12 to 43 are eight reserved words, zero by default. Before them come the reference as
    // a double at 0 and the silence switch as an int at 8.
    for (size_t at = 12; at < 44; at += 4) EXPECT_EQ(getInt(defaults, at), 0);
    EXPECT_TRUE(m.OnAcceptsPresetWithSize(48));
    // 48 bytes is the upper limit for a stored block; shorter ones are accepted, even if they end
    // inside the fields.
    EXPECT_FALSE(m.OnAcceptsPresetWithSize(49));
    EXPECT_TRUE(m.OnAcceptsPresetWithSize(10));

    // A 48-byte block: its first 44 bytes are taken.
    std::vector<unsigned char> longer(48, 0);
    const double reference = 452.0;
    std::memcpy(longer.data(), &reference, 8);
    // The switch counts as on for a value other than 1 too, and the record gives back the 2006 as
    // it was stored.
    putInt(longer, 8, 2006);
    putInt(longer, 40, 99);
    putInt(longer, 44, 1234);
    unit.setRecord(longer);
    EXPECT_EQ(unit.record(), std::vector<unsigned char>(longer.begin(), longer.begin() + 44));
    // The switch and the table follow the record at the prepare.
    auto& tuner = unit.template as<typename TestFixture::Module>();
    EXPECT_FALSE(tuner.silenced);
    m.prepare();
    EXPECT_TRUE(tuner.silenced);
    EXPECT_NEAR(tuner.tracker.table.entries[48].frequency, 452.0, 1e-9);
    bool b = false;
    EXPECT_TRUE(m.paramFromCore(qvTunerId::Silence, b));
    EXPECT_TRUE(b);
    // The noise request is taken and reads false.
    EXPECT_TRUE(m.paramToCore(qvTunerId::Noise, 1.0f));
    // Set to true first, so that the false below can only come from the query.
    b = true;
    EXPECT_TRUE(m.paramFromCore(qvTunerId::Noise, b));
    EXPECT_FALSE(b);
    // The result is false even for a valid entry, though the selection does take effect, as the
    // name helper relies on.
    EXPECT_FALSE(m.paramToCore(qvTunerId::SelectName, 3));
    // Defaults leave the reserved words alone.
    m.OnSetPreset(nullptr, 0);
    EXPECT_EQ(getInt(unit.record(), 40), 99);
    EXPECT_EQ(getDouble(unit.record(), 0), 440.0);
}

TYPED_TEST(TunerTest, MeasuringAllocatesNothingAndStaysFiniteOnAnyRecord)
{
    using T = typename TestFixture::T;
    QV_NEEDS_ALLOCATION_COUNTER();
    ToolUnit<TypeParam> unit("utl_tuner");
    unit.openPanel();
    unit.module->prepare();
    const size_t n = 3 * 16384;
    std::vector<T> noise(n);
    uint32_t state = 5;
    // A fixed seed gives the same noise on each run. The top 24 bits, 0 to 16777215, divided by
    // 2^23 and shifted by -1 lie in -1 up to just below 1, and a float holds them exactly.
    for (T& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<T>(static_cast<double>(state >> 8) / 8388608.0 - 1.0);
    }
    std::vector<T> x = noise;
    // The buffer is copied and the module prepared beforehand, so the count covers the processing
    // alone, including the harness's own block loop.
    const qvtest::AllocationCount count = qvtest::countAllocations([&] { unit.runMono(x, 512); });
    EXPECT_EQ(count.allocations, 0);
    EXPECT_EQ(count.frees, 0);
    // Absurd references: the readings stay finite numbers.
    for (float reference : {1e-30f, 1e-3f, 3e38f, 1e6f}) {
        SCOPED_TRACE(reference);
        unit.module->paramToCore(qvTunerId::Reference, reference);
        unit.module->unprepare();
        unit.module->prepare();
        x = noise;
        unit.runMono(x, 512);
        const auto r = TestFixture::read(unit);
        // Noise has no pitch, but the note must still be a valid index into the 96 entries.
        EXPECT_GE(r.note, 0);
        EXPECT_LT(r.note, 96);
        EXPECT_TRUE(std::isfinite(r.cents));
        EXPECT_TRUE(std::isfinite(r.clarity));
    }
}

}  // namespace
