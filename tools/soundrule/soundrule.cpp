// soundrule: is the sound kept?
//
//   soundrule render <folder> [--jobs N] [--only TEXT] [--output-gain-db G] [--input-gain-db G]
//   soundrule compare <old folder> <new folder> [--only TEXT]
//   soundrule thdn <folder> [<folder> ...] [--only TEXT] [--setting NAME]
//
// render runs every amplifier, preamp and power amp and the effects below,
// each at four settings (factory, clean, high gain, and "loaded": the factory
// record given back through a record load, as a program load gives it), and
// every other module of the catalogue at the factory and loaded settings,
// through the 32-bit and the 64-bit engine in stereo at 44.1 kHz in 256-frame
// blocks, and writes one file per render: 32-bit float, interleaved, host
// rate. Signals: a 10 s plucked-string phrase (right channel 3 dB lower) and
// sines (440 Hz at -40, -30, -20, -10 dBFS peak, 20 Hz and 10 kHz at -50 and
// -30 dBFS), each after a 3 s lead-in of -70 dBFS (RMS) white noise that is
// not written, so fades and settling are over. --output-gain-db scales what is
// written (to check that the comparison notices a level change);
// --input-gain-db scales what is fed (a gain of 1e-6 dB moves every input by
// about one float step: a rounding change).
//
// compare judges the new renders against the old, per model, setting and
// engine, on both channels of every signal:
//   64-bit engine: every 1/3-octave band (25 Hz..16 kHz) of the phrase's
//     long-term spectrum within 60 dB of the strongest, the 99th percentile of
//     the phrase's 50 ms RMS envelope difference (windows within 60 dB of the
//     loudest), and each sine's THD+N and fundamental level within +-0.005 dB;
//     every sample of every render within -120 dB of the old render's peak.
//   32-bit engine: bands and envelope windows within +-0.05 dB, where a band
//     or a window may move freely toward the old 64-bit render's band or
//     window; each sine's THD+N may move freely toward the old 64-bit render's
//     value and away from it by at most 0.5 dB, and where the old value lay
//     above the 64-bit value it may fall below that value freely.
// It prints one line per model, setting and engine and answers 1 when any fails.
//
// thdn prints each sine's THD+N (the worse channel) per model, setting and
// engine, one column per folder given (e.g. before and after a change).

#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"
#include "tools/soundrule/qvSoundRuleMeasures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr double kLeadInSeconds = 3.0;
constexpr double kSineSeconds = 3.0;

struct Control {
    int id;
    float value;
    bool isSwitch;
};

struct Setting {
    const char* model;
    const char* name;
    std::vector<Control> controls;
    double inputTrimDb;   // for the power amps, which have no gain control
    bool loaded = false;  // the factory record given back through a record load, as a program load does
};

Control knob(int id, float value) { return {id, value, false}; }
Control on(int id) { return {id, 1.0f, true}; }
Control off(int id) { return {id, 0.0f, true}; }

