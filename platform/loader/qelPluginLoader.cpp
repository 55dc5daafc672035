#include "platform/loader/qelPluginLoader.h"

#include <dlfcn.h>

namespace {
#ifdef QUOVANE_SANITIZER
// Under a sanitizer a plug-in stays mapped after its last close, so a leak report
// at exit can still name the plug-in's library (its own memory is matched by the
// suppressions, ours is not).
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#endif
}  // namespace

bool qelPluginLoader::load(const std::string& path)
{
    unload();
    lastError.clear();
    handle = dlopen(path.c_str(), kOpenFlags);
    if (handle == nullptr) {
        const char* why = dlerror();
        lastError = why != nullptr ? why : "dlopen failed";
        return false;
    }
    for (const char* name : {"VSTPluginMain", "main"}) {
        dlerror();
        void* address = dlsym(handle, name);
        if (address != nullptr) {
            vstEntry = reinterpret_cast<VstPluginEntry>(address);
            foundName = name;
            return true;
        }
    }
    lastError = "no VST 2 entry (\"VSTPluginMain\" or \"main\") in " + path;
    unload();
    return false;
}

void qelPluginLoader::unload()
{
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
    vstEntry = nullptr;
    foundName.clear();
}

void* qelPluginLoader::symbol(const char* name) const
{
    if (handle == nullptr || name == nullptr) return nullptr;
    return dlsym(handle, name);
}
