// Test support for real audio: a JACK server on the dummy backend (unique name,
// stopped by its process id) and a small JACK client that plays a known signal
// into the application's inputs and records its outputs.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qvtest {

class JackServer {
public:
    // Starts jackd -d dummy at 44100 Hz, frames a period (256 unless told), with the
    // given channel counts, without real-time threads unless told (a benchmark may ask
    // for them), and sets JACK_DEFAULT_SERVER to its unique name. ok() tells whether it
    // answers.
    explicit JackServer(int channels = 2, int frames = 256, bool realtime = false);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    bool ok() const { return ready; }
    const std::string& name() const { return serverName; }
    // What jackd wrote to its error stream.
    std::string log() const;
    // Kills the server at once (SIGKILL), as a crash or a pulled cable would end it.
    void kill();
    // Starts it again under the same name; answers whether it answers.
    bool restart();

private:
    void start(int channels, bool newName = true);
    int channelCount = 2;
    int framesPerPeriod = 256;
    bool realtimeServer = false;
    std::string serverName;
    std::string logPath;
    pid_t pid = -1;
    bool ready = false;
};

class JackProbe {
public:
    // Registers two outputs (feeding) and two inputs (recording) on the running server.
    JackProbe();
    ~JackProbe();
    JackProbe(const JackProbe&) = delete;
    JackProbe& operator=(const JackProbe&) = delete;
    bool ok() const { return client != nullptr; }
    // Plays amplitude * sin(2 pi hz t) on output port c (0 or 1); amplitude 0 is silence.
    void setSine(int c, double amplitude, double hz);
    // Connects our outputs to the named client's inputs ("in_0", "in_1"...: PortAudio counts from 0) and its
    // outputs to our inputs; false when a port is missing.
    bool connectTo(const std::string& clientName, int channels);
    // Connects two ports by their full names.
    bool connect(const std::string& from, const std::string& to);
    std::string ourPort(bool output, int c) const;
    // Records seconds of both inputs from now on; waits (real time) until done.
    bool record(double seconds, double timeoutSeconds);
    const std::vector<float>& recorded(int c) const { return take[c]; }
    // Names of every port of the server.
    std::vector<std::string> ports() const;
    // Every connection of the named client's ports, "client:port = other:port", sorted.
    std::vector<std::string> links(const std::string& clientName) const;
    // Breaks every connection of the named client's ports; true once the server shows none.
    bool disconnectAll(const std::string& clientName);

private:
    static int process(jack_nframes_t frames, void* self);
    jack_client_t* client = nullptr;
    jack_port_t* out[2] = {};
    jack_port_t* in[2] = {};
    std::atomic<double> amplitude[2];
    std::atomic<double> frequency[2];
    double phase[2] = {0.0, 0.0};
    std::vector<float> take[2];
    std::atomic<size_t> wanted{0};
    std::atomic<size_t> written{0};
    std::atomic<bool> recording{false};
};

}  // namespace qvtest