// Parameter ids as numbers, so that this file builds on any commit.
const std::vector<Setting>& settings()
{
    static const std::vector<Setting> all = [] {
        std::vector<Setting> s;
        auto three = [&](const char* model, std::vector<Control> clean, std::vector<Control> high, double cleanTrim = 0,
                         double highTrim = 0) {
            s.push_back({model, "factory", {}, 0.0});
            s.push_back({model, "clean", std::move(clean), cleanTrim});
            s.push_back({model, "high-gain", std::move(high), highTrim});
            s.push_back({model, "loaded", {}, 0.0, true});
        };
        // Amplifiers and their preamps share the ids.
        for (const char* m : {"amp_harlundBasalt", "pre_harlundBasalt"})
            three(m, {on(180), off(182), knob(107, 3)}, {off(180), knob(106, 10), knob(1, 8), knob(247, 9)});
        three("amp_harlundDiruzeruvu", {on(180), off(182), knob(106, 3)}, {off(180), knob(106, 10), knob(247, 8)});
        for (const char* m : {"amp_harlundCobalt", "pre_harlundCobalt"})
            three(m, {on(182), knob(106, 3), knob(1, 7)}, {on(180), on(183), knob(106, 9)});
        for (const char* m : {"amp_harlundHeron", "pre_harlundHeron"})
            three(m, {on(4), knob(106, 4)}, {off(4), on(180), knob(107, 10)});
        for (const char* m : {"amp_harlundMeridian", "pre_harlundMeridian"})
            three(m, {on(4), knob(106, 3)}, {off(4), on(21), knob(106, 10)});
        three("amp_harlundQuarry", {on(182), knob(106, 3)}, {on(180), knob(106, 10)});
        three("power_01", {knob(23, 2)}, {knob(23, 10)});
        for (const char* m : {"power_harlundBasalt", "power_harlundHeron", "power_harlundMeridian"})
            three(m, {}, {}, -12.0, 12.0);
        // The effects: mild and strong.
        three("flanger", {knob(141, 30), knob(144, 3)}, {knob(142, 10), knob(144, 10)});
        three("compressor_tube", {knob(110, 2)}, {knob(110, 10), knob(208, 10)});
        three("ped_screamer", {knob(51, 1)}, {knob(51, 10)});
        three("ped_guvnor", {knob(149, 2)}, {knob(149, 10)});
        three("fx_noisegate", {knob(168, 1)}, {knob(168, 8)});
        three("wah", {knob(186, 2)}, {knob(186, 10)});
        three("fx_02", {knob(162, 20)}, {knob(162, 80), knob(142, 8)});
        three("reverb_2", {knob(162, 20)}, {knob(162, 80), knob(24, 9)});
        three("delay2", {knob(141, 20)}, {knob(141, 60), knob(142, 9)});
        three("fx_volume", {knob(162, 0)}, {knob(162, 60), knob(165, 10)});
        three("utl_stereo_levels", {knob(28, -6)}, {knob(28, 12), knob(229, 20)});
        // The cabinet: its shelves, then its loudspeaker driven hard.
        three("convolver", {knob(150, 3), knob(152, -3)}, {knob(173, 8), knob(174, 8)});
        // Every other module of the catalogue at its factory settings, given and loaded.
        static const std::vector<MODULE_CORE_INFO> stock = [] {
            std::vector<MODULE_CORE_INFO> entries;
            qvRegisterCatalogue(entries);
            return entries;
        }();
        for (const MODULE_CORE_INFO& entry : stock) {
            const char* model = entry.name.c_str();
            if (std::any_of(s.begin(), s.end(), [&](const Setting& t) { return entry.name == t.model; })) continue;
            s.push_back({model, "factory", {}, 0.0});
            s.push_back({model, "loaded", {}, 0.0, true});
        }
        return s;
    }();
    return all;
}

struct Signal {
    const char* name;
    double sineHz;  // 0: the phrase
    double levelDb;
};

const std::vector<Signal>& signals()
{
    static const std::vector<Signal> all = {{"phrase", 0, 0},         {"sine440-40", 440, -40}, {"sine440-30", 440, -30},
                                            {"sine440-20", 440, -20}, {"sine440-10", 440, -10}, {"sine20-50", 20, -50},
                                            {"sine20-30", 20, -30},   {"sine10k-50", 10000, -50},
                                            {"sine10k-30", 10000, -30}};
    return all;
}

