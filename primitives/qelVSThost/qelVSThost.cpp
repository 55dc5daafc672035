/*
 * Hosts one VST 2 plug-in per qelVSThost: loadPlugin() opens the library, checks the effect it
 * returns and registers the host, and unloadPlugin() takes this apart in reverse. Audio goes
 * through processReplacing(), which sets the plug-in up again when the format changes and first
 * delivers the MIDI messages queued by processMidiMessage(). Calls from the plug-in arrive at the
 * free function HostCallback(), which finds the object through the effect's back-pointer and the
 * table of registered hosts. queryFile() and its helpers examine a file with a loader of their own
 * and leave the hosted plug-in alone.
 */
#include "primitives/qelVSThost/qelVSThost.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelVSThost/vstscanhelper.h"

#include <wx/thread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Set from outside, so this code needs no window classes of its own. While they are null,
// openGUI() opens nothing and managePlugins() returns an empty path.
qelVSTEditorFactory gEditorFactory = nullptr;
qelVSTManagerFactory gManagerFactory = nullptr;

// Hosts with a loaded plug-in: the callback trusts an effect's back-pointer only
// when it names one of them. Lock-free, as the audio thread asks for the time.
constexpr int kMaxHosts = 64;
std::atomic<qelVSThost*> gHosts[kMaxHosts];

// Takes the first free slot by compare-and-exchange, so two hosts registering at once cannot get
// the same one. With all 64 slots taken the plug-in still runs, but hostOf() never finds its host,
// and requests for time or a window size are answered with 0.
void registerHost(qelVSThost* host)
{
    for (auto& slot : gHosts) {
        qelVSThost* expected = nullptr;
        if (slot.compare_exchange_strong(expected, host)) return;
    }
    QLOG(QLS_ERROR, "Too many hosted plug-ins; time information is not given to this one");
}

void unregisterHost(qelVSThost* host)
{
    for (auto& slot : gHosts) {
        qelVSThost* expected = host;
        slot.compare_exchange_strong(expected, nullptr);
    }
}

// The back-pointer is only compared, not followed, until it matches a slot, because an effect
// could hold any value there. The final check makes sure that the host found still has this very
// effect.
qelVSThost* hostOf(AEffect* effect)
{
    if (effect == nullptr || effect->resvd1 == 0) return nullptr;
    auto* candidate = reinterpret_cast<qelVSThost*>(effect->resvd1);
    for (auto& slot : gHosts)
        if (slot.load() == candidate) return candidate->getEffect() == effect ? candidate : nullptr;
    return nullptr;
}

// A text the plug-in wrote into a zeroed buffer, up to its first zero byte and
// never past kTextBytes. The buffer is larger than that, so a plug-in that writes
// a little too much does no harm.
wxString textOf(const char* buffer)
{
    const size_t length = strnlen(buffer, qelVSThost::kTextBytes - 1);
    wxString text = wxString::FromUTF8(buffer, length);
    // FromUTF8() gives an empty string for invalid UTF-8. A lone byte 0xE9, for instance, is no
    // valid UTF-8 but reads as "é" in Latin-1, where each byte is a character.
    if (text.empty() && length > 0) text = wxString(buffer, wxConvISO8859_1, length);
    return text;
}

constexpr size_t kTextBufferBytes = 4 * qelVSThost::kTextBytes;

// Reads a value as a stored float does: denormals 0, NaN and infinities 0.5.
float cleanFloat(float v)
{
    if (!std::isfinite(v)) return 0.5f;
    if (std::fpclassify(v) == FP_SUBNORMAL) return 0.0f;
    return v;
}

// The product string wins, then the effect name, then the name made from the path. The answer is
// true whichever is used.
bool nameFromStrings(const char* effectName, const char* product, const wxString& path, wxString& name)
{
    name = textOf(product);
    if (name.empty()) name = textOf(effectName);
    if (name.empty()) name = vstNameFromPath(path);
    return true;
}

}  // namespace

void qelSetVSTEditorFactory(qelVSTEditorFactory factory) { gEditorFactory = factory; }
void qelSetVSTManagerFactory(qelVSTManagerFactory factory) { gManagerFactory = factory; }

qelVSThost::qelVSThost() = default;

qelVSThost::~qelVSThost() { unloadPlugin(); }

// Without an effect or dispatcher this answers 0, which callers cannot tell from a plug-in's own
// 0.
intptr_t qelVSThost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (m_pEffect == nullptr || m_pEffect->dispatcher == nullptr) return 0;
    return m_pEffect->dispatcher(m_pEffect, opcode, index, value, ptr, opt);
}

