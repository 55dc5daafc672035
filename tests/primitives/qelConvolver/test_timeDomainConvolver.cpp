/*
 * Checks, in float and in double, that a convolver turns an impulse response into a trimmed,
 * resampled and normalised kernel and then convolves audio with it. An impulse arrives either as a
 * WAVE file written to a temporary directory and loaded by the constructor, or as interleaved
 * samples handed to set(). The tests then look at the length, the kernel and the reported
 * messages, and run signals through inline_process() or process(). Partitioning comes after
 * loading, since the partition size is suggested from the kernel, and its output is compared with
 * the direct sum. An empty convolver is the common result of refused input.
 */
#include "primitives/qelConvolver/qelConvolver.h"
#include "primitives/qelFilter/qelResample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/primitives/qelmmFileHandling/waveBytes.h"
#include "tests/support/qvTest.h"

namespace {

// A RIFF WAVE file of 32-bit float samples (format tag 3), any channel count.
wavebytes::Bytes floatWave(const std::vector<float>& interleaved, int channels, int rate)
{
    // Samples are taken in frame order, so the vector's size has to be a multiple of the channel
    // count; nothing here checks it.
    wavebytes::Bytes data;
    for (float v : interleaved) wavebytes::putFloat(data, v);
    return wavebytes::riff({{"fmt ", wavebytes::fmtPayload(3, channels, uint32_t(rate), 32)}, {"data", data}});
}

// A new fixture is built for each test, so each one gets its own temporary directory and can reuse
// file names such as "room.wav" without meeting another test's file.
template <typename T>
class TimeDomainConvolverTyped : public ::testing::Test {
protected:
    // The message list lives outside the fixture, so messages left by an earlier test would upset
    // the tests that count them.
    void SetUp() override { qvtest::clearMessages(); }
    std::string writeImpulse(const std::string& name, const std::vector<float>& samples, int channels, int rate)
    {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a string. After a failed write the path is still returned, and the caller's load
        // then fails as well.
        const std::string path = dir.file(name);
        EXPECT_TRUE(qvtest::writeFile(path, floatWave(samples, channels, rate)));
        return path;
    }
    qvtest::TempDir dir;
};
using SampleTypes = ::testing::Types<float, double>;
// Each typed test runs once per sample type, so a tolerance that does not depend on T has to be
// wide enough for single precision.
TYPED_TEST_SUITE(TimeDomainConvolverTyped, SampleTypes);

// Repeatable noise under an envelope that falls from 1 to about exp(-3) = 0.05. Both end samples
// are set to values far above the -48 dB trimming threshold, so a mono impulse keeps its full
// length and the tests can predict it. The count must be at least 1, since front() and back() need
// an element.
std::vector<float> decayingNoise(int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> h(static_cast<size_t>(frames));
    // The product with -3.0f comes first, which makes the division a floating-point one; i /
    // frames on its own would be integer division and give 0 for each sample.
    for (int i = 0; i < frames; i++) h[static_cast<size_t>(i)] = dist(rng) * std::exp(-3.0f * i / frames);
    h.front() = 0.9f;
    h.back() = 0.05f;
    return h;
}

TYPED_TEST(TimeDomainConvolverTyped, UnitImpulseFilePassesTheSignal)
{
    using T = TypeParam;
    // Trimming has to come before resampling here: the 299 zeros go, one frame is left, and 1 *
    // 48000 / 44100 = 1.09 gives one tap. Resampling the whole file first would spread the impulse
    // over neighbouring taps and delay the signal.
    std::vector<float> impulse(300, 0.0f);
    impulse[120] = 1.0f;
    const std::string path = this->writeImpulse("unit.wav", impulse, 1, 44100);
    qelcConvolver<T> conv(wxString::FromUTF8(path.c_str()), 10000, 48000, -48);
    ASSERT_EQ(conv.getLength(), 1);
    // A mono file fills the kernels of both channels.
    EXPECT_NEAR(conv.kernel[0][0], 1.0, 1e-6);
    EXPECT_NEAR(conv.kernel[1][0], 1.0, 1e-6);
    EXPECT_TRUE(qvtest::messages().empty());
    for (int i = 0; i < 2000; i++) {
        // Channel 1 gets the negated sample, so an output taken from the wrong channel would show
        // up as a wrong sign.
        const T x = static_cast<T>(0.7 * std::sin(i * 0.031) + 0.2 * std::sin(i * 0.9));
        EXPECT_NEAR(conv.inline_process(x, 0), x, 1e-6) << i;
        EXPECT_NEAR(conv.inline_process(-x, 1), -x, 1e-6) << i;
    }
}

TYPED_TEST(TimeDomainConvolverTyped, NegativeImpulseInvertsAndLowerRateEmpties)
{
    using T = TypeParam;
    // Normalisation divides by (1 + |-1|) / 2 = 1, a positive number, so the remaining tap stays
    // -1 and the polarity of the impulse survives.
    std::vector<float> impulse = {0.0f, -1.0f, 0.0f};
    qelcConvolver<T> conv;
    std::vector<T> data(impulse.begin(), impulse.end());
    conv.set(data.data(), 3, 1, 44100, 44100, 0, -48);
    ASSERT_EQ(conv.getLength(), 1);
    EXPECT_NEAR(conv.inline_process(T(0.5), 0), -0.5, 1e-6);
    // One frame at a lower processing rate resamples to no frame at all.
    conv.set(data.data(), 3, 1, 48000, 44100, 0, -48);
    // 1 * 44100 / 48000 = 0.92 truncates to 0 frames. The kernel from the first set() must not
    // survive this: the object ends up empty instead of keeping the old impulse.
    EXPECT_TRUE(conv.isEmpty());
    EXPECT_EQ(conv.inline_process(T(0.25), 0), T(0.25));  // an empty convolver passes audio
}

TYPED_TEST(TimeDomainConvolverTyped, ResampledLengthAndNormalisation)
{
    using T = TypeParam;
    const auto impulse = decayingNoise(1000, 3);
    const std::string path = this->writeImpulse("room.wav", impulse, 1, 44100);
    qelcConvolver<T> conv(wxString::FromUTF8(path.c_str()), 10000, 48000, -48);
    // 1000 * 48000 / 44100 = 1088.4, truncated. The count also relies on neither end having been
    // trimmed.
    EXPECT_EQ(conv.getLength(), 1088);
    // Normalised: (sum |k| + |sum k|) / 2 = 1.
    double magnitudes = 0, total = 0;
    // When all taps have one sign the two sums agree and the rule means a plain sum of 1. With
    // mixed signs, as in this noise, |sum k| is the smaller one and the gain lies between the two
    // measures.
    for (int i = 0; i < conv.getLength(); i++) {
        magnitudes += std::abs(static_cast<double>(conv.kernel[0][i]));
        total += conv.kernel[0][i];
    }
    EXPECT_NEAR(0.5 * (magnitudes + std::abs(total)), 1.0, 1e-4);

    // Equal rates leave the length alone, which shows that the 88 extra taps above come from
    // resampling and not from loading.
    qelcConvolver<T> same(wxString::FromUTF8(path.c_str()), 10000, 44100, -48);
    EXPECT_EQ(same.getLength(), 1000);
}

TYPED_TEST(TimeDomainConvolverTyped, OutputIsTheDirectConvolution)
{
    using T = TypeParam;
    // Stereo, already at the processing rate, all taps positive on the left.
    const int n = 37;
    // Interleaved as left, right, left, right. The right taps repeat 0.5, -0.25, -0.25, so the two
    // channels differ in shape as well as in sign and a swap would be noticed.
    std::vector<T> data(2 * n);
    for (int i = 0; i < n; i++) {
        data[2 * i] = T(1.0 / (i + 1));
        data[2 * i + 1] = T(i % 3 == 0 ? 0.5 : -0.25);
    }
    qelcConvolver<T> conv;
    // With this threshold only exact zeros would be trimmed, and there are none, so all 37 frames
    // stay.
    conv.set(data.data(), n, 2, 44100, 44100, 0, kQelMinusInfDb);
    ASSERT_EQ(conv.getLength(), n);
    // The reversed kernel holds the normalised impulse.
    std::vector<double> h[2];
    // Turns the stored order round: tap 0 is kernel[36] and tap 36 is kernel[0]. The reference
    // below can then use h[c][k] with k as the delay in samples.
    for (int c = 0; c < 2; c++)
        for (int k = 0; k < n; k++) h[c].push_back(conv.kernel[c][n - 1 - k]);
    // Only the left channel is summed: its taps are all positive, so the normalisation rule
    // reduces to a sum of 1.
    double sum = 0;
    for (double v : h[0]) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-5);

