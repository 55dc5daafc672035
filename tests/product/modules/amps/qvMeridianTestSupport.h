// Record images of the Meridian amplifier and its units, typed in from their
// defaults tables (independent of the modules' own record code), and the
// word-by-word comparison the record tests report.
#pragma once

#include "primitives/qelBase/qelFloatModes.h"
#include "tests/product/modules/preamps/qvAmpPartTestSupport.h"

#include "primitives/qelCircuit/qelDiodeGate.h"
#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelConvolver/qelFftConv.h"
#include "primitives/qelModeling/qelTransformer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace qvtest_meridian {

using namespace qvtest_amp;

// Template sub-records written by the blocks themselves; every value after
// them is typed in from the amplifier's defaults tables.
template <typename S, typename F>
void putTemplate(std::vector<unsigned char>& b, size_t at, F load)
{
    S s;
    load(s);
    putRecord(b, at, s);
}

inline void putStage(std::vector<unsigned char>& b, size_t at, int type, std::initializer_list<Cell> cells,
              bool finalStage = false)
{
    putTubeRow(b, at, type, cells);
    if (finalStage) putInt(b, at + 144, 2006);
}

inline void putReverb(std::vector<unsigned char>& b, size_t at, float wet)
{
    const char name[] = "Amps/Meridian.ewav";
    std::memcpy(b.data() + at, name, sizeof name);
    putInt(b, at + 256, 2006);
    putInt(b, at + 260, 2006);
    putFloat(b, at + 264, wet);
}

// The amplifier's factory record, from its defaults tables.
inline std::vector<unsigned char> meridianDefaults()
{
    std::vector<unsigned char> b(2696, 0);
    // Stage table: VPP (+40), plate load (+96), Rk (+88), Ck (+92), Rg (+112), coupling (+24).
    putStage(b, 0, 1, {{40, 380}, {96, 150}, {88, 1.5f}, {92, 22}, {112, 50}, {24, 17}});
    putStage(b, 180, 1, {{40, 380}, {96, 150}, {88, 2.2f}, {112, 1.0f}, {24, 12}, {124, 1}});
    std::memcpy(b.data() + 360, b.data() + 180, 180);
    putFloat(b, 360 + 92, 0.47f);
    putInt(b, 360 + 124, 0);
    putStage(b, 540, 1, {{40, 380}, {96, 150}, {88, 1.5f}, {112, 1.0f}, {24, 5}, {124, 1}});
    putStage(b, 720, 1, {{40, 420}, {96, 100}, {88, 1.5f}, {92, 22}, {112, 260}, {24, 25}});
    putStage(b, 900, 1, {{40, 420}, {96, 220}, {88, 1.5f}, {92, 22}, {112, 1.0f}, {24, 2}});
    putStage(b, 1080, 1, {{40, 420}, {96, 100}, {88, 1.5f}, {112, 1.0f}, {24, 2}, {124, 1}}, true);
    putStage(b, 1260, 10, {{40, 480}, {96, 4.0f}, {88, 0}, {92, 0.01f}, {56, 0.25f}, {60, 2}});
    putInt(b, 1440, 2006);
    putFloat(b, 1444, 8.0f);
    putFloat(b, 1448, 4.0f);
    putFloat(b, 1452, 6.0f);
    putInt(b, 1460, 18);
    putInt(b, 1592, 2006);
    putFloat(b, 1596, 2.0f);
    putFloat(b, 1600, 6.0f);
    putFloat(b, 1604, 4.0f);
    putFloat(b, 1608, 7.0f);
    putInt(b, 1616, 19);
    putFloat(b, 1748, 5.0f);
    putFloat(b, 1752, 5.0f);
    putFloat(b, 1764, 10.0f);
    putFloat(b, 1768, 10.0f);
    putTemplate<RECTIFIER_SET>(b, 1772, [](RECTIFIER_SET& s) { qelcPowerSupply<float, 0>::loadTemplate(4, s); });
    putFloat(b, 1772 + 8, 0.005f);
    putFloat(b, 1772 + 12, 0.0008f);
    putFloat(b, 1772 + 16, 15.0f);
    putFloat(b, 1772 + 24, 0.0f);
    putFloat(b, 1852, 1.0f);
    putFloat(b, 1856, 1.0f);
    putTemplate<TRANSFORMER_SET>(b, 1864, [](TRANSFORMER_SET& s) { qelcTransformer<float, 0>::loadTemplate(5, s); });
    putFloat(b, 1864 + 8, 10000.0f);
    putFloat(b, 1864 + 16, 0.31f);
    putTemplate<DIODEGATE_SET>(b, 1940, [](DIODEGATE_SET& s) { qelcDiodeGate<float, 0>::loadTemplate(&s, -1); });
    putFloat(b, 1940 + 8, 5.0f);
    putFloat(b, 1940 + 16, 0.0f);
    putFloat(b, 1940 + 28, -3.5f);
    putTemplate<SIGNALIO_SET>(b, 1988, [](SIGNALIO_SET& s) { qelcSignalIO<float, 0>::loadTemplate(&s); });
    putFloat(b, 1988, 0.08f);
    putReverb(b, 2232, 5.0f);
    return b;
}