wxString qelVSTDispatchText(AEffect* effect, int32_t opcode, int32_t index)
{
    if (effect == nullptr || effect->dispatcher == nullptr) return wxString();
    char buffer[kTextBufferBytes] = {};
    effect->dispatcher(effect, opcode, index, 0, buffer, 0.0f);
    return textOf(buffer);
}

wxString qelVSThost::dispatchText(int32_t opcode, int32_t index) { return qelVSTDispatchText(m_pEffect, opcode, index); }

// The previous plug-in goes first, so a failed load, or an empty path, leaves the host with none.
// The effect is tested for null, then for its magic number, before anything is sent to it.
bool qelVSThost::loadPlugin(const wxString& path)
{
    QSCOPE("loadPlugin");
    unloadPlugin();
    if (path.empty()) return false;
    if (!m_loader->load(utf8(path))) {
        QLOG(QLS_ERROR, "Could not load VST plug-in: %s", m_loader->error().c_str());
        return false;
    }
    m_pEffect = m_loader->entry()(HostCallback);
    if (m_pEffect == nullptr || m_pEffect->magic != kEffectMagic || m_pEffect->dispatcher == nullptr) {
        QLOG(QLS_ERROR, "The plug-in %s gave no usable effect", utf8(path).c_str());
        // Cleared before unloadPlugin() so that no effClose is sent to something that did not
        // prove to be an effect; only the library is released.
        m_pEffect = nullptr;
        unloadPlugin();
        return false;
    }
    dispatch(effOpen);
    askName(path);
    resetPerPluginState();
    m_bCanMono = (m_pEffect->flags & effFlagsCanMono) != 0;
    QLOG(QLS_STATUS, "%s can do mono = %s", utf8(m_sName).c_str(), m_bCanMono ? "Yes" : "No");
    // A writable array, because dispatch() takes a non-const pointer. Only the answer 1 counts as
    // yes; 0 and negative answers mean that MIDI messages are dropped.
    char canDo[] = "receiveVstMidiEvent";
    m_bAcceptsMidi = dispatch(effCanDo, 0, 0, canDo) == 1;
    QLOG(QLS_STATUS, "%s accepts midi = %s", utf8(m_sName).c_str(), m_bAcceptsMidi ? "Yes" : "No");
    // Done last: callbacks made from the entry function, effOpen or the questions above find no
    // host yet and get the answers meant for an unknown effect.
    m_pEffect->resvd1 = reinterpret_cast<intptr_t>(this);
    registerHost(this);
    return true;
}

void qelVSThost::askName(const wxString& path)
{
    if (m_pEffect == nullptr) return;
    char effectName[kTextBufferBytes] = {};
    char product[kTextBufferBytes] = {};
    dispatch(effGetEffectName, 0, 0, effectName);
    dispatch(effGetProductString, 0, 0, product);
    nameFromStrings(effectName, product, path, m_sName);
}

// Puts the state back to "never processed". Block size, channel count and rate of 0 differ from
// any usable format, so the next processReplacing() is sure to run the set-up. The name and the
// two capability flags are not touched.
void qelVSThost::resetPerPluginState()
{
    m_iBlockSize = 0;
    m_iChannels = 0;
    m_bResumed = false;
    m_pEditor = nullptr;
    m_dSamplePos = 0.0;
    m_fSampleRate = 0.0f;
    m_bProcessedBlock = false;
    {
        std::lock_guard<std::mutex> guard(m_csMidi);
        m_midiQueue.clear();
    }
    m_bDuplicateMono = false;
    m_bChannelsUsable = false;
    m_inputs.clear();
    m_outputs.clear();
    m_scratch.clear();
}

