// The test plug-in's files and its own log, shared by the host's tests.
#pragma once

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

inline std::string pluginPath(const char* variant) { return std::string(QV_TESTPLUGIN_DIR) + "/" + variant + ".so"; }

// The test plug-in's own log, read through a second dlopen of the same file.
class PluginLog {
public:
    explicit PluginLog(const char* variant) : handle(dlopen(pluginPath(variant).c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle) {
            logFn = reinterpret_cast<const char* (*)()>(dlsym(handle, "qvTestPluginLog"));
            clearFn = reinterpret_cast<void (*)()>(dlsym(handle, "qvTestPluginClearLog"));
        }
    }
    ~PluginLog()
    {
        if (handle) dlclose(handle);
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        if (!logFn) return out;
        std::istringstream in(logFn());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    void clear() const
    {
        if (clearFn) clearFn();
    }
    bool mentions(const std::string& what) const
    {
        for (const std::string& l : lines())
            if (l.find(what) != std::string::npos) return true;
        return false;
    }

private:
    void* handle;
    const char* (*logFn)() = nullptr;
    void (*clearFn)() = nullptr;
};
}  // namespace qvtest
