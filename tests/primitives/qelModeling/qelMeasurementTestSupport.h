// A module for measurement runs: its processing is a function the test gives,
// and every module operation a run uses is logged in order.
#pragma once

#include "tests/primitives/qelAudioPlugin/qelAudioPluginTestSupport.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvmeasure {

// Each override adds its log entry before it calls the base class, so entries stand in the order
// the operations begin, and a call that throws further down is still in the log.
template <typename T = float, int Q = 0>
class MeasuredModule : public qelcModuleCore<T, Q> {
public:
    // Processes count frames of channelCount channels in place.
    using Process = std::function<void(T* const* channels, int count, int channelCount)>;

    // In the initializer, the name outside the parentheses is the member and the one inside is the
    // parameter. Without a process argument the member stays empty and the module passes its input
    // through.
    explicit MeasuredModule(qelcGenericNative<T, Q>* engine, Process process = {})
        : qelcModuleCore<T, Q>(engine), process(std::move(process))
    {
    }
    const char* getName() override { return "measured"; }
    int getCategory() override { return 5; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    char* OnGetPreset() override { return new char[4](); }
    bool OnParamToCore(int, float, int, bool) override { return false; }
    bool OnParamFromCore(int, float&, int&, bool&) override { return false; }

    float getSampleRate() override { return rate > 0.0f ? rate : qelcModuleCore<T, Q>::getSampleRate(); }
    void doSkipProcessing() override
    {
        log.push_back("skip");
        qelcModuleCore<T, Q>::doSkipProcessing();
    }
    void dontSkipProcessing() override
    {
        log.push_back("unskip");
        if (onUnskip) onUnskip();
        qelcModuleCore<T, Q>::dontSkipProcessing();
    }
    void enterGUISection() override
    {
        log.push_back("enter");
        qelcModuleCore<T, Q>::enterGUISection();
    }
    void leaveGUISection() override
    {
        log.push_back("leave");
        qelcModuleCore<T, Q>::leaveGUISection();
    }
    void processSamples32bit(float** channels, int count, int channelCount) override
    {
        // A block counts as silent only if each sample equals 0.0 exactly; a single impulse makes
        // it a test block. Two channels of 1024 zeros log "silent 1024x2".
        bool silent = true;
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i) silent = silent && channels[c][i] == 0.0f;
        log.push_back((silent ? "silent " : "test ") + std::to_string(count) + "x" + std::to_string(channelCount));
        // The entry is written first, so the failing call is logged too. With throwAfter 0 the
        // first call throws, with 3 the fourth; the counter then stands at -1 and later calls
        // pass.
        if (throwAfter >= 0 && --throwAfter < 0) throw std::runtime_error("module failed");
        qelcModuleCore<T, Q>::processSamples32bit(channels, count, channelCount);
    }
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        if (!process) return;
        // There is room for two channels. In mono the second pointer is null, so a process
        // function must look at channelCount before it uses channels[1].
        T* pointers[2] = {channels[0].getData(), channelCount > 1 ? channels[1].getData() : nullptr};
        process(pointers, count, channelCount);
    }

    Process process;
    std::function<void()> onUnskip;
    float rate = 0.0f;  // 0: the engine's rate
    int throwAfter = -1;  // processing calls before one throws (-1: never)
    std::vector<std::string> log;
};

// Per-sample memoryless curve applied to every channel.
template <typename T = float>
std::function<void(T* const*, int, int)> curve(std::function<T(T)> f)
{
    return [f](T* const* ch, int count, int channels) {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i) ch[c][i] = f(ch[c][i]);
    };
}

}  // namespace qvmeasure