// Does nothing harmful when no plug-in is loaded, which loadPlugin() and the destructor rely on.
// The first branch is for an open editor while running off the GUI thread; otherwise everything is
// shut down here, in the order editor, processing, effect, library.
void qelVSThost::unloadPlugin()
{
    QSCOPE("unloadPlugin");
    if (m_pEditor != nullptr && m_pEffect != nullptr && !wxIsMainThread()) {
        // Editor windows live on the GUI thread: the window lets go of the plug-in
        // there (effEditClose) and only then is the plug-in switched off and closed.
        qelVSTEditorWindow* editor = m_pEditor;
        m_pEditor = nullptr;
        unregisterHost(this);
        AEffect* effect = m_pEffect;
        // With the slot and the back-pointer both cleared, callbacks that the effect still makes
        // no longer reach this object, which may be gone before the editor closes.
        effect->resvd1 = 0;
        const bool resumed = m_bResumed;
        // The callback shares ownership of the loader, so the library code stays in memory for
        // effClose. The host gets a fresh loader at once, because m_loader is used elsewhere
        // without a null check.
        std::shared_ptr<qelPluginLoader> loader(std::move(m_loader));
        m_loader = std::make_unique<qelPluginLoader>();
        m_pEffect = nullptr;
        editor->closeEditorLater([effect, resumed, loader] {
            if (resumed) effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        });
        m_bResumed = false;
        m_sName.clear();
        resetPerPluginState();
        return;
    }
    // The editor is closed while m_pEffect is still set, as closeGUI() skips the window's closing
    // without an effect.
    closeGUI();
    if (m_pEffect != nullptr) {
        suspend();
        unregisterHost(this);
        dispatch(effClose);
    }
    m_pEffect = nullptr;
    // Only after effClose: the dispatcher's code lies in this library.
    m_loader->unload();
    m_bResumed = false;
    m_sName.clear();
    resetPerPluginState();
}

bool qelVSThost::queryFile(const wxString& path, int32_t& id, wxString& name, bool quick)
{
    return queryFileTry(path, id, name, quick);
}

// A quick query never opens the file: it answers true with id 0 and a name from the path, whatever
// the file is. A full query loads it and opens the effect to ask; id becomes the plug-in's
// uniqueID, or -2 if the file does not load.
bool qelVSThost::queryFileTry(const wxString& path, int32_t& id, wxString& name, bool quick)
{
    QSCOPE("queryFileTry");
    id = 0;
    name.clear();
    if (quick) {
        name = vstNameFromPath(path);
        return true;
    }
    QLOG(QLS_TEXTDUMP, "Testing file %s for being a VST plug-in...", utf8(path).c_str());
    qelPluginLoader loader;
    if (!loader.load(utf8(path))) {
        QLOG(QLS_STATUS, "Not a VST plug-in: %s", loader.error().c_str());
        id = -2;
        return false;
    }
    // resvd1 is not set for this trial effect, so HostCallback() treats it as having no host.
    AEffect* effect = loader.entry()(HostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic || effect->dispatcher == nullptr) return false;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    char effectName[kTextBufferBytes] = {};
    char vendor[kTextBufferBytes] = {};
    char product[kTextBufferBytes] = {};
    effect->dispatcher(effect, effGetEffectName, 0, 0, effectName, 0.0f);
    effect->dispatcher(effect, effGetVendorString, 0, 0, vendor, 0.0f);
    effect->dispatcher(effect, effGetProductString, 0, 0, product, 0.0f);
    nameFromStrings(effectName, product, path, name);
    id = effect->uniqueID;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return true;
}

bool qelVSThost::queryFileCrashed(const wxString& path, int32_t& id, wxString& name)
{
    name = vstNameFromPath(path);
    id = -1;
    return false;
}

// ---------------------------------------------------------------------------
// Processing

void qelVSThost::suspend()
{
    if (m_pEffect == nullptr || !m_bResumed) return;
    dispatch(effMainsChanged, 0, 0);
    m_bResumed = false;
}

void qelVSThost::resume()
{
    if (m_pEffect == nullptr || m_bResumed) return;
    dispatch(effMainsChanged, 0, 1);
    m_bResumed = true;
}

// Sizes the pointer arrays and the spare channels for one format. A mono stream with a plug-in of
// 2 inputs and 2 outputs gives width 2 and one spare channel; a stereo stream needs none. Both
// arrays keep at least one entry, so the plug-in gets a non-null array even for a side it declares
// empty.
bool qelVSThost::configureChannels(int32_t sampleCount, int32_t channels)
{
    const int32_t ins = m_pEffect->numInputs;
    const int32_t outs = m_pEffect->numOutputs;
    if (ins < 0 || outs < 0 || ins > kMaxPluginChannels || outs > kMaxPluginChannels) {
        QLOG(QLS_ERROR, "%s declares %d inputs and %d outputs; it is not processed", utf8(m_sName).c_str(), ins, outs);
        return false;
    }
    const int32_t width = std::max(ins, outs);
    m_inputs.assign(static_cast<size_t>(std::max(ins, 1)), nullptr);
    m_outputs.assign(static_cast<size_t>(std::max(outs, 1)), nullptr);
    const int32_t extra = std::max(0, width - channels);
    m_scratch.assign(static_cast<size_t>(extra), std::vector<float>(static_cast<size_t>(sampleCount), 0.0f));
    // A mono stream feeds the second input too; otherwise a stereo plug-in would hear silence on
    // one side.
    m_bDuplicateMono = channels == 1 && ins >= 2;
    return true;
}

