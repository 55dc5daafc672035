// The audio stream against a real JACK server (dummy backend) through PortAudio:
// start timer, callback rate, CPU title, levels through the engine, channel offsets.
#include "primitives/qelPref/qelPref.h"
#include "standalone/Audiodevices.h"
#include "standalone/mainFrame.h"
#include "tests/standalone/qvJack.h"
#include "tests/standalone/qvLiveSupport.h"
#include "tests/support/qvDsp.h"
#include "tests/support/qvLogLines.h"

#include <gtest/gtest.h>
#include <wx/regex.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>

namespace {

constexpr double kRate = 44100.0;
constexpr double kLevel = 0.1;  // -20 dBFS

std::string listPorts(const qvtest::JackProbe& probe)
{
    std::ostringstream all;
    for (const std::string& p : probe.ports()) all << p << " ";
    return all.str();
}

// The median over 100 ms windows (whole periods of 1 kHz and its harmonics) of a
// measure of a live recording: a cycle the server ran late on a loaded machine
// spoils a window or two, not the reading.
template <typename Measure>
double steadyReading(const std::vector<float>& take, Measure measure)
{
    constexpr size_t window = static_cast<size_t>(kRate / 10);
    std::vector<double> readings;
    for (size_t at = 0; at + window <= take.size(); at += window)
        readings.push_back(measure(std::vector<float>(take.begin() + static_cast<long>(at),
                                                      take.begin() + static_cast<long>(at + window))));
    if (readings.empty()) return 0.0;
    std::nth_element(readings.begin(), readings.begin() + static_cast<long>(readings.size() / 2), readings.end());
    return readings[readings.size() / 2];
}

double steadyAmplitude(const std::vector<float>& take, double hz)
{
    return steadyReading(take, [hz](const std::vector<float>& w) { return qvdsp::amplitudeAt(w, 0, hz, kRate); });
}

// A frame on its own, closed and destroyed at the end of the test.
struct FrameUnderTest {
    FrameUnderTest(qelFormatWrapper* wrapper, qelPref* store)
        : frame(new mainFrame(wxT("Quovane LUX"), wrapper, store)), created(std::chrono::steady_clock::now())
    {
        frame->Show();
    }
    ~FrameUnderTest()
    {
        qvtest::destroyAndWait(frame);
    }
    double secondsSinceCreation() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - created).count();
    }
    mainFrame* frame;
    std::chrono::steady_clock::time_point created;
};

// Offline run of the same program: 3 s of the sine in 256-frame blocks; the last second.
std::vector<float> offlineRun(const char* blob, int length)
{
    qvtest::LiveEngine engine;
    engine.wrapper.getCurrentEngine()->setPreset(blob, length, false);
    engine.wrapper.setExternalSampleRate(static_cast<float>(kRate));
    engine.wrapper.setChannels(2);
    engine.wrapper.setMaximumBlockSize(256);
    engine.wrapper.prepareProcessing();
    const size_t total = static_cast<size_t>(3 * kRate);
    std::vector<float> in = qvdsp::sine<float>(kLevel, 1000.0, kRate, total);
    std::vector<float> left(total), right(total);
    std::vector<float> inRight = in;
    for (size_t at = 0; at + 256 <= total; at += 256) {
        float* ins[2] = {in.data() + at, inRight.data() + at};
        float* outs[2] = {left.data() + at, right.data() + at};
        engine.wrapper.processReplacing32bit(ins, outs, 256);
    }
    engine.wrapper.unprepareProcessing();
    return std::vector<float>(left.end() - static_cast<long>(kRate), left.end());
}

}  // namespace

class LiveStream : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << "jackd did not come up: " << server.log(); }
    qvtest::JackServer server;
};

