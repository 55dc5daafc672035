// Every amplifier model in both precisions: the tail after a loud chord decays
// to exact zeros, full-scale noise never yields NaN or infinity whatever the
// controls, stereo channels stay independent, and the engine runs the models.
#include "qvAmpTestSupport.h"

#include <random>

using namespace qvtest_amp;

namespace {

struct ModelControls {
    const char* name;
    std::vector<int> knobs;        // 0..10 controls
    std::vector<int> switches;     // boolean ids, in the order they are sent
};

const std::vector<ModelControls>& models()
{
    using B = qvBasaltId;
    using D = qvDiruzeruvuId;
    using C = qvCobaltId;
    static const std::vector<ModelControls> list = {
        {"amp_harlundBasalt",
         {B::Bass, B::Mid, B::Treble, B::LeadPostGain, B::LeadGain, B::RhythmGain, B::Presence, B::RhythmPostGain,
          B::Resonance},
         {B::InputAttenuation, B::Bright, B::Crunch, B::RhythmChannel}},
        {"amp_harlundDiruzeruvu", {D::Bass, D::Mid, D::Treble, D::PostGain, D::PreGain, D::Presence, D::Resonance},
         {D::Bright, D::Crunch, D::RhythmChannel}},
        {"amp_harlundCobalt",
         {C::Bass, C::Mid, C::Treble, C::Master, C::Gain, C::Volume, C::Gate, C::Presence, C::Resonance},
         {C::Ultra, C::Crunch, C::Clean, C::Fat}},
    };
    return list;
}

template <typename T>
std::vector<T> chord(double rate, size_t n)
{
    std::vector<T> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        x[i] = static_cast<T>(0.3 * (std::sin(2 * M_PI * 82.41 * t) + std::sin(2 * M_PI * 123.47 * t) +
                                     std::sin(2 * M_PI * 164.81 * t)));
    }
    return x;
}

// The tail of 10 s of silence after a loud chord.
struct Tail {
    double exactZeroAfter;  // seconds until every later sample is exactly 0; -1: not within the run
    double lastSecondPeak;
    double secondToLastPeak;
};

template <typename T, int Q>
Tail silenceAfterChord(const char* name, bool secondChannel, bool played = true)
{
    AmpUnderTest<T, Q> amp(name);
    amp.module->prepare();
    if (secondChannel) amp.module->paramToCore(std::string(name) == "amp_harlundCobalt" ? 182 : 180, true);
    const double rate = amp.module->getSampleRate();
    const size_t second = static_cast<size_t>(rate);
    if (played) {
        std::vector<std::vector<T>> loud{chord<T>(rate, second)};
        amp.run(loud);
    }
    std::vector<std::vector<T>> silence{std::vector<T>(10 * second, T(0))};
    amp.run(silence);
    const std::vector<T>& y = silence[0];
    Tail tail{0.0, 0.0, 0.0};
    for (size_t i = 0; i < y.size(); ++i) {
        const double a = std::abs(static_cast<double>(y[i]));
        if (a != 0.0) tail.exactZeroAfter = static_cast<double>(i + 1) / rate;
        if (i >= 9 * second) tail.lastSecondPeak = std::max(tail.lastSecondPeak, a);
        if (i >= 8 * second && i < 9 * second) tail.secondToLastPeak = std::max(tail.secondToLastPeak, a);
    }
    if (y.back() != T(0)) tail.exactZeroAfter = -1.0;
    std::printf("%s (%s, %s channel): exact zeros after %.2f s; peak of the 10th second %.1e, of the 9th %.1e\n",
                name, Q ? "double" : "float", secondChannel ? "second" : "factory", tail.exactZeroAfter,
                tail.lastSecondPeak, tail.secondToLastPeak);
    return tail;
}

}  // namespace