// Processes in place: buffers serve as input and output, and the return value is the number of
// samples handled, 0 if the call was refused. After a set-up for 512 samples a block of 256 passes
// straight through, while one of 1024 sets the plug-in up again.
int32_t qelVSThost::processReplacing(float** buffers, int32_t sampleCount, int32_t channels, float sampleRate) noexcept
{
    if (m_pEffect == nullptr || buffers == nullptr || sampleCount <= 0 || channels < 1 || channels > 2) return 0;
    // The block size is a maximum: a shorter block needs no new set-up.
    if (sampleCount > m_iBlockSize || channels != m_iChannels || sampleRate != m_fSampleRate) {
        // Rate and block size may only change while the plug-in is switched off, hence suspend()
        // before and resume() after.
        suspend();
        const intptr_t rateAnswer = dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
        QLOG(QLS_STATUS, "Samplerate From %f to %f. dispatcher returns %d", m_fSampleRate, sampleRate,
             static_cast<int>(rateAnswer));
        const int32_t blockSize = sampleCount;
        const intptr_t blockAnswer = dispatch(effSetBlockSize, 0, blockSize);
        QLOG(QLS_STATUS, "Blocksize From %d to %d. dispatcher returns %d", m_iBlockSize, blockSize,
             static_cast<int>(blockAnswer));
        QLOG(QLS_STATUS, "Channels From %d to %d", m_iChannels, channels);
        // Stored even if the channel set-up then fails, so a plug-in with unusable channel counts
        // is not configured again on each block but stopped by the check below.
        m_fSampleRate = sampleRate;
        m_iBlockSize = blockSize;
        m_iChannels = channels;
        m_bChannelsUsable = configureChannels(blockSize, channels);
        resume();
    }
    if (!m_bChannelsUsable) return 0;
    // Sent before the audio so that the messages take effect in this very block.
    processMidiEventQueue();

    const size_t ins = static_cast<size_t>(m_pEffect->numInputs);
    const size_t outs = static_cast<size_t>(m_pEffect->numOutputs);
    const size_t width = std::max(ins, outs);
    const size_t frames = static_cast<size_t>(sampleCount);
    // Channels the stream has use the caller's buffers; those beyond use spare ones. With mono and
    // a 2-in, 2-out plug-in, k = 1 takes m_scratch[0], filled from buffers[0]; what the plug-in
    // writes there is not passed on.
    for (size_t k = 0; k < width; ++k) {
        float* channel;
        if (k < static_cast<size_t>(channels)) {
            channel = buffers[k];
        } else {
            channel = m_scratch[k - static_cast<size_t>(channels)].data();
            if (k == 1 && m_bDuplicateMono)
                std::memcpy(channel, buffers[0], frames * sizeof(float));
            else if (k < ins)
                std::memset(channel, 0, frames * sizeof(float));
        }
        if (k < ins) m_inputs[k] = channel;
        if (k < outs) m_outputs[k] = channel;
    }
    if (m_pEffect->processReplacing != nullptr)
        m_pEffect->processReplacing(m_pEffect, m_inputs.data(), m_outputs.data(), sampleCount);
    // Advances even if the plug-in has no processReplacing function, which leaves the caller's
    // audio unchanged. fillTimeInfo() derives its positions from this count.
    m_dSamplePos += sampleCount;
    m_bProcessedBlock = true;
    return sampleCount;
}

// Only queues: the message waits for the next processed block. The mutex allows the caller to be
// on another thread than the audio.
void qelVSThost::processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    if (m_pEffect == nullptr || !m_bAcceptsMidi) return;
    std::lock_guard<std::mutex> guard(m_csMidi);
    m_midiQueue.push_back({status, data1, data2});
}