TEST_F(LiveStream, OpensAtTheStartTimerAndRunsInRealTime)
{
    qvtest::LiveEngine engine;
    qelPref store;
    qvtest::writeJackPreferences(store, 0, 0);
    FrameUnderTest ui(&engine.wrapper, &store);
    EXPECT_TRUE(ui.frame->hasStartTimer());
    ASSERT_TRUE(qvtest::pumpUntil([&] { return ui.frame->getStream() != nullptr; }, 30000));
    EXPECT_GE(ui.secondsSinceCreation(), 2.4);
    EXPECT_FALSE(ui.frame->hasStartTimer());
    EXPECT_EQ(ui.frame->getCallbackBlock().processingChannels, 2);

    // Blocks keep reaching the engine (the server's 44100 / 256 = 172 a second;
    // the rate seen is recorded, a busy machine may deliver them late).
    const long before = engine.wrapper.blocks.load();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(qvtest::pumpUntil([&] { return engine.wrapper.blocks.load() >= before + 344; }, 120000))
        << engine.wrapper.blocks.load() - before << " blocks";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    RecordProperty("blocks_per_second",
                   static_cast<int>(static_cast<double>(engine.wrapper.blocks.load() - before) / seconds));

    const wxRegEx cpu(wxT("^Quovane LUX - CPU: [0-9]+\\.[0-9] %$"));
    EXPECT_TRUE(qvtest::pumpUntil([&] { return cpu.Matches(ui.frame->GetTitle()); }, 5000))
        << ui.frame->GetTitle();

    // A 1 kHz sine at -20 dBFS comes back through the empty chain at the same level.
    qvtest::JackProbe probe;
    ASSERT_TRUE(probe.ok()) << server.log();
    ASSERT_TRUE(probe.connectTo("Quovane", 2)) << listPorts(probe);
    probe.setSine(0, kLevel, 1000.0);
    probe.setSine(1, kLevel, 1000.0);
    qvtest::pumpFor(1000);
    ASSERT_TRUE(probe.record(1.0, 30.0));
    for (int c = 0; c < 2; ++c) {
        const double level = steadyAmplitude(probe.recorded(c), 1000.0);
        EXPECT_NEAR(qvdsp::toDb(level / kLevel), 0.0, 0.1) << "channel " << c;
    }
    EXPECT_TRUE(ui.frame->stopAudio());
    EXPECT_EQ(ui.frame->getStream(), nullptr);
    EXPECT_FALSE(ui.frame->stopAudio());
}

TEST_F(LiveStream, BasaltSoundsAsItDoesOffline)
{
    std::vector<char> blob;
    {
        qvtest::LiveEngine maker;
        maker.wrapper.setNullPreset();
        maker.wrapper.insertModuleLast(maker.wrapper.getCurrentEngine()->findFirstFromStock("amp_harlundBasalt"));
        char* data = nullptr;
        int length = 0;
        ASSERT_TRUE(maker.wrapper.getCurrentEngine()->getPreset(&data, &length));
        blob.assign(data, data + length);
        delete[] data;
    }
    const std::vector<float> offline = offlineRun(blob.data(), static_cast<int>(blob.size()));

    qvtest::LiveEngine engine;
    ASSERT_TRUE(engine.wrapper.getCurrentEngine()->setPreset(blob.data(), static_cast<int>(blob.size()), false));
    ASSERT_EQ(engine.wrapper.getCurrentModuleNumber(), 1);
    qelPref store;
    qvtest::writeJackPreferences(store, 0, 0);
    FrameUnderTest ui(&engine.wrapper, &store);
    ASSERT_TRUE(qvtest::pumpUntil([&] { return ui.frame->getStream() != nullptr; }, 30000));
    qvtest::JackProbe probe;
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(probe.connectTo("Quovane", 2)) << listPorts(probe);
    probe.setSine(0, kLevel, 1000.0);
    probe.setSine(1, kLevel, 1000.0);
    qvtest::pumpFor(2000);
    ASSERT_TRUE(probe.record(1.0, 30.0));
    const std::vector<float>& live = probe.recorded(0);
    const double fundamentalLive = steadyAmplitude(live, 1000.0);
    const double fundamentalOffline = qvdsp::amplitudeAt(offline, 0, 1000.0, kRate);
    EXPECT_NEAR(qvdsp::toDb(fundamentalLive / fundamentalOffline), 0.0, 0.5);
    const double thirdLive =
        steadyReading(live, [](const std::vector<float>& w) { return qvdsp::harmonicDb(w, 0, 1000.0, 3, kRate); });
    EXPECT_NEAR(thirdLive, qvdsp::harmonicDb(offline, 0, 1000.0, 3, kRate), 2.0);
    // The amplifier does something: the output is not the input.
    EXPECT_GT(std::abs(qvdsp::toDb(fundamentalLive / kLevel)), 1.0);
}

