// A plug-in .so opened with dlopen: its VST 2 entry looked up as "VSTPluginMain",
// then "main"; closed again with dlclose when the object goes.
#pragma once

#include "platform/vst2/qelVst2.h"

#include <string>

class qelPluginLoader {
public:
    qelPluginLoader() = default;
    explicit qelPluginLoader(const std::string& path) { load(path); }
    ~qelPluginLoader() { unload(); }
    qelPluginLoader(const qelPluginLoader&) = delete;
    qelPluginLoader& operator=(const qelPluginLoader&) = delete;

    // Opens the file (RTLD_NOW | RTLD_LOCAL) and finds its entry; false with
    // error() set when either fails (the file stays closed then).
    bool load(const std::string& path);
    void unload();

    bool isLoaded() const { return handle != nullptr; }
    VstPluginEntry entry() const { return vstEntry; }
    // The name the entry was found under.
    const std::string& entryName() const { return foundName; }
    const std::string& error() const { return lastError; }
    // Any exported symbol of the open file; null when absent or not loaded.
    void* symbol(const char* name) const;

private:
    void* handle = nullptr;
    VstPluginEntry vstEntry = nullptr;
    std::string foundName;
    std::string lastError;
};
