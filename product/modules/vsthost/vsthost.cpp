/*
 * Hosts one VST plug-in as a module, with a gain before and after it, and keeps its identity and
 * program in a fixed-size record. Loading a preset only checks and unpacks the stored program into
 * a pending buffer; the prepare step finds and loads the plug-in and then hands it that state.
 * Saving goes the other way, asking the plug-in for a chunk or, failing that, its parameter
 * values. When the plug-in can't be found the audio passes at 0 dB and the record is kept. The
 * double engine runs the plug-in at a quarter of its own rate.
 */
#include "product/modules/vsthost/vsthost.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelVSThost/vstpluginlist.h"
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/frame/qvModuleFrame.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Reads the list from disk on every call, so a scan made since the last one counts. listEmpty lets
// the caller tell a system never scanned from a plug-in that is not in the list.
wxString findInPluginList(int32_t id, bool& listEmpty)
{
    VSTpluginList list;
    list.loadPluginListFromDisk();
    listEmpty = list.plugins.empty();
    return list.getPluginPathFromID(id);
}

// Never null: qelSetVSTPathFinder puts the list search back when it is given an empty finder.
qelVSTPathFinder gPathFinder = findInPluginList;

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

// The level law applied to a cleaned value: the lowest float is silence.
float gainOf(float db)
{
    const float clean = qelCleanFloat(db);
    if (clean == kQelMinusInfDb) return 0.0f;
    // 0 dB gives exp(0) = 1, a gain that changes nothing.
    return std::exp(static_cast<float>(clean / static_cast<float>(kLevelLaw)));
}

// zlib stream (RFC 1950) of the data when it is strictly smaller; else empty.
std::vector<unsigned char> deflateSmaller(const unsigned char* data, size_t size)
{
    // length goes in as the room available and comes back as the bytes written. compressBound
    // gives the worst case, so the buffer can't be too small for incompressible data.
    uLongf length = compressBound(static_cast<uLong>(size));
    std::vector<unsigned char> out(length);
    if (compress2(out.data(), &length, data, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK || length >= size)
        return {};
    out.resize(length);
    return out;
}

}  // namespace

// Inflates in pieces of up to 16384 bytes and gives up as soon as the total would pass limit, so a
// small input can't fill memory. It succeeds only if the stream reaches its proper end.
bool qelInflateCapped(const std::vector<unsigned char>& in, size_t limit, std::vector<unsigned char>& out)
{
    // Zeroing the structure selects zlib's default allocator, which inflateInit2 needs to know.
    z_stream z{};
    // 15 allows the largest window and the added 32 makes zlib accept either a zlib or a gzip
    // header.
    if (inflateInit2(&z, 15 + 32) != Z_OK) return false;
    out.clear();
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    unsigned char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        const size_t produced = sizeof buffer - z.avail_out;
        // Tested before the append, so out never holds more than limit bytes; exactly limit bytes
        // are still accepted.
        if (out.size() + produced > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.insert(out.end(), buffer, buffer + produced);
        if (rc == Z_OK && produced == 0 && z.avail_in == 0) {
            rc = Z_BUF_ERROR;  // the stream ended early
            break;
        }
    }
    // Every way out of the loop passes here, which frees zlib's state. Partial output is then
    // dropped, so a failed stream leaves no half program behind.
    inflateEnd(&z);
    if (rc != Z_STREAM_END) out.clear();
    return rc == Z_STREAM_END;
}

void qelSetVSTPathFinder(qelVSTPathFinder finder) { gPathFinder = finder ? finder : findInPluginList; }

template <typename T, int Q>
vsthost<T, Q>::vsthost(qelcGenericNative<T, Q>* engine) : qelcModuleCore<T, Q>(engine)
{
    std::memset(static_cast<void*>(&m_record), 0, sizeof m_record);
    if (engine != nullptr) m_bAutoScan = engine->getPrefBool("Auto Scan VSTs", true);
    // The host gets the address of the flag, not its value, so a change made there shows up in the
    // member and the destructor can store it. The member has to stay at this address while the
    // host uses it.
    m_VSThost.m_pbAutoScan = &m_bAutoScan;
}

template <typename T, int Q>
vsthost<T, Q>::~vsthost()
{
    if (this->getEngine() != nullptr) this->getEngine()->setPrefBool("Auto Scan VSTs", m_bAutoScan);
    m_VSThost.unloadPlugin();
}