    std::vector<double> in(400);
    for (size_t i = 0; i < in.size(); i++) in[i] = std::sin(0.05 * i) * (i % 7 == 0 ? -1 : 1);
    // Reference shelf at 0 dB: flat, so the output is the plain convolution.
    for (int c = 0; c < 2; c++) {
        for (size_t i = 0; i < in.size(); i++) {
            double want = 0;
            // The bound k <= i treats input before the first sample as zero and also keeps the
            // unsigned index i - k from wrapping. Channel 0 runs through all 400 samples before
            // channel 1 starts, so a history shared between channels would break the second pass.
            for (int k = 0; k < n && k <= static_cast<int>(i); k++) want += h[c][k] * in[i - k];
            const T got = conv.inline_process(static_cast<T>(in[i]), c);
            ASSERT_NEAR(got, want, 2e-5) << "channel " << c << " sample " << i;
        }
    }
}

TYPED_TEST(TimeDomainConvolverTyped, TrimmingThresholds)
{
    using T = TypeParam;
    // Quiet frames at both ends: 0.003 lies below -48 dB (0.0039), 0.01 above.
    std::vector<T> data = {0, T(0.003), T(0.01), T(0.5), T(0.2), T(0.003), 0, 0};
    qelcConvolver<T> conv;
    conv.set(data.data(), 8, 1, 44100, 44100, 0, -48);
    // Trimming works inwards from both ends and stops at the first frame that is loud enough:
    // 0.01, 0.5 and 0.2 stay.
    EXPECT_EQ(conv.getLength(), 3);
    conv.set(data.data(), 8, 1, 44100, 44100, 0, kQelMinusInfDb);
    EXPECT_EQ(conv.getLength(), 5);  // only exact zeros are trimmed
    conv.set(data.data(), 8, 1, 44100, 44100, 0, -32);
    EXPECT_EQ(conv.getLength(), 2);  // 0.01 lies below -32 dB (0.0248)
    // Every sample equals the peak, yet all are dropped, so the threshold is an absolute level and
    // not one relative to the loudest sample.
    std::vector<T> quiet(64, T(0.001));
    conv.set(quiet.data(), 64, 1, 44100, 44100, 0, -48);
    EXPECT_TRUE(conv.isEmpty());
    // A stereo file whose right channel is silent gives a silent right output.
    std::vector<T> stereo = {T(0.5), 0, T(0.25), 0};
    conv.set(stereo.data(), 2, 2, 44100, 44100, 0, -48);
    // A frame counts as silent only if both channels are; the left samples keep these two frames
    // although the right ones are zero.
    ASSERT_EQ(conv.getLength(), 2);
    // The exact comparison also fails on NaN, which a division by the silent channel's zero sum
    // would produce.
    for (int i = 0; i < 20; i++) EXPECT_EQ(conv.inline_process(T(1), 1), T(0));
}

