/*
 * Runs a jackd with the dummy driver as a child process, and a two-channel JACK client that plays
 * sines into other clients and records what they send back. A started server puts its name into
 * the environment, where the probe looks for it, so the server has to be ready before a probe is
 * made. The probe's process callback runs on JACK's own thread and shares settings and recording
 * progress with the test through atomics. Changes to connections are waited for, because the
 * client sees them only after the server has taken them in.
 */
#include "tests/standalone/qvJack.h"

#include "tests/support/qvSharedFolder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qvtest {

namespace {
// Together with the process id this gives every new server its own name, such as qvt1234_1 and
// then qvt1234_2.
int g_serverCount = 0;

// JackNoStartServer makes the call return null when the server is absent instead of launching one,
// which the readiness check in start depends on. JackServerName makes JACK read the extra name
// argument.
jack_client_t* openClient(const char* name, const std::string& server)
{
    jack_status_t status;
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                            server.c_str());
}
}  // namespace

JackServer::JackServer(int channels, int frames, bool realtime) : framesPerPeriod(frames), realtimeServer(realtime)
{
    // Other JACK servers of the machine (other test runs) share one registry with a
    // few places: a server that gives up at once is started again under a new name,
    // for up to about two minutes.
    for (int attempt = 0; attempt < 40 && !ready; ++attempt) {
        // 39 pauses of 3 seconds make 117 seconds; the time spent inside start comes on top.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(3));
        start(channels);
    }
}

void JackServer::kill()
{
    // The guard matters: kill with pid -1 would signal every process the user may signal, and with
    // 0 the whole process group.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
    ready = false;
}

// Keeps the old name and channel count, so clients that look for the server by name can find it
// again. It makes a single attempt, unlike the constructor.
bool JackServer::restart()
{
    kill();
    start(channelCount, false);
    return ready;
}

