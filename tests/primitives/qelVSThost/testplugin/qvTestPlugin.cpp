// A VST 2 plug-in for host tests: passes audio through (output k = input k mod
// inputs), logs every call and checks every pointer. Its shape comes from macros.
#include "platform/vst2/qelVst2.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#ifndef QVTP_INPUTS
#define QVTP_INPUTS 2
#endif
#ifndef QVTP_OUTPUTS
#define QVTP_OUTPUTS 2
#endif
#ifndef QVTP_PARAMS
#define QVTP_PARAMS 0
#endif
#ifndef QVTP_PROGRAMS
#define QVTP_PROGRAMS 0
#endif
#ifndef QVTP_ID
#define QVTP_ID 0x51540000
#endif

namespace {

std::mutex gLock;
std::string gLog;
audioMasterCallback gHost = nullptr;

void note(const std::string& line)
{
    std::lock_guard<std::mutex> guard(gLock);
    gLog += line;
    gLog += '\n';
}

struct Plugin {
    AEffect effect{};
    std::vector<float> params = std::vector<float>(QVTP_PARAMS > 0 ? QVTP_PARAMS : 1, 0.5f);
    std::vector<unsigned char> chunk;
    std::vector<float> scratch;
    int program = 0;
    bool editorOpen = false;
};

Plugin* self(AEffect* e)
{
    if (e == nullptr || e->object == nullptr) {
        note("BAD effect pointer");
        std::abort();
    }
    return static_cast<Plugin*>(e->object);
}

void copyText(void* ptr, const std::string& text)
{
    if (ptr == nullptr) {
        note("NULL text pointer");
        return;
    }
    std::memcpy(ptr, text.c_str(), text.size() + 1);
}

intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Plugin* p = self(e);
    char line[160];
    std::snprintf(line, sizeof line, "dispatch %d %d %ld %g", opcode, index, static_cast<long>(value), opt);
    if (opcode != effEditIdle) note(line);
    switch (opcode) {
    case effOpen:
#ifdef QVTP_CRASH_OPEN
        raise(SIGSEGV);
#endif
        return 0;
    case effClose:
        delete p;
        return 0;
    case effSetProgram:
        if (value < 0 || value >= QVTP_PROGRAMS) note("BAD program " + std::to_string(value));
        p->program = static_cast<int>(value);
        return 0;
    case effGetParamLabel: copyText(ptr, "%n%s"); return 0;
    case effGetParamDisplay: copyText(ptr, std::to_string(static_cast<int>(p->params[index] * 100)) + " %"); return 0;
    case effGetParamName: copyText(ptr, "P" + std::to_string(index)); return 0;
    case effGetEffectName: copyText(ptr, "QvTestEffect"); return 1;
    case effGetVendorString: copyText(ptr, "Quovane Tests"); return 1;
    case effGetProductString: copyText(ptr, "QvTest " + std::to_string(QVTP_INPUTS) + "/" + std::to_string(QVTP_OUTPUTS)); return 1;
    case effCanDo:
        if (ptr == nullptr) {
            note("NULL canDo pointer");
            return 0;
        }
        note(std::string("canDo ") + static_cast<const char*>(ptr));
        return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : -1;
    case effProcessEvents: {
        const VstEvents* events = static_cast<const VstEvents*>(ptr);
        if (events == nullptr) {
            note("NULL events pointer");
            return 0;
        }
        for (int32_t i = 0; i < events->numEvents; ++i) {
            const VstMidiEvent* m = reinterpret_cast<const VstMidiEvent*>(events->events[i]);
            char ev[96];
            std::snprintf(ev, sizeof ev, "event type %d size %d flags %d data %02x %02x %02x", m->type, m->byteSize,
                          m->flags, static_cast<unsigned char>(m->midiData[0]),
                          static_cast<unsigned char>(m->midiData[1]), static_cast<unsigned char>(m->midiData[2]));
            note(ev);
        }
        return 1;
    }
    case effGetProgramNameIndexed:
        if (index < 0 || index >= QVTP_PROGRAMS) note("BAD program name index " + std::to_string(index));
        copyText(ptr, "Program " + std::to_string(index));
        return 1;
    case effSetBlockSize: p->scratch.assign(static_cast<size_t>(value), 0.0f); return 0;
#ifdef QVTP_CHUNK
    case effGetChunk:
        if (ptr == nullptr) return 0;
        *static_cast<void**>(ptr) = p->chunk.data();
        return static_cast<intptr_t>(p->chunk.size());
    case effSetChunk:
        if (ptr == nullptr && value > 0) note("NULL chunk pointer");
        p->chunk.assign(static_cast<unsigned char*>(ptr), static_cast<unsigned char*>(ptr) + value);
        return 1;
#endif
#ifdef QVTP_EDITOR
    case effEditGetRect: {
        static ERect rect{0, 0, 120, 300};
        if (ptr == nullptr) return 0;
        *static_cast<ERect**>(ptr) = &rect;
        return 1;
    }
    case effEditOpen:
        p->editorOpen = true;
        if (gHost) gHost(e, audioMasterSizeWindow, 320, 140, nullptr, 0.0f);
        return 1;
    case effEditClose: p->editorOpen = false; return 1;
    case effEditIdle: return 0;
#endif
    default: return 0;
    }
}