// Float: the filters and blocks flush at 2^-126 and the Basalt and Cobalt tails
// reach exact zeros after about 9.5 s (the output transformer's flux integrator
// leaks 0.0003 per sample at 44.1 kHz, 5.7 decades per second, and sets the
// pace). The Diruzeruvu's tube stages would keep moving in silence without the
// plate followers' rest (an ulp cycle of the long-tailed pair's decimation low
// pass at its settled offset, a step about once a second from the rhythm
// channel's bias-shift loop), played or not.
TEST(AmpSound, FloatSilenceAfterALoudChordEndsInExactZeros)
{
    for (const char* name : {"amp_harlundBasalt", "amp_harlundCobalt", "amp_harlundDiruzeruvu"})
        for (bool second : {false, true})
            for (bool played : {true, false}) {
                const Tail tail = silenceAfterChord<float, 0>(name, second, played);
                EXPECT_GE(tail.exactZeroAfter, 0.0) << name << " second channel " << second << " played " << played;
            }
    const Tail tail = silenceAfterChord<float, 0>("amp_harlundQuarry", false);
    EXPECT_GE(tail.exactZeroAfter, 0.0) << "amp_harlundQuarry";
}

// Double: the flush threshold is 2^-1021, so at the transformer's 5.7 decades
// per second exact zeros come only after about a minute; within 10 s the tail
// is far below any audible level and still falling. The Diruzeruvu's stages,
// rounding at signal scale, leave a rounding residue that falls about half a
// decade a second (3e-14 in the 10th second).
TEST(AmpSound, DoubleSilenceAfterALoudChordKeepsFalling)
{
    const struct {
        const char* name;
        double bound;
    } cases[] = {{"amp_harlundBasalt", 1e-15}, {"amp_harlundDiruzeruvu", 6e-14}, {"amp_harlundCobalt", 1e-15}};
    for (const auto& k : cases) {
        const Tail tail = silenceAfterChord<double, 1>(k.name, false);
        EXPECT_LT(tail.lastSecondPeak, k.bound) << k.name;
        EXPECT_LT(tail.lastSecondPeak, tail.secondToLastPeak) << k.name;
    }
}

namespace {

template <typename T, int Q>
void checkNoiseAtExtremes(const ModelControls& m, double seconds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Every switch combination at both ends of the knobs' range; values far
    // outside it, NaN and infinities with all switches off and all on.
    const float knobValues[] = {0.0f, 10.0f, -1e30f, 1e30f, nan, inf, -inf};
    const unsigned allOn = (1u << m.switches.size()) - 1;
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> fullScale(-1.0, 1.0);
    for (float knob : knobValues) {
        const bool inRange = knob == 0.0f || knob == 10.0f;
        for (unsigned mask = 0; mask <= allOn; mask = inRange ? mask + 1 : (mask == 0 ? allOn : allOn + 1)) {
            AmpUnderTest<T, Q> amp(m.name);
            amp.module->prepare();
            for (int id : m.knobs) amp.module->paramToCore(id, knob);
            amp.module->paramToCore(qvAmpToneId::OutputLevel, knob > 0.0f ? 32.0f : -32.0f);
            for (size_t k = 0; k < m.switches.size(); ++k)
                amp.module->paramToCore(m.switches[k], ((mask >> k) & 1u) != 0);
            const double rate = amp.module->getSampleRate();
            std::vector<std::vector<T>> x(2, std::vector<T>(size_t(rate * seconds)));
            for (auto& ch : x)
                for (T& v : ch) v = static_cast<T>(fullScale(random));
            amp.run(x);
            // The same record taken through a prepare must be as safe.
            amp.module->unprepare();
            amp.module->prepare();
            std::vector<std::vector<T>> y(2, std::vector<T>(size_t(rate * seconds / 2)));
            for (auto& ch : y)
                for (T& v : ch) v = static_cast<T>(fullScale(random));
            amp.run(y);
            bool finite = true;
            for (const auto* block : {&x, &y})
                for (const auto& ch : *block)
                    for (T v : ch) finite = finite && std::isfinite(static_cast<double>(v));
            EXPECT_TRUE(finite) << m.name << " knobs " << knob << " switches " << mask;
        }
    }
}

}  // namespace

TEST(AmpSound, FullScaleNoiseAtEveryControlExtremeStaysFinite)
{
    for (const ModelControls& m : models()) {
        checkNoiseAtExtremes<float, 0>(m, 0.05);
        checkNoiseAtExtremes<double, 1>(m, 0.02);
    }
}