void JackServer::start(int channels, bool newName)
{
    channelCount = channels;
    if (newName) serverName = "qvt" + std::to_string(::getpid()) + "_" + std::to_string(++g_serverCount);
    const std::string count = std::to_string(channels);
    std::vector<std::string> args = {"jackd", realtimeServer ? "--realtime" : "--no-realtime", "-n", serverName,
                                     "-d", "dummy", "-r", "44100", "-p", std::to_string(framesPerPeriod),
                                     "-C", count, "-P", count};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::remove(logPath.c_str());
    logPath = qvtest::temporaryPath(serverName + ".log");
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawnp returns an error number and may leave pid undefined on failure, so pid is set
    // to -1 for the checks that follow.
    if (posix_spawnp(&pid, "jackd", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid <= 0) return;
    ::setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // A loaded CI machine may take a while: poll generously.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Being able to open a client is the proof of readiness; a running process alone is not
        // enough.
        if (jack_client_t* c = openClient("qvready", serverName)) {
            jack_client_close(c);
            ready = true;
            return;
        }
        int status = 0;
        // jackd has exited by itself and is reaped here. Its pid may be reused by the system, so
        // it is forgotten at once, and ready stays false.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Never answered: stop it before the next attempt.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string JackServer::log() const
{
    FILE* f = std::fopen(logPath.c_str(), "r");
    if (f == nullptr) return std::string();
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

JackServer::~JackServer()
{
    // Removed before the pid check, so the log also goes when the server is already dead.
    std::remove(logPath.c_str());
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Gives jackd 200 waits of 50 ms, ten seconds, to end in good order before it is killed.
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

JackProbe::JackProbe()
{
    for (int c = 0; c < 2; ++c) {
        // Amplitude 0 keeps the probe silent until setSine is called.
        amplitude[c] = 0.0;
        frequency[c] = 1000.0;
    }
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    // A busy server may refuse a client for a moment: try a few times.
    for (int attempt = 0; attempt < 10 && client == nullptr; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client = openClient("qvprobe", server != nullptr ? server : "default");
    }
    if (client == nullptr) return;
    for (int c = 0; c < 2; ++c) {
        const std::string n = std::to_string(c + 1);
        out[c] = jack_port_register(client, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in[c] = jack_port_register(client, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    // JACK wants the callback set before activation, and the callback uses the ports, so
    // activation comes last. If it fails, client becomes null, which the destructor checks.
    jack_set_process_callback(client, &JackProbe::process, this);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        client = nullptr;
    }
}

JackProbe::~JackProbe()
{
    if (client != nullptr) {
        // Stops the callback first, since it works on this object.
        jack_deactivate(client);
        jack_client_close(client);
    }
}

void JackProbe::setSine(int c, double a, double hz)
{
    // The frequency is stored first and the callback loads the amplitude first, so a tone starting
    // from silence never begins at the old pitch.
    frequency[c] = hz;
    amplitude[c] = a;
}

int JackProbe::process(jack_nframes_t frames, void* user)
{
    auto* self = static_cast<JackProbe*>(user);
    const double rate = jack_get_sample_rate(self->client);
    for (int c = 0; c < 2; ++c) {
        auto* o = static_cast<float*>(jack_port_get_buffer(self->out[c], frames));
        const double a = self->amplitude[c].load();
        const double step = 2.0 * M_PI * self->frequency[c].load() / rate;
        for (jack_nframes_t i = 0; i < frames; ++i) {
            o[i] = static_cast<float>(a * std::sin(self->phase[c]));
            // The phase carries over from block to block, so the wave has no jump at block borders
            // or when the frequency changes. At 1000 Hz and 44100 frames per second the step is
            // about 0.142.
            self->phase[c] = std::fmod(self->phase[c] + step, 2.0 * M_PI);
        }
    }
    if (self->recording.load()) {
        const size_t at = self->written.load();
        // The last block is cut to what is still wanted: of 44100 frames in blocks of 1024, 43
        // blocks give 44032 and the 44th copies 68.
        const size_t n = std::min<size_t>(frames, self->wanted.load() - at);
        for (int c = 0; c < 2; ++c) {
            auto* i = static_cast<const float*>(jack_port_get_buffer(self->in[c], frames));
            std::copy(i, i + n, self->take[c].begin() + static_cast<long>(at));
        }
        self->written.store(at + n);
        // Cleared after the samples are copied, so the waiting thread finds a complete take.
        if (at + n >= self->wanted.load()) self->recording.store(false);
    }
    return 0;
}

// The other client's ports count from 0, the probe's own from 1. The probe has two channels, so
// channels may be at most 2. Each call stands before "&& ok" so that the remaining links are made
// even after one fails.
bool JackProbe::connectTo(const std::string& clientName, int channels)
{
    bool ok = true;
    for (int c = 0; c < channels; ++c) {
        const std::string n = std::to_string(c);
        ok = connect(jack_port_name(out[c]), clientName + ":in_" + n) && ok;
        ok = connect(clientName + ":out_" + n, jack_port_name(in[c])) && ok;
    }
    return ok;
}

bool JackProbe::connect(const std::string& from, const std::string& to)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int result = jack_connect(client, from.c_str(), to.c_str());
        // EEXIST means the link was already there, which is as good as making it.
        if (result == 0 || result == EEXIST) {
            // Seen by this client only once the server's next cycle has taken it in.
            jack_port_t* port = jack_port_by_name(client, from.c_str());
            for (int wait = 0; port != nullptr && wait < 500 && !jack_port_connected_to(port, to.c_str()); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

std::string JackProbe::ourPort(bool output, int c) const
{
    return jack_port_name(output ? out[c] : in[c]);
}

bool JackProbe::record(double seconds, double timeoutSeconds)
{
    const size_t n = static_cast<size_t>(seconds * jack_get_sample_rate(client));
    // The buffers get their size before recording is set, because the callback writes into them as
    // soon as it sees the flag.
    take[0].assign(n, 0.0f);
    take[1].assign(n, 0.0f);
    written = 0;
    wanted = n;
    recording = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (recording.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    recording = false;
    // False means that the time ran out before all frames arrived.
    return written.load() >= n;
}

std::vector<std::string> JackProbe::ports() const
{
    std::vector<std::string> names;
    // JACK returns null when there are no ports, which gives an empty list. The array belongs to
    // the caller and goes back through jack_free.
    if (const char** all = jack_get_ports(client, nullptr, nullptr, 0)) {
        for (const char** p = all; *p != nullptr; ++p) names.push_back(*p);
        jack_free(all);
    }
    return names;
}

std::vector<std::string> JackProbe::links(const std::string& clientName) const
{
    std::vector<std::string> found;
    for (const std::string& name : ports()) {
        // The colon keeps a client whose name merely starts the same way out of the result.
        if (name.rfind(clientName + ":", 0) != 0) continue;
        jack_port_t* port = jack_port_by_name(client, name.c_str());
        const char** others = port != nullptr ? jack_port_get_all_connections(client, port) : nullptr;
        if (others == nullptr) continue;
        for (const char** o = others; *o != nullptr; ++o) found.push_back(name + " = " + *o);
        jack_free(others);
    }
    // Sorted so that a comparison does not depend on the order in which JACK lists ports.
    std::sort(found.begin(), found.end());
    return found;
}

bool JackProbe::disconnectAll(const std::string& clientName)
{
    bool ok = true;
    for (const std::string& name : ports())
        if (name.rfind(clientName + ":", 0) == 0)
            ok = jack_port_disconnect(client, jack_port_by_name(client, name.c_str())) == 0 && ok;
    // The server takes a change of the graph in at its next cycle, which a loaded
    // machine may keep waiting: until then the client's copy still shows the links.
    for (int wait = 0; ok && wait < 500 && !links(clientName).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The links are read once more, so running out of waiting time counts as failure.
    return ok && links(clientName).empty();
}

}  // namespace qvtest
