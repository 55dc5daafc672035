// Tube stage: equations, set-up values and what the per-sample forms do to sound.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelTube/qelTriodeQuad.h"
#include "primitives/qelTube/qelTube.h"
#include "tests/support/qvDsp.h"

namespace {

using qvdsp::sine;
using qvdsp::toDb;

// By the bits: in the engine's floating-point modes a subnormal compares as 0.
template <typename T>
bool isSubnormal(T v)
{
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    const Bits exponent = sizeof(T) == 4 ? Bits(0x7f800000u) : Bits(0x7ff0000000000000ull);
    Bits b;
    std::memcpy(&b, &v, sizeof b);
    return (b & exponent) == 0 && (b & ~exponent) << 1 != 0;
}

template <typename T>
class TubeStage : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(TubeStage, SampleTypes);

// A stage set up from a template; pairs are set up separately.
template <typename T>
struct Stage {
    TUBE_SET record;
    qelcTube3<T> tube;
    explicit Stage(int type, float rate = 44100.0f, std::function<void(TUBE_SET&)> edit = nullptr)
    {
        qelcTube3<T>::loadTemplate(type, record);
        if (edit) edit(record);
        ok = tube.setup(rate, &record);
    }
    bool ok = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Equations and set-up values

TYPED_TEST(TubeStage, TriodeEquationAtTheReferencePoint)
{
    using T = TypeParam;
    Stage<T> s(16);
    s.tube.plateVoltage = T(250);
    const double e1 = (250.0 / 600.0) * std::log(1 + std::exp(6.0));
    const double expected = std::pow(e1, 1.4) / 1060.0;
    EXPECT_NEAR(expected, static_cast<double>(s.tube.transferFunction(T(0))), expected * 1e-5);
}

TYPED_TEST(TubeStage, EquationsVanishBelowCutOffAndNeverGoNegative)
{
    using T = TypeParam;
    for (int type : {16, 15}) {
        Stage<T> s(type);
        s.tube.plateVoltage = T(250);
        T previous = s.tube.transferFunction(T(0));
        for (int v = -1; v >= -2000; v -= 1) {
            const T ip = s.tube.transferFunction(static_cast<T>(v));
            EXPECT_LE(ip, previous) << type << " at " << v;
            EXPECT_GE(ip, T(0));
            previous = ip;
        }
        EXPECT_EQ(T(0), previous) << type;
    }
}

TYPED_TEST(TubeStage, Type16ReproducesTheWorkedValues)
{
    using T = TypeParam;
    Stage<T> s(16);
    ASSERT_TRUE(s.ok);
    qelcTube3<T>& t = s.tube;
    EXPECT_NEAR(61.538, static_cast<double>(t.stageGain), 0.0005);
    EXPECT_NEAR(0.00094877, static_cast<double>(t.idleCurrentRow0), 0.000000005);
    EXPECT_NEAR(0.94877, static_cast<double>(t.gridBiasRow0), 0.000005);
    EXPECT_NEAR(10.0, static_cast<double>(t.tableInputMax), 1e-5);
    EXPECT_NEAR(-4.184, static_cast<double>(t.getBypassDB()), 0.0005);
    // Plate voltage and clip level of row 0 (set-up ends on row 1).
    t.currentRow = 0;
    t.calcIdleCurrent();
    t.calcVoltageOnPlate();
    EXPECT_NEAR(155.12, static_cast<double>(t.plateVoltage), 0.005);
    EXPECT_NEAR(250.0, static_cast<double>(t.clipLevel), 1e-4);
    // The table's slope at the bias point is the stage gain.
    const T slope = (t.lut.lookupUpValue(t.gridBias[0][0] + T(0.01), 0) - t.lut.lookupUpValue(t.gridBias[0][0] - T(0.01), 0)) * T(50);
    EXPECT_NEAR(61.538, static_cast<double>(slope), 0.01);
    EXPECT_FLOAT_EQ(1.0f, t.getFinalStageGain());
}

TYPED_TEST(TubeStage, IdleCurrentPlaceholdersAndMillerBandwidth)
{
    using T = TypeParam;
    Stage<T> s(15);
    qelcTube3<T>& t = s.tube;
    t.currentRow = 0;
    t.calcIdleCurrent();
    EXPECT_EQ(T(1001), t.idleCurrent);  // push-pull
    t.settings.configuration = QEL_TUBE_SINGLE_ENDED;
    t.settings.forceBias = true;
    t.calcIdleCurrent();
    EXPECT_EQ(T(1001), t.idleCurrent);
    t.settings.configuration = 7;
    t.calcIdleCurrent();
    EXPECT_EQ(T(1000), t.idleCurrent);
    t.settings.gridResistor = 0.0f;
    EXPECT_GT(t.calculateMillerBandwidth(T(10)), T(1e15));
}

TYPED_TEST(TubeStage, EveryTemplateGivesFiniteTablesAtBothRates)
{
    using T = TypeParam;
    for (float rate : {44100.0f, 176400.0f}) {
        for (int type = 0; type < 18; type++) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " at " << rate);
            Stage<T> s(type, rate);
            EXPECT_TRUE(s.ok);
            for (int row = 0; row < 2; row++) {
                ASSERT_EQ(4096, s.tube.lut.rowStorage[row].getCount());
                const T* t = s.tube.lut.rowStorage[row].getData();
                for (int i = 0; i < 4096; i++) ASSERT_TRUE(std::isfinite(t[i])) << "row " << row << " entry " << i;
                EXPECT_TRUE(std::isfinite(s.tube.gridBias[row][0]));
                EXPECT_TRUE(std::isfinite(s.tube.clipInput[row]));
                EXPECT_TRUE(std::isfinite(s.tube.lineSlope[row]));
            }
            EXPECT_TRUE(std::isfinite(s.tube.stageGain) && s.tube.stageGain > 0);
            EXPECT_TRUE(std::isfinite(s.tube.idleOutput));
            // Rows rise from cut-off towards the clip level.
            EXPECT_LT(s.tube.lut.lookupUpValue(s.tube.tableInputMin, 0), s.tube.lut.lookupUpValue(s.tube.tableInputMax, 0));
        }
    }
}

TYPED_TEST(TubeStage, PushPullRowsPassThroughZeroAtTheBias)
{
    using T = TypeParam;
    for (int type : {3, 7, 8, 9, 10, 13, 14, 15}) {
        Stage<T> s(type);
        for (int row = 0; row < 2; row++)
            EXPECT_NEAR(0.0, static_cast<double>(s.tube.lut.lookupUpValue(s.tube.gridBias[row][0], row)), 1e-3) << type;
        EXPECT_NEAR(0.0, static_cast<double>(s.tube.idleOutput), 1e-3);
    }
}

