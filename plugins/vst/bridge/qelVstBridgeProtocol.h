// The calls between QuovaneVST.so (the bridge in the host's process) and
// quovane-vsthelper (the effect itself) beyond the VST 2 opcodes they forward.
#pragma once

#include "platform/bridge/qelBridgeChannel.h"
#include "platform/vst2/qelVst2.h"

#include <cstdint>

namespace qelVstBridge {

// The helper's file name, beside the bridge's own file.
constexpr const char* kHelperName = "quovane-vsthelper";

// The vendor-specific index of our own wrappers' calls ("Qlsx").
constexpr int32_t kQlsxIndex = 0x516C7378;

// Control opcodes of our own: negative, apart from the dispatcher's.
enum : int32_t {
    kCreate = -1,      // make the effect; answers the record below in the text
    kChunkPart = -2,   // host to helper: value = offset of payload bytes of a chunk to set
    kChunkRead = -3,   // helper to host: value = offset of the last chunk got to read
    kLog = -4,         // text: a line for the session log
};

// Message flags.
enum : int32_t {
    kStaged = 1,       // effSetChunk: the chunk came in kChunkPart pieces
    kNullEffect = 2,   // a host callback made with no effect record
};

// What a host sees in the effect record, and may see change: every reply
// starts its text with it; an answer's own text or record follows it.
struct EffectRecord {
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    int32_t uniqueID;
    int32_t version;
    int32_t initialDelay;
    float ioRatio;
};
static_assert(sizeof(EffectRecord) <= qelBridge::kTextBytes, "the record crosses in the text");

// The dispatcher calls that answer a text in the host's buffer.
constexpr bool answersText(int32_t opcode)
{
    switch (opcode) {
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effGetProgramNameIndexed:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
        return true;
    default:
        return false;
    }
}

// Parameter properties cross as a fixed record of this size.
constexpr size_t kParameterPropertiesBytes = 152;
constexpr int32_t kGetParameterProperties = 56;

}  // namespace qelVstBridge
