#include "tools/irgen/qvImpulseGen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "primitives/qelmmFileHandling/qelmmFileHandling.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

// splitmix64: a small generator whose output depends on nothing but the seed.
class Noise {
public:
    explicit Noise(uint64_t seed) : state(seed) {}
    // Uniform in [-1, 1).
    double next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    uint64_t state;
};

// Direct-form I biquad on the usual cookbook designs.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad make(double b0, double b1, double b2, double a0, double a1, double a2)
    {
        Biquad f;
        f.b0 = b0 / a0;
        f.b1 = b1 / a0;
        f.b2 = b2 / a0;
        f.a1 = a1 / a0;
        f.a2 = a2 / a0;
        return f;
    }
    static Biquad lowpass(double hz, double q)
    {
        const double w = 2 * kPi * hz / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
        return make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a);
    }
    static Biquad highpass(double hz, double q)
    {
        const double w = 2 * kPi * hz / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
        return make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a);
    }
    static Biquad peak(double hz, double q, double dB)
    {
        const double w = 2 * kPi * hz / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
        const double g = std::pow(10.0, dB / 40);
        return make(1 + a * g, -2 * c, 1 - a * g, 1 + a / g, -2 * c, 1 - a / g);
    }
    double run(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// One loudspeaker cabinet recorded through one microphone.
struct Cabinet {
    const char* name;
    uint64_t seed;
    double lowCut;       // Hz, the cabinet's bass roll-off
    double resonance;    // Hz, the cone's main resonance
    double resonanceDb;
    double presence;     // Hz, the upper presence peak
    double presenceDb;
    double highCut;      // Hz, the cone's top end
    int combDelay;       // samples between the direct sound and the reflection at the microphone
    double combGain;     // reflection level (the comb's notch depth)
    double decayTaps;    // envelope time constant of the cone's ringing
};

constexpr Cabinet kCabinets[] = {
    {"impulses/Default 4x12.ewav", 0xC0FFEE01, 75, 110, 5, 2400, 4, 5200, 9, 0.55, 90},
    {"impulses/Harlund Collection/Basalt 4x12/md441 (a).ewav", 0xBA5A1701, 85, 120, 6, 2000, 5, 4800, 7, 0.6, 110},
    {"impulses/Harlund Collection/Basalt 4x12/sm7 (b).ewav", 0xBA5A1702, 85, 120, 6, 1600, 3, 4200, 12, 0.5, 110},
    {"impulses/Harlund Collection/Cobalt 4x12/bo bm3 (b).ewav", 0xC0BA1701, 70, 95, 7, 2800, 6, 5600, 15, 0.45, 130},
    {"impulses/Harlund Collection/Quarry 4x12/md441 (a).ewav", 0x0A11E701, 90, 140, 4, 2200, 5, 4600, 6, 0.65, 80},
    {"impulses/Harlund Collection/Meridian 4x12/sm57 (b).ewav", 0x3E21D101, 80, 105, 5, 3200, 7, 6000, 10, 0.5, 100},
    {"impulses/Harlund Collection/Heron 2x12/md421.ewav", 0x4E2A0D01, 110, 160, 8, 2600, 4, 5000, 18, 0.4, 70},
};

// Frames written per cabinet; the shaped response has faded out well before.
constexpr int kCabinetFrames = 2048;
// The ringing fades to exact silence over these taps.
constexpr int kFadeStart = 600;
constexpr int kFadeEnd = 900;

qvFactoryWave makeCabinet(const Cabinet& cab)
{
    Noise noise(cab.seed);
    std::vector<double> h(kCabinetFrames, 0.0);
    // A click followed by the cone's decaying, noisy ringing.
    for (int i = 0; i < kCabinetFrames; i++) {
        const double envelope = std::exp(-i / cab.decayTaps);
        h[i] = (i == 0 ? 1.0 : 0.0) + 0.35 * envelope * noise.next();
    }
    Biquad stages[] = {Biquad::highpass(cab.lowCut, 0.8), Biquad::peak(cab.resonance, 2.0, cab.resonanceDb),
                       Biquad::peak(cab.presence, 1.5, cab.presenceDb), Biquad::lowpass(cab.highCut, 0.9),
                       Biquad::lowpass(cab.highCut * 1.3, 0.6)};
    for (double& s : h)
        for (Biquad& f : stages) s = f.run(s);
    // The microphone hears the cone and, combDelay samples later, its reflection.
    std::vector<double> combed(h.size());
    for (size_t i = 0; i < h.size(); i++)
        combed[i] = h[i] + (i >= static_cast<size_t>(cab.combDelay) ? cab.combGain * h[i - cab.combDelay] : 0.0);
    for (int i = kFadeStart; i < kCabinetFrames; i++)
        combed[i] *= i >= kFadeEnd ? 0.0 : 0.5 + 0.5 * std::cos(kPi * (i - kFadeStart) / (kFadeEnd - kFadeStart));
    double peak = 0;
    for (double s : combed) peak = std::max(peak, std::fabs(s));

    qvFactoryWave w;
    w.name = cab.name;
    w.channels = 1;
    w.sampleRate = kRate;
    w.isCabinet = true;
    w.samples.resize(combed.size());
    for (size_t i = 0; i < combed.size(); i++) w.samples[i] = static_cast<float>(0.9 * combed[i] / peak);
    return w;
}

// A stereo room or spring: diffuse decaying noise, independent per channel.
struct Reverb {
    const char* name;
    uint64_t seed;
    double seconds;     // length of the file; the tail is still above the trim level there
    double decayDb;     // level fall over the whole length
    double preDelay;    // seconds of silence before the first sound
    double toneHz;      // one-pole low-pass on the noise
    double chirpPeriod; // seconds between the spring's chirps; 0 for none
};

constexpr Reverb kReverbs[] = {
    {"reverbs/Default.ewav", 0xDEFA0171, 3.0, 60, 0.010, 7000, 0},
    {"reverbs/Amps/Heron spring.ewav", 0x5B1A1601, 2.5, 60, 0.004, 5000, 0.047},
    {"reverbs/Amps/Meridian.ewav", 0x3E21D1A1, 2.0, 60, 0.006, 6000, 0},
};

// A falling chirp, the dispersion of a spring: high frequencies arrive first.
void addChirp(std::vector<double>& out, size_t start, double amplitude)
{
    const double seconds = 0.03, f0 = 4000, f1 = 250;
    const int n = static_cast<int>(seconds * kRate);
    double phase = 0;
    for (int i = 0; i < n && start + i < out.size(); i++) {
        const double t = static_cast<double>(i) / n;
        const double f = f0 * std::pow(f1 / f0, t);
        phase += 2 * kPi * f / kRate;
        out[start + i] += amplitude * std::sin(phase) * std::sin(kPi * t);
    }
}

qvFactoryWave makeReverb(const Reverb& rev)
{
    const int frames = static_cast<int>(rev.seconds * kRate);
    const int start = static_cast<int>(rev.preDelay * kRate);
    const double perSample = std::log(10.0) * rev.decayDb / 20.0 / frames;
    const double pole = std::exp(-2 * kPi * rev.toneHz / kRate);
    std::vector<double> channel[2];
    for (int c = 0; c < 2; c++) {
        Noise noise(rev.seed + 0x1000u * static_cast<uint64_t>(c));
        std::vector<double>& x = channel[c];
        x.assign(frames, 0.0);
        double state = 0;
        for (int i = start; i < frames; i++) {
            state = (1 - pole) * noise.next() + pole * state;
            x[i] = state * std::exp(-perSample * (i - start));
        }
        if (rev.chirpPeriod > 0) {
            // Each channel's spring has its own length and its own chirp signs.
            const double period = rev.chirpPeriod * (c == 0 ? 1.0 : 1.13);
            for (int k = 0;; k++) {
                const size_t at = static_cast<size_t>(start + k * period * kRate);
                if (at >= x.size()) break;
                const double sign = noise.next() < 0 ? -1.0 : 1.0;
                addChirp(x, at, sign * 0.25 * std::exp(-perSample * (at - start)));
            }
        }
    }
    double peak = 0;
    for (const auto& x : channel)
        for (double s : x) peak = std::max(peak, std::fabs(s));

    qvFactoryWave w;
    w.name = rev.name;
    w.channels = 2;
    w.sampleRate = kRate;
    w.designSeconds = rev.seconds - rev.preDelay;
    w.samples.resize(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < 2; c++) w.samples[2 * i + c] = static_cast<float>(0.7 * channel[c][i] / peak);
    return w;
}

}  // namespace

std::vector<qvFactoryWave> qvFactoryWaves()
{
    std::vector<qvFactoryWave> waves;
    for (const Cabinet& c : kCabinets) waves.push_back(makeCabinet(c));
    for (const Reverb& r : kReverbs) waves.push_back(makeReverb(r));
    return waves;
}

bool qvWriteFactoryWaves(const std::string& root, std::string& error)
{
    for (const qvFactoryWave& w : qvFactoryWaves()) {
        const std::filesystem::path path = std::filesystem::path(root) / w.name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            error = "cannot create " + path.parent_path().string() + ": " + ec.message();
            return false;
        }
        qelmmFileHandling out(wxString::FromUTF8(path.string().c_str()), QEL_MM_RIFF, true);
        const int frames = static_cast<int>(w.samples.size()) / w.channels;
        if (!out.IsOpened() || !out.saveWaveData(w.samples.data(), frames, w.channels, w.sampleRate)) {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}