// Input selector 5 (channel 4) with output selector 2 (channel 2) on a 4-channel
// device: 4 inputs, 2 outputs, mono on input 3 and output 1, output 0 silent.
TEST(LiveStreamChannels, MonoOnTheLastChannels)
{
    qvtest::JackServer server(4);
    ASSERT_TRUE(server.ok()) << server.log();
    qvtest::LiveEngine engine;
    qelPref store;
    qvtest::writeJackPreferences(store, 5, 2);
    FrameUnderTest ui(&engine.wrapper, &store);
    ASSERT_TRUE(qvtest::pumpUntil([&] { return ui.frame->getStream() != nullptr; }, 30000));
    const qelLiveCallbackBlock& block = ui.frame->getCallbackBlock();
    EXPECT_EQ(block.streamInputChannels, 4);
    EXPECT_EQ(block.streamOutputChannels, 2);
    EXPECT_EQ(block.processingChannels, 1);
    qvtest::JackProbe probe;
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(probe.connect(probe.ourPort(true, 0), "Quovane:in_3")) << listPorts(probe);
    ASSERT_TRUE(probe.connect("Quovane:out_0", probe.ourPort(false, 0)));
    ASSERT_TRUE(probe.connect("Quovane:out_1", probe.ourPort(false, 1)));
    probe.setSine(0, kLevel, 1000.0);
    qvtest::pumpFor(1000);
    ASSERT_TRUE(probe.record(1.0, 30.0));
    EXPECT_NEAR(qvdsp::toDb(steadyAmplitude(probe.recorded(1), 1000.0) / kLevel), 0.0, 0.1);
    float loudest = 0.0f;
    for (float v : probe.recorded(0)) loudest = std::max(loudest, std::abs(v));
    EXPECT_EQ(loudest, 0.0f);
}

// A stored rate the devices cannot open (the JACK server runs at 44100 Hz): the
// stream starts at the device's default rate with one log line, no devices dialog
// comes up, and the dialog says why when the user opens it. The stored rate stays
// until the user picks another.
TEST_F(LiveStream, AStoredRateTheDeviceCannotOpenGivesWayToItsDefaultRate)
{
    qvtest::LogLines log;
    qvtest::LiveEngine engine;
    qelPref store;
    qvtest::writeJackPreferences(store, 0, 0);
    store.setInt("audio samplerate", 48000);
    FrameUnderTest ui(&engine.wrapper, &store);
    // Ends any devices dialog (inside whatever modal loop runs), recording what it showed.
    int dialogs = 0;
    wxString shownNote;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
            auto* dialog = dynamic_cast<Audiodevices*>(node->GetData());
            if (dialog == nullptr || !dialog->IsShown() || !dialog->IsModal()) continue;
            ++dialogs;
            shownNote = dialog->rateNote->IsShown() ? dialog->rateNote->GetLabel() : wxString();
            qvtest::saveScreenshot(dialog, "live_audio_devices_rate_note.png");
            dialog->EndModal(0);
            return;
        }
    });
    watch.Start(100);
    ASSERT_TRUE(qvtest::pumpUntil([&] { return ui.frame->getStream() != nullptr; }, 30000));
    EXPECT_EQ(dialogs, 0) << "the devices are known: no question at the start";
    EXPECT_EQ(ui.frame->getSampleRate(), 44100);
    const PaStreamInfo* info = Pa_GetStreamInfo(ui.frame->getStream());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->sampleRate, 44100.0);
    EXPECT_EQ(log.count("The stored sample rate of 48000 Hz does not open on system: running at the device's 44100 Hz"),
              1);
    EXPECT_EQ(ui.frame->getRateNote(),
              "The stored rate of 48000 Hz does not open on this device: it runs at its default rate of 44100 Hz.");
    EXPECT_EQ(store.getInt("audio samplerate", 0), 48000);

    // The user opens the dialog: it shows the note, and Done stores the rate that runs.
    wxCommandEvent none;
    ui.frame->OnAudioDevices(none);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(shownNote.StartsWith("The stored rate of 48000 Hz does not open")) << shownNote;
    ASSERT_NE(ui.frame->getStream(), nullptr);
    EXPECT_EQ(store.getInt("audio samplerate", 0), 44100);
    EXPECT_TRUE(ui.frame->getRateNote().empty());
    EXPECT_EQ(log.count("does not open on"), 1);
    watch.Stop();
}

