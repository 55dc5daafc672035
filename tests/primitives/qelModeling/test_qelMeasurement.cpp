// Measurement runs against a logging module, and what the shared level and
// spectrum arithmetic makes of known responses.
#include "qelMeasurementTestSupport.h"

#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelModeling/qelMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace {

using namespace qvmeasure;
using qeltest::TestEngine;

std::vector<std::string> repeat(const std::string& entry, int times) { return std::vector<std::string>(times, entry); }

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The probe runs on a thread of its own because try_lock on the thread that may already hold the
// lock proves nothing: a recursive lock would simply be taken again. The join comes before the
// result is read, so the two threads never touch it at once.
bool lockIsFree(qelcGenericNative<float, 0>& engine)
{
    bool free = false;
    std::thread probe([&] {
        free = engine.getCriticalSectionGUI().try_lock();
        if (free) engine.getCriticalSectionGUI().unlock();
    });
    probe.join();
    return free;
}

TEST(MeasurementRun, StandardRunsKeepTheirOrderAndBlockSizes)
{
    struct Case {
        const char* view;
        int channels, frames, block;
        std::vector<std::string> tests;
    };
    // A block size of 0 hands the whole test over in one call, while 8192 frames in blocks of 1024
    // make 8 calls.
    const Case cases[] = {
        {"frequency response", 2, 8192, 1024, repeat("test 1024x2", 8)},
        {"distortion", 2, 8192, 0, {"test 8192x2"}},
        {"oscilloscope", 1, 588, 0, {"test 588x1"}},
    };
    TestEngine<float, 0> engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        MeasuredModule<> module(&engine);
        // The constant 0.25 is never zero, so test blocks are logged as "test" and can be told
        // from the silence the run adds by itself.
        std::vector<float> left(c.frames, 0.25f), right(c.frames, 0.25f);
        float* channels[2] = {left.data(), right.data()};
        // The silent blocks before and after the test have 1024 frames whatever block size the
        // test itself uses.
        const std::string silent = "silent 1024x" + std::to_string(c.channels);
        {
            qelMeasurementRun run(&module);
            // Constructing the run already raises the skip count, before anything is processed.
            EXPECT_EQ(1, engine.getSkipCount());
            EXPECT_TRUE(run.process(channels, c.channels, c.frames, c.block));
            // The section is free again once process returns, though the skip count is still
            // raised. The "plot" entry below marks work done in that state, before finish lowers
            // the count.
            EXPECT_TRUE(lockIsFree(engine));
            module.log.push_back("plot");
            run.finish();
        }
        // The run is destroyed after finish, yet the log holds one "unskip" only: the destructor
        // must not lower the count a second time.
        EXPECT_EQ(concat({{"skip", "enter", silent}, c.tests, {silent, "leave", "plot", "unskip"}}), module.log);
        EXPECT_EQ(0, engine.getSkipCount());
    }
}

TEST(MeasurementRun, TheStereoOutputIsFoldedToMonoInTheLeftBuffer)
{
    TestEngine<float, 0> engine;
    // Left passes, right is inverted and halved.
    MeasuredModule<> module(&engine, [](float* const* ch, int count, int channels) {
        // The channel test sits in the loop condition, so a mono call never touches ch[1], which
        // is null then.
        for (int i = 0; channels == 2 && i < count; ++i) ch[1][i] *= -0.5f;
    });
    std::vector<float> left(2048, 1.0f), right(2048, 1.0f);
    float* channels[2] = {left.data(), right.data()};
    qelMeasurementRun run(&module);
    run.process(channels, 2, 2048, 1024);
    // The fold is the mean of both outputs: (1.0 - 0.5) / 2 = 0.25. The first and last frames lie
    // in different 1024-frame blocks, so both blocks are seen to be folded.
    EXPECT_FLOAT_EQ(0.25f, left[0]);
    EXPECT_FLOAT_EQ(0.25f, left[2047]);
}