TYPED_TEST(TimeDomainConvolverTyped, BadFilesLeaveItEmptyWithOneMessage)
{
    using T = TypeParam;
    std::vector<float> three(3 * 100, 0.25f);
    const std::string threePath = this->writeImpulse("three.wav", three, 3, 44100);
    const std::string notWave = this->dir.file("notwave.wav");
    ASSERT_TRUE(qvtest::writeFile(notWave, std::vector<unsigned char>(100, 'x')));
    std::vector<unsigned char> truncated = floatWave(std::vector<float>(500, 0.5f), 1, 44100);
    // The chunk sizes still declare 500 samples, or 2000 bytes, which the 60 remaining bytes
    // cannot hold.
    truncated.resize(60);
    const std::string cut = this->dir.file("cut.wav");
    ASSERT_TRUE(qvtest::writeFile(cut, truncated));
    std::vector<unsigned char> zeroRate = floatWave(std::vector<float>(50, 0.5f), 1, 0);
    const std::string noRate = this->dir.file("norate.wav");
    ASSERT_TRUE(qvtest::writeFile(noRate, zeroRate));

    // The last two entries are a file that does not exist and the directory itself. Messages are
    // cleared on each pass so that the count of one applies to a single load.
    for (const std::string& path : {threePath, notWave, cut, noRate, this->dir.file("missing.wav"), this->dir.path()}) {
        qvtest::clearMessages();
        qelcConvolver<T> conv(wxString::FromUTF8(path.c_str()), 10000, 44100, -48);
        EXPECT_TRUE(conv.isEmpty()) << path;
        EXPECT_EQ(qvtest::messages().size(), 1u) << path;
        // 0.125 is exact in both types, so equality tests that the sample passes untouched.
        EXPECT_EQ(conv.inline_process(T(0.125), 0), T(0.125));
    }
}