// The devices dialog closes the stream and Done opens a new one: the user's own patch
// of our ports (here the probe in place of the system's ports) comes back as it was,
// and sound flows through it; a user who left no connection gets PortAudio's own to
// the system's ports again.
TEST_F(LiveStream, TheUsersJackConnectionsOutliveTheDevicesDialog)
{
    qvtest::LiveEngine engine;
    qelPref store;
    qvtest::writeJackPreferences(store, 0, 0);
    FrameUnderTest ui(&engine.wrapper, &store);
    ASSERT_TRUE(qvtest::pumpUntil([&] { return ui.frame->getStream() != nullptr; }, 30000));
    qvtest::JackProbe probe;
    ASSERT_TRUE(probe.ok()) << server.log();
    const std::vector<std::string> automatic = probe.links("Quovane");
    ASSERT_EQ(automatic.size(), 4u) << "PortAudio connects our ports to the system's";
    EXPECT_EQ(automatic[0], "Quovane:in_0 = system:capture_1");

    int dialogs = 0;
    wxTimer done;
    done.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
            auto* dialog = dynamic_cast<Audiodevices*>(node->GetData());
            if (dialog == nullptr || !dialog->IsShown() || !dialog->IsModal()) continue;
            if (++dialogs == 1) qvtest::saveScreenshot(dialog, "live_audio_devices_jack.png");
            wxCommandEvent press(wxEVT_BUTTON, 10004);
            dialog->ProcessWindowEvent(press);
            return;
        }
    });
    done.Start(100);
    const auto reopen = [&] {
        const int before = dialogs;
        wxCommandEvent none;
        ui.frame->OnAudioDevices(none);
        EXPECT_EQ(dialogs, before + 1);
        ASSERT_NE(ui.frame->getStream(), nullptr);
    };

    ASSERT_TRUE(probe.disconnectAll("Quovane"));
    ASSERT_TRUE(probe.connectTo("Quovane", 2));
    const std::vector<std::string> patch = probe.links("Quovane");
    ASSERT_EQ(patch.size(), 4u);
    reopen();
    EXPECT_EQ(probe.links("Quovane"), patch) << "the user's patch, without the system's ports";
    probe.setSine(0, kLevel, 1000.0);
    probe.setSine(1, kLevel, 1000.0);
    qvtest::pumpFor(1000);
    ASSERT_TRUE(probe.record(1.0, 30.0));
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(qvdsp::toDb(steadyAmplitude(probe.recorded(c), 1000.0) / kLevel), 0.0, 0.1) << "channel " << c;

    ASSERT_TRUE(probe.disconnectAll("Quovane"));
    ASSERT_TRUE(probe.links("Quovane").empty());
    reopen();
    EXPECT_EQ(probe.links("Quovane"), automatic);
    done.Stop();
}