TEST(MeasurementRun, TheExportRunPreRollsAsLongAsTheTestAndLowersTheCounterInsideTheSection)
{
    TestEngine<float, 0> engine;
    MeasuredModule<> module(&engine);
    const int blocks = 3;
    std::vector<float> left(blocks * 1024, 0.5f), right(blocks * 1024, 0.5f);
    qelMeasurementRun run(&module);
    // The buffers start at 0.5, yet the pre-roll is logged as silent, so their old contents don't
    // reach the module. The callback runs between pre-roll and test and is the place to write the
    // test signal.
    EXPECT_TRUE(run.processExport(left.data(), right.data(), blocks * 1024, [&] {
        left[100] = right[100] = 1.0f;
        module.log.push_back("impulse");
    }));
    // Frame 100 lies in the first block, so that block alone is logged as "test" and the other two
    // as silent. Here "unskip" comes before "leave", the reverse of the order after process.
    EXPECT_EQ(concat({{"skip", "enter"}, repeat("silent 1024x2", blocks), {"impulse"}, {"test 1024x2"},
                      repeat("silent 1024x2", blocks - 1), {"unskip", "leave"}}),
              module.log);
    EXPECT_EQ(0, engine.getSkipCount());
    EXPECT_EQ(1.0f, left[100]);
}

TEST(MeasurementRun, AModuleThatThrowsLeavesTheSkipCountAndTheSectionAsTheyWere)
{
    TestEngine<float, 0> engine;
    // A run over 8192 frames makes 10 calls: one silent, eight test blocks, one silent. So 0 fails
    // in the leading silence, 3 in the third test block and 9 in the trailing silence.
    for (int failing : {0, 3, 9}) {
        SCOPED_TRACE(failing);
        MeasuredModule<> module(&engine);
        module.throwAfter = failing;
        std::vector<float> left(8192), right(8192);
        float* channels[2] = {left.data(), right.data()};
        EXPECT_THROW(
            {
                qelMeasurementRun run(&module);
                run.process(channels, 2, 8192, 1024);
            },
            std::runtime_error);
        EXPECT_EQ(0, engine.getSkipCount());
        EXPECT_TRUE(lockIsFree(engine));
        EXPECT_EQ("unskip", module.log.back());
    }
    MeasuredModule<> exporting(&engine);
    // The pre-roll of 2048 frames takes two calls, so the third call throws: the first block after
    // the callback.
    exporting.throwAfter = 2;
    std::vector<float> left(2048), right(2048);
    EXPECT_THROW(
        {
            qelMeasurementRun run(&exporting);
            run.processExport(left.data(), right.data(), 2048, [] {});
        },
        std::runtime_error);
    EXPECT_EQ(0, engine.getSkipCount());
    EXPECT_TRUE(lockIsFree(engine));
}

// Measures a module as the frequency-response view does: the swept response.
qelResponseExtremes measureResponse(MeasuredModule<>& module, std::vector<float>& levels, std::vector<float>& phases)
{
    std::vector<float> response(kQelSpectrumLength);
    qelMeasurementRun run(&module);
    EXPECT_TRUE(qelSweptResponse(run, module.getSampleRate(), response.data()));
    // Both vectors are refilled at full length, so a caller can pass the same ones for several
    // modules without old values showing through.
    levels.assign(kQelSpectrumBins, 0.0f);
    phases.assign(kQelSpectrumBins, 0.0f);
    return qelFrequencyResponse(response.data(), levels.data(), phases.data());
}

// The same analysis of the module's output for the plain impulse test.
std::vector<float> impulseLevels(MeasuredModule<>& module)
{
    std::vector<float> left(kQelSpectrumLength), right(kQelSpectrumLength);
    qelImpulseTest(left.data(), right.data());
    float* channels[2] = {left.data(), right.data()};
    qelMeasurementRun run(&module);
    // After process the left buffer holds the mono fold, which is why the analysis below reads
    // left alone.
    run.process(channels, 2, kQelSpectrumLength, kQelMeasureBlock);
    std::vector<float> levels(kQelSpectrumBins), phases(kQelSpectrumBins);
    qelFrequencyResponse(left.data(), levels.data(), phases.data());
    return levels;
}

// Magnitude in dB (level law) of a cascade of biquads at hz.
double cascadeDb(const std::vector<qelcGenfilter<float, 0>*>& filters, double hz, double rate)
{
    const std::complex<double> one(1.0, 0.0);
    // This is the delay of one sample at hz on the unit circle. Each section is then its numerator
    // over its denominator, with the leading denominator coefficient taken as 1, and sections in
    // series multiply.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
    std::complex<double> h = one;
    for (const auto* f : filters)
        h *= (double(f->nb0) + double(f->nb1) * z1 + double(f->nb2) * z1 * z1) /
             (one + double(f->na1) * z1 + double(f->na2) * z1 * z1);
    // The factor 8.656 on the natural logarithm makes a halving -6.00 dB, where 20 log10 would
    // give -6.02. Expected values must use the same law as the measured levels.
    return 8.656 * std::log(std::abs(h));
}