template <typename T, int Q>
wxWindow* vsthost<T, Q>::panelWindow() const
{
    qelPanelHandle* panel = this->getPanel();
    return panel != nullptr ? panel->panelWindow() : nullptr;
}

template <typename T, int Q>
void vsthost<T, Q>::setLevels(float inputDb, float outputDb)
{
    // Sets only the live gains and leaves the record alone. OnPrepare relies on this to pass audio
    // at 0 dB without losing the stored levels.
    m_inputGain = static_cast<T>(gainOf(inputDb));
    m_outputGain = static_cast<T>(gainOf(outputDb));
}

template <typename T, int Q>
void vsthost<T, Q>::loadRecordedPlugin()
{
    const int32_t id = m_record.uniqueId;
    // One byte longer than the stored field and filled with zeros, so the name is terminated even
    // if the field is full.
    char name[sizeof m_record.name + 1] = {};
    std::memcpy(name, m_record.name, sizeof m_record.name);
    bool listEmpty = false;
    const wxString path = gPathFinder(id, listEmpty);
    if (path.empty()) {
        // A different plug-in may still be loaded; it must not go on sounding in place of the
        // missing one.
        m_VSThost.unloadPlugin();
        // Told once per plug-in; prepare opens no dialog.
        if (m_missingToldId != id) {
            m_missingToldId = id;
            if (listEmpty)
                qelMessage(QEL_MB_OK | QEL_MB_ICON_INFORMATION,
                           "The VST plug-in %s could not be found on this system.\nPlease use the scan function to "
                           "find the plug-in.",
                           name);
            else
                qelMessage(QEL_MB_OK | QEL_MB_ICON_INFORMATION,
                           "Could not find VST plug-in %s\nEither it is not installed, or the correct search path is "
                           "not specified.",
                           name);
        }
        return;
    }
    // Success is not reported here; OnPrepare compares the loaded id afterwards.
    m_VSThost.loadPlugin(path);
}

template <typename T, int Q>
void vsthost<T, Q>::OnPrepare()
{
    m_down.clear();
    const int32_t wanted = m_record.uniqueId;
    // An id of 0 means that the record names no plug-in, so whatever is loaded stays. A matching
    // plug-in is not loaded again and keeps its running state.
    if (wanted != 0 && m_VSThost.getVSTIdOfLoadedPlugin() != wanted) {
        QELC_LOG(QLS_WARNING, "Plug-in not loaded in vsthost<tFLOAT, tQUALITYMODE>::OnPrepare. Trying to load now...");
        loadRecordedPlugin();
    }
    // Asked again because the load above may have failed or brought in a plug-in with another id;
    // both count as missing.
    if (m_VSThost.isPluginLoaded() && (wanted == 0 || m_VSThost.getVSTIdOfLoadedPlugin() == wanted)) {
        QELC_LOG(QLS_WARNING, "Plug-in loaded. Preparing...");
        // Forgetting the id lets the message appear again if the plug-in goes missing later.
        m_missingToldId = 0;
        // Pending state goes only to the plug-in it was saved from.
        if (!m_pending.empty() && m_pendingId == m_VSThost.getVSTIdOfLoadedPlugin()) {
            // A count of 0 marks the bytes as an opaque chunk; a positive count means that many
            // four-byte floats.
            if (m_pendingCount < 1) {
                m_VSThost.setChunk(m_pending.data(), static_cast<int>(m_pending.size()));
            } else {
                std::vector<float> values(static_cast<size_t>(m_pendingCount));
                for (size_t k = 0; k < values.size(); ++k) {
                    float32le v;
                    // Copied bytewise since the buffer has no float alignment. Three parameters
                    // sit at offsets 0, 4 and 8; OnSetPreset has made sure that count times 4 fits
                    // the buffer.
                    std::memcpy(&v, m_pending.data() + 4 * k, 4);
                    values[k] = v;
                }
                m_VSThost.setParams(values.data(), m_pendingCount);
            }
            // The state is handed over once. Kept, it would undo the user's later changes at the
            // next prepare. While the plug-in is missing this line is not reached, so the state
            // waits for it.
            m_pending.clear();
        }
        setLevels(m_record.inputLevelDb, m_record.outputLevelDb);
    } else {
        // Missing: the audio passes at 0 dB; the record keeps its levels and data.
        QELC_LOG(QLS_WARNING, "Plug-in not loaded in vsthost<tFLOAT, tQUALITYMODE>::OnPrepare after all...");
        setLevels(0.0f, 0.0f);
    }
}