TYPED_TEST(TubeStage, ClipSoftnessShapesTheTopOfTheRow)
{
    using T = TypeParam;
    Stage<T> hard(16, 44100.0f, [](TUBE_SET& r) { r.clipLimit = 0.5f; });  // clip at 125 V, inside the table
    const T* t = hard.tube.lut.rowStorage[0].getData();
    int first = -1;
    for (int i = 0; i < 4096 && first < 0; i++)
        if (t[i] > T(125)) first = i;
    ASSERT_GT(first, 0);
    for (int i = first; i < 4096; i++) ASSERT_EQ(t[first], t[i]) << i;

    Stage<T> soft(16, 44100.0f, [](TUBE_SET& r) {
        r.clipLimit = 0.5f;
        r.clipSoftness = 1.0f;
    });
    const T* u = soft.tube.lut.rowStorage[0].getData();
    for (int i = first + 1; i < 4096; i++) ASSERT_GE(u[i], u[i - 1]);
    EXPECT_GT(u[4095], u[first]);
    EXPECT_LT(u[4095] - u[4094], u[first + 1] - u[first]);
}

TYPED_TEST(TubeStage, BiasShiftTimeRepairIsWrittenBack)
{
    using T = TypeParam;
    Stage<T> s(16, 44100.0f, [](TUBE_SET& r) { r.biasShiftTime = 0.0f; });
    EXPECT_EQ(25.0f, static_cast<float>(s.record.biasShiftTime));
    EXPECT_EQ(0.0f, static_cast<float>(s.tube.settings.biasShiftTime));
    EXPECT_NEAR(25.0, static_cast<double>(s.tube.biasShiftFilter.frequency), 1e-4);
    EXPECT_NEAR(25.0, static_cast<double>(s.tube.biasShiftFilter2x.frequency), 1e-4);
}

TYPED_TEST(TubeStage, UnbypassedCathodeHasNoShelfAndNoFeedback)
{
    using T = TypeParam;
    Stage<T> s(16, 44100.0f, [](TUBE_SET& r) { r.cathodeUnbypassed = true; });
    EXPECT_EQ(-1.0f, s.tube.getBypassFrequency());
    EXPECT_EQ(0.0f, s.tube.getBypassDB());
    EXPECT_EQ(T(0), s.tube.dcBlockFilter.overallGain);
    // The cathode resistor now lowers the small-signal gain.
    EXPECT_NEAR(100.0 * 100.0 / (100.0 + 101.0 + 62.5), static_cast<double>(s.tube.stageGain), 1e-3);
    Zed_qelcTube& editorView = s.tube;
    EXPECT_EQ(0.0f, editorView.getRuntimeLevel());
    EXPECT_EQ(0.0f, editorView.getRuntimeDistPositive());
}

TYPED_TEST(TubeStage, SingleEndedOutputFilterIsA15kLowPass)
{
    using T = TypeParam;
    Stage<T> s(15, 44100.0f, [](TUBE_SET& r) {
        r.configuration = QEL_TUBE_SINGLE_ENDED;
        r.couplingFrequency = 123.0f;
        r.cathodeResistor = 0.25f;
    });
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(QEL_GF_LP, s.tube.outputFilter.filterType);
    EXPECT_NEAR(15000.0, static_cast<double>(s.tube.outputFilter.frequency), 1e-3);
}

TYPED_TEST(TubeStage, DisabledStageIsAStraightLine)
{
    using T = TypeParam;
    for (int type : {16, 15}) {
        Stage<T> s(type, 44100.0f, [](TUBE_SET& r) { r.disabled = true; });
        qelcTube3<T>& t = s.tube;
        EXPECT_EQ(T(1), t.stageGain);
        EXPECT_EQ(T(0), t.gridBias[0][0]);
        EXPECT_EQ(T(0), t.idleCurrentRow0);
        for (T v : {T(-3), T(-0.5), T(0.25), T(2)}) EXPECT_NEAR(static_cast<double>(v), static_cast<double>(t.lut.lookupUpValue(v, 0)), 1e-4);
        // Small signals come out unchanged but for the sign of the stage.
        std::vector<T> x = sine<T>(0.01, 1000, 44100, 8820), y(x.size());
        for (size_t i = 0; i < x.size(); i++)
            y[i] = type == 16 ? t.process_triode(x[i], T(1), 0) : t.process_push_pull_sag(x[i], T(0), T(1), 0);
        EXPECT_NEAR(-0.01, std::real(qvdsp::toneAt(y, 4410, 1000, 44100) * std::conj(qvdsp::toneAt(x, 4410, 1000, 44100))) / 0.01, 1e-4) << type;
    }
}

// ---------------------------------------------------------------------------
// Refused records