// Plucked strings: harmonics with a fast attack, higher ones decaying faster,
// slightly stretched; a run, a palm-muted riff, strummed chords, a lead line.
std::vector<double> phrase()
{
    struct Note {
        double start, seconds, hz, level;
    };
    std::vector<Note> notes;
    auto pitch = [](int semitones) { return 82.41 * std::pow(2.0, semitones / 12.0); };
    double t = 0.0;
    for (int s : {12, 14, 16, 19, 21, 24, 26, 28}) {
        notes.push_back({t, 0.35, pitch(s), 0.3});
        t += 0.22;
    }
    for (int k = 0; k < 10; ++k) {
        notes.push_back({t, 0.1, pitch(k % 5 == 4 ? 5 : 0), 0.45});
        t += 0.14;
    }
    const int chords[3][6] = {{0, 7, 12, 16, 19, 24}, {5, 12, 17, 21, 24, 29}, {7, 14, 19, 23, 26, 31}};
    for (const auto& shape : chords) {
        for (int k = 0; k < 6; ++k) notes.push_back({t + 0.015 * k, 1.6, pitch(shape[k]), 0.2});
        t += 1.8;
    }
    for (int s : {31, 29, 26, 24, 26, 31}) {
        notes.push_back({t, 0.45, pitch(s), 0.28});
        t += 0.3;
    }
    const size_t n = static_cast<size_t>(10.0 * kRate);
    std::vector<double> x(n, 0.0);
    for (const Note& note : notes) {
        const size_t begin = static_cast<size_t>(note.start * kRate);
        const size_t end = std::min(n, static_cast<size_t>((note.start + note.seconds + 1.0) * kRate));
        for (size_t i = begin; i < end; ++i) {
            const double u = static_cast<double>(i - begin) / kRate;
            const double damp = u < note.seconds ? 1.0 : std::exp(-25.0 * (u - note.seconds));
            const double attack = 1.0 - std::exp(-u * 1500.0);
            double v = 0.0;
            for (int h = 1; h <= 10; ++h) {
                const double hz = note.hz * h * std::sqrt(1.0 + 0.0003 * h * h);
                if (hz > 0.45 * kRate) break;
                v += std::exp(-u * (1.2 + 0.8 * h)) * std::sin(2.0 * M_PI * hz * u + 0.3 * h) / h;
            }
            x[i] += note.level * attack * damp * v;
        }
    }
    return x;
}

// White noise of the given RMS level, from a fixed seed.
std::vector<double> noise(size_t n, double rmsDb, uint32_t seed)
{
    const double amplitude = std::pow(10.0, rmsDb / 20.0) * std::sqrt(3.0);
    std::vector<double> x(n);
    uint32_t state = seed;
    for (double& v : x) {
        state = state * 1664525u + 1013904223u;
        v = amplitude * (static_cast<double>(state) / 2147483648.0 - 1.0);
    }
    return x;
}

// Both channels of a signal, lead-in included.
void source(const Signal& signal, std::vector<double>& left, std::vector<double>& right)
{
    const size_t leadIn = static_cast<size_t>(kLeadInSeconds * kRate);
    left = noise(leadIn, -70.0, 12345u);
    right = noise(leadIn, -70.0, 67890u);
    if (signal.sineHz == 0.0) {
        const std::vector<double> p = phrase();
        for (double v : p) {
            left.push_back(v);
            right.push_back(v * std::pow(10.0, -3.0 / 20.0));
        }
        return;
    }
    const double amplitude = std::pow(10.0, signal.levelDb / 20.0);
    const size_t n = static_cast<size_t>(kSineSeconds * kRate);
    for (size_t i = 0; i < n; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * signal.sineHz * static_cast<double>(i) / kRate);
        left.push_back(v);
        right.push_back(v);
    }
}

// Renders start from the module as prepared, without the engine's run on
// silence before a module first sounds: the lead-in already lets the models
// settle, and a run ahead moves the phase of an effect's sweep, so renders of
// builds with and without that run stay comparable. Builds without it compile
// the no-op form.
template <typename E>
auto withoutSettling(E& engine, int) -> decltype(engine.setSettleLimitSeconds(0.0), void())
{
    engine.setSettleLimitSeconds(0.0);
}
template <typename E>
void withoutSettling(E&, long)
{
}

