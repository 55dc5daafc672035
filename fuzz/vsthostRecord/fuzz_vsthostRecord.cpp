// The hosting module's record: any bytes are taken by the module, prepare hands
// the checked state to a loaded test plug-in, and a save and reload follow.
#include "product/modules/vsthost/vsthost.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

wxString testPlugin(int32_t, bool& listEmpty)
{
    listEmpty = false;
    return wxString::FromUTF8((std::string(QV_TESTPLUGIN_DIR) + "/qvtp_chunk.so").c_str());
}

struct Engine : qelcGenericNative<float, 0> {
    Engine() : qelcGenericNative<float, 0>(nullptr) { setExternalSampleRate(44100.0f); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 16) return 0;
    qelSetVSTPathFinder(testPlugin);
    Engine engine;
    vsthost<float, 0> module(&engine);
    module.OnSetPreset(reinterpret_cast<const char*>(data), static_cast<int>(size));
    module.OnPrepare();
    std::unique_ptr<char[]> saved(module.OnGetPreset());
    vsthost<float, 0> again(&engine);
    again.OnSetPreset(saved.get(), module.OnGetPresetSize());
    again.OnPrepare();
    return 0;
}