void setParameter(AEffect* e, int32_t index, float value)
{
    Plugin* p = self(e);
    if (index < 0 || index >= QVTP_PARAMS) {
        note("BAD parameter index " + std::to_string(index));
        return;
    }
    if (!std::isfinite(value)) note("BAD parameter value");
    p->params[static_cast<size_t>(index)] = value;
    char line[64];
    std::snprintf(line, sizeof line, "setParameter %d %.9g", index, value);
    note(line);
}

float getParameter(AEffect* e, int32_t index)
{
    Plugin* p = self(e);
    if (index < 0 || index >= QVTP_PARAMS) {
        note("BAD parameter index " + std::to_string(index));
        return 0.0f;
    }
    return p->params[static_cast<size_t>(index)];
}

void processReplacing(AEffect* e, float** inputs, float** outputs, int32_t frames)
{
    Plugin* p = self(e);
    note("processReplacing " + std::to_string(frames));
    if (frames < 0 || static_cast<size_t>(frames) > p->scratch.size()) note("BAD frame count");
    if (QVTP_INPUTS > 0 && inputs == nullptr) note("NULL input table");
    if (outputs == nullptr) {
        note("NULL output table");
        return;
    }
    // Touch every sample of every channel, so that a short buffer shows under ASan.
    std::vector<std::vector<float>> in(QVTP_INPUTS, std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < QVTP_INPUTS; ++c) {
        if (inputs == nullptr || inputs[c] == nullptr) {
            note("NULL input " + std::to_string(c));
            continue;
        }
        std::memcpy(in[c].data(), inputs[c], sizeof(float) * static_cast<size_t>(frames));
    }
    for (int c = 0; c < QVTP_OUTPUTS; ++c) {
        if (outputs[c] == nullptr) {
            note("NULL output " + std::to_string(c));
            continue;
        }
        for (int32_t i = 0; i < frames; ++i) outputs[c][i] = QVTP_INPUTS > 0 ? in[c % QVTP_INPUTS][i] : 0.0f;
    }
    // Asked every block, as real plug-ins do.
    if (gHost) gHost(e, audioMasterGetTime, 0, 0, nullptr, 0.0f);
}

[[maybe_unused]] AEffect* entry(audioMasterCallback host)
{
    note("entry");
#ifdef QVTP_CRASH_ENTRY
    raise(SIGSEGV);
#endif
#ifdef QVTP_HANG
    for (;;) pause();
#endif
    if (host == nullptr) {
        note("NULL host callback");
        return nullptr;
    }
    gHost = host;
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
#ifdef QVTP_NULL_EFFECT
    return nullptr;
#endif
    Plugin* p = new Plugin;
    p->chunk = {'q', 'v', 't', 'p'};
    AEffect& e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = QVTP_PROGRAMS;
    e.numParams = QVTP_PARAMS;
    e.numInputs = QVTP_INPUTS;
    e.numOutputs = QVTP_OUTPUTS;
    e.flags = effFlagsCanReplacing;
#ifdef QVTP_CHUNK
    e.flags |= effFlagsProgramChunks;
#endif
#ifdef QVTP_EDITOR
    e.flags |= effFlagsHasEditor;
#endif
    e.object = p;
    e.uniqueID = QVTP_ID;
    e.version = 1;
    return &e;
}

}  // namespace

extern "C" {
// The log and its reset, for tests that open the same file again with dlopen.
__attribute__((visibility("default"))) const char* qvTestPluginLog()
{
    static std::string copy;
    std::lock_guard<std::mutex> guard(gLock);
    copy = gLog;
    return copy.c_str();
}
__attribute__((visibility("default"))) void qvTestPluginClearLog()
{
    std::lock_guard<std::mutex> guard(gLock);
    gLog.clear();
}
// Lets a test change the chunk the plug-in hands out.
__attribute__((visibility("default"))) void qvTestPluginSetChunk(AEffect* e, const unsigned char* data, size_t size)
{
    self(e)->chunk.assign(data, data + size);
}

#ifndef QVTP_NO_ENTRY
#ifdef QVTP_ONLY_MAIN
__attribute__((visibility("default"))) AEffect* qvtpMain(audioMasterCallback host) __asm__("main");
AEffect* qvtpMain(audioMasterCallback host) { return entry(host); }
#else
__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) { return entry(host); }
#endif
#endif
}