TEST(FrequencyResponse, IdentityGainAndSilence)
{
    TestEngine<float, 0> engine;
    std::vector<float> levels, phases;
    MeasuredModule<> identity(&engine);
    qelResponseExtremes e = measureResponse(identity, levels, phases);
    for (int k = 0; k < kQelSpectrumBins; ++k) {
        ASSERT_NEAR(0.0f, levels[k], 0.01f) << k;
        ASSERT_LT(std::fabs(phases[k]), 1e-3f) << k;
    }
    EXPECT_NEAR(-64.0f, e.highestLevel - 64.0f, 0.011f);
    EXPECT_NEAR(1.0f, e.highestLevel + 1.0f, 0.011f);

    MeasuredModule<> half(&engine, curve<float>([](float x) { return 0.5f * x; }));
    e = measureResponse(half, levels, phases);
    for (int k = 0; k < kQelSpectrumBins; k += 7) ASSERT_NEAR(-6.00f, levels[k], 0.01f) << k;
    // Each level lies near -6 dB here, yet the highest level reported is 0: the extreme doesn't
    // drop below 0 dB, so a quiet module keeps the usual plot range.
    EXPECT_EQ(0.0f, e.highestLevel) << "the range stays -64 to 1 dB below 0 dB";

    MeasuredModule<> silent(&engine, curve<float>([](float) { return 0.0f; }));
    e = measureResponse(silent, levels, phases);
    EXPECT_EQ(kQelMinusInfDb, levels[100]);
    // Even silence yields a usable phase range, from 0 to pi/2 (2.5707963 - 1), before the margin
    // of 1 on either side.
    EXPECT_FLOAT_EQ(-1.0f, e.lowestPhase - 1.0f);
    EXPECT_NEAR(2.5707963f, e.highestPhase + 1.0f, 1e-6f);
}

TEST(FrequencyResponse, APeakingFilterPlotsTheMagnitudeOfItsCoefficients)
{
    TestEngine<float, 0> engine;
    const double rate = 44100.0;
    qelcGenfilter<float, 0> filter;
    filter.setupEQ(44100.0f, 1000.0f, 12.0f, 1.0f);
    MeasuredModule<> module(&engine, [&](float* const* ch, int count, int channels) {
        // The filter keeps its memory between blocks, and the channel index c selects a separate
        // memory for left and right.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i) ch[c][i] = filter.inline_process_2nd_denorm(ch[c][i], c);
    });
    module.rate = static_cast<float>(rate);
    std::vector<float> levels, phases;
    measureResponse(module, levels, phases);
    const std::complex<double> one(1.0, 0.0);
    double worst = 0.0;
    for (int k = 1; k < kQelSpectrumBins; ++k) {
        const double hz = k * rate / kQelSpectrumLength;
        // The comparison leaves out the edges of the spectrum and covers 50 Hz to 15 kHz, where
        // the largest deviation of any bin must stay below 0.3 dB.
        if (hz < 50.0 || hz > 15000.0) continue;
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
        const std::complex<double> h = (double(filter.nb0) + double(filter.nb1) * z1 + double(filter.nb2) * z1 * z1) /
                                       (one + double(filter.na1) * z1 + double(filter.na2) * z1 * z1);
        const double expected = 8.656 * std::log(std::abs(h));
        worst = std::max(worst, std::fabs(levels[k] - expected));
    }
    EXPECT_LT(worst, 0.3);
    EXPECT_NEAR(12.0f, levels[186], 0.3f);  // bin 186 is 1001 Hz
}