TYPED_TEST(TubeStage, RefusedConstantsKeepThePreviousStage)
{
    using T = TypeParam;
    struct Case {
        const char* what;
        void (*edit)(TUBE_SET&);
    };
    const Case cases[] = {
        {"mu 0", [](TUBE_SET& r) { r.mu = 0.0f; }},
        {"mu negative", [](TUBE_SET& r) { r.mu = -3.0f; }},
        {"kp 0", [](TUBE_SET& r) { r.kp = 0.0f; }},
        {"kp negative", [](TUBE_SET& r) { r.kp = -600.0f; }},
        {"kg1 0", [](TUBE_SET& r) { r.kg1 = 0.0f; }},
        {"kg1 negative", [](TUBE_SET& r) { r.kg1 = -1060.0f; }},
        {"type without constants", [](TUBE_SET& r) { qelcTube3<T>::loadTemplate(40, r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage<T> s(16);
        ASSERT_TRUE(s.ok);
        const T* rowBefore = s.tube.lut.rowTable[0];
        const std::vector<T> before(rowBefore, rowBefore + 4096);
        const T gainBefore = s.tube.stageGain;
        TUBE_SET bad = s.record;
        c.edit(bad);
        bad.biasShiftTime = 0.0f;
        EXPECT_FALSE(s.tube.setup(48000.0f, &bad));
        EXPECT_EQ(rowBefore, s.tube.lut.rowTable[0]);
        EXPECT_EQ(before, std::vector<T>(rowBefore, rowBefore + 4096));
        EXPECT_EQ(gainBefore, s.tube.stageGain);
        EXPECT_EQ(T(44100), s.tube.sampleRate);
        EXPECT_EQ(0.0f, static_cast<float>(bad.biasShiftTime));  // a refused record is not touched
    }
}

TYPED_TEST(TubeStage, StageRefusedFromTheStartPassesSoundThrough)
{
    using T = TypeParam;
    qelcTube3<T> t;
    TUBE_SET bad;  // all zero: no tube constants
    EXPECT_FALSE(t.setup(44100.0f, &bad));
    EXPECT_FALSE(t.setup(44100.0f, nullptr));
    std::vector<T> x = sine<T>(0.5, 440, 44100, 4410);
    for (T v : x) {
        const T y = t.process_triode(v, T(1), 0);
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_NEAR(-static_cast<double>(v), static_cast<double>(y), 1e-3);
    }
}

TYPED_TEST(TubeStage, CircuitValuesThatBreakTheCurveFallBackToPassThrough)
{
    using T = TypeParam;
    for (float load : {0.0f, 1e30f}) {
        Stage<T> s(16, 44100.0f, [load](TUBE_SET& r) { r.plateLoad = load; });
        EXPECT_FALSE(s.ok) << load;
        for (int i = 0; i < 1000; i++) {
            const T y = s.tube.process_triode(static_cast<T>(std::sin(i * 0.1)), T(1), i & 1);
            ASSERT_TRUE(std::isfinite(y)) << load;
        }
    }
}

// ---------------------------------------------------------------------------
// Sound

TYPED_TEST(TubeStage, SmallSignalIsInvertedWithTheStageGain)
{
    using T = TypeParam;
    const double rate = 44100;
    const std::vector<T> x = sine<T>(0.001, 3000, rate, 44100);
    for (int form = 0; form < 2; form++) {
        Stage<T> s(16);
        std::vector<T> y(x.size());
        for (size_t i = 0; i < x.size(); i++)
            y[i] = form == 0 ? s.tube.process_triode(x[i], T(1), 0) : s.tube.process_triode_os(x[i], T(1), 0);
        const std::complex<double> in = qvdsp::toneAt(x, 22050, 3000, rate), out = qvdsp::toneAt(y, 22050, 3000, rate);
        const std::complex<double> h = out / in;
        EXPECT_NEAR(0.0, toDb(std::abs(h) / 61.538), 1.5) << "form " << form;
        EXPECT_LT(std::real(h), -0.9 * std::abs(h)) << "form " << form;  // inverted, within 25 degrees
    }
}

TYPED_TEST(TubeStage, LoudSignalStaysBoundedWithSecondHarmonic)
{
    using T = TypeParam;
    const double rate = 44100;
    const std::vector<T> x = sine<T>(5.0, 3000, rate, 44100);
    Stage<T> s(16);
    std::vector<T> y(x.size());
    double peak = 0;
    for (size_t i = 0; i < x.size(); i++) {
        y[i] = s.tube.process_triode(x[i], T(1), 0);
        peak = std::max(peak, std::fabs(static_cast<double>(y[i])));
    }
    EXPECT_LT(peak, 250.0);  // never beyond the supply
    EXPECT_LT(qvdsp::amplitudeAt(y, 22050, 3000, rate), 61.538 * 5.0 * 0.7);  // compressed
    EXPECT_GT(qvdsp::harmonicDb(y, 22050, 3000, 2, rate), -50.0);
    // At a moderate drive the triode's second harmonic leads.
    const std::vector<T> x2 = sine<T>(2.0, 3000, rate, 44100);
    Stage<T> m(16);
    for (size_t i = 0; i < x2.size(); i++) y[i] = m.tube.process_triode(x2[i], T(1), 0);
    EXPECT_GT(qvdsp::harmonicDb(y, 22050, 3000, 2, rate), -30.0);
    EXPECT_GT(qvdsp::amplitudeAt(y, 22050, 6000, rate), qvdsp::amplitudeAt(y, 22050, 9000, rate));
}

TYPED_TEST(TubeStage, PushPullCancelsEvenHarmonics)
{
    using T = TypeParam;
    const double rate = 44100;
    for (int type : {15, 3, 8}) {
        for (int form = 0; form < 2; form++) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " form " << form);
            Stage<T> s(type);
            const std::vector<T> x = sine<T>(40.0, 1000, rate, 44100);
            std::vector<T> y(x.size());
            for (size_t i = 0; i < x.size(); i++)
                y[i] = form == 0 ? s.tube.process_push_pull_sag(x[i], -x[i], T(1), 0) : s.tube.process_pentode_os(x[i], -x[i], T(1), 0);
            EXPECT_GT(qvdsp::harmonicDb(y, 22050, 1000, 3, rate), -40.0);  // clearly driven into the curve
            for (int k : {2, 4, 6}) EXPECT_LT(qvdsp::harmonicDb(y, 22050, 1000, k, rate), -60.0) << k;
        }
    }
}

TYPED_TEST(TubeStage, SupplyWeightBlendsTheRows)
{
    using T = TypeParam;
    const T x = T(0.8);
    auto firstSample = [&](T supply) {
        Stage<T> s(16);
        s.tube.idleOutputCaptured = true;  // compare absolute plate values
        s.tube.idleOutput = 0;
        return static_cast<double>(s.tube.process_triode(x, supply, 0));
    };
    const double full = firstSample(T(1)), sagged = firstSample(T(0)), half = firstSample(T(0.5));
    EXPECT_NE(full, sagged);
    EXPECT_NEAR((full + sagged) / 2, half, 1e-3 * std::fabs(full));
    EXPECT_NEAR(full + 0.5 * (full - sagged), firstSample(T(1.5)), 1e-3 * std::fabs(full));
}

TYPED_TEST(TubeStage, FirstSilentSampleIsZeroAndChannelsAreIndependent)
{
    using T = TypeParam;
    Stage<T> a(16), b(15);
    EXPECT_EQ(T(0), a.tube.process_triode(T(0), T(1), 0));
    EXPECT_EQ(T(0), b.tube.process_push_pull_sag(T(0), T(0), T(1), 0));
    Stage<T> c(15);
    EXPECT_EQ(T(0), c.tube.process_pentode_os(T(0), T(0), T(1), 0));

    // An impulse on channel 0 leaves channel 1 as it would have been (the
    // stage settles its dynamic bias after a set-up, so silence is not flat).
    Stage<T> d(16), e(16);
    d.tube.process_triode(T(0), T(1), 1);
    e.tube.process_triode(T(0), T(1), 1);
    d.tube.process_triode(T(1), T(1), 0);
    e.tube.process_triode(T(0), T(1), 0);
    for (int i = 0; i < 100; i++) {
        d.tube.process_triode(T(0), T(1), 0);
        e.tube.process_triode(T(0), T(1), 0);
        ASSERT_EQ(e.tube.process_triode(T(0), T(1), 1), d.tube.process_triode(T(0), T(1), 1));
    }
}

TYPED_TEST(TubeStage, SetupAgainGivesTheSameOutput)
{
    using T = TypeParam;
    Stage<T> s(16);
    const std::vector<T> x = sine<T>(1.0, 440, 44100, 2000);
    auto run = [&] {
        std::vector<T> y;
        for (T v : x) y.push_back(s.tube.process_triode(v, T(0.9), 0));
        return y;
    };
    const std::vector<T> first = run();
    // Silence until every history is flushed, then set up again.
    for (int i = 0; i < 44100 * 30; i++) s.tube.process_triode(T(0), T(1), 0);
    for (auto* f : {&s.tube.biasShiftFilter, &s.tube.dcBlockFilter, &s.tube.cathodeBypassFilter, &s.tube.millerFilter,
                    &s.tube.cathodeShelfFilter, &s.tube.dcBlockBaseFilter, &s.tube.cathodeBypassBaseFilter,
                    &s.tube.biasShiftBaseFilter, &s.tube.biasShiftBaseFilter2x})
        f->resetHistory();
    ASSERT_TRUE(s.tube.setup(44100.0f, &s.record));
    EXPECT_EQ(first, run());
}

TEST(TubeStageAgreement, FloatAndDoubleAgree)
{
    Stage<float> f(16);
    Stage<double> d(16);
    const std::vector<double> x = sine<double>(1.5, 440, 44100, 8820);
    double worst = 0, peak = 0;
    for (double v : x) {
        const double yf = f.tube.process_triode(static_cast<float>(v), 1.0f, 0);
        const double yd = d.tube.process_triode(v, 1.0, 0);
        worst = std::max(worst, std::fabs(yf - yd));
        peak = std::max(peak, std::fabs(yd));
    }
    EXPECT_LT(worst, 1e-3 * peak);
}

// Silence after a loud burst, the stage in the engine's floating-point modes:
// no denormal ever; exact zeros in the float engine within 10 s. A double
// flushes only below 2^-1022, so the 10 Hz coupling high pass needs about 20 s
// to get there.
TYPED_TEST(TubeStage, SilenceAfterABurstDecaysToExactZeros)
{
    using T = TypeParam;
    const bool isFloat = sizeof(T) == 4;
    const double seconds = isFloat ? 10 : 30;
    struct Form {
        const char* name;
        int type;
        int form;
    };
    const Form forms[] = {{"triode", 16, 0}, {"triode os", 16, 1}, {"ltp", 16, 2}, {"push-pull", 15, 3}, {"pentode os push-pull", 15, 4}};
    for (float rate : {44100.0f, 176400.0f}) {
        for (const Form& f : forms) {
            SCOPED_TRACE(::testing::Message() << f.name << " at " << rate);
            Stage<T> s(f.type, rate), partner(f.type, rate);
            s.tube.makeLTPpair(&partner.tube, T(16000));
            const long burst = static_cast<long>(rate);
            const long total = burst + static_cast<long>(rate * seconds);
            long lastNonZero = -1;
            double lastValue = 0;
            int subnormals = 0;
            for (long i = 0; i < total; i++) {
                const T x = i < burst ? static_cast<T>(5.0 * std::sin(2 * qvdsp::kPi * 440.0 * static_cast<double>(i) / rate)) : T(0);
                T y = 0, y2 = 0;
                const qelAudioFloatModes floatModes;
                switch (f.form) {
                case 0: y = s.tube.process_triode(x, T(1), 0); break;
                case 1: y = s.tube.process_triode_os(x, T(1), 0); break;
                case 2: s.tube.process_ltp(x, T(0), y, y2, T(1), 0); break;
                case 3: y = s.tube.process_push_pull_sag(x, -x, T(1), 0); break;
                default: y = s.tube.process_pentode_os(x, -x, T(1), 0); break;
                }
                subnormals += isSubnormal(y) + isSubnormal(y2) + isSubnormal(s.tube.biasShift[0]) + isSubnormal(s.tube.gridShift[0]);
                if (y != 0 || y2 != 0) {
                    lastNonZero = i;
                    lastValue = static_cast<double>(y);
                }
            }
            EXPECT_EQ(0, subnormals);
            const bool oversampledDouble = !isFloat && (f.form == 1 || f.form == 2);
            if (oversampledDouble) {
                // The decimation filter may dither by one ulp around the stage's
                // settled offset; what reaches the output stays near 1e-16.
                EXPECT_LT(std::fabs(lastValue), 1e-14);
            } else {
                EXPECT_LT(lastNonZero, total - static_cast<long>(rate)) << "still " << lastValue;
            }
        }
    }
}

// The float plate followers rest in silence: a stage that rests and one kept
// from resting give the same samples up to the rest; the resting one then ends
// in exact zeros sooner than the other (which no longer keeps an ulp cycle,
// with its plate values at signal scale, but gets there too); the note after the
// silence sounds as on the stage never at rest. Lockstep lanes rest apart.
TEST(TubeStageRest, FloatPlateFollowersRestInSilenceAndWakeForTheNextNote)
{
    const float rate = 44100.0f;
    const long note = static_cast<long>(rate * 0.5f);
    const long silence = static_cast<long>(rate * 8.0f);
    const long total = 2 * note + silence;
    const auto input = [&](long i) {
        const bool playing = i < note || i >= note + silence;
        return playing ? static_cast<float>(3.0 * std::sin(2 * qvdsp::kPi * 196.0 * static_cast<double>(i) / rate))
                       : 0.0f;
    };
    // A small-cathode-capacitor stage whose oversampled form kept an ulp
    // cycle near -140 dB for ever while its plate values were rounded at the
    // idle plate level.
    const auto edit = [](TUBE_SET& t) {
        t.couplingFrequency = 4.0f;
        t.supplyVoltage = 380.0f;
        t.cathodeResistor = 3.3f;
        t.cathodeCapacitor = 0.0047f;
        t.plateLoad = 68.0f;
        t.gridResistor = 80.0f;
        t.attenuation = -4.7f;
    };
    struct Form {
        const char* name;
        int type;
        int form;  // 0 plate follower, 1 oversampled, 2 long-tailed pair, 3..5 the same in lockstep
    };
    const Form forms[] = {{"triode", 1, 0},          {"triode os", 1, 1},
                          {"ltp", 1, 2},              {"triode lockstep", 1, 3},
                          {"triode os lockstep", 1, 4}, {"ltp lockstep", 1, 5}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        Stage<float> resting(f.type, rate, edit), restingPartner(f.type, rate, edit);
        Stage<float> awake(f.type, rate, edit), awakePartner(f.type, rate, edit);
        ASSERT_GT(resting.tube.restSamples, static_cast<int>(rate * 0.04f));
        awake.tube.restSamples = awakePartner.tube.restSamples = std::numeric_limits<int>::max();
        resting.tube.makeLTPpair(&restingPartner.tube, 16000.0f);
        awake.tube.makeLTPpair(&awakePartner.tube, 16000.0f);
        // Per stage: output (both halves of a pair summed, channel 0) and the
        // silent lane 1 of the lockstep forms.
        // The halves of a pair nearly cancel in their sum: its differences are
        // judged against the larger half (outputLevel).
        const auto step = [&f](qelcTube3<float>& t, float x, float& quietLane, float& outputLevel) {
            const qelAudioFloatModes floatModes;
            float a = 0, b = 0;
            quietLane = 0;
            const qelPairF in(x, 0.0f), one(1.0f);
            qelPairF pa(0.0f), pb(0.0f);
            float y = 0;
            switch (f.form) {
            case 0: y = t.process_triode(x, 1.0f, 0); break;
            case 1: y = t.process_triode_os(x, 1.0f, 0); break;
            case 2: t.process_ltp(x, 0.0f, a, b, 1.0f, 0); y = a + b; break;
            case 3: pa = t.process_triode(in, one, qelBoth()); break;
            case 4: pa = t.process_triode_os(in, one, qelBoth()); break;
            default:
                t.process_ltp(in, qelPairF(0.0f), pa, pb, one, qelBoth());
                a = pa.lane(0);
                b = pb.lane(0);
                pa = pa + pb;
                break;
            }
            if (f.form >= 3) {
                quietLane = pa.lane(1);
                y = pa.lane(0);
            }
            outputLevel = f.form == 2 || f.form == 5 ? std::max(std::fabs(a), std::fabs(b)) : std::fabs(y);
            return y;
        };
        long firstDifference = -1;
        long restingLastNonZero = -1, awakeLastNonZero = -1, quietLastNonZero = -1;
        double notePeak = 0, afterDifference = 0;
        for (long i = 0; i < total; i++) {
            float quiet = 0, unused = 0, unusedLevel = 0, level = 0;
            const float y = step(resting.tube, input(i), quiet, unusedLevel);
            const float z = step(awake.tube, input(i), unused, level);
            if (firstDifference < 0 && y != z) firstDifference = i;
            const bool inSilence = i >= note && i < note + silence;
            if (inSilence && y != 0) restingLastNonZero = i;
            if (inSilence && z != 0) awakeLastNonZero = i;
            if (quiet != 0) quietLastNonZero = i;
            if (i >= note + silence) {
                notePeak = std::max(notePeak, static_cast<double>(level));
                afterDifference = std::max(afterDifference, std::fabs(static_cast<double>(y) - z));
            }
        }
        // Identical through the note and the first 50 ms of silence.
        EXPECT_GE(firstDifference, note + static_cast<long>(rate * 0.05f));
        EXPECT_LT(firstDifference, note + silence);
        // Exact zeros within 7 s of silence (the 4 Hz coupling high pass takes
        // about 3 s to decay once the stage rests); kept from resting, the
        // stage still moves.
        EXPECT_LT(restingLastNonZero, note + static_cast<long>(rate * 7.0f));
        // Plate values at signal scale leave no rounding cycle: the stage kept
        // from resting ends in exact zeros too.
        EXPECT_LT(awakeLastNonZero, note + silence - 1);
        // A lane that never plays rests too.
        EXPECT_LT(quietLastNonZero, static_cast<long>(rate * 7.0f));
        // The next note as on the stage never at rest, within -120 dB of its peak.
        EXPECT_GT(notePeak, 0.1);
        EXPECT_LT(toDb(afterDifference / notePeak), -120.0);
        std::printf("%s: rest from %.3f s into the silence, zeros from %.3f s; next note %.1f dB from the awake stage\n",
                    f.name, static_cast<double>(firstDifference - note) / rate,
                    static_cast<double>(restingLastNonZero + 1 - note) / rate, toDb(afterDifference / notePeak));
        std::printf("%s: kept awake, zeros from %.3f s\n", f.name, static_cast<double>(awakeLastNonZero + 1 - note) / rate);
    }
}

// The float stage's rounding at quiet levels: what a quiet 440 Hz sine gets
// besides itself (THD+N: everything but DC and the fitted fundamental) stays
// near the double stage's, for the oversampled plate follower whose idle plate
// sits near 190 V.
TEST(TubeStageAgreement, QuietSinesKeepTheDoubleStagesResidual)
{
    const auto edit = [](TUBE_SET& t) {
        t.couplingFrequency = 13.0f;
        t.supplyVoltage = 340.0f;
        t.cathodeResistor = 1.82f;
        t.plateLoad = 220.0f;
    };
    const auto residualDb = [](const std::vector<double>& y, double hz) {
        // Least-squares fit of DC and the fundamental over whole periods.
        const double rate = 44100.0;
        double a[3][3] = {}, b[3] = {};
        for (size_t i = 0; i < y.size(); i++) {
            const double p = 2 * qvdsp::kPi * hz * static_cast<double>(i) / rate;
            const double v[3] = {1.0, std::sin(p), std::cos(p)};
            for (int r = 0; r < 3; r++) {
                b[r] += v[r] * y[i];
                for (int c = 0; c < 3; c++) a[r][c] += v[r] * v[c];
            }
        }
        for (int r = 0; r < 3; r++)
            for (int k = r + 1; k < 3; k++) {
                const double f = a[k][r] / a[r][r];
                for (int c = 0; c < 3; c++) a[k][c] -= f * a[r][c];
                b[k] -= f * b[r];
            }
        double x[3];
        for (int r = 2; r >= 0; r--) {
            double v = b[r];
            for (int c = r + 1; c < 3; c++) v -= a[r][c] * x[c];
            x[r] = v / a[r][r];
        }
        double rest = 0;
        for (size_t i = 0; i < y.size(); i++) {
            const double p = 2 * qvdsp::kPi * hz * static_cast<double>(i) / rate;
            const double e = y[i] - x[0] - x[1] * std::sin(p) - x[2] * std::cos(p);
            rest += e * e;
        }
        return 10 * std::log10(rest / static_cast<double>(y.size()) / ((x[1] * x[1] + x[2] * x[2]) / 2));
    };
    for (double amplitude : {1e-3, 1e-4}) {
        Stage<float> f(1, 44100.0f, edit);
        Stage<double> d(1, 44100.0f, edit);
        std::vector<double> yf, yd;
        const long settle = 88200, measured = 44100;
        for (long i = 0; i < settle + measured; i++) {
            // Silence first: the idle reference is taken from a silent sample.
            const double v = i < 4410 ? 0.0 : amplitude * std::sin(2 * qvdsp::kPi * 440.0 * static_cast<double>(i) / 44100.0);
            const float x = static_cast<float>(v);
            const double a = f.tube.process_triode_os(x, 1.0f, 0);
            const double b = d.tube.process_triode_os(static_cast<double>(x), 1.0, 0);
            if (i >= settle) {
                yf.push_back(a);
                yd.push_back(b);
            }
        }
        const double single = residualDb(yf, 440.0), wide = residualDb(yd, 440.0);
        std::printf("grid sine %g V: THD+N float %.1f dB, double %.1f dB\n", amplitude, single, wide);
        EXPECT_LT(wide, -70.0);
        EXPECT_LT(single, wide + 8.0) << amplitude;
    }
}

// Two stages stepped in one four-lane run give, lane by lane, exactly the
// per-sample plate follower at full supply: over notes, grid-current peaks,
// silence long enough for the float stages to rest and the note that wakes
// them, with runs starting and ending at uneven block edges, the idle level
// taken inside a run, a stretch where one stage is held, mono runs that leave
// channel 1 alone, a non-finite input on one lane that leaves the others
// exact, and stages whose constant-part twins have had time to settle (the
// float stages' settle within it; the double stages' partly). Each run is
// checked in its AVX2 form (where the processor has it) and in its SSE2 form.
TYPED_TEST(TubeStage, FourLaneRunMatchesThePerSampleTriode)
{
    using T = TypeParam;
    const float rate = 44100.0f;
    const auto voiced = [](TUBE_SET& r) {
        r.character = 2;
        r.cathodeUnbypassed = true;
        r.extraHeadroom = -16.0f;
    };
    const long length = static_cast<long>(rate * 4.0f);
    // Lane k's input at frame i: a loud note with a gap of (k + 1) x 20 ms at
    // 0.2 s (lanes quiet while others play, some long enough to rest), 3 s of
    // silence from 0.5 s, a quieter note.
    const auto input = [&](int k, long i) {
        const double t = static_cast<double>(i) / rate;
        if ((t >= 0.5 && t < 3.5) || (t >= 0.2 && t < 0.2 + 0.02 * (k + 1))) return T(0);
        const double level = (t < 0.5 ? 400.0 : 2.0) / (1 + k);
        return static_cast<T>(level * std::sin(2 * qvdsp::kPi * (110.0 + 37.0 * k) * t));
    };
    const int blocks[] = {1, 64, 37, 500, 3, 256, 129};
    struct Case {
        const char* name;
        unsigned live;
        long heldFrom, heldTo;  // stage b held over these frames
        long badFrame;          // lane 1 gets an infinite input here (-1: never)
        long primed;            // frames of silence through every stage, one sample at a time, first
    };
    const long settled = static_cast<long>(rate * 15.0f);
    const Case cases[] = {{"stereo", 15u, -1, -1, -1, 0},
                          {"mono", 5u, -1, -1, -1, 0},
                          {"stage b held", 15u, 0, 900, -1, 0},
                          {"infinite input on lane 1", 15u, -1, -1, 20000, 0},
                          {"twins settled", 15u, -1, -1, -1, settled}};
    for (const bool narrow : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (narrow ? ", SSE2" : ""));
            Stage<T> a(1, rate), b(1, rate, voiced), refA(1, rate), refB(1, rate, voiced);
            ASSERT_TRUE(a.ok && b.ok);
            Stage<T>* const quad[2] = {&a, &b};
            Stage<T>* const ref[2] = {&refA, &refB};
            for (long i = 0; i < c.primed; ++i)
                for (Stage<T>* t : {&a, &b, &refA, &refB})
                    for (int ch = 0; ch < 2; ++ch) t->tube.process_triode(T(0), T(1), ch);
            bool lane1Broken = false;
            for (long frame = 0, block = 0; frame < length; ++block) {
                const long n = std::min<long>(blocks[block % 7], length - frame);
                std::vector<T> x(4 * static_cast<size_t>(n)), y(x.size());
                for (long i = 0; i < n; ++i)
                    for (int k = 0; k < 4; ++k) {
                        T& v = x[static_cast<size_t>(4 * i + k)];
                        v = (c.live & (1u << k)) ? input(k, frame + i) : input(k - 1, frame + i);
                        if (frame + i == c.badFrame && k == 1) v = std::numeric_limits<T>::infinity();
                    }
                qelTriodeQuadRun<T, std::is_same<T, double>::value ? 1 : 0> run(a.tube, b.tube, c.live);
                if (narrow) run.wide = false;
                // Whole blocks in one call; frame by frame where stage b is held.
                if (c.heldTo < 0) {
                    run.run(x.data(), y.data(), static_cast<int>(n));
                } else {
                    for (long i = 0; i < n; ++i) {
                        const auto before = run.snapshot();
                        run.run(x.data() + 4 * i, y.data() + 4 * i, 1);
                        if (frame + i >= c.heldFrom && frame + i < c.heldTo) run.keep(before, 1);
                    }
                }
                for (long i = 0; i < n; ++i) {
                    const long f = frame + i;
                    const bool held = f >= c.heldFrom && f < c.heldTo;
                    for (int k = 0; k < 4; ++k) {
                        if (!(c.live & (1u << k)) || (held && k >= 2)) continue;
                        const size_t at = static_cast<size_t>(4 * i + k);
                        const T expected = ref[k / 2]->tube.process_triode(x[at], T(1), k & 1);
                        if (k == 1 && c.badFrame >= 0 && f >= c.badFrame) {
                            if (f == c.badFrame) {
                                EXPECT_FALSE(std::isfinite(y[at]));
                                EXPECT_FALSE(std::isfinite(expected));
                            }
                            lane1Broken = true;
                            continue;
                        }
                        ASSERT_EQ(0, std::memcmp(&expected, &y[at], sizeof(T)))
                            << "lane " << k << " frame " << f << ": " << expected << " against " << y[at];
                    }
                }
                frame += n;
            }
            EXPECT_EQ(lane1Broken, c.badFrame >= 0);
            for (int h = 0; h < 2; ++h) {
                const auto& q = quad[h]->tube;
                const auto& r = ref[h]->tube;
                EXPECT_EQ(q.idleOutput, r.idleOutput);
                // Both channels' memories as the per-sample stage left them (a
                // mono run leaves channel 1 as it was).
                for (int ch = 0; ch < 2; ++ch) {
                    if (ch == 1 && c.badFrame >= 0) continue;
                    SCOPED_TRACE(::testing::Message() << "stage " << h << " channel " << ch);
                    EXPECT_EQ(q.gridShift[ch], r.gridShift[ch]);
                    EXPECT_EQ(q.outputFilter.y1[ch], r.outputFilter.y1[ch]);
                    EXPECT_EQ(q.dcBlockFilter.y1[ch], r.dcBlockFilter.y1[ch]);
                    EXPECT_EQ(q.biasShiftBaseFilter.y1[ch], r.biasShiftBaseFilter.y1[ch]);
                    EXPECT_EQ(q.cathodeBypassBaseFilter.y1[ch], r.cathodeBypassBaseFilter.y1[ch]);
                    EXPECT_EQ(q.dcBlockBaseFilter.y1[ch], r.dcBlockBaseFilter.y1[ch]);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Tone filters, pairing, analysis path

// The lockstep forms (both channels in one pair, the float look-up's four
// lanes among them, the double push-pull look-up both in AVX registers and in
// its SSE2 form) against the plain one-channel forms run channel after
// channel: every lane bit for bit, through grid current, positions beyond
// both ends of the table, a sagging supply, one channel falling silent long
// enough to rest while the other plays, and (push-pull) an infinite and a NaN
// input.
TYPED_TEST(TubeStage, LockstepFormsMatchTheOneChannelForms)
{
    using T = TypeParam;
    using V = qelPair<T>;
    const float rate = 44100.0f;
    const long segment = 22050;
    const long total = 4 * segment;
    const auto drive = [&](long i, int ch) {
        const double t = static_cast<double>(i) / rate;
        const int part = static_cast<int>(i / segment);
        if (ch == 0) {
            // Rising to far beyond the table's ends in the last part.
            const double amplitude = part < 3 ? 2.0 + 20.0 * part : 600.0;
            return static_cast<T>(amplitude * std::sin(2 * qvdsp::kPi * 110.0 * t));
        }
        // Quiet, then silent long enough to rest, then loud again.
        if (part == 1 || part == 2) return T(0);
        return static_cast<T>((part == 0 ? 1e-3 : 30.0) * std::sin(2 * qvdsp::kPi * 173.0 * t));
    };
    const auto supplyAt = [&](long i) {
        return static_cast<T>(0.85 + 0.25 * std::sin(2 * qvdsp::kPi * 3.0 * static_cast<double>(i) / rate));
    };
    struct Form {
        const char* name;
        int type;
        int form;  // 0 triode, 1 oversampled triode, 2 long-tailed pair, 3 push-pull, 4 oversampled push-pull
    };
    const Form forms[] = {{"triode", 1, 0},         {"triode 16", 16, 0},    {"triode os", 1, 1},
                          {"triode os 16", 16, 1},  {"ltp", 1, 2},           {"push-pull", 15, 3},
                          {"push-pull os", 15, 4},  {"push-pull os 8", 8, 4}};
    const long infiniteAt = total - 200, nanAt = total - 100;  // channel 1, then channel 0
    for (const Form& f : forms) {
        const bool pushPull = f.form >= 3;
        for (const bool wide : {true, false}) {
            if (!wide && !pushPull) continue;
            SCOPED_TRACE(::testing::Message() << f.name << (wide ? "" : ", SSE2"));
            Stage<T> pair(f.type), pairPartner(f.type), one(f.type), onePartner(f.type);
            ASSERT_TRUE(pair.ok && one.ok);
            if (!wide) pair.tube.widePushPull = false;
            if (f.form == 2) {
                pair.tube.makeLTPpair(&pairPartner.tube, T(16000));
                one.tube.makeLTPpair(&onePartner.tube, T(16000));
            }
            long outside = 0;
            for (long i = 0; i < total; i++) {
                const T a = pushPull && i == nanAt ? std::numeric_limits<T>::quiet_NaN() : drive(i, 0);
                const T b = pushPull && i == infiniteAt ? std::numeric_limits<T>::infinity() : drive(i, 1);
                const T s = supplyAt(i);
                const V x(a, b), sv(s);
                V want[2], got[2];
                T w[2][2] = {};
                for (int ch = 0; ch < 2; ch++) {
                    const T in = ch == 0 ? a : b;
                    switch (f.form) {
                    case 0: w[0][ch] = one.tube.process_triode(in, s, ch); break;
                    case 1: w[0][ch] = one.tube.process_triode_os(in, s, ch); break;
                    case 2: one.tube.process_ltp(in, in * T(0.25), w[0][ch], w[1][ch], s, ch); break;
                    case 3: w[0][ch] = one.tube.process_push_pull_sag(in, -in, s, ch); break;
                    default: w[0][ch] = one.tube.process_pentode_os(in, -in, s, ch); break;
                    }
                }
                switch (f.form) {
                case 0: got[0] = pair.tube.process_triode(x, sv, qelBoth()); break;
                case 1: got[0] = pair.tube.process_triode_os(x, sv, qelBoth()); break;
                case 2: pair.tube.process_ltp(x, x * T(0.25), got[0], got[1], sv, qelBoth()); break;
                case 3: got[0] = pair.tube.process_push_pull_sag(x, -x, sv, qelBoth()); break;
                default: got[0] = pair.tube.process_pentode_os(x, -x, sv, qelBoth()); break;
                }
                for (int k = 0; k < (f.form == 2 ? 2 : 1); k++) {
                    want[k] = V(w[k][0], w[k][1]);
                    for (int ch = 0; ch < 2; ch++) {
                        const T g = got[k].lane(ch), e = want[k].lane(ch);
                        // After a NaN input both give NaN (its sign is nobody's to keep).
                        if (std::isnan(g) && std::isnan(e)) continue;
                        ASSERT_EQ(0, std::memcmp(&g, &e, sizeof g))
                            << "sample " << i << " channel " << ch << ": " << g << " against " << e;
                    }
                }
                if (std::abs(a) > std::abs(pair.tube.tableInputMax - pair.tube.tableInputMin)) outside++;
            }
            EXPECT_GT(outside, 0);
            if (pushPull) {
                EXPECT_TRUE(std::isnan(pair.tube.outputFilter.y1[0])) << "the NaN reached the output";
            }
        }
    }
}

TYPED_TEST(TubeStage, OutOfRangeCharacterKeepsTheVoicing)
{
    using T = TypeParam;
    Stage<T> s(16, 44100.0f, [](TUBE_SET& r) { r.character = 2; });
    const T b0 = s.tube.preFilter.nb0, b1 = s.tube.postFilter.nb1;
    s.tube.preFilter.inline_process_2nd_denorm(T(1), 0);
    for (int character : {16, -1, 1000}) {
        s.tube.applyToneFilters(T(48000), character);
        EXPECT_EQ(T(48000), s.tube.preFilter.sampleRate);
        EXPECT_EQ(T(4400), s.tube.preFilter.frequency);
        EXPECT_EQ(T(0), s.tube.preFilter.x1[0]);
        EXPECT_NE(b0, s.tube.preFilter.nb0);  // redesigned for the new rate
        EXPECT_NE(b1, s.tube.postFilter.nb1);
    }
}

TYPED_TEST(TubeStage, CharacterVoicingsAndTheirTwins)
{
    using T = TypeParam;
    for (int character = 0; character < 16; character++) {
        qelcTube3<T> t;
        t.applyToneFilters(T(44100), character);
        const qelTubeCharacter& c = kQelTubeCharacters[character];
        EXPECT_EQ(c.pre.type, t.preFilter.filterType);
        EXPECT_EQ(static_cast<T>(c.post.frequencyHz), t.postFilter.frequency);
        EXPECT_EQ(static_cast<T>(c.pre.q), t.preFilter.q);
        for (int i = 0; i < 200; i++) {
            const T v = static_cast<T>(std::sin(i * 0.37));
            ASSERT_EQ(t.preFilter.inline_process_2nd_denorm(v, 1), t.preFilterB.inline_process_2nd_denorm(v, 1));
            ASSERT_EQ(t.postFilter.inline_process_2nd_denorm(v, 0), t.postFilterB.inline_process_2nd_denorm(v, 0));
        }
    }
    // "No character" is flat.
    qelcTube3<T> flat;
    flat.applyToneFilters(T(44100), 5);
    for (int i = 0; i < 100; i++) {
        const T v = static_cast<T>(std::sin(i * 0.5));
        EXPECT_NEAR(static_cast<double>(v), static_cast<double>(flat.preFilter.inline_process_2nd_denorm(v, 0)), 1e-4);
    }
}

TYPED_TEST(TubeStage, LongTailedPairGivesOppositePhases)
{
    using T = TypeParam;
    Stage<T> a(16), b(16);
    a.tube.makeLTPpair(&b.tube, T(16000));
    EXPECT_EQ(&b.tube, a.tube.ltpPartner);
    EXPECT_EQ(QEL_GF_LS, b.tube.cathodeShelfFilter.filterType);
    EXPECT_EQ(T(320), a.tube.cathodeShelfFilter.frequency);
    EXPECT_EQ(T(16000), a.tube.pairLowPass.frequency);

    const double rate = 44100;
    const std::vector<T> x = sine<T>(0.01, 1000, rate, 44100);
    std::vector<T> outA(x.size()), outB(x.size());
    for (size_t i = 0; i < x.size(); i++) a.tube.process_ltp(x[i], T(0), outA[i], outB[i], T(1), 0);
    const std::complex<double> ha = qvdsp::toneAt(outA, 22050, 1000, rate), hb = qvdsp::toneAt(outB, 22050, 1000, rate);
    EXPECT_LT(std::real(ha * std::conj(hb)), -0.9 * std::abs(ha) * std::abs(hb));
    // Both halves amplify: 0.157 * 6.35 ~ 1 times the triode's gain.
    EXPECT_NEAR(0.0, toDb(std::abs(ha) / std::abs(hb)), 3.0);

    // A partner set up again loses its pairing shelf until paired again.
    ASSERT_TRUE(b.tube.setup(44100.0f, &b.record));
    EXPECT_EQ(QEL_GF_LSM, b.tube.cathodeShelfFilter.filterType);
    EXPECT_EQ(&b.tube, a.tube.ltpPartner);

    // Without a partner the second output is silent, not a crash.
    Stage<T> lone(16);
    T y1 = 1, y2 = 1;
    lone.tube.process_ltp(T(0.1), T(0), y1, y2, T(1), 0);
    EXPECT_EQ(T(0), y2);
}

TYPED_TEST(TubeStage, AnalysisPathSettlesAndRemovesDc)
{
    using T = TypeParam;
    Stage<T> s(15, 44100.0f, [](TUBE_SET& r) {
        r.configuration = QEL_TUBE_SINGLE_ENDED;
        r.cathodeResistor = 0.25f;
    });
    s.tube.processSamples(nullptr, 44100);
    EXPECT_EQ(T(30), s.tube.analysisHighPass.frequency);
    std::vector<T> buffer(44100, T(0.5));
    s.tube.processSamples(buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_LT(std::fabs(static_cast<double>(buffer.back())), 1e-3 * std::fabs(static_cast<double>(buffer[10])) + 1e-6);

    Stage<T> other(16, 44100.0f, [](TUBE_SET& r) { r.configuration = 1; });
    std::vector<T> same = sine<T>(0.3, 100, 44100, 500), copy = same;
    other.tube.processSamples(same.data(), static_cast<int>(same.size()));
    EXPECT_EQ(copy, same);
    other.tube.processSamples(nullptr, 0);
    other.tube.processSamples(same.data(), -4);
    EXPECT_EQ(copy, same);
}

TYPED_TEST(TubeStage, LongTailedPairDrivesEachHalfAsDocumented)
{
    using T = TypeParam;
    Stage<T> a(16), b(16), refA(16), refB(16);
    a.tube.makeLTPpair(&b.tube, T(16000));
    refA.tube.makeLTPpair(&refB.tube, T(16000));
    for (int i = 0; i < 2000; i++) {
        const T v = static_cast<T>(0.3 * std::sin(i * 0.05));
        T outA, outB;
        a.tube.process_ltp(v, v, outA, outB, T(1), 1);
        const T expectA = static_cast<T>(6.35f) * refA.tube.process_plate_follower_sag_new2_os(-v * static_cast<T>(0.157f), T(1), 1);
        const T expectB = refB.tube.process_plate_follower_sag_new2_os(T(0), T(1), 1);
        ASSERT_EQ(expectA, outA) << i;
        ASSERT_EQ(expectB, outB) << i;
    }
}

TYPED_TEST(TubeStage, OversampledTriodeFlushesOnlyItsInput)
{
    using T = TypeParam;
    Stage<T> a(16), b(16);
    const T tiny = sizeof(T) == 4 ? static_cast<T>(1e-40) : static_cast<T>(3e-308);
    for (int i = 0; i < 500; i++) {
        const T v = i == 10 ? tiny : static_cast<T>(0.2 * std::sin(i * 0.1));
        const T flushed = i == 10 ? T(0) : v;
        ASSERT_EQ(b.tube.process_plate_follower_sag_new2_os(flushed, T(1), 0), a.tube.process_triode_os(v, T(1), 0)) << i;
    }
}

TYPED_TEST(TubeStage, UnusableRatesAreRefused)
{
    using T = TypeParam;
    Stage<T> s(16);
    const T gain = s.tube.stageGain;
    for (float rate : {0.0f, -44100.0f, std::nanf(""), INFINITY}) {
        EXPECT_FALSE(s.tube.setup(rate, &s.record)) << rate;
        EXPECT_EQ(T(44100), s.tube.sampleRate);
        EXPECT_EQ(gain, s.tube.stageGain);
    }
}

TYPED_TEST(TubeStage, StoredIndexesOutOfRangeAreHarmless)
{
    using T = TypeParam;
    // A damaged preset: type and character far outside their tables.
    Stage<T> s(15, 44100.0f, [](TUBE_SET& r) {
        r.tubeType = 1 << 30;
        r.character = -123456;
    });
    EXPECT_TRUE(s.ok);
    EXPECT_TRUE(s.tube.pentode);
    for (int i = 0; i < 1000; i++)
        ASSERT_TRUE(std::isfinite(s.tube.process_push_pull_sag(static_cast<T>(std::sin(i * 0.2)), static_cast<T>(-std::sin(i * 0.2)), T(1), 0)));
}
