// Shared pieces of the amplifier module tests: a small engine whose catalogue
// holds the registered amplifiers, a recording tweak dialog, record byte
// writers that follow the tables of the model descriptions (independent of the
// modules' own record code); sines and their measurements are qvdsp's.
#pragma once

#include "primitives/qelBase/qelFloatModes.h"
#include "product/modules/amps/amp_harlundBasalt.h"
#include "product/modules/amps/amp_harlundCobalt.h"
#include "product/modules/amps/amp_harlundDiruzeruvu.h"
#include "product/modules/amps/amp_harlundQuarry.h"
#include "tests/support/qvDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qvtest_amp {

// The engine of one precision with the amplifiers in its catalogue.
template <typename T, int Q>
class AmpEngine : public qelcGenericNative<T, Q> {
public:
    AmpEngine() : qelcGenericNative<T, Q>(nullptr)
    {
        amp_harlundBasalt_register(this->getStock());
        amp_harlundDiruzeruvu_register(this->getStock());
        amp_harlundCobalt_register(this->getStock());
        amp_harlundQuarry_register(this->getStock());
        this->setExternalSampleRate(44100.0f);
        this->setChannels(2);
    }
};

// A module created through the catalogue, with its engine.
template <typename T, int Q>
struct AmpUnderTest {
    std::unique_ptr<AmpEngine<T, Q>> engine = std::make_unique<AmpEngine<T, Q>>();
    std::unique_ptr<qelcModuleCore<T, Q>> module;

    explicit AmpUnderTest(const char* name)
    {
        module.reset(engine->createNewModule(name));
    }
    template <typename M>
    M& as()
    {
        return *static_cast<M*>(module.get());
    }
    // Runs count samples of each channel through the module in blocks of 256.
    void run(std::vector<std::vector<T>>& channels)
    {
        const int channelCount = static_cast<int>(channels.size());
        const int n = static_cast<int>(channels[0].size());
        const qelAudioFloatModes floatModes;  // as the engine runs its blocks
        qelSafeStorage<T> buffers[2];
        for (int start = 0; start < n; start += 256) {
            const int m = std::min(256, n - start);
            for (int c = 0; c < channelCount; ++c) buffers[c].attach(channels[c].data() + start, m);
            module->processSamples(buffers, m, channelCount);
        }
        for (auto& b : buffers) b.attach(nullptr, 0);
    }
};

// Records every circuit-board entry with the column it landed in.
class RecordingTweakDialog : public qelTweakSink {
public:
    struct Entry {
        qelTweakEntry entry;
        int column;
        std::string caption;
        std::string picture;
    };
    void addTweak(int kind, const char* picture, void* record) override
    {
        qelTweakEntry e;
        e.kind = kind;
        e.picture = picture;
        e.record = record;
        addTweakEntry(e);
    }
    void addTweakEntry(const qelTweakEntry& e) override
    {
        entries.push_back({e, column, e.caption ? e.caption : "", e.picture ? e.picture : ""});
    }
    void nextColumn() override { ++column; }

    std::vector<Entry> entries;
    int column = 0;
};

// Little-endian writers at byte offsets of a raw record image.
inline void putFloat(std::vector<unsigned char>& b, size_t at, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(u >> (8 * k));
}
inline void putInt(std::vector<unsigned char>& b, size_t at, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(u >> (8 * k));
}
inline float getFloat(const unsigned char* b, size_t at)
{
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= uint32_t(b[at + k]) << (8 * k);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline int32_t getInt(const unsigned char* b, size_t at)
{
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= uint32_t(b[at + k]) << (8 * k);
    return static_cast<int32_t>(u);
}
// Copies a block's template sub-record into the image.
template <typename S>
inline void putRecord(std::vector<unsigned char>& b, size_t at, const S& s)
{
    std::memcpy(b.data() + at, &s, sizeof(S));
}

// The signal input/output template with its level set, as image bytes.
inline std::vector<unsigned char> signalIOTemplate(float level)
{
    SIGNALIO_SET s;
    qelcSignalIO<float, 0>::loadTemplate(&s);
    std::vector<unsigned char> b(sizeof s);
    std::memcpy(b.data(), &s, sizeof s);
    putFloat(b, 0, level);
    return b;
}

// The power supply's template 4 with a 5 microfarad filter capacitor.
inline void putSupply(std::vector<unsigned char>& b, size_t at)
{
    RECTIFIER_SET s;
    qelcPowerSupply<float, 0>::loadTemplate(4, s);
    putRecord(b, at, s);
    putFloat(b, at + 16, 5.0f);
}

// Bass, mid and treble knobs and the tone-stack id of a tone-stack record.
inline void putTonestack(std::vector<unsigned char>& b, size_t at, float bass, float mid, float treble, int id)
{
    putFloat(b, at + 0, bass);
    putFloat(b, at + 4, mid);
    putFloat(b, at + 8, treble);
    putInt(b, at + 16, id);
}

// One stage-table cell: byte offset in the 180-byte stage record and value;
// 60 is an integer, 124 a switch (2006).
struct Cell {
    int offset;
    float value;
};
inline void putTubeRow(std::vector<unsigned char>& b, size_t at, int type, std::initializer_list<Cell> cells)
{
    TUBE_SET t;
    qelTubeLoadTemplate(type, t);
    putRecord(b, at, t);
    for (const Cell& c : cells) {
        if (c.offset == 60)
            putInt(b, at + 60, static_cast<int32_t>(c.value));
        else if (c.offset == 124)
            putInt(b, at + 124, 2006);
        else
            putFloat(b, at + static_cast<size_t>(c.offset), c.value);
    }
}

}  // namespace qvtest_amp