// The tube stages and fields the two units write alike (sets 5 to 7 and every
// field after the stages); preamp adds sets 0 to 4 and its input level.
inline std::vector<unsigned char> meridianUnitDefaults(bool preamp)
{
    std::vector<unsigned char> b(2696, 0);
    if (preamp) {
        // Stage table: coupling (+24), VPP (+40), Rk (+88), Ck (+92), plate load (+96), Rg (+112).
        putStage(b, 0, 1, {{24, 17}, {40, 340}, {88, 1.5f}, {92, 22}, {96, 150}, {112, 50}});
        putStage(b, 180, 1, {{24, 12}, {40, 340}, {88, 2.2f}, {96, 150}, {112, 1.0f}, {124, 1}});
        std::memcpy(b.data() + 360, b.data() + 180, 180);
        putFloat(b, 360 + 92, 0.47f);
        putInt(b, 360 + 124, 0);
        putStage(b, 540, 1, {{24, 5}, {40, 340}, {88, 1.5f}, {96, 150}, {112, 1.0f}, {124, 1}});
        putStage(b, 720, 1, {{24, 25}, {40, 380}, {88, 1.5f}, {92, 22}, {96, 100}, {112, 260}});
    }
    putStage(b, 900, 1, {{24, 2}, {40, 380}, {88, 1.5f}, {92, 22}, {96, 400}, {112, 1.0f}});
    putStage(b, 1080, 1, {{24, 2}, {40, 380}, {88, 1.5f}, {96, 100}, {112, 1.0f}, {124, 1}}, true);
    putStage(b, 1260, 10, {{40, 480}, {88, 0}, {92, 0.01f}, {96, 4.0f}, {56, 0.25f}, {60, 2}});
    putInt(b, 1440, 2006);
    putFloat(b, 1444, 6.0f);
    putFloat(b, 1448, 4.0f);
    putFloat(b, 1452, 10.0f);
    putInt(b, 1460, 18);
    putInt(b, 1592, 2006);
    putFloat(b, 1596, 10.0f);
    putFloat(b, 1600, 6.0f);
    putFloat(b, 1604, 4.0f);
    putFloat(b, 1608, 7.0f);
    putInt(b, 1616, 19);
    putFloat(b, 1748, 5.0f);
    putFloat(b, 1752, 5.0f);
    putFloat(b, 1764, 5.0f);
    putFloat(b, 1768, 5.0f);
    // Supply: template 4's values written out (+0 .. +24).
    putInt(b, 1772, 4);
    putInt(b, 1772 + 4, 0);
    putFloat(b, 1772 + 8, 0.02f);
    putFloat(b, 1772 + 12, 0.0008f);
    putFloat(b, 1772 + 16, 5.0f);
    putInt(b, 1772 + 20, 2006);
    putFloat(b, 1772 + 24, 0.1f);
    putFloat(b, 1852, 1.0f);
    putFloat(b, 1856, 1.0f);
    putInt(b, 1864, 5);
    putFloat(b, 1864 + 4, 10.0f);
    putFloat(b, 1864 + 8, 10000.0f);
    putFloat(b, 1864 + 12, 0.05f);
    putFloat(b, 1864 + 16, 0.31f);
    putFloat(b, 1864 + 20, 0.0003f);
    // Diode clamp: 1680000, 1000000, 5.0, 1e-9, 0.0, 1000, 10, -3.5.
    const float gate[] = {1680000.0f, 1000000.0f, 5.0f, 1e-9f, 0.0f, 1000.0f, 10.0f, -3.5f};
    for (int k = 0; k < 8; ++k) putFloat(b, 1940 + 4 * size_t(k), gate[k]);
    putTemplate<SIGNALIO_SET>(b, 1988, [](SIGNALIO_SET& s) { qelcSignalIO<float, 0>::loadTemplate(&s); });
    putFloat(b, 1988, preamp ? 0.02f : 10.0f);
    putReverb(b, 2232, 0.0f);
    return b;
}

