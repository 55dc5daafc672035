// The audio stream's pieces that need no device: channel selectors, block lengths,
// and the callback's routing, silence and allocation rules.
#include "standalone/liveAudio.h"
#include "tests/support/qvSharedFolder.h"
#include "product/engine/QvKxNative.h"
#include "standalone/qelFormatWrapperLive.h"
#include "tests/support/qvAllocationCounter.h"
#include "tests/support/qvFloatModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Records what the callback hands on and writes a marker into every output.
class RecordingWrapper : public qelFormatWrapperLive {
public:
    // Only pointers and the frame count are stored, in fixed members, so recording allocates
    // nothing and does not disturb an allocation count taken around the callback. Null outputs are
    // skipped because a mono run passes none for the second channel.
    void processReplacing32bit(float** inputs, float** outputs, int frames) noexcept override
    {
        ++calls;
        seenInputs[0] = inputs[0];
        seenInputs[1] = inputs[1];
        seenOutputs[0] = outputs[0];
        seenOutputs[1] = outputs[1];
        seenFrames = frames;
        for (int c = 0; c < 2; ++c)
            if (outputs[c] != nullptr)
                for (int i = 0; i < frames; ++i) outputs[c][i] = 7.0f;
    }
    using qelFormatWrapperLive::processReplacing32bit;
    int calls = 0;
    float* seenInputs[2] = {};
    float* seenOutputs[2] = {};
    int seenFrames = 0;
};