TYPED_TEST(TimeDomainConvolverTyped, SamplesThatAreNotFiniteOrFarBeyondFullScaleAreRefused)
{
    using T = TypeParam;
    const std::vector<float> h = decayingNoise(300, 8);
    // NaN and the infinities are joined by finite values that are far too large, since a check for
    // finiteness alone would let those through.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::max(), 2.0f * kQelImpulseMaxMagnitude};
    for (const float value : bad) {
        std::vector<float> damaged = h;
        // One damaged sample among 299 good ones has to be enough to refuse the whole impulse.
        damaged[100] = value;
        const std::string path = this->writeImpulse("bad.wav", damaged, 1, 44100);
        // Preset to a value other than the expected one, so the check fails if the constructor
        // does not write the status. The later loads follow the same idea: the good file starts
        // from the Unreadable left by the missing one.
        qelImpulseRead status = qelImpulseRead::Loaded;
        qelcConvolver<T> conv(wxString::FromUTF8(path.c_str()), 10000, 44100, -48, &status);
        EXPECT_EQ(status, qelImpulseRead::Refused) << value;
        EXPECT_TRUE(conv.isEmpty()) << value;
        // The helper must give the same verdict on the raw samples as the constructor gives on the
        // file.
        EXPECT_FALSE(qelImpulseSamplesUsable(damaged.data(), damaged.size())) << value;
    }
    qelImpulseRead status = qelImpulseRead::Loaded;
    qelcConvolver<T> missing(wxString::FromUTF8(this->dir.file("missing.wav").c_str()), 10000, 44100, -48, &status);
    EXPECT_EQ(status, qelImpulseRead::Unreadable);
    const std::string path = this->writeImpulse("good.wav", h, 1, 44100);
    qelcConvolver<T> good(wxString::FromUTF8(path.c_str()), 10000, 44100, -48, &status);
    EXPECT_EQ(status, qelImpulseRead::Loaded);
    EXPECT_FALSE(good.isEmpty());
}

TYPED_TEST(TimeDomainConvolverTyped, LongImpulsesAreCut)
{
    using T = TypeParam;
    // The samples are constant at 0.5 and the rates are equal, so neither trimming nor resampling
    // changes the length; only the frame limit can. It has to hold for a file and for samples
    // given to set().
    const int frames = qelcConvolver<T>::kMaxFrames + 5000;
    std::vector<float> impulse(static_cast<size_t>(frames), 0.5f);
    const std::string path = this->writeImpulse("long.wav", impulse, 1, 44100);
    qelcConvolver<T> conv(wxString::FromUTF8(path.c_str()), 10000, 44100, -48);
    EXPECT_EQ(conv.getLength(), qelcConvolver<T>::kMaxFrames);
    std::vector<T> data(impulse.begin(), impulse.end());
    conv.set(data.data(), frames, 1, 44100, 44100, 0, -48);
    EXPECT_EQ(conv.getLength(), qelcConvolver<T>::kMaxFrames);
}

