// Instructions per frame through the engine, for callgrind:
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=qvProbeBlocks
//       qvInstructionProbe <module> [--engine 32|64] [--channels 1|2] [--blocks N] [--knob ID LO HI]
//
// Prepares the engine with the module as its only one, runs a second of warm-up
// blocks, then N blocks of 256 frames (a decaying chord) inside qvProbeBlocks,
// the only function counted. With --knob the host writes the id before every
// block, sweeping it between LO and HI in hundredths of the span. Divide the
// counted instructions by the frames it prints.

#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"
#include "bench/product/qvBenchChord.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 256;
constexpr double kRate = 44100.0;

// A negative id means no knob: step then writes nothing to the module. The sweep's position and
// direction are kept here, so it carries on from the warm-up into the counted blocks.
struct Knob {
    int id = -1;
    float lo = 0, hi = 0;
    float value = 0, direction = 1;
};

// Hides the engine's sample type, so that qvProbeBlocks can be one plain function with one name
// for both engines.
struct Road {
    virtual ~Road() = default;
    virtual void block(float** io, int frames) = 0;
    virtual void write(int id, float value) = 0;
};

template <typename T, int Q>
struct EngineRoad : Road {
    qelcGenericNative<T, Q> engine{nullptr};
    EngineRoad(const char* module, int channels)
    {
        g_sharedDirectory = QUOVANE_SHARE_DIR;
        qvRegisterCatalogue(engine.getStock());
        engine.setExternalSampleRate(static_cast<float>(kRate));
        engine.setChannels(channels);
        // The stock index is negative for an unknown name, so the program ends here with status 2,
        // before anything is inserted.
        const int stock = engine.findFirstFromStock(module);
        if (stock < 0) {
            std::fprintf(stderr, "no module named %s in the catalogue (e.g. amp_harlundBasalt)\n", module);
            std::exit(2);
        }
        engine.insertModuleLast(stock);
        // Index 0 is the module inserted on the line above; it gets its channel count before the
        // engine is prepared.
        engine.getModules()[0]->setCurrentProcessingChannels(channels);
        engine.prepareProcessing();
    }
    // Works in place: the output overwrites the input, so step refills io before each block.
    void block(float** io, int frames) override { engine.processReplacing32bit(io, io, frames); }
    void write(int id, float value) override { engine.getModules()[0]->paramToCore(id, value); }
};

struct Signal {
    std::vector<float> x;
    size_t at = 0;
    // The length is rounded down to whole blocks: 44100 / 256 gives 172, and 172 * 256 = 44032
    // frames. So fill can copy a full block from at without running past the end, and at wraps to
    // exactly 0.
    Signal() : x(qvBenchChord(kRate, static_cast<size_t>(kRate) / kFrames * kFrames)) {}
    void fill(float** io, int channels)
    {
        for (int c = 0; c < channels; ++c) std::memcpy(io[c], x.data() + at, sizeof(float) * kFrames);
        at = (at + kFrames) % x.size();
    }
};

void step(Road& road, Signal& signal, Knob& knob, float** io, int channels)
{
    if (knob.id >= 0) {
        road.write(knob.id, knob.value);
        // The value moves after it has been written, so the first block gets LO itself. With LO 0
        // and HI 10 it moves by 0.1 a block and turns round after about 100 blocks.
        knob.value += knob.direction * (knob.hi - knob.lo) * 0.01f;
        if (knob.value >= knob.hi || knob.value <= knob.lo) knob.direction = -knob.direction;
    }
    signal.fill(io, channels);
    road.block(io, kFrames);
}

}  // namespace

// C linkage keeps the name unmangled, so that the --toggle-collect pattern matches it, and
// noinline keeps a real call for callgrind to see. The count includes what is called from here, so
// the copying of the signal and the knob writes are in it.
extern "C" __attribute__((noinline)) void qvProbeBlocks(Road& road, Signal& signal, Knob& knob, float** io, int channels,
                                                         int blocks)
{
    for (int b = 0; b < blocks; ++b) step(road, signal, knob, io, channels);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <module> [--engine 32|64] [--channels 1|2] [--blocks N] [--knob ID LO HI]\n",
                     argv[0]);
        return 2;
    }
    int engine = 32, channels = 2, blocks = 200;
    Knob knob;
    for (int a = 2; a < argc; ++a) {
        const std::string arg = argv[a];
        // An option without its value fails the a + 1 < argc test and ends up in the last branch,
        // reported as an unknown argument.
        if (arg == "--engine" && a + 1 < argc) engine = std::atoi(argv[++a]);
        else if (arg == "--channels" && a + 1 < argc) channels = std::atoi(argv[++a]);
        else if (arg == "--blocks" && a + 1 < argc) blocks = std::atoi(argv[++a]);
        else if (arg == "--knob" && a + 3 < argc) {
            knob.id = std::atoi(argv[++a]);
            knob.lo = static_cast<float>(std::atof(argv[++a]));
            knob.hi = static_cast<float>(std::atof(argv[++a]));
            knob.value = knob.lo;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
            return 2;
        }
    }
    // atoi gives 0 for text that is no number, so "--blocks x" is refused here too. The limit of 2
    // channels also keeps fill inside io.
    if ((engine != 32 && engine != 64) || channels < 1 || channels > 2 || blocks < 1) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    std::unique_ptr<Road> road;
    if (engine == 32)
        road = std::make_unique<EngineRoad<float, 0>>(argv[1], channels);
    else
        road = std::make_unique<EngineRoad<double, 1>>(argv[1], channels);
    std::vector<float> left(kFrames), right(kFrames);
    float* io[2] = {left.data(), right.data()};
    Signal signal;
    // Calls step directly, so none of this is counted. The 172 blocks are exactly one pass of the
    // signal, so the counted part starts at its beginning again.
    for (int b = 0; b < static_cast<int>(kRate) / kFrames; ++b) step(*road, signal, knob, io, channels);
    qvProbeBlocks(*road, signal, knob, io, channels, blocks);
    // Frames, not samples: the default 200 blocks give 51200 for mono and stereo alike.
    std::printf("frames %d\n", blocks * kFrames);
    return 0;
}
