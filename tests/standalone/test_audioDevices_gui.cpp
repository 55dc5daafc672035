// The audio devices dialog against a real 8-channel JACK server and PortAudio.
#include "standalone/Audiodevices.h"
#include "standalone/liveAudio.h"
#include "tests/standalone/qvJack.h"
#include "tests/standalone/qvLiveSupport.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <wx/choice.h>
#include <wx/stattext.h>

#include "primitives/qelSlider/qelSlider.h"

namespace {

// The devices dialog set up on a technology with no device chosen; its
// choices land in the fields.
struct DevicesDialog {
    explicit DevicesDialog(int technology, int rate = 44100) : technology(technology), rate(rate)
    {
        dialog->setup(&this->technology, &input, &output, &this->rate, &multiplier, wxString());
    }
    int technology;
    int input = -1;
    int output = -1;
    int rate;
    int multiplier = 4;
    Audiodevices* dialog = new Audiodevices(nullptr, 10000, wxT("Audio devices"), wxDefaultPosition, wxSize(300, 16));
};

}  // namespace

TEST(AudioDevicesDialog, EightChannelsOfferThirteenEntriesAndReadouts)
{
    qvtest::JackServer server(8);
    ASSERT_TRUE(server.ok()) << server.log();
    ASSERT_EQ(Pa_Initialize(), paNoError);
    DevicesDialog devices(paJACK, 48000);
    Audiodevices* dialog = devices.dialog;
    int& technology = devices.technology;
    int& input = devices.input;
    int& output = devices.output;
    int& rate = devices.rate;
    int& multiplier = devices.multiplier;
    EXPECT_EQ(dialog->message->GetLabel(), "Please select your devices.");
    ASSERT_EQ(dialog->inputDevices->GetCount(), 13u);
    EXPECT_EQ(dialog->inputDevices->GetString(12), "system (Ch 7 + 8)");
    EXPECT_EQ(input, qelMakeChoice(0, 0));
    EXPECT_EQ(rate, 44100);  // JACK: the server's rate only
    // A mono input offers mono outputs only: 8 single channels.
    dialog->inputDevices->SetSelection(2);
    wxCommandEvent picked(wxEVT_CHOICE, 10002);
    dialog->OnSInputDevicesSelected(picked);
    EXPECT_EQ(qelChoiceSelector(input), 2);
    EXPECT_EQ(dialog->outputDevices->GetCount(), 8u);
    dialog->Show();
    EXPECT_TRUE(qvtest::saveScreenshot(dialog, "live_audio_devices.png"));
    dialog->Destroy();

    // ALSA's latency slider: 64 x multiplier frames at the chosen rate.
    technology = paALSA;
    auto* alsa = new Audiodevices(nullptr, 10000, wxT("Audio devices"), wxDefaultPosition, wxSize(300, 16));
    struct Case {
        int slider;
        int hz;
        const char* text;
    };
    for (const Case& c : {Case{1, 44100, "64 smp / 1.5 ms"}, Case{20, 44100, "1280 smp / 29.0 ms"},
                          Case{4, 96000, "256 smp / 2.7 ms"}}) {
        rate = c.hz;
        multiplier = c.slider;
        alsa->setup(&technology, &input, &output, &rate, &multiplier, wxString());
        if (alsa->technologies->GetSelection() == wxNOT_FOUND) GTEST_SKIP() << "no ALSA host API";
        EXPECT_EQ(alsa->latencyReadout->GetLabel(), c.text);
    }
    alsa->Destroy();
    Pa_Terminate();
}

// The message line follows a change of technology: one with no device says so,
// and the text goes once a technology with devices (JACK's "system") is chosen.
TEST(AudioDevicesDialog, TheMessageFollowsAChangeOfTechnology)
{
    qvtest::JackServer server(2);
    ASSERT_TRUE(server.ok()) << server.log();
    ASSERT_EQ(Pa_Initialize(), paNoError);
    // A technology offered here with no device (ALSA in a container, OSS).
    int empty = -1;
    for (int type = 1; qelTechnologyName(type)[0] != '\0' && empty < 0; ++type) {
        const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(type));
        if (type != paJACK && api >= 0 && Pa_GetHostApiInfo(api)->deviceCount == 0) empty = type;
    }
    if (empty < 0) {
        Pa_Terminate();
        GTEST_SKIP() << "every technology here has a device";
    }
    DevicesDialog devices(empty);
    Audiodevices* dialog = devices.dialog;
    const int& technology = devices.technology;
    const int& input = devices.input;
    const wxString noDevice = wxT("This driver technology has no device. Please choose another one.");
    // The line as one text (wrapping breaks it at blanks).
    const auto shown = [&] {
        wxString line = dialog->message->GetLabel();
        line.Replace("\n", " ");
        return line;
    };
    EXPECT_EQ(shown(), noDevice);
    const auto choose = [&](int type) {
        ASSERT_TRUE(dialog->technologies->SetStringSelection(wxString::FromUTF8(qelTechnologyName(type))));
        wxCommandEvent picked(wxEVT_CHOICE, 10001);
        dialog->OnSTechnologiesSelected(picked);
    };
    choose(paJACK);
    EXPECT_EQ(technology, paJACK);
    EXPECT_EQ(dialog->inputDevices->GetString(0), "system");
    EXPECT_EQ(shown(), "Please select your devices.") << "no stale text after the change";
    choose(empty);
    EXPECT_EQ(shown(), noDevice);
    EXPECT_EQ(input, -1);
    dialog->Destroy();
    Pa_Terminate();
}

// No JACK server and no sound card: the message line says so instead of empty lists alone.
TEST(AudioDevicesDialog, WithoutAnyDeviceTheMessageSaysSo)
{
    const char* old = std::getenv("JACK_DEFAULT_SERVER");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("JACK_DEFAULT_SERVER", "qv_no_such_server", 1);
    ASSERT_EQ(qelPaInitialize(), paNoError);
    if (Pa_GetDeviceCount() > 0) {
        Pa_Terminate();
        ::setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
        GTEST_SKIP() << "this machine has a sound card";
    }
    DevicesDialog devices(paJACK);
    Audiodevices* dialog = devices.dialog;
    const int& input = devices.input;
    EXPECT_TRUE(dialog->message->GetLabel().StartsWith("No audio device was found"));
    EXPECT_EQ(dialog->inputDevices->GetCount(), 0u);
    EXPECT_EQ(input, -1);
    dialog->Destroy();
    Pa_Terminate();
    ::setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
}
