// A module prepared outside the chain settles on silence before it joins it:
// its blocks run until their output is quiet or steady, within a bound.
#include "primitives/qelAudioPlugin/qelcModuleCore.h"

#include "primitives/qelAudioPlugin/qelcGenericNative.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelFloatModes.h"

#include <algorithm>
#include <cmath>

template <typename T, int Q>
long qelcModuleCore<T, Q>::settleOnSilence()
{
    settledSamples = 0;
    const double rate = getSampleRate();
    const double bound = std::min(OnSettleBoundSeconds(), engine->getSettleLimitSeconds());
    if (!prepared || isSplitterModule() != 0 || !(rate > 0.0) || !(bound > 0.0)) return 0;
    QSCOPE("settleOnSilence");
    // Off the engine's block entry: the module runs in the modes it plays in.
    const qelAudioFloatModes floatModes;
    constexpr double kQuiet = 1e-5;
    constexpr double kFloorCeiling = 1e-2;
    constexpr int kFlatSpans = 5;
    const long span = std::max(1L, std::lround(rate / 10.0));
    const double hostRate = engine->getExternalSampleRate();
    const double scale = hostRate > kSettleReferenceRate ? kSettleReferenceRate / hostRate : 1.0;
    const long limit = std::lround(bound * scale * rate);
    // Both channels, even of a module the chain hands one: the measurement views
    // run every module with two.
    const int channels = 2;
    qelSafeStorage<T> buffers[2] = {qelSafeStorage<T>(kSettleBlock), qelSafeStorage<T>(kSettleBlock)};
    double peaks[kFlatSpans] = {};  // the latest span first
    int spans = 0;
    double spanPeak = 0.0;
    long inSpan = 0;
    long done = 0;
    bool steady = false;
    // Whole blocks of kSettleBlock (the last one may be cut by the bound); the
    // spans are judged where they end inside a block.
    while (done < limit && !steady) {
        const int n = static_cast<int>(std::min<long>(kSettleBlock, limit - done));
        for (int c = 0; c < channels; ++c) std::fill(buffers[c].getData(), buffers[c].getData() + n, T(0));
        processSamples(buffers, n, channels);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                const double a = std::fabs(static_cast<double>(buffers[c].getData()[i]));
                // Not finite: the engine's reset takes over once the module plays.
                if (!(a <= 1e30)) {
                    settledSamples = done + n;
                    QELC_LOG(QLS_WARNING, "%s: output on silence was not finite", getName());
                    return settledSamples;
                }
                if (a > spanPeak) spanPeak = a;
            }
            if (++inSpan < span) continue;
            for (int k = kFlatSpans - 1; k > 0; --k) peaks[k] = peaks[k - 1];
            peaks[0] = spanPeak;
            ++spans;
            spanPeak = 0.0;
            inSpan = 0;
            if (spans >= 2 && std::max(peaks[0], peaks[1]) <= kQuiet) {
                steady = true;
            } else if (spans >= kFlatSpans) {
                const double high = *std::max_element(peaks, peaks + kFlatSpans);
                const double low = *std::min_element(peaks, peaks + kFlatSpans);
                steady = steady || (high <= kFloorCeiling && low > 0.0 && high <= 2.0 * low);
            }
        }
        done += n;
    }
    settledSamples = done;
    QELC_LOG(QLS_STATUS, "%s settled on silence in %.0f ms%s", getName(), 1000.0 * static_cast<double>(done) / rate,
             steady ? "" : " (bound reached)");
    return done;
}

template class qelcModuleCore<float, 0>;
template class qelcModuleCore<double, 1>;