template <typename T, int Q>
bool vsthost<T, Q>::OnSetPreset(const char* data, int length)
{
    // No data means a new module: no plug-in, no program and both levels at 0 dB.
    if (data == nullptr) {
        m_record.uniqueId = 0;
        std::memset(m_record.name, 0, sizeof m_record.name);
        m_record.dataSize = 0;
        m_record.paramCount = 0;
        std::memset(m_record.data, 0, sizeof m_record.data);
        m_record.inputLevelDb = 0.0f;
        m_record.outputLevelDb = 0.0f;
        m_record.compressed = 0;
        return true;
    }
    if (length <= 0) return false;
    // Cleared first, so fields beyond the end of a shorter record read as zero.
    std::memset(static_cast<void*>(&m_record), 0, sizeof m_record);
    this->presetCopyIn(m_record, data, length);
    // Stored levels are held as written ones are; a level that is not finite is 0 dB.
    for (float32le* level : {&m_record.inputLevelDb, &m_record.outputLevelDb}) {
        const float raw = level->raw();
        *level = std::isfinite(raw) ? qvHeldToParameterRange(level == &m_record.inputLevelDb
                                                                 ? static_cast<int>(qvVstHostId::InputLevel)
                                                                 : static_cast<int>(qvVstHostId::OutputLevel),
                                                             raw)
                                    : 0.0f;
    }
    // The old state goes before the checks below, so a refused record can't leave the previous
    // preset's program pending.
    m_pending.clear();
    m_pendingId = m_record.uniqueId;
    m_pendingCount = 0;

    // The record is checked whole before anything of it is used.
    const int32_t size = m_record.dataSize;
    const int32_t count = m_record.paramCount;
    // The size must fit both the data field and the bytes that really arrived. The sums are made
    // in 64 bits, so a huge stored value can't wrap round and pass.
    const bool sizeOk = size >= 0 && size <= PRESET_VSTHOST::kDataBytes &&
                        static_cast<long long>(offsetof(PRESET_VSTHOST, data)) + size <= length;
    const bool countOk = count >= 0 && static_cast<long long>(count) * 4 <= size;
    if (!sizeOk || !countOk) {
        // The record stays as it came (a later save keeps it); its data is not used.
        QELC_LOG(QLS_ERROR, "vsthost record refused: data size %d, parameter count %d in %d bytes",
                 static_cast<int>(size), static_cast<int>(count), length);
        return true;
    }
    m_pending.assign(m_record.data, m_record.data + size);
    m_pendingCount = count;
    // Only the value 1 means compressed; with any other the bytes are used as they are.
    if (m_record.compressed == 1 && !m_pending.empty()) {
        std::vector<unsigned char> inflated;
        if (!qelInflateCapped(m_pending, kMaxInflatedBytes, inflated)) {
            QELC_LOG(QLS_ERROR, "vsthost: the stored program does not inflate; it is dropped");
            // With nothing pending, OnPrepare still loads the plug-in but leaves its program
            // alone.
            m_pending.clear();
        } else if (static_cast<long long>(m_pendingCount) * 4 > static_cast<long long>(inflated.size())) {
            // The earlier check used the stored size; OnPrepare reads from the inflated bytes, so
            // the count must fit these too.
            m_pending.clear();
        } else {
            m_pending = std::move(inflated);
        }
    }
    return true;
}