template <typename T, int Q>
class RenderEngine : public qelcGenericNative<T, Q> {
public:
    RenderEngine() : qelcGenericNative<T, Q>(nullptr)
    {
        qvRegisterCatalogue(this->getStock());
        this->setExternalSampleRate(static_cast<float>(kRate));
        this->setChannels(2);
        withoutSettling(*this, 0);
    }
};

// The measured part, interleaved; empty when the model is unknown.
template <typename T, int Q>
std::vector<float> render(const Setting& setting, const Signal& signal, double outputGainDb, double inputGainDb)
{
    RenderEngine<T, Q> engine;
    const int index = engine.findFirstFromStock(setting.model);
    if (index < 0) return {};
    engine.insertModuleLast(index);
    engine.getModules()[0]->setCurrentProcessingChannels(2);
    if (setting.loaded) {
        auto* module = engine.getModules()[0];
        module->unprepare();
        const int size = module->getPresetSize(QEL_PRESET_VERSION);
        const std::unique_ptr<char[]> block(module->getPreset(QEL_PRESET_VERSION));
        module->setPreset(block.get(), size, QEL_PRESET_VERSION);
    }
    engine.prepareProcessing();
    for (const Control& c : setting.controls) {
        if (c.isSwitch)
            engine.getModules()[0]->paramToCore(c.id, c.value != 0.0f);
        else
            engine.getModules()[0]->paramToCore(c.id, c.value);
    }
    std::vector<double> left, right;
    source(signal, left, right);
    const double trim = std::pow(10.0, (setting.inputTrimDb + inputGainDb) / 20.0);
    const double gain = std::pow(10.0, outputGainDb / 20.0);
    const size_t leadIn = static_cast<size_t>(kLeadInSeconds * kRate);
    std::vector<float> l(kBlock), r(kBlock), out;
    out.reserve(2 * (left.size() - leadIn));
    for (size_t start = 0; start < left.size(); start += kBlock) {
        const int m = static_cast<int>(std::min<size_t>(kBlock, left.size() - start));
        for (int i = 0; i < m; ++i) {
            l[i] = static_cast<float>(left[start + i] * trim);
            r[i] = static_cast<float>(right[start + i] * trim);
        }
        float* io[2] = {l.data(), r.data()};
        engine.processReplacing32bit(io, io, m);
        for (int i = 0; i < m; ++i) {
            if (start + i < leadIn) continue;
            out.push_back(static_cast<float>(l[i] * gain));
            out.push_back(static_cast<float>(r[i] * gain));
        }
    }
    engine.unprepareProcessing();
    return out;
}

std::string fileName(const std::string& folder, const Setting& s, int bits, const Signal& signal)
{
    return folder + "/" + s.model + "." + s.name + "." + (bits == 64 ? "e64" : "e32") + "." + signal.name + ".f32";
}

bool writeFile(const std::string& path, const std::vector<float>& samples)
{
    const std::string temporary = path + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(samples.data(), sizeof(float), samples.size(), f) == samples.size();
    if (std::fclose(f) != 0 || !written) {
        std::remove(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool readFile(const std::string& path, std::vector<float>& samples)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    samples.clear();
    float buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, sizeof(float), 4096, f)) > 0) samples.insert(samples.end(), buffer, buffer + got);
    std::fclose(f);
    return !samples.empty() && samples.size() % 2 == 0;
}

bool selected(const Setting& s, const std::string& only)
{
    return only.empty() || std::string(s.model).find(only) != std::string::npos;
}

