// The hosting module's record: any bytes are taken by the module, prepare hands
// the checked state to a loaded test plug-in, and a save and reload follow.
#include "product/modules/vsthost/vsthost.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const std::string kTestPlugin = std::string(QV_TESTPLUGIN_DIR) + "/qvtp_chunk.so";

wxString testPlugin(int32_t, bool& listEmpty)
{
    listEmpty = false;
    return wxString::FromUTF8(kTestPlugin.c_str());
}

struct Engine : qelcGenericNative<float, 0> {
    Engine() : qelcGenericNative<float, 0>(nullptr) { setExternalSampleRate(44100.0f); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The plug-in stays mapped for the whole run whatever the module's own loads
    // and closes do: libFuzzer reads its coverage counters after every input.
    static void* const pinned = dlopen(kTestPlugin.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (pinned == nullptr) std::abort();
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