TEST(AmpSound, StereoChannelsRunTheSameChainIndependently)
{
    for (const ModelControls& m : models()) {
        SCOPED_TRACE(m.name);
        AmpUnderTest<float, 0> stereo(m.name);
        AmpUnderTest<float, 0> mono(m.name);
        stereo.module->prepare();
        mono.module->prepare();
        const double rate = stereo.module->getSampleRate();
        std::vector<std::vector<float>> lr{qvdsp::sine<float>(0.4, 440.0, rate, 8192),
                                           qvdsp::sine<float>(0.4, 440.0, rate, 8192)};
        std::vector<std::vector<float>> single{qvdsp::sine<float>(0.4, 440.0, rate, 8192)};
        stereo.run(lr);
        mono.run(single);
        EXPECT_EQ(lr[0], lr[1]);
        EXPECT_EQ(lr[0], single[0]);
    }
}

TEST(AmpSound, ShortOrEmptyCallsLeaveTheBuffersAlone)
{
    for (const ModelControls& m : models()) {
        AmpUnderTest<double, 1> amp(m.name);
        amp.module->prepare();
        std::vector<double> data(16, 0.25);
        qelSafeStorage<double> buffers[2];
        buffers[0].attach(data.data(), 16);
        amp.module->processSamples(buffers, 0, 1);
        amp.module->processSamples(buffers, 16, 0);
        buffers[0].attach(nullptr, 0);
        EXPECT_EQ(data, std::vector<double>(16, 0.25)) << m.name;
    }
}

namespace {

// The engine's own road: chord then silence through processReplacing32bit.
template <typename T, int Q>
void runThroughEngine(const char* name)
{
    AmpEngine<T, Q> engine;
    engine.insertModuleLast(engine.findFirstFromStock(name));
    ASSERT_EQ(engine.getCurrentModuleNumber(), 1);
    engine.prepareProcessing();
    const int block = 512;
    std::vector<float> left(block), right(block);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    double loudPeak = 0, tail = 0;
    for (int b = 0; b < 44100 * 11 / block; ++b) {
        for (int i = 0; i < block; ++i) {
            const double t = double(b * block + i) / 44100.0;
            const double v = b * block < 44100 ? 0.3 * (std::sin(2 * M_PI * 82.41 * t) + std::sin(2 * M_PI * 164.81 * t))
                                               : 0.0;
            left[i] = right[i] = static_cast<float>(v);
        }
        engine.processReplacing32bit(in, out, block);
        for (int i = 0; i < block; ++i) {
            EXPECT_TRUE(std::isfinite(left[i]));
            if (b * block < 44100 * 2) loudPeak = std::max(loudPeak, double(std::abs(left[i])));
            if (b * block > 44100 * 10) tail = std::max(tail, double(std::abs(left[i])));
        }
    }
    EXPECT_GT(loudPeak, 1e-3) << name;
    // The engine adds its anti-denormal noise (below 6e-18) to every block and
    // leaves silent blocks to it; nothing of the chord is left.
    EXPECT_LT(tail, 1e-15) << name;
}

}  // namespace

TEST(AmpSound, EnginesRunEveryModelAndGoQuietAfterTheChord)
{
    for (const ModelControls& m : models()) {
        runThroughEngine<float, 0>(m.name);
        runThroughEngine<double, 1>(m.name);
    }
}