// One job: one setting through one engine, every signal.
int renderJob(const std::string& folder, const Setting& s, int bits, double outputGainDb, double inputGainDb)
{
    for (const Signal& signal : signals()) {
        const std::vector<float> out = bits == 64 ? render<double, 1>(s, signal, outputGainDb, inputGainDb)
                                                  : render<float, 0>(s, signal, outputGainDb, inputGainDb);
        if (out.empty()) {
            std::fprintf(stderr, "soundrule: no module \"%s\" in the catalogue\n", s.model);
            return 1;
        }
        const std::string path = fileName(folder, s, bits, signal);
        if (!writeFile(path, out)) {
            std::fprintf(stderr, "soundrule: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("rendered %s %s %d-bit\n", s.model, s.name, bits);
    std::fflush(stdout);
    return 0;
}

int renderAll(const std::string& folder, int jobs, const std::string& only, double outputGainDb, double inputGainDb)
{
    g_sharedDirectory = QUOVANE_SHARE_DIR;
    struct Job {
        const Setting* setting;
        int bits;
    };
    std::vector<Job> work;
    for (int bits : {64, 32})
        for (const Setting& s : settings())
            if (selected(s, only)) work.push_back({&s, bits});
    int running = 0, failed = 0;
    auto reap = [&] {
        int status = 0;
        if (wait(&status) > 0) {
            --running;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        }
    };
    for (const Job& job : work) {
        while (running >= jobs) reap();
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) _exit(renderJob(folder, *job.setting, job.bits, outputGainDb, inputGainDb));
        if (pid < 0) {
            ++failed;
            continue;
        }
        ++running;
    }
    while (running > 0) reap();
    if (failed != 0) std::fprintf(stderr, "soundrule: %d render job(s) failed\n", failed);
    return failed == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Comparison.

struct ChannelMeasures {
    std::vector<double> bands, envelope, samples;
    soundrule::SineMeasure sine{0, 0};
};

bool measure(const std::string& path, const Signal& signal, ChannelMeasures out[2])
{
    std::vector<float> interleaved;
    if (!readFile(path, interleaved)) return false;
    for (int c = 0; c < 2; ++c) {
        std::vector<double> x(interleaved.size() / 2);
        for (size_t i = 0; i < x.size(); ++i) x[i] = interleaved[2 * i + c];
        out[c].bands = soundrule::bandLevelsDb(x, kRate);
        out[c].envelope = soundrule::envelopeDb(x, kRate);
        if (signal.sineHz > 0.0) out[c].sine = soundrule::sineMeasure(x, kRate, signal.sineHz);
        out[c].samples = std::move(x);
    }
    return true;
}

// The worst figures of one row; NaN stands for "not judged".
struct Verdict {
    double band = 0, envelope = 0, thdn = 0, level = 0, sample = -400;
    bool missing = false;
};

// Distance of value from the span between a and b (0 inside it).
double outside(double value, double a, double b)
{
    if (std::isnan(value)) return INFINITY;
    return std::max({0.0, std::min(a, b) - value, value - std::max(a, b)});
}

void judgeSine(const ChannelMeasures& oldM, const ChannelMeasures& newM, const ChannelMeasures* reference, Verdict& v);
void judgeSamples(const ChannelMeasures& oldM, const ChannelMeasures& newM, Verdict& v);

// One channel of one signal. reference: the old 64-bit render (32-bit rows).
// The phrase is judged by its long-term bands and its envelope, a sine by its
// THD+N and level; every render sample by sample.
void judge(const ChannelMeasures& oldM, const ChannelMeasures& newM, const ChannelMeasures* reference, bool sine,
           Verdict& v)
{
    if (sine) {
        judgeSine(oldM, newM, reference, v);
        judgeSamples(oldM, newM, v);
        return;
    }
    const double strongest = *std::max_element(oldM.bands.begin(), oldM.bands.end());
    for (size_t b = 0; b < oldM.bands.size(); ++b) {
        if (oldM.bands[b] < strongest - 60.0) continue;
        const double toward = reference != nullptr ? reference->bands[b] : oldM.bands[b];
        v.band = std::max(v.band, outside(newM.bands[b], oldM.bands[b], toward));
    }
    const double loudest = *std::max_element(oldM.envelope.begin(), oldM.envelope.end());
    std::vector<double> differences;
    const bool sameLength = oldM.envelope.size() == newM.envelope.size() &&
                            (reference == nullptr || reference->envelope.size() == oldM.envelope.size());
    for (size_t w = 0; sameLength && w < oldM.envelope.size(); ++w)
        if (oldM.envelope[w] >= loudest - 60.0) {
            // Like a band, a 32-bit window may move freely toward the old 64-bit render's window.
            const double toward = reference != nullptr ? reference->envelope[w] : oldM.envelope[w];
            differences.push_back(outside(newM.envelope[w], oldM.envelope[w], toward));
        }
    if (!sameLength) differences.push_back(INFINITY);
    if (!differences.empty()) {
        std::sort(differences.begin(), differences.end());
        const size_t at = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(differences.size()))) - 1;
        v.envelope = std::max(v.envelope, differences[std::min(at, differences.size() - 1)]);
    }
    judgeSamples(oldM, newM, v);
}

void judgeSine(const ChannelMeasures& oldM, const ChannelMeasures& newM, const ChannelMeasures* reference, Verdict& v)
{
    const double oldT = oldM.sine.thdnDb, newT = newM.sine.thdnDb;
    double thdn = std::abs(newT - oldT);
    if (reference != nullptr) {
        // How much further from the 64-bit value than before. Where the old
        // float value lay above the 64-bit value, a fall below the 64-bit
        // value is not counted (the float's own rounding residual going down).
        const double target = reference->sine.thdnDb;
        thdn = std::abs(newT - target) - std::abs(oldT - target);
        if (oldT > target && newT <= target) thdn = 0.0;
    }
    v.thdn = std::max(v.thdn, std::isnan(thdn) ? INFINITY : thdn);
    const double level = std::abs(newM.sine.levelDb - oldM.sine.levelDb);
    v.level = std::max(v.level, std::isnan(level) ? INFINITY : level);
}

void judgeSamples(const ChannelMeasures& oldM, const ChannelMeasures& newM, Verdict& v)
{
    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < oldM.samples.size() && i < newM.samples.size(); ++i) {
        peak = std::max(peak, std::abs(oldM.samples[i]));
        const double d = std::abs(newM.samples[i] - oldM.samples[i]);
        worst = std::isnan(d) ? INFINITY : std::max(worst, d);
    }
    if (oldM.samples.size() != newM.samples.size()) worst = INFINITY;
    const double sampleDb = worst == 0.0 ? -400.0 : peak > 0.0 ? 20.0 * std::log10(worst / peak) : 400.0;
    v.sample = std::max(v.sample, sampleDb);
}

