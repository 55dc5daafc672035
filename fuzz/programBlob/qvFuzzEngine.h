// The shipped engine with its real module catalogue (the amplifier models), for
// the program-state fuzz targets.
#pragma once

#include "product/engine/QvKxNative.h"

// How long a loaded module runs on silence before it first sounds, in seconds
// of its audio. A program load settles every amplifier (up to 4 s of audio
// each, the most of an input's work: well over the time limit for a chain of
// amplifiers in the instrumented build); this bound still runs the settling of
// every module, on a few blocks.
constexpr double kFuzzSettleSeconds = 0.01;

template <typename T, int Q>
QvKxNative_lux<T, Q>* makeFuzzEngine()
{
    // One thread: libFuzzer's comparison tracing, shared by every thread, makes
    // settling side by side far slower than one after the other.
    qelSetSettleWorkers(qelSettleWorkers{1, 0});
    auto* engine = new QvKxNative_lux<T, Q>(nullptr);
    engine->setSettleLimitSeconds(kFuzzSettleSeconds);
    engine->LoadModuleCoreCategories();
    engine->LoadModuleCoreList();
    return engine;
}