// Planar audio in the pointer-per-channel form the callback takes. The pointers aim into data, so
// its vectors must not be resized afterwards, and a copied Buffers would still point at the
// original's samples. The 3.0 prefill differs from both silence (0.0) and the wrapper's marker
// (7.0), so an untouched sample is recognisable.
struct Buffers {
    explicit Buffers(int channels, int frames) : data(static_cast<size_t>(channels), std::vector<float>(frames, 3.0f))
    {
        for (auto& channel : data) pointers.push_back(channel.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

}  // namespace

TEST(liveAudio, ChannelSelectorsDecode)
{
    struct Case {
        int selector;
        std::vector<int> channels;
    };
    // From 1 up, selectors run in threes per channel pair: first, second, both. Selector 5 gives
    // (5-1)/3 = pair 1, remainder 1, so channel 3; selector 12 gives pair 3, remainder 2, so
    // channels 6 and 7. 0 and 0xFFFF both mean the first pair, and -1 selects nothing.
    const Case cases[] = {{0, {0, 1}},  {1, {0}},  {2, {1}},    {3, {0, 1}},      {4, {2}},
                          {5, {3}},     {6, {2, 3}}, {12, {6, 7}}, {0xFFFF, {0, 1}}, {-1, {}}};
    for (const Case& c : cases) {
        // -5 is no channel index, so it shows below that an empty selection leaves the array
        // unwritten.
        int channels[2] = {-5, -5};
        const int n = getChannelSelector(c.selector, channels);
        // Must stop the test on a mismatch, since n bounds the indexing into the expected
        // channels.
        ASSERT_EQ(n, static_cast<int>(c.channels.size())) << c.selector;
        for (int i = 0; i < n; ++i) EXPECT_EQ(channels[i], c.channels[static_cast<size_t>(i)]) << c.selector;
        if (n == 0) {
            EXPECT_EQ(channels[0], -5);
        }
    }
    EXPECT_EQ(getChannelSelector(3, nullptr), 0);
    EXPECT_EQ(qelChoiceDevice(qelMakeChoice(3, 12)), 3);
    EXPECT_EQ(qelChoiceSelector(qelMakeChoice(3, 12)), 12);
}

TEST(liveAudio, FramesPerBufferByTechnology)
{
    // ALSA and Core Audio scale by 64 frames per unit (4 gives 256, 20 gives 1280), while OSS
    // gives 256 even for 9. JACK's 0 is PortAudio's value for an unspecified block length,
    // distinct from the -1 given for paAL.
    EXPECT_EQ(qelFramesPerBuffer(paALSA, 4), 256);
    EXPECT_EQ(qelFramesPerBuffer(paALSA, 20), 1280);
    EXPECT_EQ(qelFramesPerBuffer(paCoreAudio, 1), 64);
    EXPECT_EQ(qelFramesPerBuffer(paOSS, 9), 256);
    EXPECT_EQ(qelFramesPerBuffer(paJACK, 4), 0);
    EXPECT_EQ(qelFramesPerBuffer(paAL, 4), -1);
    EXPECT_EQ(qelOfferedChannels(128), 8);
    EXPECT_STREQ(qelTechnologyName(12), "JACK");
    EXPECT_STREQ(qelTechnologyName(13), "");
}

// Input selector 5 (channel 4) with output selector 2 (channel 2): the stream has 4
// inputs and 2 outputs, the engine runs mono on input 3 and output 1, output 0 is
// silence; nothing is allocated and no lock taken on the way.
TEST(liveAudio, CallbackRoutesTheLastChannelsAndSilencesTheRest)
{
    RecordingWrapper wrapper;
    qelLiveCallbackBlock block;
    block.wrapper = &wrapper;
    block.processingChannels = 1;
    block.streamInputChannels = 4;
    block.streamOutputChannels = 2;
    Buffers in(4, 256);
    Buffers out(2, 256);
    QV_NEEDS_ALLOCATION_COUNTER();
    // Starts at a value other than paContinue, which is 0, so the later check proves the
    // callback's return value arrived.
    int result = -1;
    const qvtest::AllocationCount count = qvtest::countAllocations(
        [&] { result = paCallback(in.pointers.data(), out.pointers.data(), 256, nullptr, 0, &block); });
    EXPECT_EQ(result, paContinue);
    EXPECT_EQ(count.allocations, 0);
    EXPECT_EQ(count.mutexTakes, 0);
    ASSERT_EQ(wrapper.calls, 1);
    EXPECT_EQ(wrapper.seenInputs[0], in.pointers[3]);
    EXPECT_EQ(wrapper.seenInputs[1], nullptr);
    EXPECT_EQ(wrapper.seenOutputs[0], out.pointers[1]);
    EXPECT_EQ(wrapper.seenOutputs[1], nullptr);
    EXPECT_EQ(wrapper.seenFrames, 256);
    // Zeros over the 3.0 prefill prove that the callback cleared this channel itself; the 7.0 on
    // the other shows that the engine's output was not cleared after it ran.
    for (float v : out.data[0]) ASSERT_EQ(v, 0.0f);
    for (float v : out.data[1]) ASSERT_EQ(v, 7.0f);
}

// The stream thread's floating-point modes (rounding, flush, exception masks)
// come back unchanged from the callback, and the engine's amplifier sounds as
// under the usual modes.
TEST(liveAudio, CallbackKeepsTheThreadsFloatModesAndLeavesTheSoundAlone)
{
    constexpr int kBlock = 256;
    // The length is a whole number of blocks because the loop below always copies kBlock samples.
    std::vector<float> tone = qvtest::hostModesTone(80 * kBlock);
    // Wrapper, engine and buffers are built anew in each call, so no processing state carries over
    // from one rendering to the next.
    qvtest::expectHostModesKept([&](const qvtest::HostFloatModes* modes) {
        qelFormatWrapperLive wrapper;
        createOurNativePlug(&wrapper);
        Zed_miscNativeAccess* engine = wrapper.getCurrentEngine();
        // An ASSERT would not compile here, as it returns void from a lambda that returns a
        // vector; hence the separate null check.
        EXPECT_NE(engine, nullptr);
        std::vector<float> heard;
        if (engine == nullptr) return heard;
        engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
        qelLiveCallbackBlock block;
        block.wrapper = &wrapper;
        block.processingChannels = 2;
        block.streamInputChannels = 2;
        block.streamOutputChannels = 2;
        wrapper.setExternalSampleRate(44100.0f);
        wrapper.setChannels(2);
        wrapper.setMaximumBlockSize(kBlock);
        wrapper.prepareProcessing();
        Buffers in(2, kBlock);
        Buffers out(2, kBlock);
        for (size_t start = 0; start < tone.size(); start += kBlock) {
            for (auto& channel : in.data) std::copy_n(tone.data() + start, kBlock, channel.data());
            // Only the callback runs under the given modes; setup and copying stay outside.
            qvtest::callInModes(modes, [&] { paCallback(in.pointers.data(), out.pointers.data(), kBlock, nullptr, 0, &block); });
            // Appends 256 samples of one channel, then 256 of the other, block by block rather
            // than interleaved.
            for (const auto& channel : out.data) heard.insert(heard.end(), channel.begin(), channel.end());
        }
        wrapper.unprepareProcessing();
        destroyOurNativePlug(&wrapper);
        return heard;
    });
}

TEST(liveAudio, CallbackStereoUsesTheLastPair)
{
    RecordingWrapper wrapper;
    qelLiveCallbackBlock block;
    block.wrapper = &wrapper;
    // Two of four channels start at index 4 - 2 = 2, on both sides.
    block.processingChannels = 2;
    block.streamInputChannels = 4;
    block.streamOutputChannels = 4;
    Buffers in(4, 64);
    Buffers out(4, 64);
    paCallback(in.pointers.data(), out.pointers.data(), 64, nullptr, 0, &block);
    EXPECT_EQ(wrapper.seenInputs[0], in.pointers[2]);
    EXPECT_EQ(wrapper.seenInputs[1], in.pointers[3]);
    EXPECT_EQ(wrapper.seenOutputs[0], out.pointers[2]);
    EXPECT_EQ(wrapper.seenOutputs[1], out.pointers[3]);
    EXPECT_EQ(out.data[0][10], 0.0f);
    EXPECT_EQ(out.data[1][10], 0.0f);
}

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

// PortAudio's device probe makes ALSA complain about every configured PCM it cannot
// open; those lines go to the session log, never to the error output.
TEST(liveAudio, TheDeviceProbePrintsNothingOnTheErrorOutput)
{
    std::string path = qvtest::temporaryPath("qv_probe_stderr_XXXXXX");
    // mkstemp replaces the X's in path itself, so the same string later opens and removes the
    // file.
    const int capture = ::mkstemp(path.data());
    ASSERT_GE(capture, 0);
    std::fflush(stderr);
    // Redirection works on descriptor 2 because the C library's stderr writes there; the duplicate
    // is what restores it.
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    ::dup2(capture, 2);
    // Results are only stored until stderr is restored: a failing ASSERT would return early and
    // leave it redirected.
    const PaError error = qelPaInitialize();
    const int devices = Pa_GetDeviceCount();
    // Pa_Terminate may only pair with a successful initialisation, and the device count has to be
    // read before it.
    if (error == paNoError) Pa_Terminate();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(capture);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    ::unlink(path.c_str());
    ASSERT_EQ(error, paNoError);
    EXPECT_EQ(text.str().find("ALSA lib"), std::string::npos) << devices << " devices; error output:\n" << text.str();
}

// The chosen device is found again by technology and name wherever it now stands
// in the list; other JACK clients listed around it do not matter.
TEST(liveAudio, AChosenDeviceIsFoundByItsTechnologyAndName)
{
    // "system" is listed under both JACK and ALSA, so matching by name alone would give index 2
    // for either.
    const std::vector<qelDeviceListing> devices = {
        {paALSA, "default"}, {paJACK, "qvprobe"}, {paJACK, "system"}, {paJACK, "Ardour"}, {paALSA, "system"}};
    struct Case {
        int technology;
        const char* name;
        int found;
    };
    // -1 means no match: "default" exists only under ALSA, and an empty name is no wildcard.
    for (const Case& c : {Case{paJACK, "system", 2}, Case{paALSA, "system", 4}, Case{paALSA, "default", 0},
                          Case{paJACK, "default", -1}, Case{paJACK, "", -1}, Case{paOSS, "system", -1}})
        EXPECT_EQ(qelFindDevice(devices, c.technology, c.name), c.found) << c.technology << " " << c.name;
}
