// The benchmark of one module: its cost per sample, mono and stereo, written
// to the benchmark file.
#include "primitives/qelAudioPlugin/qelcModuleCore.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelTextFile/qelTextFile.h"

#include <chrono>
#include <cmath>

// Times 100 blocks of 1024 samples, first mono and then stereo, and returns the stereo cost in
// microseconds. A run of 2048 microseconds over its 102400 samples gives 0.02. A stereo pair
// counts as one sample, so the two figures compare directly.
template <typename T, int Q>
double qelcModuleCore<T, Q>::benchmark(qelTextFile* file)
{
    constexpr int kBlock = 1024;
    constexpr int kPasses = 100;
    qelSafeStorage<T> source[2] = {qelSafeStorage<T>(kBlock), qelSafeStorage<T>(kBlock)};
    qelSafeStorage<T> work[2] = {qelSafeStorage<T>(kBlock), qelSafeStorage<T>(kBlock)};
    // A sine running from 0 to just under 10 radians, the same in both channels.
    for (int i = 0; i < kBlock; ++i)
        source[0][i] = source[1][i] = static_cast<T>(std::sin(i * 10.0 / kBlock));
    // Indexed by channel count, so slot 0 stays unused.
    double cost[3] = {};
    const qelAudioFloatModes floatModes;
    for (int c = 1; c <= 2; ++c) {
        this->setCurrentProcessingChannels(c);
        int samples = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int pass = 0; pass < kPasses; ++pass) {
            // processSamples works in place, so each pass starts from a new copy; otherwise the
            // module would be fed its own output. The copying is part of the measured time.
            for (int k = 0; k < c; ++k) work[k].copy(source[k].getData(), kBlock, 0, 0);
            this->processSamples(work, kBlock, c);
            samples += kBlock;
        }
        const auto t1 = std::chrono::steady_clock::now();
        cost[c] = std::chrono::duration<double, std::micro>(t1 - t0).count() / samples;
        QELC_LOG(QLS_TEXTDUMP, "Module %s consumes %.4f uS per sample (%d channels). Tested on %d samples.",
                 getName(), cost[c], c, samples);
    }
    // Without an open file the figures reach only the log, and the stereo cost is still returned.
    if (file != nullptr && file->IsOpened()) {
        const wxString name = wxString::FromUTF8(getName());
        file->writeIniEntry(wxT("Processor"), name + wxT(" mono"), wxString::Format(wxT("%.04f"), cost[1]), false);
        file->writeIniEntry(wxT("Processor"), name + wxT(" stereo"), wxString::Format(wxT("%.04f"), cost[2]), false);
    } else {
        QELC_LOG(QLS_ERROR, "Could not open or create performance file");
    }
    return cost[2];
}

template class qelcModuleCore<float, 0>;
template class qelcModuleCore<double, 1>;