// A steep bass cut with a loud rectifier beside it, as a high-gain amplifier's
// bias and supply behave: a small tone passes linearly, while the 0.01 test
// impulse's square adds a broad low-frequency lump. The swept response reads
// the filters; the impulse test reads the lump.
TEST(FrequencyResponse, TheSweepReadsTheLinearPathOfAModuleThatRectifiesLoudSignals)
{
    TestEngine<float, 0> engine;
    const double rate = 44100.0;
    qelcGenfilter<float, 0> cut[3], lump;
    // Three second-order high passes in series fall by 3 times 12 dB an octave below 60 Hz.
    for (auto& f : cut) f.setupHP(44100.0f, 60.0f, 0.7f);
    lump.setupLP(44100.0f, 20.0f, 0.7f);
    MeasuredModule<> module(&engine, [&](float* const* ch, int count, int channels) {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i) {
                const float x = ch[c][i];
                float y = x;
                for (auto& f : cut) y = f.inline_process_2nd_denorm(y, c);
                // The square makes the lump depend on level: an impulse of 0.01 drives the low
                // pass with 1000 * 0.0001 = 0.1, ten times the impulse itself, while a sample of
                // 0.0001 drives it with 0.00001, a tenth of itself.
                ch[c][i] = y + lump.inline_process_2nd_denorm(1000.0f * x * x, c);
            }
    });
    module.rate = static_cast<float>(rate);
    const std::vector<float> impulse = impulseLevels(module);
    std::vector<float> levels, phases;
    measureResponse(module, levels, phases);
    const std::vector<qelcGenfilter<float, 0>*> filters = {&cut[0], &cut[1], &cut[2]};
    // The bins crowd around the corner: bin 2 is 10.8 Hz, bin 11 is 59 Hz and bin 1000 is 5383 Hz.
    for (int k : {2, 4, 6, 8, 11, 16, 26, 186, 1000}) {
        const double expected = cascadeDb(filters, k * rate / kQelSpectrumLength, rate);
        SCOPED_TRACE(k);
        // Where the cut falls 36 dB an octave, the window's three-bin spread reads a few dB off.
        if (expected > -40.0) {
            EXPECT_NEAR(expected, levels[static_cast<size_t>(k)], 1.0);
        } else {
            EXPECT_LT(levels[static_cast<size_t>(k)], -40.0f);
        }
        // Where the filters alone lie below -20 dB, the impulse test must still read above -10 dB.
        // This shows that the module really separates the two methods, so the sweep's agreement
        // means something.
        if (expected < -20.0) {
            EXPECT_GT(impulse[static_cast<size_t>(k)], -10.0f) << "the impulse's square swamps the bass";
        }
    }
}

TEST(FrequencyResponse, TheSixtyFourBitEngineRunsAtFourTimesTheHostRate)
{
    qelFormatWrapper* noWrapper = nullptr;
    TestEngine<double, 1> engine(noWrapper);
    engine.setExternalSampleRate(44100.0f);
    MeasuredModule<double, 1> module(&engine);
    // Four times 44100 is 176400, and half of that, 88200, is the top of the frequency axis.
    EXPECT_EQ(176400.0f, module.getSampleRate());
    EXPECT_EQ(88200.0f, 0.5f * module.getSampleRate()) << "the axis ends at twice the host rate";
    std::vector<float> left(kQelSpectrumLength), right(kQelSpectrumLength);
    qelImpulseTest(left.data(), right.data());
    float* channels[2] = {left.data(), right.data()};
    qelMeasurementRun run(&module);
    run.process(channels, 2, kQelSpectrumLength, kQelMeasureBlock);
    EXPECT_FLOAT_EQ(0.01f, left[4096]) << "a pass-through keeps the impulse through the 64-bit buffers";
    // One second at 176400 is 172.3 blocks of 1024, rounded up to 173, and 173 * 1024 = 177152.
    EXPECT_EQ(177152, qelExportBlocks(module.getSampleRate()) * kQelMeasureBlock);
}

// The harmonic analysis of a tone run through a memoryless curve.
std::vector<qelHarmonic> harmonicsOf(std::function<float(float)> f, float hz, float rate, int orders,
                                     std::vector<float>* levelsOut = nullptr)
{
    TestEngine<float, 0> engine;
    MeasuredModule<> module(&engine, curve<float>(std::move(f)));
    std::vector<float> left(kQelSpectrumLength), right(kQelSpectrumLength), levels(kQelSpectrumBins);
    qelSineTest(left.data(), kQelSpectrumLength, hz, 0.0f, rate);
    // The copy must follow qelSineTest, so that both channels carry the same tone and the mono
    // fold equals either output.
    right = left;
    float* channels[2] = {left.data(), right.data()};
    qelMeasurementRun run(&module);
    run.process(channels, 2, kQelSpectrumLength, 0);
    auto found = qelHarmonicAnalysis(left.data(), levels.data(), hz, rate, orders);
    if (levelsOut != nullptr) *levelsOut = levels;
    return found;
}