void qelVSThost::processMidiEventQueue() noexcept
{
    if (m_pEffect == nullptr) return;
    std::lock_guard<std::mutex> guard(m_csMidi);
    for (const midi_content& m : m_midiQueue) {
        // Each message travels alone in a VstEvents with one entry, in the order it was queued.
        // Both structures live on the stack, so they are valid only during the dispatch.
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = kVstMidiEventByteSize;
        event.deltaFrames = 0;
        event.flags = 1;
        event.midiData[0] = static_cast<char>(m.status);
        event.midiData[1] = static_cast<char>(m.data1);
        event.midiData[2] = static_cast<char>(m.data2);
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&event);
        QLOG(QLS_VERBOSE, "Sending midi message to vst plug-in: status = 0x%x, A = 0x%x, B = 0x%x", m.status, m.data1,
             m.data2);
        dispatch(effProcessEvents, 0, 0, &events);
    }
    m_midiQueue.clear();  // keeps its capacity: no allocation on the next block
}

// ---------------------------------------------------------------------------
// State

bool qelVSThost::setParams(const float* values, int count)
{
    if (m_pEffect == nullptr) return false;
    QLOG(QLS_VERBOSE, "qelVSThost::setParams sets %d params", count);
    if (count <= 0 || values == nullptr || m_pEffect->setParameter == nullptr) return false;
    // A stored set may be longer than what a newer plug-in version has.
    const int n = std::min(count, std::max(0, m_pEffect->numParams));
    // With 12 stored values and 10 parameters, the last two are ignored; with fewer values than
    // parameters, the rest keep their present setting.
    for (int i = 0; i < n; ++i) m_pEffect->setParameter(m_pEffect, i, cleanFloat(values[i]));
    return true;
}