bool passes(const Verdict& v, int bits)
{
    if (v.missing) return false;
    if (bits == 64)
        return v.band <= 0.005 && v.envelope <= 0.005 && v.thdn <= 0.005 && v.level <= 0.005 && v.sample <= -120.0;
    return v.band <= 0.05 && v.envelope <= 0.05 && v.thdn <= 0.5;
}

std::string figure(double value)
{
    char text[32];
    if (std::isinf(value))
        std::snprintf(text, sizeof text, "%s", value > 0 ? "inf" : "-inf");
    else
        std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

int compareAll(const std::string& oldFolder, const std::string& newFolder, const std::string& only)
{
    std::printf("%-22s %-9s %-3s %9s %9s %9s %9s %9s  %s\n", "model", "setting", "eng", "band dB", "env99 dB",
                "thd+n dB", "level dB", "sample dB", "verdict");
    int passed = 0, failed = 0;
    for (const Setting& s : settings()) {
        if (!selected(s, only)) continue;
        for (int bits : {64, 32}) {
            Verdict v;
            for (const Signal& signal : signals()) {
                ChannelMeasures oldM[2], newM[2], reference[2];
                const bool have = measure(fileName(oldFolder, s, bits, signal), signal, oldM) &&
                                  measure(fileName(newFolder, s, bits, signal), signal, newM) &&
                                  (bits == 64 || measure(fileName(oldFolder, s, 64, signal), signal, reference));
                if (!have) {
                    v.missing = true;
                    continue;
                }
                for (int c = 0; c < 2; ++c) {
                    judge(oldM[c], newM[c], bits == 64 ? nullptr : &reference[c], signal.sineHz > 0.0, v);
                    if (std::getenv("SOUNDRULE_DETAIL") != nullptr && signal.sineHz > 0.0) {
                        Verdict one;
                        judgeSamples(oldM[c], newM[c], one);
                        std::printf("  %s %s %d %s ch%d: thd+n old %.3f new %.3f (64-bit %.3f), sample %.1f dB\n", s.model,
                                    s.name, bits, fileName("", s, bits, signal).c_str(), c, oldM[c].sine.thdnDb,
                                    newM[c].sine.thdnDb, bits == 64 ? oldM[c].sine.thdnDb : reference[c].sine.thdnDb,
                                    one.sample);
                    }
                }
            }
            const bool ok = passes(v, bits);
            (ok ? passed : failed)++;
            if (v.missing)
                std::printf("%-22s %-9s %-3d %9s %9s %9s %9s %9s  FAIL (render missing)\n", s.model, s.name, bits, "-",
                            "-", "-", "-", "-");
            else
                std::printf("%-22s %-9s %-3d %9s %9s %9s %9s %9s  %s\n", s.model, s.name, bits, figure(v.band).c_str(),
                            figure(v.envelope).c_str(), figure(v.thdn).c_str(), figure(v.level).c_str(),
                            figure(v.sample).c_str(), ok ? "PASS" : "FAIL");
            std::fflush(stdout);
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int thdnTable(const std::vector<std::string>& folders, const std::string& only, const std::string& settingName)
{
    std::printf("%-22s %-9s %-3s %-11s", "model", "setting", "eng", "sine");
    for (size_t f = 0; f < folders.size(); ++f) std::printf(" %10s", ("thd+n " + std::to_string(f + 1)).c_str());
    std::printf("\n");
    for (const Setting& s : settings()) {
        if (!selected(s, only) || (!settingName.empty() && settingName != s.name)) continue;
        for (int bits : {32, 64})
            for (const Signal& signal : signals()) {
                if (signal.sineHz <= 0.0) continue;
                std::printf("%-22s %-9s %-3d %-11s", s.model, s.name, bits, signal.name);
                for (const std::string& folder : folders) {
                    ChannelMeasures m[2];
                    if (!measure(fileName(folder, s, bits, signal), signal, m))
                        std::printf(" %10s", "-");
                    else
                        std::printf(" %10.2f", std::max(m[0].sine.thdnDb, m[1].sine.thdnDb));
                }
                std::printf("\n");
            }
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: soundrule render <folder> [--jobs N] [--only TEXT] [--output-gain-db G] [--input-gain-db G]\n"
                 "       soundrule compare <old folder> <new folder> [--only TEXT]\n"
                 "       soundrule thdn <folder> [<folder> ...] [--only TEXT] [--setting NAME]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::vector<std::string> folders;
    std::string only, settingName;
    int jobs = 1;
    double outputGainDb = 0.0, inputGainDb = 0.0;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc)
            jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--setting" && i + 1 < argc)
            settingName = argv[++i];
        else if (a == "--output-gain-db" && i + 1 < argc)
            outputGainDb = std::atof(argv[++i]);
        else if (a == "--input-gain-db" && i + 1 < argc)
            inputGainDb = std::atof(argv[++i]);
        else if (!a.empty() && a[0] == '-')
            return usage();
        else
            folders.push_back(a);
    }
    if (command == "render" && folders.size() == 1) return renderAll(folders[0], jobs, only, outputGainDb, inputGainDb);
    if (command == "compare" && folders.size() == 2) return compareAll(folders[0], folders[1], only);
    if (command == "thdn" && !folders.empty()) return thdnTable(folders, only, settingName);
    return usage();
}
