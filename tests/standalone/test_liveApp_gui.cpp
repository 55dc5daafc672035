// QuovaneLive as a process against a dummy JACK server: the program of the last
// run is written at SIGTERM and restored at the next start; a zero-length file
// gives an empty chain; without any audio device the application still exits cleanly.
#include "primitives/qelPref/qelPref.h"
#include "product/engine/QvKxNative.h"
#include "standalone/liveAudio.h"
#include "tests/standalone/qvJack.h"
#include "tests/standalone/qvLiveSupport.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

// The application in its own process with its own shared folder.
class LiveProcess {
public:
    explicit LiveProcess(const std::string& shared)
    {
        const char* old = std::getenv("QUOVANE_SHARED_DIR");
        const std::string saved = old != nullptr ? old : "";
        ::setenv("QUOVANE_SHARED_DIR", shared.c_str(), 1);
        char* argv[] = {const_cast<char*>(QUOVANE_LIVE_EXE), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, QUOVANE_LIVE_EXE, &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::setenv("QUOVANE_SHARED_DIR", saved.c_str(), 1);
    }
    ~LiveProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool running() const { return pid > 0; }
    // Sends SIGTERM and answers the exit status (-1 when it did not end in time).
    int terminate(int timeoutSeconds)
    {
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t pid = -1;
};

bool waitForPorts(const qvtest::JackProbe& probe, int timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& port : probe.ports())
            if (port == "Quovane:out_0") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::vector<unsigned char> basaltProgram()
{
    qvtest::LiveEngine engine;
    Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
    core.setNullPreset();
    core.insertModuleLast(core.findFirstFromStock("amp_harlundBasalt"));
    core.paramToCoreDefault(202, -3.0f);
    core.paramToCoreDefault(28, 2.5f);
    core.createNewMidiMap(-1, 202, 176, 7);
    char* data = nullptr;
    int length = 0;
    core.getPreset(&data, &length);
    std::vector<unsigned char> blob(data, data + length);
    delete[] data;
    return blob;
}

// The session log's lines that name the audio start (shown when a start fails).
std::string audioLog(const std::string& shared)
{
    const std::vector<unsigned char> bytes = qvtest::readFile(shared + "/Session.htm");
    std::string all(bytes.begin(), bytes.end()), picked;
    for (const char* key : {"MD5", "Device", "devices", "Pa_", "channels", "Audio", "stream"}) {
        for (size_t at = all.find(key); at != std::string::npos; at = all.find(key, at + 1))
            picked += all.substr(at, 120) + "\n";
    }
    return picked;
}

void writeDevicePreferences(const std::string& shared)
{
    qvtest::writeFile(shared + "/options.ini", {'l', 'o', 'g', ' ', '=', ' ', 'o', 'n', '\n'});
    qelPref store;
    qvtest::writeJackPreferences(store, 0, 0);
    store.associateWithFile(wxString::FromUTF8((shared + "/preferences.dat").c_str()));
    store.saveToFile();
    store.associateWithFile(wxString());
}

}  // namespace

TEST(LiveApplication, LastProgramSurvivesTheNextStartByteForByte)
{
    qvtest::JackServer server;
    ASSERT_TRUE(server.ok()) << server.log();
    // JACK shows every client with ports as a device: the probe is there before the
    // fingerprint is taken.
    qvtest::JackProbe probe;
    ASSERT_TRUE(probe.ok());
    qvtest::TempDir shared;
    writeDevicePreferences(shared.path());
    const std::vector<unsigned char> program = basaltProgram();
    ASSERT_GT(program.size(), 76u);
    ASSERT_TRUE(qvtest::writeFile(shared.file("live_preset.dat"), program));
    for (int run = 0; run < 2; ++run) {
        LiveProcess app(shared.path());
        ASSERT_TRUE(app.running());
        ASSERT_TRUE(waitForPorts(probe, 60)) << "run " << run << audioLog(shared.path());
        EXPECT_EQ(app.terminate(60), 0) << "run " << run;
        EXPECT_EQ(qvtest::readFile(shared.file("live_preset.dat")), program) << "run " << run;
    }
    // The devices were kept: no dialog asked for them again.
    qelPref store(wxString::FromUTF8(shared.file("preferences.dat").c_str()));
    EXPECT_EQ(store.getInt("audio tech", 0), paJACK);
    EXPECT_EQ(store.getInt("audio device in", -1), 0);
    store.associateWithFile(wxString());
}

TEST(LiveApplication, ZeroLengthProgramGivesAnEmptyChainAndANewFile)
{
    qvtest::JackServer server;
    ASSERT_TRUE(server.ok()) << server.log();
    qvtest::JackProbe probe;
    qvtest::TempDir shared;
    writeDevicePreferences(shared.path());
    ASSERT_TRUE(qvtest::writeFile(shared.file("live_preset.dat"), {}));
    LiveProcess app(shared.path());
    ASSERT_TRUE(waitForPorts(probe, 60)) << audioLog(shared.path());
    EXPECT_EQ(app.terminate(60), 0);
    const std::vector<unsigned char> written = qvtest::readFile(shared.file("live_preset.dat"));
    ASSERT_GE(written.size(), 76u);
    qvtest::LiveEngine engine;
    ASSERT_TRUE(engine.wrapper.getCurrentEngine()->setPreset(reinterpret_cast<const char*>(written.data()),
                                                              static_cast<int>(written.size()), false));
    EXPECT_EQ(engine.wrapper.getCurrentEngine()->getCurrentModuleNumber(), 0);
}

TEST(LiveApplication, WithoutAnyDeviceTheExitIsClean)
{
    const char* old = std::getenv("JACK_DEFAULT_SERVER");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("JACK_DEFAULT_SERVER", "qv_no_such_server", 1);
    qvtest::TempDir shared;
    LiveProcess app(shared.path());
    ASSERT_TRUE(app.running());
    // Past the start timer: preparation found no device and opened no dialog.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(app.terminate(60), 0);
    EXPECT_FALSE(qvtest::readFile(shared.file("live_preset.dat")).empty());
    qelPref store(wxString::FromUTF8(shared.file("preferences.dat").c_str()));
    EXPECT_EQ(store.getInt("audio device in", 99), 99);
    store.associateWithFile(wxString());
    ::setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
}