// The result is null only without a plug-in. One with no parameters gives an array of length 0 and
// count 0.
std::unique_ptr<float[]> qelVSThost::getParams(int& count)
{
    count = 0;
    if (m_pEffect == nullptr) return nullptr;
    const int n = std::max(0, m_pEffect->numParams);
    std::unique_ptr<float[]> values(new float[static_cast<size_t>(n)]);
    for (int i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = m_pEffect->getParameter ? m_pEffect->getParameter(m_pEffect, i) : 0.0f;
    count = n;
    QLOG(QLS_VERBOSE, "qelVSThost::getParams gets %d params", count);
    return values;
}

// Having nothing to set counts as success, and the plug-in's own answer is not looked at. Index 1
// must match the one in getChunk(), so that a chunk goes back as the kind it was read as.
bool qelVSThost::setChunk(const void* data, int size)
{
    if (size <= 0 || data == nullptr || m_pEffect == nullptr) return true;
    dispatch(effSetChunk, 1, size, const_cast<void*>(data));
    return true;
}

std::unique_ptr<unsigned char[]> qelVSThost::getChunk(int& size)
{
    if (m_pEffect == nullptr) return nullptr;
    void* block = nullptr;
    const intptr_t answer = dispatch(effGetChunk, 1, 0, &block);
    // A negative or absurd answer, or no block, counts as no chunk.
    const bool usable = answer > 0 && answer <= INT32_MAX && block != nullptr;
    size = usable ? static_cast<int>(answer) : 0;
    // The block belongs to the plug-in, so the caller gets a copy. The extra byte keeps the
    // allocation above zero: without a chunk the result is a valid pointer with size 0.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[static_cast<size_t>(size) + 1]);
    if (usable) std::memcpy(copy.get(), block, static_cast<size_t>(size));
    return copy;
}

bool qelVSThost::loadPreset(int program)
{
    if (m_pEffect == nullptr) return false;
    if (program < 0 || program >= m_pEffect->numPrograms) return false;
    dispatch(effSetProgram, 0, program);
    return true;
}

wxString qelVSThost::getProgramNameIndexed(int index)
{
    if (m_pEffect == nullptr || index < 0 || index >= m_pEffect->numPrograms) return wxString();
    char buffer[kTextBufferBytes] = {};
    // An answer of 0 means the plug-in does not give names by index, so the buffer is not read.
    if (dispatch(effGetProgramNameIndexed, index, 0, buffer) == 0) return wxString();
    return textOf(buffer);
}

// ---------------------------------------------------------------------------
// Editor window

bool qelVSThost::openGUI(wxWindow* parent)
{
    QSCOPE("openGUI");
    if (m_pEffect != nullptr && m_pEditor == nullptr && gEditorFactory != nullptr) gEditorFactory(parent, this);
    return true;
}

bool qelVSThost::closeGUI()
{
    QSCOPE("closeGUI");
    if (m_pEffect != nullptr && m_pEditor != nullptr) {
        qelVSTEditorWindow* editor = m_pEditor;
        // Cleared before the window closes, so a call that comes back during closing, such as
        // another closeGUI() or a resize request, finds no editor.
        m_pEditor = nullptr;
        editor->closeEditor();
    }
    m_pEditor = nullptr;
    return true;
}

// The path is returned whether or not the plug-in was loaded, so it does not tell if loadPlugin()
// succeeded.
wxString qelVSThost::managePlugins(wxWindow* parent, bool loadChosen)
{
    QSCOPE("managePlugins");
    if (gManagerFactory == nullptr) return wxString();
    const wxString path = gManagerFactory(parent, m_pbAutoScan);
    if (loadChosen && !path.empty()) loadPlugin(path);
    return path;
}

bool qelVSThost::toggleGUI(wxWindow* parent)
{
    if (m_pEditor != nullptr) return closeGUI();
    return openGUI(parent);
}

// ---------------------------------------------------------------------------
// Host callback

VstTimeInfo* qelVSThost::fillTimeInfo()
{
    std::memset(&m_timeInfo, 0, sizeof m_timeInfo);
    m_timeInfo.tempo = 120.0;
    m_timeInfo.timeSigNumerator = 4;
    m_timeInfo.timeSigDenominator = 4;
    m_timeInfo.flags = kVstTransportPlaying | kVstTempoValid | kVstTimeSigValid;
    // Before the first block the rate is unknown: positions stay 0.
    if (m_fSampleRate > 0.0f) {
        m_timeInfo.samplePos = m_dSamplePos;
        m_timeInfo.sampleRate = m_fSampleRate;
        m_timeInfo.nanoSeconds = 1e9 * m_dSamplePos / m_fSampleRate;
        // 120 / 60 is two quarter notes per second: after 96000 samples at 48000 Hz, 2 seconds
        // have passed, giving 4.0 here and 2e9 nanoseconds above.
        m_timeInfo.ppqPos = (120.0 / 60.0) * m_dSamplePos / m_fSampleRate;
        m_timeInfo.flags |= kVstNanosValid | kVstPpqPosValid;
    }
    return &m_timeInfo;
}

intptr_t qelVSThost::onSizeWindow(int width, int height)
{
    // The size comes from the plug-in, so zero, negative and excessive values are turned down
    // before they reach the window.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return 0;
    if (m_pEditor == nullptr) return 0;
    return m_pEditor->resizeClient(width, height) ? 1 : 0;
}

// Entry point for calls from the plug-in. A null effect is allowed, as a plug-in may call before
// its effect exists, but one with a wrong magic number is ignored. Requests that need the object
// answer 0 when hostOf() finds none.
intptr_t HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    if (effect != nullptr && effect->magic != kEffectMagic) return 0;
    qelVSThost* host = hostOf(effect);
    switch (opcode) {
    // Known requests that are answered with 0 on purpose; listing them keeps them out of the log
    // line for unhandled opcodes.
    case audioMasterAutomate:
    case audioMasterIdle:
    case audioMasterWantMidi:
    case audioMasterTempoAt:
    case audioMasterNeedIdle:
    case audioMasterGetSampleRate:
    case audioMasterGetCurrentProcessLevel: return 0;
    // Must work without a host: plug-ins commonly ask this from their entry function and give up
    // if the answer is 0.
    case audioMasterVersion: return 2400;
    case audioMasterGetTime: return host ? reinterpret_cast<intptr_t>(host->fillTimeInfo()) : 0;
    case audioMasterSizeWindow: return host ? host->onSizeWindow(index, static_cast<int>(value)) : 0;
    case audioMasterGetVendorString:
        if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "Ossin Works");
        return ptr != nullptr;
    case audioMasterGetProductString:
        if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "qelVSThost");
        return ptr != nullptr;
    case audioMasterGetVendorVersion: return 2;
    case audioMasterCanDo: {
        if (ptr == nullptr) {
            QLOG(QLS_ERROR, "Plug-in sent NULL pointer as string");
            return 0;
        }
        const char* question = static_cast<const char*>(ptr);
        // The text is the plug-in's, so logging and comparing both stop after 64 characters even
        // if no zero byte comes. The comparison includes the terminator: "sizeWindow" matches,
        // "sizeWindows" does not.
        QLOG(QLS_STATUS, "VST plug-in ask if host can do: %.*s", 64, question);
        for (const char* yes :
             {"sendVstEvents", "sendVstMidiEvents", "supplyIdle", "sizeWindow", "sendVstMidiEventFlagIsRealtime"})
            if (std::strncmp(question, yes, 64) == 0) return 1;
        return 0;
    }
    default: QLOG(QLS_VERBOSE, "HostCallback: Unhandled opcode = %d", opcode); return 0;
    }
}