namespace {

// Small-signal level of a sine at hz through a model set up by setup().
template <typename T, int Q, typename F>
double smallSignalLevel(const char* name, double hz, F&& setup)
{
    AmpUnderTest<T, Q> amp(name);
    amp.module->prepare();
    setup(*amp.module);
    const double rate = amp.module->getSampleRate();
    const size_t n = static_cast<size_t>(rate * 0.4);
    std::vector<std::vector<T>> x{qvdsp::sine<T>(0.0003, hz, rate, n)};
    amp.run(x);
    const size_t cycles = static_cast<size_t>(hz * 0.15);
    return qvdsp::amplitudeAt(x[0].data() + n / 2, static_cast<size_t>(rate / hz * static_cast<double>(cycles)), hz,
                              rate);
}

template <typename T, int Q>
void checkToneControls()
{
    struct Case {
        const char* name;
        int id;       // tone control
        double hz;    // where it should act
        int channel;  // channel id to switch on first, 0 for the factory channel
    } cases[] = {{"amp_harlundBasalt", 244, 80.0, 0},       {"amp_harlundBasalt", 246, 5000.0, 0},
                 {"amp_harlundBasalt", 244, 80.0, 180},     {"amp_harlundDiruzeruvu", 244, 80.0, 0},
                 {"amp_harlundDiruzeruvu", 246, 5000.0, 0}, {"amp_harlundDiruzeruvu", 246, 5000.0, 180},
                 {"amp_harlundCobalt", 244, 80.0, 0},       {"amp_harlundCobalt", 246, 5000.0, 182}};
    for (const Case& k : cases) {
        auto set = [&k](float tone) {
            return [&k, tone](qelcModuleCore<T, Q>& m) {
                if (k.channel != 0) m.paramToCore(k.channel, true);
                m.paramToCore(qvCobaltId::Gain, 0.0f);  // keep the preamp out of saturation
                m.paramToCore(k.id, tone);
            };
        };
        const double low = smallSignalLevel<T, Q>(k.name, k.hz, set(0.0f));
        const double high = smallSignalLevel<T, Q>(k.name, k.hz, set(10.0f));
        EXPECT_GT(high, low * 1.4) << k.name << " id " << k.id << " channel " << k.channel << ": " << low << " -> "
                                   << high;
    }
}

}  // namespace

TEST(AmpSound, ToneControlsRaiseTheirBand)
{
    checkToneControls<float, 0>();
    checkToneControls<double, 1>();
}

namespace {

// A stored record of random words (any float, NaN, infinity, huge integers)
// loaded, prepared and run: the output stays finite, and after the factory
// record is loaded and the module prepared again it plays as a new module on
// that record, sample for sample.
template <typename T, int Q>
void checkRandomRecords(const char* name, int seeds)
{
    for (int seed = 1; seed <= seeds; ++seed) {
        AmpUnderTest<T, Q> amp(name);
        std::unique_ptr<char[]> factory(amp.module->OnGetPreset());
        std::mt19937 random(static_cast<unsigned>(seed));
        const int size = amp.module->OnGetPresetSize();
        std::vector<char> bytes(static_cast<size_t>(size));
        for (char& b : bytes) b = static_cast<char>(random() & 0xff);
        amp.module->OnSetPreset(bytes.data(), size);
        amp.module->prepare();
        const double rate = amp.module->getSampleRate();
        std::uniform_real_distribution<double> fullScale(-1.0, 1.0);
        std::vector<std::vector<T>> x(2, std::vector<T>(size_t(rate * 0.02)));
        for (auto& ch : x)
            for (T& v : ch) v = static_cast<T>(fullScale(random));
        amp.run(x);
        bool finite = true;
        for (const auto& ch : x)
            for (T v : ch) finite = finite && std::isfinite(static_cast<double>(v));
        EXPECT_TRUE(finite) << name << " seed " << seed;

        // Defaults keep the record's unnamed bytes (the stage words a random
        // record left in their ranges): the factory record itself is loaded.
        amp.module->unprepare();
        amp.module->OnSetPreset(factory.get(), size);
        amp.module->prepare();
        std::vector<std::vector<T>> y{qvdsp::sine<T>(0.1, 440.0, rate, size_t(rate * 0.2))};
        amp.run(y);
        AmpUnderTest<T, Q> fresh(name);
        fresh.module->prepare();
        std::vector<std::vector<T>> expected{qvdsp::sine<T>(0.1, 440.0, rate, size_t(rate * 0.2))};
        fresh.run(expected);
        double peak = 0;
        for (T v : expected[0]) peak = std::max(peak, std::abs(static_cast<double>(v)));
        EXPECT_GT(peak, 1e-3) << name << " plays";
        EXPECT_TRUE(y == expected) << name << " seed " << seed << " plays as new";
    }
}

}  // namespace

TEST(AmpSound, RandomStoredRecordsStayFiniteAndTheModuleRecovers)
{
    for (const ModelControls& m : models()) {
        checkRandomRecords<float, 0>(m.name, 8);
        checkRandomRecords<double, 1>(m.name, 3);
    }
}