TEST(HarmonicDistortion, OddAndEvenCurvesOnAnExactBin)
{
    // The tone then has exactly 28 periods in the 8192 frames, and its harmonics fall on whole
    // bins too (56, 84), so no energy spreads into neighbours and the levels can be compared to a
    // tenth of a dB.
    const float rate = 43885.714f;  // 150 Hz falls on bin 28
    EXPECT_NEAR(28.0f, 150.0f * 8192.0f / rate, 1e-4f);
    auto cubic = harmonicsOf([](float x) { return x * x * x; }, 150.0f, rate, 6);
    ASSERT_GE(cubic.size(), 3u);
    EXPECT_EQ("Fundamental (150 Hz) 0.0 dB", cubic[0].text);
    // The cube of a unit sine is 3/4 of the fundamental and 1/4 of the third harmonic, a ratio of
    // 1/3 or -9.5 dB. The fundamental reads 0.0 dB although its amplitude is 0.75, so levels are
    // relative to it.
    EXPECT_EQ("3rd, odd,  (450 Hz) -9.5 dB", cubic[2].text);
    for (const qelHarmonic& h : cubic) {
        if (h.order % 2 == 0) {
            EXPECT_LT(h.level, -100.0f) << h.text;
        }
    }

    auto square = harmonicsOf([](float x) { return x + 0.1f * x * x; }, 150.0f, rate, 6);
    ASSERT_GE(square.size(), 2u);
    // Squaring a unit sine gives half its amplitude at twice the frequency: 0.1 / 2 = 0.05, which
    // is -25.9 dB by the 8.656 law (20 log10 would print -26.0).
    EXPECT_EQ("2nd, even, (300 Hz) -25.9 dB", square[1].text);
}

TEST(HarmonicDistortion, OrdersAboveHalfTheRateAreNotAnnotated)
{
    std::vector<float> levels;
    auto found = harmonicsOf([](float x) { return x; }, 5000.0f, 44100.0f, 12, &levels);
    // Twelve orders are asked for, but half the rate is 22050 Hz: order 4 at 20000 Hz fits and
    // order 5 at 25000 Hz doesn't.
    ASSERT_EQ(4u, found.size());
    for (int n = 0; n < 4; ++n) EXPECT_EQ(n + 1, found[n].order);
    EXPECT_EQ("Fundamental (5000 Hz) 0.0 dB", found[0].text);
    // Only the 21 characters before the level are compared, since a straight line has no fourth
    // harmonic and the level there is mere rounding noise.
    EXPECT_EQ("4th, even, (20000 Hz)", found[3].text.substr(0, 21));
    // Below half the fundamental everything is 400 dB down.
    EXPECT_LT(levels[400], -300.0f);
}

TEST(HarmonicDistortion, ASilentModuleGetsNoAnnotation)
{
    std::vector<float> levels;
    EXPECT_TRUE(harmonicsOf([](float) { return 0.0f; }, 150.0f, 44100.0f, 6, &levels).empty());
}