// Runs channels (1 or 2) through the module in place, in blocks of 256.
template <typename T, int Q>
void runChannels(qelcModuleCore<T, Q>& m, std::vector<std::vector<T>>& x)
{
    const qelAudioFloatModes floatModes;  // as the engine runs its blocks
    qelSafeStorage<T> buffers[2];
    const int channels = static_cast<int>(x.size());
    for (size_t start = 0; start < x[0].size(); start += 256) {
        const int n = static_cast<int>(std::min<size_t>(256, x[0].size() - start));
        for (int c = 0; c < channels; ++c) buffers[c].attach(x[c].data() + start, n);
        m.processSamples(buffers, n, channels);
    }
    for (auto& b : buffers) b.attach(nullptr, 0);
}

// Index of the first sample in which a and b differ (a.size() when none).
template <typename T>
size_t firstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return i;
    return a.size();
}

// Samples from an impulse into the one-sample path of a radix-9 convolver set
// up as a module sets up its own (rate, settings, the factory reverbs) to the
// first wet sample: the path's latency with the impulse's leading silence.
template <typename T, int Q>
size_t oneSampleOnset(float rate, const FFT_CONVOLVER_SET& set, const wxString& reverbs)
{
    std::unique_ptr<Zed_fftconv<T, Q>> convolver(Zed_fftconv<T, Q>::createReverb(9));
    convolver->setup(rate, &set, reverbs);
    convolver->setWetLin10(10.0f);
    convolver->enabled = true;
    size_t k = 0;
    for (; k < 40000; ++k)
        if (convolver->processWet(k == 0 ? T(1) : T(0), 0, 1) != T(0)) break;
    return k;
}

// Offsets of the four-byte words in which two record images differ.
inline std::vector<size_t> differingWords(const std::vector<unsigned char>& expected, const unsigned char* actual)
{
    std::vector<size_t> words;
    for (size_t at = 0; at + 4 <= expected.size(); at += 4)
        if (std::memcmp(expected.data() + at, actual + at, 4) != 0) words.push_back(at);
    return words;
}

// Compares a module's record with the image typed in from the tables, word by
// word, and shows that the comparison catches slips: two words planted wrong
// in a copy of the image must be reported, and only those.
inline void expectTranscription(const std::vector<unsigned char>& expected, const unsigned char* actual,
                                const char* what)
{
    const std::vector<size_t> words = differingWords(expected, actual);
    for (size_t at : words) ADD_FAILURE() << what << ": the word at byte " << at << " differs from the tables";
    std::vector<unsigned char> slipped(actual, actual + expected.size());
    const std::vector<size_t> plants = {1452, 2232 + 264};
    for (size_t at : plants) slipped[at + 1] ^= 0x10;
    const std::vector<size_t> caught = differingWords(expected, slipped.data());
    EXPECT_EQ(plants, caught) << what << ": planted slips";
    std::printf("%s: %zu words compared with the tables, %zu differ; planted slips caught %zu of %zu\n", what,
                expected.size() / 4, words.size(), caught.size(), plants.size());
}

}  // namespace qvtest_meridian