// A header's rate never sizes the kernel: a rate no impulse has is refused with
// the wave layer's one message; a file at the lowest rate the engine runs at,
// as long as one is read, is held to kMaxTaps taps at the processing rate, the
// first taps of the whole impulse resampled. Loaded as the cabinet loads (block
// form, 512-sample calls at 48 kHz), the output stays finite.
TYPED_TEST(TimeDomainConvolverTyped, AStatedRateNeverSizesTheKernel)
{
    using T = TypeParam;
    const int most = qelcConvolver<T>::kMaxFrames;
    const int taps = qelcConvolver<T>::kMaxTaps;
    struct Case {
        const char* what;
        int bits, frames, channels;
        uint32_t rate;
        int taps;  // 0: refused
    };
    // Expected taps are frames * 48000 / rate: 1000 * 6 = 6000 at the lowest rate, 16000 / 16 =
    // 1000 at the highest. The longest file would exceed the limit and is held to it. 7999 and
    // 768001 lie one step outside the accepted range.
    const Case cases[] = {
        {"100 frames of 16-bit stating 1 Hz", 16, 100, 1, 1, 0},
        {"600 frames of 64-bit float stating 1 Hz", 64, 600, 1, 1, 0},
        {"1000 frames stating 8 Hz", 32, 1000, 1, 8, 0},
        {"1000 frames stating 200 Hz", 32, 1000, 1, 200, 0},
        {"just below the lowest rate", 32, 1000, 1, 7999, 0},
        {"just above the highest rate", 32, 1000, 1, 768001, 0},
        {"the lowest rate", 32, 1000, 1, 8000, 6000},
        {"the highest rate", 32, 16000, 1, 768000, 1000},
        {"a stereo 64-bit float file at the lowest rate, as long as one is read", 64, most, 2, 8000, taps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = this->dir.file("stated.wav");
        ASSERT_TRUE(qvtest::writeFile(path, wavebytes::decayingWave(c.bits, c.frames, c.channels, c.rate)));
        // Needed for each case, because SetUp() clears the messages only once per test.
        qvtest::clearMessages();
        qelImpulseRead status = qelImpulseRead::Loaded;
        qelcConvolver<T> conv(wxString::FromUTF8(path.c_str()), 10000, 48000, kQelMinusInfDb, &status);
        if (c.taps == 0) {
            // A rate out of range counts as Unreadable, while Refused is the status for sample
            // values that cannot be used.
            EXPECT_EQ(status, qelImpulseRead::Unreadable);
            EXPECT_TRUE(conv.isEmpty());
            // ASSERT, since the next check indexes the first message.
            ASSERT_EQ(qvtest::messages().size(), 1u);
            EXPECT_NE(qvtest::messages()[0].text.find("declares a sample rate of " + std::to_string(c.rate) +
                                                      " Hz: only rates from 8000 to 768000 Hz can be read"),
                      std::string::npos)
                << qvtest::messages()[0].text;
            continue;
        }
        EXPECT_EQ(status, qelImpulseRead::Loaded);
        EXPECT_TRUE(qvtest::messages().empty());
        ASSERT_EQ(conv.getLength(), c.taps);
        const int partition = conv.suggestBlockPartition();
        ASSERT_TRUE(conv.partitionBlocks(partition));
        std::vector<T> block(512);
        // The sine's phase runs on from block to block (512 * k + i), so the eight calls form one
        // continuous signal of 4096 samples.
        for (int k = 0; k < 8; k++) {
            for (int i = 0; i < 512; i++)
                block[static_cast<size_t>(i)] = static_cast<T>(0.5 * std::sin(0.01 * (512 * k + i)));
            for (int ch = 0; ch < 2; ch++) {
                // process() overwrites its buffer, so each channel needs a fresh copy of the
                // input.
                std::vector<T> x = block;
                conv.process(x.data(), 512, ch);
                for (T v : x) ASSERT_TRUE(std::isfinite(static_cast<double>(v)));
            }
        }
    }
    // The held kernel is the start of the whole impulse resampled (up to the one
    // factor of its normalisation), its last taps included.
    const std::string path = this->dir.file("stated.wav");
    const wavebytes::Bytes file = wavebytes::decayingWave(32, most, 1, 8000);
    ASSERT_TRUE(qvtest::writeFile(path, file));
    qelcConvolver<T> held(wxString::FromUTF8(path.c_str()), 10000, 48000, kQelMinusInfDb);
    ASSERT_EQ(held.getLength(), taps);
    std::vector<T> samples(static_cast<size_t>(most));
    for (size_t i = 0; i < samples.size(); i++) {
        float v;
        // The samples begin after 44 bytes: 12 of RIFF header, 24 of format chunk and 8 of data
        // chunk header. Copying the bytes avoids reading a float through a misaligned pointer.
        std::memcpy(&v, file.data() + 44 + 4 * i, sizeof v);
        samples[i] = static_cast<T>(v);
    }
    qelResample<T> resampler(8000.0f, 48000.0f);
    int count = 0;
    // The caller owns the returned array, and the array form of unique_ptr releases it with
    // delete[].
    const std::unique_ptr<T[]> whole(resampler.resampleBlock(samples.data(), most, 1, count, false));
    // If the whole impulse were no longer than the limit, nothing would have been cut and the
    // comparison below would prove little.
    ASSERT_GT(count, taps);
    const T* kernel = held.kernel[0].getData();  // reversed: tap d at taps - 1 - d
    // The ratio of the first taps undoes the normalisation, so the comparison does not have to
    // recompute the gain. The tolerance is likewise a fraction of the first tap.
    const double scale = static_cast<double>(whole[0]) / static_cast<double>(kernel[taps - 1]);
    for (int d = 0; d < taps; d += (d < taps - 16 ? 97 : 1))
        ASSERT_NEAR(static_cast<double>(kernel[taps - 1 - d]) * scale,
                    static_cast<double>(whole[static_cast<size_t>(d)]), 1e-5 * std::fabs(static_cast<double>(whole[0])))
            << d;
}

// What a load of a rate-stating file costs in memory: the largest file one
// reads, at the lowest rate, brought to 192 kHz, and a file stating 1 Hz, load
// within a bounded address space (the kernel in block form included).
TYPED_TEST(TimeDomainConvolverTyped, AStatedRateLoadsWithinBoundedMemory)
{
#if defined(QUOVANE_SANITIZER) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit does not work with AddressSanitizer's shadow memory";
#else
    using T = TypeParam;
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const int most = qelcConvolver<T>::kMaxFrames;
    // In the threadsafe style the child process starts the test program again and runs this test
    // from its beginning, so it writes both files itself before it reaches the limited block.
    const std::string large = this->dir.file("large.wav"), tiny = this->dir.file("tiny.wav");
    ASSERT_TRUE(qvtest::writeFile(large, wavebytes::decayingWave(64, most, 2, 8000)));
    ASSERT_TRUE(qvtest::writeFile(tiny, wavebytes::decayingWave(64, 600, 1, 1)));
    for (const std::string& path : {large, tiny}) {
        SCOPED_TRACE(path);
        // The limit applies to the child process and ends with it, leaving the other tests alone.
        // Code 0 stands for a length within the tap limit and, unless the convolver is empty, a
        // successful partitioning; empty is the expected result for the 1 Hz file. _Exit() reports
        // this without running exit handlers.
        EXPECT_EXIT(
            {
                // The file's bytes, their samples, the kernel and its history, its
                // partitions' spectra: about 50 MB in double precision (the whole
                // impulse resampled would take over 300 MB).
                qvtest::limitAddressSpaceGrowth(96u << 20);
                qelcConvolver<T> conv(wxString::FromUTF8(path.c_str()), 10000, 192000, kQelMinusInfDb);
                const bool bounded = conv.getLength() <= qelcConvolver<T>::kMaxTaps &&
                                     (conv.isEmpty() || conv.partitionBlocks(conv.suggestBlockPartition()));
                std::_Exit(bounded ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
#endif
}

TYPED_TEST(TimeDomainConvolverTyped, BadArgumentsGiveAnEmptyConvolver)
{
    using T = TypeParam;
    std::vector<T> data(16, T(0.5));
    qelcConvolver<T> conv;
    conv.set(nullptr, 16, 1, 44100, 44100, 0, -48);
    EXPECT_TRUE(conv.isEmpty());
    conv.set(data.data(), -4, 1, 44100, 44100, 0, -48);
    EXPECT_TRUE(conv.isEmpty());
    // Eight frames of three channels would be 24 samples, more than the 16 in the buffer, so the
    // call has to be turned down before the samples are read.
    conv.set(data.data(), 8, 3, 44100, 44100, 0, -48);
    EXPECT_TRUE(conv.isEmpty());
    // Unusable rates: the impulse is kept at its own length.
    conv.set(data.data(), 16, 1, 0, 44100, 0, -48);
    // A rate of 0 or NaN gives no usable ratio, and a length computed from it could not be
    // converted to an integer meaningfully.
    EXPECT_EQ(conv.getLength(), 16);
    conv.set(data.data(), 16, 1, 44100, std::numeric_limits<float>::quiet_NaN(), 0, -48);
    EXPECT_EQ(conv.getLength(), 16);
    // The NaN rate must not reach the kernel or the output either.
    EXPECT_TRUE(std::isfinite(conv.inline_process(T(1), 0)));
}

}  // namespace

namespace {

// A partitioned tail gives the direct sum, sample for sample, with no delay:
// stereo kernels of several lengths against the same kernels run directly.
TYPED_TEST(TimeDomainConvolverTyped, PartitionedTailGivesTheDirectSumWithoutDelay)
{
    using T = TypeParam;
    for (int frames : {300, 1024, 1500, 4096, 6000}) {
        SCOPED_TRACE(frames);
        // Twice the frame count, because the noise is read as interleaved stereo. Its forced ends
        // put 0.9 in the first frame and 0.05 in the last, so no frame is trimmed.
        std::vector<float> impulse = decayingNoise(2 * frames, static_cast<unsigned>(frames));
        std::vector<T> data(impulse.begin(), impulse.end());
        qelcConvolver<T> direct, partitioned;
        direct.set(data.data(), frames, 2, 44100, 44100, 0, kQelMinusInfDb);
        partitioned.set(data.data(), frames, 2, 44100, 44100, 0, kQelMinusInfDb);
        const int block = partitioned.suggestTailBlock();
        ASSERT_GT(block, 0);
        EXPECT_FALSE(partitioned.partitionTail(block * 3));  // not a power of two
        ASSERT_TRUE(partitioned.partitionTail(block));
        EXPECT_EQ(partitioned.getTailBlock(), block);
        std::mt19937 random(3);
        std::uniform_real_distribution<double> full(-1, 1);
        double worst = 0;
        // More than three kernel lengths, so every tap sees real input many times; the odd extra
        // 777 samples make the run end away from a block boundary.
        for (int n = 0; n < 3 * frames + 777; n++) {
            // The channels alternate sample by sample, so each needs its own history and its own
            // position within the block.
            for (int c = 0; c < 2; c++) {
                const T x = static_cast<T>(full(random));
                const T a = direct.inline_process(x, c);
                const T b = partitioned.inline_process(x, c);
                worst = std::max(worst, std::abs(static_cast<double>(a) - static_cast<double>(b)));
            }
        }
        // Within a millionth of full scale.
        EXPECT_LT(worst, 1e-6);
    }
}

// The block form against a direct sum of the kernel in double: stereo kernels
// shorter and longer than one partition, calls of one sample, of 443, of 4096
// and of changing sizes; no delay.
TYPED_TEST(TimeDomainConvolverTyped, BlockFormGivesTheDirectSumWhateverTheCallSizes)
{
    using T = TypeParam;
    for (int frames : {100, 1024, 3000, 9000}) {
        SCOPED_TRACE(frames);
        const std::vector<float> impulse = decayingNoise(2 * frames, static_cast<unsigned>(frames) + 5);
        const std::vector<T> data(impulse.begin(), impulse.end());
        qelcConvolver<T> direct;
        // This object runs no audio: it supplies the normalised kernel from which the reference is
        // summed.
        direct.set(data.data(), frames, 2, 44100, 44100, 0, kQelMinusInfDb);
        const int taps = direct.getLength();
        // Leaves room for the whole kernel to fill and drain, and for at least one full call of
        // 4096 samples even with the 100-tap kernel.
        const size_t n = static_cast<size_t>(2 * taps + 5000);
        std::mt19937 random(17);
        std::uniform_real_distribution<double> full(-1, 1);
        std::vector<T> x[2];
        std::vector<double> expected[2];
        double peak = 0;
        for (int c = 0; c < 2; c++) {
            for (size_t i = 0; i < n; i++) x[c].push_back(static_cast<T>(full(random)));
            const T* kernel = direct.kernel[c].getData();
            for (size_t t = 0; t < n; t++) {
                double sum = 0;
                for (int d = 0; d < taps && d <= static_cast<int>(t); d++)
                    sum += static_cast<double>(kernel[taps - 1 - d]) * static_cast<double>(x[c][t - static_cast<size_t>(d)]);
                expected[c].push_back(sum);
                peak = std::max(peak, std::abs(sum));
            }
        }
        // The tolerance is scaled by this peak, so a reference near silence would make the
        // comparison meaningless.
        EXPECT_GT(peak, 0.01);
        for (const std::vector<int>& calls :
             std::vector<std::vector<int>>{{1}, {443}, {4096}, {256}, {1, 100, 4096, 77, 443, 2, 31, 700}}) {
            SCOPED_TRACE(calls.front());
            // A new convolver for each call pattern starts with an empty history, as the reference
            // does; reusing one would carry over the tail of the previous run.
            qelcConvolver<T> conv;
            conv.set(data.data(), frames, 2, 44100, 44100, 0, kQelMinusInfDb);
            const int partition = conv.suggestBlockPartition();
            ASSERT_GT(partition, 0);
            EXPECT_FALSE(conv.partitionBlocks(partition * 3));  // not a power of two
            ASSERT_TRUE(conv.partitionBlocks(partition));
            EXPECT_EQ(conv.getBlockPartition(), partition);
            double worst = 0;
            for (int c = 0; c < 2; c++) {
                std::vector<T> y = x[c];
                size_t offset = 0;
                for (size_t k = 0; offset < n; k++) {
                    // The sizes are repeated in turn and the last call is shortened to what is
                    // left: 5200 samples in calls of 4096 become 4096 and 1104.
                    const int count = static_cast<int>(std::min(static_cast<size_t>(calls[k % calls.size()]), n - offset));
                    // Works in place on y, so x stays intact for the next pattern. Channel 0 is
                    // finished before channel 1 begins, which requires separate state per channel.
                    conv.process(y.data() + offset, count, c);
                    offset += static_cast<size_t>(count);
                }
                for (size_t t = 0; t < n; t++) worst = std::max(worst, std::abs(expected[c][t] - static_cast<double>(y[t])));
            }
            // Rounding only: a few float steps of the output's peak, far less in double.
            EXPECT_LT(worst, (std::is_same<T, float>::value ? 1e-6 : 1e-13) * peak) << "worst " << worst << " peak " << peak;
        }
    }
}

TYPED_TEST(TimeDomainConvolverTyped, ShortKernelsStayDirect)
{
    using T = TypeParam;
    std::vector<T> data(100, T(0.01));
    qelcConvolver<T> c;
    c.set(data.data(), 100, 1, 44100, 44100, 0, kQelMinusInfDb);
    // Zero means that no tail block is worth using and the kernel should run directly.
    EXPECT_EQ(c.suggestTailBlock(), 0);
    EXPECT_FALSE(c.partitionTail(64));  // 100 taps: not longer than two blocks
    // A refused request leaves the convolver in its direct form.
    EXPECT_EQ(c.getTailBlock(), 0);
}

}  // namespace
