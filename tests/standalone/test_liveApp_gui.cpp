// QuovaneLive as a process against a dummy JACK server: the program of the last
// run is written at SIGTERM and restored at the next start; a zero-length file
// gives an empty chain; without any audio device the application says so and still
// exits cleanly; SIGTERM during the first-run devices dialog ends it cleanly; a
// server that dies while playing is told, and audio comes back after it returns.
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelPref/qelPref.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "product/engine/QvKxNative.h"
#include "product/modules/cabinet/convolver.h"
#include "standalone/liveAudio.h"
#include "tests/standalone/qvJack.h"
#include "tests/standalone/qvLiveSupport.h"
#include "tests/standalone/qvXDriver.h"
#include "tests/support/qvDsp.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The application in its own process with its own shared folder (and display,
// when one is given).
class LiveProcess {
public:
    explicit LiveProcess(const std::string& shared, const std::string& display = std::string())
    {
        const Environment sharedDir("QUOVANE_SHARED_DIR", shared);
        const Environment displayName("DISPLAY", display);
        char* argv[] = {const_cast<char*>(QUOVANE_LIVE_EXE), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, QUOVANE_LIVE_EXE, &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~LiveProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool running() const { return pid > 0; }
    pid_t id() const { return pid; }
    // Waits for the process's exit event and answers its exit status (-1 when it did
    // not end within the bound, which only ends a hang).
    int waitForExit(int boundSeconds)
    {
        const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (handle < 0) return -1;
        pollfd ended{handle, POLLIN, 0};
        const bool exited = ::poll(&ended, 1, boundSeconds * 1000) == 1;
        ::close(handle);
        int status = 0;
        if (!exited || ::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Sends the signal and answers the exit status (-1 when it did not end in time).
    int terminate(int timeoutSeconds, int signal = SIGTERM)
    {
        ::kill(pid, signal);
        return waitForExit(timeoutSeconds);
    }

private:
    // Sets a variable for the child's start and puts the old value back; an empty
    // value leaves it as it is.
    struct Environment {
        Environment(const char* name, const std::string& value) : name(name)
        {
            if (value.empty()) return;
            const char* old = std::getenv(name);
            had = old != nullptr;
            saved = had ? old : "";
            ::setenv(name, value.c_str(), 1);
            set = true;
        }
        ~Environment()
        {
            if (!set) return;
            if (had)
                ::setenv(name, saved.c_str(), 1);
            else
                ::unsetenv(name);
        }
        const char* name;
        std::string saved;
        bool had = false;
        bool set = false;
    };
    pid_t pid = -1;
};

bool hasPorts(const qvtest::JackProbe& probe)
{
    for (const std::string& port : probe.ports())
        if (port == "Quovane:out_0") return true;
    return false;
}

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

// The program state blob of the engine's chain as it stands.
std::vector<unsigned char> programBlob(Zed_miscNativeAccess& core)
{
    char* data = nullptr;
    int length = 0;
    core.getPreset(&data, &length);
    std::vector<unsigned char> blob(data, data + length);
    delete[] data;
    return blob;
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
    return programBlob(core);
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

bool waitFor(const std::function<bool()>& pred, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The application's name: its main window's title and its message boxes' title.
const std::string kTitle = "Harlund Electronics Quovane LUX";

// The skinned message boxes: dialogs with the application's name as their title.
std::vector<qvtest::XWindowInfo> messageBoxes(pid_t pid)
{
    std::vector<qvtest::XWindowInfo> boxes;
    for (const qvtest::XWindowInfo& w : qvtest::windowsOf(pid))
        if (w.dialog && w.title == kTitle) boxes.push_back(w);
    return boxes;
}

// The main window, whose title starts with the application's name too.
qvtest::XWindowInfo mainWindow(pid_t pid)
{
    for (const qvtest::XWindowInfo& w : qvtest::windowsOf(pid))
        if (!w.dialog && w.title.compare(0, kTitle.size(), kTitle) == 0) return w;
    return {0, std::string()};
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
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

TEST(LiveApplication, WithoutAnyDeviceItSaysSoAndExitsCleanly)
{
    qvtest::WindowManager windowManager;
    const char* old = std::getenv("JACK_DEFAULT_SERVER");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("JACK_DEFAULT_SERVER", "qv_no_such_server", 1);
    qvtest::TempDir shared;
    qvtest::writeFile(shared.file("options.ini"), {'l', 'o', 'g', ' ', '=', ' ', 'o', 'n', '\n'});
    LiveProcess app(shared.path());
    ASSERT_TRUE(app.running());
    EXPECT_TRUE(waitFor([&] { return messageBoxes(app.id()).size() == 1; }, 30));
    const std::vector<unsigned char> log = qvtest::readFile(shared.file("Session.htm"));
    EXPECT_EQ(count(std::string(log.begin(), log.end()), "No audio device was found"), 1u);
    // SIGTERM while the box is open.
    EXPECT_EQ(app.terminate(60), 0);
    EXPECT_FALSE(qvtest::readFile(shared.file("live_preset.dat")).empty());
    // Preparation found no device and opened no dialog.
    qelPref store(wxString::FromUTF8(shared.file("preferences.dat").c_str()));
    EXPECT_EQ(store.getInt("audio device in", 99), 99);
    store.associateWithFile(wxString());
    ::setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
}

TEST(LiveApplication, SigtermDuringTheFirstRunDevicesDialogEndsCleanly)
{
    qvtest::WindowManager windowManager;
    qvtest::JackServer server;
    ASSERT_TRUE(server.ok()) << server.log();
    qvtest::TempDir shared;
    LiveProcess app(shared.path());
    ASSERT_TRUE(app.running());
    ASSERT_TRUE(waitFor([&] { return qvtest::findWindow(app.id(), "Audio devices").id != 0; }, 60));
    EXPECT_EQ(app.terminate(60), 0);
    EXPECT_GE(qvtest::readFile(shared.file("live_preset.dat")).size(), 76u);
    // Nothing was chosen: the next start asks again.
    qelPref store(wxString::FromUTF8(shared.file("preferences.dat").c_str()));
    EXPECT_TRUE(store.getString("audio configuration md5", wxString()).empty());
    store.associateWithFile(wxString());
}

// The JACK server dies while the application plays: the title says so within a
// second and one message box tells it. Once the server is back, File > Audio devices
// (F10, Down, Return) answers at once, the application starts itself anew with the
// devices dialog, and closing that dialog brings the sound back.
TEST(LiveApplication, ServerLossIsToldAndAudioComesBackAfterChoosingTheDevices)
{
    constexpr double kLevel = 0.1;
    qvtest::WindowManager windowManager;
    qvtest::JackServer server;
    ASSERT_TRUE(server.ok()) << server.log();
    auto probe = std::make_unique<qvtest::JackProbe>();
    ASSERT_TRUE(probe->ok());
    qvtest::TempDir shared;
    writeDevicePreferences(shared.path());
    ASSERT_TRUE(qvtest::writeFile(shared.file("live_preset.dat"), {}));  // an empty chain at 0 dB
    LiveProcess app(shared.path());
    ASSERT_TRUE(waitForPorts(*probe, 60)) << audioLog(shared.path());
    ASSERT_TRUE(waitFor([&] { return qvtest::findWindow(app.id(), kTitle + " - CPU: ").id != 0; }, 30));

    // The probe's client dies with its server and is left alone: never closed,
    // kept where it can still be found rather than lost.
    static auto* deadProbes = new std::vector<qvtest::JackProbe*>;
    deadProbes->push_back(probe.release());
    server.kill();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return qvtest::findWindow(app.id(), kTitle + " - no audio: device lost").id != 0; },
                        10));
    const double noticed = secondsSince(killed);
    RecordProperty("loss_noticed_ms", static_cast<int>(noticed * 1000.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::vector<qvtest::XWindowInfo> boxes = messageBoxes(app.id());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(mainWindow(app.id()).title, kTitle + " - no audio: device lost");
    qvtest::closeWindow(boxes[0].id);
    ASSERT_TRUE(waitFor([&] { return messageBoxes(app.id()).empty(); }, 10));

    ASSERT_TRUE(server.restart()) << server.log();
    probe = std::make_unique<qvtest::JackProbe>();
    ASSERT_TRUE(probe->ok());
    ASSERT_TRUE(qvtest::pressKeys(mainWindow(app.id()).id, {"F10", "Down"}));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(qvtest::pressKeys(0, {"Return"}));
    ASSERT_TRUE(waitFor([&] { return messageBoxes(app.id()).size() == 1; }, 10));
    const double answered = secondsSince(asked);
    RecordProperty("audio_devices_answered_ms", static_cast<int>(answered * 1000.0));
    qvtest::closeWindow(messageBoxes(app.id())[0].id);

    // The same process, started anew, asks for the devices; closing the dialog keeps them.
    ASSERT_TRUE(waitFor([&] { return qvtest::findWindow(app.id(), "Audio devices").id != 0; }, 60))
        << audioLog(shared.path());
    qvtest::closeWindow(qvtest::findWindow(app.id(), "Audio devices").id);
    ASSERT_TRUE(waitForPorts(*probe, 30)) << audioLog(shared.path());
    ASSERT_TRUE(probe->connectTo("Quovane", 2));
    probe->setSine(0, kLevel, 1000.0);
    probe->setSine(1, kLevel, 1000.0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(probe->record(1.0, 30.0));
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(qvdsp::toDb(qvdsp::amplitudeAt(probe->recorded(c), 0, 1000.0, 44100.0) / kLevel), 0.0, 0.5)
            << "channel " << c;
    EXPECT_TRUE(waitFor([&] { return qvtest::findWindow(app.id(), kTitle + " - CPU: ").id != 0; }, 5));
    EXPECT_EQ(app.terminate(60), 0);
    EXPECT_GE(qvtest::readFile(shared.file("live_preset.dat")).size(), 76u);
}

namespace {

// An X server of the test's own, which the test can end as a session's end does.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) return;
        const std::string fd = std::to_string(pipeEnds[1]);
        char name[] = "Xvfb";
        char displayFd[] = "-displayfd";
        char screenOption[] = "-screen";
        char screen[] = "0";
        char geometry[] = "1280x1024x24";
        char noTcp[] = "-nolisten";
        char tcp[] = "tcp";
        char* argv[] = {name, displayFd, const_cast<char*>(fd.c_str()), screenOption, screen, geometry, noTcp, tcp,
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        // The server writes its display number once it accepts clients (or closes the pipe as it fails).
        char number[16] = {};
        size_t got = 0;
        for (ssize_t n = 1; pid > 0 && n > 0 && got < sizeof number - 1 && number[got ? got - 1 : 0] != '\n';) {
            n = ::read(pipeEnds[0], number + got, sizeof number - 1 - got);
            if (n > 0) got += static_cast<size_t>(n);
        }
        ::close(pipeEnds[0]);
        if (got > 0) displayName = ":" + std::to_string(std::atoi(number));
    }
    ~PrivateDisplay() { end(); }
    bool ok() const { return !displayName.empty(); }
    const std::string& name() const { return displayName; }
    // Ends the server, as the end of a session does.
    void end()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    std::string displayName;
};

// The File menu's Exit: F10 opens the menu with no entry chosen, Up chooses its last.
void chooseExit(pid_t pid)
{
    qvtest::pressKeys(mainWindow(pid).id, {"F10", "Up", "Return"});
}

// File > MIDI devices opens a modal dialog (or the box that says why it cannot).
bool openMidiDevicesBox(pid_t pid)
{
    const auto aBox = [pid] {
        for (const qvtest::XWindowInfo& w : qvtest::windowsOf(pid))
            if (w.dialog) return true;
        return false;
    };
    return qvtest::pressKeys(mainWindow(pid).id, {"F10", "Down", "Down", "Return"}) && waitFor(aBox, 60);
}

}  // namespace

// Every clean way out, with and without a box open, writes the program in use
// (the file is spoilt after the start so that only that write can restore it),
// ends the process, and the next start opens that program.
TEST(LiveApplication, EveryCleanExitKeepsTheProgramInUseAndTheNextStartOpensIt)
{
    enum class Way { CloseBox, ExitMenu, Sigterm, Sighup, DisplayEnds };
    struct Case {
        const char* name;
        Way way;
        bool box;
    };
    const Case cases[] = {
        {"Exit in the File menu", Way::ExitMenu, false},
        {"the session's display ends", Way::DisplayEnds, false},
        {"SIGTERM", Way::Sigterm, false},
        {"close box", Way::CloseBox, false},
        {"SIGTERM with a box open", Way::Sigterm, true},
        {"a hang-up (SIGHUP) with a box open", Way::Sighup, true},
    };
    qvtest::WindowManager windowManager;
    qvtest::JackServer server;
    ASSERT_TRUE(server.ok()) << server.log();
    qvtest::JackProbe probe;
    ASSERT_TRUE(probe.ok());
    const std::vector<unsigned char> program = basaltProgram();
    const std::vector<unsigned char> spoilt = {'s', 'p', 'o', 'i', 'l', 't'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir shared;
        writeDevicePreferences(shared.path());
        ASSERT_TRUE(qvtest::writeFile(shared.file("live_preset.dat"), program));
        {
            PrivateDisplay display;
            if (c.way == Way::DisplayEnds) {
                ASSERT_TRUE(display.ok());
            }
            LiveProcess app(shared.path(), c.way == Way::DisplayEnds ? display.name() : std::string());
            ASSERT_TRUE(app.running());
            ASSERT_TRUE(waitForPorts(probe, 60)) << audioLog(shared.path());
            if (c.way != Way::DisplayEnds) {
                // The start-up splash has gone: keys reach the main window.
                ASSERT_TRUE(waitFor([&] {
                    const std::vector<qvtest::XWindowInfo> shown = qvtest::windowsOf(app.id());
                    return shown.size() == 1 && shown[0].title.rfind(kTitle + " - CPU: ", 0) == 0;
                }, 60));
            }
            if (c.box) {
                ASSERT_TRUE(openMidiDevicesBox(app.id()));
            }
            ASSERT_TRUE(qvtest::writeFile(shared.file("live_preset.dat"), spoilt));
            switch (c.way) {
            case Way::CloseBox: qvtest::closeWindow(mainWindow(app.id()).id); break;
            case Way::ExitMenu: chooseExit(app.id()); break;
            case Way::Sigterm: ::kill(app.id(), SIGTERM); break;
            case Way::Sighup: ::kill(app.id(), SIGHUP); break;
            case Way::DisplayEnds: display.end(); break;
            }
            const int status = app.waitForExit(60);
            ASSERT_NE(status, -1) << "the process did not end";
            // The toolkit ends the process itself when its display goes.
            if (c.way != Way::DisplayEnds) {
                EXPECT_EQ(status, 0);
            }
            EXPECT_EQ(qvtest::readFile(shared.file("live_preset.dat")), program);
        }
        // The next start plays that program: it is what its own exit writes. (A process
        // the toolkit ended leaves its ports until the server notices.)
        ASSERT_TRUE(waitFor([&] { return !hasPorts(probe); }, 60));
        LiveProcess again(shared.path());
        ASSERT_TRUE(waitForPorts(probe, 60)) << audioLog(shared.path());
        ASSERT_TRUE(qvtest::writeFile(shared.file("live_preset.dat"), spoilt));
        EXPECT_EQ(again.terminate(60), 0);
        EXPECT_EQ(qvtest::readFile(shared.file("live_preset.dat")), program);
    }
}

namespace {

// The Basalt's own cabinet, as its factory programs name it.
const char* const kBasaltCabinet = "Harlund Collection/Basalt 4x12/md441 (a).ewav";

// The Basalt and a cabinet naming the given impulse (a full path unless relative),
// made where the factory impulses are.
std::vector<unsigned char> basaltWithCabinet(const std::string& impulse, bool relative)
{
    struct Folder {
        Folder() : saved(g_sharedDirectory) { g_sharedDirectory = QUOVANE_SHARE_DIR; }
        ~Folder() { g_sharedDirectory = saved; }
        std::string saved;
    } factoryFolder;
    qvtest::LiveEngine engine;
    Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
    core.setNullPreset();
    core.insertModuleLast(core.findFirstFromStock("amp_harlundBasalt"));
    core.insertModuleLast(core.findFirstFromStock("convolver"));
    Zed_miscCoreAccess* cabinet = core.findFirstModule("convolver");
    if (cabinet == nullptr) return {};
    cabinet->paramToCore(kQvIdRelativeName, relative);
    cabinet->paramToCore(kQvIdImpulseName, wxString::FromUTF8(impulse.c_str()));
    return programBlob(core);
}

// The impulse the cabinet of a saved program names, read where the program was
// played (its shared folder).
std::string cabinetNameIn(const std::vector<unsigned char>& program, const std::string& shared)
{
    const std::string saved = g_sharedDirectory;
    g_sharedDirectory = shared;
    std::string name;
    {
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        if (core.setPreset(reinterpret_cast<const char*>(program.data()), static_cast<int>(program.size()), false)) {
            wxString stored;
            if (Zed_miscCoreAccess* cabinet = core.findFirstModule("convolver"))
                cabinet->paramFromCore(kQvIdImpulseName, stored);
            name = std::string(stored.utf8_str().data());
        }
    }
    g_sharedDirectory = saved;
    return name;
}

// A dark cabinet of the user's own: decaying noise through a 400 Hz low pass.
bool writeOwnImpulse(const std::string& path)
{
    std::vector<float> samples(4800);
    unsigned seed = 17;
    double a = 0.0, b = 0.0;
    const double pole = std::exp(-2.0 * M_PI * 400.0 / 48000.0);
    for (size_t i = 0; i < samples.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        a = (1.0 - pole) * white + pole * a;
        b = (1.0 - pole) * a + pole * b;
        samples[i] = static_cast<float>(8.0 * b * (1.0 - static_cast<double>(i) / samples.size()));
    }
    return qelWriteFloatWave(wxString::FromUTF8(path.c_str()), samples.data(), static_cast<int>(samples.size()), 1,
                             48000);
}

// What one start of the application gave.
struct Start {
    bool ports = false;
    double secondsToPorts = 0;
    double levelDb = 0;
    double centroidHz = 0;
    size_t boxes = 0;  // dialogs with the application's title once the sound was recorded
    std::string log;
    std::string cabinet;  // what the saved program's cabinet names
};

// Starts the application on the program, feeds a tone once its ports are there,
// records it and ends the application as a logout does.
Start startWith(const std::vector<unsigned char>& program, const std::string& shared, qvtest::JackProbe& probe)
{
    constexpr double kLevel = 0.1;
    constexpr double kHz = 220.0;
    Start start;
    if (!qvtest::writeFile(shared + "/live_preset.dat", program)) return start;
    if (!waitFor([&] { return !hasPorts(probe); }, 60)) return start;
    LiveProcess app(shared);
    const auto began = std::chrono::steady_clock::now();
    start.ports = waitForPorts(probe, 60);
    start.secondsToPorts = secondsSince(began);
    if (!start.ports || !probe.connectTo("Quovane", 2)) return start;
    probe.setSine(0, kLevel, kHz);
    probe.setSine(1, kLevel, kHz);
    // The engine's and the modules' fades in are over.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (!probe.record(1.0, 30.0)) return start;
    probe.setSine(0, 0.0, kHz);
    probe.setSine(1, 0.0, kHz);
    const std::vector<float>& y = probe.recorded(0);
    double power = 0.0;
    for (float v : y) power += static_cast<double>(v) * v;
    start.levelDb = 10.0 * std::log10(power / static_cast<double>(y.size()) + 1e-30);
    double weighted = 0.0, harmonics = 0.0;
    for (int k = 1; k <= 40; ++k) {
        const double a = qvdsp::amplitudeAt(y, 0, k * kHz, 44100.0);
        weighted += k * kHz * a * a;
        harmonics += a * a;
    }
    start.centroidHz = harmonics > 0.0 ? weighted / harmonics : 0.0;
    start.boxes = messageBoxes(app.id()).size();
    if (app.terminate(60) != 0) return start;
    const std::vector<unsigned char> log = qvtest::readFile(shared + "/Session.htm");
    start.log.assign(log.begin(), log.end());
    start.cabinet = cabinetNameIn(qvtest::readFile(shared + "/live_preset.dat"), shared);
    return start;
}

}  // namespace

// The user's own impulse on the cabinet, then the file renamed: the next start
// waits for nobody. Its JACK ports come as on a start with the Basalt's own
// cabinet, one notice (no modal box, nothing to click) says the file has gone,
// and the cabinet plays the cabinet the amplifier brings, level and spectrum,
// and names it in the program the start leaves.
TEST(LiveApplication, AProgramWhoseImpulseHasGoneStartsAsAnyStartAndPlaysWhatItsCabinetNames)
{
    qvtest::WindowManager windowManager;
    qvtest::JackServer server;
    ASSERT_TRUE(server.ok()) << server.log();
    qvtest::JackProbe probe;
    ASSERT_TRUE(probe.ok());
    qvtest::TempDir shared;
    writeDevicePreferences(shared.path());
    ASSERT_EQ(0, ::mkdir(shared.file("mine").c_str(), 0700));
    const std::string own = shared.file("mine/My cabinet.wav");
    ASSERT_TRUE(writeOwnImpulse(own));
    const std::vector<unsigned char> factoryCabinet = basaltWithCabinet(kBasaltCabinet, true);
    const std::vector<unsigned char> ownCabinet = basaltWithCabinet(own, false);
    ASSERT_GT(factoryCabinet.size(), 76u);
    ASSERT_GT(ownCabinet.size(), 76u);

    const Start normal = startWith(factoryCabinet, shared.path(), probe);
    ASSERT_TRUE(normal.ports) << audioLog(shared.path());
    ASSERT_FALSE(normal.cabinet.empty()) << "the normal start ended cleanly";
    const Start mine = startWith(ownCabinet, shared.path(), probe);
    ASSERT_TRUE(mine.ports) << audioLog(shared.path());
    ASSERT_EQ(0, ::rename(own.c_str(), (own + ".moved").c_str()));
    const Start gone = startWith(ownCabinet, shared.path(), probe);
    ASSERT_TRUE(gone.ports) << "no sound until someone clicks" << audioLog(shared.path());
    RecordProperty("normal_start_to_ports_ms", static_cast<int>(normal.secondsToPorts * 1000.0));
    RecordProperty("gone_start_to_ports_ms", static_cast<int>(gone.secondsToPorts * 1000.0));
    RecordProperty("sound_db_hz", std::to_string(normal.levelDb) + " " + std::to_string(normal.centroidHz) + " / " +
                                      std::to_string(mine.levelDb) + " " + std::to_string(mine.centroidHz) + " / " +
                                      std::to_string(gone.levelDb) + " " + std::to_string(gone.centroidHz));

    EXPECT_EQ(normal.boxes, 0u);
    EXPECT_EQ(count(normal.log, "does not seem to exist"), 0u);
    // The user's own cabinet sounds unlike the Basalt's: a fall-back is heard.
    EXPECT_GT(std::fabs(mine.centroidHz - normal.centroidHz), 0.1 * normal.centroidHz);
    EXPECT_EQ(mine.cabinet, own);

    // Told once, by a notice: nobody was asked anything.
    EXPECT_LE(gone.boxes, 1u);
    EXPECT_EQ(count(gone.log, "does not seem to exist"), 1u);
    EXPECT_GE(count(gone.log, "(Shown as a notice)"), 1u);
    EXPECT_EQ(count(gone.log, "(User clicks"), 0u);
    // What plays is what the cabinet names: the Basalt's own cabinet.
    EXPECT_EQ(gone.cabinet, kBasaltCabinet);
    EXPECT_NEAR(gone.levelDb, normal.levelDb, 0.1);
    EXPECT_NEAR(gone.centroidHz, normal.centroidHz, 0.01 * normal.centroidHz);
}