// The export as the impulse-response view renders it: interleaved and trimmed.
int exportFrames(MeasuredModule<>& module, std::vector<float>& interleaved)
{
    const int frames = qelExportBlocks(module.getSampleRate()) * kQelMeasureBlock;
    std::vector<float> left(frames), right(frames);
    {
        qelMeasurementRun run(&module);
        // The impulse is written in the callback because the pre-roll comes first and the buffers'
        // earlier contents are not used as the test.
        run.processExport(left.data(), right.data(), frames, [&] { left[100] = right[100] = 1.0f; });
    }
    interleaved.assign(2 * static_cast<size_t>(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    // Trimming works in place: it moves the kept part to the front, scales it, and returns the
    // number of frames kept.
    return qelTrimImpulseResponse(interleaved.data(), frames);
}

TEST(ImpulseResponseExport, LengthsTrimAndNormalise)
{
    EXPECT_EQ(44, qelExportBlocks(44100.0f));
    EXPECT_EQ(47, qelExportBlocks(48000.0f));
    EXPECT_EQ(94, qelExportBlocks(96000.0f));
    EXPECT_EQ(173, qelExportBlocks(176400.0f));

    TestEngine<float, 0> engine;
    std::vector<float> ir;
    MeasuredModule<> identity(&engine);
    identity.rate = 44100.0f;
    // The 100 frames before the impulse are cut away and nothing follows it, so one frame remains.
    ASSERT_EQ(1, exportFrames(identity, ir));
    EXPECT_EQ(1.0f, ir[0]);
    EXPECT_EQ(1.0f, ir[1]);

    // A decay a^n at a quarter of full scale: normalised, it keeps floor(ln T / ln a) + 1 frames.
    for (float a : {0.9f, 0.99f, 0.999f}) {
        SCOPED_TRACE(a);
        float state = 0.0f;
        MeasuredModule<> decay(&engine, [&](float* const* ch, int count, int channels) {
            for (int i = 0; i < count; ++i) {
                // The state lives outside the function, so the decay runs on across block borders.
                // The left input is read before the inner loop overwrites it.
                state = 0.25f * ch[0][i] + a * state;
                for (int c = 0; c < channels; ++c) ch[c][i] = state;
            }
        });
        decay.rate = 44100.0f;
        // The threshold is about 0.0039 of the peak. For a = 0.9 that is 5.545 / 0.10536 = 52.6,
        // so 53 frames are expected; for 0.99 it is 552.
        const int expected = static_cast<int>(std::floor(std::log(std::exp(-5.5452867)) / std::log(a))) + 1;
        EXPECT_NEAR(expected, exportFrames(decay, ir), 1);
        EXPECT_FLOAT_EQ(1.0f, ir[0]);
    }

    MeasuredModule<> opposite(&engine, [](float* const* ch, int count, int channels) {
        for (int i = 0; channels == 2 && i < count; ++i) ch[1][i] = -ch[0][i];
    });
    opposite.rate = 44100.0f;
    EXPECT_EQ(0, exportFrames(opposite, ir)) << "equal and opposite channels cancel in the mono magnitude";
    MeasuredModule<> silent(&engine, curve<float>([](float) { return 0.0f; }));
    silent.rate = 44100.0f;
    EXPECT_EQ(0, exportFrames(silent, ir));
}

TEST(ImpulseResponseExport, AResponseReachingTheThresholdInItsLastFrameKeepsIt)
{
    std::vector<float> ir(2 * 8, 0.0f);
    ir[2 * 2] = ir[2 * 2 + 1] = 1.0f;
    // The last frame lies exactly on the threshold, so the comparison must include equality.
    // Frames 2 to 7 are kept, which makes 6.
    ir[2 * 7] = ir[2 * 7 + 1] = static_cast<float>(std::exp(-5.5452867));
    EXPECT_EQ(6, qelTrimImpulseResponse(ir.data(), 8));
    EXPECT_EQ(1.0f, ir[0]);
}

TEST(ScopeAndTransient, LengthsAndTheBurst)
{
    EXPECT_EQ(588, qelPeriodsFrames(4.0f, 300.0f, 44100.0f));
    EXPECT_NEAR(13.33f, 588 * 1000.0f / 44100.0f, 0.01f);
    // One period of 5000 Hz is 8.82 frames, and the fraction is dropped.
    EXPECT_EQ(8, qelPeriodsFrames(1.0f, 5000.0f, 44100.0f));
    EXPECT_EQ(8820, qelPeriodsFrames(10.0f, 50.0f, 44100.0f));

    // Real time: a 1000 ms analysis is 44100 frames, the burst starts at a quarter.
    const int frames = qelTransientFrames(1000.0f, 44100.0f);
    ASSERT_EQ(44100, frames);
    std::vector<float> burst(frames);
    qelTransientBurst(burst.data(), frames, 44100.0f, 300.0f, 0.0f, 100.0f);
    // Frame 11025 is the first of the burst, but its sine starts at phase zero, so this frame is
    // still 0 and the first non-zero sample is the next one.
    for (int i = 0; i <= 11025; ++i) ASSERT_EQ(0.0f, burst[i]) << i;
    EXPECT_NE(0.0f, burst[11026]);
    // The amplitude halves every 4410 frames (100 ms): compare crests one half-life apart.
    const float crest = qelPeak(&burst[11025], 147);
    const float later = qelPeak(&burst[11025 + 4410], 147);
    EXPECT_NEAR(0.5f, later / crest, 0.01f);
    EXPECT_NEAR(1.0f, crest, 0.01f);
    // Zero crossings of a 300 Hz burst lie 1.667 ms apart.
    std::vector<double> crossings;
    for (int i = 11027; i < frames; ++i)
        if ((burst[i - 1] < 0.0f) != (burst[i] < 0.0f)) {
            // The crossing is interpolated between the two samples: 0.3 followed by -0.1 crosses
            // 0.75 of a frame after the first. One sample is negative and the other isn't, so the
            // divisor can't be zero.
            const double t = (i - 1) + burst[i - 1] / (burst[i - 1] - burst[i]);
            crossings.push_back(t * 1000.0 / 44100.0);
        }
    ASSERT_GT(crossings.size(), 10u);
    for (size_t k = 1; k < 10; ++k) EXPECT_NEAR(1.6667, crossings[k] - crossings[k - 1], 0.01) << k;
}

}  // namespace
