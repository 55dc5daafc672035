// Program state blob reader: any bytes are refused or loaded; a loaded blob is
// written back, and that blob reads back to the same bytes.
#include "fuzz/programBlob/qvFuzzEngine.h"

#include "tests/support/qvTest.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
void require(bool condition)
{
    if (!condition) std::abort();
}

std::vector<char> blobOf(QvKxNative_lux<float, 0>& engine)
{
    char* data = nullptr;
    int size = 0;
    require(engine.getPreset(&data, &size) && data != nullptr);
    std::vector<char> bytes(data, data + size);
    delete[] data;
    return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QvKxNative_lux<float, 0>* engine = [] {
        qvtest::installSeams();
        return makeFuzzEngine();
    }();
    if (size > (1u << 20)) return 0;
    // Never a null pointer: null data would ask for the null program.
    const std::vector<char> input(data, data + size);
    qelProgramBlobLayout layout;
    const bool parsed = qelParseProgramBlob(input.data() != nullptr ? input.data() : "", static_cast<int>(input.size()), layout);
    const bool loaded = engine->setPreset(input.data() != nullptr ? input.data() : "", static_cast<int>(input.size()), false);
    require(!loaded || parsed);
    if (loaded) {
        const std::vector<char> first = blobOf(*engine);
        require(engine->setPreset(first.data(), static_cast<int>(first.size()), false));
        require(blobOf(*engine) == first);
    }
    qvtest::clearMessages();
    return 0;
}