template <typename T, int Q>
char* vsthost<T, Q>::OnGetPreset()
{
    // While the plug-in is missing the record is kept as it was loaded.
    if (!m_VSThost.isPluginLoaded()) {
        // A record without a plug-in id has no program worth keeping; one that names a missing
        // plug-in is returned with its data, so saving on a system without it loses nothing.
        if (m_record.uniqueId == 0) {
            m_record.dataSize = 0;
            m_record.paramCount = 0;
            m_record.compressed = 0;
        }
        return this->presetCopyOut(m_record);
    }
    // Reset before the plug-in is asked, so that a program too large to store leaves a record with
    // id and name but no data.
    m_record.dataSize = 0;
    m_record.paramCount = 0;
    m_record.uniqueId = m_VSThost.getVSTIdOfLoadedPlugin();
    m_record.compressed = 0;
    std::memset(m_record.name, 0, sizeof m_record.name);
    const std::string name = utf8(m_VSThost.getName());
    // The copy stops one byte short of the cleared field, which leaves a terminating zero.
    std::memcpy(m_record.name, name.data(), std::min(name.size(), sizeof m_record.name - 1));

    int size = 0;
    std::unique_ptr<unsigned char[]> chunk = m_VSThost.getChunk(size);
    QELC_LOG(QLS_VERBOSE, "m_VSThost.getChunk returns %d bytes", size);
    std::vector<unsigned char> bytes;
    int count = 0;
    bool compressed = false;
    // The chunk is preferred; parameter values are read only when the plug-in returns none. They
    // are stored uncompressed, four bytes each, in the layout OnPrepare reads back.
    if (size > 0) {
        bytes = deflateSmaller(chunk.get(), static_cast<size_t>(size));
        compressed = !bytes.empty();
        // Compression brought no gain or failed, so the chunk is stored raw and the flag stays 0.
        if (!compressed) bytes.assign(chunk.get(), chunk.get() + size);
        QELC_LOG(QLS_VERBOSE, "Size is %d bytes after compression", static_cast<int>(bytes.size()));
    } else {
        std::unique_ptr<float[]> params = m_VSThost.getParams(count);
        bytes.resize(static_cast<size_t>(count) * 4);
        for (int k = 0; k < count; ++k) {
            const float32le v(params[static_cast<size_t>(k)]);
            std::memcpy(bytes.data() + 4 * k, &v, 4);
        }
        QELC_LOG(QLS_VERBOSE, "m_VSThost.getParams returns %d bytes (%d params) ", static_cast<int>(bytes.size()),
                 count);
    }
    if (bytes.size() > static_cast<size_t>(PRESET_VSTHOST::kDataBytes)) {
        qelMessage(QEL_MB_OK | QEL_MB_ICON_EXCLAMATION,
                   "The VST plug-in %s\nrequires a program storage larger than Quovane\ncan supply.\nIts program has "
                   "not been saved. You will have to recreate\nthe program the next time you open this Quovane Zed "
                   "preset.",
                   name.c_str());
    } else {
        std::memcpy(m_record.data, bytes.data(), bytes.size());
        m_record.dataSize = static_cast<int32_t>(bytes.size());
        // Zero is the mark for a chunk, so the two kinds of program are told apart on loading.
        m_record.paramCount = size > 0 ? 0 : count;
        m_record.compressed = compressed ? 1 : 0;
    }
    return this->presetCopyOut(m_record);
}

template <typename T, int Q>
void vsthost<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // audio thread
    const int n = std::min(std::max(channelCount, 1), 2);
    // The input gain is applied in place, before either engine's path to the plug-in.
    for (int c = 0; c < n; ++c) this->multiply(channels[c].getData(), count, m_inputGain);
    // The float engine hands its own buffers to the plug-in. The choice is made at compile time
    // because the double engine's buffers could not be passed as float pointers.
    if constexpr (Q == 0) {
        float* buffers[2] = {channels[0].getData(), n == 2 ? channels[1].getData() : nullptr};
        m_VSThost.processReplacing(buffers, count, n, this->getSampleRate());
        for (int c = 0; c < n; ++c) this->multiply(channels[c].getData(), count, m_outputGain);
    } else {
        // The plug-in sees a quarter of the samples: a block of 64 becomes 16. Fewer than four
        // samples make none, and the call ends there.
        const int q = count / 4;
        if (q <= 0) return;
        for (int c = 0; c < n; ++c) {
            T* s = channels[c].getData();
            // Filtering has to come before the reduction, or content above the lower rate's half
            // would fold back into the audible range.
            for (int i = 0; i < 4 * q; ++i) s[i] = m_down.process(s[i], c);
            // Averages each group of four in place. Sample k is written from samples 4k to 4k + 3,
            // so a write never reaches input that is still to be read.
            for (int k = 0; k < q; ++k) s[k] = (s[4 * k] + s[4 * k + 1] + s[4 * k + 2] + s[4 * k + 3]) * T(0.25);
            // Grows only when a longer block than ever before arrives.
            if (m_float[c].getCount() < q) m_float[c].enlarge(q);
            for (int k = 0; k < q; ++k) m_float[c].getData()[k] = static_cast<float>(s[k]);
        }
        float* buffers[2] = {m_float[0].getData(), n == 2 ? m_float[1].getData() : nullptr};
        // The rate is divided like the block length, so the plug-in's times and frequencies stay
        // right.
        m_VSThost.processReplacing(buffers, q, n, this->getSampleRate() * 0.25f);
        for (int c = 0; c < n; ++c) {
            T* s = channels[c].getData();
            // The q results fill the start of the buffer and are then spread over 4 * q samples,
            // which is why the output gain runs over the longer length.
            for (int k = 0; k < q; ++k) s[k] = static_cast<T>(m_float[c].getData()[k]);
            this->upsampleInternalData(s, q, c);
            this->multiply(s, 4 * q, m_outputGain);
        }
    }
}

