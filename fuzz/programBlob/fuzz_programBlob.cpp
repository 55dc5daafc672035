// Program state blob reader: any bytes are refused or loaded, in both engines; a
// loaded blob is written back, that blob reads back to the same bytes, and the
// loaded chain (the real amplifier modules with whatever records the bytes hold)
// plays a few blocks of sound that all stay finite.
#include "fuzz/programBlob/qvFuzzEngine.h"

#include "tests/support/qvTest.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
void require(bool condition)
{
    if (!condition) std::abort();
}

template <typename E>
std::vector<char> blobOf(E& engine)
{
    char* data = nullptr;
    int size = 0;
    require(engine.getPreset(&data, &size) && data != nullptr);
    std::vector<char> bytes(data, data + size);
    delete[] data;
    return bytes;
}

template <typename E>
void play(E& engine)
{
    engine.enableLimiter(true);
    engine.prepareProcessing();
    float left[64], right[64];
    float* channels[2] = {left, right};
    for (int block = 0; block < 4; ++block) {
        for (int i = 0; i < 64; ++i) left[i] = right[i] = 0.5f * std::sin(0.07f * float(block * 64 + i));
        engine.processReplacing32bit(channels, channels, 64);
        for (int i = 0; i < 64; ++i) require(std::isfinite(left[i]) && std::isfinite(right[i]));
    }
}

template <typename E>
void loadAndPlay(E& engine, const std::vector<char>& input, bool parsed)
{
    // Never a null pointer: null data would ask for the null program.
    const bool loaded = engine.setPreset(input.data() != nullptr ? input.data() : "", static_cast<int>(input.size()), false);
    require(!loaded || parsed);
    if (!loaded) return;
    const std::vector<char> first = blobOf(engine);
    require(engine.setPreset(first.data(), static_cast<int>(first.size()), false));
    require(blobOf(engine) == first);
    play(engine);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QvKxNative_lux<float, 0>* engine32 = [] {
        qvtest::installSeams();
        return makeFuzzEngine<float, 0>();
    }();
    static QvKxNative_lux<double, 1>* engine64 = makeFuzzEngine<double, 1>();
    if (size > (1u << 20)) return 0;
    const std::vector<char> input(data, data + size);
    qelProgramBlobLayout layout;
    const bool parsed = qelParseProgramBlob(input.data() != nullptr ? input.data() : "", static_cast<int>(input.size()), layout);
    loadAndPlay(*engine32, input, parsed);
    loadAndPlay(*engine64, input, parsed);
    qvtest::clearMessages();
    return 0;
}
