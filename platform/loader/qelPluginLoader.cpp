#include "platform/loader/qelPluginLoader.h"

#include <dlfcn.h>

bool qelPluginLoader::load(const std::string& path)
{
    unload();
    lastError.clear();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