template <typename T, int Q>
void vsthost<T, Q>::OnProcessMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    m_VSThost.processMidiMessage(status, data1, data2);
}

template <typename T, int Q>
bool vsthost<T, Q>::OnParamToCore(int id, float f, int i, bool)
{
    switch (id) {
    case qvVstHostId::InputLevel:
        // Record and live gain change together: the one is what a save stores, the other what is
        // heard.
        m_record.inputLevelDb = f;
        m_inputGain = static_cast<T>(gainOf(f));
        break;
    case qvVstHostId::OutputLevel:
        m_record.outputLevelDb = f;
        m_outputGain = static_cast<T>(gainOf(f));
        break;
    case qvVstHostId::Program: m_VSThost.loadPreset(i); break;
    case qvVstHostId::LoadPlugin: loadThroughManager(); break;
    // Only remembered here; the next read of ProgramName uses it.
    case qvVstHostId::ProgramQuery: m_programIndex = i; break;
    case qvVstHostId::ToggleEditor:
        if (wxWindow* panel = panelWindow()) {
            m_VSThost.toggleGUI(panel);
        } else {
            // Without a panel there is no parent window. The editor is closed first, so that the
            // toggle starts from a closed one.
            m_VSThost.closeGUI();
            m_VSThost.toggleGUI(nullptr);
        }
        break;
    default: break;
    }
    // Never claims an id: host automation goes on to the following modules.
    return false;
}

template <typename T, int Q>
bool vsthost<T, Q>::paramToCore(int id, float value)
{
    // Held to the parameter's range before the base class passes it on, as OnSetPreset does with
    // stored levels.
    return qelcModuleCore<T, Q>::paramToCore(id, qvHeldToParameterRange(id, value));
}

template <typename T, int Q>
bool vsthost<T, Q>::paramToCore(int id, bool value)
{
    // Taken out before the base class sees it, because the manager must not open while the
    // engine's lock is held.
    if (id == qvVstHostId::LoadPlugin) {
        loadThroughManager();
        return false;
    }
    return qelcModuleCore<T, Q>::paramToCore(id, value);
}

// The manager is modal, scans for seconds and asks the user questions, none of
// which may happen while the engine's lock is held (a box would only be posted and
// its question answered 0): only the load of the chosen plug-in takes the lock.
template <typename T, int Q>
void vsthost<T, Q>::loadThroughManager()
{
    const wxString path = m_VSThost.managePlugins(panelWindow(), false);
    // An empty path means that nothing was chosen; the lock is not taken and nothing is loaded.
    if (path.empty()) return;
    this->enterGUISection();
    m_VSThost.loadPlugin(path);
    this->leaveGUISection();
}

template <typename T, int Q>
bool vsthost<T, Q>::OnParamToCore(int, const wxString&)
{
    return false;
}

template <typename T, int Q>
bool vsthost<T, Q>::OnParamFromCore(int id, float& f, int&, bool& b)
{
    switch (id) {
    case qvVstHostId::InputLevel: f = m_record.inputLevelDb; return true;
    case qvVstHostId::OutputLevel: f = m_record.outputLevelDb; return true;
    // The answer is in b; the false result doesn't mean that the id is unknown.
    case qvVstHostId::PluginLoaded: b = m_VSThost.hasGUI(); return false;
    default: return false;
    }
}

template <typename T, int Q>
bool vsthost<T, Q>::OnParamFromCore(int id, wxString& text)
{
    if (id == qvVstHostId::PluginName) {
        text = m_VSThost.getName();
    } else if (id == qvVstHostId::ProgramName) {
        text = m_VSThost.getProgramNameIndexed(m_programIndex);
        // The index serves one read, so a caller sends ProgramQuery before each name it wants.
        m_programIndex = -1;
    }
    return false;
}

void vsthost_register(std::vector<MODULE_CORE_INFO>& stock)
{
    stock.push_back(qelMakeModuleCoreInfo<vsthost>("vsthost", kQvCategoryEffects));
}

// These pairs match the two paths in processSamples: float at the engine's rate, double with the
// reduction by four.
template class vsthost<float, 0>;
template class vsthost<double, 1>;
